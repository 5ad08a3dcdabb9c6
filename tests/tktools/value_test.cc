// Values: text form, conversions, comparison and the stored form against hand-written bytes.
#include "tktools/value.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tktools/byte_order.h"
#include "tktools/exceptions.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A memory buffer with the serialisation buffer's rules: little-endian, a read past the end
// raises code 3 in strict mode and otherwise yields zeros without moving the cursor.
class MemoryBuffer : public HValueBuffer {
public:
    MemoryBuffer() = default;
    explicit MemoryBuffer(Bytes bytes) : m_bytes(std::move(bytes)) {}

    const Bytes& GetBytes() const { return m_bytes; }
    // Lets a test check that a read consumed exactly the bytes of one value and left the next one
    // untouched.
    size_t GetCursor() const { return m_cursor; }

    // Take's result picks the answer, so a short read in lenient mode gives 0. The other number
    // reads work the same way.
    int32_t ReadInt16() override {
        unsigned char b[2] = {};
        return Take(b, 2) ? GetLE16(b) : 0;
    }
    int32_t ReadInt32() override {
        unsigned char b[4] = {};
        return Take(b, 4) ? static_cast<int32_t>(GetLE32(b)) : 0;
    }
    double ReadDouble() override {
        unsigned char b[8] = {};
        return Take(b, 8) ? GetDoubleLE(b) : 0.0;
    }
    // Take's result is dropped here: after a lenient short read dest simply keeps what the caller
    // had in it.
    void ReadBytes(void* dest, int32_t n) override { Take(static_cast<unsigned char*>(dest), n); }
    int32_t WriteInt32(int32_t v) override {
        unsigned char b[4];
        PutLE32(b, static_cast<uint32_t>(v));
        return WriteBytes(b, 4);
    }
    int32_t WriteDouble(double v) override {
        unsigned char b[8];
        PutDoubleLE(b, v);
        return WriteBytes(b, 8);
    }
    // Appends at the end and leaves the read cursor alone. The vector grows as needed, so the
    // answer is a constant 1, which WriteInt32 and WriteDouble pass on.
    int32_t WriteBytes(const void* src, int32_t n) override {
        auto p = static_cast<const unsigned char*>(src);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return 1;
    }
    // Returns normally in lenient mode, so Take still has to report the failure itself after
    // calling this.
    void OnReadOverflow(int32_t, int32_t) override {
        if (GetStrictStoredReads()) throw HToolsException(3);
    }
    // The unsigned subtraction cannot wrap, because Take moves the cursor only after checking that
    // enough bytes are left.
    int32_t GetReadableSize() const override { return static_cast<int32_t>(m_bytes.size() - m_cursor); }

private:
    // The one path by which reads reach the bytes. It is all or nothing: with 2 bytes left, a
    // 4-byte read copies none of them and the cursor stays where it was.
    bool Take(unsigned char* dest, int32_t n) {
        if (n > GetReadableSize()) {
            OnReadOverflow(6, n);
            return false;
        }
        std::memcpy(dest, m_bytes.data() + m_cursor, static_cast<size_t>(n));
        m_cursor += static_cast<size_t>(n);
        return true;
    }

    Bytes m_bytes;
    // Index of the next unread byte, at most m_bytes.size(). Writing does not move it.
    size_t m_cursor = 0;
};

// Restores the process-wide reading settings after each test.
class StoredFormTest : public ::testing::Test {
protected:
    // The googletest runner calls this even when a check in the test has failed, so a lenient mode
    // or a small limit set by one case table cannot leak into the next test.
    void TearDown() override {
        SetStrictStoredReads(1);
        SetStoredStringLimit(-1);
    }
};

// The length comes from strlen, so a text with a NUL inside has to call Parse directly, as
// ParseFields does.
HValue Parsed(const char* text) {
    HValue v;
    v.Parse(text, static_cast<int32_t>(std::strlen(text)));
    return v;
}

// This and the builders below turn a setter call into an expression, so that the case tables can
// hold finished values.
HValue StringOf(const char* text) {
    HValue v;
    v.SetString(text);
    return v;
}

HValue LongOf(int32_t n) {
    HValue v;
    v.SetLong(n);
    return v;
}

HValue Double(double d) {
    HValue v;
    v.SetDouble(d);
    return v;
}

HValue Stamp(time_t t) {
    HValue v;
    v.SetTimeStamp(t);
    return v;
}

// The casts cut the arguments to the field widths, 16 bits for the year and 8 for month and day.
// Nothing is checked, so impossible dates such as (-32768, -1, -1) can be built too.
HValue Date(int y, int m, int d) {
    HValue v;
    v.SetDate(HDate{static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)});
    return v;
}

