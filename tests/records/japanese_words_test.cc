// Every Japanese word that the record display writes, decoded by python3's cp932 codec and
// compared with its readable text: era names, units, the 12-hour words, the minus marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/date_time_printer.h"
#include "records/number_chain.h"
#include "records/time_span_writer.h"
#include "tests/support/python_oracle.h"

namespace {

// Collects pairs of written bytes and expected text from the date, time, time-span and number
// writers, then decodes all the bytes in a single Python run and compares row by row. The rows
// match the words by position alone, so the order must be kept.
struct Word {
    std::string written;   // what the program wrote (Shift_JIS)
    std::string readable;  // UTF-8
};

std::string DateText(const HDate& date, const char* code) {
    std::string out;
    GetDateTimePrinter().AppendDate(out, date, code);
    return out;
}

// The mark replaces the minus sign: 1 gives the hollow triangle, 2 the filled one. Unit position 2
// puts the unit after the number.
std::string Number(double x, int32_t mark) {
    HDBNumberValueFormat format;
    format.SetMinusMark(mark);
    format.SetUnitPosition(2);
    format.SetUnit(HString("\x89\x7E"));  // 円
    std::string out;
    HDBNumberValueChain(format).Write(x, out);
    return out;
}

}  // namespace

TEST(JapaneseWords, DecodeToTheirReadableText) {
    std::vector<Word> words;
    // An era's first year is written with a word instead of the number 1; 2020 below is the second
    // year of its era.
    words.push_back({DateText({1868, 9, 8}, "emdjp"), "明治元年9月8日"});
    words.push_back({DateText({1912, 7, 30}, "emnjp"), "大正元年7月"});
    words.push_back({DateText({1926, 12, 25}, "emdjp"), "昭和元年12月25日"});
    words.push_back({DateText({1989, 1, 8}, "emdjp"), "平成元年1月8日"});
    words.push_back({DateText({2020, 5, 1}, "emdjp"), "令和2年5月1日"});
    words.push_back({DateText({2009, 3, 5}, "ymnjp"), "2009年3月"});
    std::string out;
    GetDateTimePrinter().AppendTime(out, {13, 7, 9, 0}, "12jp", 1);
    words.push_back({out, "午後1時07分09秒"});
    out.clear();
    // Hour 0 reads as 12 in the morning, and the last argument 0 leaves out the seconds.
    GetDateTimePrinter().AppendTime(out, {0, 7, 0, 0}, "12jp", 0);
    words.push_back({out, "午前12時07分"});
    out.clear();
    HValue span;
    // 93784 = 86400 + 2 * 3600 + 3 * 60 + 4.
    span.SetLong(93784);
    AppendTimeSpan(out, span, "jp", 1, 1, 1, 1);
    words.push_back({out, "1日2時間3分4秒"});
    words.push_back({Number(-2, 1), "△2円"});
    words.push_back({Number(-2, 2), "▲2円"});

    std::string input;
    // Hex keeps the Shift_JIS bytes intact on their way through a text pipe, one word a line.
    for (const Word& w : words) input += oracle::Hex(w.written) + "\n";
    std::vector<oracle::Row> rows =
        oracle::Rows("-c \"import sys\nfor line in sys.stdin: print(bytes.fromhex(line.strip()).decode('cp932'))\"", input);
    // Bytes that cp932 cannot decode end the script early, so the count must be checked before the
    // rows are indexed.
    ASSERT_EQ(rows.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(rows[i].at(0), words[i].readable);
}
