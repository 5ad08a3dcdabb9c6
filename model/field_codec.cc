// The field value codec.
#include "model/field_codec.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/fields.h"
#include "model/library_services.h"
#include "tktools/exceptions.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an all-digit part of any length, held at limit so that a long part cannot wrap.
// False for an empty part or a non-digit.
bool ReadDigits(const char* begin, const char* end, int64_t limit, int64_t& out) {
    if (begin == end) return false;
    int64_t value = 0;
    for (const char* p = begin; p != end; ++p) {
        if (!IsDigit(*p)) return false;
        value = value * 10 + (*p - '0');
        if (value > limit) value = limit;
    }
    out = value;
    return true;
}

// Locale-independent reading of a text the caller has already checked.
double ReadDouble(const char* begin, const char* end) {
    double value = 0;
    std::from_chars(begin, end, value);
    return value;
}

// "%.*f" of x, exactly rounded as printf does it, without regard to the locale.
std::string PrintFixed(double x, int32_t decimals) {
    char buffer[400];  // the largest double has 309 integer digits
    if (decimals > 64) decimals = 64;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

const char* EndOf(const char* text) { return text + std::strlen(text); }

}  // namespace

// ---- Numbers

int32_t ParseNumberText(const char* text, int32_t length, int32_t maxDecimals, double& out) {
    if (text == nullptr || length < 1) return 0;
    const char* p = text;
    const char* end = text + length;
    if (*p == '-') {
        ++p;
        // A sign stands only before 1-9 or before "0.": "-0" and "-.5" are no numbers.
        if (p == end) return 0;
        if (*p == '0') {
            if (p + 1 == end || p[1] != '.') return 0;
        } else if (*p < '1' || *p > '9') {
            return 0;
        }
    }
    // A zero starts the number only as the whole number or right before the point.
    if (*p == '0' && p + 1 != end && p[1] != '.') return 0;
    int32_t digits = 0;
    int32_t decimals = -1;  // -1 before the point
    for (const char* q = p; q != end; ++q) {
        if (*q == '.') {
            if (decimals >= 0 || maxDecimals < 1) return 0;
            decimals = 0;
            continue;
        }
        if (!IsDigit(*q)) return 0;
        if (decimals >= 0 && ++decimals > maxDecimals) return 0;
        // The single zero before the point is not counted.
        if (!(q == p && *q == '0')) ++digits;
        if (digits > 15) return 0;
    }
    if (decimals == 0) return 0;  // a point with no digit after it
    out = ReadDouble(text[0] == '-' ? text : p, end);
    return 1;
}

int32_t ValueToNumber(const HValue& value, int32_t maxDecimals, double& out) {
    switch (value.GetType()) {
    case kValueLong:
        out = value.AsLong();
        return 1;
    case kValueDouble:
        out = value.AsDouble();
        return 1;
    case kValueString: {
        const char* text = value.GetString();
        return ParseNumberText(text, text ? static_cast<int32_t>(std::strlen(text)) : 0, maxDecimals, out);
    }
    default:
        return 0;
    }
}

namespace {

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int32_t kLargestExactPower = 22;
// Below this every integer and every half of one is a double, and the product's rounding error
// is at most 1/16.
constexpr double kScaledLimit = 1125899906842624.0;  // 2^50

// |x| * 10^decimals rounded to the nearest integer, a tie to the even one, as printing rounds
// x's exact binary value; false where that cannot be decided cheaply (the text decides then).
bool ScaledRound(double x, int32_t decimals, double& rounded) {
    if (decimals > kLargestExactPower || !std::isfinite(x)) return false;
    const double scale = kExactPowersOfTen[decimals];
    const double ax = std::fabs(x);
    const double p = ax * scale;
    if (!(p < kScaledLimit)) return false;
    if (p < 0.25) {
        rounded = 0;  // the exact product is below a half
        return true;
    }
    // The exact product is p + error; p and floor(p) differ by a fraction that is exact, and so
    // is the fraction's distance to a half once it is at least a quarter.
    const double error = std::fma(ax, scale, -p);
    const double whole = std::floor(p);
    const double fraction = p - whole;
    if (fraction < 0.25) {
        rounded = whole;
        return true;
    }
    const double beyondHalf = (fraction - 0.5) + error;  // its sign is the exact sum's
    if (beyondHalf < 0)
        rounded = whole;
    else if (beyondHalf > 0)
        rounded = whole + 1;
    else
        rounded = std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
    return true;
}

}  // namespace