HValue Time(int h, int m, int s, int hs) {
    HValue v;
    v.SetTime(HTime{static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), static_cast<int8_t>(hs)});
    return v;
}

HValue DateTime(int y, int mo, int d, int h, int mi, int s, int hs) {
    HValue v;
    HDateTime dt;
    dt.Set(y, mo, d, h, mi, s, hs);
    v.SetDateTime(dt);
    return v;
}

// A text that misses a form by a little stays a string, unchanged. Nine digits is the longest run
// taken as a long: 999999999 fits 32 bits, while a run of ten need not.
TEST(ValueText, ParseGivesTypeAndText) {
    struct Case { const char* text; int32_t type; const char* asString; } cases[] = {
        {"12", kValueLong, "12"},
        {"0", kValueLong, "0"},
        {"-7", kValueLong, "-7"},
        {"999999999", kValueLong, "999999999"},
        {"-999999999", kValueLong, "-999999999"},
        {"2147483647", kValueString, "2147483647"},  // ten digits stay text
        {"012", kValueString, "012"},
        {"1.5", kValueString, "1.5"},
        {"-0", kValueString, "-0"},
        {"-", kValueString, "-"},
        {"12 ", kValueString, "12 "},
        {"ts.-1", kValueTimeStamp, "ts.-1"},
        {"ts.1700000000", kValueTimeStamp, "ts.1700000000"},
        {"ts.-5", kValueString, "ts.-5"},
        {"ts.x", kValueString, "ts.x"},
        {"ts. 5", kValueString, "ts. 5"},
        {"ts.", kValueString, "ts."},
        {"TS.5", kValueString, "TS.5"},
        {"da.2024.2.29", kValueDate, "da.2024.2.29"},
        {"da.2023.2.29", kValueDate, "da.2023.2.29"},  // kept although no such day
        {"da.-1.2.3", kValueDate, "da.-1.2.3"},
        {"tm.9.5.0", kValueTime, "tm.9.5.0"},
        {"tm.25.99.99", kValueTime, "tm.25.99.99"},
        {"dt.2024.2.29.13.5.9", kValueDateTime, "dt.2024.2.29.13.5.9"},
        // Fewer numbers than the prefix needs: the missing ones are 0.
        {"da.2024.5", kValueDate, "da.2024.5.0"},
        {"dt.2024.5.6", kValueDateTime, "dt.2024.5.6.0.0.0"},
        {"tm.7.x.3", kValueTime, "tm.7.0.0"},
        // Digit runs beyond 32 bits are held at the int32 limits, not overflowed.
        {"ts.99999999999999", kValueTimeStamp, "ts.2147483647"},
        {"ts.-19999999999999", kValueTimeStamp, "ts.-2147483648"},
        {"tm.99999999999.1.1", kValueTime, "tm.127.1.1"},
        {"da.99999999999.1.1", kValueDate, "da.-32768.1.1"},
    };
    for (auto& c : cases) {
        HValue v = Parsed(c.text);
        EXPECT_EQ(v.GetType(), c.type) << c.text;
        // Comparing the text also shows the stored fields, which the type alone would hide: an
        // accepted date or time is written anew from its numbers, so "da.2024.5" comes back as
        // "da.2024.5.0".
        EXPECT_STREQ(v.AsString(), c.asString) << c.text;
    }
}

