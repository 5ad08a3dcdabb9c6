// "ViewInputField" through templates: the widget of every field type in every mode (an existing
// record, "Add", "Reuse", "Pre", and a request draft with "DR") against HTML written by hand, the
// date and time lists, users and groups, calculations, and xmllint's HTML parser over each.
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "model/index_map.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "query/calculators.h"
#include "tests/pages/field_fixture.h"
#include "tktools/args.h"

namespace {

using fieldtest::Double;
using fieldtest::FieldPageTest;
using fieldtest::ParserErrors;
using fieldtest::Settings;
using fieldtest::WithId;
using T = FieldType;

// Key code 13 is Enter: the handler returns false for it, which keeps the key from submitting the
// form. The leading blank lets the text follow directly after another attribute in the expected
// HTML.
const std::string K = " onKeyPress=\"return event.keyCode != 13;\"";
// Ends with the bracket that closes the label's tag, so the caption is appended directly and no
// further attribute can follow.
const std::string kHover = " onMouseOver=\"tv_labelOver(this)\" onMouseOut=\"tv_labelOut(this)\">";
// Raw Shift_JIS bytes, the charset of the page in which ParserErrors checks the fragments. Outputs
// are compared byte by byte, so an expected string must not hold the character in another
// encoding.
const std::string kYen = "\x89\x7E";  // 円

// A date, time or date-time value from its readable text ("da.2009/3/5", "dt.2009/3/5 13:07"),
// through the typed text form that separates every number by '.'.
HValue Typed(const char* text) {
    // The scan starts at index 3, behind the two-letter type and its dot: "dt.2009/3/5 13:07"
    // becomes "dt.2009.3.5.13.07". The numbers need no padding, as "tm.13:5:9" shows.
    std::string dotted = text;
    for (size_t i = 3; i < dotted.size(); ++i)
        if (dotted[i] == '/' || dotted[i] == ':' || dotted[i] == ' ') dotted[i] = '.';
    HValue value;
    value.Parse(dotted.c_str(), static_cast<int32_t>(dotted.size()));
    return value;
}

// One type in the five modes. The record holds stored (and hidden as its hidden value); the
// draft's record holds draft (and draftHidden).
struct ModeCase {
    const char* what;
    // kNone is not created as such: Make creates a String field, and the case's settings then
    // overwrite its "Type" with "Foo".
    T type;
    Settings settings;
    // The choices of a Radio or Select field. When this is empty, Make leaves the field without an
    // "Options" child.
    std::vector<std::string> options;
    // An empty hidden or draftHidden is not written. The URL case uses them for the alias: "site"
    // beside the record's address and "dsite" beside the draft's.
    HValue stored, hidden, draft, draftHidden;
    // The texts hold "#" where the page has the field's id, so pass them through WithId before
    // comparing. The index stands for the mode, which ties this order to the one in which Render
    // makes its calls.
    std::array<std::string, 5> expected;  // edit, Add, Reuse, Pre, draft
};

// k counts the options from 1 and keeps the ids within one field apart: "tv_radio#-1",
// "tv_radio#-2". The label's "for" repeats the id, so a click on the caption ticks the button.
// text is inserted as given, without escaping.
std::string Radio(int k, const std::string& text, bool checked) {
    const std::string id = "tv_radio#-" + std::to_string(k);
    return "<nobr><input type=radio name=\"#\" id=\"" + id + "\" value=\"" + text + "\"" + (checked ? " checked" : "") +
           "><label for=\"" + id + "\"" + kHover + text + "</label></nobr>\n";
}

// text must be escaped already, as in Opt("x&lt;y"), because it lands unchanged in both the
// attribute and the caption. Nothing is marked as selected, so the order of the options alone
// decides which one a browser shows at first.
std::string Opt(const std::string& text) { return "<option value=\"" + text + "\">" + text + "\n"; }

// An empty number drops the whole value attribute instead of writing an empty one. Span("", "") is
// therefore the widget of a new record without a default.
std::string Span(const std::string& hours, const std::string& minutes) {
    auto value = [](const std::string& n) { return n.empty() ? std::string() : " value=\"" + n + "\""; };
    return "<input type=text name=\"#_Hour\"" + value(hours) + " id=\"tv_fldHour#\"" + K +
           " size=\"10\" maxlength=\"6\">\x8E\x9E\x8A\xD4&nbsp;<input type=text name=\"#_Minute\"" + value(minutes) +
           " id=\"tv_fldMinute#\"" + K + " size=\"10\" maxlength=\"8\">\x95\xAA&nbsp;";
}

// name must come in escaped. The label's text is the escaped form of the DeleteCaption that Render
// passes, so the two have to be changed together.
std::string FileShown(const std::string& name) {
    return "<input type=hidden name=\"#_NAME\" value=\"" + name + "\"><b>" + name +
           "</b> : <input type=checkbox name=\"#_Delete\" id=\"tv_delete#\" value=\"1\"><label for=\"tv_delete#\"" +
           kHover + "&lt;b&gt;del&lt;/b&gt;</label><br>\n";
}

std::vector<ModeCase> ModeCases() {
    // s, img and num stop inside the open value attribute; a case appends its escaped value, the
    // closing quote and the bracket. img carries neither size nor maxlength, because a Size of 0
    // and a missing setting both leave the attribute out.
    const std::string s = "<input type=text name=\"#\" id=\"tv_fld#\"" + K + " size=\"20\" maxlength=\"100\" value=\"";
    const std::string img = "<input type=text name=\"#\" id=\"tv_fld#\"" + K + " value=\"";
    // An HTML parser drops a newline that directly follows the textarea tag, so a text that begins
    // with one needs a second: the draft's newline and "lead" are expected as two newlines and
    // "lead". The "&amp;" in the stored text is escaped once more to "&amp;amp;", which gives the
    // user back the five characters that were stored.
    const std::string area = "<textarea name=# id=tv_editor# cols=\"40\" rows=\"5\" wrap=virtual>";
    const std::string num = "<input type=text name=\"#\" id=\"tv_fld#\"" + K + " size=\"20\" maxlength=\"16\" value=\"";
    // The alias has an input of its own, named "#_Alias" and without an id. The blank at the end
    // belongs to the output and is compared too.
    auto url = [&](const std::string& v, const std::string& a) {
        return "<input type=text name=\"#\" id=\"tv_fld#\"" + K + " size=\"30\" value=\"" + v +
               "\"><br><input type=text name=\"#_Alias\"" + K + " size=\"30\" value=\"" + a + "\"> ";
    };
    // Left open so that a case can end it plain or with " checked". The stored 0 has to win over
    // the Default of 1 in edit mode: it is a value, not a missing one.
    const std::string box = "<input type=checkbox name=\"#\" id=\"tv_check#\" value=\"1\"";
    const std::string sel = "<select name=# id=\"tv_fld#\">\n";
    // A browser shows the first option when none is marked, so the current value is put in front
    // of the empty choice. "green" thus stands in the list twice, and the draft's "x<y" is offered
    // although it is no option of the field.
    const std::string options = Opt("red") + Opt("green") + Opt("blue") + "</select>";
    const std::string empty = "<option value=\"\">--\n";
    const std::string file = "<input type=file name=\"#\" id=\"tv_fld#\"" + K + "> (&lt;i&gt;ok&lt;/i&gt;gif;png)";
    // Numbers behind the cases: with Decimal 2 the double 1234.5 is shown as 1234.50, while the
    // Default 5 and the draft's text "-3" get no decimals. 90061 seconds are 25 hours (90000), 1
    // minute (60) and 1 second, so the span shows 25 and 1; 7320 seconds are 2 hours and 2
    // minutes. For Numbering the draft's value does not appear: the fifth output still shows the
    // record's own number.
    return {
        {"String: escaped values, size and maxlength",
         T::kString,
         {{"Size", LongValue(20)}, {"MaxLength", LongValue(100)}, {"Default", TextValue("d<&>")}},
         {},
         TextValue("a\"b"),
         {},
         TextValue("dr"),
         {},
         {s + "a&quot;b\">", s + "d&lt;&amp;&gt;\">", s + "a&quot;b\">", s + "d&lt;&amp;&gt;\">", s + "dr\">"}},
        {"Image: no size or maxlength of 0",
         T::kImage,
         {{"Size", LongValue(0)}},
         {},
         TextValue("p.png"),
         {},
         TextValue("q.png"),
         {},
         {img + "p.png\">", img + "\">", img + "p.png\">", img + "\">", img + "q.png\">"}},
        {"an unknown type name is a String",
         T::kNone,
         {{"Type", TextValue("Foo")}},
         {},
         TextValue("x"),
         {},
         TextValue("y"),
         {},
         {img + "x\">", img + "\">", img + "x\">", img + "\">", img + "y\">"}},
        {"Text: CR LF kept as LF, a leading empty line kept",
         T::kText,
         {{"Cols", LongValue(40)}, {"Rows", LongValue(5)}},
         {},
         TextValue("line1\r\nline2 &amp;"),
         {},
         TextValue("\nlead"),
         {},
         {area + "line1\nline2 &amp;amp;</textarea>", area + "</textarea>", area + "line1\nline2 &amp;amp;</textarea>",
          area + "</textarea>", area + "\n\nlead</textarea>"}},
        {"Number: decimals, unit after",
         T::kNumber,
         {{"Decimal", LongValue(2)}, {"Unit", TextValue(kYen.c_str())}, {"UnitPos", LongValue(0)}, {"Default", LongValue(5)}},
         {},
         Double(1234.5),
         {},
         TextValue("-3"),
         {},
         {num + "1234.50\">" + kYen, num + "5\">" + kYen, num + "1234.50\">" + kYen, num + "5\">" + kYen,
          num + "-3\">" + kYen}},
        {"URL: the alias from the record, the default without one",
         T::kURL,
         {{"Size", LongValue(30)}, {"Alias", LongValue(1)}, {"DefaultAlias", TextValue("home")},
          {"Default", TextValue("http://d/")}},
         {},
         TextValue("http://s/?a=1&b=2"),
         TextValue("site"),
         TextValue("http://x/"),
         TextValue("dsite"),
         {url("http://s/?a=1&amp;b=2", "site"), url("http://d/", "home"), url("http://s/?a=1&amp;b=2", "site"),
          url("http://d/", "home"), url("http://x/", "dsite")}},
        {"Boolean",
         T::kBoolean,
         {{"Default", LongValue(1)}},
         {},
         LongValue(0),
         {},
         LongValue(1),
         {},
         {box + ">", box + " checked>", box + ">", box + " checked>", box + " checked>"}},
        {"Radio: exact comparison, Red checks nothing",
         T::kRadio,
         {{"Default", TextValue("red")}},
         {"red", "green"},
         TextValue("green"),
         {},
         TextValue("Red"),
         {},
         {Radio(1, "red", false) + Radio(2, "green", true), Radio(1, "red", true) + Radio(2, "green", false),
          Radio(1, "red", false) + Radio(2, "green", true), Radio(1, "red", true) + Radio(2, "green", false),
          Radio(1, "red", false) + Radio(2, "green", false)}},
        {"Select: the value first, never selected",
         T::kSelect,
         {},
         {"red", "green", "blue"},
         TextValue("green"),
         {},
         TextValue("x<y"),
         {},
         {sel + Opt("green") + empty + options, sel + empty + options, sel + Opt("green") + empty + options,
          sel + empty + options, sel + Opt("x&lt;y") + empty + options}},
        {"Numbering: the stored number on an existing record, the pattern else; all escaped",
         T::kNumbering,
         {{"Prefix", TextValue("No.<")}, {"Suffix", TextValue("&")}},
         {},
         TextValue("No.<7&"),
         {},
         TextValue("ignored"),
         {},
         {"No.&lt;7&amp;", "No.&lt;<b>*****</b>&amp;", "No.&lt;<b>*****</b>&amp;", "No.&lt;<b>*****</b>&amp;",
          "No.&lt;7&amp;"}},
        {"TimeSpan: the day stays in the hours, the second is dropped",
         T::kTimeSpan,
         {{"UnitHour", LongValue(1)}, {"UnitMinute", LongValue(1)}},
         {},
         LongValue(90061),
         {},
         LongValue(7320),
         {},
         {Span("25", "1"), Span("", ""), Span("25", "1"), Span("", ""), Span("2", "2")}},
        {"File: captions escaped; the stored name unless a new record",
         T::kFile,
         {{"Ext", TextValue("gif;png")}},
         {},
         TextValue("a&b.png"),
         {},
         TextValue("d.png"),
         {},
         {FileShown("a&amp;b.png") + file, file, FileShown("a&amp;b.png") + file, file, FileShown("d.png") + file}},
        {"Relation: nothing", T::kRelation, {}, {}, TextValue("x"), {}, TextValue("y"), {}, {"", "", "", "", ""}},
    };
}

// Render builds the field, the record and the draft of one case and runs the widget five times;
// the tests then compare the outputs or hand them to the HTML parser. A case needs nothing
// prepared beforehand except the library from the fixture's SetUp.
class FieldInputTest : public FieldPageTest {
protected:
    HDBField* Make(const ModeCase& c) {
        HDBField* field = Field(c.type == T::kNone ? T::kString : c.type, c.settings);
        if (!c.options.empty()) {
            // The options go in as one text with a newline after each, and the order of the lines
            // becomes the order of the choices in the widget.
            std::string lines;
            for (const std::string& o : c.options) lines += o + "\n";
            FillVectorFromLines(*AsVector(GetOrCreateChild(field, "Options", "Items")), lines.c_str());
        }
        return field;
    }
    // The five outputs of the case, in the order of ModeCase::expected, with the ids put back as "#".
    std::array<std::string, 5> Render(const ModeCase& c) {
        // A new field on each call gives the case an id of its own. Values are stored under that
        // id, so those left in the draft by earlier cases do not mix with this one.
        HDBField* field = Make(c);
        const int32_t fid = static_cast<int32_t>(field->GetID());
        HRecord* record = Record(field, c.stored);
        if (!c.hidden.IsEmpty()) SetHiddenValue(record, fid, c.hidden);
        // DraftRecord goes through Draft, which sets the request's "SSID" to "abc". The drafted
        // call below has to pass the same key to reach this record.
        HRecord* saved = DraftRecord();
        saved->SetValue(fid, c.draft);
        if (!c.draftHidden.IsEmpty()) SetHiddenValue(saved, fid, c.draftHidden);
        const pagetest::Arguments captions = {{"DeleteCaption", TextValue("<b>del</b>")},
                                              {"ExtCaption", TextValue("<i>ok</i>")}};
        // The first four calls get the captions without "DR". They also show that the draft filled
        // above stays out of the page as long as "DR" is missing.
        pagetest::Arguments drafted = captions;
        drafted.push_back({"DR", LongValue(1)});
        drafted.push_back({"SSID", TextValue("abc")});
        // "reuse" and "PRE" are spelt unlike the "Reuse" and "Pre" of other tests, which holds the
        // mode names to be read without regard to case. Add and Pre get no record and fall back to
        // the default. The last call passes the stored record as well, so for an ordinary field
        // the draft's value must win over it.
        std::array<std::string, 5> out = {
            Widget(field, record, "", HValue(), captions), Widget(field, nullptr, "Add", HValue(), captions),
            Widget(field, record, "reuse", HValue(), captions), Widget(field, nullptr, "PRE", HValue(), captions),
            Widget(field, record, "", HValue(), drafted)};
        return out;
    }
};

TEST_F(FieldInputTest, EveryTypeInEveryMode) {
    const char* modes[] = {"edit", "Add", "Reuse", "Pre", "draft"};
    for (const ModeCase& c : ModeCases()) {
        std::array<std::string, 5> out = Render(c);
        // Render does not hand out its field, so the id is taken from the last one in the list.
        // This works because Render makes exactly one field and new fields are appended.
        HDBField* field = ListFields(inner).back();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[i], WithId(c.expected[i], field->GetID())) << c.what << " in mode " << modes[i];
    }
}

