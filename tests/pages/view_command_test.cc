// "View" through templates where the test must hold what the methods pass on: each style-sheet
// method writes exactly what its writer writes when called with the view, the column (a field id
// given as the request's text), and the options in their places; the format forms' arguments each
// stored in its place; and the first date of a calendar for every start word in every month of a
// year set as the request's date, with python3 as the month oracle.
#include <functional>
#include <string>
#include <vector>

#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/fields.h"
#include "model/views.h"
#include "records/list_css.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/python_oracle.h"

namespace {

using pagetest::Arguments;
using pagetest::PageTest;

class ViewCommandPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        inner = MakeRootLibrary("Lib", library);
        number = static_cast<int32_t>(CreateField(inner, FieldType::kNumber)->GetID());
        view = CreateView(library, "Styled");
        HDBView* styled = GetViews(inner)->GetView(view);
        // Formats that every writer turns into declarations: colours, width, sizes, a header.
        for (HObject* format : {styled->GetOrCreateFieldFormat(number), styled->GetOrCreateRecordInfoFormat(2)}) {
            SetCellFormat(format, 80, "#ffeeee", "center", "top", 1, 0);
            SetFontFormat(format, 2, "#0000ff");
            SetStyleFormat(format, 1, 0, 1);
            SetFieldNameFormat(format, "#eeeeee", 1, "#333333", 1);
        }
        HDBConditionFormat* condition = styled->GetOrCreateRecordInfoFormatConditions(2)->NewConditionFormat();
        condition->SetName("Old");
        condition->SetColor("#ff0000");
        condition->SetBold(1);
        conditionId = static_cast<int32_t>(condition->GetID());
    }
    // What a writer writes into the page on its own.
    std::string Direct(const std::function<void(HResponse&)>& write) {
        HResponse& out = process.server.GetRequest().GetResponse();
        out.ResetOutput();
        out.BeginOutputBuffering(true, 0);
        write(out);
        return out.GetPageText();
    }
    // What the template call writes, with the view and the column as request texts.
    std::string ThroughTemplate(const std::string& call, const std::string& column) {
        const pagetest::PageResult r =
            Run("'$r = $Command.View." + call + "\n",
                {{"DID", LongValue(library)}, {"V", TextValue(std::to_string(view).c_str())},
                 {"C", TextValue(column.c_str())}});
        EXPECT_EQ(r.error, 0) << call;
        return r.page;
    }
    HDBView* View() { return GetViews(inner)->GetView(view); }
    HObject* Condition() { return View()->GetRecordInfoFormatConditions(2)->GetConditionFormat(conditionId); }

    HObject* inner = nullptr;
    int32_t library = 0, number = 0, view = 0, conditionId = 0;
};

struct StyleCase {
    const char* call;  // the template call after "View."
    std::string column;
    std::function<void(HResponse&, HObject* inner, HDBView* view, const HValue& column)> direct;
};

TEST_F(ViewCommandPageTest, EachStyleMethodPassesItsWriterTheViewColumnAndOptions) {
    const std::string field = std::to_string(number);
    using V = HDBView;
    const std::vector<StyleCase> cases = {
        {"RecordListCSS $V $C 1", field,
         [](HResponse& out, HObject* in, V* v, const HValue& c) { HDBRecordListCSSViewer(out).WriteColumnRules(in, v, c, true); }},
        {"RecordListCSS $V $C 0", "CTime",
         [](HResponse& out, HObject* in, V* v, const HValue& c) { HDBRecordListCSSViewer(out).WriteColumnRules(in, v, c, false); }},
        {"RecordListPrintCSS $V $C 9 1 0", field,
         [](HResponse& out, HObject* in, V* v, const HValue& c) {
             HDBRecordListPrintCSSViewer(out, 9, 1, 0).WriteColumnRules(in, v, c, false);
         }},
        {"RecordListPrintCSS $V $C 11 0 1", "CTime",
         [](HResponse& out, HObject* in, V* v, const HValue& c) {
             HDBRecordListPrintCSSViewer(out, 11, 0, 1).WriteColumnRules(in, v, c, false);
         }},
        {"CategoryFieldCSS $V $C", field,
         [](HResponse& out, HObject* in, V* v, const HValue& c) { HDBCategoryFieldCSSViewer(out).WriteColumnRules(in, v, c, false); }},
        {"CategoryFieldPrintCSS $V $C 10 1 1", field,
         [](HResponse& out, HObject* in, V* v, const HValue& c) {
             HDBCategoryFieldPrintCSSViewer(out, 10, 1, 1).WriteColumnRules(in, v, c, false);
         }},
        {"InlineStyle $V $C 1 \"\" 1", field,
         [](HResponse& out, HObject* in, V* v, const HValue& c) { HDBRecordListCSSViewer(out).WriteColumnPart(in, v, c, 1, true, nullptr); }},
        {"InlineStyle $V $C 2 \"\" 0", "CTime",
         [](HResponse& out, HObject* in, V* v, const HValue& c) { HDBRecordListCSSViewer(out).WriteColumnPart(in, v, c, 2, false, nullptr); }},
    };
    for (const StyleCase& c : cases) {
        const HValue column = c.column == field ? LongValue(number) : TextValue(c.column.c_str());
        const std::string expected = Direct([&](HResponse& out) { c.direct(out, inner, View(), column); });
        ASSERT_FALSE(expected.empty()) << c.call << ": the writer writes something for this column";
        EXPECT_EQ(ThroughTemplate(c.call, c.column), expected) << c.call << " " << c.column;
    }

    // The print options are not interchangeable, so a swap would show above.
    EXPECT_NE(Direct([&](HResponse& out) { HDBRecordListPrintCSSViewer(out, 9, 1, 0).WriteColumnRules(inner, View(), LongValue(number), false); }),
              Direct([&](HResponse& out) { HDBRecordListPrintCSSViewer(out, 9, 0, 1).WriteColumnRules(inner, View(), LongValue(number), false); }));
    // No view: the writer runs without one; the category writers write nothing for a text.
    EXPECT_EQ(Run("'$r = $Command.View.CategoryFieldCSS $V \"CTime\"\n", {{"DID", LongValue(library)}, {"V", LongValue(view)}}).page, "");
    const std::string withoutView = Direct([&](HResponse& out) {
        HDBRecordListCSSViewer(out).WriteColumnRules(inner, nullptr, LongValue(number), false);
    });
    EXPECT_EQ(Run("'$r = $Command.View.RecordListCSS 9999 $C 0\n", {{"DID", LongValue(library)}, {"C", TextValue(std::to_string(number).c_str())}}).page,
              withoutView);
}

