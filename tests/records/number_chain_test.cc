// The number display against texts written out by hand (the four marks, the unit before, after
// and absent, separators, decimals, the record-number form) and against python3's own number
// formatting over many random numbers (tools/number_display_cases.py).
#include "records/number_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/python_oracle.h"
#include "tests/records/sjis_words.h"

using namespace sjis;

namespace {

HDBNumberValueFormat Format(int32_t mark, int32_t position, const std::string& unit, int32_t decimals, int32_t comma) {
    HDBNumberValueFormat format;
    format.SetMinusMark(mark);
    format.SetUnitPosition(position);
    format.SetUnit(HString(unit.c_str(), static_cast<int32_t>(unit.size())));
    format.SetDecimals(decimals);
    format.SetComma(comma);
    return format;
}

std::string Chained(double x, const HDBNumberValueFormat& format) {
    HDBNumberValueChain chain(format);
    std::string out;
    chain.Write(x, out);
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

TEST(NumberDisplay, MarksUnitsSeparatorsAndDecimals) {
    const std::string yen = "\x81\x8F";  // ￥
    struct Case {
        double x;
        HDBNumberValueFormat format;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {-1234.5, Format(0, 2, kYen, 2, 1), "-1,234.50" + kYen},
        {-1234.5, Format(1, 2, kYen, 2, 1), kWhite + "1,234.50" + kYen},
        {-1234.5, Format(2, 2, kYen, 2, 1), kBlack + "1,234.50" + kYen},
        {-1234.5, Format(3, 2, kYen, 2, 1), "(1,234.50" + kYen + ")"},
        {-1234.5, Format(3, 1, yen, 2, 1), "(" + yen + "1,234.50)"},
        {-1234.5, Format(2, 1, yen, 2, 1), yen + kBlack + "1,234.50"},
        {-1234.5, Format(1, 1, yen, 2, 1), yen + kWhite + "1,234.50"},
        {-1234.5, Format(0, 1, yen, 2, 1), yen + "-1,234.50"},
        {-1234.5, Format(3, 0, "", 2, 1), "(1,234.50)"},
        {-1234.5, Format(1, 0, "", 0, 0), kWhite + "1234"},  // "%.0f" rounds a tie to even
        {1234.5, Format(3, 2, kYen, 2, 1), "1,234.50" + kYen},
        {1234.5, Format(1, 1, yen, 1, 0), yen + "1234.5"},
        {1234567.891, Format(0, 0, "", 2, 1), "1,234,567.89"},
        {-999.0, Format(0, 0, "", 0, 1), "-999"},
        {-1000.0, Format(0, 0, "", 0, 1), "-1,000"},
        {123456.0, Format(2, 0, "", 0, 1), "123,456"},
        // A unit position without a unit text writes nothing for the unit.
        {5.0, Format(0, 2, "", 0, 0), "5"},
        // Zero, negative zero and what rounds to zero show no mark.
        {0.0, Format(3, 2, kYen, 2, 1), "0.00" + kYen},
        {-0.0, Format(0, 0, "", 2, 0), "0.00"},
        {-0.0, Format(3, 2, kYen, 0, 0), "0" + kYen},
        {-0.004, Format(0, 0, "", 2, 0), "0.00"},
        {-0.004, Format(1, 0, "", 2, 0), "0.00"},
        {-0.4, Format(3, 1, yen, 0, 1), yen + "0"},
        {-0.005, Format(2, 0, "", 3, 0), kBlack + "0.005"},
        // The unit is escaped: tags cannot come through, and "&" shows as itself.
        {1.0, Format(0, 2, "&", 0, 0), "1&amp;"},
        {1.0, Format(0, 2, "&amp;", 0, 0), "1&amp;amp;"},
        {1.0, Format(0, 1, "<b>\"", 0, 0), "&lt;b&gt;&quot;1"},
        {-1.0, Format(3, 2, "<i>", 0, 0), "(1&lt;i&gt;)"},
        // The record-number form: all settings 0.
        {4711.0, HDBNumberValueFormat(), "4711"},
        {1234567.0, HDBNumberValueFormat(), "1234567"},
    };
    for (const Case& c : cases) {
        const HDBNumberValueFormat& f = c.format;
        EXPECT_EQ(Chained(c.x, f), c.expected) << c.x << " mark " << f.GetMinusMark() << " unit " << f.GetUnitPosition()
                                              << " decimals " << f.GetDecimals() << " comma " << f.GetComma();
    }
}

TEST(NumberDisplay, NumbersTheRuntimeFormatsItsOwnWay) {
    // Not finite numbers and negative decimals go to "%.*f" unchanged; they never lose the mark
    // of a negative number and never fail.
    EXPECT_EQ(Chained(-std::numeric_limits<double>::infinity(), Format(1, 0, "", 2, 1)), kWhite + "inf");
    EXPECT_EQ(Chained(std::numeric_limits<double>::quiet_NaN(), Format(3, 0, "", 2, 1)), "nan");
    EXPECT_EQ(Chained(-1.5, Format(0, 0, "", -1, 0)), "-1.500000");
    // A number wider than any fixed buffer.
    std::string big = Chained(1e300, Format(0, 0, "", 2, 1));
    EXPECT_EQ(big.size(), 301u + 100u + 3u);
    EXPECT_EQ(big.substr(0, 5), "1,000");
}

TEST(NumberDisplay, MinusMarkNames) {
    struct Case {
        const char* name;
        int32_t mark;
    };
    for (const Case& c : std::vector<Case>{{"Triangle1", 1}, {"triangle2", 2}, {"TRIANGLE2", 2}, {"Parentheses", 3},
                                           {"parentheses", 3}, {"Triangle3", 0}, {"", 0}, {nullptr, 0}, {"Minus", 0}})
        EXPECT_EQ(MinusMarkFromName(c.name), c.mark) << (c.name ? c.name : "(null)");
}

TEST(NumberDisplay, AgreesWithPythonFormatting) {
    std::vector<oracle::Row> rows = oracle::Rows(oracle::Tool("number_display_cases.py"));
    ASSERT_GT(rows.size(), 5000u);
    int wrong = 0;
    for (const oracle::Row& r : rows) {
        ASSERT_EQ(r.size(), 7u);
        HDBNumberValueFormat f = Format(std::stoi(r[3]), std::stoi(r[4]), Unhex(r[5]), std::stoi(r[1]), std::stoi(r[2]));
        const std::string shown = Chained(std::strtod(r[0].c_str(), nullptr), f);
        if (shown != Unhex(r[6]) && ++wrong <= 5) ADD_FAILURE() << testing::PrintToString(r) << " shown " << oracle::Hex(shown);
    }
    EXPECT_EQ(wrong, 0);
}
