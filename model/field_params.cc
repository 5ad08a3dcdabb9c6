// Field settings from the field form: one pass per type that checks every setting and, when
// asked to store, writes them. The check pass holds no object to write to, so it cannot
// change anything.
#include "model/field_params.h"

#include <cstring>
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
#include "tktools/collection.h"
#include "tktools/date_time_parts.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

using T = FieldType;

// Being noreturn lets the checks below go on as if the value were good, without a return after
// each call.
[[noreturn]] void Fail(HErrorCode code) { throw HServerException(code); }

// The text of a value; the empty text for an empty value.
std::string Text(const HValue& value) { return value.IsEmpty() ? std::string() : std::string(value.AsString()); }

// One pass over the settings: checking only (no target) or checking and storing.
class HFieldParams {
public:
    // Both passes read the field through m_field; m_target is what tells them apart, being null
    // while checking. The settings are held by reference and must outlive this object.
    HFieldParams(int32_t library, HDBField& field, const HDBFieldSettings& settings, bool store)
        : m_library(library), m_field(field), m_s(settings), m_target(store ? &field : nullptr) {}

    // The settings of the type come first, then the two common switches, then the lookup. The type
    // is kept for LookupOn, as the field may still carry its old one.
    void Run(T type) {
        m_type = type;
        switch (type) {
            case T::kString: StringSettings(); break;
            case T::kText:
                Copy("Cols", m_s.cols);
                Copy("Rows", m_s.rows);
                Copy("Default", m_s.defaultValue);
                Copy("RichEdit", m_s.richEdit);
                break;
            case T::kNumber: NumberSettings(); break;
            case T::kURL: UrlSettings(); break;
            case T::kBoolean: Copy("Default", m_s.defaultValue); break;
            case T::kRadio:
            case T::kSelect: ChoiceSettings(); break;
            case T::kUser: UserSettings(); break;
            case T::kDate: MomentSettings(false); break;
            case T::kTime:
            case T::kDateTime: MomentSettings(true); break;
            case T::kFile:
                Copy("Ext", m_s.extensions);
                Copy("Inline", m_s.inlineView);
                ThumbnailSettings();
                break;
            // An image takes the text settings too, so its size and maximum length are checked
            // like those of a string.
            case T::kImage:
                StringSettings();
                Copy("Ext", m_s.extensions);
                ThumbnailSettings();
                break;
            case T::kCalc: CalcSettings(); break;
            case T::kNumbering: NumberingSettings(); break;
            case T::kTimeSpan: TimeSpanSettings(); break;
            case T::kTimeCalc: TimeCalcSettings(); break;
            case T::kRelation: RelationSettings(); break;
            case T::kNone: Fail(HErrorCode::kFieldTypeUnknown);
        }
        // For the types listed, the switch is removed instead of copied, so a value left from an
        // earlier type does not survive. Boolean is in the first list only: it drops "Necessary"
        // but keeps "NotReuse".
        const bool noNecessary = type == T::kBoolean || type == T::kCalc || type == T::kNumbering ||
                                 type == T::kTimeCalc || type == T::kRelation;
        const bool noReuse = type == T::kCalc || type == T::kNumbering || type == T::kTimeCalc || type == T::kRelation;
        if (noNecessary) Remove(m_target, "Necessary"); else Copy("Necessary", m_s.necessary);
        if (noReuse) Remove(m_target, "NotReuse"); else Copy("NotReuse", m_s.notReuse);
        // RelationSettings has already used the relation and field ids, so a relation field must
        // not reach the lookup code, which reads the same two settings.
        if (type == T::kRelation) return;
        // LookupOn runs in both passes because it also checks; switching off has nothing to check
        // and waits for the storing pass.
        if (m_s.lookup)
            LookupOn();
        else if (m_target != nullptr)
            SetFieldLookupState(m_field, false, m_library, 0, 0);
    }

private:
    // Put and Remove do nothing for a null target, which lets the same settings code serve both
    // passes. Code that touches an object directly needs its own null check.
    static void Put(HObject* target, const char* name, const HValue& value) {
        if (target != nullptr) target->SetProperty(name, value);
    }
    static void Remove(HObject* target, const char* name) {
        if (target != nullptr) target->RemoveProperty(name);
    }
    void Copy(const char* name, const HValue& value) { Put(m_target, name, value); }
    // A child of the field, made when missing; null while only checking.
    HObject* Child(const char* name, const char* className) {
        // The null result while checking can go straight into Put, Remove and PutNumber.
        return m_target != nullptr ? GetOrCreateChild(m_target, name, className) : nullptr;
    }
    // A setting left empty removes the stored one, so an old limit does not stay behind.
    void PutOptional(HObject* target, const char* name, const std::optional<int32_t>& value) {
        if (value) Put(target, name, LongValue(*value)); else Remove(target, name);
    }
    // Text that is no integer raises the code, while an empty input is valid and comes back as
    // nullopt. Callers that need a number must test for that.
    static std::optional<int32_t> Integer(const HDBFormInteger& value, HErrorCode code) {
        if (!value.valid) Fail(code);
        return value.value;
    }
    // A number with at most decimals places, or nullopt for an empty value; code otherwise.
    static std::optional<double> Number(const HValue& value, int32_t decimals, HErrorCode code) {
        if (value.IsEmpty()) return std::nullopt;
        double number = 0;
        if (!ValueToNumber(value, decimals, number)) Fail(code);
        return number;
    }
    // The number is stored as a double; no value removes the key, as in PutOptional.
    void PutNumber(HObject* target, const char* name, const std::optional<double>& value) {
        if (!value) return Remove(target, name);
        HValue v;
        v.SetDouble(*value);
        Put(target, name, v);
    }
    // An empty input counts as 0; 10 is the highest accepted value, so 11 and -1 raise the error.
    int32_t Decimals() {
        const HDBFormInteger& decimals = m_s.decimals;
        if (!decimals.valid || decimals.value.value_or(0) < 0 || decimals.value.value_or(0) > 10)
            Fail(HErrorCode::kDecimalOutOfRange);
        return decimals.value.value_or(0);
    }
    // The non-empty lines of a text, LF or CR LF separated.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        // The bound includes the text's size so that a last line without LF is still read.
        // "A\r\n\nB" gives "A" (CR cut), then an empty line that is dropped, then "B"; start
        // becomes 6, past the size of 5, and the loop ends.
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
    // The null owner of the checking pass ends here without a change.
    static void FillItemsOf(HObject* owner, const char* name, const std::vector<HValue>& values) {
        HVector* items = owner != nullptr ? AsVector(GetOrCreateChild(owner, name, "Items")) : nullptr;
        if (items == nullptr) return;
        // The list is replaced, not extended, so saving the same form twice leaves the same items.
        items->RemoveAll();
        for (const HValue& value : values) items->Add(value);
    }

