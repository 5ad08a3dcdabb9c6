// The tagged value: conversions, comparison, the text form and the stored form.
#include "tktools/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tktools/byte_order.h"
#include "tktools/encoding.h"
#include "tktools/exceptions.h"

namespace {

// Holds one value of a changing type in a union with a type code, and converts it between numbers,
// dates, text and a stored byte form. The string object lives inside the union, so a change of
// type goes through ReleaseString or BecomeString before the union is written. Parse picks a type
// from text that AsString can write again; Write and Read do the same with bytes, and
// StoredValueBytes measures those bytes without building a value. Two settings shared by the whole
// process, a length limit and a strictness switch, steer reading of stored data.
const char kValueSource[] = "Value";

// Zero or less means no limit; the checks apply it only when it is above 0.
int32_t g_storedStringLimit = -1;
// Non-zero makes HValue::Read throw on an unknown type code; 0 makes it leave the value empty.
int32_t g_strictStoredReads = 1;

// Large enough for "%f" of any double (up to 309 integer digits), which a small fixed buffer
// would overrun.
constexpr size_t kNumberTextSize = 400;

// A NaN is neither smaller nor greater, so it gives 0 against any number.
int32_t CompareNumbers(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Reads a number the way atol and "%d" do (spaces, a sign, digits), stopping at end or NUL, but
// holds values beyond 32 bits at the int32 limits instead of overflowing. Returns the position
// after the digits, or null when there were none.
const char* ReadNumber(const char* p, const char* end, int32_t& out) {
    // Set before anything can fail, because TextToLong ignores the null result and relies on 0
    // being there.
    out = 0;
    while (p < end && IsSpaceChar(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return nullptr;
    int64_t v = 0;
    // Negated in 64 bits, since 2147483648, the size of the lowest int32, does not fit in an
    // int32.
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Held at the limit after each digit, so the next v * 10 + 9 stays near 21 billion and
        // cannot overflow 64 bits however long the text is: "99999999999" gives 2147483647.
        if (v > limit) v = limit;
    }
    out = static_cast<int32_t>(negative ? -v : v);
    return p;
}

// Reads only the leading number: "12abc" gives 12, "abc" gives 0.
int32_t TextToLong(const char* text) {
    int32_t v;
    ReadNumber(text, text + std::strlen(text), v);
    return v;
}

// "%d.%d.%d..." as sscanf reads it; fields after the first one that does not read stay 0.
void ReadDottedNumbers(const char* p, const char* end, int32_t* fields, int count) {
    // Cleared up front because the loop below may leave early: "2024.5" with three fields gives
    // 2024, 5, 0.
    for (int i = 0; i < count; ++i) fields[i] = 0;
    for (int i = 0; i < count; ++i) {
        p = ReadNumber(p, end, fields[i]);
        if (!p || i == count - 1) return;
        if (p >= end || *p != '.') return;
        ++p;
    }
}

int32_t DoubleToLong(double d) {
    // NaN has to be caught first: both range tests are false for it, and casting it, like any
    // double outside the int32 range, is undefined. Inside the range the cast cuts toward zero, so
    // -2.7 gives -2.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// Four bytes, the year low byte first: 3 May 2024 becomes E8 07 05 03. GetDate reads the same
// layout, so the two change together.
void PutDate(unsigned char* p, const HDate& d) {
    PutLE16(p, static_cast<uint16_t>(d.year));
    p[2] = static_cast<unsigned char>(d.month);
    p[3] = static_cast<unsigned char>(d.day);
}

// Hundredths are kept here, while the text form from AsString leaves them out.
void PutTime(unsigned char* p, const HTime& t) {
    p[0] = static_cast<unsigned char>(t.hour);
    p[1] = static_cast<unsigned char>(t.minute);
    p[2] = static_cast<unsigned char>(t.second);
    p[3] = static_cast<unsigned char>(t.hundredths);
}

// The casts to signed types bring negative fields back: year bytes FF FF read as -1.
HDate GetDate(const unsigned char* p) {
    return HDate{static_cast<int16_t>(GetLE16(p)), static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3])};
}

HTime GetTime(const unsigned char* p) {
    return HTime{static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2]),
                 static_cast<int8_t>(p[3])};
}

}  // namespace