TEST_F(FieldInputTest, ValueChoiceByModeNotReuseAndExplicitValue) {
    // The three texts tell the sources apart: "rec" comes from the record, "def" from the setting
    // and "given" from the explicit argument.
    HDBField* field = Field(T::kString, {{"Default", TextValue("def")}, {"NotReuse", LongValue(1)}});
    HRecord* record = Record(field, TextValue("rec"));
    const std::string in = WithId("<input type=text name=\"#\" id=\"tv_fld#\"" + K + " value=\"", field->GetID());
    EXPECT_EQ(Widget(field, record, "Reuse"), in + "def\">") << "NotReuse: the default";
    EXPECT_EQ(Widget(field, record, "Add", TextValue("given")), in + "given\">") << "the explicit value before the default";
    // Empty text as the explicit value counts as not given, so the default follows. The record
    // passed along holds "rec", which Add and Pre do not show.
    EXPECT_EQ(Widget(field, record, "Pre", TextValue("")), in + "def\">") << "an empty explicit value";
    // The default belongs to new records: edit mode, which is the empty mode name, does not fall
    // back to it even when there is no record.
    EXPECT_EQ(Widget(field, nullptr, ""), in + "\">") << "no record, no value";
    // "DR" without a request draft: as without "DR".
    EXPECT_EQ(Widget(field, record, "", HValue(), {{"DR", LongValue(1)}}), in + "rec\">");
    // A draft without a saved record: the record is not used any more, the mode decides.
    Draft();
    // A draft that is found takes the record's place even with nothing saved in it. "rec" must not
    // come back: edit mode ends empty, and Add ends at the default.
    EXPECT_EQ(Widget(field, record, "", HValue(), {{"DR", LongValue(1)}, {"SSID", TextValue("abc")}}), in + "\">");
    EXPECT_EQ(Widget(field, record, "Add", HValue(), {{"DR", LongValue(1)}, {"SSID", TextValue("abc")}}), in + "def\">");
    // No field object: nothing; a record argument that is no record counts as none.
    EXPECT_EQ(CallField("ViewInputField \"x\" 1 \"Add\"").page, "");
    EXPECT_EQ(Widget(field, inner, ""), in + "\">");
}

