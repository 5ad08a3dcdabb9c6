// Result kinds of date and time calculation.
#include "model/time_kinds.h"

#include <vector>

#include "model/calculators.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "objstore/dispatch.h"

namespace {

// Works out which kind of date, time or span a calculation yields, from its definition alone and
// without reading a record. The public functions turn a field, a field identifier, a calculator or
// a constant's name into a kind, and TimeCalcResultKind holds the table that combines two kinds.
// FieldKind and CalculatorKind call each other to follow calculated fields through their operands,
// sharing the path of fields now being resolved. Nothing is cached, and a missing field, an
// unknown name or a disallowed pair gives kNone, which makes every calculation built on it kNone
// too.
constexpr int32_t kPlus = static_cast<int32_t>(CalcOperator::kPlus);
constexpr int32_t kMinus = static_cast<int32_t>(CalcOperator::kMinus);

// The time calculators met on the way: definitions that name each other in a circle have no
// kind instead of recursing without end.
using Visited = std::vector<int32_t>;

// Declared ahead because CalculatorKind and FieldKind recurse into each other.
TimeKind FieldKind(HObject* inner, HDBField& field, Visited& visited);

TimeKind CalculatorKind(HObject* inner, HObject* calculator, Visited& visited) {
    if (calculator == nullptr) return TimeKind::kNone;
    const char* type = calculator->GetProperty("CalcType").AsString();
    // A sum is a time span whatever its "SumFields" hold; they are not looked at here.
    if (IsName(type, "Sum")) return TimeKind::kTimeSpan;
    if (!IsName(type, "Operation")) return TimeKind::kNone;
    auto operandKind = [&](const char* name) {
        HValue operand = calculator->GetProperty(name);
        if (operand.GetType() == kValueString) return TimeKindFromName(operand.AsString());
        HDBField* field = GetFieldById(inner, operand.AsInt());
        return field != nullptr ? FieldKind(inner, *field, visited) : TimeKind::kNone;
    };
    TimeKind first = operandKind("Operand1");
    TimeKind second = operandKind("Operand2");
    return TimeCalcResultKind(first, second,
                              static_cast<int32_t>(CalcOperatorFromName(calculator->GetProperty("Operator").AsString())));
}

TimeKind FieldKind(HObject* inner, HDBField& field, Visited& visited) {
    if (field.GetType() != FieldType::kTimeCalc) return FieldTypeTraitsOf(field.GetType()).timeKind;
    const int32_t id = static_cast<int32_t>(field.GetID());
    // With field 5 defined as field 6 plus a timespan and field 6 as field 5 plus a timespan,
    // asking for 5 meets 5 again below 6: that operand is kNone, so both results are.
    for (int32_t met : visited)
        if (met == id) return TimeKind::kNone;
    visited.push_back(id);
    TimeKind kind = CalculatorKind(inner, field.GetObject("TimeCalc"), visited);
    // Only the current path is kept, so a field used as both operands, or reached by two branches,
    // is resolved each time and not taken for a circle.
    visited.pop_back();
    return kind;
}

}  // namespace

TimeKind TimeKindFromName(const char* name) {
    static constexpr struct {
        const char* name;
        TimeKind kind;
    } kNames[] = {{"date", TimeKind::kDate},
                  {"time", TimeKind::kTime},
                  {"datetime", TimeKind::kDateTime},
                  {"timespan", TimeKind::kTimeSpan},
                  {"datespan", TimeKind::kDateSpan}};
    for (const auto& row : kNames)
        if (IsName(name, row.name)) return row.kind;
    return TimeKind::kNone;
}

// The order of operands counts: date plus timespan is a date, but timespan plus date is kNone, and
// a datespan as first operand never gives a result.
TimeKind TimeCalcResultKind(TimeKind first, TimeKind second, int32_t op) {
    using K = TimeKind;
    const bool span = second == K::kTimeSpan;
    // A datespan moves only a date or datetime; with a time or a timespan as first operand it
    // gives kNone.
    const bool anySpan = span || second == K::kDateSpan;
    const bool moment = second == K::kDate || second == K::kDateTime;
    if (op == kPlus) {
        switch (first) {
            case K::kDate: return anySpan ? K::kDate : K::kNone;
            case K::kTime: return span ? K::kTime : K::kNone;
            case K::kDateTime: return anySpan ? K::kDateTime : K::kNone;
            case K::kTimeSpan: return span ? K::kTimeSpan : K::kNone;
            default: return K::kNone;
        }
    }
    if (op == kMinus) {
        switch (first) {
            // Date and datetime may be mixed in a difference: date minus datetime is a timespan,
            // while date minus datespan stays a date.
            case K::kDate: return moment ? K::kTimeSpan : anySpan ? K::kDate : K::kNone;
            case K::kTime: return second == K::kTime ? K::kTimeSpan : span ? K::kTime : K::kNone;
            case K::kDateTime: return moment ? K::kTimeSpan : anySpan ? K::kDateTime : K::kNone;
            case K::kTimeSpan: return span ? K::kTimeSpan : K::kNone;
            default: return K::kNone;
        }
    }
    return K::kNone;
}

TimeKind GetFieldTimeKind(HObject* inner, HDBField& field) {
    Visited visited;
    return FieldKind(inner, field, visited);
}

TimeKind GetFieldTimeKindById(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    return field != nullptr ? GetFieldTimeKind(inner, *field) : TimeKind::kNone;
}

TimeKind GetTimeCalcKind(HObject* inner, HDBField& field) {
    return field.GetType() == FieldType::kTimeCalc ? GetFieldTimeKind(inner, field) : TimeKind::kNone;
}

// kNone may mean no such field, a field of another type or a calculation without a valid result;
// callers cannot tell these apart.
TimeKind GetTimeCalcKindById(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    return field != nullptr ? GetTimeCalcKind(inner, *field) : TimeKind::kNone;
}

TimeKind GetFieldTimeCalcKind(HDBField& field) { return GetTimeCalcKind(GetOwningInner(&field), field); }

TimeKind GetCalculatorTimeKind(HObject* inner, HObject* calculator) {
    Visited visited;
    return CalculatorKind(inner, calculator, visited);
}

// The value's type decides, not its content: the text "12" is looked up as a kind name and gives
// kNone, the number 12 names a field.
TimeKind GetOperandTimeKind(HObject* inner, const HValue& operand) {
    if (operand.GetType() == kValueString) return TimeKindFromName(operand.AsString());
    return GetFieldTimeKindById(inner, operand.AsInt());
}

TimeKind GetTimeCalcResultKind(HObject* inner, const HValue& first, const HValue& second, int32_t op) {
    return TimeCalcResultKind(GetOperandTimeKind(inner, first), GetOperandTimeKind(inner, second), op);
}

int32_t CheckTimeCalcOperands(int32_t library, const HValue& first, const HValue& second, int32_t op) {
    return GetTimeCalcResultKind(GetDatabaseInner(library, true), first, second, op) != TimeKind::kNone ? 1 : 0;
}