TEST(ValueText, ParseFields) {
    HValue t = Parsed("tm.9.5.0");
    HTime want{9, 5, 0, 0};
    EXPECT_EQ(t.AsTime().Compare(want), 0);

    // Hour 24 with zero minutes and seconds is accepted as a valid time, and the day is not
    // carried over to the next one.
    HValue d = Parsed("dt.2024.2.29.24.0.0");
    HDateTime wantDt{{2024, 2, 29}, {24, 0, 0, 0}};
    EXPECT_EQ(d.AsDateTime().Compare(wantDt), 0);
    EXPECT_TRUE(d.AsDateTime().IsValid());

    // Numbers too wide for their fields never come out as some other, valid date or time.
    for (const char* text : {"da.99999999999.1.1", "da.67537.1.1", "da.2024.257.1", "dt.2024.1.1.280.0.0",
                             "dt.-65535.1.1.0.0.0"}) {
        // Plain truncation would make these look valid: 67537 - 65536 is the year 2001, 257 - 256
        // is month 1, 280 - 256 is hour 24 and -65535 + 65536 is the year 1. Both halves are
        // tested because a lone date converts with a zero, valid time, while the row with hour 280
        // has a valid date.
        EXPECT_FALSE(Parsed(text).AsDateTime().date.IsValidDate() && Parsed(text).AsDateTime().IsTimeValid()) << text;
    }

    HValue empty;
    // Starting as a long shows that Parse replaces the old value even when there is nothing to
    // read. A null text, whatever its length, and a length of 0 both give an empty string, not an
    // undefined value.
    empty.SetLong(3);
    empty.Parse(nullptr, 5);
    EXPECT_EQ(empty.GetType(), kValueString);
    EXPECT_TRUE(empty.IsEmpty());
    empty.Parse("abc", 0);
    EXPECT_EQ(empty.GetType(), kValueString);
    EXPECT_TRUE(empty.IsEmpty());

    // The text ends at the given length or at a NUL, whichever is first.
    HValue part;
    part.Parse("1234", 2);
    EXPECT_EQ(part.GetType(), kValueLong);
    EXPECT_EQ(part.AsInt(), 12);
    part.Parse("ab\0cd", 5);
    EXPECT_STREQ(part.AsString(), "ab");

    // Parsing a value's own text.
    HValue self = StringOf("ts.42");
    // The argument points into the value's own buffer, so Parse has to finish with those bytes
    // before it lets the buffer go. Here the type changes as well; the second case stays a string.
    self.Parse(self.GetString(), 5);
    EXPECT_EQ(self.GetType(), kValueTimeStamp);
    EXPECT_EQ(self.AsInt(), 42);
    HValue selfText = StringOf("hello");
    selfText.Parse(selfText.GetString(), 5);
    EXPECT_STREQ(selfText.AsString(), "hello");
}

// Holds just values whose text loses nothing. Doubles are missing because a text such as "1.5"
// parses as a string, the longs have at most nine digits, and the times have no hundredths.
TEST(ValueText, TextFormRoundTrips) {
    HValue values[] = {
        LongOf(0), LongOf(123456789), LongOf(-987654321), Stamp(0), Stamp(2147483647), Stamp(-1),
        Date(2024, 2, 29), Date(1, 1, 1), Time(0, 0, 0, 0), Time(24, 0, 0, 0), Time(23, 59, 59, 0),
        DateTime(2037, 12, 31, 23, 59, 59, 0), StringOf("plain text"), StringOf(""),
    };
    for (auto& v : values) {
        std::string text = v.AsString();
        HValue back = Parsed(text.c_str());
        EXPECT_EQ(back.GetType(), v.GetType()) << text;
        EXPECT_TRUE(back == v) << text;
    }
    // A time's hundredths are not written; the empty date does not come back as a date.
    EXPECT_EQ(Parsed(Time(1, 2, 3, 45).AsString()).AsTime().hundredths, 0);
    EXPECT_EQ(Parsed(Date(-32768, -1, -1).AsString()).GetType(), kValueString);
}

