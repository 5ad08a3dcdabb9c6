// Feeds orders to a library's field list that holds Calc and TimeCalc fields (operations, sums,
// one that sums itself) over records: an order is refused with kCalcFieldBeforeOperand and leaves
// the list and every stored value as they were, or it is taken and then every calculated field
// stands after each field it reads and every stored value equals a recomputation.
// Input: the bytes before the first 0xFF lay out the starting order as the bare list would take
// it (an order from before the rule, values computed in it); the bytes after it are the order
// posted. Each byte picks a field, or an id that is none.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "model/type_change.h"
#include "objstore/record.h"
#include "query/calculators.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/memory_store.h"
#include "tktools/exceptions.h"

namespace fuzz_field_order {

[[noreturn]] void OrderFail() { std::abort(); }

// Sizes the type table and is the modulus base in Pick, so a field added to the table needs this
// count raised with it.
constexpr int32_t kFieldCount = 9;
constexpr int32_t kRecordCount = 6;

// The calculators member is constructed before the constructor body hands its address to the slot.
// The slot keeps being used by later inputs, so the one instance must stay alive.
struct OrderClasses {
    OrderClasses() { HDBCalculatorSlot::Install(&calculators); }
    HDBModelRegistrars registrars;
    HDBCalculatorRegistrars calculatorRegistrars;
    HDBQueryCalculators calculators;
};

// Turns a calculator into a sum over the given field ids, stored as the SumFields list that
// OperandsOf reads back.
void SumOf(HDatabase& store, HObject* calculator, std::vector<int32_t> ids) {
    calculator->SetProperty("CalcType", "Sum");
    HPersist* list = store.CreateObject("Items");
    if (AsTarget(calculator)->SetObject("SumFields", list) != 1) OrderFail();
    for (int32_t id : ids) AsVector(list)->Add(Long(id));
}

// The field ids a calculated field reads, read from its definition as stored.
std::vector<int32_t> OperandsOf(HDBField* field) {
    HObject* calculator = field->GetObject(field->GetType() == FieldType::kCalc ? "Calc" : "TimeCalc");
    std::vector<int32_t> ids;
    if (calculator == nullptr) return ids;
    // A SumFields list decides alone; the two operands are looked at only when there is none.
    if (HVector* sum = AsVector(calculator->GetObject("SumFields"))) {
        for (int32_t i = 0; i < sum->GetCount(); ++i) ids.push_back(sum->GetAt(i).AsInt());
        return ids;
    }
    for (const char* name : {"Operand1", "Operand2"}) {
        const HValue& operand = calculator->GetProperty(name);
        // An operand that is empty or text names no field. The doubling field, for one, sets only
        // Operand1 and Number2, so it yields a single id.
        if (!operand.IsEmpty() && operand.GetType() != kValueString) ids.push_back(operand.AsInt());
    }
    return ids;
}

// Builds a new in-memory library for each input, so no order or value carries over. Positions in
// fids follow creation and stay fixed while the list is reordered, which is why the other methods
// address fields through fids.
struct OrderLibrary {
    OrderLibrary() {
        if (store.Create("mem", kStoreReadWrite, nullptr) != 1) OrderFail();
        HPersist* root = store.CreateObject("Object");
        if (store.SetRootChild("Database", root) != 1) OrderFail();
        if (AsTarget(root)->SetObject("Records", store.CreateObject("DBRecords")) != 1) OrderFail();
        // The place in this table fixes the role: 2 sums 0 and 1, 3 doubles 2, 6 adds span 4 to
        // date 5, 7 sums 4, and 8 sums itself and 0. Field 3 reading field 2 gives a chain of two
        // calculated fields.
        const FieldType types[kFieldCount] = {FieldType::kNumber,   FieldType::kNumber, FieldType::kCalc,
                                              FieldType::kCalc,     FieldType::kTimeSpan, FieldType::kDate,
                                              FieldType::kTimeCalc, FieldType::kTimeCalc, FieldType::kCalc};
        for (FieldType type : types) fids.push_back(static_cast<int32_t>(CreateField(Inner(), type)->GetID()));
        const int32_t a = fids[0], b = fids[1], total = fids[2], doubled = fids[3], span = fids[4], day = fids[5];
        SumOf(store, GetOrCreateCalculatorById(Inner(), total), {a, b});
        HObject* twice = GetOrCreateCalculatorById(Inner(), doubled);
        twice->SetProperty("CalcType", "Operation");
        twice->SetProperty("Operand1", Long(total));
        twice->SetProperty("Number2", Real(2));
        twice->SetProperty("Operator", "Multi");
        HObject* spent = GetOrCreateTimeCalculatorById(Inner(), fids[6]);
        spent->SetProperty("CalcType", "Operation");
        spent->SetProperty("Operand1", Long(day));
        spent->SetProperty("Operand2", Long(span));
        spent->SetProperty("Operator", "Plus");
        SumOf(store, GetOrCreateTimeCalculatorById(Inner(), fids[7]), {span});
        SumOf(store, GetOrCreateCalculatorById(Inner(), fids[8]), {fids[8], a});
        for (int32_t i = 1; i <= kRecordCount; ++i) {
            HRecord* record = CreateRecordInDatabase(Inner(), 0);
            record->SetValue(a, Real(i));
            // Gaps make the calculators meet missing operands: records 3 and 6 have no second
            // number, and record 4 has no date.
            if (i % 3 != 0) record->SetValue(b, Real(i * 1.5));
            record->SetValue(span, Long(3600 * i));
            if (i % 4 != 0) record->SetValue(day, Day(2024, 1 + i, i));
        }
    }
    HObject* Inner() { return store.GetRootChild("Database"); }
    HDBFields* Fields() { return dynamic_cast<HDBFields*>(Inner()->GetObject("Fields")); }
    // The remainder by ten picks one of the nine fields, or 9999 as the id that is none: byte 12
    // gives fids[2], byte 19 gives 9999. Repeated bytes give repeated ids.
    uint32_t Pick(uint8_t byte) { return byte % (kFieldCount + 1) < kFieldCount ? fids[byte % (kFieldCount + 1)] : 9999; }
    std::vector<uint32_t> Listed() {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < Fields()->GetCount(); ++i) out.push_back(Fields()->GetIDAt(i));
        return out;
    }
    // Asks the calculators for the value directly, to be held against the one stored in the
    // record.
    HValue Evaluated(HObject* record, int32_t fid) {
        HDBCalculators& calculators = HDBCalculatorSlot::Require();
        return GetFieldById(Inner(), fid)->GetType() == FieldType::kCalc ? calculators.EvaluateCalc(Inner(), record, fid)
                                                                          : calculators.EvaluateTimeCalc(Inner(), record, fid);
    }
    std::vector<int32_t> Calculated() { return {fids[2], fids[3], fids[6], fids[7], fids[8]}; }
    // Joins the list order and the text of every field in every record, so one string comparison
    // shows whether a refused order changed either.
    std::string Stored() {
        std::string out;
        for (uint32_t id : Listed()) out += std::to_string(id) + " ";
        for (int32_t n = 1; n <= kRecordCount; ++n)
            for (int32_t fid : fids) out += std::string(AsRecord(GetRecord(Inner(), n))->GetValue(fid).AsString()) + "|";
        return out;
    }

