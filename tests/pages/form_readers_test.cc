// The form readers: the reading forms, time spans typed as counts, day spans, the default-display
// and field-layout readers, the page resource and the search-condition reader over a request.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "model/presets.h"
#include "pages/form_readers.h"
#include "query/date_calc.h"
#include "server/cgi_args.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using pagetest::PageTest;

// Replaces the whole argument list, so one HCGIArgs can serve case after case with nothing left
// over from the last. Values go in with Add, one entry per pair in the order given, which lets a
// test send the same name twice, as the menu test does with "memo" and "Memo".
void Fill(HCGIArgs& args, const pagetest::Arguments& values) {
    args.RemoveAll();
    for (const auto& [name, value] : values) args.Add(name).SetValue(value);
}

TEST(FormReaders, DefaultDisplayReaderAndPageResource) {
    HCGIArgs args;
    // The reader is built while the list is still empty and is never rebuilt. The later answers
    // follow what Fill puts in, so the getters have to look the arguments up when called, not when
    // the reader is made.
    HDBTolvaDefaultCGIParameter reader(args);
    EXPECT_EQ(reader.GetRev(), 0) << "missing";
    EXPECT_TRUE(reader.GetSID().IsEmpty());
    // Three texts show how a number is read from text: "x" has no digits and gives 0, "12abc"
    // stops at the first letter and gives 12, and "  -7" skips the blanks and keeps its sign. The
    // time span parts further down are stricter and refuse such input.
    Fill(args, {{"Rev", TextValue("x")}, {"vid", TextValue("12abc")}, {"sid", TextValue("RNumber")},
                {"FVID", LongValue(4)}, {"QID", TextValue("  -7")}});
    EXPECT_EQ(reader.GetRev(), 0);
    EXPECT_EQ(reader.GetVID(), 12);
    EXPECT_STREQ(reader.GetSID().AsString(), "RNumber") << "names are found whatever their case";
    EXPECT_EQ(reader.GetFVID(), 4);
    EXPECT_EQ(reader.GetQID(), -7);
    Fill(args, {{"Rev", LongValue(2)}});
    EXPECT_EQ(reader.GetRev(), 2) << "not clamped";

    HDBPageResource& resource = GetPageResource();
    EXPECT_STREQ(resource.GetRecordPage(), "DBRecord");
    EXPECT_STREQ(resource.GetViewPage(), "DBView");
    EXPECT_STREQ(resource.GetConvertBusyPage(), "DBConvertBusy");
}

// Each of the 24 operations reads its own argument in its own form: with only that argument
// set to "12abc", it alone answers something other than its missing-argument answer.
// The menu form: a switch is found whatever the case of its name, the first of a repeated name
// wins, one the form leaves out is missing; "Menus" keeps request order and repeats.
TEST(FormReaders, MenuSettingsReader) {
    HCGIArgs args;
    // "memo" and "Memo" count as one repeated name, so the value must be "on" from the first and
    // not "off" from the second. "MENUS" joins the "Menus" entries in the same way, between the
    // two "csv" values.
    Fill(args, {{"memo", TextValue("on")}, {"Menus", TextValue("csv")}, {"Memo", TextValue("off")},
                {"MENUS", TextValue("xml")}, {"Other", TextValue("5")}, {"Menus", TextValue("csv")}});
    HDBMenuSettings settings;
    ReadMenuSettings(args, settings);
    HProperty* memo = settings.values.FindByName("Memo");
    // An assert and not an expect, because the next line goes through the pointer.
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->GetValue(), TextValue("on"));
    EXPECT_EQ(settings.values.FindByName("Print"), nullptr);
    std::vector<std::string> menus;
    for (const HValue& item : settings.menus) menus.push_back(item.AsString());
    EXPECT_EQ(menus, (std::vector<std::string>{"csv", "xml", "csv"}));
}