TEST(ValueText, AsStringOfNumbers) {
    EXPECT_STREQ(Double(1.5).AsString(), "1.500000");
    EXPECT_STREQ(Double(-0.0).AsString(), "-0.000000");
    // 1e25 has no exact double. The digits are those of the nearest one, written out in full
    // rather than rounded to 17 places.
    EXPECT_STREQ(Double(1e25).AsString(), "10000000000000000905969664.000000");
    // The largest double has 309 integer digits: the whole text must come out.
    std::string big = Double(-DBL_MAX).AsString();
    // One sign, 309 integer digits, then the point and six decimals: 317 characters, so a buffer
    // sized for everyday numbers would be too small.
    EXPECT_EQ(big.size(), 1u + 309u + 7u);
    EXPECT_EQ(big.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");
    EXPECT_STREQ(LongOf(std::numeric_limits<int32_t>::min()).AsString(), "-2147483648");
    EXPECT_STREQ(HValue().AsString(), "");
    HValue p;
    p.SetPointer(&p);
    // A pointer has no text form. AsString still gives a usable empty text, whereas GetString
    // gives null for a value that is not a string.
    EXPECT_STREQ(p.AsString(), "");
    EXPECT_EQ(p.GetString(), nullptr);
}

TEST(ValueConvert, AsIntAndAsDouble) {
    struct Case { HValue v; int32_t asInt; double asDouble; } cases[] = {
        {LongOf(-5), -5, -5.0},
        {Stamp(77), 77, 77.0},
        {Double(2.9), 2, 2.9},
        {Double(-2.9), -2, -2.9},
        // Doubles outside int32 are held at its limits; not-a-number gives 0.
        {Double(1e300), 2147483647, 1e300},
        {Double(-1e300), -2147483647 - 1, -1e300},
        {Double(2147483648.0), 2147483647, 2147483648.0},
        {Double(std::numeric_limits<double>::infinity()), 2147483647, std::numeric_limits<double>::infinity()},
        {StringOf("  42abc"), 42, 42.0},
        {StringOf("-17.75"), -17, -17.75},
        {StringOf("abc"), 0, 0.0},
        {StringOf(""), 0, 0.0},
        // Over-long digit strings are held at the int32 limits.
        {StringOf("99999999999999999999"), 2147483647, 1e20},
        {StringOf("-99999999999999999999"), -2147483647 - 1, -1e20},
        {StringOf("1e400"), 1, std::numeric_limits<double>::infinity()},
        {Date(2024, 1, 2), 0, 0.0},
        {HValue(), 0, 0.0},
    };
    // AsInt does not go through AsDouble for strings: "1e400" reads as infinity, which would be
    // held at 2147483647, yet the integer reading stops at the 'e' and gives 1. Doubles lose their
    // fraction towards zero, so -2.9 becomes -2.
    for (auto& c : cases) {
        EXPECT_EQ(c.v.AsInt(), c.asInt) << c.v.AsString();
        EXPECT_EQ(c.v.AsLong(), c.asInt) << c.v.AsString();
        EXPECT_EQ(c.v.AsDouble(), c.asDouble) << c.v.AsString();
    }
    // Kept out of the table because the AsDouble check there could not pass: not-a-number compares
    // unequal even to itself.
    EXPECT_EQ(Double(std::nan("")).AsInt(), 0);
}

TEST(ValueConvert, DatesAndTimesOfEachType) {
    // In POSIX notation the sign counts westwards, so "JST-9" is nine hours ahead of UTC and
    // instant 0 falls on 09:00 of 1970-01-01. tzset makes the C library pick the change up.
    setenv("TZ", "JST-9", 1);
    tzset();
    HDate d = Stamp(0).AsDate();
    HTime t = Stamp(0).AsTime();
    EXPECT_EQ(d.Compare(HDate{1970, 1, 1}), 0);
    EXPECT_EQ(t.Compare(HTime{9, 0, 0, 0}), 0);
    EXPECT_EQ(Stamp(0).AsDateTime().Compare(HDateTime{{1970, 1, 1}, {9, 0, 0, 0}}), 0);
    // The conversions of Stamp(0) above depend on the zone and must stay before this point. The
    // checks below use no local time.
    unsetenv("TZ");
    tzset();

    HValue dt = DateTime(2024, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(dt.AsDate().Compare(HDate{2024, 5, 6}), 0);
    EXPECT_EQ(dt.AsTime().Compare(HTime{7, 8, 9, 10}), 0);
    // A date without a time becomes midnight, but a time without a date gives the empty date, not
    // some default day.
    EXPECT_EQ(Date(2024, 5, 6).AsDateTime().Compare(HDateTime{{2024, 5, 6}, {0, 0, 0, 0}}), 0);
    EXPECT_EQ(Time(1, 2, 3, 4).AsTime().Compare(HTime{1, 2, 3, 4}), 0);
    EXPECT_EQ(Time(1, 2, 3, 4).AsDate().Compare(kEmptyDate), 0);
    // Strings are not searched for a date on conversion, even when they look like one.
    EXPECT_FALSE(StringOf("2024-05-06").AsDate().IsValidDate());
    EXPECT_EQ(LongOf(5).AsTime().Compare(kEmptyTime), 0);
    EXPECT_EQ(LongOf(5).AsDateTime().Compare(kEmptyDateTime), 0);

    // Instants past 2038 do not fit the 32-bit stamp: held at its end rather than wrapped.
    EXPECT_EQ(Stamp(static_cast<time_t>(1) << 40).AsInt(), 2147483647);
    // The low 32 bits of 2^40 are all zero, so a wrapped stamp would read as 0, the start of 1970,
    // in both directions. The cast to time_t comes before the shift because the shift would
    // overflow an int.
    EXPECT_EQ(Stamp(-(static_cast<time_t>(1) << 40)).AsInt(), -2147483647 - 1);
}

TEST(ValueCompare, OrderAndEquality) {
    int anchor;
    HValue p1, p2;
    p1.SetPointer(&anchor);
    // p2 holds the address of p1 itself, which gives two pointers that are certain to differ.
    p2.SetPointer(&p1);
    // Not-a-number shows that Compare and == are separate questions: Compare answers 0, for
    // neither side is smaller, while == answers false. Code that needs equality cannot rely on a 0
    // from Compare.
    double nan = std::nan("");
    struct Case { HValue a, b; int32_t compare; bool equal; } cases[] = {
        {LongOf(5), StringOf("5"), -1, false},  // long before string
        {StringOf("5"), LongOf(5), 1, false},
        {LongOf(5), LongOf(5), 0, true},
        // Differences that overflow 32 bits must still give the right sign.
        {LongOf(std::numeric_limits<int32_t>::min()), LongOf(std::numeric_limits<int32_t>::max()), -1, false},
        {LongOf(std::numeric_limits<int32_t>::max()), LongOf(-1), 1, false},
        {Stamp(-2147483647 - 1), Stamp(1), -1, false},
        {Double(1.0), Double(2.0), -1, false},
        {Double(nan), Double(1.0), 0, false},
        {Double(nan), Double(nan), 0, false},
        {StringOf("abc"), StringOf("abd"), -1, false},
        {StringOf("abc"), StringOf("abc"), 0, true},
        {StringOf("abc"), StringOf(""), 1, false},
        {StringOf(""), HValue(), 3, false},
        {StringOf("\x82\xa0"), StringOf("a"), 1, false},  // bytes compare unsigned
        {Date(2024, 2, 29), Date(2024, 3, 1), -1, false},
        {Date(-32768, -1, -1), Date(1, 1, 1), -1, false},
        {Time(24, 0, 0, 0), Time(23, 59, 59, 99), 1, false},
        {DateTime(2024, 1, 1, 0, 0, 0, 1), DateTime(2024, 1, 1, 0, 0, 0, 0), 1, false},
        {Date(2024, 1, 1), DateTime(2024, 1, 1, 0, 0, 0, 0), -1, false},
        {HValue(), HValue(), 0, true},
        {p1, p1, 0, true},
        {p1, p2, 1, false},
    };
    for (auto& c : cases) {
        // Subtracting would fail for the extreme rows: -2147483648 - 2147483647 is -4294967295,
        // which wraps to 1 and turns the order round. Values of different types are ordered by
        // type code, so the date comes before the date with time of the same day.
        int32_t got = c.a.Compare(c.b);
        int32_t want = c.compare > 1 ? 1 : c.compare;  // type distance: only its sign matters
        EXPECT_EQ(got < 0 ? -1 : (got > 0 ? 1 : 0), want) << c.a.AsString() << " vs " << c.b.AsString();
        // The answer itself must lie between -1 and 1. The 3 in the table is the distance between
        // the codes of string and undefined, and is never expected as a return value.
        EXPECT_GE(got, -1);
        EXPECT_LE(got, 1);
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.AsString() << " vs " << c.b.AsString();
        EXPECT_EQ(c.a != c.b, !c.equal) << c.a.AsString() << " vs " << c.b.AsString();
    }
}

TEST(ValueCopy, StringsShareAndStayIntact) {
    HValue a = StringOf("shared text");
    HValue b(a);
    // Compares the addresses, not the texts: the copy has to point at the same buffer. Clearing
    // the first value must then drop just its own reference.
    EXPECT_EQ(a.GetString(), b.GetString());  // one buffer, two references
    a.Clear();
    EXPECT_STREQ(b.AsString(), "shared text");

    HValue c = StringOf("first");
    HValue d = LongOf(9);
    d = c;
    // Both values share a buffer at this point, so the new text must not be written into it, or d
    // would change too.
    c.SetString("changed");
    EXPECT_STREQ(d.AsString(), "first");
    EXPECT_STREQ(c.AsString(), "changed");

    // Changing type releases the string; copying a non-string over a string likewise.
    HValue e = StringOf("gone");
    e = LongOf(4);
    EXPECT_EQ(e.GetType(), kValueLong);
    EXPECT_EQ(e.GetString(), nullptr);
    // Assigning a value to itself must leave it as it was. The string case below is the delicate
    // one, since releasing the target first could drop the last reference to the text about to be
    // copied.
    e = e;
    EXPECT_EQ(e.AsInt(), 4);
    HValue f = StringOf("self");
    f = f;
    // The source lies inside the buffer being replaced, so the text has to be secured before the
    // old buffer is released.
    f.SetString(f.GetString());
    EXPECT_STREQ(f.AsString(), "self");

    HValue g;
    // The cast selects the assignment from a text. A null text gives an empty string value, which
    // is empty like an undefined one but differs from it in type.
    g = static_cast<const char*>(nullptr);
    EXPECT_EQ(g.GetType(), kValueString);
    EXPECT_TRUE(g.IsEmpty());

    EXPECT_EQ(HValue::Empty().GetType(), kValueUndef);
    EXPECT_TRUE(HValue::Empty().IsEmpty());
}

// Emptiness is about having no content, not about zero: a long 0 and even the empty date count as
// filled, while an undefined value and a string of no length do not.
TEST(ValueText, EmptinessAndTypeNames) {
    EXPECT_TRUE(HValue().IsEmpty());
    EXPECT_TRUE(StringOf("").IsEmpty());
    EXPECT_FALSE(StringOf(" ").IsEmpty());
    EXPECT_FALSE(LongOf(0).IsEmpty());
    EXPECT_FALSE(Date(-32768, -1, -1).IsEmpty());
    EXPECT_STREQ(ValueTypeName(kValueDateTime), "datetime");
    EXPECT_STREQ(ValueTypeName(kValuePointer), "pointer");
    EXPECT_STREQ(ValueTypeName(8), "????");
}

// The integer test is the narrower of the two, as it accepts what Parse turns into a long: no
// leading zero, no "-0", nine digits at most. The decimal test also takes "00", "1234567890" and
// "-.5", but no exponent and no plus sign.
TEST(ValueText, NumberTexts) {
    struct Case { const char* text; bool integer; bool decimal; } cases[] = {
        {"0", true, true},          {"7", true, true},        {"-7", true, true},     {"123456789", true, true},
        {"1234567890", false, true}, {"-123456789", true, true}, {"00", false, true},  {"-0", false, true},
        {"-", false, false},        {"", false, false},       {"1.5", false, true},   {"-.5", false, true},
        {"1.2.3", false, false},    {"1e5", false, false},    {"+1", false, false},   {".", false, false},
    };
    for (auto& c : cases) {
        int32_t n = static_cast<int32_t>(std::strlen(c.text));
        EXPECT_EQ(IsIntegerText(c.text, n), c.integer) << c.text;
        // A length of -1 means that the text runs to its terminator.
        EXPECT_EQ(IsIntegerText(c.text, -1), c.integer) << c.text;
        EXPECT_EQ(IsDecimalNumberText(c.text, n), c.decimal) << c.text;
    }
    HValue v = StringOf("-12.25");
    EXPECT_TRUE(v.ConvertToDouble());
    EXPECT_EQ(v.GetType(), kValueDouble);
    EXPECT_EQ(v.AsDouble(), -12.25);
    HValue w = StringOf("12x");
    // A refused conversion leaves the string as it was. A long is refused too, although it is a
    // number already: only a string holding a decimal number is converted.
    EXPECT_FALSE(w.ConvertToDouble());
    EXPECT_EQ(w.GetType(), kValueString);
    HValue x = LongOf(3);
    EXPECT_FALSE(x.ConvertToDouble());
}

Bytes Written(const HValue& v) {
    MemoryBuffer buf;
    v.Write(buf);
    return buf.GetBytes();
}

// The stored form: the int32 type code, then the content, every number little-endian.
TEST_F(StoredFormTest, GoldenBytes) {
    // Any address will do here, because the stored form of a pointer is the bare type code 0x1001
    // without the address.
    HValue p;
    p.SetPointer(&p);
    struct Case { HValue v; Bytes bytes; } cases[] = {
        {HValue(), {0x00, 0x00, 0x00, 0x00}},
        {LongOf(-2), {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
        {LongOf(0x12345678), {0x01, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}},
        {Double(1.0), {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {Double(-2.5), {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
        {StringOf("abc"), {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
        {StringOf("\x82\xa0"), {0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x82, 0xA0}},
        {StringOf(""), {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {Stamp(1700000000), {0x04, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65}},
        {Date(2024, 2, 29), {0x05, 0x00, 0x00, 0x00, 0xE8, 0x07, 0x02, 0x1D}},
        {Date(-32768, -1, -1), {0x05, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF}},
        {Time(23, 59, 58, 99), {0x06, 0x00, 0x00, 0x00, 0x17, 0x3B, 0x3A, 0x63}},
        {DateTime(2024, 2, 29, 23, 59, 58, 99),
         {0x07, 0x00, 0x00, 0x00, 0xE8, 0x07, 0x02, 0x1D, 0x17, 0x3B, 0x3A, 0x63}},
        {p, {0x01, 0x10, 0x00, 0x00}},
    };
    // Each row is tested in both directions: the value must write these bytes, GetStoredSize must
    // predict their number, and reading them must give the value back. For "abc" that is 4 bytes
    // of type, 4 of count and 3 of text, 11 in all.
    for (auto& c : cases) {
        Bytes got = Written(c.v);
        EXPECT_EQ(got, c.bytes) << ValueTypeName(c.v.GetType()) << " " << c.v.AsString();
        EXPECT_EQ(c.v.GetStoredSize(), static_cast<int32_t>(c.bytes.size())) << c.v.AsString();
        MemoryBuffer in(c.bytes);
        // Starts out as a string so that Read has an old text to replace, also where the new value
        // is undefined.
        HValue back = StringOf("old text");
        back.Read(in);
        EXPECT_EQ(in.GetCursor(), c.bytes.size()) << c.v.AsString();
        if (c.v.GetType() == kValuePointer) {
            EXPECT_EQ(back.GetType(), kValueUndef);  // a stored pointer means nothing
        } else {
            EXPECT_TRUE(back == c.v) << c.v.AsString();
        }
    }
}

TEST_F(StoredFormTest, ReadingBadBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        // Passed to SetStoredStringLimit. For the three bytes of "abc" a limit of 2 refuses the
        // text, 3 still admits it, and 0 sets no limit at all.
        int32_t limit;
        int strictCode;           // HToolsException code in strict mode, -1 for HFileException, 0 for none
        int32_t lenientType;      // the value read with strict reading off
        const char* lenientText;
    } cases[] = {
        {"unknown type", {0x08, 0x00, 0x00, 0x00, 0x01}, -1, -1, kValueUndef, ""},
        {"count past the end", {0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 'a'}, -1, 3, kValueString, ""},
        {"huge count", {0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, -1, 3, kValueString, ""},
        {"negative count", {0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, -1, 0, kValueString, ""},
        {"over the limit", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 2, 3, kValueString, ""},
        {"at the limit", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 3, 0, kValueString, "abc"},
        {"no limit at 0", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 0, 0, kValueString, "abc"},
        {"cut long", {0x01, 0x00, 0x00, 0x00, 0x05, 0x00}, -1, 3, kValueLong, "0"},
        {"cut date", {0x05, 0x00, 0x00, 0x00, 0xE8}, -1, 3, kValueDate, "da.0.0.0"},
        {"cut type", {0x01, 0x00}, -1, 3, kValueUndef, ""},
    };
    // Every row is read twice under its limit, first strict, then lenient. A count of 16 with one
    // byte left raises code 3 in strict mode and gives an empty string in lenient mode.
    for (auto& c : cases) {
        SetStoredStringLimit(c.limit);
        SetStrictStoredReads(1);
        {
            MemoryBuffer in(c.bytes);
            HValue v = LongOf(1);
            if (c.strictCode == -1) {
                try {
                    v.Read(in);
                    // Reached only if Read returns. Without it, a bad value that raises nothing
                    // would pass unnoticed.
                    ADD_FAILURE() << c.what << ": no exception";
                } catch (const HFileException& e) {
                    EXPECT_EQ(e.GetCause(), 9) << c.what;
                    EXPECT_STREQ(e.GetSourceFile(), "Value") << c.what;
                    // The line is compared with a fixed number, so the exception has to go on
                    // reporting 366 wherever the code that throws it may move.
                    EXPECT_EQ(e.GetLine(), 366) << c.what;
                }
            } else if (c.strictCode > 0) {
                try {
                    v.Read(in);
                    ADD_FAILURE() << c.what << ": no exception";
                } catch (const HToolsException& e) {
                    EXPECT_EQ(e.GetCode(), c.strictCode) << c.what;
                }
            } else {
                // Rows with code 0 must read without an exception even in strict mode. One of them
                // is the negative count, which gives an empty string rather than an error.
                v.Read(in);
                EXPECT_EQ(v.GetType(), c.lenientType) << c.what;
                EXPECT_STREQ(v.AsString(), c.lenientText) << c.what;
            }
        }
        SetStrictStoredReads(0);
        MemoryBuffer in(c.bytes);
        // An earlier text shows up leftovers: after a failed lenient read the value must hold the
        // new type with zero or empty content. The cut long gives 0, not the 5 its two remaining
        // bytes might suggest.
        HValue v = StringOf("previous");
        v.Read(in);
        EXPECT_EQ(v.GetType(), c.lenientType) << c.what;
        EXPECT_STREQ(v.AsString(), c.lenientText) << c.what;
    }
}

// StoredValueBytes sizes a stored value from its bytes alone, for entries kept as bytes: it must
// never call bytes whole that would read and write back as anything else, since those bytes are
// then written back as they are. The value is followed by bytes of the next one.
TEST_F(StoredFormTest, StoredValueBytesOnlyForBytesThatWriteBackTheSame) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t limit;
        // 0 stands for a refusal. Some refused rows are complete but would be written differently:
        // UTF-8 text is converted on reading, and a pointer comes back undefined, as type code 0.
        int32_t size;  // what StoredValueBytes answers
    } cases[] = {
        {"undefined", {0x00, 0x00, 0x00, 0x00}, -1, 4},
        {"long", {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}, -1, 8},
        {"double", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}, -1, 12},
        {"infinity", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F}, -1, 12},
        {"NaN", {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F}, -1, 0},
        {"text", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, -1, 11},
        {"empty text", {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, 8},
        {"stamp", {0x04, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65}, -1, 8},
        {"date", {0x05, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF}, -1, 8},
        {"time", {0x06, 0x00, 0x00, 0x00, 0x17, 0x3B, 0x3A, 0x63}, -1, 8},
        {"date and time", {0x07, 0x00, 0x00, 0x00, 0xE8, 0x07, 0x02, 0x1D, 0x17, 0x3B, 0x3A, 0x63}, -1, 12},
        {"text at the limit", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 3, 11},
        {"text over the limit", {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 2, 0},
        {"UTF-8 text", {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 'a'}, -1, 0},
        {"negative count", {0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, -1, 0},
        {"count past the end", {0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 'a'}, -1, 0},
        {"pointer", {0x01, 0x10, 0x00, 0x00}, -1, 0},
        {"unknown type", {0x08, 0x00, 0x00, 0x00, 0x01}, -1, 0},
        {"cut long", {0x01, 0x00, 0x00, 0x00, 0x05, 0x00}, -1, 0},
        {"cut date and time", {0x07, 0x00, 0x00, 0x00, 0xE8, 0x07, 0x02, 0x1D}, -1, 0},
        {"cut type", {0x01, 0x00}, -1, 0},
    };
    // A stored long 7, used as the neighbour that must not be counted.
    const Bytes next = {0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    for (auto& c : cases) {
        SetStoredStringLimit(c.limit);
        // Alone (cut ones end where their bytes do) and followed by the next value.
        for (bool followed : {false, true}) {
            Bytes bytes = c.bytes;
            // Refused rows are not extended, since the neighbour could complete them: the cut long
            // ends in 05 00, and with 01 00 behind it would read as a whole long, 65541.
            if (followed && c.size > 0) bytes.insert(bytes.end(), next.begin(), next.end());
            const int32_t size = StoredValueBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
            EXPECT_EQ(size, c.size) << c.what << (followed ? ", followed" : "");
            if (size <= 0) continue;
            // Tests the promise itself: reading must stop exactly at the reported size, and
            // writing the value again must give the same bytes.
            MemoryBuffer in(bytes);
            HValue v;
            v.Read(in);
            EXPECT_EQ(in.GetCursor(), static_cast<size_t>(size)) << c.what;
            EXPECT_EQ(Written(v), Bytes(bytes.begin(), bytes.begin() + size)) << c.what;
        }
    }
}

// Texts stored as UTF-8 (only ever read): '&' is escaped first, characters without a
// Shift_JIS code become references, malformed UTF-8 gives the empty text.
TEST_F(StoredFormTest, Utf8Texts) {
    // Builds the layout by hand: type code, low 16 bits of the count, the marker FE FF, high 16
    // bits, then the text. For 70000 bytes, hex 11170, that is 70 11, FE FF, 01 00. The marker
    // sits where a plain string has the upper half of its 32-bit count.
    auto utf8Form = [](const std::string& text) {
        Bytes b = {0x03, 0x00, 0x00, 0x00};
        uint32_t n = static_cast<uint32_t>(text.size());
        b.push_back(static_cast<unsigned char>(n));
        b.push_back(static_cast<unsigned char>(n >> 8));
        b.push_back(0xFE);
        b.push_back(0xFF);
        b.push_back(static_cast<unsigned char>(n >> 16));
        b.push_back(static_cast<unsigned char>(n >> 24));
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    struct Case { std::string utf8; const char* sjis; } cases[] = {
        {"\xE3\x81\x82", "\x82\xA0"},                          // HIRAGANA A
        {"a&b", "a&amp;b"},
        {"\xEF\xBD\xB1x", "\xB1x"},                            // half-width katakana A, then x
        {"\xF0\x9F\x98\x80", "&#x1F600;"},                     // no Shift_JIS code
        {"ok\xC3", "ok"},                                      // a sequence cut by the end is left out
        {"\x80", ""},
    };
    for (auto& c : cases) {
        MemoryBuffer in(utf8Form(c.utf8));
        HValue v;
        v.Read(in);
        EXPECT_EQ(v.GetType(), kValueString);
        EXPECT_STREQ(v.AsString(), c.sjis) << c.utf8;
    }
    // A long UTF-8 text: the count's high half comes from the int16 after the marker.
    std::string longText(70000, 'x');
    MemoryBuffer in(utf8Form(longText));
    HValue v;
    v.Read(in);
    // The low half of the count alone is 70000 - 65536 = 4464, so a reader that ignored the high
    // half would return a text of that length.
    EXPECT_EQ(std::strlen(v.AsString()), 70000u);
}

}  // namespace
