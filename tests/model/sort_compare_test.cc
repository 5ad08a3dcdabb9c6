// The order of index keys and sorted rows: Shift_JIS text comparison, the value order across
// types, and that order's laws over random mixed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/index_map.h"
#include "model/sort_compare.h"
#include "tktools/char_class.h"
#include "tests/objstore/key_values.h"

namespace {

int Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int32_t Texts(const std::string& a, const std::string& b) {
    return TextSortCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
}

HValue Clock(int32_t h, int32_t m, int32_t s) {
    HTime time{};
    time.Set(h, m, s, 0);
    HValue value;
    value.SetTime(time);
    return value;
}
HValue Moment(int32_t y, int32_t mo, int32_t d, int32_t h) {
    HDateTime dt{};
    dt.Set(y, mo, d, h, 0, 0, 0);
    HValue value;
    value.SetDateTime(dt);
    return value;
}

}  // namespace

TEST(TextSortCompareTest, ShiftJisAndCaseRules) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},            // letters without case
        {"a", "B", -1},
        {"z", "0", -1},               // letters before every non-letter
        {"0", "9", -1},
        {"ab", "abc", -1},            // equal prefix: the shorter first
        {"\x82\xa0", "z", 1},         // a double-byte character (hiragana a) after a single byte
        {"\x82\xa0", "\x82\xa2", -1},  // hiragana a, hiragana i: the trail byte decides
        {"\x82\xa2", "\x88\x9f", -1},  // hiragana i, a kanji: the lead byte decides
        {"\xf0", "\x82\xa0", -1},     // 0xF0 is a single byte here
        {"\x82" "a", "\x82" "A", 1},  // a trail byte compares by value, with case
        {"\xb1", "~", 1},             // half-width katakana: by unsigned value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Sign(Texts(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(Texts(c.b, c.a)), -c.sign);
    }
    EXPECT_EQ(Texts("ab", "abcd"), -2);
    // Only the given lengths are read.
    EXPECT_EQ(TextSortCompare("abX", 2, "abY", 2), 0);
}

namespace {

// The documented order walked one character at a time: a lead byte with its trail byte makes
// one character, after every single byte; two of them compare lead byte, then trail byte.
int ReferenceTextOrder(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size()) {
        const int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        const bool da = IsJisLeadByte(ca), db = IsJisLeadByte(cb);
        if (da != db) return da ? 1 : -1;
        if (!da) {
            const int c = Sign(CompareCharNoCase(ca, cb));
            if (c != 0) return c;
            ++i;
            continue;
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (i + 1 >= a.size() || i + 1 >= b.size()) break;
        const int ta = static_cast<unsigned char>(a[i + 1]), tb = static_cast<unsigned char>(b[i + 1]);
        if (ta != tb) return ta < tb ? -1 : 1;
        i += 2;
    }
    return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

}  // namespace

// Long shared starts, ASCII or not, with the first difference at every offset of a word and
// every kind of character on either side of it.
TEST(TextSortCompareTest, SharedStartsAgreeWithCharacterWalk) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "A", "b", "z", "0", "9", "-", " ", "~", "\xf0", "\xb1",
                                             "\x82\xa0", "\x82\xa2", "\x88\x9f", "\xe0\x40", "\x82" "a",
                                             "\x82" "B", "\x82\x9f"};
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto text = [&](size_t count, bool asciiOnly) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += pieces[pick(asciiOnly ? 9 : pieces.size())];
        return out;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string start = text(pick(30), round % 3 != 0);
        const std::string a = start + text(pick(4), round % 2 == 0);
        const std::string b = start + text(pick(4), round % 5 == 0);
        SCOPED_TRACE(a + " / " + b);
        ASSERT_EQ(Sign(Texts(a, b)), ReferenceTextOrder(a, b));
        ASSERT_EQ(Sign(Texts(b, a)), ReferenceTextOrder(b, a));
    }
    // An equal start longer than a word still answers the difference of the lengths.
    EXPECT_EQ(Texts(std::string(21, 'x'), std::string(24, 'x')), -3);
    EXPECT_EQ(Texts("order-123-456789", "ORDER-123-456789"), 0);
}

