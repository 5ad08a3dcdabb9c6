// The record-page and edit-form style sheets against bytes written out by hand: a Text field
// without format, a full format with its condition formats, the "Layout" flag on field headers
// but never on the record-info header, the edit form's value rules by type and write right, the
// comment rule (one size smaller in green; 90 per cent on Netscape 4), print with colour mode 0
// and 1 and the colour map, and hostile stored values left out.
#include "records/form_css.h"

#include <gtest/gtest.h>

#include <string>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "server/response_buffer.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/script/fresh_run.h"

namespace {

// Builds one library with a form view, stores formats on fields, and compares the exact text that
// the record-page, edit-form and print writers put into a buffered response. A test creates
// fields, hangs settings on the form view's format objects, calls a writer and then collects the
// text. The writers read the stored formats when a rule is written, so the settings have to be in
// place before that call. The comparisons cover the order of the declarations too, because a later
// declaration overrides an earlier one in the same rule.
class FormCSS : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        users.current = 10;
        library = Number(MakeLibrary("Orders"));
        form = GetFormViewOrThrow(Inner(), CreateFormView(library, "Form"));
        out.BeginOutputBuffering(true, 0);
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field(FieldType type) { return CreateField(Inner(), type); }
    std::string Id(HObject* object) { return std::to_string(object->GetID()); }
    // Creates the field's format in the form view when it is missing, so an empty list still
    // leaves a format behind. That matters: the edit form writes an empty header rule for a field
    // with a bare format, but a sized one without a form view.
    HObject* Format(HDBField* field, std::initializer_list<std::pair<const char*, HValue>> props) {
        return Set(form->GetOrCreateFieldFormat(field->GetID()), props);
    }
    // Returns the object it was given, so that calls can be nested around the getters of
    // sub-formats.
    static HObject* Set(HObject* object, std::initializer_list<std::pair<const char*, HValue>> props) {
        for (const auto& p : props) object->SetProperty(p.first, p.second);
        return object;
    }
    // Each call adds a further condition format. Its object ID becomes the last part of the
    // selector, as in ".record-value-<field>-<condition>".
    HObject* Condition(HObject* format, std::initializer_list<std::pair<const char*, HValue>> props) {
        return Set(GetOrCreateFormatConditions(format)->NewConditionFormat(), props);
    }
    // Empties the buffer and starts buffering again, so each comparison sees just the text written
    // since the previous call. Without the reset, rules of earlier writes would lead the next
    // result.
    std::string Take() {
        std::string text = out.GetPageText();
        out.ResetOutput();
        out.BeginOutputBuffering(true, 0);
        return text;
    }

    int32_t library = 0;
    HDBFormView* form = nullptr;
    HResponse out;
};

// Holds for a header without a stored name format. The alignment stands before the background
// here, while a header with a name format has them the other way round, so this constant cannot
// serve for those. The selector is put in front by the caller.
const char kDefaultHeader[] = "{font-weight:bold;text-align:left;background-color:#cccccc;font-size:100%;}\n";

}  // namespace