TEST_F(FieldInputTest, NumberMaxLengthUnitFirstAndRichText) {
    // Decimal 0 rounds instead of cutting off, so -2.6 is shown as -3. UnitPos 1 puts the escaped
    // unit before the input; the Number case in ModeCases has 0 and the unit behind it.
    HDBField* whole = Field(T::kNumber, {{"Decimal", LongValue(0)}, {"Unit", TextValue("<u>")}, {"UnitPos", LongValue(1)}});
    EXPECT_EQ(Widget(whole, Record(whole, Double(-2.6)), ""),
              WithId("&lt;u&gt;<input type=text name=\"#\" id=\"tv_fld#\"" + K + " size=\"20\" maxlength=\"15\" value=\"-3\">",
                     whole->GetID()));
    HDBField* memo = Field(T::kText, {{"RichEdit", LongValue(1)}});
    // The memo can hold two texts: the plain value set here and the markup added below as its
    // hidden value. In edit mode the widget prefers the markup once there is one.
    HRecord* record = Record(memo, TextValue("plain"));
    const std::string area = WithId("<textarea name=# id=tv_editor# wrap=virtual>", memo->GetID());
    // The box that marks the text as markup: ticked only while rich text is stored.
    const std::string box = WithId("<br><input type=checkbox name=\"EditMode#\" id=\"tv_editmode#\" value=\"1\"", memo->GetID());
    // Begins with the bracket that closes the checkbox's tag, which leaves room for " checked"
    // between box and label.
    const std::string label = WithId("><label for=\"tv_editmode#\"" + std::string(kHover) +
                                         "HTML \x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91\xB6\x82\xB7\x82\xE9</label>",
                                     memo->GetID());
    EXPECT_EQ(Widget(memo, record, ""), area + "plain</textarea>" + box + label) << "no rich text stored";
    SetHiddenValue(record, static_cast<int32_t>(memo->GetID()), TextValue("<p>rich</p>"));
    EXPECT_EQ(Widget(memo, record, ""), area + "&lt;p&gt;rich&lt;/p&gt;</textarea>" + box + " checked" + label)
        << "the markup, marked as rich, so that a save keeps it";
    // The record still holds its markup here. Neither that text nor the tick may show through when
    // Add is given an explicit value.
    EXPECT_EQ(Widget(memo, record, "Add", TextValue("new")), area + "new</textarea>" + box + label)
        << "a new record's value is plain until the box is ticked";
    HDBField* plain = Field(T::kText, {});
    EXPECT_EQ(Widget(plain, Record(plain, TextValue("p")), ""),
              WithId("<textarea name=# id=tv_editor# wrap=virtual>", plain->GetID()) + "p</textarea>")
        << "a field without rich text offers no box";
}