const char* ValueTypeName(int32_t type) {
    switch (type) {
        case kValueUndef: return "undef";
        case kValueLong: return "long";
        case kValueDouble: return "double";
        case kValueString: return "string";
        case kValueTimeStamp: return "timestamp";
        case kValueDate: return "date";
        case kValueTime: return "time";
        case kValueDateTime: return "datetime";
        case kValuePointer: return "pointer";
        default: return "????";
    }
}

void SetStoredStringLimit(int32_t limit) { g_storedStringLimit = limit; }
int32_t GetStoredStringLimit() { return g_storedStringLimit; }
void SetStrictStoredReads(int32_t strict) { g_strictStoredReads = strict; }
int32_t GetStrictStoredReads() { return g_strictStoredReads; }

// Accepts only text that a long would print back unchanged, so that Parse loses nothing by turning
// it into a number. "0" and "-5" pass; "007", "-0", "+5" and the empty text do not. A negative
// length means up to the NUL.
bool IsIntegerText(const char* text, int32_t length) {
    if (!text) return false;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    int32_t i = text[0] == '-' && length > 0 ? 1 : 0;
    if (i >= length) return false;
    if (text[i] == '0') return i == 0 && length == 1;
    // Nine digits reach 999999999 at most, which always fits an int32; ten digits are refused even
    // where the number would fit.
    if (length - i > 9) return false;
    for (; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// An optional minus, digits and at most one dot, with at least one digit: "5.", ".5" and "-3"
// pass, while ".", "+1" and "1e3" do not.
bool IsDecimalNumberText(const char* text, int32_t length) {
    if (!text) return false;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    int32_t i = length > 0 && text[0] == '-' ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

int32_t Utf8ToSjisHtml(HBaseString& s) {
    // Must come before the conversion, which is asked to write unmapped characters as references;
    // escaping afterwards would also change the '&' of those references.
    s.Replace("&", "&amp;");
    HString out;
    ConvertUtf8ToSjis(s.GetText(), s.GetLength(), out, kUnmappedAsReference);
    s.Assign(out.GetText(), out.GetLength());
    return 1;
}

// Gives the full stored size of the value at p, type code included, or 0 when this quick look
// cannot settle it: too few bytes, a pointer or unknown type, a NaN, or a string with a marked or
// too large count. The string "abc" takes 4 + 4 + 3 = 11 bytes.
int32_t StoredValueBytes(const unsigned char* p, int32_t available) {
    if (available < 4) return 0;
    int32_t size = 0;
    switch (static_cast<int32_t>(GetLE32(p))) {
        case kValueUndef: return 4;
        case kValueLong:
        case kValueTimeStamp:
        case kValueDate:
        case kValueTime: size = 8; break;
        case kValueDateTime: size = 12; break;
        case kValueDouble: {
            if (available < 12) return 0;
            // Every other double comes back bit for bit; a NaN is left to the full check.
            const uint64_t bits = GetLE64(p + 4);
            constexpr uint64_t kExponent = 0x7FF0000000000000ULL, kFraction = 0x000FFFFFFFFFFFFFULL;
            // All exponent bits set with a non-zero fraction is a NaN; an infinity has a zero
            // fraction and passes.
            if ((bits & kExponent) == kExponent && (bits & kFraction) != 0) return 0;
            return 12;
        }
        case kValueString: {
            if (available < 8) return 0;
            // The UTF-8 form's mark makes the count negative too.
            const int32_t n = static_cast<int32_t>(GetLE32(p + 4));
            const int32_t limit = GetStoredStringLimit();
            // The count is compared with available - 8, which is not negative here, because 8 + n
            // could overflow for a huge n.
            if (n < 0 || (limit > 0 && n > limit) || n > available - 8) return 0;
            return 8 + n;
        }
        default: return 0;
    }
    // Only the fixed sizes set in the switch get here; doubles and strings have checked their own
    // length.
    return size <= available ? size : 0;
}

void ReadStoredString(HValueBuffer& buffer, HBaseString& s) {
    uint32_t count = static_cast<uint32_t>(buffer.ReadInt32());
    bool utf8 = false;
    // FFFE in the upper half marks UTF-8 text. The lower half then holds only the low 16 bits of
    // the length, and the next two bytes hold the high ones: FFFE0005 followed by 0001 means
    // 0x00010005, or 65541 bytes.
    if ((count >> 16) == 0xFFFE) {
        uint32_t high = static_cast<uint32_t>(buffer.ReadInt16()) & 0xFFFF;
        count = (high << 16) | (count & 0xFFFF);
        utf8 = true;
    }
    int32_t n = static_cast<int32_t>(count);
    // A count of zero, or a negative one without the mark, gives an empty string and reads no text
    // bytes.
    if (n < 1) {
        s.SetLength(0);
        return;
    }
    // Check the count against the limit and against the bytes really there before allocating.
    int32_t limit = GetStoredStringLimit();
    if ((limit > 0 && n > limit) || n > buffer.GetReadableSize()) {
        // Should this call return, the string is left empty and the text bytes stay unread in the
        // buffer.
        buffer.OnReadOverflow(5, n);
        s.SetLength(0);
        return;
    }
    char* p = s.GetBuffer(n);
    buffer.ReadBytes(p, n);
    s.ReleaseBuffer(n);
    if (utf8) Utf8ToSjisHtml(s);
}

// ---- HValue ----

const HValue& HValue::Empty() {
    // One shared object, initialised at compile time, so it can be used even while other static
    // objects are being built.
    static constinit const HValue empty;
    return empty;
}

HValue& HValue::operator=(const HValue& other) {
    if (this == &other) return *this;
    if (other.m_type == kValueString) {
        // A string is assigned through its class, since copying the union's raw bytes would
        // duplicate a live object. The text cached in m_text is not copied; AsString builds it
        // anew.
        BecomeString().Assign(other.Str());
    } else {
        ReleaseString();
        m_type = other.m_type;
        m_content = other.m_content;
    }
    m_spare = other.m_spare;
    return *this;
}

// Pointers that AsString returned from m_text must not be used after this.
void HValue::ReleaseText() { m_text.Release(); }

void HValue::ReleaseString() {
    if (m_type != kValueString) return;
    Str().Release();
    // The object was made by placement new in the union, so its destructor has to be called by
    // hand. The type is reset right after, which keeps a second call from destroying it again.
    Str().~HBaseString();
    m_type = kValueUndef;
}

// An existing string is returned with its text still in it, so callers assign over it or release
// it first. For other types the union's old content is simply overwritten by the new object.
HBaseString& HValue::BecomeString() {
    if (m_type != kValueString) {
        new (m_content.s) HBaseString();
        m_type = kValueString;
    }
    return Str();
}

void HValue::Clear() {
    ReleaseString();
    // Still needed after ReleaseString, which returns early for types other than string.
    m_type = kValueUndef;
}

void HValue::SetLong(int32_t v) {
    // Release comes before the write in every setter of a plain type: storing into the union first
    // would overwrite a live string object, which would then be destroyed from damaged bytes.
    ReleaseString();
    m_type = kValueLong;
    m_content.l = v;
}

void HValue::SetDouble(double v) {
    ReleaseString();
    m_type = kValueDouble;
    m_content.d = v;
}

void HValue::SetTimeStamp(time_t t) {
    ReleaseString();
    m_type = kValueTimeStamp;
    // Only 32 bits are kept, so times past January 2038 are held at 2147483647 instead of wrapping
    // to a negative number.
    if (t > std::numeric_limits<int32_t>::max()) t = std::numeric_limits<int32_t>::max();
    if (t < std::numeric_limits<int32_t>::min()) t = std::numeric_limits<int32_t>::min();
    m_content.l = static_cast<int32_t>(t);
}

void HValue::SetDate(const HDate& d) {
    ReleaseString();
    m_type = kValueDate;
    m_content.dt.date = d;
    // AsDateTime returns both halves for a plain date, so the zero time makes it midnight.
    m_content.dt.time = HTime{0, 0, 0, 0};
}

void HValue::SetTime(const HTime& t) {
    ReleaseString();
    m_type = kValueTime;
    m_content.dt.date = HDate{0, 0, 0};
    m_content.dt.time = t;
}

void HValue::SetDateTime(const HDateTime& dt) {
    ReleaseString();
    m_type = kValueDateTime;
    m_content.dt = dt;
}

// Only the address is held; ReleaseString does nothing for it, and Write stores just the type
// code.
void HValue::SetPointer(void* p) {
    ReleaseString();
    m_type = kValuePointer;
    m_content.p = p;
}

void HValue::SetString(const HBaseString& s) {
    BecomeString().Assign(s);
}

void HValue::SetString(const char* text, int32_t length) {
    BecomeString().Assign(text, length);
}

// Only an undefined value or a string of length 0 counts as empty; the number 0 and a zero date do
// not.
bool HValue::IsEmpty() const {
    if (m_type == kValueUndef) return true;
    return m_type == kValueString && Str().GetLength() == 0;
}

// Strings give their leading integer, so "12.9" is 12; dates, times and pointers give 0.
int32_t HValue::AsInt() const {
    switch (m_type) {
        case kValueLong:
        case kValueTimeStamp: return m_content.l;
        case kValueDouble: return DoubleToLong(m_content.d);
        case kValueString: return TextToLong(Str().GetText());
        default: return 0;
    }
}

double HValue::AsDouble() const {
    switch (m_type) {
        case kValueLong:
        case kValueTimeStamp: return m_content.l;
        case kValueDouble: return m_content.d;
        // Takes any leading number strtod knows, so "1e3" is 1000 here although ConvertToDouble
        // refuses that text.
        case kValueString: return std::strtod(Str().GetText(), nullptr);
        default: return 0;
    }
}

// The pointer belongs to this value: use it only until the value changes or AsString is called on
// it again. Undefined and pointer values give "". A date of 3 May 2024 gives "da.2024.5.3", which
// Parse reads back as a date, but the double 2.5 gives "2.500000", which Parse keeps as a string.
const char* HValue::AsString() const {
    const HDate& d = m_content.dt.date;
    const HTime& t = m_content.dt.time;
    char text[kNumberTextSize];
    int n = 0;
    switch (m_type) {
        case kValueLong:
            // A page shows numbers by the thousand (record numbers, counts): no format call.
            n = static_cast<int>(std::to_chars(text, text + sizeof text, m_content.l).ptr - text);
            break;
        case kValueDouble: n = std::snprintf(text, sizeof text, "%f", m_content.d); break;
        case kValueString: return Str().GetText();
        case kValueTimeStamp: n = std::snprintf(text, sizeof text, "ts.%d", m_content.l); break;
        case kValueDate: n = std::snprintf(text, sizeof text, "da.%d.%d.%d", d.year, d.month, d.day); break;
        case kValueTime: n = std::snprintf(text, sizeof text, "tm.%d.%d.%d", t.hour, t.minute, t.second); break;
        case kValueDateTime:
            n = std::snprintf(text, sizeof text, "dt.%d.%d.%d.%d.%d.%d", d.year, d.month, d.day, t.hour, t.minute,
                              t.second);
            break;
        default: return "";
    }
    // Each value keeps its own text: two numbers formatted for one call stay apart.
    m_text.Assign(text, n);
    return m_text.GetText();
}

HDate HValue::AsDate() const {
    switch (m_type) {
        case kValueTimeStamp: return AsDateTime().date;
        case kValueDate:
        case kValueDateTime: return m_content.dt.date;
        default: return kEmptyDate;
    }
}

HTime HValue::AsTime() const {
    switch (m_type) {
        case kValueTimeStamp: return AsDateTime().time;
        case kValueTime:
        case kValueDateTime: return m_content.dt.time;
        // A plain date ends here too and gives kEmptyTime, not the zero time half it carries.
        default: return kEmptyTime;
    }
}

HDateTime HValue::AsDateTime() const {
    switch (m_type) {
        case kValueTimeStamp: {
            HDateTime dt = kEmptyDateTime;
            dt.SetFromTime(static_cast<time_t>(m_content.l));
            return dt;
        }
        case kValueDate:
        case kValueDateTime: return m_content.dt;
        // A time without a date gives the empty value as a whole, so its hours are not passed on.
        default: return kEmptyDateTime;
    }
}

// Does no conversion, unlike AsString: null tells the caller that the value is not a string.
const char* HValue::GetString() const {
    return m_type == kValueString ? Str().GetText() : nullptr;
}

int32_t HValue::GetStringLength() const { return m_type == kValueString ? Str().GetLength() : 0; }

int32_t HValue::Compare(const HValue& other) const {
    // Values of different types are ordered by type code alone, so the long 5 and the string "5"
    // never compare as 0.
    if (m_type != other.m_type) return CompareNumbers(m_type, other.m_type);
    switch (m_type) {
        case kValueLong:
        case kValueTimeStamp: return CompareNumbers(m_content.l, other.m_content.l);
        case kValueDouble: return CompareNumbers(m_content.d, other.m_content.d);
        case kValueString: {
            int32_t c = Str().Compare(other.Str());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case kValueDate: return m_content.dt.date.Compare(other.m_content.dt.date);
        case kValueTime: return m_content.dt.time.Compare(other.m_content.dt.time);
        case kValueDateTime: return m_content.dt.Compare(other.m_content.dt);
        // Tells only same from different; 1 comes back whichever pointer is the larger, so it
        // gives no sort order.
        case kValuePointer: return m_content.p == other.m_content.p ? 0 : 1;
        default: return 0;
    }
}

bool HValue::operator==(const HValue& other) const {
    if (m_type != other.m_type) return false;
    switch (m_type) {
        case kValueUndef: return true;
        case kValueLong:
        case kValueTimeStamp: return m_content.l == other.m_content.l;
        // Plain equality, so a NaN is unequal even to itself, while Compare gives 0 for it.
        case kValueDouble: return m_content.d == other.m_content.d;
        case kValueString: return Str().Compare(other.Str()) == 0;
        case kValueDate: return m_content.dt.date.Compare(other.m_content.dt.date) == 0;
        case kValueTime: return m_content.dt.time.Compare(other.m_content.dt.time) == 0;
        case kValueDateTime: return m_content.dt.Compare(other.m_content.dt) == 0;
        case kValuePointer: return m_content.p == other.m_content.p;
        default: return false;
    }
}

// Tries the typed prefixes first, then a plain integer, and keeps the rest as a string:
// "dt.2024.5.3.9.30.0" is a date with time, "42" a long, while "2.50" and "007" stay text exactly
// as written.
void HValue::Parse(const char* text, int32_t length) {
    if (!text || length < 1) {
        // BecomeString alone would keep the old text of a value that is already a string. The
        // result is an empty string, not an undefined value.
        ReleaseString();
        BecomeString();
        return;
    }
    // The text ends at its NUL or after length bytes, whichever comes first.
    const char* end = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
    if (!end) end = text + length;
    int32_t n = static_cast<int32_t>(end - text);

    // The position in this table is the case number in the switch below, so both must keep the
    // same order.
    static const char kPrefixes[4][3] = {"ts", "da", "tm", "dt"};
    if (n >= 4 && text[2] == '.' &&
        ((text[3] >= '0' && text[3] <= '9') || (text[3] == '-' && n >= 5 && text[4] == '1'))) {
        for (int kind = 0; kind < 4; ++kind) {
            if (text[0] != kPrefixes[kind][0] || text[1] != kPrefixes[kind][1]) continue;
            // Every number is read before the value changes: the text may be this value's own.
            int32_t f[6];
            switch (kind) {
                case 0:
                    ReadNumber(text + 3, end, f[0]);
                    SetTimeStamp(f[0]);
                    return;
                case 1: {
                    ReadDottedNumbers(text + 3, end, f, 3);
                    HDate d;
                    d.Set(f[0], f[1], f[2]);
                    SetDate(d);
                    return;
                }
                case 2: {
                    // Whatever follows the last number read is ignored: "tm.9.30 pm" yields 9, 30
                    // and 0.
                    ReadDottedNumbers(text + 3, end, f, 3);
                    HTime t;
                    t.Set(f[0], f[1], f[2], 0);
                    SetTime(t);
                    return;
                }
                default: {
                    ReadDottedNumbers(text + 3, end, f, 6);
                    HDateTime dt;
                    dt.Set(f[0], f[1], f[2], f[3], f[4], f[5], 0);
                    SetDateTime(dt);
                    return;
                }
            }
        }
    }
    if (IsIntegerText(text, n)) {
        int32_t v;
        ReadNumber(text, end, v);
        SetLong(v);
        return;
    }
    // Uses n, not length, so bytes after an embedded NUL are dropped.
    SetString(text, n);
}

// Converts a string only when its whole text is a decimal number; otherwise the value stays as it
// was and false comes back.
bool HValue::ConvertToDouble() {
    if (m_type != kValueString || !IsDecimalNumberText(Str().GetText(), Str().GetLength())) return false;
    // The number is computed as the argument, before SetDouble releases the string it is read
    // from.
    SetDouble(std::strtod(Str().GetText(), nullptr));
    return true;
}

// The type code goes first because Read chooses by it how many bytes follow. Undefined and pointer
// values consist of the code alone. A change of layout here must also be made in Read,
// GetStoredSize and StoredValueBytes.
void HValue::Write(HValueBuffer& buffer) const {
    buffer.WriteInt32(m_type);
    unsigned char bytes[8];
    switch (m_type) {
        case kValueLong:
        case kValueTimeStamp: buffer.WriteInt32(m_content.l); break;
        case kValueDouble: buffer.WriteDouble(m_content.d); break;
        case kValueString:
            // The plain byte length, without the UTF-8 mark that ReadStoredString also
            // understands.
            buffer.WriteInt32(Str().GetLength());
            buffer.WriteBytes(Str().GetText(), Str().GetLength());
            break;
        case kValueDate:
            PutDate(bytes, m_content.dt.date);
            buffer.WriteBytes(bytes, 4);
            break;
        case kValueTime:
            PutTime(bytes, m_content.dt.time);
            buffer.WriteBytes(bytes, 4);
            break;
        case kValueDateTime:
            PutDate(bytes, m_content.dt.date);
            PutTime(bytes + 4, m_content.dt.time);
            buffer.WriteBytes(bytes, 8);
            break;
        default: break;
    }
}

int32_t HValue::GetStoredSize() const {
    switch (m_type) {
        case kValueLong:
        case kValueTimeStamp:
        case kValueDate:
        case kValueTime: return 8;
        case kValueDouble:
        case kValueDateTime: return 12;
        // Four bytes of type code and four of length before the text.
        case kValueString: return 8 + Str().GetLength();
        default: return 4;
    }
}

void HValue::Read(HValueBuffer& buffer) {
    // Destroys any string before the cases below write into the union. The type stays undefined
    // until the last line, so an exception from a plain read leaves an empty value, not a
    // half-filled one.
    Clear();
    int32_t type = buffer.ReadInt32();
    // Zeroed so that the fields have defined values even if a read does not fill them.
    unsigned char bytes[8] = {};
    switch (type) {
        case kValueUndef: return;
        case kValueLong:
        case kValueTimeStamp: {
            int32_t v = buffer.ReadInt32();
            m_content.l = v;
            break;
        }
        case kValueDouble: {
            double v = buffer.ReadDouble();
            m_content.d = v;
            break;
        }
        case kValueString: ReadString(buffer); return;
        case kValueDate:
            buffer.ReadBytes(bytes, 4);
            m_content.dt = HDateTime{GetDate(bytes), HTime{0, 0, 0, 0}};
            break;
        case kValueTime:
            buffer.ReadBytes(bytes, 4);
            m_content.dt = HDateTime{HDate{0, 0, 0}, GetTime(bytes)};
            break;
        case kValueDateTime:
            buffer.ReadBytes(bytes, 8);
            m_content.dt = HDateTime{GetDate(bytes), GetTime(bytes + 4)};
            break;
        case kValuePointer:
            // A pointer means nothing once stored: it reads back as the empty value.
            return;
        default:
            // The size of an unknown type cannot be known, so in the lenient mode the bytes after
            // its code stay unread and the value stays empty.
            if (GetStrictStoredReads()) throw HFileException(kValueSource, 366, kFileCauseBadSeek);
            return;
    }
    m_type = type;
}

void HValue::ReadString(HValueBuffer& buffer) {
    // The type becomes string before the read, so a refused count that does not throw leaves an
    // empty string, not an undefined value.
    ReadStoredString(buffer, BecomeString());
}

HValue LongValue(int32_t v) {
    HValue value;
    value.SetLong(v);
    return value;
}

HValue TextValue(const char* text) {
    HValue value;
    // Null becomes an empty string, so the result is of string type in every case.
    value.SetString(text != nullptr ? text : "");
    return value;
}