TEST_F(FormCSS, RecordPageRules) {
    // A Text field without format, with and without a form view.
    HDBField* text = Field(FieldType::kText);
    // A form view that holds no format for the field must give the same bytes as no form view at
    // all.
    const std::string expected = ".record-value-" + Id(text) +
                                 "{background-color:#ffffff;text-align:left;vertical-align:top;font-family:monospace;"
                                 "font-size:100%;}\n#fieldname-" + Id(text) + kDefaultHeader;
    HDBRecordViewCSSViewer(out, nullptr).WriteFieldRules(*text);
    EXPECT_EQ(Take(), expected);
    HDBRecordViewCSSViewer(out, form).WriteFieldRules(*text);
    EXPECT_EQ(Take(), expected);

    // A Number field with every setting and two condition formats, one of them hostile.
    HDBField* number = Field(FieldType::kNumber);
    // Stored settings are appended after the type's defaults and win by coming later:
    // "text-align:left" from the default is followed by "text-align:right". Size is a step, not a
    // percentage: 2 gives 150%, 1 gives 120%, 0 gives 100% and -2 gives 60%.
    HObject* format = Format(number, {{"BgColor", Text("#f0f0f0")}, {"Align", Text("right")}, {"VAlign", Text("middle")},
                                      {"NoWrap", Long(1)}, {"Size", Long(2)}, {"Color", Text("red")}, {"Bold", Long(1)},
                                      {"Italic", Long(1)}, {"Underline", Long(1)}});
    // Only three settings are stored, so bold, the grey background and left alignment stay as the
    // header's defaults.
    Set(GetFieldNameFormatObject(format), {{"VAlign", Text("bottom")}, {"Size", Long(-2)}, {"Color", Text("#333333")}});
    // A condition rule repeats the defaults and the field's alignment and wrapping, but not its
    // background, size, colour or font style. Hence 120% from its own Size and no italic or
    // underline.
    HObject* first = Condition(format, {{"BgColor", Text("#ffcccc")}, {"Size", Long(1)}, {"Bold", Long(1)}});
    // The first value would close the rule and open another, the second would end the style
    // element. Both declarations are dropped while the rule itself is still written; with no Size
    // of its own it gets 100%, not the field's 150%.
    HObject* second = Condition(format, {{"BgColor", Text("red;}body{x")}, {"Color", Text("</style>")}});
    const std::string n = Id(number);
    // Number brings its own nowrap, and the NoWrap setting adds a second one in the alignment
    // part, so the declaration appears twice.
    const std::string base = "background-color:#ffffff;text-align:left;white-space:nowrap;";
    const std::string align = "text-align:right;vertical-align:middle;white-space:nowrap;";
    HDBRecordViewCSSViewer(out, form).WriteFieldRules(*number);
    EXPECT_EQ(Take(), ".record-value-" + n + "{" + base + "background-color:#f0f0f0;" + align +
                          "font-size:150%;color:red;font-weight:bold;font-style:italic;text-decoration:underline;}\n"
                          "#fieldname-" + n + "{font-weight:bold;background-color:#cccccc;text-align:left;"
                          "vertical-align:bottom;font-size:60%;color:#333333;}\n"
                          ".record-value-" + n + "-" + Id(first) + "{" + base + align +
                          "background-color:#ffcccc;font-size:120%;font-weight:bold;}\n"
                          ".record-value-" + n + "-" + Id(second) + "{" + base + align + "font-size:100%;}\n");
}

TEST_F(FormCSS, LayoutFlagAndRecordInfo) {
    // The flag adds nowrap to a header that has a stored name format. The second field below has
    // none and keeps the plain default header.
    form->SetProperty("Layout", Long(1));
    HDBField* named = Field(FieldType::kDate);
    Set(GetFieldNameFormatObject(Format(named, {})), {{"Align", Text("center")}});
    HDBField* plain = Field(FieldType::kBoolean);
    HDBRecordViewCSSViewer writer(out, form);
    writer.WriteFieldRules(*named);
    EXPECT_EQ(Take(), ".record-value-" + Id(named) +
                          "{background-color:#ffffff;text-align:left;white-space:nowrap;font-size:100%;}\n"
                          "#fieldname-" + Id(named) +
                          "{font-weight:bold;background-color:#cccccc;text-align:center;white-space:nowrap;"
                          "font-size:100%;}\n");
    writer.WriteFieldRules(*plain);
    EXPECT_EQ(Take(), ".record-value-" + Id(plain) + "{background-color:#ffffff;text-align:left;font-size:100%;}\n"
                          "#fieldname-" + Id(plain) + kDefaultHeader);

    // The record-info header ignores the layout flag; its display types are fixed.
    Set(GetFieldNameFormatObject(form->GetOrCreateRecordInfoFormat(1)), {{"Color", Text("blue")}});
    writer.WriteRecordInfoRules(RecordInfoKind::kRNumber);
    EXPECT_EQ(Take(), ".record-value-number{background-color:#ffffff;text-align:left;white-space:nowrap;font-size:100%;}\n"
                      "#fieldname-number{font-weight:bold;background-color:#cccccc;text-align:left;font-size:100%;"
                      "color:blue;}\n");
    writer.WriteRecordInfoRules(RecordInfoKind::kCreater);
    EXPECT_EQ(Take(), ".record-value-creator{background-color:#ffffff;text-align:left;font-family:monospace;"
                      "font-size:100%;}\n#fieldname-creator" + std::string(kDefaultHeader));
    // Neither kind writes a rule. The buffer was emptied just before, so one empty result covers
    // both calls.
    writer.WriteRecordInfoRules(RecordInfoKind::kLRCTime);
    writer.WriteRecordInfoRules(RecordInfoKind::kNone);
    EXPECT_EQ(Take(), "");
}