// ---- Dates and times ----

// The options of a number list as the select writers document them.
std::string Numbers(int first, int last, int selected, const std::string& suffix, bool pad) {
    // pad changes the caption alone: 5 gets the value "5" and the caption "05". A selected of -1,
    // or a number outside first to last, marks no entry.
    std::string out;
    for (int n = first; n <= last; ++n) {
        out += "<option value=\"" + std::to_string(n) + "\"" + (n == selected ? " selected>" : ">") +
               (pad && n < 10 ? "0" : "") + std::to_string(n) + suffix + "\n";
    }
    return out;
}

// Shift_JIS units that stand behind the numbers and in the empty choices. As strings of their own
// they are joined at run time, which avoids a trap of C++ literals: a hex escape takes in all hex
// digits that follow it, so a digit written straight after one would become part of it.
const std::string kY = "\x94\x4E", kM = "\x8C\x8E", kD = "\x93\xFA", kH = "\x8E\x9E", kMi = "\x95\xAA", kS = "\x95\x62";

// before replaces the usual empty choice at the head of the years. A date in 1995 needs that: its
// own option comes first and the empty one second, while the numbers from 2000 to 2033 hold no
// year to select. The days run to 31 whatever the month is.
std::string DateLists(int year, int month, int day, const std::string& before = "<option value=\"\">----" + kY + "\n") {
    return "<select name=\"#.Year\" id=\"tv_fldYear#\">\n" + before + Numbers(2000, 2033, year, kY, false) +
           "</select><select name=\"#.Month\" id=\"tv_fldMonth#\">\n<option value=\"\">--" + kM + "\n" +
           Numbers(1, 12, month, kM, false) + "</select><select name=\"#.Day\" id=\"tv_fldDay#\">\n<option value=\"\">--" +
           kD + "\n" + Numbers(1, 31, day, kD, false) + "</select>";
}

// Minutes and seconds have padded captions and hours do not, so 5:06 shows as "5" and "06". second
// is ignored when seconds is false; the case with the current time passes its 7 all the same.
std::string TimeLists(int hour, int minute, int second, bool seconds) {
    // The one empty choice comes first; none stands between 7 and 8.
    std::string out = "<select name=\"#.Hour\" id=\"tv_fldHour#\">\n<option value=\"\">--" + kH + "\n" +
                      Numbers(0, 23, hour, kH, false) +
                      "</select><select name=\"#.Minute\" id=\"tv_fldMinute#\">\n<option value=\"\">--" + kMi + "\n" +
                      Numbers(0, 59, minute, kMi, true) + "</select>";
    if (seconds)
        out += "<select name=\"#.Second\" id=\"tv_fldSecond#\">\n<option value=\"\">--" + kS + "\n" +
               Numbers(0, 59, second, kS, true) + "</select>";
    return out;
}

// The caption is the escaped form of the CurrentCaption "Now<" that the tests pass. call may hold
// "#", which WithId later replaces along with the others.
std::string Button(const std::string& call) {
    return "<input type=\"button\" value=\"Now&lt;\" onClick=\"" + call + "\">";
}

// value is a whole attribute with its leading blank, or empty when the input must have no value
// attribute. The input is named "Text#", the name by which the button's script addresses it, and
// not "#.Year" or the like as in the lists.
std::string TextDate(const std::string& value) {
    return "<input type=text name=\"Text#\" size=25 maxlength=20 id=\"tv_fld#\"" + K + value + ">\n";
}

