// The totaling form's reader: grouping slots read once and packed, the cross-table slot of
// level 1 only, the other operations read from the request when called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/form_readers.h"
#include "server/cgi_args.h"
#include "tests/pages/page_fixture.h"

namespace {

// Fills the request from scratch. The second test refills the same args under a living form, so
// clearing first is what makes an argument left out of the new list, such as Name or FID, read as
// missing.
void FillTotalingForm(HCGIArgs& args, const pagetest::Arguments& values) {
    args.RemoveAll();
    for (const auto& [name, value] : values) args.Add(name).SetValue(value);
}

// "field/graph/date format" of each of the three slots, and of levels 0 and 4.
std::string SlotsOf(HDBTotalingCGIParameter& form) {
    std::string out;
    // Runs one level past each end of the three slots. Every case expects "-//-" at levels 0 and
    // 4, so an out-of-range level must read as empty with its switch off.
    for (int32_t level = 0; level <= 4; ++level) {
        const HValue field = form.GetSubField(level), format = form.GetDateFormat(level);
        // A dash marks an empty value and "g" a switch that is on, so "CTime//ymd" is a grouping
        // by CTime without a graph and with the format ymd.
        out += (field.IsEmpty() ? std::string("-") : field.AsString()) + "/" + (form.GetGraph(level) ? "g" : "") + "/" +
               (format.IsEmpty() ? std::string("-") : format.AsString()) + (level < 4 ? " " : "");
    }
    return out;
}

TEST(TotalingForm, GroupingSlotsArePackedWithTheirGraphAndDateFormat) {
    struct Case {
        const char* why;
        pagetest::Arguments args;
        const char* slots;  // levels 0 to 4
    };
    // A slot's level need not match the number in the argument's name. In the third case SubFID2
    // is missing, so Graph2 and its "y" are dropped and the 9 of SubFID3 lands at level 2 with no
    // switch or format of its own. A switch sent as the text "1" counts as on, while "x" does not.
    const std::vector<Case> cases = {
        {"the first grouping empty: the second moves up with its switch and format",
         {{"SubFID1", TextValue("")}, {"Graph1", LongValue(1)}, {"DateFormatSubFID1", TextValue("y")},
          {"SubFID2", TextValue("5")}, {"Graph2", LongValue(1)}, {"DateFormatSubFID2", TextValue("ym")}},
         "-//- 5/g/ym -//- -//- -//-"},
        {"all three, in order",
         {{"SubFID1", LongValue(3)}, {"Graph1", LongValue(1)}, {"SubFID2", TextValue("CTime")},
          {"DateFormatSubFID2", TextValue("ymd")}, {"SubFID3", LongValue(7)}, {"Graph3", TextValue("1")}},
         "-//- 3/g/- CTime//ymd 7/g/- -//-"},
        {"a missing middle grouping drops its own switch",
         {{"SubFID1", TextValue("Creator")}, {"Graph2", LongValue(1)}, {"DateFormatSubFID2", TextValue("y")},
          {"SubFID3", LongValue(9)}},
         "-//- Creator//- 9//- -//- -//-"},
        {"a graph switch of 0 or text is off", {{"SubFID1", LongValue(4)}, {"Graph1", TextValue("x")}},
         "-//- 4//- -//- -//- -//-"},
        {"no grouping at all", {{"Graph1", LongValue(1)}, {"DateFormatSubFID1", TextValue("y")}},
         "-//- -//- -//- -//- -//-"},
    };
    for (const Case& c : cases) {
        HCGIArgs args;
        FillTotalingForm(args, c.args);
        // The slots are packed in the constructor, so the request has to be filled before this
        // line.
        HDBTolvaTotalingCGIParameter form(args);
        EXPECT_EQ(SlotsOf(form), c.slots) << c.why;
    }
}

TEST(TotalingForm, CrossFieldOfLevelOneAndTheRequestReadWhenCalled) {
    HCGIArgs args;
    FillTotalingForm(args, {{"HSubFID1", TextValue("8")}, {"DateFormatHSubFID1", TextValue("ym")},
                            {"HSubFID2", TextValue("9")}, {"Name", TextValue("Sales")}, {"Type", TextValue("Ave")},
                            {"FID", TextValue("12")}, {"SID", TextValue("s")}, {"Order", TextValue("1")},
                            {"CrossTable", LongValue(1)}});
    HDBTolvaTotalingCGIParameter form(args);
    EXPECT_STREQ(form.GetCrossField(1).AsString(), "8");
    EXPECT_STREQ(form.GetCrossDateFormat(1).AsString(), "ym");
    // HSubFID2 was sent as "9", so the empty cross field at level 2 shows that the argument is
    // ignored, not just absent.
    for (int32_t level : {0, 2, 3}) {
        EXPECT_TRUE(form.GetCrossField(level).IsEmpty()) << level;
        EXPECT_TRUE(form.GetCrossDateFormat(level).IsEmpty()) << level;
    }
    EXPECT_STREQ(form.GetName().AsString(), "Sales");
    EXPECT_STREQ(form.GetType().AsString(), "Ave");
    // FID was sent as text, so the type is checked as well as the number: the form hands it back
    // as a long.
    EXPECT_EQ(form.GetValueField().GetType(), kValueLong);
    EXPECT_EQ(form.GetValueField().AsInt(), 12);
    EXPECT_STREQ(form.GetSortName().AsString(), "s");
    EXPECT_TRUE(form.GetSortDirection());
    EXPECT_TRUE(form.IsCrossTable());

    // The slots stay as constructed; the rest follows the request.
    FillTotalingForm(args, {{"HSubFID1", TextValue("")}, {"DateFormatHSubFID1", TextValue("y")},
                            {"SubFID1", LongValue(3)}, {"Order", LongValue(0)}, {"CrossTable", TextValue("0")}});
    EXPECT_STREQ(form.GetCrossField(1).AsString(), "8");
    // The request now holds SubFID1 = 3, but this form was built when no grouping was sent.
    EXPECT_TRUE(form.GetSubField(1).IsEmpty());
    // The form still reads from args here, so args must outlive it.
    EXPECT_TRUE(form.GetName().IsEmpty());
    EXPECT_TRUE(form.GetValueField().IsEmpty()) << "no FID";
    EXPECT_FALSE(form.GetSortDirection());
    EXPECT_FALSE(form.IsCrossTable());
    // A new form over the same request packs the new values: 3 becomes slot 1, and the empty
    // HSubFID1 keeps "y" from being taken up.
    HDBTolvaTotalingCGIParameter again(args);
    EXPECT_TRUE(again.GetCrossField(1).IsEmpty()) << "an empty cross field leaves its format unread";
    EXPECT_TRUE(again.GetCrossDateFormat(1).IsEmpty());
    EXPECT_STREQ(again.GetSubField(1).AsString(), "3");
}

}  // namespace