// The re-lookup buttons "RL<id>": an id is read only from the digits the relation's number is
// written in, so "RL05" does not ask for relation 5 (the name "RL5" would be a different one).
TEST(FormReaders, ReLookupRequestsReadOnlyTheRelationsOwnNames) {
    // Pairs one argument name with the ids it must yield; an empty set means the name is ignored
    // without an error. 4294967295 is the largest uint32_t, and 4294967296 must yield nothing
    // instead of wrapping round to 0. "Rl0" is a proper name for relation 0, while "RL00" is not.
    struct Case {
        const char* name;
        std::set<uint32_t> ids;
    } cases[] = {
        {"RL5", {5}},          {"rl12", {12}},     {"Rl0", {0}},           {"RL4294967295", {4294967295u}},
        {"RL05", {}},          {"RL00", {}},       {"RL+5", {}},           {"RL-5", {}},
        {"RL", {}},            {"RL5x", {}},       {"RL 5", {}},           {"RL4294967296", {}},
        {"RL99999999999", {}}, {"XRL5", {}},       {"R5", {}},             {"5", {}},
    };
    HCGIArgs args;
    for (const Case& c : cases) {
        Fill(args, {{c.name, TextValue("1")}});
        EXPECT_EQ(ReadReLookupRequests(args), c.ids) << c.name;
    }
    // The 7 can come only from "RL7", whose value is empty, since "rl07" has a leading zero. The 3
    // comes from "RL3"; "DID" carries a 3 as its value, but values are not looked at.
    Fill(args, {{"RL7", TextValue("")}, {"DID", LongValue(3)}, {"RL3", TextValue("x")}, {"rl07", TextValue("1")}});
    EXPECT_EQ(ReadReLookupRequests(args), (std::set<uint32_t>{3, 7})) << "every button sent, whatever its value";
}