TEST_F(FieldInputTest, DatesAndTimesByModeCurrentAndText) {
    struct Case {
        const char* what;
        T type;
        Settings settings;
        // When this is empty the widget gets no record at all, although the loop still makes one.
        HValue stored;
        const char* mode;
        // The explicit value handed to "ViewInputField" as $v; an empty one counts as none.
        HValue given;
        // Saves 2021/12/31 23:59:00 in the request's draft and adds "DR" to the arguments, so the
        // expected text of such a case has to show that date.
        bool draft;
        std::string expected;
    };
    const std::string dateButton = Button("currentDate( null, this.form.elements, # )");
    // "Current" means the fixed request time. It beats the date given in Add, and together with
    // NotReuse it beats the record in Reuse. A Default alone does not fill a Time field in Add.
    // Shown as text, month and day stay unpadded while the time has two digits: "2026/3/4 05:06".
    // A date without a time gives a date-time field empty text, not midnight. In the last case
    // Add, Current and the stored value all lose to the draft.
    const std::vector<Case> cases = {
        {"a stored date", T::kDate, {}, Typed("da.2024/2/29"), "", {}, false,
         DateLists(2024, 2, 29) + dateButton + "\n"},
        {"Add with Current shows today, not the given date", T::kDate, {{"Current", LongValue(1)}}, {}, "Add",
         Typed("da.2020/1/2"), false, DateLists(2026, 3, 4) + dateButton + "\n"},
        {"Add without Current shows the given date", T::kDate, {}, {}, "Add", Typed("da.2020/1/2"), false,
         DateLists(2020, 1, 2) + dateButton + "\n"},
        {"a year before the list comes first, then the empty choice", T::kDate, {}, Typed("da.1995/3/7"), "Reuse", {},
         false,
         DateLists(1995, 3, 7, "<option value=1995>1995" + kY + "\n<option value=\"\">----" + kY + "\n") + dateButton +
             "\n"},
        {"a date as text", T::kDate, {{"Text", LongValue(1)}}, Typed("da.2024/2/29"), "", {}, false,
         TextDate(" value=\"2024/2/29\"") + Button("currentDateText( null, this.form.Text# )") + "\n"},
        {"no date as text", T::kDate, {{"Text", LongValue(1)}}, {}, "Pre", {}, false,
         TextDate("") + Button("currentDateText( null, this.form.Text# )") + "\n"},
        {"Time in Add without Current ignores the default", T::kTime, {{"Default", Typed("tm.9:30:0")}}, {}, "Add", {},
         false, TimeLists(-1, -1, -1, false) + Button("currentTime( null, this.form.elements, #, false )") + "\n"},
        {"a stored time with seconds", T::kTime, {{"Second", LongValue(1)}}, Typed("tm.13:5:9"), "", {}, false,
         TimeLists(13, 5, 9, true) + Button("currentTime( null, this.form.elements, #, true )") + "\n"},
        {"Reuse with NotReuse and Current: now", T::kTime, {{"NotReuse", LongValue(1)}, {"Current", LongValue(1)}},
         Typed("tm.13:5:9"), "Reuse", {}, false,
         TimeLists(5, 6, 7, false) + Button("currentTime( null, this.form.elements, #, false )") + "\n"},
        {"a date-time as text with seconds", T::kDateTime, {{"Text", LongValue(1)}, {"Second", LongValue(1)}},
         Typed("dt.2024/2/29 13:05:09"), "", {}, false,
         TextDate(" value=\"2024/2/29 13:05:09\"") + Button("currentDateTimeText( this.form.Text#, true )") +
             " (yyyy/mm/dd hh:mm:ss)\n"},
        {"Pre with Current, as text without seconds", T::kDateTime, {{"Text", LongValue(1)}, {"Current", LongValue(1)}},
         {}, "Pre", {}, false,
         TextDate(" value=\"2026/3/4 05:06\"") + Button("currentDateTimeText( this.form.Text#, false )") +
             " (yyyy/mm/dd hh:mm)\n"},
        {"a date alone has no valid time: no text", T::kDateTime, {{"Text", LongValue(1)}}, {}, "Add",
         Typed("da.2020/1/2"), false,
         TextDate("") + Button("currentDateTimeText( this.form.Text#, false )") + " (yyyy/mm/dd hh:mm)\n"},
        {"the draft's date-time in lists", T::kDateTime, {{"Current", LongValue(1)}}, Typed("dt.2024/2/29 13:05:09"),
         "Add", {}, true,
         DateLists(2021, 12, 31) + TimeLists(23, 59, 0, false) +
             Button("currentDateTime( this.form.elements, #, false )") + "\n"},
    };
    for (const Case& c : cases) {
        HDBField* field = Field(c.type, c.settings);
        HRecord* record = Record(field, c.stored);
        pagetest::Arguments args = {{"CurrentCaption", TextValue("Now<")}};
        if (c.draft) {
            // The value is saved under this field's id, so it does not touch the other cases,
            // which have fields of their own.
            DraftRecord()->SetValue(static_cast<int32_t>(field->GetID()), Typed("dt.2021/12/31 23:59:00"));
            // An empty "DR" has to work like the 1 that Render passes: its presence counts, not
            // its value.
            args.push_back({"DR", TextValue("")});
            args.push_back({"SSID", TextValue("abc")});
        }
        EXPECT_EQ(Widget(field, c.stored.IsEmpty() ? nullptr : record, c.mode, c.given, args),
                  WithId(c.expected, field->GetID()))
            << c.what;
    }
}

