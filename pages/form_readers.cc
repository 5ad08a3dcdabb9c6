// The form readers: arguments are looked up when an operation is called, never cached.
#include "pages/form_readers.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "objstore/dispatch.h"
#include "query/search_dates.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

const HValue& ArgumentValue(HCGIArgs& args, const char* name) {
    const HValue* value = name != nullptr ? args.FindValue(name) : nullptr;
    return value != nullptr ? *value : HValue::Empty();
}

std::string ValueText(const HValue& value) { return value.IsEmpty() ? std::string() : std::string(value.AsString()); }

bool IsArgumentPresent(HCGIArgs& args, const char* name) { return !ArgumentValue(args, name).IsEmpty(); }

void SetArgumentValue(HCGIArgs& args, const char* name, const HValue& value) {
    HProperty* arg = args.FindByName(name);
    if (arg == nullptr) arg = &args.Add(name);
    arg->SetValue(value);
}

std::string TrimSpaces(std::string_view text) {
    size_t begin = text.size(), end = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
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

bool IsDigitString(const HValue& value) {
    if (value.IsEmpty()) return false;
    const char* text = value.AsString();
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool ReadTimeSpanParts(HCGIArgs& args, const char* const names[4], int32_t& seconds) {
    static constexpr int64_t kUnit[4] = {86400, 3600, 60, 1};
    bool given = false;
    int64_t total = 0;
    for (int i = 0; i < 4; ++i) {
        if (names[i] == nullptr) continue;
        const HValue& part = ArgumentValue(args, names[i]);
        if (part.IsEmpty() || *part.AsString() == '\0') continue;
        if (!IsDigitString(part)) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
        // A count wider than a long would wrap into some other span: the total must fit.
        int64_t count = 0;
        for (const char* p = part.AsString(); *p != '\0'; ++p) {
            count = count * 10 + (*p - '0');
            if (count > INT32_MAX) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
        }
        total += count * kUnit[i];
        if (total > INT32_MAX) throw HServerException(HErrorCode::kTimeSpanPartInvalid);
        given = true;
    }
    seconds = static_cast<int32_t>(total);
    return given;
}

int32_t ReadDaySpanCount(const char* selector, const HValue& count, const char* unit, const HDate& today) {
    if (!IsName(selector, "DaySpan")) return 1;
    if (count.GetType() != kValueLong || count.AsInt() <= 0) throw HServerException(HErrorCode::kDaySpanCountInvalid);
    if (!IsDaySpanInRange(today, count.AsInt(), DaySpanUnitFromName(unit)))
        throw HServerException(HErrorCode::kDaySpanOutOfRange);
    return count.AsInt();
}

// ---- the default-display reader ----

const HValue& HDBTolvaDefaultCGIParameter::GetSID() { return ArgumentValue(m_args, "SID"); }
int32_t HDBTolvaDefaultCGIParameter::GetRev() { return ArgumentValue(m_args, "Rev").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetVID() { return ArgumentValue(m_args, "VID").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetFVID() { return ArgumentValue(m_args, "FVID").AsInt(); }
int32_t HDBTolvaDefaultCGIParameter::GetQID() { return ArgumentValue(m_args, "QID").AsInt(); }

HDBTolvaPageResource& GetPageResource() {
    static HDBTolvaPageResource resource;
    return resource;
}

// ---- the search-condition reader ----

HCGIArgs& HDBTolvaSearchConditionParameter::Args() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return m_system->GetRequest().GetArgs();
}

const char* HDBTolvaSearchConditionParameter::ItemName(const char* name, int32_t group, int32_t i) {
    if (group != 1 && group != 2) return nullptr;
    char text[96];
    std::snprintf(text, sizeof text, group == 1 ? "%s%d" : "%s2_%d", name, i);
    m_name.Assign(text, -1);
    return m_name.GetText();
}

const HValue& HDBTolvaSearchConditionParameter::Item(const char* name, int32_t group, int32_t i) {
    const char* full = ItemName(name, group, i);
    return full != nullptr ? ArgumentValue(Args(), full) : HValue::Empty();
}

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
    return !value.IsEmpty() && *value.AsString() != '\0' ? 1 : 0;
}

const char* HDBTolvaSearchConditionParameter::GetValue(int32_t group, int32_t i) {
    const HValue& field = Item("FID", group, i);
    if (field.IsEmpty() || *field.AsString() == '\0') return Text(Item("Text", group, i));
    if (field.GetType() != kValueString)
        return ValueByField(group, i, ArgumentValue(Args(), "DID").AsInt(), field.AsInt());
    const char* name = field.GetString();
    if (IsName(name, "CTime") || IsName(name, "MTime") || IsName(name, "LRCTime")) return DateTimeText(group, i, false);
    return Text(Item("Text", group, i));
}

int32_t HDBTolvaSearchConditionParameter::GetDaySpanValue(int32_t group, int32_t i) {
    std::string selector = GetValue(group, i);
    if (!IsName(selector.c_str(), "DaySpan")) return 1;
    HValue count = Item("DaySpanValue", group, i);
    std::string unit = GetDaySpanExpr(group, i);
    int32_t year = 0, month = 0, day = 0;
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
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const bool seconds = field->GetProperty("Second").AsInt() != 0;
    FieldType type = field->GetType();
    if (type == FieldType::kTimeCalc) {
        switch (GetFieldTimeCalcKind(*field)) {
            case TimeKind::kDate: type = FieldType::kDate; break;
            case TimeKind::kTime: type = FieldType::kTime; break;
            case TimeKind::kDateTime: type = FieldType::kDateTime; break;
            case TimeKind::kTimeSpan: type = FieldType::kTimeSpan; break;
            default: break;
        }
    }
    switch (type) {
        case FieldType::kDate: return DateText(group, i);
        case FieldType::kTime: return TimeText(group, i, seconds);
        case FieldType::kDateTime: return DateTimeText(group, i, seconds);
        case FieldType::kTimeSpan: {
            const bool units[4] = {field->GetProperty("UnitDay").AsInt() != 0, field->GetProperty("UnitHour").AsInt() != 0,
                                   field->GetProperty("UnitMinute").AsInt() != 0,
                                   field->GetProperty("UnitSecond").AsInt() != 0};
            return SpanText(group, i, units);
        }
        case FieldType::kRelation: {
            // The value is typed by the related field. A relation may not lead to another
            // Relation field, but stored definitions can still chain (a type changed later):
            // only one step is followed, so a chain cannot loop.
            HObject* relation = field->GetLookupRelation();
            if (relation == nullptr || depth > 0) return Text(HValue::Empty());
            if (!FieldRelationIsValid(library, static_cast<int32_t>(relation->GetID()))) return Text(HValue::Empty());
            const int32_t related = relation->GetProperty("RDID").AsInt();
            const int32_t rfid = field->GetProperty("RFID").AsInt();
            if (GetFieldById(GetDatabaseInner(related, true), rfid) == nullptr) return Text(HValue::Empty());
            return ValueByField(group, i, related, rfid, depth + 1);
        }
        default: return Text(Item("Text", group, i));
    }
}

namespace {
bool IsPartEmpty(const HValue& v) { return v.IsEmpty() || *v.AsString() == '\0'; }
}  // namespace

const char* HDBTolvaSearchConditionParameter::DateText(int32_t group, int32_t i) {
    Text(Item("Text", group, i));
    if (!IsName(m_result.GetText(), "Day")) return m_result.GetText();
    std::string base = ItemName("Date", group, i);
    HCGIArgs& args = Args();
    const HValue& y = ArgumentValue(args, (base + ".Year").c_str());
    const HValue& m = ArgumentValue(args, (base + ".Month").c_str());
    const HValue& d = ArgumentValue(args, (base + ".Day").c_str());
    if (IsPartEmpty(y) && IsPartEmpty(m) && IsPartEmpty(d)) return Text(HValue::Empty());
    HDate date{};
    if (!date.Set(y.AsInt(), m.AsInt(), d.AsInt())) throw HServerException(HErrorCode::kInvalidDate);
    char text[48];
    std::snprintf(text, sizeof text, "%d/%d/%d", date.year, date.month, date.day);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

const char* HDBTolvaSearchConditionParameter::TimeText(int32_t group, int32_t i, bool seconds) {
    std::string base = ItemName("Time", group, i);
    HCGIArgs& args = Args();
    const HValue& h = ArgumentValue(args, (base + ".Hour").c_str());
    const HValue& m = ArgumentValue(args, (base + ".Minute").c_str());
    const HValue& s = seconds ? ArgumentValue(args, (base + ".Second").c_str()) : HValue::Empty();
    int32_t empty = IsPartEmpty(h) + IsPartEmpty(m) + (seconds ? IsPartEmpty(s) : 0);
    if (empty == (seconds ? 3 : 2)) return Text(HValue::Empty());
    HTime time{};
    if (empty != 0 || !time.Set(h.AsInt(), m.AsInt(), s.AsInt(), 0)) throw HServerException(HErrorCode::kInvalidTime);
    char text[48];
    std::snprintf(text, sizeof text, seconds ? "%d:%02d:%02d" : "%d:%02d", time.hour, time.minute, time.second);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

const char* HDBTolvaSearchConditionParameter::DateTimeText(int32_t group, int32_t i, bool seconds) {
    Text(Item("Text", group, i));
    if (!IsName(m_result.GetText(), "Day")) return m_result.GetText();
    std::string dateBase = ItemName("Date", group, i);
    std::string timeBase = ItemName("Time", group, i);
    HCGIArgs& args = Args();
    const HValue* parts[6] = {&ArgumentValue(args, (dateBase + ".Year").c_str()),
                              &ArgumentValue(args, (dateBase + ".Month").c_str()),
                              &ArgumentValue(args, (dateBase + ".Day").c_str()),
                              &ArgumentValue(args, (timeBase + ".Hour").c_str()),
                              &ArgumentValue(args, (timeBase + ".Minute").c_str()),
                              seconds ? &ArgumentValue(args, (timeBase + ".Second").c_str()) : nullptr};
    int32_t read = seconds ? 6 : 5, empty = 0;
    for (int32_t k = 0; k < read; ++k) empty += IsPartEmpty(*parts[k]);
    if (empty == read) return Text(HValue::Empty());
    HDateTime dt{};
    if (empty != 0 || !dt.Set(parts[0]->AsInt(), parts[1]->AsInt(), parts[2]->AsInt(), parts[3]->AsInt(),
                              parts[4]->AsInt(), seconds ? parts[5]->AsInt() : 0, 0))
        throw HServerException(HErrorCode::kInvalidDateTime);
    char text[64];
    std::snprintf(text, sizeof text, seconds ? "%d/%d/%d %d:%02d:%02d" : "%d/%d/%d %d:%02d", dt.date.year,
                  dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second);
    m_result.Assign(text, -1);
    return m_result.GetText();
}

const char* HDBTolvaSearchConditionParameter::SpanText(int32_t group, int32_t i, const bool units[4]) {
    static constexpr const char* kParts[4] = {"Day", "Hour", "Minute", "Second"};
    std::string names[4];
    const char* shown[4] = {};
    for (int k = 0; k < 4; ++k)
        if (units[k]) {
            names[k] = ItemName(kParts[k], group, i);
            shown[k] = names[k].c_str();
        }
    int32_t seconds = 0;
    if (!ReadTimeSpanParts(Args(), shown, seconds)) return Text(HValue::Empty());
    FormatTimeSpan(seconds, m_result, true, true, true, true);
    return m_result.GetText();
}
