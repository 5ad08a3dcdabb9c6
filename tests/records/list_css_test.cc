// The record-list style sheets against bytes written out by hand: the Number column without
// formats (three lines), the omitted header background, "Font" and "Style" children, one rule per
// condition format in list order, the category column's grey cases, the print sheets with their
// point size, colour modes and mapping, the inline parts, hostile stored values, and a parse of a
// whole generated block by an independent CSS parser.
#include "records/list_css.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "objstore/stored_list.h"
#include "server/response_buffer.h"
#include "tests/objstore/store_fixture.h"

namespace {

// The tests run the style sheet writers of record lists and compare the CSS they write, mostly
// character by character. The fixture keeps one output buffer, one stored format and one column
// object whose id becomes the suffix of its selectors. A test fills the format through the
// helpers, hands it to a writer bound to the buffer, then takes the collected text, which empties
// the buffer for the next check. Format children and conditions pile up within a test, so later
// checks also see what earlier steps stored. The last test writes the sheets of several writers
// into one block and has an external parser read it.
class NumberedObject : public HObject {
public:
    explicit NumberedObject(uint32_t id) : m_id(id) {}
    uint32_t GetID() override { return m_id; }

private:
    uint32_t m_id;
};

// Field type numbers as the writers take them. That kURL equals the fixture's column id 3 is a
// coincidence: the type picks the declarations, the id only the selector.
constexpr int32_t kNumber = 2, kURL = 3, kString = 0, kDate = 8;

// Expected for URL and date columns too, since the default header does not depend on these types.
const char kNumberHeader[] =
    "#fieldname-3{font-weight:bold;text-align:center;background-color:#cccccc;white-space:nowrap;font-size:100%;}\n";
// Text and background have the same colour, so footer text blends into its cell.
const char kFooter[] = "#footer-3{white-space:nowrap;background-color:#cccccc;color:#cccccc;}\n";

class ListCSS : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The writers send their text to this response, and Take can read it back only while it is
        // buffered.
        out.BeginOutputBuffering(true, 0);
        format = StoredTarget("Format");
    }
    // The format's child name, made on first use, with the given properties.
    HTarget* Child(const char* name, std::initializer_list<std::pair<const char*, const char*>> props) {
        // A second call with the same name adds to the existing child rather than replacing it.
        HTarget* child = AsTarget(format->GetObject(name));
        if (child == nullptr) {
            child = New<HTarget>("Object");
            format->SetObject(name, child);
        }
        for (auto& p : props) child->SetProperty(p.first, p.second);
        return child;
    }
    HTarget* AddCondition(std::initializer_list<std::pair<const char*, const char*>> props) {
        // The list is made with the first condition, so a format without conditions has no
        // "Conditions" object at all.
        if (conditions == nullptr) {
            conditions = New<HContainerList>("List");
            format->SetObject("Conditions", conditions);
        }
        HTarget* condition = New<HTarget>("Object");
        for (auto& p : props) condition->SetProperty(p.first, p.second);
        conditions->AddTail(condition);
        return condition;
    }
    // Returns what was written since the last call. Buffering is begun again after the reset, with
    // the same arguments as in SetUp, so that one test can check several outputs in turn.
    std::string Take() {
        std::string text = out.GetPageText();
        out.ResetOutput();
        out.BeginOutputBuffering(true, 0);
        return text;
    }

    HResponse out;
    HTarget* format = nullptr;
    HContainerList* conditions = nullptr;
    NumberedObject field{3};
};

TEST_F(ListCSS, NumberColumnWithoutFormatIsThreeLines) {
    HDBRecordListCSSViewer writer(out);
    writer.WriteFieldRules(field, kNumber, nullptr, false);
    EXPECT_EQ(Take(), std::string(".record-value-3{text-align:right;white-space:nowrap;font-size:100%;}\n") +
                          kNumberHeader + kFooter);
    // The last argument drops the background from the header alone; the footer keeps its own.
    writer.WriteFieldRules(field, kNumber, nullptr, true);
    EXPECT_EQ(Take(), std::string(".record-value-3{text-align:right;white-space:nowrap;font-size:100%;}\n") +
                          "#fieldname-3{font-weight:bold;text-align:center;white-space:nowrap;font-size:100%;}\n" +
                          kFooter);
}