TEST_F(FieldInputTest, TheYearListCoversTheYearsTheFieldsIndexHolds) {
    // The year list runs 2000..2033 here; the stored years widen it only where they fall outside.
    auto lists = [](int first, int last) {
        // Nothing is selected (-1) because these fields have neither a value nor "Current". A
        // difference between the cases can then only come from the range of years.
        return "<select name=\"#.Year\" id=\"tv_fldYear#\">\n<option value=\"\">----" + kY + "\n" +
               Numbers(first, last, -1, kY, false) + "</select><select name=\"#.Month\" id=\"tv_fldMonth#\">\n" +
               "<option value=\"\">--" + kM + "\n" + Numbers(1, 12, -1, kM, false) +
               "</select><select name=\"#.Day\" id=\"tv_fldDay#\">\n<option value=\"\">--" + kD + "\n" +
               Numbers(1, 31, -1, kD, false) + "</select>";
    };
    struct Case {
        const char* what;
        T type;
        bool indexed;
        std::vector<const char*> stored;  // "" a record without a value
        int first, last;
    };
    // The two ends move independently: 1999 lowers the start and leaves 2033 alone, while 1987 and
    // 2040 move both. The list stays without gaps, so the second case offers 54 years and not just
    // the stored ones.
    const std::vector<Case> cases = {
        {"years inside the list leave it alone", T::kDate, true, {"da.2010/5/6", "", "da.2031/1/1"}, 2000, 2033},
        {"an earlier and a later year widen it", T::kDate, true, {"da.2040/2/3", "", "da.1987/12/31", "da.2015/1/1"},
         1987, 2040},
        {"a date-time field's years", T::kDateTime, true, {"dt.1999/1/1 0:00:00", "dt.2020/6/7 8:09:10"}, 1999, 2033},
        {"without an index the list stays", T::kDate, false, {"da.1987/1/1", "da.2040/1/1"}, 2000, 2033},
        {"an index of records without a value", T::kDate, true, {"", ""}, 2000, 2033},
    };
    for (const Case& c : cases) {
        // A field of its own keeps the cases apart: the records of earlier cases stay in the same
        // library but are entered in another field's index.
        HDBField* field = Field(c.type);
        // The index has to exist before the records are made, because UpdateFieldIndex below
        // enters them one by one. In the case without it, the records of 1987 and 2040 must leave
        // the list at 2000 to 2033: the years come from the index, not from a search through the
        // records.
        if (c.indexed) {
            field->SetProperty("Sort", LongValue(1));
            GetOrCreateChild(field, "Index", HDBIndexMap::kClassTag);
        }
        for (const char* value : c.stored) {
            // Records without a value are entered in the index too, and they must not move either
            // end of the list.
            HRecord* record = Record(field, *value != '\0' ? Typed(value) : HValue());
            if (c.indexed) UpdateFieldIndex(inner, field, record, HValue(), true);
        }
        std::string expected = lists(c.first, c.last);
        if (c.type == T::kDateTime)
            expected += TimeLists(-1, -1, -1, false) + Button("currentDateTime( this.form.elements, #, false )") + "\n";
        else
            expected += Button("currentDate( null, this.form.elements, # )") + "\n";
        EXPECT_EQ(Widget(field, nullptr, "Add", {}, {{"CurrentCaption", TextValue("Now<")}}), WithId(expected, field->GetID()))
            << c.what;
    }
}

// ---- Users and groups ----

class UserInputTest : public FieldInputTest {
protected:
    // The base SetUp has to run first, since it makes the library that receives the field. The
    // users live in a store file of their own, which is written, committed and closed here before
    // LogIn asks the process for "Users". What carries over from one to the other is the ids kept
    // in the members.
    void SetUp() override {
        FieldInputTest::SetUp();
        // The users store: Ann, Bob, Cy; the group "staff" of Bob and Cy and an empty group.
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create((program + "tva/data/dbuser.odb").c_str(), kStoreReadWrite, &status), 1);
        HObject* users = store.CreateObject("List");
        HObject* groups = store.CreateObject("List");
        store.SetRootChild("Users", users);
        store.SetRootChild("Groups", groups);
        // Hands back the id and not the object, because the store is closed at the end of SetUp
        // while the tests go on using the ids.
        auto add = [&](HObject* list, const char* name) {
            HObject* item = store.CreateObject("Object");
            item->SetProperty("Name", name);
            AsCollection(list)->Add(item);
            return static_cast<int32_t>(item->GetID());
        };
        ann = add(users, "Ann");
        bob = add(users, "Bob");
        cy = add(users, "Cy");
        staff = add(groups, "st<aff");
        idle = add(groups, "idle");
        // Membership is a pair of lists: "Users" on the group and "Groups" on the user. The user's
        // side is made before the user is added to the group's side.
        HObject* group = AsCollection(groups)->GetByID(staff);
        HObject* members = GetOrCreateRelation(group, "Users", RelationKind::PeerList, "Groups", "Relation");
        for (int32_t id : {bob, cy}) {
            HObject* user = AsCollection(users)->GetByID(id);
            GetOrCreateRelation(user, "Groups", RelationKind::PeerList, "Users", "Relation");
            AsCollection(members)->Add(user);
        }
        ASSERT_EQ(store.Commit(1), 1);
        store.Close();
        field = Field(T::kUser);
        HVector* uids = AsVector(GetOrCreateChild(field, "UIDs", "Items"));
        // This order decides the expected list. The empty group leaves no trace, Ann stands alone,
        // the group staff gives a heading with Bob and Cy below it, a separator ends the group,
        // and Cy follows once more as a single user. 4711 is the id of nobody and is skipped.
        for (int32_t id : {idle, ann, staff, cy, 4711}) uids->Add(LongValue(id));
    }
    void LogIn(int32_t id) {
        // An id of 0 logs in nobody, which makes the visitor a guest. Other ids are looked up in
        // the process's own "Users", not among the objects that SetUp made.
        HObject* user = id == 0 ? nullptr : AsCollection(process.system.GetObject("Users"))->GetByID(id);
        process.server.GetRequest().SetLogin(user, "");
    }
    // The list below the empty choice: the logged-in user (when listed), then the field's users and
    // groups in order; the name shown first above it is left out wherever it would come again.
    std::string Listed(bool withLogin, const std::string& first = "") {
        // Ann leads the list in both settings: as the logged-in user, or as the first entry of
        // "UIDs" that shows anything.
        std::string out = std::string(withLogin ? Opt("Ann") : "") + (withLogin ? "" : Opt("Ann")) +
                          "<option value=\"\">--(st&lt;aff)\n" + Opt("Bob") + Opt("Cy") + "<option value=\"\">--------\n" +
                          Opt("Cy") + "</select>";
        if (first.empty()) return out;
        // A separator goes together with the name right behind it, so that pair is removed first.
        // For "Cy" this takes out the separator and the last entry, then the entry inside the
        // group; in the other order a bare separator would remain at the end. For "Bob" just the
        // entry inside the group goes.
        for (const std::string& gone : {"<option value=\"\">--------\n" + Opt(first), Opt(first)})
            for (size_t at; (at = out.find(gone)) != std::string::npos;) out.erase(at, gone.size());
        return out;
    }
    const std::string head = "<select name=# id=\"tv_fld#\">\n";
    const std::string empty = "<option value=\"\">--\n";
    HDBField* field = nullptr;
    int32_t ann = 0, bob = 0, cy = 0, staff = 0, idle = 0;
};