TEST(FormReaders, FieldLayoutReaderReadsEachArgumentInItsForm) {
    // How a getter answers. kText gives the text unchanged, or "" when missing. kNumber gives the
    // leading digits, or 0 when missing. kAbsent is the reversed form of the two NoWrap getters: 1
    // when the wrap argument is missing, 0 when it has a value.
    enum Form { kText, kNumber, kAbsent };
    using R = HDBTolvaFieldLayoutFormatParameter;
    // One getter and the argument it reads. Exactly one of the two member pointers is set, and the
    // answer helper picks the call by testing text for null, so a new row must leave the unused
    // one as nullptr.
    struct Slot {
        const char* argument;
        Form form;
        HString (R::*text)();
        int32_t (R::*number)();
    };
    const std::vector<Slot> slots = {
        {"FieldNameAlign", kText, &R::GetFieldNameAlign, nullptr},
        {"FieldNameVAlign", kText, &R::GetFieldNameVAlign, nullptr},
        {"FieldNameWrap", kAbsent, nullptr, &R::GetFieldNameNoWrap},
        {"FieldNameSize", kNumber, nullptr, &R::GetFieldNameSize},
        {"FieldNameColor", kText, &R::GetFieldNameColor, nullptr},
        {"FieldNameBgColor", kText, &R::GetFieldNameBgColor, nullptr},
        {"BgColor", kText, &R::GetBgColor, nullptr},
        {"Align", kText, &R::GetAlign, nullptr},
        {"VAlign", kText, &R::GetVAlign, nullptr},
        {"Wrap", kAbsent, nullptr, &R::GetNoWrap},
        {"Size", kNumber, nullptr, &R::GetSize},
        {"Color", kText, &R::GetColor, nullptr},
        {"Bold", kNumber, nullptr, &R::GetBold},
        {"Italic", kNumber, nullptr, &R::GetItalic},
        {"Underline", kNumber, nullptr, &R::GetUnderline},
        {"FormatThumbnail", kNumber, nullptr, &R::HasThumbnailSettings},
        {"Thumbnail", kNumber, nullptr, &R::GetThumbnail},
        {"ThumbWidth", kNumber, nullptr, &R::GetThumbWidth},
        {"ThumbHeight", kNumber, nullptr, &R::GetThumbHeight},
        {"FormatType", kNumber, nullptr, &R::HasDateTimeType},
        {"DateTimeType", kText, &R::GetDateTimeType, nullptr},
        {"CommentVAlign", kText, &R::GetCommentVAlign, nullptr},
        {"CommentSize", kNumber, nullptr, &R::GetCommentSize},
        {"CommentColor", kText, &R::GetCommentColor, nullptr},
    };
    // Guards the table itself: a row dropped by mistake would otherwise just shrink the test
    // without failing it.
    ASSERT_EQ(slots.size(), 24u);
    HCGIArgs args;
    R reader(args);
    // Turns both kinds of getter into a string, so text and number slots can be compared in one
    // expression.
    auto answer = [&](const Slot& slot) {
        return slot.text != nullptr ? std::string((reader.*slot.text)().GetText())
                                    : std::to_string((reader.*slot.number)());
    };
    auto missing = [](const Slot& slot) { return slot.form == kText ? "" : slot.form == kNumber ? "0" : "1"; };
    // Sets one argument at a time and asks all 24 getters, 576 checks in all. This catches a
    // getter that reads a neighbour's argument, for example GetSize answering from
    // "FieldNameSize", which a test of each getter alone could miss.
    for (const Slot& set : slots) {
        Fill(args, {{set.argument, TextValue("12abc")}});
        for (const Slot& slot : slots) {
            const std::string given = slot.form == kText ? "12abc" : slot.form == kNumber ? "12" : "0";
            // Comparing addresses works because both loops take references into the same vector;
            // copying the slots in either loop would make every comparison false.
            EXPECT_EQ(answer(slot), &slot == &set ? given : missing(slot)) << slot.argument << " with " << set.argument;
        }
    }
    // The wrap switches: an empty argument is as good as none, any text turns wrapping on.
    for (const char* name : {"Wrap", "FieldNameWrap"}) {
        Fill(args, {{name, TextValue("")}});
        // Both getters answer 1, the one whose argument is empty and the one whose argument was
        // not sent, hence the sum of 2.
        EXPECT_EQ(reader.GetNoWrap() + reader.GetFieldNameNoWrap(), 2) << name;
    }
    Fill(args, {{"wrap", LongValue(0)}, {"FIELDNAMEWRAP", TextValue(" ")}});
    EXPECT_EQ(reader.GetNoWrap(), 0) << "the number 0 is a value";
    EXPECT_EQ(reader.GetFieldNameNoWrap(), 0) << "a blank is a value";
}

