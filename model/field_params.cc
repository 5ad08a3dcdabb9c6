// Field settings from the request: one pass per type that checks every argument and, when asked
// to store, writes the settings. The check pass holds no object to write to, so it cannot
// change anything.
#include "model/field_params.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "model/calculators.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "script/script.h"
#include "server/cgi_args.h"
#include "tktools/collection.h"
#include "tktools/date_time_parts.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

bool ReadOptionalInteger(HCGIArgs& args, const char* name, std::optional<int32_t>& out) {
    const HValue* value = args.FindValue(name);
    if (value == nullptr || value->IsEmpty()) {
        out.reset();
        return true;
    }
    if (value->GetType() == kValueLong) {
        out = value->AsInt();
        return true;
    }
    const char* text = value->GetString();
    if (text == nullptr || !IsIntegerText(text, -1)) return false;
    out = std::atoi(text);
    return true;
}

namespace {

using T = FieldType;

[[noreturn]] void Fail(HErrorCode code) { throw HServerException(code); }

// One pass over the arguments: checking only (no target) or checking and storing.
class HFieldParams {
public:
    HFieldParams(int32_t library, HDBField& field, HCGIArgs& args, bool store)
        : m_library(library), m_field(field), m_args(args), m_target(store ? &field : nullptr) {}

    void Run(T type) {
        m_type = type;
        switch (type) {
            case T::kString: StringSettings(); break;
            case T::kText:
                for (const char* name : {"Cols", "Rows", "Default", "RichEdit"}) Copy(name);
                break;
            case T::kNumber: NumberSettings(); break;
            case T::kURL: UrlSettings(); break;
            case T::kBoolean: Copy("Default"); break;
            case T::kRadio:
            case T::kSelect: ChoiceSettings(); break;
            case T::kUser: UserSettings(); break;
            case T::kDate:
                for (const char* name : {"Current", "Text", "ViewFormat"}) Copy(name);
                break;
            case T::kTime:
                for (const char* name : {"Second", "Current", "Text", "ViewFormat"}) Copy(name);
                break;
            case T::kDateTime:
                for (const char* name : {"Second", "Current", "Text", "ViewFormat"}) Copy(name);
                break;
            case T::kFile:
                Copy("Ext");
                Copy("Inline");
                ThumbnailSettings();
                break;
            case T::kImage:
                StringSettings();
                Copy("Ext");
                ThumbnailSettings();
                break;
            case T::kCalc: CalcSettings(); break;
            case T::kNumbering: NumberingSettings(); break;
            case T::kTimeSpan: TimeSpanSettings(); break;
            case T::kTimeCalc: TimeCalcSettings(); break;
            case T::kRelation: RelationSettings(); break;
            case T::kNone: Fail(HErrorCode::kFieldTypeUnknown);
        }
        const bool noNecessary = type == T::kBoolean || type == T::kCalc || type == T::kNumbering ||
                                 type == T::kTimeCalc || type == T::kRelation;
        const bool noReuse = type == T::kCalc || type == T::kNumbering || type == T::kTimeCalc || type == T::kRelation;
        if (noNecessary) Remove(m_target, "Necessary"); else Copy("Necessary");
        if (noReuse) Remove(m_target, "NotReuse"); else Copy("NotReuse");
        if (type == T::kRelation) return;
        if (m_args.FindByName("LU") != nullptr)
            LookupOn();
        else if (m_target != nullptr)
            SetFieldLookupState(m_field, false, m_library, 0, 0);
    }

private:
    const HValue& Arg(const char* name) {
        const HValue* value = m_args.FindValue(name);
        return value != nullptr ? *value : HValue::Empty();
    }
    std::string ArgText(const char* name) {
        const HValue& value = Arg(name);
        return value.IsEmpty() ? std::string() : std::string(value.AsString());
    }
    static void Put(HObject* target, const char* name, const HValue& value) {
        if (target != nullptr) target->SetProperty(name, value);
    }
    static void Remove(HObject* target, const char* name) {
        if (target != nullptr) target->RemoveProperty(name);
    }
    void Copy(const char* name) { Put(m_target, name, Arg(name)); }
    void CopyTo(HObject* target, const char* name) { Put(target, name, Arg(name)); }
    // A child of the field, made when missing; null while only checking.
    HObject* Child(const char* name, const char* className) {
        return m_target != nullptr ? GetOrCreateChild(m_target, name, className) : nullptr;
    }
    void PutOptional(HObject* target, const char* name, const std::optional<int32_t>& value) {
        if (value) Put(target, name, LongValue(*value)); else Remove(target, name);
    }
    int32_t Integer(const char* name, HErrorCode code, std::optional<int32_t>& out) {
        if (!ReadOptionalInteger(m_args, name, out)) Fail(code);
        return out.value_or(0);
    }
    // A number with at most decimals places, or nullopt for an empty argument; code otherwise.
    std::optional<double> Number(const char* name, int32_t decimals, HErrorCode code) {
        const HValue& value = Arg(name);
        if (value.IsEmpty()) return std::nullopt;
        double number = 0;
        if (!ValueToNumber(value, decimals, number)) Fail(code);
        return number;
    }
    void PutNumber(HObject* target, const char* name, const std::optional<double>& value) {
        if (!value) return Remove(target, name);
        HValue v;
        v.SetDouble(*value);
        Put(target, name, v);
    }
    int32_t Decimals() {
        std::optional<int32_t> decimals;
        if (!ReadOptionalInteger(m_args, "Decimal", decimals) || decimals.value_or(0) < 0 || decimals.value_or(0) > 10)
            Fail(HErrorCode::kDecimalOutOfRange);
        return decimals.value_or(0);
    }
    // The non-empty lines of a text, LF or CR LF separated.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }
    // Refills the item list name (class "Items") of the field, or of owner, with the values.
    void FillItems(const char* name, const std::vector<HValue>& values) { FillItemsOf(m_target, name, values); }
    static void FillItemsOf(HObject* owner, const char* name, const std::vector<HValue>& values) {
        HVector* items = owner != nullptr ? AsVector(GetOrCreateChild(owner, name, "Items")) : nullptr;
        if (items == nullptr) return;
        items->RemoveAll();
        for (const HValue& value : values) items->Add(value);
    }
    std::vector<HValue> Repeated(const char* name) {
        std::vector<HValue> values;
        m_args.SetNameFilter(name);
        while (m_args.HasNextNamed()) {
            const HValue& value = m_args.NextNamed().GetValue();
            if (!value.IsEmpty()) values.push_back(value);
        }
        return values;
    }