TEST_F(UserInputTest, LoginDefaultUsersGroupsAndConnectTime) {
    // "LOGIN" makes the logged-in user the default. A guest has no name to offer, so the select
    // then begins with the empty choice.
    field->SetProperty("Default", "LOGIN");
    auto widget = [&](HObject* record, const char* mode, const HValue& value = HValue()) {
        return Widget(field, record, mode, value);
    };
    LogIn(0);
    EXPECT_EQ(widget(nullptr, "Add"), WithId(head + empty + Listed(false), field->GetID())) << "a guest";
    LogIn(ann);
    EXPECT_EQ(widget(nullptr, "Add"), WithId(head + Opt("Ann") + empty + Listed(true, "Ann"), field->GetID()))
        << "the logged-in user first, and not again in the list";
    // A number is looked up as a user id and shown by name, so Bob's id puts "Bob" in front
    // instead of the login default Ann.
    EXPECT_EQ(widget(nullptr, "Add", LongValue(bob)), WithId(head + Opt("Bob") + empty + Listed(true, "Bob"), field->GetID()))
        << "a user id as the value";
    // An id without a user does not fall back to "LOGIN": no name stands before the empty choice
    // although Ann is logged in.
    EXPECT_EQ(widget(nullptr, "Add", LongValue(4711)), WithId(head + empty + Listed(true), field->GetID()))
        << "an id of nobody";
    HRecord* record = Record(field, TextValue("Zed"));
    EXPECT_EQ(widget(record, ""), WithId(head + Opt("Zed") + empty + Listed(true), field->GetID()))
        << "the stored name as it is";
    EXPECT_EQ(widget(Record(field, TextValue("Cy")), ""), WithId(head + Opt("Cy") + empty + Listed(true, "Cy"), field->GetID()))
        << "a stored name of a listed user, once, though listed alone and in a group";
    // Bob is not in "UIDs" himself; belonging to staff is enough for the login default to apply.
    // His name moves to the front and leaves Cy alone under the group's heading.
    LogIn(bob);
    EXPECT_EQ(widget(nullptr, "Add"), WithId(head + Opt("Bob") + empty + Opt("Ann") + "<option value=\"\">--(st&lt;aff)\n" +
                                                 Opt("Cy") + "<option value=\"\">--------\n" + Opt("Cy") + "</select>",
                                             field->GetID()))
        << "listed through his group";

    // The field was last changed before the users were connected: its ids mean nothing now.
    HValue stamp;
    // ConnectTime is put 60 past the request time, so the change time that StampMTime gives the
    // field is the older of the two.
    stamp.SetTimeStamp(process.system.GetRequestTime() + 60);
    GetDBRoot()->SetProperty("ConnectTime", stamp);
    StampMTime(field);
    // The stored name is text and no id, so it is still shown, above an otherwise empty list.
    EXPECT_EQ(widget(record, ""), WithId(head + Opt("Zed") + empty + "</select>", field->GetID()));
    // Bob is still logged in, but with the field's ids void he is no longer listed, and the
    // "LOGIN" default yields nothing.
    EXPECT_EQ(widget(nullptr, "Add"), WithId(head + empty + "</select>", field->GetID()));
}

// ---- Calculations ----