TEST_F(ListCSS, FontAndStyleChildren) {
    Child("Font", {{"Size", "2"}});
    // Underline is stored before Bold, yet bold is expected first: the order of declarations is
    // the writer's, not that of the properties.
    Child("Style", {{"Underline", "1"}, {"Bold", "1"}});
    HDBRecordListCSSViewer writer(out);
    writer.WriteFieldRules(field, kURL, format, false);
    EXPECT_EQ(Take(), std::string(".record-value-3{font-size:150%;font-weight:bold;text-decoration:underline;}\n") +
                          kNumberHeader + kFooter);
    // A URL column without format: only the normal size.
    writer.WritePart(kURL, nullptr, 0, false, nullptr);
    EXPECT_EQ(Take(), "font-size:100%;");
}

TEST_F(ListCSS, EveryFormatSettingAndTheHeaderFormat) {
    // The string type itself adds the monospace font, ahead of everything from the format. Size is
    // a relative step: -1 gives 80%, 1 gives 120%.
    Child("Cell", {{"BgColor", "#ffffcc"}, {"Align", "center"}, {"VAlign", "top"}, {"NoWrap", "1"}});
    Child("Font", {{"Size", "-1"}, {"Color", "#800000"}});
    Child("Style", {{"Italic", "1"}});
    // An empty BgColor falls back to the default #cccccc, and the expected header ends in nowrap
    // even though NoWrap is "0".
    Child("FieldName", {{"BgColor", ""}, {"Size", "1"}, {"Color", "white"}, {"NoWrap", "0"}});
    HDBRecordListCSSViewer writer(out);
    writer.WriteFieldRules(field, kString, format, false);
    EXPECT_EQ(Take(),
              ".record-value-3{font-family:monospace;background-color:#ffffcc;text-align:center;vertical-align:top;"
              "white-space:nowrap;font-size:80%;color:#800000;font-style:italic;}\n"
              "#fieldname-3{font-weight:bold;text-align:center;background-color:#cccccc;font-size:120%;color:white;"
              "white-space:nowrap;}\n" +
                  std::string(kFooter));
}

TEST_F(ListCSS, OneRulePerConditionFormatInListOrder) {
    // The date type already aligns left, so the cell's Align shows up as a second text-align. The
    // condition rules repeat both but leave out the cell's background.
    Child("Cell", {{"BgColor", "#ffffff"}, {"Align", "left"}});
    HTarget* first = AddCondition({{"BgColor", "#ffcccc"}, {"Size", "3"}, {"Bold", "1"}});
    // With no Size of its own, this condition gets 100%.
    HTarget* second = AddCondition({{"Color", "red"}, {"Underline", "1"}, {"Italic", "1"}});
    HDBRecordListCSSViewer writer(out);
    writer.WriteFieldRules(field, kDate, format, false);
    std::string expected =
        ".record-value-3{text-align:left;white-space:nowrap;background-color:#ffffff;text-align:left;font-size:100%;}\n" +
        std::string(kNumberHeader) + kFooter + ".record-value-3-" + std::to_string(first->GetID()) +
        "{text-align:left;white-space:nowrap;text-align:left;background-color:#ffcccc;font-size:200%;"
        "font-weight:bold;}\n" +
        ".record-value-3-" + std::to_string(second->GetID()) +
        "{text-align:left;white-space:nowrap;text-align:left;color:red;font-size:100%;font-style:italic;"
        "text-decoration:underline;}\n";
    EXPECT_EQ(Take(), expected);
    // The inline value part with a condition: the condition's style, not the cell background.
    writer.WritePart(kDate, format, 0, false, first);
    EXPECT_EQ(Take(), "text-align:left;white-space:nowrap;text-align:left;background-color:#ffcccc;font-size:200%;"
                      "font-weight:bold;");
    // Without a format no condition rules, whatever the conditions.
    writer.WriteFieldRules(field, kDate, nullptr, false);
    EXPECT_EQ(Take().find("record-value-3-"), std::string::npos);
}

TEST_F(ListCSS, RecordInfoColumns) {
    HDBRecordListCSSViewer writer(out);
    writer.WriteRecordInfoRules(RecordInfoKind::kRNumber, nullptr, false);
    EXPECT_EQ(Take(),
              ".record-value-number{text-align:right;white-space:nowrap;font-size:100%;}\n"
              "#fieldname-number{font-weight:bold;text-align:center;background-color:#cccccc;white-space:nowrap;"
              "font-size:100%;}\n"
              "#footer-number{white-space:nowrap;background-color:#cccccc;color:#cccccc;}\n");
    // Neither call may write anything, the first not even with a format. One Take covers both, so
    // output from either fails the check.
    writer.WriteRecordInfoRules(RecordInfoKind::kLRCTime, format, false);
    writer.WriteRecordInfoRules(RecordInfoKind::kNone, nullptr, false);
    EXPECT_EQ(Take(), "");
}