    void StringSettings() {
        std::optional<int32_t> size, maxLength;
        Integer("Size", HErrorCode::kFieldSizeInvalid, size);
        Integer("MaxLength", HErrorCode::kFieldMaxLengthInvalid, maxLength);
        PutOptional(m_target, "Size", size);
        PutOptional(m_target, "MaxLength", maxLength);
        Copy("Default");
    }
    void NumberSettings() {
        const int32_t decimals = Decimals();
        const std::optional<double> min = Number("Min", decimals, HErrorCode::kNumberMinInvalid);
        const std::optional<double> max = Number("Max", decimals, HErrorCode::kNumberMaxInvalid);
        if (min && max && *max < *min) Fail(HErrorCode::kNumberMinAboveMax);
        const std::optional<double> value = Number("Default", decimals, HErrorCode::kNumberDefaultInvalid);
        if (value && ((min && *value < *min) || (max && *value > *max))) Fail(HErrorCode::kNumberDefaultInvalid);
        Put(m_target, "Decimal", LongValue(decimals));
        PutNumber(m_target, "Min", min);
        PutNumber(m_target, "Max", max);
        PutNumber(m_target, "Default", value);
        NumberDisplaySettings(m_target);
    }
    void NumberDisplaySettings(HObject* target) {
        Put(target, "Unit", Arg("Unit").IsEmpty() ? Arg("UnitText") : Arg("Unit"));
        for (const char* name : {"UnitPos", "Comma", "Minus"}) CopyTo(target, name);
    }
    void UrlSettings() {
        const std::string address = ArgText("Default");
        if (!address.empty() && !IsAllowedUrlScheme(address.c_str(), true)) Fail(HErrorCode::kUrlDefaultNotAllowed);
        StringSettings();
        Copy("Alias");
        if (Arg("Alias").IsEmpty()) Remove(m_target, "DefaultAlias"); else Copy("DefaultAlias");
        Copy("OtherWindow");
    }
    void ChoiceSettings() {
        const std::vector<std::string> lines = Lines(ArgText("Options"));
        const std::string value = ArgText("Default");
        bool found = value.empty();
        for (const std::string& line : lines) found = found || line == value;
        if (!found) Fail(HErrorCode::kChoiceDefaultNotOption);
        std::vector<HValue> options;
        for (const std::string& line : lines) options.push_back(TextValue(line.c_str()));
        FillItems("Options", options);
        Copy("Default");
    }
    void UserSettings() {
        FillItems("UIDs", Repeated("UID"));
        Copy("Default");
        if (m_target != nullptr) StampMTime(m_target);
    }
    void ThumbnailSettings() {
        if (Arg("Thumbnail").IsEmpty()) {
            if (m_target != nullptr) m_target->RemoveObject("Thumbnail");
            return;
        }
        std::optional<int32_t> width, height;
        if (!ReadOptionalInteger(m_args, "Width", width) || !ReadOptionalInteger(m_args, "Height", height) ||
            width.value_or(0) <= 0 || height.value_or(0) <= 0)
            Fail(HErrorCode::kThumbnailSizeInvalid);
        HObject* thumbnail = Child("Thumbnail", "Object");
        Put(thumbnail, "Width", LongValue(*width));
        Put(thumbnail, "Height", LongValue(*height));
    }
    void CalcSettings() {
        const int32_t decimals = Decimals();
        const std::string kind = ArgText("CalcType");
        std::vector<HValue> sumFields;
        std::optional<double> numbers[2];
        if (kind == "Operation") {
            const char* operands[] = {"Operand1", "Operand2"};
            const char* constants[] = {"Number1", "Number2"};
            for (int i = 0; i < 2; ++i) {
                if (!Arg(operands[i]).IsEmpty()) continue;
                if (Arg(constants[i]).IsEmpty()) Fail(HErrorCode::kCalcConstantMissing);
                numbers[i] = Number(constants[i], 10, HErrorCode::kCalcConstantInvalid);
                // The division operator's position in the operator names.
                if (i == 1 && *numbers[i] == 0 && IsName(ArgText("Operator").c_str(), "Div"))
                    Fail(HErrorCode::kCalcDivisionByZero);
            }
        } else if (kind == "Sum") {
            sumFields = Repeated("OFID");
            if (sumFields.empty()) Fail(HErrorCode::kCalcSumFieldsNone);
        } else {
            Fail(HErrorCode::kInvalidArgument);
        }
        Put(m_target, "Decimal", LongValue(decimals));
        NumberDisplaySettings(m_target);
        HObject* calc = Child("Calc", "DBCalculator");
        CopyTo(calc, "RoundDown");
        CopyTo(calc, "CalcType");
        if (kind == "Sum") {
            for (const char* name : {"Operand1", "Operand2", "Operator", "Number1", "Number2"}) Remove(calc, name);
            if (calc != nullptr) {
                AsTarget(calc)->RemoveObject("SumFields");
                HVector* items = AsVector(GetOrCreateChild(calc, "SumFields", "Items"));
                for (const HValue& id : sumFields) items->Add(LongValue(id.AsInt()));
            }
            return;
        }
        if (calc != nullptr) calc->RemoveObject("SumFields");
        const char* operands[] = {"Operand1", "Operand2"};
        const char* constants[] = {"Number1", "Number2"};
        for (int i = 0; i < 2; ++i) {
            if (numbers[i]) {
                PutNumber(calc, constants[i], numbers[i]);
                Remove(calc, operands[i]);
            } else {
                CopyTo(calc, operands[i]);
                Remove(calc, constants[i]);
            }
        }
        CopyTo(calc, "Operator");
    }
    void NumberingSettings() {
        const HValue& start = m_field.GetProperty("Start");
        const int32_t next = m_field.GetProperty("NextNumber").AsInt();
        HObject* inner = GetOwningInner(&m_field);
        const bool started = inner != nullptr && inner->GetProperty("LastNumber").AsInt() != 0 && !start.IsEmpty() &&
                             start.AsInt() != next;
        std::optional<int32_t> number;
        if (started) {
            if (!ReadOptionalInteger(m_args, "NextNumber", number) || !number) Fail(HErrorCode::kNumberingStartInvalid);
            if (*number < next || *number > kMaxRecordNumber) Fail(HErrorCode::kNumberingNextInvalid);
        } else if (!ReadOptionalInteger(m_args, "Start", number) || !number || *number < 1 ||
                   *number > kMaxRecordNumber) {
            Fail(HErrorCode::kNumberingStartInvalid);
        }
        for (const char* name : {"Prefix", "Suffix", "ZeroSuppress"}) Copy(name);
        if (!started) Put(m_target, "Start", LongValue(*number));
        Put(m_target, "NextNumber", LongValue(*number));
    }
    static constexpr struct {
        char letter;
        const char* name;
    } kUnits[] = {{'d', "UnitDay"}, {'h', "UnitHour"}, {'m', "UnitMinute"}, {'s', "UnitSecond"}};
    // The unit letters of "Unit"; kTimeSpanNoUnit when it names none.
    std::string Units() {
        const std::string unit = ArgText("Unit");
        bool any = false;
        for (const auto& u : kUnits) any = any || unit.find(u.letter) != std::string::npos;
        if (!any) Fail(HErrorCode::kTimeSpanNoUnit);
        return unit;
    }
    void PutUnits(const std::string& unit) {
        for (const auto& u : kUnits)
            if (unit.find(u.letter) != std::string::npos) Put(m_target, u.name, LongValue(1)); else Remove(m_target, u.name);
    }
    void RemoveUnits() {
        for (const auto& u : kUnits) Remove(m_target, u.name);
    }
    // The seconds of the parts (second, minute, hour, day) whose arguments are given, nullopt
    // when none is. A total that does not fit the stored long raises invalid; a part that is no
    // integer raises invalid too when strict, else counts as not given.
    std::optional<int32_t> Seconds(const char* const (&names)[4], HErrorCode invalid, bool strict) {
        static constexpr int64_t kSizes[] = {1, 60, 3600, 86400};
        int64_t seconds = 0;
        bool given = false;
        for (int i = 0; i < 4; ++i) {
            std::optional<int32_t> n;
            if (!ReadOptionalInteger(m_args, names[i], n)) {
                if (strict) Fail(invalid);
                continue;
            }
            if (n) {
                seconds += *n * kSizes[i];
                given = true;
            }
        }
        if (!given) return std::nullopt;
        if (seconds > INT32_MAX || seconds < INT32_MIN) Fail(invalid);
        return static_cast<int32_t>(seconds);
    }
    void TimeSpanSettings() {
        const std::string unit = Units();
        static constexpr const char* kParts[] = {"DefaultSecond", "DefaultMinute", "DefaultHour", "DefaultDay"};
        // A part that is no integer counts as not given, as the form leaves it.
        const std::optional<int32_t> seconds = Seconds(kParts, HErrorCode::kTimeSpanPartInvalid, false);
        PutUnits(unit);
        PutOptional(m_target, "Default", seconds);
        Copy("ViewFormat");
    }
    // A date, time or date-time constant as the template language resolves its name: the
    // argument itself, else composed from the parts that the field form's select lists send
    // ("Const1.Year" ... "Const1.Minute").
    HValue Constant(const char* name) {
        const HValue& given = Arg(name);
        if (!given.IsEmpty()) return given;
        HValue composed;
        const std::string base = std::string(name) + ".";
        if (!ComposeDateTimeParts([&](const char* part) { return m_args.FindValue((base + part).c_str()); }, composed))
            return HValue();
        return composed;
    }
    // The constant of operand n (0, 1) of a TimeCalc "Operation": the empty value for an operand
    // that names a field, which keeps no constant.
    HValue TimeCalcConstant(int n, const HValue& operand) {
        if (operand.GetType() != kValueString) return HValue();
        const TimeKind kind = TimeKindFromName(operand.AsString());
        switch (kind) {
            case TimeKind::kDate:
            case TimeKind::kTime:
            case TimeKind::kDateTime: {
                const HValue value = Constant(n == 0 ? "Const1" : "Const2");
                const bool valid = kind == TimeKind::kDate   ? value.GetType() == kValueDate && value.AsDate().IsValidDate()
                                   : kind == TimeKind::kTime ? value.GetType() == kValueTime && value.AsTime().IsValid()
                                                             : value.GetType() == kValueDateTime && value.AsDateTime().IsValid();
                if (!valid) Fail(HErrorCode::kTimeCalcConstantInvalid);
                return value;
            }
            case TimeKind::kTimeSpan: {
                static constexpr const char* kFirst[] = {"ConstSecond1", "ConstMinute1", "ConstHour1", "ConstDay1"};
                static constexpr const char* kSecond[] = {"ConstSecond2", "ConstMinute2", "ConstHour2", "ConstDay2"};
                const std::optional<int32_t> seconds =
                    Seconds(n == 0 ? kFirst : kSecond, HErrorCode::kTimeCalcSpanConstantInvalid, true);
                if (!seconds) Fail(HErrorCode::kTimeCalcSpanConstantInvalid);
                return LongValue(*seconds);
            }
            case TimeKind::kDateSpan: {
                // Only a second operand can be a date span: the kind check refused a first one.
                int32_t parts[3] = {};
                const char* names[] = {"ConstYear2", "ConstMonth2", "ConstDay2"};
                for (int i = 0; i < 3; ++i) {
                    std::optional<int32_t> part;
                    if (!ReadOptionalInteger(m_args, names[i], part) || part.value_or(0) < 0)
                        Fail(HErrorCode::kTimeCalcDateSpanInvalid);
                    parts[i] = part.value_or(0);
                }
                // The stored text form of a date span: years, months, days.
                HString text;
                text.Format("%d,%d,%d", parts[0], parts[1], parts[2]);
                return TextValue(text.GetText());
            }
            default: return HValue();
        }
    }
    void TimeCalcSettings() {
        static constexpr const char* kOperands[] = {"Operand1", "Operand2"};
        static constexpr const char* kConstants[] = {"Const1", "Const2"};
        const std::string kind = ArgText("CalcType");
        HObject* inner = GetOwningInner(&m_field);
        TimeKind result = TimeKind::kTimeSpan;
        HValue constants[2];
        std::vector<HValue> sumFields;
        if (kind == "Operation") {
            const int32_t op = static_cast<int32_t>(CalcOperatorFromName(ArgText("Operator").c_str()));
            result = GetTimeCalcResultKind(inner, Arg(kOperands[0]), Arg(kOperands[1]), op);
            if (result == TimeKind::kNone) Fail(HErrorCode::kTimeCalcOperandsNoKind);
            for (int n = 0; n < 2; ++n) constants[n] = TimeCalcConstant(n, Arg(kOperands[n]));
        } else if (kind == "Sum") {
            for (const HValue& id : Repeated("OFID")) {
                HDBField* field = GetFieldById(inner, id.AsInt());
                if (field == nullptr) Fail(HErrorCode::kObjectMissing);
                if (GetFieldTimeKind(inner, *field) != TimeKind::kTimeSpan) Fail(HErrorCode::kTimeCalcSumFieldNotSpan);
                sumFields.push_back(LongValue(id.AsInt()));
            }
            if (sumFields.empty()) Fail(HErrorCode::kCalcSumFieldsNone);
        } else {
            Fail(HErrorCode::kInvalidArgument);
        }
        const std::string unit = result == TimeKind::kTimeSpan ? Units() : std::string();

        HObject* calc = Child("TimeCalc", "DBTimeCalculator");
        CopyTo(calc, "CalcType");
        if (kind == "Sum") {
            for (const char* name : {"Operand1", "Operand2", "Operator", "Const1", "Const2"}) Remove(calc, name);
            if (calc != nullptr) calc->RemoveObject("SumFields");
            FillItemsOf(calc, "SumFields", sumFields);
        } else {
            if (calc != nullptr) calc->RemoveObject("SumFields");
            for (int n = 0; n < 2; ++n) {
                CopyTo(calc, kOperands[n]);
                if (constants[n].IsEmpty()) Remove(calc, kConstants[n]); else Put(calc, kConstants[n], constants[n]);
            }
            CopyTo(calc, "Operator");
        }
        Copy("ViewFormat");
        switch (result) {
            case TimeKind::kDate:
                Remove(m_target, "Second");
                RemoveUnits();
                break;
            case TimeKind::kTime:
            case TimeKind::kDateTime:
                Copy("Second");
                RemoveUnits();
                break;
            case TimeKind::kTimeSpan:
                PutUnits(unit);
                Remove(m_target, "Second");
                break;
            default: break;
        }
    }
    // The related library's field named by "RFID" through the relation definition "RLID".
    HDBField* RelatedField(HErrorCode missing) {
        HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(m_library, false), Arg("RLID").AsInt());
        if (relation == nullptr) Fail(HErrorCode::kObjectMissing);
        m_relation = relation;
        HDBField* source = GetFieldById(GetDatabaseInner(relation->GetProperty("RDID").AsInt(), true), Arg("RFID").AsInt());
        if (source == nullptr) Fail(missing);
        return source;
    }
    void RelationSettings() {
        HDBField* source = RelatedField(HErrorCode::kRelationFieldSourceMissing);
        if (!LookupTypeCompatible(T::kRelation, source->GetType())) Fail(HErrorCode::kRelationFieldSourceType);
        Put(m_target, "RFID", LongValue(Arg("RFID").AsInt()));
        if (m_target != nullptr) LinkFieldToRelation(m_relation, m_field);
    }
    void LookupOn() {
        HDBField* source = RelatedField(HErrorCode::kLookupSourceMissing);
        // The type being set, which a type change has not stored yet.
        if (!LookupTypeCompatible(m_type, source->GetType())) Fail(HErrorCode::kLookupSourceType);
        if (m_target != nullptr) SetFieldLookupState(m_field, true, m_library, Arg("RLID").AsInt(), Arg("RFID").AsInt());
    }

    int32_t m_library;
    HDBField& m_field;
    HCGIArgs& m_args;
    HObject* m_target;
    HDBFieldRelation* m_relation = nullptr;
    T m_type = T::kNone;
};

const char* NameArg(HCGIArgs& args) {
    const HValue* value = args.FindValue("Name");
    return value != nullptr && !value->IsEmpty() ? value->AsString() : "";
}

}  // namespace

void CheckFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type, HCGIArgs& args) {
    HString name;
    SetTrimmedText(name, NameArg(args));
    CheckUniqueName(fields, name.GetText(), HErrorCode::kFieldNameTaken, static_cast<uint32_t>(field.GetID()));
    if (type < 0 || type >= kFieldTypeCount) Fail(HErrorCode::kFieldTypeUnknown);
    HFieldParams(library, field, args, false).Run(static_cast<T>(type));
}

void SetFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type, HCGIArgs& args) {
    CheckFieldFromParams(library, fields, field, type, args);
    SetFieldName(fields, field, NameArg(args));
    const HValue* comment = args.FindValue("Comment");
    SetFieldComment(field, comment != nullptr && !comment->IsEmpty() ? comment->AsString() : "");
    HFieldParams(library, field, args, true).Run(static_cast<T>(type));
}