double RoundToDecimals(double x, int32_t decimals, bool roundDown) {
    if (decimals < 0) decimals = 0;
    if (decimals > 40) decimals = 40;  // more than a double holds
    // Printing and reading back costs far more than the whole calculation; where the rounded
    // decimal is an integer over an exact power of ten, dividing gives the double that reading
    // its text gives (both round once, to nearest).
    double rounded = 0;
    if (!roundDown) {
        if (ScaledRound(x, decimals, rounded)) return std::copysign(rounded / kExactPowersOfTen[decimals], x);
    } else if (ScaledRound(x, 11, rounded)) {
        if (decimals >= 11) return std::copysign(rounded / kExactPowersOfTen[11], x);
        // Cutting the text after the wanted decimals drops the last digits of the integer.
        const int64_t kept = static_cast<int64_t>(rounded) / static_cast<int64_t>(kExactPowersOfTen[11 - decimals]);
        return std::copysign(static_cast<double>(kept) / kExactPowersOfTen[decimals], x);
    }
    if (!roundDown) {
        std::string text = PrintFixed(x, decimals);
        return ReadDouble(text.data(), text.data() + text.size());
    }
    std::string text = PrintFixed(x, 11);
    size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t keep = decimals == 0 ? point : point + 1 + static_cast<size_t>(decimals);
        if (keep < text.size()) text.resize(keep);
    }
    return ReadDouble(text.data(), text.data() + text.size());
}

void InsertThousandsSeparators(HString& text) {
    int32_t point = text.Find(".");
    int32_t position = point >= 0 ? point : text.GetLength();
    for (position -= 3; position > 0; position -= 3) {
        if (!IsDigit(text.GetAt(position - 1))) break;
        text.Insert(position, ',');
    }
}

void FormatIntegerWithSeparators(int32_t number, HString& out) {
    out.Format("%d", number);
    InsertThousandsSeparators(out);
}

void ValueToText(const HValue& value, int32_t decimals, HString& out) {
    switch (value.GetType()) {
    case kValueLong:
    case kValueString:
        out = value.AsString();
        break;
    case kValueDouble:
        out = PrintFixed(value.AsDouble(), decimals < 0 ? 0 : decimals).c_str();
        break;
    default:
        out = "";
    }
}

// ---- Dates and times

void FormatDate(const HDate& date, HString& out) { out.Format("%d/%d/%d", date.year, date.month, date.day); }

void FormatTime(const HTime& time, HString& out, bool withSeconds) {
    if (withSeconds)
        out.Format("%d:%02d:%02d", time.hour, time.minute, time.second);
    else
        out.Format("%d:%02d", time.hour, time.minute);
}

void FormatDateTime(const HDateTime& dateTime, HString& out, bool withSeconds) {
    HString time;
    FormatDate(dateTime.date, out);
    FormatTime(dateTime.time, time, withSeconds);
    out += ' ';
    out += time;
}

int32_t ParseDate(const char* text, HDate& out) {
    out = kEmptyDate;
    if (text == nullptr) return 0;
    const char* end = EndOf(text);
    const char* slash1 = std::strchr(text, '/');
    if (slash1 == nullptr) return 0;
    const char* slash2 = std::strchr(slash1 + 1, '/');
    if (slash2 == nullptr) return 0;
    int64_t year = 0, month = 0, day = 0;
    bool ok = ReadDigits(text, slash1, 1 << 20, year);
    if (ok && year <= 32767) out.year = static_cast<int16_t>(year);
    ok = ReadDigits(slash1 + 1, slash2, 1 << 20, month) && ok;
    if (ok && month <= 127) out.month = static_cast<int8_t>(month);
    ok = ReadDigits(slash2 + 1, end, 1 << 20, day) && ok;  // a third '/' is a non-digit here
    if (ok && day <= 127) out.day = static_cast<int8_t>(day);
    return ok && year <= 32767 && out.IsValidDate() ? 1 : 0;
}

