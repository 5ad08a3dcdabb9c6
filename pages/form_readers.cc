// The form readers: arguments are looked up when an operation is called, never cached.
#include "pages/form_readers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_store.h"
#include "model/presets.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "objstore/dispatch.h"
#include "pages/args_iterator.h"
#include "query/search_dates.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/property.h"

// Turns the text arguments of a request into typed values for the search, condition-format,
// notification, field-layout and totaling forms. Single arguments are read through ArgumentValue,
// where an absent one becomes the shared empty value, so the readers above it need no null check.
// Dates and times that a form sends in parts are joined by the ReadSplit functions, which tell
// "not filled in" (false) from "filled in wrongly" (an exception). A comparison value is typed by
// first finding its field, following one relation step where the form allows it, and then choosing
// a reader for that type. The search reader answers pointers into its own two buffers, so a caller
// must copy a text before asking for the next.
const HValue& ArgumentValue(HCGIArgs& args, const char* name) {
    const HValue* value = name != nullptr ? args.FindValue(name) : nullptr;
    return value != nullptr ? *value : HValue::Empty();
}

// Tests for the empty value before asking for its text, so callers get a zero-length string for a
// missing argument and can compare or trim it directly.
std::string ValueText(const HValue& value) { return value.IsEmpty() ? std::string() : std::string(value.AsString()); }

int32_t IntArgument(HCGIArgs& args, const char* name) { return ArgumentValue(args, name).AsInt(); }

HString TextArgument(HCGIArgs& args, const char* name) { return HString(ArgumentValue(args, name).AsString()); }

// Looks at IsEmpty alone. IsPartEmpty below also counts a zero-length text as missing, so the two
// are not interchangeable.
bool IsArgumentPresent(HCGIArgs& args, const char* name) { return !ArgumentValue(args, name).IsEmpty(); }

// Walks the arguments by index in request order, so a repeated name is handed to AddNamed once per
// occurrence. Lists that need their separate values are read with RepeatedArgument instead.
void CopyArguments(HCGIArgs& request, HProperties& out) {
    for (size_t i = 0; i < request.GetCount(); ++i) {
        HProperty& arg = request.GetAt(i);
        out.AddNamed(arg.GetName().GetText())->SetValue(arg.GetValue());
    }
}

// Reuses the argument when the name is found and adds one only when it is missing, so setting a
// value twice does not leave two arguments of the same name.
void SetArgumentValue(HCGIArgs& args, const char* name, const HValue& value) {
    HProperty* arg = args.FindByName(name);
    if (arg == nullptr) arg = &args.Add(name);
    arg->SetValue(value);
}