    HMemoryStore store;
    std::vector<int32_t> fids;
};

}  // namespace fuzz_field_order

FUZZ_TARGET(field_order) {
    using namespace fuzz_field_order;
    if (size > 512) return 0;
    static OrderClasses* classes = new OrderClasses;
    (void)classes;
    OrderLibrary library;
    const uint8_t* end = data + size;
    // Without a 0xFF the whole input is the starting order and the posted order is empty. Only the
    // first one separates: a later 0xFF is a pick like any other, 255 % 10 = 5, the date field.
    const uint8_t* mark = std::find(data, end, 0xFF);
    HDWordArray start, order;
    for (const uint8_t* p = data; p < mark; ++p) start.Add(library.Pick(*p));
    for (const uint8_t* p = mark < end ? mark + 1 : end; p < end; ++p) order.Add(library.Pick(*p));
    // The qualified call runs the base list's Reorder instead of the one HDBFields gives, so a
    // calculated field can start out ahead of its operands.
    if (start.GetSize() > 0) library.Fields()->HContainerList::Reorder(start);
    // Must come after the starting order is set and before the snapshot, so that the snapshot
    // holds values computed in that order.
    RecalculateFields(StoreAccessOf(library.Inner()), library.Calculated());

    const std::string before = library.Stored();
    bool taken = false;
    try {
        taken = library.Fields()->Reorder(order);
    } catch (const HServerException& e) {
        // Any other error code fails, and so does a refusal that has already moved a field or
        // rewritten a value.
        if (e.GetCode() != ToInt(HErrorCode::kCalcFieldBeforeOperand) || library.Stored() != before) OrderFail();
        return 0;
    }
    // Reorder may return false only for an empty order, and must then have changed nothing.
    if (!taken) {
        if (order.GetSize() != 0 || library.Stored() != before) OrderFail();
        return 0;
    }
    const std::vector<uint32_t> listed = library.Listed();
    // An id absent from the list gets the list's size as its position, so an operand that was
    // dropped while its reader stayed counts as standing too late.
    auto position = [&](int32_t fid) { return std::find(listed.begin(), listed.end(), static_cast<uint32_t>(fid)) - listed.begin(); };
    for (int32_t fid : library.Calculated()) {
        // A field that sums itself cannot stand after itself, so its own id is exempt; its other
        // operands are still checked.
        for (int32_t operand : OperandsOf(GetFieldById(library.Inner(), fid)))
            if (operand != fid && position(operand) > position(fid)) OrderFail();
        for (int32_t n = 1; n <= kRecordCount; ++n) {
            HObject* record = GetRecord(library.Inner(), n);
            // Taken from the operands as they are after the reorder, so a stored value left over
            // from the earlier order shows up as a difference in type or value.
            const HValue expected = library.Evaluated(record, fid);
            const HValue& stored = AsRecord(record)->GetValue(fid);
            if (stored.GetType() != expected.GetType() || !(stored == expected)) OrderFail();
        }
    }
    return 0;
}