int32_t ParseTime(const char* text, HTime& out, bool* secondsGiven) {
    if (secondsGiven != nullptr) *secondsGiven = false;
    if (text == nullptr) return 0;
    const char* end = EndOf(text);
    const char* colon1 = std::strchr(text, ':');
    if (colon1 == nullptr) return 0;
    const char* colon2 = std::strchr(colon1 + 1, ':');
    int64_t hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, colon1, 1000, hour)) return 0;
    if (!ReadDigits(colon1 + 1, colon2 != nullptr ? colon2 : end, 1000, minute)) return 0;
    if (colon2 != nullptr) {
        if (secondsGiven != nullptr) *secondsGiven = true;
        // A text ending in the second ':' has seconds 0.
        if (colon2 + 1 != end && !ReadDigits(colon2 + 1, end, 1000, second)) return 0;
    }
    if (hour > 23 || minute > 59 || second > 59) return 0;
    out.Set(static_cast<int32_t>(hour), static_cast<int32_t>(minute), static_cast<int32_t>(second), 0);
    return 1;
}

int32_t ParseDateTime(const char* text, HDateTime& out, bool timeRequired, bool* secondsGiven) {
    if (secondsGiven != nullptr) *secondsGiven = false;
    if (text == nullptr) return 0;
    while (*text == ' ') ++text;
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr || blank[1] == '\0') {
        if (timeRequired) return 0;
        out.time = kEmptyTime;
        std::string date(text, blank != nullptr ? blank : EndOf(text));
        return ParseDate(date.c_str(), out.date);
    }
    std::string date(text, blank);
    int32_t dateOk = ParseDate(date.c_str(), out.date);
    int32_t timeOk = ParseTime(blank + 1, out.time, secondsGiven);
    return dateOk && timeOk ? 1 : 0;
}

int32_t ParseValueOfKind(const char* text, int32_t kind, HValue& out, bool raise) {
    if (text == nullptr || *text == '\0') {
        out = HValue();
        return 1;
    }
    switch (static_cast<TimeKind>(kind)) {
    case TimeKind::kDate: {
        HDate date = kEmptyDate;
        if (ParseDate(text, date)) {
            out.SetDate(date);
            return 1;
        }
        if (raise) throw HServerException(HErrorCode::kInvalidDate);
        return 0;
    }
    case TimeKind::kTime: {
        HTime time = kEmptyTime;
        if (ParseTime(text, time)) {
            out.SetTime(time);
            return 1;
        }
        if (raise) throw HServerException(HErrorCode::kInvalidTime);
        return 0;
    }
    case TimeKind::kDateTime: {
        HDateTime dateTime = kEmptyDateTime;
        if (ParseDateTime(text, dateTime, true)) {
            out.SetDateTime(dateTime);
            return 1;
        }
        if (raise) throw HServerException(HErrorCode::kInvalidDateTime);
        return 0;
    }
    default:
        if (raise) throw HServerException(HErrorCode::kInvalidArgument);
        return 0;
    }
}

namespace {

// The typed text with its Shift_JIS words and full-width forms turned into ASCII marks: an era
// name into its letter, 元 into 1, 年 and 月 into '/', 日 into a blank, 時 and 分 into ':', 秒
// dropped. False for any other two-byte character.
bool AsciiMoment(const char* text, std::string& out) {
    struct Word {
        unsigned char lead, trail;
        const char* mark;
    };
    static constexpr Word kWords[] = {
        {0x81, 0x40, " "}, {0x81, 0x5E, "/"}, {0x81, 0x46, ":"}, {0x81, 0x7C, "-"}, {0x81, 0x44, "."},  // 　／：－．
        {0x8C, 0xB3, "1"},                                                                            // 元
        {0x94, 0x4E, "/"}, {0x8C, 0x8E, "/"}, {0x93, 0xFA, " "},                                      // 年 月 日
        {0x8E, 0x9E, ":"}, {0x95, 0xAA, ":"}, {0x95, 0x62, ""},                                       // 時 分 秒
    };
    struct Era {
        const char* name;
        char letter;
    };
    static constexpr Era kEraNames[] = {{"\x97\xDF\x98\x61", 'R'},   // 令和
                                        {"\x95\xBD\x90\xAC", 'H'},   // 平成
                                        {"\x8F\xBA\x98\x61", 'S'},   // 昭和
                                        {"\x91\xE5\x90\xB3", 'T'},   // 大正
                                        {"\x96\xBE\x8E\xA1", 'M'}};  // 明治
    out.clear();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        if (p[1] == 0) return false;
        bool known = false;
        for (const Era& era : kEraNames) {
            if (std::strncmp(reinterpret_cast<const char*>(p), era.name, 4) == 0) {
                out += era.letter;
                p += 4;
                known = true;
                break;
            }
        }
        if (known) continue;
        const unsigned char lead = p[0], trail = p[1];
        p += 2;
        if (lead == 0x82 && trail >= 0x4F && trail <= 0x58) out += static_cast<char>('0' + (trail - 0x4F));       // ０-９
        else if (lead == 0x82 && trail >= 0x60 && trail <= 0x79) out += static_cast<char>('A' + (trail - 0x60));  // Ａ-Ｚ
        else if (lead == 0x82 && trail >= 0x81 && trail <= 0x9A) out += static_cast<char>('a' + (trail - 0x81));  // ａ-ｚ
        else {
            for (const Word& word : kWords) {
                if (word.lead == lead && word.trail == trail) {
                    out += word.mark;
                    known = true;
                    break;
                }
            }
            if (!known) return false;
        }
    }
    return true;
}