    void StringSettings() {
        // Both numbers are checked before the first one is stored.
        const std::optional<int32_t> size = Integer(m_s.size, HErrorCode::kFieldSizeInvalid);
        const std::optional<int32_t> maxLength = Integer(m_s.maxLength, HErrorCode::kFieldMaxLengthInvalid);
        PutOptional(m_target, "Size", size);
        PutOptional(m_target, "MaxLength", maxLength);
        Copy("Default", m_s.defaultValue);
    }
    void NumberSettings() {
        // The decimals come first because the limits and the default are checked against them.
        const int32_t decimals = Decimals();
        const std::optional<double> min = Number(m_s.min, decimals, HErrorCode::kNumberMinInvalid);
        const std::optional<double> max = Number(m_s.max, decimals, HErrorCode::kNumberMaxInvalid);
        // Equal limits are allowed. A limit that isn't given takes no part: with a minimum of 1
        // and no maximum, a default of 7 passes, but with a maximum of 5 it is refused.
        if (min && max && *max < *min) Fail(HErrorCode::kNumberMinAboveMax);
        const std::optional<double> value = Number(m_s.defaultValue, decimals, HErrorCode::kNumberDefaultInvalid);
        if (value && ((min && *value < *min) || (max && *value > *max))) Fail(HErrorCode::kNumberDefaultInvalid);
        Put(m_target, "Decimal", LongValue(decimals));
        PutNumber(m_target, "Min", min);
        PutNumber(m_target, "Max", max);
        PutNumber(m_target, "Default", value);
        NumberDisplaySettings(m_target);
    }
    // Shared by number and calculation fields. The unit setting wins, and the unit text steps in
    // when it is empty.
    void NumberDisplaySettings(HObject* target) {
        Put(target, "Unit", m_s.unit.IsEmpty() ? m_s.unitText : m_s.unit);
        Put(target, "UnitPos", m_s.unitPos);
        Put(target, "Comma", m_s.comma);
        Put(target, "Minus", m_s.minus);
    }
    void UrlSettings() {
        // The scheme is checked before StringSettings stores the default. An empty address skips
        // the check, so a field without a default is valid.
        const std::string address = Text(m_s.defaultValue);
        if (!address.empty() && !IsAllowedUrlScheme(address.c_str(), true)) Fail(HErrorCode::kUrlDefaultNotAllowed);
        StringSettings();
        Copy("Alias", m_s.alias);
        // Without an alias setting, the default alias has nothing to belong to and is removed.
        if (m_s.alias.IsEmpty()) Remove(m_target, "DefaultAlias"); else Copy("DefaultAlias", m_s.defaultAlias);
        Copy("OtherWindow", m_s.otherWindow);
    }
    void ChoiceSettings() {
        // Comparison uses the split lines, with CR already cut, and is exact: for "Red\r\nBlue"
        // the default "Blue" passes and "blue" fails. An empty default passes even when there are
        // no options.
        const std::vector<std::string> lines = Lines(m_s.options);
        const std::string value = Text(m_s.defaultValue);
        bool found = value.empty();
        for (const std::string& line : lines) found = found || line == value;
        if (!found) Fail(HErrorCode::kChoiceDefaultNotOption);
        std::vector<HValue> options;
        for (const std::string& line : lines) options.push_back(TextValue(line.c_str()));
        FillItems("Options", options);
        Copy("Default", m_s.defaultValue);
    }
    void UserSettings() {
        FillItems("UIDs", m_s.userIds);
        Copy("Default", m_s.defaultValue);
        // StampMTime is called directly and not through Put, so the checking pass must be kept out
        // here.
        if (m_target != nullptr) StampMTime(m_target);
    }
    // Date, Time and DateTime; seconds: the type shows seconds.
    void MomentSettings(bool seconds) {
        // For a date this leaves a stored "Second" as it is; it is not removed.
        if (seconds) Copy("Second", m_s.second);
        Copy("Current", m_s.current);
        Copy("Text", m_s.text);
        Copy("ViewFormat", m_s.viewFormat);
    }
    void ThumbnailSettings() {
        // Switched off, the sizes are not looked at, so a wrong width left in the form causes no
        // error.
        if (!m_s.thumbnail) {
            if (m_target != nullptr) m_target->RemoveObject("Thumbnail");
            return;
        }
        // A missing size counts as 0 and is refused like a negative one. Past this check both
        // optionals hold a value, which the two dereferences below rely on.
        const std::optional<int32_t> width = m_s.width.value, height = m_s.height.value;
        if (!m_s.width.valid || !m_s.height.valid || width.value_or(0) <= 0 || height.value_or(0) <= 0)
            Fail(HErrorCode::kThumbnailSizeInvalid);
        HObject* thumbnail = Child("Thumbnail", "Object");
        Put(thumbnail, "Width", LongValue(*width));
        Put(thumbnail, "Height", LongValue(*height));
    }
    void CalcSettings() {
        // The checks of both kinds come before the first Put, so a refused calculation has written
        // nothing.
        const int32_t decimals = Decimals();
        const std::string kind = Text(m_s.calcType);
        std::vector<HValue> sumFields;
        std::optional<double> numbers[2];
        if (kind == "Operation") {
            // An operand that is given needs no constant, and its entry in numbers stays nullopt.
            // The storing part below uses that to tell a field from a constant.
            for (int i = 0; i < 2; ++i) {
                if (!m_s.operands[i].IsEmpty()) continue;
                // Number returns nullopt for an empty value, so this test must come first: the
                // zero test below dereferences the result.
                if (m_s.numbers[i].IsEmpty()) Fail(HErrorCode::kCalcConstantMissing);
                // Constants may have up to 10 places, whatever the field's own decimals are. Zero
                // is refused just as a constant divisor, the second operand; 0 divided by
                // something is allowed, and the value of a field operand isn't known here.
                numbers[i] = Number(m_s.numbers[i], 10, HErrorCode::kCalcConstantInvalid);
                // The division operator's position in the operator names.
                if (i == 1 && *numbers[i] == 0 && IsName(Text(m_s.operatorName).c_str(), "Div"))
                    Fail(HErrorCode::kCalcDivisionByZero);
            }
        } else if (kind == "Sum") {
            sumFields = m_s.sumFieldIds;
            if (sumFields.empty()) Fail(HErrorCode::kCalcSumFieldsNone);
        } else {
            Fail(HErrorCode::kInvalidArgument);
        }
        Put(m_target, "Decimal", LongValue(decimals));
        NumberDisplaySettings(m_target);
        HObject* calc = Child("Calc", "DBCalculator");
        Put(calc, "RoundDown", m_s.roundDown);
        Put(calc, "CalcType", m_s.calcType);
        if (kind == "Sum") {
            // A sum keeps no operands: the keys of the other kind are removed, so that the stored
            // calculator doesn't describe both.
            for (const char* name : {"Operand1", "Operand2", "Operator", "Number1", "Number2"}) Remove(calc, name);
            if (calc != nullptr) {
                // The old list is dropped first, so the list filled below starts empty. The ids
                // are stored as longs, whatever kind they arrive in.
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
            // One key of each pair is stored and the other removed. With field 5 as first operand
            // and the constant 2 as second, "Operand1" and "Number2" stay, while "Number1" and
            // "Operand2" go.
            if (numbers[i]) {
                PutNumber(calc, constants[i], numbers[i]);
                Remove(calc, operands[i]);
            } else {
                Put(calc, operands[i], m_s.operands[i]);
                Remove(calc, constants[i]);
            }
        }
        Put(calc, "Operator", m_s.operatorName);
    }
    void NumberingSettings() {
        // Start, next number and the started state are read before the writes below, so both
        // passes come to the same decision.
        const HValue& start = m_field.GetProperty("Start");
        const int32_t next = m_field.GetProperty("NextNumber").AsInt();
        HObject* inner = GetOwningInner(&m_field);
        // Numbering counts as started when the library has a last number and the field's next
        // number has moved off its start. Start 1 with next 1 is not started; start 1 with next 8
        // is.
        const bool started = inner != nullptr && inner->GetProperty("LastNumber").AsInt() != 0 && !start.IsEmpty() &&
                             start.AsInt() != next;
        // A started field takes the form's next number and ignores its start; otherwise it is the
        // other way round.
        const HDBFormInteger& given = started ? m_s.nextNumber : m_s.start;
        const std::optional<int32_t> number = given.value;
        if (started) {
            if (!given.valid || !number) Fail(HErrorCode::kNumberingStartInvalid);
            // The next number may stay or rise, but not fall: with next 8 stored, 8 and 20 pass
            // and 7 is refused.
            if (*number < next || *number > kMaxRecordNumber) Fail(HErrorCode::kNumberingNextInvalid);
        } else if (!given.valid || !number || *number < 1 || *number > kMaxRecordNumber) {
            Fail(HErrorCode::kNumberingStartInvalid);
        }
        Copy("Prefix", m_s.prefix);
        Copy("Suffix", m_s.suffix);
        Copy("ZeroSuppress", m_s.zeroSuppress);
        // Before numbering has started, start and next number get the same value. That equality
        // keeps the field in the not-started state, so the start can be edited again.
        if (!started) Put(m_target, "Start", LongValue(*number));
        Put(m_target, "NextNumber", LongValue(*number));
    }
    // One table pairs letters with property names for checking, storing and removing, so a new
    // unit needs just one entry here.
    static constexpr struct {
        char letter;
        const char* name;
    } kUnits[] = {{'d', "UnitDay"}, {'h', "UnitHour"}, {'m', "UnitMinute"}, {'s', "UnitSecond"}};
    // The unit letters of the unit setting; kTimeSpanNoUnit when it names none.
    std::string Units() {
        // One known letter is enough, and other characters are ignored. The letters are
        // case-sensitive: "dh" names days and hours, "D" names nothing.
        const std::string unit = Text(m_s.unit);
        bool any = false;
        for (const auto& u : kUnits) any = any || unit.find(u.letter) != std::string::npos;
        if (!any) Fail(HErrorCode::kTimeSpanNoUnit);
        return unit;
    }
    void PutUnits(const std::string& unit) {
        // Units not named are removed, so going from "dhm" to "h" drops "UnitDay" and
        // "UnitMinute".
        for (const auto& u : kUnits)
            if (unit.find(u.letter) != std::string::npos) Put(m_target, u.name, LongValue(1)); else Remove(m_target, u.name);
    }
    void RemoveUnits() {
        for (const auto& u : kUnits) Remove(m_target, u.name);
    }
    // The seconds of the parts (second, minute, hour, day) that are given, nullopt when none
    // is. A total that does not fit the stored long raises invalid; a part that is no integer
    // raises invalid too when strict, else counts as not given.
    static std::optional<int32_t> Seconds(const HDBFormInteger (&parts)[4], HErrorCode invalid, bool strict) {
        // The order must match that of the parts. The 64-bit sum can't overflow from four 32-bit
        // parts: 30 seconds, 2 minutes and 1 hour give 30 + 120 + 3600 = 3750.
        static constexpr int64_t kSizes[] = {1, 60, 3600, 86400};
        int64_t seconds = 0;
        bool given = false;
        for (int i = 0; i < 4; ++i) {
            if (!parts[i].valid) {
                if (strict) Fail(invalid);
                continue;
            }
            const std::optional<int32_t>& n = parts[i].value;
            // A given 0 counts as given: four zeros yield 0 seconds, four empty inputs yield
            // nullopt.
            if (n) {
                seconds += *n * kSizes[i];
                given = true;
            }
        }
        if (!given) return std::nullopt;
        // The range must be tested before the cast: 24855 days still fit as 2147472000 seconds,
        // while 24856 days give 2147558400 and are refused.
        if (seconds > INT32_MAX || seconds < INT32_MIN) Fail(invalid);
        return static_cast<int32_t>(seconds);
    }
    void TimeSpanSettings() {
        const std::string unit = Units();
        // A part that is no integer counts as not given, as the form leaves it.
        const std::optional<int32_t> seconds = Seconds(m_s.defaultSpan, HErrorCode::kTimeSpanPartInvalid, false);
        PutUnits(unit);
        PutOptional(m_target, "Default", seconds);
        Copy("ViewFormat", m_s.viewFormat);
    }
    // A date, time or date-time constant as the template language resolves its name: the value
    // itself, else composed from the parts that the field form's select lists send.
    static HValue Constant(const HDBFormDateTime& constant) {
        // A complete value wins, and the parts are then not read.
        if (!constant.value.IsEmpty()) return constant.value;
        // The name's position in kFormDateTimeParts is also its index in the parts, so the two
        // must keep the same order. A part that was not sent and an unknown name both give null.
        auto part = [&](const char* name) -> const HValue* {
            for (size_t i = 0; i < std::size(kFormDateTimeParts); ++i)
                if (std::strcmp(kFormDateTimeParts[i], name) == 0)
                    return constant.parts[i] ? &*constant.parts[i] : nullptr;
            return nullptr;
        };
        HValue composed;
        // A failed composition returns the empty value instead of raising; the kind check in
        // TimeCalcConstant then refuses it with its own error code.
        if (!ComposeDateTimeParts(part, composed)) return HValue();
        return composed;
    }
    // The constant of operand n (0, 1) of a TimeCalc "Operation": the empty value for an operand
    // that names a field, which keeps no constant.
    HValue TimeCalcConstant(int n, const HValue& operand) {
        // A text operand names a kind of constant; other value types stand for a field.
        if (operand.GetType() != kValueString) return HValue();
        const TimeKind kind = TimeKindFromName(operand.AsString());
        switch (kind) {
            case TimeKind::kDate:
            case TimeKind::kTime:
            case TimeKind::kDateTime: {
                // The type must match the named kind exactly, so a date-time is refused where a
                // date is named, and so is the empty value.
                const HValue value = Constant(m_s.constants[n]);
                const bool valid = kind == TimeKind::kDate   ? value.GetType() == kValueDate && value.AsDate().IsValidDate()
                                   : kind == TimeKind::kTime ? value.GetType() == kValueTime && value.AsTime().IsValid()
                                                             : value.GetType() == kValueDateTime && value.AsDateTime().IsValid();
                if (!valid) Fail(HErrorCode::kTimeCalcConstantInvalid);
                return value;
            }
            case TimeKind::kTimeSpan: {
                // Strict here, unlike the default of a time span field: a part that is no integer
                // is an error, and at least one part must be given.
                const std::optional<int32_t> seconds =
                    Seconds(m_s.constSpans[n], HErrorCode::kTimeCalcSpanConstantInvalid, true);
                if (!seconds) Fail(HErrorCode::kTimeCalcSpanConstantInvalid);
                return LongValue(*seconds);
            }
            case TimeKind::kDateSpan: {
                // Only a second operand can be a date span: the kind check refused a first one.
                int32_t parts[3] = {};
                // The days come from the last of the second operand's four span parts, which
                // Seconds would multiply by 86400; here they stay a count of days.
                const HDBFormInteger* given[] = {&m_s.constYears, &m_s.constMonths, &m_s.constSpans[1][3]};
                for (int i = 0; i < 3; ++i) {
                    // A missing part counts as 0, and negative ones are refused. One year and six
                    // months without days are stored as "1,6,0".
                    if (!given[i]->valid || given[i]->value.value_or(0) < 0) Fail(HErrorCode::kTimeCalcDateSpanInvalid);
                    parts[i] = given[i]->value.value_or(0);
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
        const std::string kind = Text(m_s.calcType);
        // The library's inner object is needed to find the fields that operands and sum ids refer
        // to, so their kinds can be checked.
        HObject* inner = GetOwningInner(&m_field);
        // This start value stands for a sum, whose fields must be time spans and whose result is
        // therefore one too; an operation overwrites it.
        TimeKind result = TimeKind::kTimeSpan;
        HValue constants[2];
        std::vector<HValue> sumFields;
        if (kind == "Operation") {
            const int32_t op = static_cast<int32_t>(CalcOperatorFromName(Text(m_s.operatorName).c_str()));
            // The kinds are checked before the constants are built, because TimeCalcConstant
            // relies on a first operand not being a date span.
            result = GetTimeCalcResultKind(inner, m_s.operands[0], m_s.operands[1], op);
            if (result == TimeKind::kNone) Fail(HErrorCode::kTimeCalcOperandsNoKind);
            for (int n = 0; n < 2; ++n) constants[n] = TimeCalcConstant(n, m_s.operands[n]);
        } else if (kind == "Sum") {
            for (const HValue& id : m_s.sumFieldIds) {
                // The first id that names no field, or a field that is not a time span, refuses
                // the whole sum.
                HDBField* field = GetFieldById(inner, id.AsInt());
                if (field == nullptr) Fail(HErrorCode::kObjectMissing);
                if (GetFieldTimeKind(inner, *field) != TimeKind::kTimeSpan) Fail(HErrorCode::kTimeCalcSumFieldNotSpan);
                sumFields.push_back(LongValue(id.AsInt()));
            }
            if (sumFields.empty()) Fail(HErrorCode::kCalcSumFieldsNone);
        } else {
            Fail(HErrorCode::kInvalidArgument);
        }
        // Units are demanded just for a time span result. For other results the setting is not
        // checked, and the unit keys are removed below.
        const std::string unit = result == TimeKind::kTimeSpan ? Units() : std::string();

        HObject* calc = Child("TimeCalc", "DBTimeCalculator");
        Put(calc, "CalcType", m_s.calcType);
        if (kind == "Sum") {
            for (const char* name : {"Operand1", "Operand2", "Operator", "Const1", "Const2"}) Remove(calc, name);
            if (calc != nullptr) calc->RemoveObject("SumFields");
            FillItemsOf(calc, "SumFields", sumFields);
        } else {
            if (calc != nullptr) calc->RemoveObject("SumFields");
            for (int n = 0; n < 2; ++n) {
                // The operand stays stored beside its constant, since its text names the
                // constant's kind. CalcSettings differs: it removes the operand when a constant is
                // used.
                Put(calc, kOperands[n], m_s.operands[n]);
                if (constants[n].IsEmpty()) Remove(calc, kConstants[n]); else Put(calc, kConstants[n], constants[n]);
            }
            Put(calc, "Operator", m_s.operatorName);
        }
        Copy("ViewFormat", m_s.viewFormat);
        // The display keys follow the result, not the form: those that don't fit are removed, so a
        // change from time to time span drops "Second" and stores the units.
        switch (result) {
            case TimeKind::kDate:
                Remove(m_target, "Second");
                RemoveUnits();
                break;
            case TimeKind::kTime:
            case TimeKind::kDateTime:
                Copy("Second", m_s.second);
                RemoveUnits();
                break;
            case TimeKind::kTimeSpan:
                PutUnits(unit);
                Remove(m_target, "Second");
                break;
            default: break;
        }
    }
    // The related library's field of the settings through their relation definition.
    HDBField* RelatedField(HErrorCode missing) {
        // The path goes from the relation in this library, through its "RDID", to the related
        // library and the field there. A missing relation raises kObjectMissing; a missing field
        // raises the caller's code.
        HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(m_library, false), m_s.relationId);
        if (relation == nullptr) Fail(HErrorCode::kObjectMissing);
        // Kept for RelationSettings, which links the field to this relation after its checks.
        m_relation = relation;
        HDBField* source = GetFieldById(GetDatabaseInner(relation->GetProperty("RDID").AsInt(), true), m_s.relatedFieldId);
        if (source == nullptr) Fail(missing);
        return source;
    }
    void RelationSettings() {
        HDBField* source = RelatedField(HErrorCode::kRelationFieldSourceMissing);
        // The relation type is passed as a constant, since the field itself may not carry it yet.
        if (!LookupTypeCompatible(T::kRelation, source->GetType())) Fail(HErrorCode::kRelationFieldSourceType);
        Put(m_target, "RFID", LongValue(m_s.relatedFieldId));
        // RelatedField must have run first, because it sets m_relation. The link changes stored
        // data, so it waits for the storing pass.
        if (m_target != nullptr) LinkFieldToRelation(m_relation, m_field);
    }
    void LookupOn() {
        HDBField* source = RelatedField(HErrorCode::kLookupSourceMissing);
        // The type being set, which a type change has not stored yet.
        if (!LookupTypeCompatible(m_type, source->GetType())) Fail(HErrorCode::kLookupSourceType);
        // The ids are handed over after the source was found and its type accepted, so a refused
        // lookup leaves the old lookup state in place.
        if (m_target != nullptr) SetFieldLookupState(m_field, true, m_library, m_s.relationId, m_s.relatedFieldId);
    }

    int32_t m_library;
    HDBField& m_field;
    const HDBFieldSettings& m_s;
    // The field when storing, null when checking; new writes should go through this pointer, not
    // m_field.
    HObject* m_target;
    HDBFieldRelation* m_relation = nullptr;
    T m_type = T::kNone;
};

}  // namespace

void CheckFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type,
                          const HDBFieldSettings& settings) {
    HString name;
    SetTrimmedText(name, settings.name.c_str());
    // The trimmed name is compared, and the field's own id is passed along so that keeping its
    // present name is no clash.
    CheckUniqueName(fields, name.GetText(), HErrorCode::kFieldNameTaken, static_cast<uint32_t>(field.GetID()));
    // The range test must precede the cast to the enum below.
    if (type < 0 || type >= kFieldTypeCount) Fail(HErrorCode::kFieldTypeUnknown);
    HFieldParams(library, field, settings, false).Run(static_cast<T>(type));
}

void SetFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type,
                        const HDBFieldSettings& settings) {
    // The full check runs before the first write, because the name and comment are stored ahead of
    // the settings. If it throws, the field keeps its old name, comment and settings.
    CheckFieldFromParams(library, fields, field, type, settings);
    SetFieldName(fields, field, settings.name.c_str());
    SetFieldComment(field, settings.comment.c_str());
    // This pass repeats the checks while it writes. The type merely selects the settings here and
    // is not stored by this pass.
    HFieldParams(library, field, settings, true).Run(static_cast<T>(type));
}
