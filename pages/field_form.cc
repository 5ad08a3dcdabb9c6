// The field form's reader: one table of the values kept as they came, one of the integers, and
// the few arguments that are read otherwise.
#include "pages/field_form.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "tktools/value.h"

namespace {

// The non-empty values of the repeated argument, in form order.
std::vector<HValue> Repeated(HCGIArgs& args, const char* name) {
    std::vector<HValue> values = RepeatedArgument(args, name);
    // Blank entries are dropped here, while form order and duplicates stay as they were sent.
    std::erase_if(values, [](const HValue& value) { return value.IsEmpty(); });
    return values;
}

using S = HDBFieldSettings;

// These settings are copied without reading or checking them. The argument name and the member it
// fills stand in one row, so a new plain setting needs a row here and no further code in the
// reader.
constexpr struct {
    const char* name;
    HValue S::*member;
} kValues[] = {
    {"Necessary", &S::necessary},   {"NotReuse", &S::notReuse},       {"Default", &S::defaultValue},
    {"Cols", &S::cols},             {"Rows", &S::rows},               {"RichEdit", &S::richEdit},
    {"Min", &S::min},               {"Max", &S::max},                 {"Unit", &S::unit},
    {"UnitText", &S::unitText},     {"UnitPos", &S::unitPos},         {"Comma", &S::comma},
    {"Minus", &S::minus},           {"Alias", &S::alias},             {"DefaultAlias", &S::defaultAlias},
    {"OtherWindow", &S::otherWindow}, {"Current", &S::current},       {"Text", &S::text},
    {"ViewFormat", &S::viewFormat}, {"Second", &S::second},           {"Ext", &S::extensions},
    {"Inline", &S::inlineView},     {"CalcType", &S::calcType},       {"Operator", &S::operatorName},
    {"RoundDown", &S::roundDown},   {"Prefix", &S::prefix},           {"Suffix", &S::suffix},
    {"ZeroSuppress", &S::zeroSuppress},
};

// These go through ReadOptionalInteger, so the model can tell an empty input from a 0 and from
// text that is no number.
constexpr struct {
    const char* name;
    HDBFormInteger S::*member;
} kIntegers[] = {
    {"Size", &S::size},   {"MaxLength", &S::maxLength},   {"Decimal", &S::decimals},
    {"Width", &S::width}, {"Height", &S::height},         {"Start", &S::start},
    {"NextNumber", &S::nextNumber}, {"ConstYear2", &S::constYears}, {"ConstMonth2", &S::constMonths},
};

// The parts of a time span in the settings' order (second, minute, hour, day).
constexpr const char* kSpanParts[] = {"Second", "Minute", "Hour", "Day"};

}  // namespace

// The result has three outcomes: "12" gives the value 12, an absent or empty argument gives a
// valid result without a value, and "12a" gives valid = false. Nothing is raised here.
HDBFormInteger ReadOptionalInteger(HCGIArgs& args, const char* name) {
    HDBFormInteger out;
    const HValue* value = args.FindValue(name);
    if (value == nullptr || value->IsEmpty()) return out;
    if (value->GetType() == kValueLong) {
        out.value = value->AsInt();
        return out;
    }
    const char* text = value->GetString();
    // The check has to come before atoi, which would read "12a" as 12 without complaint.
    if (text == nullptr || !IsIntegerText(text, -1)) {
        out.valid = false;
        return out;
    }
    out.value = std::atoi(text);
    return out;
}

HDBFieldSettings ReadFieldSettings(HCGIArgs& args) {
    HDBFieldSettings s;
    s.typeName = ValueText(ArgumentValue(args, "Type"));
    s.confirmType = ValueText(ArgumentValue(args, "ConfirmType"));
    s.name = ValueText(ArgumentValue(args, "Name"));
    s.comment = ValueText(ArgumentValue(args, "Comment"));
    s.sort = ArgumentValue(args, "Sort").AsInt() != 0;
    s.setExist = !ArgumentValue(args, "SetExist").IsEmpty();
    // Presence alone switches the lookup on; the value of "LU" is not read.
    s.lookup = args.FindByName("LU") != nullptr;
    s.relationId = ArgumentValue(args, "RLID").AsInt();
    s.relatedFieldId = ArgumentValue(args, "RFID").AsInt();
    s.options = ValueText(ArgumentValue(args, "Options"));
    s.thumbnail = !ArgumentValue(args, "Thumbnail").IsEmpty();
    for (const auto& row : kValues) s.*row.member = ArgumentValue(args, row.name);
    for (const auto& row : kIntegers) s.*row.member = ReadOptionalInteger(args, row.name);
    s.userIds = Repeated(args, "UID");
    s.sumFieldIds = Repeated(args, "OFID");
    // Settings count from 0 and argument names from 1: n = 0 reads "Operand1", "Number1" and
    // "Const1", n = 1 the same names ending in 2.
    for (int n = 0; n < 2; ++n) {
        const std::string number = std::to_string(n + 1);
        s.operands[n] = ArgumentValue(args, ("Operand" + number).c_str());
        s.numbers[n] = ArgumentValue(args, ("Number" + number).c_str());
        HDBFormDateTime& constant = s.constants[n];
        constant.value = ArgumentValue(args, ("Const" + number).c_str());
        // The parts arrive as "Const1.Year" and the like. A part that was not sent is left at its
        // initial value instead of being overwritten with an empty one.
        for (size_t i = 0; i < std::size(kFormDateTimeParts); ++i) {
            const HValue* part = args.FindValue("Const" + number + "." + kFormDateTimeParts[i]);
            if (part != nullptr) constant.parts[i] = *part;
        }
        // The number follows the unit: for n = 0 and i = 0 the name is "ConstSecond1". The index i
        // must keep the order of kSpanParts, because the settings hold the span by position.
        for (int i = 0; i < 4; ++i)
            s.constSpans[n][i] = ReadOptionalInteger(args, ("Const" + std::string(kSpanParts[i]) + number).c_str());
    }
    // The default span uses the same unit order without a number, so i = 3 reads "DefaultDay".
    for (int i = 0; i < 4; ++i)
        s.defaultSpan[i] = ReadOptionalInteger(args, ("Default" + std::string(kSpanParts[i])).c_str());
    return s;
}