// The digit groups of text parted by one of the separators; false for an empty group or any
// other character. A trailing separator is allowed when trailing is set.
bool DigitGroups(std::string_view text, std::string_view separators, bool trailing, std::vector<int64_t>& groups) {
    groups.clear();
    if (trailing && !text.empty() && separators.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && IsDigit(text[i])) continue;
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos) return false;
        int64_t value = 0;
        if (!ReadDigits(text.data() + start, text.data() + i, 100000000000LL, value)) return false;
        groups.push_back(value);
        start = i + 1;
    }
    return true;
}

// "y/m/d" of a typed date in ASCII marks; false when it is no date shape.
bool TypedDate(std::string_view text, std::string& out) {
    static constexpr struct {
        char letter;
        int32_t firstYear;
    } kEras[] = {{'R', 2019}, {'H', 1989}, {'S', 1926}, {'T', 1912}, {'M', 1868}};
    int32_t eraBase = 0;
    if (!text.empty()) {
        const char letter = static_cast<char>(text[0] & ~0x20);
        for (const auto& era : kEras)
            if (letter == era.letter) eraBase = era.firstYear - 1;
        if (eraBase != 0) text.remove_prefix(1);
    }
    std::vector<int64_t> parts;
    if (eraBase == 0 && text.size() == 8 && DigitGroups(text, "", false, parts)) {
        parts = {parts[0] / 10000, parts[0] / 100 % 100, parts[0] % 100};
    } else {
        // One kind of separator throughout, except the marks of 年月日 which all read as '/'.
        const char separator = text.find('-') != std::string_view::npos ? '-' : text.find('.') != std::string_view::npos ? '.' : '/';
        if (!DigitGroups(text, std::string_view(&separator, 1), separator == '/', parts) || parts.size() != 3) return false;
    }
    if (eraBase != 0 && parts[0] < 1) return false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld/%lld/%lld", static_cast<long long>(parts[0] + eraBase),
                  static_cast<long long>(parts[1]), static_cast<long long>(parts[2]));
    out = buffer;
    return true;
}

// "h:mm" or "h:mm:ss" of a typed time in ASCII marks. An hour alone only as "9時" (a trailing ':').
bool TypedTime(std::string_view text, std::string& out) {
    std::vector<int64_t> parts;
    const bool trailing = !text.empty() && text.back() == ':';
    if (!DigitGroups(text, ":", true, parts) || parts.empty() || parts.size() > 3) return false;
    if (parts.size() == 1 && !trailing) return false;
    char buffer[64];
    if (parts.size() == 3)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(parts[0]),
                      static_cast<long long>(parts[1]), static_cast<long long>(parts[2]));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(parts[0]),
                      static_cast<long long>(parts.size() > 1 ? parts[1] : 0));
    out = buffer;
    return true;
}

}  // namespace