// The value part of a cell with a condition format object applied.
TEST_F(ViewCommandPageTest, InlineStylePassesTheConditionObject) {
    const std::string expected = Direct([&](HResponse& out) {
        HDBRecordListCSSViewer(out).WriteColumnPart(inner, View(), TextValue("CTime"), 0, false, Condition());
    });
    const std::string plain = Direct([&](HResponse& out) {
        HDBRecordListCSSViewer(out).WriteColumnPart(inner, View(), TextValue("CTime"), 0, false, nullptr);
    });
    ASSERT_NE(expected, plain);
    const pagetest::PageResult r =
        Run("'set $c = $System.DB.Databases.$DID.InnerRead.Views.$V.FormatCTime.Conditions.$K\n"
            "'$r = $Command.View.InlineStyle $V \"CTime\" 0 $c 0\n",
            {{"DID", LongValue(library)}, {"V", LongValue(view)}, {"K", LongValue(conditionId)}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, expected);
}

// Every argument of the format form lands in its own place of the column's format; the thumbnail,
// date-time type and file settings only when their switch argument is sent. The bulk form takes
// a field id sent as text.
TEST_F(ViewCommandPageTest, FormatsStoreEachFormArgumentInItsPlace) {
    const Arguments column = {{"DID", LongValue(library)}, {"VID", LongValue(view)}, {"FID", LongValue(number)}};
    auto format = [&](const char* call, Arguments args) {
        args.insert(args.end(), column.begin(), column.end());
        EXPECT_EQ(Run(std::string("'$r = $Command.View.") + call + "\n", args).error, 0) << call;
        return View()->GetFieldFormat(number);
    };
    HObject* stored = format("Format", {{"Width", LongValue(81)},
                                        {"BgColor", TextValue("#010101")},
                                        {"Align", TextValue("right")},
                                        {"VAlign", TextValue("bottom")},
                                        {"Wrap", LongValue(0)},
                                        {"Chop", LongValue(5)},
                                        {"Size", LongValue(13)},
                                        {"Color", TextValue("#020202")},
                                        {"Bold", LongValue(2)},
                                        {"Italic", LongValue(3)},
                                        {"Underline", LongValue(4)},
                                        {"FieldNameBgColor", TextValue("#030303")},
                                        {"FieldNameSize", LongValue(7)},
                                        {"FieldNameColor", TextValue("#040404")},
                                        {"FieldNameWrap", LongValue(1)},
                                        {"FormatThumbnail", LongValue(1)},
                                        {"Thumbnail", LongValue(6)},
                                        {"ThumbWidth", LongValue(41)},
                                        {"ThumbHeight", LongValue(42)},
                                        {"FormatType", LongValue(1)},
                                        {"Type", TextValue("ymd")},
                                        {"FormatFile", LongValue(1)},
                                        {"Inline", LongValue(8)}});
    ASSERT_NE(stored, nullptr);
    const struct {
        const char* child;  // null: the format itself
        const char* key;
        HValue value;
    } places[] = {
        {"Cell", "Width", LongValue(81)},          {"Cell", "BgColor", TextValue("#010101")},
        {"Cell", "Align", TextValue("right")},     {"Cell", "VAlign", TextValue("bottom")},
        {"Cell", "NoWrap", LongValue(1)},          {"Cell", "Chop", LongValue(5)},
        {"Font", "Size", LongValue(13)},           {"Font", "Color", TextValue("#020202")},
        {"Style", "Bold", LongValue(2)},           {"Style", "Italic", LongValue(3)},
        {"Style", "Underline", LongValue(4)},      {"FieldName", "BgColor", TextValue("#030303")},
        {"FieldName", "Size", LongValue(7)},       {"FieldName", "Color", TextValue("#040404")},
        {"FieldName", "NoWrap", HValue()},         {"Thumbnail", "Thumbnail", LongValue(6)},
        {"Thumbnail", "Width", TextValue("41")},   {"Thumbnail", "Height", TextValue("42")},
        {nullptr, "Type", TextValue("ymd")},       {nullptr, "Inline", LongValue(8)},
    };
    auto check = [&](const char* why) {
        for (const auto& p : places) {
            HObject* holder = p.child != nullptr ? stored->GetObject(p.child) : stored;
            ASSERT_NE(holder, nullptr) << why << " " << p.child;
            EXPECT_EQ(holder->GetProperty(p.key), p.value) << why << " " << (p.child ? p.child : "") << "." << p.key;
        }
    };
    check("Format");

    // Without its switch the thumbnail or type argument changes nothing.
    stored = format("Format", {{"Width", LongValue(81)},           {"BgColor", TextValue("#010101")},
                               {"Align", TextValue("right")},      {"VAlign", TextValue("bottom")},
                               {"Chop", LongValue(5)},             {"Size", LongValue(13)},
                               {"Color", TextValue("#020202")},    {"Bold", LongValue(2)},
                               {"Italic", LongValue(3)},           {"Underline", LongValue(4)},
                               {"FieldNameBgColor", TextValue("#030303")}, {"FieldNameSize", LongValue(7)},
                               {"FieldNameColor", TextValue("#040404")},   {"FieldNameWrap", LongValue(1)},
                               {"Thumbnail", LongValue(0)},        {"ThumbWidth", LongValue(99)},
                               {"Type", TextValue("hm")},          {"FormatFile", LongValue(1)},
                               {"Inline", LongValue(8)}});
    check("without switches");

    // The bulk form: a field id sent as text names the field.
    stored = format("SetFormats", {{"FIDS", TextValue(std::to_string(number).c_str())}, {"Width", LongValue(90)}});
    EXPECT_EQ(stored->GetObject("Cell")->GetProperty("Width"), LongValue(90));
}

// The first date of a calendar by its "StartMonth", on the 17th of every month of 2026 (so that
// "before3" in March is December 2025 and "after2" in November January 2027).
TEST_F(ViewCommandPageTest, StartDateOfEveryStartWordInEveryMonth) {
    const std::vector<oracle::Row> rows = oracle::Rows(
        "-", "import datetime\n"
             "def day(y, m, d):\n"
             "    x = datetime.date(y, m, d)\n"
             "    return 'da.%d.%d.%d' % (x.year, x.month, x.day)\n"
             "words = [('', 0), ('lastmonth', -1), ('before2', -2), ('before3', -3), ('nextmonth', 1),\n"
             "         ('after2', 2), ('AFTER3', 3)]\n"
             "for m in range(1, 13):\n"
             "    for word, shift in words:\n"
             "        y, mm = divmod(2026 * 12 + m - 1 + shift, 12)\n"
             "        print(m, word or '-', day(y, mm + 1, 1), sep='\\t')\n"
             "    print(m, 'pos', day(2026, m, 1), sep='\\t')\n"
             "    print(m, 'other', day(2026, m, 17), sep='\\t')\n");
    ASSERT_EQ(rows.size(), 12u * 9u);
    for (const oracle::Row& row : rows) {
        HDateTime noon{};
        noon.Set(2026, std::stoi(row.at(0)), 17, 12, 0, 0, 0);
        process.system.SetRequestTime(noon.ToTime());
        // "pos" here without "StartPos": a fixed month that was never set starts this month.
        View()->SetStartMonth(row.at(1) == "-" ? "" : row.at(1).c_str());
        const pagetest::PageResult r =
            Run("'$r = $Command.View.GetStartDate\n[$r]", {{"DID", LongValue(library)}, {"VID", LongValue(view)}});
        EXPECT_EQ(r.page, "[" + row.at(2) + "]") << "month " << row[0] << " " << row[1];
    }
    View()->SetStartMonth("pos");
    View()->SetStartPos(2019, 4);
    EXPECT_EQ(Run("'$r = $Command.View.GetStartDate\n[$r]", {{"DID", LongValue(library)}, {"VID", LongValue(view)}}).page,
              "[da.2019.4.1]");
}

}  // namespace