TEST_F(FormCSS, EditFormRules) {
    HDBField* radio = Field(FieldType::kRadio);
    HDBField* string = Field(FieldType::kString);
    HDBField* number = Field(FieldType::kNumber);
    // With this entry the value rule gains a font size, as for a value that is displayed; the
    // String and Radio fields without it get none.
    SetObjectAccessEntry(number, Inner(), Text("All"), true, false);
    HDBField* shown = Field(FieldType::kString);
    SetObjectAccessEntry(shown, Inner(), Text("All"), true, false);
    Format(shown, {{"NoWrap", Long(1)}});
    // This NoWrap belongs to the header alone. The nowrap in the String's value rule comes without
    // any format, as the Netscape test shows.
    Set(GetFieldNameFormatObject(Format(string, {})), {{"NoWrap", Long(1)}});
    // A stored comment format replaces the green default entirely: with Size 1 and no colour the
    // comment is 120% and black, not green.
    Set(GetCommentFormatObject(Format(radio, {})), {{"Size", Long(1)}});
    Set(GetCommentFormatObject(Format(number, {})), {{"Size", Long(-2)}, {"Color", Text("navy")}});

    HDBRecordEditCSSViewer writer(out, form);
    const std::string green = "{font-size:80%;color:green;}\n";
    struct Case {
        HDBField* field;
        std::string expected;
    } cases[] = {
        {radio, "#fieldname-" + Id(radio) + "{}\n.record-value-" + Id(radio) + "{}\n.comment-" + Id(radio) +
                    "{font-size:120%;color:#000000;}\n"},
        {string, "#fieldname-" + Id(string) + "{white-space:nowrap;}\n.record-value-" + Id(string) +
                     "{white-space:nowrap;}\n.comment-" + Id(string) + green},
        {number, "#fieldname-" + Id(number) + "{}\n.record-value-" + Id(number) +
                     "{white-space:nowrap;font-size:100%;}\n.comment-" + Id(number) + "{font-size:60%;color:navy;}\n"},
        {shown, "#fieldname-" + Id(shown) + "{}\n.record-value-" + Id(shown) + "{white-space:nowrap;font-size:100%;}\n"
                    ".comment-" + Id(shown) + green},
    };
    for (const Case& c : cases) {
        writer.WriteFieldRules(*c.field);
        EXPECT_EQ(Take(), c.expected);
    }
    // Without a form view: the header's normal size, the comment in green one step smaller.
    HDBRecordEditCSSViewer(out, nullptr).WriteFieldRules(*number);
    EXPECT_EQ(Take(), "#fieldname-" + Id(number) + "{font-size:100%;}\n.record-value-" + Id(number) +
                          "{white-space:nowrap;font-size:100%;}\n.comment-" + Id(number) + green);
}