std::string TrimSpaces(std::string_view text) {
    // These start values mean "nothing found": if no character is other than blank, begin stays at
    // the size and end at 0, and the result is empty. For " ab " the loop leaves begin 1 and end
    // 3.
    size_t begin = text.size(), end = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The text is walked forward in whole Shift_JIS characters because a trail byte can look
        // like the start of another character. The bytes 83 81 40 are "メ" and "@"; trimming from
        // the end would see 81 40, the full-width space, and cut the "メ" in half. A lead byte with
        // nothing after it counts as one byte.
        const size_t width = IsSjisLeadByte(c) && i + 1 < text.size() ? 2 : 1;
        const bool blank = width == 1 ? IsSpaceChar(c) : text.compare(i, 2, "\x81\x40") == 0;  // "　"
        if (!blank) {
            begin = std::min(begin, i);
            end = i + width;
        }
        i += width;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool ParseNonNegative(const std::string& text, int64_t& out) {
    // Eighteen digits at most reach 999999999999999999, which fits in int64_t, so the loop below
    // needs no overflow test. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 18) return false;
    // A refused character further on leaves the digits read so far in out, so callers must use it
    // only after a true result.
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

std::vector<HValue> RepeatedArgument(HCGIArgs& request, const char* name) {
    std::vector<HValue> values;
    // The filter is state of the request itself: it must be set before the first HasNextNamed and
    // it stays set afterwards. Do not call this from inside another walk by name over the same
    // request.
    request.SetNameFilter(name);
    while (request.HasNextNamed()) values.push_back(request.NextNamed().GetValue());
    return values;
}

void ReadMenuSettings(HCGIArgs& request, HDBMenuSettings& out) {
    CopyArguments(request, out.values);
    // "Menus" can occur several times, one value per menu, so it is read a second time as a list
    // that keeps the request's order.
    out.menus = RepeatedArgument(request, "Menus");
}

std::set<uint32_t> ReadReLookupRequests(HCGIArgs& request) {
    std::set<uint32_t> ids;
    for (size_t i = 0; i < request.GetCount(); ++i) {
        const std::string_view name = request.GetAt(i).GetName().GetText();
        // A name needs at least one character after the prefix, so a bare "RL" is passed over
        // before any digits are looked at.
        if (name.size() < 3 || CompareArgNames(name.substr(0, 2), "RL") != 0) continue;
        const std::string_view digits = name.substr(2);
        // Only the text std::to_string gives a number matches: no sign, no leading zero.
        if (digits.size() > 1 && digits[0] == '0') continue;
        uint32_t id = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, id);
        // The whole rest must be consumed and must fit: "RL12" gives 12, while "RL12.x" stops
        // early and "RL4294967296" is out of range for uint32_t, so both are skipped without an
        // error. The set folds repeated requests for one id.
        if (error == std::errc() && stop == end) ids.insert(id);
    }
    return ids;
}

// Tests the value's text, so a negative number fails on its sign and a fraction on its point.
// Length is not limited: a true result does not say that the number fits in an int32_t.
bool IsDigitString(const HValue& value) {
    if (value.IsEmpty()) return false;
    const char* text = value.AsString();
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool ReadTimeSpanParts(HCGIArgs& args, const char* const names[4], int32_t& seconds) {
    // Seconds in a day, an hour, a minute and a second. The order is fixed by names, so a caller
    // that leaves a unit out must pass a null in its place and not shift the others.
    static constexpr int32_t kUnit[4] = {86400, 3600, 60, 1};
    // Kept apart from the total because a typed "0" is a span of zero seconds, while no part at
    // all means that no span was given.
    bool given = false;
    int32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        if (names[i] == nullptr) continue;
        const HValue& part = ArgumentValue(args, names[i]);
        if (part.IsEmpty() || *part.AsString() == '\0') continue;
        // An unreadable part is refused rather than counted as zero. Since seconds is assigned
        // after the loop, the caller's variable is unchanged when this throws.
        if (!IsDigitString(part)) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
        AddTimeSpanPart(total, part.AsString(), kUnit[i]);
        given = true;
    }
    seconds = total;
    return given;
}

int32_t ReadDaySpanCount(const char* selector, const HValue& count, const char* unit, const HDate& today) {
    // With another selector the count does not matter and is not looked at, so leftovers in the
    // count box cannot cause an error. The answer is then 1.
    if (!IsName(selector, "DaySpan")) return 1;
    // The type is tested as well as the number: a count that arrived as text is refused here,
    // before the range check works out how far it reaches from today.
    if (count.GetType() != kValueLong || count.AsInt() <= 0) throw HServerException(HErrorCode::kDaySpanCountInvalid);
    if (!IsDaySpanInRange(today, count.AsInt(), DaySpanUnitFromName(unit)))
        throw HServerException(HErrorCode::kDaySpanOutOfRange);
    return count.AsInt();
}

namespace {

bool IsPartEmpty(const HValue& v) { return v.IsEmpty() || *v.AsString() == '\0'; }

// The parts in order; with lastOptional the last may be empty under kDigits. Every part empty:
// 0; all pass the check: 1; else -1.
int32_t CheckSplitParts(const HValue* const parts[], int32_t count, bool lastOptional, SplitPartCheck check) {
    int32_t empty = 0;
    for (int32_t k = 0; k < count; ++k) empty += IsPartEmpty(*parts[k]);
    if (empty == count) return 0;
    for (int32_t k = 0; k < count; ++k) {
        // The exemption holds for kDigits alone. Hour "9", minute "30" and an empty second give 1
        // under kDigits but -1 under kLoose; an empty hour with minute "30" gives -1 under both.
        const bool optional = lastOptional && k == count - 1 && check == SplitPartCheck::kDigits;
        if (optional && IsPartEmpty(*parts[k])) continue;
        if (check == SplitPartCheck::kDigits ? !IsDigitString(*parts[k]) : IsPartEmpty(*parts[k])) return -1;
    }
    return 1;
}

// Builds names such as "Date1.Year". The temporary name may go away at once, because the reference
// returned is to the argument's value and not to the name.
const HValue& SplitPart(HCGIArgs& args, const std::string& base, const char* part) {
    return ArgumentValue(args, (base + "." + part).c_str());
}

}  // namespace

bool ReadSplitDate(HCGIArgs& args, const std::string& base, SplitPartCheck check, HDate& date) {
    const HValue* parts[3] = {&SplitPart(args, base, "Year"), &SplitPart(args, base, "Month"),
                              &SplitPart(args, base, "Day")};
    // The three states part here: 0 leaves date untouched and answers false, -1 under kDigits
    // throws before Set is tried, and -1 under kLoose still goes to Set, which then decides
    // whether the partly filled date can stand.
    const int32_t state = CheckSplitParts(parts, 3, false, check);
    if (state == 0) return false;
    // The search form has always read a date's parts as plain numbers.
    if ((state < 0 && check == SplitPartCheck::kDigits) || !date.Set(parts[0]->AsInt(), parts[1]->AsInt(), parts[2]->AsInt()))
        throw HServerException(HErrorCode::kInvalidDate);
    return true;
}

bool ReadSplitTime(HCGIArgs& args, const std::string& base, bool seconds, SplitPartCheck check, HTime& time) {
    // Without seconds the "Second" argument is not looked up, and the third slot is the empty
    // value, which is left out of the check and only serves to give Set its last number.
    const HValue* parts[3] = {&SplitPart(args, base, "Hour"), &SplitPart(args, base, "Minute"),
                              seconds ? &SplitPart(args, base, "Second") : &HValue::Empty()};
    const int32_t state = CheckSplitParts(parts, seconds ? 3 : 2, true, check);
    if (state == 0) return false;
    // Unlike the date reader, this refuses a partly filled time under both checks, so hour "9"
    // with an empty minute is an error and not 9:00.
    if (state < 0 || !time.Set(parts[0]->AsInt(), parts[1]->AsInt(), parts[2]->AsInt(), 0))
        throw HServerException(HErrorCode::kInvalidTime);
    return true;
}

bool ReadSplitDateTime(HCGIArgs& args, const std::string& dateBase, const std::string& timeBase, bool seconds,
                       SplitPartCheck check, HDateTime& dateTime) {
    // Date and time are checked as one set of parts, so a filled date with an empty time is an
    // error and not midnight; false needs all of them empty. The two bases may be equal, since the
    // part names differ.
    const HValue* parts[6] = {&SplitPart(args, dateBase, "Year"),  &SplitPart(args, dateBase, "Month"),
                              &SplitPart(args, dateBase, "Day"),   &SplitPart(args, timeBase, "Hour"),
                              &SplitPart(args, timeBase, "Minute"),
                              seconds ? &SplitPart(args, timeBase, "Second") : &HValue::Empty()};
    const int32_t state = CheckSplitParts(parts, seconds ? 6 : 5, true, check);
    if (state == 0) return false;
    if (state < 0 || !dateTime.Set(parts[0]->AsInt(), parts[1]->AsInt(), parts[2]->AsInt(), parts[3]->AsInt(),
                                   parts[4]->AsInt(), parts[5]->AsInt(), 0))
        throw HServerException(HErrorCode::kInvalidDateTime);
    return true;
}

bool ReadSplitTimeSpan(HCGIArgs& args, const std::string& prefix, const std::string& suffix, const bool units[4],
                       int32_t& seconds) {
    static constexpr const char* kParts[4] = {"Day", "Hour", "Minute", "Second"};
    // The names are built without a dot: prefix "Value" gives "ValueDay", suffix "2_3" gives
    // "Hour2_3". This array owns the text that shown points into, so it must live until
    // ReadTimeSpanParts returns. A unit that is switched off stays null and its argument is
    // ignored even if sent.
    std::string names[4];
    const char* shown[4] = {};
    for (int k = 0; k < 4; ++k)
        if (units[k]) {
            names[k] = prefix + kParts[k] + suffix;
            shown[k] = names[k].c_str();
        }
    return ReadTimeSpanParts(args, shown, seconds);
}

// Only a computed time field is mapped, to the type of what it computes. If its kind is none of
// the four it stays kTimeCalc, and callers must be ready for that result.
FieldType ComparedFieldType(HDBField& field) {
    if (field.GetType() != FieldType::kTimeCalc) return field.GetType();
    switch (GetFieldTimeCalcKind(field)) {
        case TimeKind::kDate: return FieldType::kDate;
        case TimeKind::kTime: return FieldType::kTime;
        case TimeKind::kDateTime: return FieldType::kDateTime;
        case TimeKind::kTimeSpan: return FieldType::kTimeSpan;
        default: return FieldType::kTimeCalc;
    }
}

// On entry library is the one that holds the field; it becomes the related library only when the
// target is found, and is unchanged when null is returned. One step is taken, so the target may
// itself be a Relation field and callers have to handle that.
HDBField* ComparedRelatedField(HDBField& field, int32_t& library) {
    HObject* relation = field.GetLookupRelation();
    if (relation == nullptr || !FieldRelationIsValid(library, static_cast<int32_t>(relation->GetID()))) return nullptr;
    const int32_t related = relation->GetProperty("RDID").AsInt();
    HObject* inner = GetDatabaseInner(related, true);
    HDBField* target = inner != nullptr ? GetFieldById(inner, field.GetProperty("RFID").AsInt()) : nullptr;
    if (target != nullptr) library = related;
    return target;
}

// ---- the default-display reader ----

const HValue& HDBTolvaDefaultCGIParameter::GetSID() { return ArgumentValue(m_args, "SID"); }
int32_t HDBTolvaDefaultCGIParameter::GetRev() { return ArgumentValue(m_args, "Rev").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetVID() { return ArgumentValue(m_args, "VID").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetFVID() { return ArgumentValue(m_args, "FVID").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetQID() { return ArgumentValue(m_args, "QID").AsInt(); }

HDBTolvaPageResource& GetPageResource() {
    // Built on the first call and shared by all callers for the rest of the process. C++ guards
    // the construction against simultaneous first calls, but not later use of the object.
    static HDBTolvaPageResource resource;
    return resource;
}

// ---- the search-condition reader ----

HCGIArgs& HDBTolvaSearchConditionParameter::Args() {
    // The reader can exist before it is given a system; asking it for arguments then throws
    // instead of following a null pointer.
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return m_system->GetRequest().GetArgs();
}

// Group 1 uses plain numbering and group 2 a marked one: "FID" with i = 3 is "FID3" or "FID2_3".
// An empty name gives just the suffix, "3" or "2_3". The result lives in m_name and is overwritten
// by the next call, and another group gives null.
const char* HDBTolvaSearchConditionParameter::ItemName(const char* name, int32_t group, int32_t i) {
    if (group != 1 && group != 2) return nullptr;
    char text[96];
    std::snprintf(text, sizeof text, group == 1 ? "%s%d" : "%s2_%d", name, i);
    m_name.Assign(text, -1);
    return m_name.GetText();
}

// The reference is to the request's value and not to m_name, so it outlives later calls that build
// other names.
const HValue& HDBTolvaSearchConditionParameter::Item(const char* name, int32_t group, int32_t i) {
    const char* full = ItemName(name, group, i);
    return full != nullptr ? ArgumentValue(Args(), full) : HValue::Empty();
}

// Copies into m_result, the one buffer behind the texts this reader returns. A pointer from an
// earlier call shows the new text after the next one.
const char* HDBTolvaSearchConditionParameter::Text(const HValue& value) {
    m_result.Assign(value.IsEmpty() ? "" : value.AsString(), -1);
    return m_result.GetText();
}

int32_t HDBTolvaSearchConditionParameter::GetLevel() { return ArgumentValue(Args(), "Level").AsInt(); }

int32_t HDBTolvaSearchConditionParameter::GetOR(int32_t group) {
    if (group != 1 && group != 2) return 0;
    return ArgumentValue(Args(), group == 1 ? "OR" : "OR2").AsInt();
}

int32_t HDBTolvaSearchConditionParameter::GetCC(int32_t group) {
    if (group != 1 && group != 2) return 0;
    return ArgumentValue(Args(), group == 1 ? "CC" : "CC2").AsInt();
}

const char* HDBTolvaSearchConditionParameter::GetFID(int32_t group, int32_t i) { return Text(Item("FID", group, i)); }
const char* HDBTolvaSearchConditionParameter::GetExpr(int32_t group, int32_t i) { return Text(Item("Expr", group, i)); }
const char* HDBTolvaSearchConditionParameter::GetDaySpanExpr(int32_t group, int32_t i) {
    return Text(Item("DaySpanExpr", group, i));
}

int32_t HDBTolvaSearchConditionParameter::GetLogin(int32_t group, int32_t i) {
    const HValue& value = Item("Login", group, i);
    // What the text says does not matter: "0" counts as set just as "1" does.
    return !value.IsEmpty() && *value.AsString() != '\0' ? 1 : 0;
}

const char* HDBTolvaSearchConditionParameter::GetValue(int32_t group, int32_t i) {
    const HValue& field = Item("FID", group, i);
    // Without a chosen field there is no type to go by, so the plain text is answered.
    if (field.IsEmpty() || *field.AsString() == '\0') return Text(Item("Text", group, i));
    // A FID that is not a string is a field's id in the library "DID". String FIDs name built-in
    // columns; the three time columns below are read as date-times without seconds, the others as
    // plain text.
    if (field.GetType() != kValueString)
        return ValueByField(group, i, ArgumentValue(Args(), "DID").AsInt(), field.AsInt());
    const char* name = field.GetString();
    if (IsName(name, "CTime") || IsName(name, "MTime") || IsName(name, "LRCTime")) return DateTimeText(group, i, false);
    return Text(Item("Text", group, i));
}

int32_t HDBTolvaSearchConditionParameter::GetDaySpanValue(int32_t group, int32_t i) {
    // Selector and unit are copied into strings because both calls answer the same m_result
    // buffer. Kept as pointers, the selector would turn into the unit by the time both are passed
    // on.
    std::string selector = GetValue(group, i);
    if (!IsName(selector.c_str(), "DaySpan")) return 1;
    HValue count = Item("DaySpanValue", group, i);
    std::string unit = GetDaySpanExpr(group, i);
    int32_t year = 0, month = 0, day = 0;
    // m_system needs no test here: the selector can only be "DaySpan" if it was read through Args,
    // which throws when there is no system.
    m_system->GetRequestDate(year, month, day);
    HDate today{};
    today.Set(year, month, day);
    return ReadDaySpanCount(selector.c_str(), count, unit.c_str(), today);
}

const char* HDBTolvaSearchConditionParameter::ValueByField(int32_t group, int32_t i, int32_t library, int32_t fid) {
    return ValueByField(group, i, library, fid, 0);
}

const char* HDBTolvaSearchConditionParameter::ValueByField(int32_t group, int32_t i, int32_t library, int32_t fid,
                                                           int32_t depth) {
    HObject* inner = GetDatabaseInner(library, true);
    HDBField* field = inner != nullptr ? GetFieldById(inner, fid) : nullptr;
    // A missing library and a missing field are the same error here, whereas the condition-format
    // and notification readers answer an empty value for them.
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The field's own setting decides both whether the second is read from the form and whether it
    // appears in the text.
    const bool seconds = field->GetProperty("Second").AsInt() != 0;
    switch (ComparedFieldType(*field)) {
        case FieldType::kDate: return DateText(group, i);
        case FieldType::kTime: return TimeText(group, i, seconds);
        case FieldType::kDateTime: return DateTimeText(group, i, seconds);
        case FieldType::kTimeSpan: {
            // The field's units choose which arguments are read. The text is then written with all
            // four unit flags on, whatever the field shows.
            const bool units[4] = {field->GetProperty("UnitDay").AsInt() != 0, field->GetProperty("UnitHour").AsInt() != 0,
                                   field->GetProperty("UnitMinute").AsInt() != 0,
                                   field->GetProperty("UnitSecond").AsInt() != 0};
            int32_t span = 0;
            if (!ReadSplitTimeSpan(Args(), "", ItemName("", group, i), units, span)) return Text(HValue::Empty());
            FormatTimeSpan(span, m_result, true, true, true, true);
            return m_result.GetText();
        }
        case FieldType::kRelation: {
            // The value is typed by the related field. A relation may not lead to another
            // Relation field, but stored definitions can still chain (a type changed later):
            // only one step is followed, so a chain cannot loop.
            if (depth > 0) return Text(HValue::Empty());
            // Starts as the current library because the relation is checked against it, and is
            // then replaced by the target's. The recursive call needs that new library, since the
            // target's id is looked up there.
            int32_t related = library;
            HDBField* target = ComparedRelatedField(*field, related);
            if (target == nullptr) return Text(HValue::Empty());
            return ValueByField(group, i, related, static_cast<int32_t>(target->GetID()), depth + 1);
        }
        default: return Text(Item("Text", group, i));
    }
}

const char* HDBTolvaSearchConditionParameter::DateText(int32_t group, int32_t i) {
    // The "Text" item doubles as a selector: "Day" means that the date stands in the split parts,
    // and other texts, "DaySpan" among them, are returned as they came.
    Text(Item("Text", group, i));
    if (!IsName(m_result.GetText(), "Day")) return m_result.GetText();
    HDate date{};
    if (!ReadSplitDate(Args(), ItemName("Date", group, i), SplitPartCheck::kLoose, date)) return Text(HValue::Empty());
    char text[48];
    // Month and day are not padded: 2024, 3 and 5 give "2024/3/5".
    std::snprintf(text, sizeof text, "%d/%d/%d", date.year, date.month, date.day);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

const char* HDBTolvaSearchConditionParameter::TimeText(int32_t group, int32_t i, bool seconds) {
    // A time has no selector, so the parts are read directly and "Text" is ignored. With nothing
    // filled in the result is the empty text.
    HTime time{};
    if (!ReadSplitTime(Args(), ItemName("Time", group, i), seconds, SplitPartCheck::kLoose, time))
        return Text(HValue::Empty());
    char text[48];
    // The short format uses two of the three numbers; printf ignores surplus arguments. Hour 9,
    // minute 5 and second 7 give "9:05" or "9:05:07".
    std::snprintf(text, sizeof text, seconds ? "%d:%02d:%02d" : "%d:%02d", time.hour, time.minute, time.second);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

const char* HDBTolvaSearchConditionParameter::DateTimeText(int32_t group, int32_t i, bool seconds) {
    Text(Item("Text", group, i));
    if (!IsName(m_result.GetText(), "Day")) return m_result.GetText();
    // Must be a copy: the ItemName call for "Time" below rewrites m_name, and a kept pointer would
    // then name the time for both halves.
    std::string dateBase = ItemName("Date", group, i);
    HDateTime dt{};
    if (!ReadSplitDateTime(Args(), dateBase, ItemName("Time", group, i), seconds, SplitPartCheck::kLoose, dt))
        return Text(HValue::Empty());
    char text[64];
    std::snprintf(text, sizeof text, seconds ? "%d/%d/%d %d:%02d:%02d" : "%d/%d/%d %d:%02d", dt.date.year,
                  dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

// ---- the condition-format and notification readers ----

namespace {

HString ArgumentText(HCGIArgs& args, const char* name) { return HString(ValueText(ArgumentValue(args, name)).c_str()); }

// The library comes from the request's "DID". Null means that either the library or the field is
// missing, and both callers answer an empty value for it.
HDBField* LibraryField(HDBSystem& system, int32_t fid) {
    HObject* inner = GetDatabaseInner(ArgumentValue(system.GetRequest().GetArgs(), "DID").AsInt(), true);
    return inner != nullptr ? GetFieldById(inner, fid) : nullptr;
}

HDate RequestDate(HDBSystem& system) {
    int32_t year = 0, month = 0, day = 0;
    system.GetRequestDate(year, month, day);
    HDate today{};
    today.Set(year, month, day);
    return today;
}

// The checked day-span count of a form: the selector argument, "DaySpanValue" and the unit.
int32_t FormDaySpanCount(HCGIArgs& args, const char* selectorName, const HString& unit, HDBSystem& system) {
    // The selector's argument differs by form: "Value" in the condition-format form, "DateExpr" in
    // the notification form.
    const std::string selector = ValueText(ArgumentValue(args, selectorName));
    return ReadDaySpanCount(selector.c_str(), ArgumentValue(args, "DaySpanValue"), unit.GetText(), RequestDate(system));
}

// "Value" as a number of at most the field's decimals; the empty "Value" is answered as it is.
HValue TypedNumber(HCGIArgs& args, HDBField* field, HErrorCode error) {
    const HValue& value = ArgumentValue(args, "Value");
    // Tested before the conversion so that an unfilled box is answered as empty and does not raise
    // the form's number error.
    if (IsPartEmpty(value)) return value;
    // Without a field, as for "RNumber", the conversion is asked for 0 decimals.
    const int32_t decimals = field != nullptr ? field->GetProperty("Decimal").AsInt() : 0;
    double number = 0;
    if (!ValueToNumber(value, decimals, number)) throw HServerException(error);
    HValue result;
    result.SetDouble(number);
    return result;
}

HValue TypedTimeSpan(HCGIArgs& args) {
    // All four units are read whatever the field shows, as "ValueDay" to "ValueSecond". A typed
    // "0" gives the number 0, while four empty boxes give the empty value.
    static constexpr bool kAllUnits[4] = {true, true, true, true};
    int32_t seconds = 0;
    if (!ReadSplitTimeSpan(args, "Value", "", kAllUnits, seconds)) return HValue::Empty();
    return LongValue(seconds);
}

// The typed date, time and date-time of the two comparison forms: split parts that must be
// digit strings (a second may be empty); the empty value when no part is given.
HValue TypedDate(HCGIArgs& args, const char* base) {
    HDate date{};
    HValue result;
    if (ReadSplitDate(args, base, SplitPartCheck::kDigits, date)) result.SetDate(date);
    return result;
}

HValue TypedTime(HCGIArgs& args, const char* base) {
    HTime time{};
    HValue result;
    if (ReadSplitTime(args, base, true, SplitPartCheck::kDigits, time)) result.SetTime(time);
    return result;
}

HValue TypedDateTime(HCGIArgs& args, const char* dateBase, const char* timeBase) {
    HDateTime dateTime{};
    HValue result;
    if (ReadSplitDateTime(args, dateBase, timeBase, true, SplitPartCheck::kDigits, dateTime))
        result.SetDateTime(dateTime);
    return result;
}

// A condition form's comparison value read as what a text of the type is read as (its value
// kind), through the form's own readers; "Value" as it is for text.
template <class Form>
HValue ValueOfKind(Form& form, HCGIArgs& args, FieldType type, HDBField* field) {
    // A template, so that the same choice reaches two unrelated sets of readers: the forms differ
    // in argument names, in how they mark a fixed day and in the error for a bad number. The field
    // is needed for its decimals alone and may otherwise be unused.
    switch (FieldTypeTraitsOf(type).valueKind) {
        case ValueKind::kNumber: return form.GetNumberValue(field);
        case ValueKind::kDate: return form.GetDateValue();
        case ValueKind::kTime: return form.GetTimeValue();
        case ValueKind::kDateTime: return form.GetDateTimeValue();
        case ValueKind::kTimeSpan: return form.GetTimeSpanValue();
        case ValueKind::kText: break;
    }
    return ArgumentValue(args, "Value");
}

}  // namespace

HCGIArgs& HDBTolvaConditionFormatParameter::Args() { return m_system.GetRequest().GetArgs(); }

HString HDBTolvaConditionFormatParameter::GetName() {
    // Trimmed before the test, so a name made of blanks, full-width ones included, counts as
    // empty. The trimmed form is also the one compared and returned.
    const std::string name = TrimSpaces(ValueText(ArgumentValue(Args(), "Name")));
    if (name.empty()) throw HServerException(HErrorCode::kNameEmpty);
    CheckWholeText(name.c_str(), false);
    // Without a list the name is not checked for duplicates.
    if (m_list != nullptr)
        for (int32_t i = 0; i < m_list->GetCount(); ++i) {
            const int32_t id = static_cast<int32_t>(m_list->GetIDAt(i));
            // The item being edited is left out of the comparison; otherwise saving it under its
            // unchanged name would fail as a duplicate of itself.
            HDBConditionFormat* other = id != m_item ? m_list->GetConditionFormat(id) : nullptr;
            if (other != nullptr && name == other->GetName())
                throw HServerException(HErrorCode::kConditionFormatNameTaken);
        }
    return HString(name.c_str());
}

HValue HDBTolvaConditionFormatParameter::GetFID() { return ArgumentValue(Args(), "FID"); }
int32_t HDBTolvaConditionFormatParameter::GetLogin() { return ArgumentValue(Args(), "LoginUsr").AsInt(); }
HString HDBTolvaConditionFormatParameter::GetExpr() { return ArgumentText(Args(), "Expr"); }
HString HDBTolvaConditionFormatParameter::GetBgColor() { return ArgumentText(Args(), "BgColor"); }
HString HDBTolvaConditionFormatParameter::GetColor() { return ArgumentText(Args(), "Color"); }
int32_t HDBTolvaConditionFormatParameter::GetSize() { return ArgumentValue(Args(), "Size").AsInt(); }
int32_t HDBTolvaConditionFormatParameter::GetBold() { return ArgumentValue(Args(), "Bold").AsInt(); }
int32_t HDBTolvaConditionFormatParameter::GetItalic() { return ArgumentValue(Args(), "Italic").AsInt(); }
int32_t HDBTolvaConditionFormatParameter::GetUnderline() { return ArgumentValue(Args(), "Underline").AsInt(); }
HString HDBTolvaConditionFormatParameter::GetDaySpanExpr() { return ArgumentText(Args(), "DaySpanExpr"); }

int32_t HDBTolvaConditionFormatParameter::GetDaySpanValue() {
    return FormDaySpanCount(Args(), "Value", GetDaySpanExpr(), m_system);
}

HValue HDBTolvaConditionFormatParameter::GetValue() {
    const HValue fid = GetFID();
    // A string names a built-in column, and its type is fixed here; an unknown name gives the
    // empty value. Other FIDs are ids of fields, whose definition supplies the type.
    if (fid.GetType() == kValueString) {
        const char* name = fid.GetString();
        if (IsName(name, "RNumber")) return GetNumberValue(nullptr);
        if (IsName(name, "CTime") || IsName(name, "MTime")) return GetDateTimeValue();
        // Form views spell the creator "Creator", views "Creater": both are typed as text.
        if (IsName(name, "Creater") || IsName(name, "Creator") || IsName(name, "Modifier"))
            return ArgumentValue(Args(), "Value");
        return HValue::Empty();
    }
    HDBField* field = LibraryField(m_system, fid.AsInt());
    if (field == nullptr) return HValue::Empty();
    if (field->GetType() == FieldType::kRelation) {
        // A local copy, because following the relation overwrites it with the related library.
        // Only the field is used afterwards.
        int32_t library = ArgumentValue(Args(), "DID").AsInt();
        field = ComparedRelatedField(*field, library);
        // A relation leads to one field at most: a chained Relation is not followed again.
        if (field == nullptr || field->GetType() == FieldType::kRelation) return HValue::Empty();
    }
    // Mapped after the relation is followed, so a computed time field in the related library is
    // also read as the kind it computes.
    return ValueOfType(ComparedFieldType(*field), field);
}

HValue HDBTolvaConditionFormatParameter::ValueOfType(FieldType type, HDBField* field) {
    return ValueOfKind(*this, Args(), type, field);
}

HValue HDBTolvaConditionFormatParameter::GetNumberValue(HDBField* field) {
    return TypedNumber(Args(), field, HErrorCode::kConditionFormatNumberInvalid);
}

HValue HDBTolvaConditionFormatParameter::GetDateValue() {
    const HValue& value = ArgumentValue(Args(), "Value");
    // Only "Day" sends the reader to the split parts, "DateCond.Year" and so on. Another text,
    // such as "DaySpan", is itself the comparison value and goes back unchanged.
    if (!IsName(ValueText(value).c_str(), "Day")) return value;
    return TypedDate(Args(), "DateCond");
}

HValue HDBTolvaConditionFormatParameter::GetTimeValue() {
    // No selector is looked at: the parts "Value.Hour", "Value.Minute" and "Value.Second" are the
    // value. The dot keeps them apart from a span's "ValueHour".
    return TypedTime(Args(), "Value");
}

HValue HDBTolvaConditionFormatParameter::GetDateTimeValue() {
    const HValue& value = ArgumentValue(Args(), "Value");
    if (!IsName(ValueText(value).c_str(), "Day")) return value;
    return TypedDateTime(Args(), "DateCond", "TimeCond");
}

HValue HDBTolvaConditionFormatParameter::GetTimeSpanValue() { return TypedTimeSpan(Args()); }

HCGIArgs& HDBTolvaNotificationCGIParameter::Args() { return m_system.GetRequest().GetArgs(); }

HVectorIterator* HDBTolvaNotificationCGIParameter::ArgumentsNamed(const char* name) {
    return CreateArgsIterator(m_system.GetRequest(), name);
}

HString HDBTolvaNotificationCGIParameter::GetName() { return ArgumentText(Args(), "Name"); }

int32_t HDBTolvaNotificationCGIParameter::GetType() {
    const int32_t type = ArgumentValue(Args(), "Type").AsInt();
    // A number outside 0 to 10 falls back to 1 and raises no error: 11 and -1 both give 1, while 0
    // is kept.
    return type >= 0 && type <= 10 ? type : 1;
}

int32_t HDBTolvaNotificationCGIParameter::GetFID() { return ArgumentValue(Args(), "FID").AsInt(); }
HString HDBTolvaNotificationCGIParameter::GetExpr() { return ArgumentText(Args(), "Expr"); }
int32_t HDBTolvaNotificationCGIParameter::GetCreator() { return ArgumentValue(Args(), "Creator").AsInt(); }
HVectorIterator* HDBTolvaNotificationCGIParameter::GetUIDs() { return ArgumentsNamed("UID"); }
HVectorIterator* HDBTolvaNotificationCGIParameter::GetAddresses() { return ArgumentsNamed("Address"); }
HString HDBTolvaNotificationCGIParameter::GetSubject() { return ArgumentText(Args(), "Subject"); }
HString HDBTolvaNotificationCGIParameter::GetMailFooter() { return ArgumentText(Args(), "MailFooter"); }
HVectorIterator* HDBTolvaNotificationCGIParameter::GetNFIDs() { return ArgumentsNamed("NFID"); }
int32_t HDBTolvaNotificationCGIParameter::GetEvent() { return ArgumentValue(Args(), "Event").AsInt(); }
int32_t HDBTolvaNotificationCGIParameter::GetURL() { return ArgumentValue(Args(), "URL").AsInt(); }
int32_t HDBTolvaNotificationCGIParameter::GetRecord() { return ArgumentValue(Args(), "Record").AsInt(); }
int32_t HDBTolvaNotificationCGIParameter::GetRecordComment() {
    return ArgumentValue(Args(), "RecordComment").AsInt();
}
HString HDBTolvaNotificationCGIParameter::GetDaySpanExpr() { return ArgumentText(Args(), "DaySpanExpr"); }

int32_t HDBTolvaNotificationCGIParameter::GetDaySpanValue() {
    return FormDaySpanCount(Args(), "DateExpr", GetDaySpanExpr(), m_system);
}

HValue HDBTolvaNotificationCGIParameter::GetValue() {
    // Tested first, so with the flag set the value's arguments are not read and bad input in them
    // raises no error.
    if (m_noValue) return HValue::Empty();
    HDBField* field = LibraryField(m_system, GetFID());
    if (field == nullptr) return HValue::Empty();
    return GetTypedValue(field->GetType(), *field);
}

HValue HDBTolvaNotificationCGIParameter::GetTypedValue(FieldType type, HDBField& field) {
    if (type == FieldType::kTimeCalc) {
        // Typed as the kind it computes.
        const FieldType result = ComparedFieldType(field);
        // The recursion ends after one step, because it is entered only with a type other than
        // kTimeCalc. A computed field of no known kind falls through to the plain "Value".
        if (result != FieldType::kTimeCalc) return GetTypedValue(result, field);
        return ArgumentValue(Args(), "Value");
    }
    return ValueOfKind(*this, Args(), type, &field);
}

HValue HDBTolvaNotificationCGIParameter::GetNumberValue(HDBField* field) {
    return TypedNumber(Args(), field, HErrorCode::kNotificationNumberInvalid);
}

HValue HDBTolvaNotificationCGIParameter::GetDateValue() {
    const HValue& expr = ArgumentValue(Args(), "DateExpr");
    // The test runs the other way round from the condition-format form: whatever "DateExpr" holds
    // wins, and the split parts count only when it is empty.
    if (!IsPartEmpty(expr)) return expr;
    return TypedDate(Args(), "value");
}

HValue HDBTolvaNotificationCGIParameter::GetTimeValue() {
    return TypedTime(Args(), "value");
}

HValue HDBTolvaNotificationCGIParameter::GetDateTimeValue() {
    const HValue& expr = ArgumentValue(Args(), "DateExpr");
    if (!IsPartEmpty(expr)) return expr;
    // One base serves both halves: the parts run from "value.Year" to "value.Second" and their
    // names do not collide.
    return TypedDateTime(Args(), "value", "value");
}

HValue HDBTolvaNotificationCGIParameter::GetTimeSpanValue() { return TypedTimeSpan(Args()); }

HVectorIterator* HDBTolvaNotificationMailPreviewParameter::GetNFIDs() {
    // The preview prefers the list it was given over the request. If there is none, or it does not
    // offer the vector kind, the form's "NFID" arguments are used as in the base class.
    auto* vector = m_list != nullptr ? static_cast<HVector*>(m_list->QueryKind(kKindVector)) : nullptr;
    return vector != nullptr ? vector->GetIterator() : HDBTolvaNotificationCGIParameter::GetNFIDs();
}

// ---- the field-layout reader ----

HString HDBTolvaFieldLayoutFormatParameter::Text(const char* name) { return ArgumentText(m_args, name); }
int32_t HDBTolvaFieldLayoutFormatParameter::Number(const char* name) { return ArgumentValue(m_args, name).AsInt(); }

HString HDBTolvaFieldLayoutFormatParameter::GetFieldNameAlign() { return Text("FieldNameAlign"); }
HString HDBTolvaFieldLayoutFormatParameter::GetFieldNameVAlign() { return Text("FieldNameVAlign"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetFieldNameNoWrap() {
    // The form asks whether to wrap and the setting says not to, hence the inversion. Browsers
    // leave an unticked checkbox out of the request, so presence is what counts, not the value
    // sent.
    return IsArgumentPresent(m_args, "FieldNameWrap") ? 0 : 1;
}
int32_t HDBTolvaFieldLayoutFormatParameter::GetFieldNameSize() { return Number("FieldNameSize"); }
HString HDBTolvaFieldLayoutFormatParameter::GetFieldNameColor() { return Text("FieldNameColor"); }
HString HDBTolvaFieldLayoutFormatParameter::GetFieldNameBgColor() { return Text("FieldNameBgColor"); }
HString HDBTolvaFieldLayoutFormatParameter::GetBgColor() { return Text("BgColor"); }
HString HDBTolvaFieldLayoutFormatParameter::GetAlign() { return Text("Align"); }
HString HDBTolvaFieldLayoutFormatParameter::GetVAlign() { return Text("VAlign"); }
// Inverted in the same way as the field name's setting: a present "Wrap" gives 0, a missing one
// gives 1.
int32_t HDBTolvaFieldLayoutFormatParameter::GetNoWrap() { return IsArgumentPresent(m_args, "Wrap") ? 0 : 1; }
int32_t HDBTolvaFieldLayoutFormatParameter::GetSize() { return Number("Size"); }
HString HDBTolvaFieldLayoutFormatParameter::GetColor() { return Text("Color"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetBold() { return Number("Bold"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetItalic() { return Number("Italic"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetUnderline() { return Number("Underline"); }
int32_t HDBTolvaFieldLayoutFormatParameter::HasThumbnailSettings() { return Number("FormatThumbnail"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetThumbnail() { return Number("Thumbnail"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetThumbWidth() { return Number("ThumbWidth"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetThumbHeight() { return Number("ThumbHeight"); }
int32_t HDBTolvaFieldLayoutFormatParameter::HasDateTimeType() { return Number("FormatType"); }
HString HDBTolvaFieldLayoutFormatParameter::GetDateTimeType() { return Text("DateTimeType"); }
HString HDBTolvaFieldLayoutFormatParameter::GetCommentVAlign() { return Text("CommentVAlign"); }
int32_t HDBTolvaFieldLayoutFormatParameter::GetCommentSize() { return Number("CommentSize"); }
HString HDBTolvaFieldLayoutFormatParameter::GetCommentColor() { return Text("CommentColor"); }

// ---- The totaling form

namespace {

// Slots are numbered from 1 in the form, as in "SubFID1" and "Graph1".
std::string TotalingSlotName(const char* base, int32_t n) { return base + std::to_string(n); }

bool IsTotalingLevel(int32_t level) { return level >= 1 && level <= 3; }

}  // namespace

HDBTolvaTotalingCGIParameter::HDBTolvaTotalingCGIParameter(HCGIArgs& args) : m_args(args) {
    // Filled levels are closed up, so slot runs behind n when a box is left empty. With "SubFID1"
    // empty, "SubFID2" 7 and "SubFID3" 9, level 1 is 7 and level 2 is 9.
    int32_t slot = 0;
    for (int32_t n = 1; n <= 3; ++n) {
        const HValue& field = ArgumentValue(args, TotalingSlotName("SubFID", n).c_str());
        if (ValueText(field).empty()) continue;
        m_subFields[slot] = field;
        // Graph and date format are read by the form's number n but stored by slot, so they stay
        // with their field when it moves up a level.
        m_graphs[slot] = ArgumentValue(args, TotalingSlotName("Graph", n).c_str()).AsInt() != 0;
        m_dateFormats[slot] = ArgumentValue(args, TotalingSlotName("DateFormatSubFID", n).c_str());
        ++slot;
    }
    const HValue& cross = ArgumentValue(args, "HSubFID1");
    // The date format is taken over together with its field, so one sent without a cross field has
    // no effect.
    if (!ValueText(cross).empty()) {
        m_crossField = cross;
        m_crossDateFormat = ArgumentValue(args, "DateFormatHSubFID1");
    }
}

HValue HDBTolvaTotalingCGIParameter::GetName() { return ArgumentValue(m_args, "Name"); }
HValue HDBTolvaTotalingCGIParameter::GetType() { return ArgumentValue(m_args, "Type"); }

HValue HDBTolvaTotalingCGIParameter::GetValueField() {
    const HValue& fid = ArgumentValue(m_args, "FID");
    // An unfilled "FID" must stay an empty value; converting it directly would answer a number
    // that looks like a field's id.
    return ValueText(fid).empty() ? HValue() : LongValue(fid.AsInt());
}

HValue HDBTolvaTotalingCGIParameter::GetSubField(int32_t level) {
    // Levels count from 1 and the arrays from 0. The range check guards the index, so a level
    // outside 1 to 3 gives an empty value.
    return IsTotalingLevel(level) ? m_subFields[level - 1] : HValue();
}
bool HDBTolvaTotalingCGIParameter::GetGraph(int32_t level) { return IsTotalingLevel(level) && m_graphs[level - 1]; }
HValue HDBTolvaTotalingCGIParameter::GetDateFormat(int32_t level) {
    return IsTotalingLevel(level) ? m_dateFormats[level - 1] : HValue();
}

HValue HDBTolvaTotalingCGIParameter::GetSortName() { return ArgumentValue(m_args, "SID"); }
bool HDBTolvaTotalingCGIParameter::GetSortDirection() { return ArgumentValue(m_args, "Order").AsInt() != 0; }
bool HDBTolvaTotalingCGIParameter::IsCrossTable() { return ArgumentValue(m_args, "CrossTable").AsInt() != 0; }

// There is one cross field, so levels other than 1 are empty and a caller can ask by level as it
// does for the sub-fields.
HValue HDBTolvaTotalingCGIParameter::GetCrossField(int32_t level) { return level == 1 ? m_crossField : HValue(); }
HValue HDBTolvaTotalingCGIParameter::GetCrossDateFormat(int32_t level) {
    return level == 1 ? m_crossDateFormat : HValue();
}