TEST(FormReaders, TimeSpansTypedAsCounts) {
    static const char* const kAll[4] = {"D", "H", "M", "S"};
    // A null name marks a unit the form does not show. The order days, hours, minutes, seconds is
    // fixed, because the position decides the factor.
    static const char* const kNoDays[4] = {nullptr, "H", "M", "S"};
    struct Case {
        const char* why;
        pagetest::Arguments args;
        const char* const* names;
        int32_t code;  // 0: read; -1: no value
        int32_t seconds;
    };
    // One day and two hours is 86400 + 7200 = 93600. The upper limit is INT_MAX: 24855 days are
    // 2147472000 seconds, and 11647 more make exactly 2147483647. 24856 days already pass it
    // without any other part. In the kNoDays row the "x" under "D" would raise 13911 if it were
    // read; instead the 30 minutes give 1800.
    const std::vector<Case> cases = {
        {"one day and two hours", {{"D", LongValue(1)}, {"H", LongValue(2)}}, kAll, 0, 93600},
        {"every part empty", {{"D", TextValue("")}}, kAll, -1, 0},
        {"a part that is not digits", {{"M", TextValue("x")}}, kAll, 13911, 0},
        {"a sign is refused", {{"M", TextValue("+1")}}, kAll, 13911, 0},
        {"a blank is refused", {{"S", TextValue(" 1")}}, kAll, 13911, 0},
        {"a unit not shown is not read", {{"D", TextValue("x")}, {"M", LongValue(30)}}, kNoDays, 0, 1800},
        {"the largest span", {{"D", LongValue(24855)}, {"S", LongValue(11647)}}, kAll, 0, INT_MAX},
        {"one second past it", {{"D", LongValue(24855)}, {"S", LongValue(11648)}}, kAll, 13911, 0},
        {"a count wider than a long", {{"S", TextValue("99999999999")}}, kAll, 13911, 0},
        {"days that overflow on their own", {{"D", LongValue(24856)}}, kAll, 13911, 0},
    };
    HCGIArgs args;
    for (const Case& c : cases) {
        Fill(args, c.args);
        // Starts at -1, which no row expects, so a reader that reports a value but never stores it
        // is caught.
        int32_t seconds = -1;
        bool given = false;
        int32_t code = RaisedCode([&] { given = ReadTimeSpanParts(args, c.names, seconds); });
        // After a raised code neither the result nor the seconds are checked; the two remaining
        // kinds of row, read and no value, both expect that nothing was raised.
        if (c.code > 0) {
            EXPECT_EQ(code, c.code) << c.why;
            continue;
        }
        EXPECT_EQ(code, 0) << c.why;
        EXPECT_EQ(given, c.code == 0) << c.why;
        if (c.code == 0) {
            EXPECT_EQ(seconds, c.seconds) << c.why;
        }
    }
}

TEST(FormReaders, DaySpans) {
    // The date is passed in, so the limits in the table do not move with the clock.
    const HDate today{2023, 11, 14};
    struct Case {
        const char* selector;
        HValue count;
        const char* unit;
        int32_t code;
        int32_t answer;
    };
    // The rows sit on both sides of each limit, counted from 2023/11/14. Going back, year 1 is the
    // earliest: 2022 years lead to year 1 and 2023 would lead to year 0; 24274 months lead to
    // January of year 1; 738837 days lead to its first day. Going forward, 2023 + 30743 = 32766 is
    // accepted and 32767 is not. A count must be a number value above zero, so the text "5" raises
    // 13912, while "Today" needs no count and answers 1.
    const std::vector<Case> cases = {
        {"Today", HValue(), "DA", 0, 1},
        {"dayspan", LongValue(5), "DA", 0, 5},
        {"DAYSPAN", LongValue(5), "yb", 0, 5},
        {"DaySpan", TextValue("5"), "DA", 13912, 0},
        {"DaySpan", LongValue(0), "DA", 13912, 0},
        {"DaySpan", LongValue(-3), "DA", 13912, 0},
        {"DaySpan", HValue(), "DA", 13912, 0},
        {"DaySpan", LongValue(2022), "YB", 0, 2022},
        {"DaySpan", LongValue(2023), "YB", 13913, 0},
        {"DaySpan", LongValue(30743), "YA", 0, 30743},
        {"DaySpan", LongValue(30744), "YA", 13913, 0},
        {"DaySpan", LongValue(24274), "MB", 0, 24274},
        {"DaySpan", LongValue(24275), "MB", 13913, 0},
        {"DaySpan", LongValue(100000000), "DA", 13913, 0},
        {"DaySpan", LongValue(738837), "DB", 0, 738837},
        {"DaySpan", LongValue(738838), "DB", 13913, 0},
        {"DaySpan", LongValue(700000), "XX", 0, 700000},
    };
    for (const Case& c : cases) {
        int32_t answer = 0;
        int32_t code = RaisedCode([&] { answer = ReadDaySpanCount(c.selector, c.count, c.unit, today); });
        EXPECT_EQ(code, c.code) << c.selector << " " << c.count.AsString() << " " << c.unit;
        if (code == 0) {
            EXPECT_EQ(answer, c.answer) << c.count.AsString() << " " << c.unit;
        }
    }
}

