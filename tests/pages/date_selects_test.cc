// The date and time select lists against bytes written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "pages/date_selects.h"
#include "server/response_buffer.h"
#include "tktools/value.h"

namespace {

// Hex escapes keep these bytes independent of the encoding this source is saved in. They are
// joined to other text at run time because a hex escape swallows every hex digit that follows it
// in the same literal.
const std::string kYear = "\x94\x4E", kMonth = "\x8C\x8E", kDay = "\x93\xFA", kHour = "\x8E\x9E",
                  kMinute = "\x95\xAA", kSecond = "\x95\x62";

template <class F>
std::string Written(F write) {
    // A fresh page for each call, so one list's output can't show up in the next comparison.
    HResponse page;
    page.BeginOutputBuffering(true, 0);
    write(page);
    return page.GetPageText();
}

// Builds the expected lines. `pad` touches the label and not the value: 5 gives value "5" with the
// label 05. A `selected` that the loop doesn't reach, such as -1, marks no line. `step` must be
// positive or the loop doesn't end.
std::string Options(int first, int last, int selected, const std::string& suffix, bool pad = false, int step = 1) {
    std::string out;
    for (int n = first; n <= last; n += step)
        out += "<option value=\"" + std::to_string(n) + "\"" + (n == selected ? " selected>" : ">") +
               (pad && n < 10 ? "0" : "") + std::to_string(n) + suffix + "\n";
    return out;
}

TEST(DateSelects, YearOutsideTheListComesFirstWithItsSeparator) {
    std::string got = Written([](HResponse& p) { WriteDateSelects(p, "d", HDate{1995, 3, 7}, false, 2000, 2023, nullptr); });
    // 1995 lies before 2000, so it gets an unquoted line of its own, then a dashed line with the
    // same value. No line is marked selected; a browser then shows the first one, which is 1995.
    std::string expected = "<select name=\"d.Year\" id=\"tv_fldYeard\">\n"
                           "<option value=1995>1995" + kYear + "\n"
                           "<option value=1995>----" + kYear + "\n" +
                           Options(2000, 2023, 1995, kYear) + "</select>" +
                           "<select name=\"d.Month\" id=\"tv_fldMonthd\">\n" + Options(1, 12, 3, kMonth) + "</select>" +
                           "<select name=\"d.Day\" id=\"tv_fldDayd\">\n" + Options(1, 31, 7, kDay) + "</select>";
    EXPECT_EQ(got, expected);

    // With the empty choice the separator has no value; an empty date selects nothing.
    got = Written([](HResponse& p) { WriteDateSelects(p, "d", kEmptyDate, true, 2020, 2021, "go(\"x\")&y"); });
    // The handler go("x")&y is repeated in all three lists, its quotes and ampersand as entities
    // so that the attribute doesn't end early. The year's empty line has four dashes, the month's
    // and day's two.
    expected = "<select name=\"d.Year\" id=\"tv_fldYeard\" onChange=\"go(&quot;x&quot;)&amp;y\">\n"
               "<option value=\"\">----" + kYear + "\n" + Options(2020, 2021, -1, kYear) + "</select>" +
               "<select name=\"d.Month\" id=\"tv_fldMonthd\" onChange=\"go(&quot;x&quot;)&amp;y\">\n"
               "<option value=\"\">--" + kMonth + "\n" + Options(1, 12, -1, kMonth) + "</select>" +
               "<select name=\"d.Day\" id=\"tv_fldDayd\" onChange=\"go(&quot;x&quot;)&amp;y\">\n"
               "<option value=\"\">--" + kDay + "\n" + Options(1, 31, -1, kDay) + "</select>";
    EXPECT_EQ(got, expected);
}

TEST(DateSelects, NoYearListWhenTheRangeIsOneYear) {
    std::string got = Written([](HResponse& p) { WriteDateSelects(p, "d", HDate{2023, 4, 31}, false, 2023, 2023, nullptr); });
    // The search is for the bare word, so it would catch the list's name as well as its id.
    EXPECT_EQ(got.find("Year"), std::string::npos);
    EXPECT_NE(got.find("<option value=\"31\" selected>31" + kDay), std::string::npos) << "listed even in April";
}

TEST(DateSelects, TimeListsWithTheEmptyChoiceAndMinuteSteps) {
    std::string got = Written([](HResponse& p) { WriteTimeSelects(p, "t", kEmptyTime, true, true, 15, nullptr, true); });
    // The step of 15 thins the minutes alone, to 00, 15, 30 and 45; the seconds keep all sixty
    // lines. Hours are not padded.
    std::string expected = "<select name=\"t.Hour\" id=\"tv_fldHourt\">\n"
                           // One empty choice, first: none between the hours.
                           "<option value=\"\">--" + kHour + "\n" + Options(0, 23, -1, kHour) + "</select>" +
                           "<select name=\"t.Minute\" id=\"tv_fldMinutet\">\n"
                           "<option value=\"\">--" + kMinute + "\n" + Options(0, 59, -1, kMinute, true, 15) +
                           "</select>" + "<select name=\"t.Second\" id=\"tv_fldSecondt\">\n"
                           "<option value=\"\">--" + kSecond + "\n" + Options(0, 59, -1, kSecond, true) + "</select>";
    EXPECT_EQ(got, expected);

    // Without the no-24 flag the hours run to 24; a minute off the step selects nothing; a step
    // below 1 counts as 1.
    got = Written([](HResponse& p) { WriteTimeSelects(p, "t", HTime{24, 7, 0, 0}, false, false, 5, nullptr, false); });
    // Hour 24 is the last line and is selected. Minute 7 falls between 5 and 10, so no minute is.
    // The seconds list is gone.
    expected = "<select name=\"t.Hour\" id=\"tv_fldHourt\">\n" + Options(0, 24, 24, kHour) + "</select>" +
               "<select name=\"t.Minute\" id=\"tv_fldMinutet\">\n" + Options(0, 59, 7, kMinute, true, 5) + "</select>";
    EXPECT_EQ(got, expected);
    got = Written([](HResponse& p) { WriteNumberOptions(p, 0, 2, 1, "", true, 0); });
    EXPECT_EQ(got, Options(0, 2, 1, "", true));
}

TEST(DateSelects, ValueToDateTime) {
    // The text looks like a date but is not parsed: both halves come back unset, as does the
    // missing half of a pure date or a pure time. Unset is kNoYear for a date and hour -1 for a
    // time.
    HValue date, time, text = TextValue("2024/1/1");
    date.SetDate(HDate{2024, 2, 29});
    time.SetTime(HTime{9, 5, 7, 0});
    HDateTime d = ValueToDateTime(date), t = ValueToDateTime(time), x = ValueToDateTime(text);
    EXPECT_EQ(d.date.year, 2024);
    EXPECT_EQ(d.time.hour, -1);
    EXPECT_EQ(t.date.year, HDate::kNoYear);
    EXPECT_EQ(t.time.minute, 5);
    EXPECT_EQ(x.date.year, HDate::kNoYear);
    EXPECT_EQ(x.time.hour, -1);
}

}  // namespace