// Parts are bare declarations without selector, braces or newline: 0 is the value, 1 the header, 2
// the footer. Other numbers, below or above, write nothing.
TEST_F(ListCSS, InlineParts) {
    HDBRecordListCSSViewer writer(out);
    writer.WritePart(kNumber, nullptr, 0, false, nullptr);
    EXPECT_EQ(Take(), "text-align:right;white-space:nowrap;font-size:100%;");
    writer.WritePart(kNumber, nullptr, 1, true, nullptr);
    EXPECT_EQ(Take(), "font-weight:bold;text-align:center;white-space:nowrap;font-size:100%;");
    writer.WritePart(kNumber, nullptr, 2, false, nullptr);
    EXPECT_EQ(Take(), "white-space:nowrap;background-color:#cccccc;color:#cccccc;");
    writer.WritePart(kNumber, nullptr, 3, false, nullptr);
    writer.WritePart(kNumber, nullptr, -1, false, nullptr);
    EXPECT_EQ(Take(), "");
}

// The category column ignores the type's own alignment: neither Number's right nor the date's left
// appears in the value rule, and the header is aligned left.
TEST_F(ListCSS, CategoryColumnGreyCases) {
    HDBCategoryFieldCSSViewer writer(out);
    const std::string header =
        "#fieldname-3{font-weight:bold;text-align:left;background-color:#cccccc;white-space:nowrap;font-size:100%;}\n";
    writer.WriteFieldRules(field, kNumber, nullptr, false);
    EXPECT_EQ(Take(), ".record-value-3{white-space:nowrap;background-color:#f0f0f0;font-size:100%;}\n" + header + kFooter);
    // A format with none of the four children: grey, and no size.
    AddCondition({{"Bold", "1"}});
    writer.WriteFieldRules(field, kNumber, format, false);
    std::string text = Take();
    // Only the first line, the value rule, is compared. Without a newline, find gives npos, npos +
    // 1 wraps to 0, and the empty substring fails the check.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), ".record-value-3{white-space:nowrap;background-color:#f0f0f0;}\n");
    // The condition's rule has no grey and does get the 100% size that the value rule lacks.
    EXPECT_NE(text.find("{white-space:nowrap;font-size:100%;font-weight:bold;}\n"), std::string::npos) << text;
    // With a "Font" child the format's style instead.
    Child("Font", {{"Size", "1"}});
    writer.WriteFieldRules(field, kDate, format, false);
    text = Take();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), ".record-value-3{white-space:nowrap;font-size:120%;}\n");
}

TEST_F(ListCSS, PrintSheets) {
    {
        // The arguments after the response are the point size, the colour mode and the mapping.
        // The default header grey #cccccc becomes #969696 under mapping 1, even in mode 0.
        HDBRecordListPrintCSSViewer writer(out, 9, 0, 1);
        writer.WriteFieldRules(field, kNumber, nullptr, false);
        EXPECT_EQ(Take(),
                  ".record-value-3{font-size:9pt;text-align:right;white-space:nowrap;}\n"
                  "#fieldname-3{font-weight:bold;text-align:center;font-size:9pt;background-color:#969696;}\n"
                  "#footer-3{white-space:nowrap;background-color:#969696;color:#cccccc;font-size:9pt;}\n");
    }
    Child("Cell", {{"BgColor", "#FFCCFF"}, {"VAlign", "bottom"}});
    // The print sheets show neither this Size nor the Bold below; the writer's point size stands
    // in for any stored size.
    Child("Font", {{"Size", "3"}, {"Color", "blue"}});
    Child("Style", {{"Bold", "1"}});
    Child("FieldName", {{"BgColor", "#f0f0f0"}, {"Color", "black"}});
    struct Case {
        int32_t mode, mapping;
        const char *value, *header, *footerBackground;
    };
    // Mode 0 leaves out the format's colours, mode 1 writes them. Mapping 1 changes backgrounds
    // only: #FFCCFF becomes #cc99ff and #f0f0f0 becomes #c0c0c0, while blue, black and the
    // footer's text colour stay. The footer background follows the default grey, never the
    // "FieldName" colour.
    const Case cases[] = {
        {0, 0, "{font-size:10pt;vertical-align:bottom;}", "font-size:10pt;background-color:#cccccc;}", "#cccccc"},
        {0, 1, "{font-size:10pt;vertical-align:bottom;}", "font-size:10pt;background-color:#969696;}", "#969696"},
        {1, 0, "{font-size:10pt;vertical-align:bottom;background-color:#FFCCFF;color:blue;}",
         "font-size:10pt;background-color:#f0f0f0;color:black;}", "#cccccc"},
        {1, 1, "{font-size:10pt;vertical-align:bottom;background-color:#cc99ff;color:blue;}",
         "font-size:10pt;background-color:#c0c0c0;color:black;}", "#969696"},
    };
    for (const Case& c : cases) {
        HDBRecordListPrintCSSViewer writer(out, 10, c.mode, c.mapping);
        writer.WriteFieldRules(field, kURL, format, false);
        EXPECT_EQ(Take(), std::string(".record-value-3") + c.value + "\n#fieldname-3{font-weight:bold;text-align:center;" +
                              c.header + "\n#footer-3{white-space:nowrap;background-color:" + c.footerBackground +
                              ";color:#cccccc;font-size:10pt;}\n")
            << c.mode << c.mapping;
    }
    // The category print header is left-aligned; the rest is the list print writer's.
    HDBCategoryFieldPrintCSSViewer category(out, 9, 0, 0);
    category.WritePart(kNumber, nullptr, 1, false, nullptr);
    EXPECT_EQ(Take(), "font-weight:bold;text-align:left;font-size:9pt;background-color:#cccccc;");
}