TEST_F(PageTest, SearchReaderNamesAndGroups) {
    HDBSearchConditionParameter& form = process.searchForm;
    SetArgs({});
    EXPECT_EQ(form.GetLevel(), 0) << "no level: no group";
    // Group 1 uses bare names with the row number, such as "FID0"; group 2 puts its number and an
    // underscore before the row, as in "FID2_3". Groups count from 1 and rows from 0. The group's
    // own settings follow suit: "CC" for group 1, "CC2" for group 2.
    SetArgs({{"Level", LongValue(2)},
             {"OR", LongValue(1)},
             {"CC", LongValue(2)},
             {"CC2", LongValue(4)},
             {"FID0", TextValue("RNumber")},
             {"Text0", TextValue("12")},
             {"Text1", TextValue("plain")},
             {"Expr0", TextValue("EQ")},
             {"login0", TextValue("on")},
             {"FID2_3", TextValue("Creater")},
             {"Text2_3", TextValue("sato")},
             {"Expr2_3", TextValue("CO")},
             {"DaySpanExpr2_3", TextValue("MB")}});
    EXPECT_EQ(form.GetLevel(), 2);
    EXPECT_EQ(form.GetOR(1), 1);
    // "OR2" was not sent, and the "OR" of group 1 must not stand in for it.
    EXPECT_EQ(form.GetOR(2), 0);
    EXPECT_EQ(form.GetCC(2), 4);
    EXPECT_STREQ(form.GetFID(1, 0), "RNumber");
    EXPECT_STREQ(form.GetValue(1, 0), "12");
    EXPECT_STREQ(form.GetExpr(1, 0), "EQ");
    EXPECT_EQ(form.GetLogin(1, 0), 1);
    EXPECT_STREQ(form.GetFID(1, 1), "") << "no field";
    EXPECT_STREQ(form.GetValue(1, 1), "plain") << "the plain text without a field";
    EXPECT_EQ(form.GetLogin(1, 1), 0);
    // Row 3 is found although rows 0 to 2 of this group were not sent; the row number goes
    // straight into the name.
    EXPECT_STREQ(form.GetFID(2, 3), "Creater");
    EXPECT_STREQ(form.GetValue(2, 3), "sato");
    EXPECT_STREQ(form.GetExpr(2, 3), "CO");
    EXPECT_STREQ(form.GetDaySpanExpr(2, 3), "MB");
    // No "DaySpanValue2_3" was sent and the row is not a day span, so the answer is 1 and nothing
    // is raised.
    EXPECT_EQ(form.GetDaySpanValue(2, 3), 1);
    EXPECT_EQ(form.GetOR(3), 0);
    EXPECT_STREQ(form.GetFID(3, 0), "") << "a group other than 1 and 2 reads as none";
}