TEST(CompareSortValuesTest, OrderAcrossTypes) {
    const HValue undef;
    struct Case {
        const char* what;
        HValue a;
        HValue b;
        int sign;
    } cases[] = {
        {"texts run in descending order", Text("B"), Text("a"), -1},
        {"integers ascend", Long(2), Long(10), -1},
        {"text before empty text", Text("abc"), Text(""), -1},
        {"text before undefined", Text("abc"), undef, -1},
        {"empty text equals undefined", Text(""), undef, 0},
        {"undefined before a number", undef, Long(-5), -1},
        {"empty text before a number", Text(""), Real(-1e300), -1},
        {"text before a number", Text("a"), Long(5), -1},
        {"text before a date", Text("\x82\xa0"), Day(2000, 1, 1), -1},
        {"long before double by type", Long(100), Real(1), -1},
        {"NaN after every double", Real(std::nan("")), Real(INFINITY), 1},
        {"NaN equals NaN", Real(std::nan("")), Real(std::nan("")), 0},
        {"minus infinity first", Real(-INFINITY), Real(-1e300), -1},
        {"dates ascend", Day(2001, 1, 1), Day(2001, 1, 2), -1},
        {"times ascend", Clock(9, 0, 0), Clock(10, 0, 0), -1},
        {"stamps ascend", Stamp(5), Stamp(6), -1},
        {"date-times ascend", Moment(2001, 1, 1, 23), Moment(2001, 1, 2, 0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(CompareSortValues(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(CompareSortValues(c.b, c.a)), -c.sign);
    }
    // The empty side against a text answers the text's length.
    EXPECT_EQ(CompareSortValues(Text(""), Text("abc")), 3);
    EXPECT_EQ(CompareSortValues(undef, Text("abc")), 3);
}

// Antisymmetry and transitivity over random values of every stored type: an index whose keys
// do not obey them loses entries (a key sorted on both sides of its neighbours).
TEST(CompareSortValuesTest, TotalOrderOverRandomMixedValues) {
    std::mt19937 rng(24);
    const std::vector<std::string> pieces = {"a", "A", "b", "Z", "0", "~", " ", "\xf0", "\xb1",
                                             "\x82\xa0", "\x82\xa2", "\x88\x9f", "\xe0\x40", "\x82" "a"};
    const double specials[] = {std::nan(""), INFINITY, -INFINITY, 0.0, -0.0, 1.5, -2.25, 1e300};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto randomValue = [&]() -> HValue {
        switch (pick(9)) {
            case 0: {
                std::string text;
                for (int i = pick(4); i > 0; --i) text += pieces[static_cast<size_t>(pick(static_cast<int>(pieces.size())))];
                return Text(text.c_str());
            }
            case 1: return HValue();
            case 2: return Long(pick(7) - 3);
            case 3: return Real(specials[pick(8)]);
            case 4: return Real(pick(7) - 3);
            case 5: return Stamp(pick(5));
            case 6: return Day(2000 + pick(2), 1 + pick(2), 1 + pick(2));
            case 7: return Clock(pick(3), pick(2), 0);
            default: return Moment(2000, 1, 1 + pick(2), pick(3));
        }
    };
    std::vector<HValue> values;
    for (int i = 0; i < 90; ++i) values.push_back(randomValue());
    values.push_back(Text(""));
    values.push_back(HValue());

    const size_t n = values.size();
    std::vector<int> sign(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) sign[i * n + j] = Sign(CompareSortValues(values[i], values[j]));
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(sign[i * n + i], 0) << i;
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(sign[i * n + j], -sign[j * n + i]) << i << " " << j;
            for (size_t k = 0; k < n; ++k) {
                const int ij = sign[i * n + j], jk = sign[j * n + k], ik = sign[i * n + k];
                if (ij <= 0 && jk <= 0) {
                    ASSERT_LE(ik, 0) << i << " " << j << " " << k;
                }
                if (ij == 0 && jk == 0) {
                    ASSERT_EQ(ik, 0) << i << " " << j << " " << k;
                }
            }
        }
    }
}

// Index entries order by the same comparison.
TEST(CompareSortValuesTest, IndexEntriesUseIt) {
    HDBIndexItem item;
    item.SetKey(Long(5));
    EXPECT_GT(item.CompareKey(Text("a")), 0);
    EXPECT_GT(item.CompareKey(HValue()), 0);
    item.SetKey(Text("B"));
    EXPECT_LT(item.CompareKey(Text("a")), 0);
    EXPECT_EQ(GetIndexKeyComparer(), &CompareSortValues);
    // Stamps and whole numbers take a shorter way there: the same answers, extremes included.
    const HValue values[] = {Long(INT32_MIN), Long(-1), Long(0),      Long(7),    Long(INT32_MAX), Stamp(0),
                             Stamp(1),        Stamp(1700000000),      Stamp(-5),  Real(7),         Text("7"),
                             HValue()};
    for (const HValue& a : values) {
        item.SetKey(a);
        for (const HValue& b : values) EXPECT_EQ(item.CompareKey(b), CompareSortValues(a, b)) << a.AsString() << " " << b.AsString();
    }
}