TEST_F(FormCSS, CommentIsNinetyPerCentOnNetscape4) {
    // The browser test keeps its first answer for the process: asked here first.
    if (!IsFreshRun()) {
        EXPECT_EQ(RunTestFreshly({}), 0);
        return;
    }
    setenv("HTTP_USER_AGENT", "Mozilla/4.78 [ja] (Win98; I)", 1);
    HDBField* field = Field(FieldType::kString);
    HDBRecordEditCSSViewer(out, nullptr).WriteFieldRules(*field);
    EXPECT_EQ(Take(), "#fieldname-" + Id(field) + "{font-size:100%;}\n.record-value-" + Id(field) +
                          "{white-space:nowrap;}\n.comment-" + Id(field) + "{font-size:90%;color:green;}\n");
}

TEST_F(FormCSS, PrintColourModesAndMapping) {
    HDBField* string = Field(FieldType::kString);
    // Size and Bold leave no trace in the expected print rules: the point size replaces the
    // relative one.
    HObject* format = Format(string, {{"BgColor", Text("#F0F0F0")}, {"Align", Text("right")}, {"Size", Long(3)},
                                      {"Color", Text("red")}, {"Bold", Long(1)}});
    Set(GetFieldNameFormatObject(format), {{"BgColor", Text("#ffccff")}, {"VAlign", Text("bottom")}, {"Color", Text("#333333")}});
    HObject* condition = Condition(format, {{"BgColor", Text("#ffcccc")}, {"Color", Text("green")}});
    HDBField* bare = Field(FieldType::kNumber);
    const std::string s = Id(string), c = Id(condition), b = Id(bare);
    const std::string base = "font-size:10pt;background-color:#ffffff;text-align:left;font-family:monospace;";
    // The map touches backgrounds only: "#F0F0F0" becomes "#c0c0c0", while the text colours stay.
    // It ignores letter case, yet without mapping the value is written as stored. Mode 0 drops
    // stored colours and backgrounds, keeps the alignment, and gives the header the mapped default
    // grey.
    struct Case {
        int32_t mode, mapping;
        std::string expected;
    } cases[] = {
        {1, 1,
         ".record-value-" + s + "{" + base + "text-align:right;background-color:#c0c0c0;color:red;}\n"
         "#fieldname-" + s + "{font-weight:bold;font-size:10pt;text-align:left;vertical-align:bottom;"
         "background-color:#cc99ff;color:#333333;}\n"
         ".record-value-" + s + "-" + c + "{" + base + "text-align:right;background-color:#ff99cc;color:green;}\n"},
        {1, 0,
         ".record-value-" + s + "{" + base + "text-align:right;background-color:#F0F0F0;color:red;}\n"
         "#fieldname-" + s + "{font-weight:bold;font-size:10pt;text-align:left;vertical-align:bottom;"
         "background-color:#ffccff;color:#333333;}\n"
         ".record-value-" + s + "-" + c + "{" + base + "text-align:right;background-color:#ffcccc;color:green;}\n"},
        {0, 1,
         ".record-value-" + s + "{" + base + "text-align:right;}\n"
         "#fieldname-" + s + "{font-weight:bold;font-size:10pt;text-align:left;vertical-align:bottom;"
         "background-color:#969696;}\n"
         ".record-value-" + s + "-" + c + "{" + base + "text-align:right;}\n"},
    };
    for (const Case& k : cases) {
        HDBRecordViewPrintCSSViewer(out, form, 10, k.mode, k.mapping).WriteFieldRules(*string);
        EXPECT_EQ(Take(), k.expected) << k.mode << " " << k.mapping;
    }
    // A field without format: the point size, no relative size, the mapped grey header.
    HDBRecordViewPrintCSSViewer(out, form, 9, 1, 1).WriteFieldRules(*bare);
    EXPECT_EQ(Take(), ".record-value-" + b + "{font-size:9pt;background-color:#ffffff;text-align:left;white-space:nowrap;}\n"
                      "#fieldname-" + b + "{font-weight:bold;font-size:9pt;text-align:left;background-color:#969696;}\n");
}