// A record-info date column ("CTime", "MTime", "LRCTime") is typed as a date-time without
// seconds from its split parts when its text says "Day"; any other text is kept.
TEST_F(PageTest, SearchReaderDateTimeColumns) {
    HDBSearchConditionParameter& form = process.searchForm;
    struct Case {
        const char* why;
        pagetest::Arguments args;
        int32_t code;
        const char* value;
    };
    // 2024/2/29 is a leap day and is accepted, the same day in 2023 raises 10415. The sent second,
    // 7, is dropped, and only the minute is padded to two digits. All parts missing gives an empty
    // value, but a single missing one is an error. 24:00 stays as typed and does not roll over to
    // the next day.
    const std::vector<Case> cases = {
        {"a keyword is kept", {{"FID0", TextValue("mtime")}, {"Text0", TextValue("ThisWeek")}}, 0, "ThisWeek"},
        {"typed parts",
         {{"FID0", TextValue("mtime")}, {"Text0", TextValue("day")}, {"Date0.Year", LongValue(2024)},
          {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(29)}, {"Time0.Hour", LongValue(9)},
          {"Time0.Minute", LongValue(5)}, {"Time0.Second", LongValue(7)}},
         0, "2024/2/29 9:05"},
        {"every part empty", {{"FID0", TextValue("CTime")}, {"Text0", TextValue("Day")}}, 0, ""},
        {"one part empty",
         {{"FID0", TextValue("LRCTime")}, {"Text0", TextValue("Day")}, {"Date0.Year", LongValue(2024)},
          {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(29)}, {"Time0.Hour", LongValue(9)}},
         10415, ""},
        {"a day past the month",
         {{"FID0", TextValue("CTime")}, {"Text0", TextValue("Day")}, {"Date0.Year", LongValue(2023)},
          {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(29)}, {"Time0.Hour", LongValue(9)},
          {"Time0.Minute", LongValue(0)}},
         10415, ""},
        {"24:00 ends a day",
         {{"FID0", TextValue("CTime")}, {"Text0", TextValue("Day")}, {"Date0.Year", LongValue(0)},
          {"Date0.Month", LongValue(1)}, {"Date0.Day", LongValue(1)}, {"Time0.Hour", LongValue(24)},
          {"Time0.Minute", LongValue(0)}},
         0, "0/1/1 24:00"},
    };
    for (const Case& c : cases) {
        SetArgs(c.args);
        std::string value;
        // The text is copied into a std::string inside the call, so the comparison below does not
        // depend on how long the form keeps its own.
        int32_t code = RaisedCode([&] { value = form.GetValue(1, 0); });
        EXPECT_EQ(code, c.code) << c.why;
        if (code == 0) {
            EXPECT_EQ(value, c.value) << c.why;
        }
    }
    // A day span on a date column: the count, checked.
    process.system.SetRequestTime(1700000000);
    // The request time set above falls on 14 November 2023, so three months back is well inside
    // the allowed range.
    SetArgs({{"FID0", TextValue("CTime")}, {"Text0", TextValue("DaySpan")}, {"DaySpanValue0", LongValue(3)},
             {"DaySpanExpr0", TextValue("MB")}});
    EXPECT_EQ(form.GetDaySpanValue(1, 0), 3);
    // The zero is refused here with the same code as in the DaySpans table, this time through the
    // form's getter.
    SetArgs({{"FID0", TextValue("CTime")}, {"Text0", TextValue("DaySpan")}, {"DaySpanValue0", LongValue(0)}});
    EXPECT_EQ(RaisedCode([&] { form.GetDaySpanValue(1, 0); }), 13912);
}

// "SetSearchDraft" fills a draft from the request's search form and saves it under a key;
// "GetSearchDraft" loads it back for the template.
TEST_F(PageTest, SearchDraftRoundTrip) {
    // The key from CreateSession ties the two commands together: the draft must be saved under it
    // before it can be loaded. The second row has text but no field, and it has to survive the
    // round trip with an empty FID. The backslashes at the end of the loop line keep its newline
    // off the page, so both conditions come out on one line.
    auto r = Run("'$k = $Command.CreateSession\n"
                 "'$r = $Command.SetSearchDraft $k\n"
                 "'set $d = $Command.GetSearchDraft $k\n"
                 "'for each $c in $d.Conditions\n"
                 "[$c.FID:$c.Text:$c.Expr]\\\\\n"
                 "'next\n"
                 "|$d.OR|\n",
                 {{"Level", LongValue(1)},
                  {"OR", LongValue(1)},
                  {"CC", LongValue(2)},
                  {"FID0", TextValue("Creater")},
                  {"Text0", TextValue("sato")},
                  {"Expr0", TextValue("CO")},
                  {"Text1", TextValue("free")},
                  {"Expr1", TextValue("EQ")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "[Creater:sato:CO][:free:EQ]|1|\n");
    // Calls the command directly with an empty argument list, without a template around it.
    HArgs none;
    EXPECT_TRUE(process.command.Call("GetSearchDraft", none).IsEmpty()) << "no key, no draft";
}

}  // namespace