bool NormalizeTypedMoment(const char* text, int32_t kind, HString& out) {
    if (text == nullptr) return false;
    std::string ascii;
    if (!AsciiMoment(text, ascii)) return false;
    const size_t first = ascii.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    std::string_view view(ascii);
    view = view.substr(first, ascii.find_last_not_of(' ') + 1 - first);
    std::string result;
    switch (static_cast<TimeKind>(kind)) {
    case TimeKind::kDate:
        if (!TypedDate(view, result)) return false;
        break;
    case TimeKind::kTime:
        if (!TypedTime(view, result)) return false;
        break;
    case TimeKind::kDateTime: {
        // The date ends at the first blank, or at a 'T' between digits (the picker's form).
        size_t split = view.find(' ');
        const size_t t = view.find_first_of("Tt", 1);
        if (split == std::string_view::npos && t != std::string_view::npos && t + 1 < view.size() &&
            IsDigit(view[t - 1]) && IsDigit(view[t + 1]))
            split = t;
        if (split == std::string_view::npos) return false;
        std::string date, time;
        std::string_view rest = view.substr(split + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (!TypedDate(view.substr(0, split), date) || !TypedTime(rest, time)) return false;
        result = date + " " + time;
        break;
    }
    default: return false;
    }
    out = result.c_str();
    return true;
}

int32_t ParseTypedMoment(const char* text, int32_t kind, HValue& out, bool raise) {
    HString normal;
    if (text != nullptr && NormalizeTypedMoment(text, kind, normal)) return ParseValueOfKind(normal.GetText(), kind, out, raise);
    return ParseValueOfKind(text, kind, out, raise);
}

time_t DateTimeToTimeStamp(const HDateTime& dateTime) {
    if (!dateTime.date.IsValidDate()) return 0;
    if (!dateTime.time.IsValid()) return DateToTimeStamp(dateTime.date);
    time_t out = 0;
    const HDate& d = dateTime.date;
    const HTime& t = dateTime.time;
    return SetTimeStamp(out, d.year, d.month, d.day, t.hour, t.minute, t.second) ? out : 0;
}

time_t DateToTimeStamp(const HDate& date) {
    time_t out = 0;
    return date.IsValidDate() && SetTimeStamp(out, date.year, date.month, date.day, 0, 0, 0) ? out : 0;
}

// ---- Time spans

void SplitTimeSpan(int64_t seconds, const bool units[4], int64_t counts[4]) {
    static constexpr int64_t kSizes[4] = {86400, 3600, 60, 1};
    int64_t rest = seconds;
    for (size_t i = 0; i < 4; ++i) {
        counts[i] = 0;
        if (!units[i]) continue;
        counts[i] = rest / kSizes[i];
        rest %= kSizes[i];
    }
}

void FormatTimeSpan(int32_t seconds, HString& out, bool days, bool hours, bool minutes, bool secondsOn) {
    out = "";
    int64_t rest = seconds;
    if (rest < 0) {
        out += '-';
        rest = -rest;
    }
    const bool units[4] = {days, hours, minutes, secondsOn};
    int64_t counts[4];
    SplitTimeSpan(rest, units, counts);
    int32_t left = days + hours + minutes + secondsOn;
    char part[32];
    for (size_t i = 0; i < 4; ++i) {
        if (!units[i]) continue;
        std::snprintf(part, sizeof part, i > 0 && counts[i] < 10 ? "%02lld" : "%lld", static_cast<long long>(counts[i]));
        out += part;
        if (--left > 0) out += ':';
    }
}

int32_t ParseTimeSpan(const char* text, int32_t& out) {
    if (text == nullptr) return 0;
    static constexpr int64_t kUnits[] = {1, 60, 3600, 86400};
    const char* end = EndOf(text);
    int64_t total = 0;
    const int64_t limit = INT32_MAX;
    for (size_t unit = 0;; ++unit) {
        if (unit == 4) return 0;  // more than four parts
        const char* begin = end;
        while (begin != text && begin[-1] != ':') --begin;
        int64_t part = 0;
        if (!ReadDigits(begin, end, limit + 1, part)) return 0;
        total += part * kUnits[unit];
        if (total > limit) total = limit + 1;  // refused below, however long the text
        if (begin == text) break;
        end = begin - 1;
    }
    if (total > limit) return 0;
    out = static_cast<int32_t>(total);
    return 1;
}

int32_t ParseTimeSpanValue(const char* text, HValue& out) {
    int32_t seconds = 0;
    if (!ParseTimeSpan(text, seconds)) return 0;
    out.SetLong(seconds);
    return 1;
}

// ---- Text

void NormalizeToCRLF(const char* text, int32_t length, HString& out) {
    out = "";
    if (text == nullptr) return;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
}

// ---- By a field's settings

namespace {
bool FlagOf(HDBField& field, const char* name) { return field.GetProperty(name).AsInt() != 0; }
}  // namespace

HFieldRounding RoundingOfField(HDBField& field) {
    HFieldRounding rounding;
    if (field.GetType() == FieldType::kCalc)
        if (HObject* calculator = field.GetObject("Calc"))
            rounding.roundDown = !calculator->GetProperty("RoundDown").IsEmpty();
    rounding.decimals = field.GetProperty("Decimal").AsInt();
    return rounding;
}

double RoundForField(double x, HDBField& field) { return RoundingOfField(field).Apply(x); }

void FormatTimeOfField(const HTime& time, HString& out, HDBField& field) {
    FormatTime(time, out, FlagOf(field, "Second"));
}

void FormatDateTimeOfField(const HDateTime& dateTime, HString& out, HDBField& field) {
    FormatDateTime(dateTime, out, FlagOf(field, "Second"));
}

void FormatTimeSpanOfField(int32_t seconds, HString& out, HDBField& field) {
    FormatTimeSpan(seconds, out, FlagOf(field, "UnitDay"), FlagOf(field, "UnitHour"), FlagOf(field, "UnitMinute"),
                   FlagOf(field, "UnitSecond"));
}

void FormatRequestDateTime(HString& out, bool withSeconds) {
    FormatDateTime(HDBLibraryServices::Require().GetRequestDateTime(), out, withSeconds);
}

namespace {
int32_t Sign(int32_t n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

// A value's text; numbers and times are copied out of the value's shared buffer into scratch.
const char* TextOf(const HValue& value, HString& scratch) {
    if (const char* text = value.GetString()) return text;
    scratch = value.AsString();
    return scratch.GetText();
}
// Reads a text as NormalizeToCRLF would write it, without copying it: a sort compares each
// text many times.
class HCRLFReader {
public:
    explicit HCRLFReader(const char* text) : m_start(reinterpret_cast<const unsigned char*>(text)), m_p(m_start) {}
    // The next byte, or -1 at the end.
    int32_t Next() {
        if (m_pendingLF) {
            m_pendingLF = false;
            return '\n';
        }
        unsigned char c = *m_p;
        if (c == '\0') return -1;
        ++m_p;
        if (c == '\n' && (m_p - 1 == m_start || m_p[-2] != '\r')) {
            m_pendingLF = true;
            return '\r';
        }
        return c;
    }

private:
    const unsigned char* m_start;
    const unsigned char* m_p;
    bool m_pendingLF = false;
};

// strcmp of the two texts after NormalizeToCRLF, as -1, 0 or 1.
int32_t CompareAsCRLF(const char* text1, const char* text2) {
    HCRLFReader a(text1), b(text2);
    for (;;) {
        int32_t x = a.Next(), y = b.Next();
        if (x != y) return x < y ? -1 : 1;
        if (x < 0) return 0;
    }
}
}  // namespace

int32_t CompareFieldValues(const HValue& value1, HDBField& field1, const HValue& value2, HDBField& field2) {
    if (value1.IsEmpty()) return value2.IsEmpty() ? 0 : -1;
    if (value2.IsEmpty()) return 1;
    switch (field1.GetType()) {
        case FieldType::kString:
        case FieldType::kURL:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kImage: {
            HString scratch1, scratch2;
            return Sign(std::strcmp(TextOf(value1, scratch1), TextOf(value2, scratch2)));
        }
        case FieldType::kText: {
            HString scratch1, scratch2;
            return CompareAsCRLF(TextOf(value1, scratch1), TextOf(value2, scratch2));
        }
        case FieldType::kNumber:
        case FieldType::kCalc: {
            double x = RoundForField(value1.AsDouble(), field1);
            double y = RoundForField(value2.AsDouble(), field2);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case FieldType::kNone:
        case FieldType::kBoolean:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kFile:
        case FieldType::kNumbering:
        case FieldType::kTimeSpan:
        case FieldType::kTimeCalc:
        case FieldType::kRelation: return Sign(value1.Compare(value2));
    }
    return Sign(value1.Compare(value2));
}