TEST_F(ListCSS, HostileStoredValuesLeaveNoDeclaration) {
    Child("Cell", {{"BgColor", "red;}</style><script>alert(1)</script>"}, {"Align", "left\";x"}});
    Child("Font", {{"Color", "#fff}body{display:none"}});
    Child("FieldName", {{"BgColor", "\\3c"}, {"Color", "a'b"}});
    AddCondition({{"BgColor", "{"}, {"Color", "<"}});
    HDBRecordListCSSViewer writer(out);
    writer.WriteFieldRules(field, kURL, format, false);
    std::string text = Take();
    // None of the default declarations contains these pieces, so finding one means a stored value
    // got through, whole or in part.
    for (const char* bad : {"<", "\"", "'", "\\", "red", "body", "#fff"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in " << text;
}

// The generated block read by tinycss2 (an independent parser): no parse error anywhere, and
// every declaration is one the writers meant to write.
TEST_F(ListCSS, GeneratedBlockParses) {
    // Debian's python3, where tools/install-deps.sh puts python3-tinycss2.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import tinycss2'"), 0) << "run tools/install-deps.sh";
    // Mixed-case hex and, below, a colour with parentheses, commas and spaces must parse as well
    // as the plain forms.
    Child("Cell", {{"BgColor", "#FfCcCc"}, {"Align", "right"}, {"NoWrap", "1"}});
    Child("Font", {{"Size", "-2"}, {"Color", "rgb(1, 2, 3)"}});
    Child("FieldName", {{"BgColor", "x;}</style>"}});
    AddCondition({{"BgColor", "#abc"}, {"Bold", "1"}});
    AddCondition({{"Color", "}{"}});
    {
        // All writers share the one response, so a single Take yields the whole block.
        HDBRecordListCSSViewer list(out);
        list.WriteFieldRules(field, kNumber, format, false);
        list.WriteRecordInfoRules(RecordInfoKind::kMTime, format, true);
        HDBCategoryFieldCSSViewer category(out);
        category.WriteFieldRules(field, kString, format, false);
        HDBRecordListPrintCSSViewer print(out, 9, 1, 1);
        print.WriteFieldRules(field, kDate, format, false);
    }
    std::string path = ::testing::TempDir() + "list_css_block.css";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // parser opens it.
    std::ofstream(path) << Take();
    // Collects each top-level item that is not a plain rule and each item inside a rule that is
    // not a declaration. The minimum of 12 is four writer calls times value, header and footer
    // rule; it keeps an empty or cut-off block from passing.
    const std::string script =
        "import sys, tinycss2\n"
        "rules = tinycss2.parse_stylesheet(open(sys.argv[1]).read(), skip_whitespace=True)\n"
        "bad = [r for r in rules if r.type != 'qualified-rule']\n"
        "for r in rules:\n"
        "    if r.type != 'qualified-rule': continue\n"
        "    for d in tinycss2.parse_declaration_list(r.content, skip_whitespace=True):\n"
        "        if d.type != 'declaration': bad.append(d)\n"
        "sys.exit(1 if bad or len(rules) < 12 else 0)\n";
    std::string scriptPath = ::testing::TempDir() + "list_css_check.py";
    std::ofstream(scriptPath) << script;
    EXPECT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + path).c_str()), 0);
}

}  // namespace