TEST_F(FieldInputTest, CalculationsShowTheirFormulaOrTheErrorMark) {
    // The "<" in the name shows whether field names are escaped inside a formula: it has to arrive
    // as "Pr&lt;ice".
    HDBField* price = Field(T::kNumber, {{"Name", TextValue("Pr<ice")}});
    HDBField* qty = Field(T::kNumber, {{"Name", TextValue("Qty")}});
    HDBField* memo = Field(T::kText, {{"Name", TextValue("Memo")}});
    HDBField* span = Field(T::kTimeSpan, {{"Name", TextValue("Span")}});
    HDBField* day = Field(T::kDate, {{"Name", TextValue("Day")}});
    // Replaces the whole widget: no image, no title and no part of the formula is shown beside it.
    const std::string error = "<font size=\"+1\"><b>Error!!</b></font>";
    // The formula d stands in the page twice, as the title of the image and of the mark, and must
    // be passed in escaped. The quote in the image's path comes from the IMG_PATH that the loop
    // sets, so the path is checked for escaping too.
    auto shown = [](const std::string& d, const char* mark) {
        return "<img border=\"0\" src=\"/img&quot;/tv_comment20.gif\" title=\"" + d + "\"><span title=\"" + d + "\">" +
               mark + "</span>";
    };
    // Number and time calculations carry different marks, so the mark a case expects has to go
    // with its time flag.
    const char* calcMark = "[\x8E\xA9\x93\xAE\x8C\x76\x8E\x5A]";
    const char* timeMark = "[\x8E\x9E\x8A\xD4\x8C\x76\x8E\x5A]";
    // Operands and sum entries name a field by its integer id. An operand that is text, such as
    // "date", names the kind of constant to read from "Const1" or "Const2" instead.
    auto id = [](HDBField* f) { return LongValue(static_cast<int32_t>(f->GetID())); };
    // The list is made even for no fields. That sets the empty sum list, which shows nothing,
    // apart from the sum without its list, which shows the error mark.
    auto sum = [&](HObject* calculator, std::vector<HDBField*> fields) {
        HVector* list = AsVector(GetOrCreateChild(calculator, "SumFields", "Items"));
        for (HDBField* f : fields) list->Add(id(f));
    };
    struct Case {
        const char* what;
        // Selects both the type of the field and the kind of calculator the loop makes for it.
        bool time;
        std::function<void(HObject*)> define;  // null: no calculator
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"an operation of a field and a constant", false,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             c->SetProperty("Operand1", id(price));
             c->SetProperty("Number2", Double(1.08));  // as the field form stores it
             c->SetProperty("Operator", "multi");
         },
         shown("(Pr&lt;ice) \x81\x7E (1.08)", calcMark)},
        {"a whole constant first", false,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             // A whole double is shown without decimals, as 2.
             c->SetProperty("Number1", Double(2));
             c->SetProperty("Operand2", id(qty));
             c->SetProperty("Operator", "Div");
         },
         shown("(2) \x81\x80 (Qty)", calcMark)},
        {"a sum", false,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Sum");
             sum(c, {price, qty});
         },
         shown("(Pr&lt;ice) \x81\x7B (Qty)", calcMark)},
        {"a sum over a Text field", false,
         [&](HObject* c) {
             // One Text field spoils the whole sum: the error mark appears instead of a formula
             // with price alone.
             c->SetProperty("CalcType", "Sum");
             sum(c, {price, memo});
         },
         error},
        {"a sum without its list", false, [&](HObject* c) { c->SetProperty("CalcType", "Sum"); }, error},
        {"an empty sum list", false,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Sum");
             sum(c, {});
         },
         ""},
        {"an operand that is no number", false,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             // The other operand and the operator are valid, so the error comes from using a Text
             // field as a number.
             c->SetProperty("Operand1", id(memo));
             c->SetProperty("Number2", "2");
             c->SetProperty("Operator", "Plus");
         },
         error},
        {"an unknown operator", false,
         [&](HObject* c) {
             // Both numbers are valid, which leaves the operator as the cause of the error.
             c->SetProperty("CalcType", "Operation");
             c->SetProperty("Number1", "1");
             c->SetProperty("Number2", "2");
             c->SetProperty("Operator", "Pow");
         },
         error},
        {"another kind of calculation", false, [&](HObject* c) { c->SetProperty("CalcType", "Other"); }, ""},
        {"no calculator", false, nullptr, error},
        {"a date constant plus a span field", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             // The text "date" sends the reader to Const1 for the value. Operand2 is a field, so
             // there is no Const2.
             c->SetProperty("Operand1", "date");
             c->SetProperty("Const1", Typed("da.2024/1/2"));
             c->SetProperty("Operand2", id(span));
             c->SetProperty("Operator", "Plus");
         },
         shown("(2024/1/2) \x81\x7B (Span)", timeMark)},
        {"a date field minus a date span and a time span constant", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             c->SetProperty("Operand1", id(day));
             c->SetProperty("Operand2", "datespan");
             // Gives years and months but no days; the missing part is shown as 0. The expected
             // literal below is split before the digits 2 and 0, because a hex escape directly in
             // front would swallow them.
             c->SetProperty("Const2", "1,2");
             c->SetProperty("Operator", "Minus");
         },
         shown("(Day) \x81\x7C (1\x94\x4E" "2\x8C\x8E" "0\x93\xFA)", timeMark)},
        {"a time, a date-time and a span constant", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             c->SetProperty("Operand1", "timespan");
             // 90061 seconds are 1 day (86400), 1 hour, 1 minute and 1 second, shown as
             // 1:01:01:01. Unlike in the input widget, the day is not folded into the hours.
             // "TIME" in capitals has to be understood too, and 9:05:00 is shown as 9:05.
             c->SetProperty("Const1", LongValue(90061));
             c->SetProperty("Operand2", "TIME");
             c->SetProperty("Const2", Typed("tm.9:05:00"));
             c->SetProperty("Operator", "Plus");
         },
         shown("(1:01:01:01) \x81\x7B (9:05)", timeMark)},
        {"a constant of the wrong type", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Operation");
             c->SetProperty("Operand1", "datetime");
             // The constant is a date while Operand1 asks for a date-time. It is not converted, so
             // the error mark follows.
             c->SetProperty("Const1", Typed("da.2024/1/2"));
             c->SetProperty("Operand2", id(span));
             c->SetProperty("Operator", "Plus");
         },
         error},
        {"a sum of spans", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Sum");
             // The same field may be entered twice, and both entries are shown.
             sum(c, {span, span});
         },
         shown("(Span) \x81\x7B (Span)", timeMark)},
        {"a sum over a date", true,
         [&](HObject* c) {
             c->SetProperty("CalcType", "Sum");
             // day is a date and not a span, so the sum ends in the error mark although its first
             // entry is fine.
             sum(c, {span, day});
         },
         error},
    };
    for (const Case& c : cases) {
        HDBField* field = Field(c.time ? T::kTimeCalc : T::kCalc);
        // A case without define makes no calculator, and the widget must cope with its absence.
        // The casts give both branches the common type that the conditional expression needs.
        if (c.define) c.define(c.time ? static_cast<HObject*>(GetOrCreateTimeCalculator(field))
                                      : static_cast<HObject*>(GetOrCreateCalculator(field)));
        // The record holds a 1 for the field, yet the expected text has no trace of it: the widget
        // shows the formula in edit mode and in Add alike, not the stored result.
        for (const char* mode : {"", "Add"})
            EXPECT_EQ(Widget(field, Record(field, LongValue(1)), mode, HValue(), {{"IMG_PATH", TextValue("/img\"")}}),
                      c.expected)
                << c.what << " in mode '" << mode << "'";
    }
}

// ---- Every output parses ----

TEST_F(FieldInputTest, EveryWidgetPassesTheHtmlParser) {
    // Were nothing reported here, the empty results expected below would prove nothing.
    // ParserErrors already leaves out the message about the nobr tag, so what remains comes from
    // the "&".
    ASSERT_NE(ParserErrors("<nobr><a href=\"db?a=1&b=2\">x</a></nobr>", program), "") << "the oracle sees a bare &";
    for (const ModeCase& c : ModeCases()) {
        std::array<std::string, 5> out = Render(c);
        for (const std::string& page : out) EXPECT_EQ(ParserErrors(page, program), "") << c.what << "\n" << page;
    }
    for (T type : {T::kDate, T::kTime, T::kDateTime}) {
        // Empty settings give the select lists, and "Text" gives the single input, so both forms
        // of the three types are parsed.
        for (const Settings& settings : {Settings{}, Settings{{"Text", LongValue(1)}, {"Second", LongValue(1)}}}) {
            HDBField* field = Field(type, settings);
            // One value serves all three types, whether it fits them or not. Its year lies before
            // the list's 2000, and its hour 24 is no entry of the list from 0 to 23. The caption,
            // written raw, would end the button's value attribute early and open a tag.
            const std::string page = Widget(field, Record(field, Typed("dt.1995/3/7 24:00:00")), "", HValue(),
                                            {{"CurrentCaption", TextValue("\"><script>")}});
            EXPECT_EQ(ParserErrors(page, program), "") << page;
        }
    }
    HDBField* calc = Field(T::kCalc, {{"Name", TextValue("<&>\"")}});
    HObject* c = GetOrCreateCalculator(calc);
    c->SetProperty("CalcType", "Operation");
    c->SetProperty("Number1", "1");
    c->SetProperty("Number2", "2&3");
    c->SetProperty("Operator", "Plus");
    const std::string page = Widget(calc, nullptr, "Add", HValue(), {{"IMG_PATH", TextValue("/i")}});
    // The error mark has no title, so finding one shows that the formula was written and that the
    // parser below really gets to see that output.
    EXPECT_NE(page.find("title"), std::string::npos);
    EXPECT_EQ(ParserErrors(page, program), "") << page;
}

}  // namespace
