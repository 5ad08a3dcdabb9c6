// The value editors of a record form, per field type, driven by request arguments over a real
// library: required and empty fields, bounds and decimals, schemes, split dates, time spans,
// numbering, calculations, off-form and unwritable fields, reuse, and the field index kept.
#include "records/value_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/records.h"
#include "query/calculators.h"
#include "records/tolva_value_editors.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/support/raised_code.h"

namespace {

}  // namespace

// Each test creates fields in one library, puts request arguments in place, and calls Apply,
// Update, Reuse or Delete on an editor made for one field. The editor reads the arguments by names
// built from the field id and writes to an HRecord, whose value and hidden value are then compared
// as text. Arguments have to be set before the editor call, and they stay in the request until the
// next Args call, so several steps may share them. The last argument of Apply, Update and Reuse
// tells whether the field is on the form: 1 lets typed input in, 0 leaves the editor to defaults,
// copying or recomputation.
class ValueEditorTest : public OnRequest<ModelTest> {
protected:
    // The base fixture is set up first because MakeLibrary needs its model. Only the library's
    // number is kept, and Inner looks the database up from it on each call.
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("lib"));
        users.current = 10;
    }

    HObject* Inner() { return GetDatabaseInner(library, false); }
    // Settings are applied after creation, in list order. Every call adds another field to the
    // same library, so fields of one test have different ids and their arguments do not collide.
    HDBField* Field(FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = CreateField(Inner(), type);
        for (auto& s : settings) field->SetProperty(s.first, s.second);
        return field;
    }
    HRecord* NewRecord() { return CreateRecordInDatabase(Inner(), 0); }
    // As the request reader stores an argument: typed from its text.
    void Arg(const std::string& name, const char* text) {
        // Parse gives the argument a type from its text, so the editors meet numbers and dates as
        // well as strings. The length comes from strlen, so the text must not be null; a missing
        // argument is expressed by not calling Arg.
        request.GetArgs().Add(name).GetValue().Parse(text, static_cast<int32_t>(std::strlen(text)));
    }
    // The earlier arguments are dropped first, so a name left out here is truly absent from the
    // request. Args({}) gives an empty request.
    void Args(std::vector<std::pair<std::string, const char*>> args) {
        request.GetArgs().RemoveAll();
        for (auto& a : args) Arg(a.first, a.second);
    }
    // A new editor is made for each call and owned by the caller, so in Editor(f)->Apply(...) it
    // lives until the end of that statement. Nothing can be carried from one step to the next
    // except through the record, the field and the request.
    std::unique_ptr<HDBRecordValueEditor> Editor(HDBField* field) { return CreateTolvaRecordValueEditor(field, request); }
    static std::string Fid(HDBField* field) { return std::to_string(field->GetID()); }
    static int32_t Id(HDBField* field) { return static_cast<int32_t>(field->GetID()); }
    // The code Apply raises for a new record on the form.
    int32_t ApplyCode(HDBField* field, HRecord* record) {
        // The editor is made inside the lambda, so an error raised while making it is caught as
        // well. The answer is 0 when nothing is raised, which is what the accepted cases expect.
        return RaisedCode([&] { Editor(field)->Apply(record, 1); });
    }
    static std::string Shown(const HValue& value) {
        // Only the undefined type gives "(none)". An empty string still has its type and shows as
        // "3:", so the tests can tell "no value" from "empty text".
        if (value.GetType() == kValueUndef) return "(none)";
        return std::to_string(value.GetType()) + ":" + value.AsString();
    }
    // Unwritable for everybody: reading only.
    static void ReadOnly(HDBField* field) { GetOrCreateAccess(field)->SetProperty("All", Long(1)); }

    int32_t library = 0;
};

// String family, Number, URL and Image through Apply: what is stored, what is refused.
TEST_F(ValueEditorTest, TypedInputsAreCheckedAndStored) {
    // A required field must refuse both an empty argument and a missing one, with the same code.
    HDBField* text = Field(FieldType::kString, {{"Necessary", Long(1)}});
    HDBField* number = Field(FieldType::kNumber, {{"Decimal", Long(1)}});
    HValue low, high;
    // The bounds are set as doubles, matching the type the field stores. With Decimal 1, "3.5"
    // passes, "1.25" fails on its second decimal, and "10.1" fails on Max although its decimals
    // are fine.
    low.SetDouble(-1.5);
    high.SetDouble(10);
    number->SetProperty("Min", low);
    number->SetProperty("Max", high);
    // Required means that something was entered, not that it is nonzero: "0" is stored as 0.0
    // while "" is refused.
    HDBField* requiredNumber = Field(FieldType::kNumber, {{"Necessary", Long(1)}});
    // A link may be relative or use a scheme such as mailto in any letter case, and is stored as
    // typed. Script schemes are refused, and the leading blank in " vbscript:x" does not hide the
    // scheme.
    HDBField* url = Field(FieldType::kURL);
    // The extensions are one list separated by semicolons and compared without letter case, so
    // "a.JPG" passes "jpg". A fitting extension does not excuse the scheme:
    // "javascript:alert(1)//x.jpg" is refused for its scheme, not its name.
    HDBField* image = Field(FieldType::kImage, {{"Ext", Text("jpg;png")}});
    // A boolean is stored only when true. "0" and a missing argument both leave the record without
    // a value, as an unticked box sends nothing.
    HDBField* boolean = Field(FieldType::kBoolean);
    struct Case {
        HDBField* field;
        const char* input;  // null: no argument
        int32_t code;
        // Null goes with the refused inputs, where only the code is checked.
        const char* stored;  // type:text, "(none)"
    } cases[] = {
        {text, "abc", 0, "3:abc"},
        {text, "", Code(HErrorCode::kNameEmpty), nullptr},
        {text, nullptr, Code(HErrorCode::kNameEmpty), nullptr},
        {number, "3.5", 0, "2:3.500000"},
        {number, "-1.5", 0, "2:-1.500000"},  // the bounds themselves are allowed
        {number, "10", 0, "2:10.000000"},
        {number, "10.1", Code(HErrorCode::kNumberInputInvalid), nullptr},
        {number, "-1.6", Code(HErrorCode::kNumberInputInvalid), nullptr},
        {number, "1.25", Code(HErrorCode::kNumberInputInvalid), nullptr},  // more decimals than the field's
        {number, "abc", Code(HErrorCode::kNumberInputInvalid), nullptr},
        {number, "", 0, "(none)"},
        {requiredNumber, "", Code(HErrorCode::kNameEmpty), nullptr},
        {requiredNumber, "0", 0, "2:0.000000"},
        {url, "https://example.com/a", 0, "3:https://example.com/a"},
        {url, "relative/page.html", 0, "3:relative/page.html"},
        {url, "MAILTO:x@example.com", 0, "3:MAILTO:x@example.com"},
        {url, "javascript:alert(1)", Code(HErrorCode::kRecordUrlSchemeNotAllowed), nullptr},
        {url, " vbscript:x", Code(HErrorCode::kRecordUrlSchemeNotAllowed), nullptr},
        {image, "http://example.com/a.JPG", 0, "3:http://example.com/a.JPG"},
        {image, "", 0, "3:"},
        {image, "javascript:alert(1)//x.jpg", Code(HErrorCode::kRecordUrlSchemeNotAllowed), nullptr},
        {image, "http://example.com/a.gif", Code(HErrorCode::kNotImageFileName), nullptr},
        {boolean, "1", 0, "1:1"},
        {boolean, "0", 0, "(none)"},
        {boolean, nullptr, 0, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Fid(c.field) + " " + (c.input ? c.input : "(no argument)"));
        Args({});
        if (c.input) Arg(Fid(c.field), c.input);
        // A new record for each case keeps a value stored by an earlier case from passing for the
        // result of this one.
        HRecord* record = NewRecord();
        EXPECT_EQ(ApplyCode(c.field, record), c.code);
        if (c.stored) {
            EXPECT_EQ(Shown(record->GetValue(Id(c.field))), c.stored);
        }
    }
}

// A rich-text edit stores the sanitised HTML as the hidden value and its text as the value; an
// ordinary edit removes the hidden value again.
TEST_F(ValueEditorTest, RichTextKeepsSanitisedHtmlBeside) {
    HDBField* text = Field(FieldType::kText, {{"Necessary", Long(1)}});
    const std::string fid = Fid(text);
    HRecord* record = NewRecord();
    // "EditMode" followed by the field id marks the input as HTML; without that argument the same
    // field takes its input as plain text.
    Args({{fid, "<b>bold</b><script>alert(1)</script>"}, {"EditMode" + fid, "1"}});
    Editor(text)->Apply(record, 1);
    // The script's content is dropped along with its tags, so "alert(1)" does not show up in the
    // text value either.
    EXPECT_EQ(Shown(record->GetValue(Id(text))), "3:bold");
    EXPECT_EQ(Shown(GetHiddenValue(record, Id(text))), "3:<b>bold</b>");

    // HTML without text is empty: a required field refuses it.
    Args({{fid, "<b></b><script>x</script>"}, {"EditMode" + fid, "1"}});
    // The input is not empty, but filtering leaves "<b></b>", which has no text. The required
    // check therefore has to look at the text after filtering, not at what was sent.
    EXPECT_EQ(RaisedCode([&] { Editor(text)->Update(record, 1); }), Code(HErrorCode::kNameEmpty));

    // No EditMode argument this time, so the tags are ordinary characters and are stored as they
    // stand.
    Args({{fid, "<b>plain</b>"}});
    EXPECT_EQ(Editor(text)->Update(record, 1), 1);
    EXPECT_EQ(Shown(record->GetValue(Id(text))), "3:<b>plain</b>");
    // The hidden HTML has to go with a plain edit, or it would still say "bold" beside a value
    // that now reads "<b>plain</b>".
    EXPECT_TRUE(GetHiddenValue(record, Id(text)).IsEmpty());
}

// Rich text the filter cannot read raises the tokenizer's code and leaves the record as it was,
// for a new value and for a change; pasted markup that browsers read is stored filtered.
TEST_F(ValueEditorTest, UnreadableRichTextIsRefusedNotEmptied) {
    // The field is not required, so that the empty text at the end of the test can be stored.
    HDBField* text = Field(FieldType::kText);
    const std::string fid = Fid(text);
    HRecord* record = NewRecord();
    // Unquoted attributes are readable and come back quoted, so title=a(1) becomes title="a(1)".
    // The img element is dropped whole, with its onerror attribute.
    Args({{fid, "<p>f</p><a href=x title=a(1)>t</a><img src=x onerror=alert(1)>"}, {"EditMode" + fid, "1"}});
    Editor(text)->Apply(record, 1);
    EXPECT_EQ(Shown(GetHiddenValue(record, Id(text))), "3:<p>f</p><a href=\"x\" title=\"a(1)\">t</a>");
    // Each input breaks off inside a different construct, a comment, a quoted attribute and a tag,
    // and each has its own code. The first and last begin with readable text, which must not be
    // stored in part.
    const struct {
        const char* input;
        HErrorCode code;
    } cases[] = {{"<p>notes</p><!-- open", HErrorCode::kHtmlComment},
                 {"<a title='x>y</a>", HErrorCode::kHtmlAttribute},
                 {"notes <b", HErrorCode::kHtmlTag}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Args({{fid, c.input}, {"EditMode" + fid, "1"}});
        EXPECT_EQ(RaisedCode([&] { Editor(text)->Update(record, 1); }), Code(c.code));
        // Apply gets its own new record, so the check below still looks at the record that Update
        // refused to change.
        EXPECT_EQ(RaisedCode([&] { Editor(text)->Apply(NewRecord(), 1); }), Code(c.code));
        EXPECT_EQ(Shown(GetHiddenValue(record, Id(text))), "3:<p>f</p><a href=\"x\" title=\"a(1)\">t</a>");
    }
    // An empty text is an empty value, not a refusal.
    Args({{fid, ""}, {"EditMode" + fid, "1"}});
    // The value goes from "ft" to an empty text, which counts as one change.
    EXPECT_EQ(Editor(text)->Update(record, 1), 1);
    EXPECT_EQ(Shown(record->GetValue(Id(text))), "3:");
}

// The link's alias: stored from "<fid>_Alias", a change only when it differs beyond letter case.
TEST_F(ValueEditorTest, UrlAliasChangesIgnoreCase) {
    HDBField* url = Field(FieldType::kURL, {{"Alias", Long(1)}, {"Default", Text("http://d")}, {"DefaultAlias", Text("Home")}});
    const std::string fid = Fid(url);
    HRecord* record = NewRecord();
    // No arguments have been set and the field is off the form, so both the link and its alias can
    // only come from the field's settings.
    Editor(url)->Apply(record, 0);  // off the form: the default and its alias
    EXPECT_EQ(Shown(record->GetValue(Id(url))), "3:http://d");
    EXPECT_EQ(Shown(GetHiddenValue(record, Id(url))), "3:Home");

    // The cases run in order on one record and each starts from what the one before left. From
    // "Home", "HOME" and "home" are no change, "Away" is one, the first "" removes the alias, and
    // the second "" finds nothing left to remove.
    struct Case {
        const char* alias;
        int32_t changed;
    } cases[] = {{"HOME", 0}, {"home", 0}, {"Away", 1}, {"", 1}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        // The link is sent with the value it already has, so a change reported here can come only
        // from the alias.
        Args({{fid, "http://d"}, {fid + "_Alias", c.alias}});
        EXPECT_EQ(Editor(url)->Update(record, 1), c.changed);
    }
    EXPECT_TRUE(GetHiddenValue(record, Id(url)).IsEmpty());
}

// Date, Time and DateTime: "Text<fid>" parsed for each kind (Time too), else the split
// arguments, the seconds optional when the field shows none.
TEST_F(ValueEditorTest, DatesFromTextOrSplitArguments) {
    HDBField* date = Field(FieldType::kDate);
    // "Second" makes the seconds part of the input: an empty ".Second" is then an error. The
    // DateTime field below lacks the setting, so an empty ".Second" is accepted there and stored
    // as 0.
    HDBField* time = Field(FieldType::kTime, {{"Second", Long(1)}});
    HDBField* moment = Field(FieldType::kDateTime);
    // With all split parts empty, an optional date has no value and a required one is refused as
    // empty. With only some parts empty, the date is invalid rather than empty.
    HDBField* requiredDate = Field(FieldType::kDate, {{"Necessary", Long(1)}});
    using Parts = std::vector<std::pair<std::string, const char*>>;
    struct Case {
        const char* name;
        HDBField* field;
        Parts args;  // names after the field id ("Text" goes before it)
        int32_t code;
        const char* stored;
    } cases[] = {
        {"date text", date, {{"Text", "2024/2/29"}}, 0, "5:2024/2/29"},
        {"bad date text", date, {{"Text", "2024/2/30"}}, Code(HErrorCode::kInvalidDate), nullptr},
        {"empty date text", date, {{"Text", ""}}, 0, "(none)"},
        {"required empty text", requiredDate, {{"Text", ""}}, Code(HErrorCode::kNameEmpty), nullptr},
        {"time text", time, {{"Text", "9:05:30"}}, 0, "6:9:05:30"},
        {"time text not a time", time, {{"Text", "25:00"}}, Code(HErrorCode::kInvalidTime), nullptr},
        {"time text a word", time, {{"Text", "noon"}}, Code(HErrorCode::kInvalidTime), nullptr},
        {"date-time text", moment, {{"Text", "2024/1/2 3:04"}}, 0, "7:2024/1/2 3:04:00"},
        {"date-time text without time", moment, {{"Text", "2024/1/2"}}, Code(HErrorCode::kInvalidDateTime), nullptr},
        {"split date", date, {{".Year", "2024"}, {".Month", "3"}, {".Day", "1"}}, 0, "5:2024/3/1"},
        {"split date all empty", date, {{".Year", ""}, {".Month", ""}, {".Day", ""}}, 0, "(none)"},
        {"split date all empty, required", requiredDate, {{".Year", ""}, {".Month", ""}, {".Day", ""}},
         Code(HErrorCode::kNameEmpty), nullptr},
        {"split date without day", date, {{".Year", "2024"}, {".Month", "3"}, {".Day", ""}},
         Code(HErrorCode::kInvalidDate), nullptr},
        {"split date not valid", date, {{".Year", "2023"}, {".Month", "2"}, {".Day", "29"}},
         Code(HErrorCode::kInvalidDate), nullptr},
        {"split date a word", date, {{".Year", "x"}, {".Month", "2"}, {".Day", "1"}}, Code(HErrorCode::kInvalidDate),
         nullptr},
        {"split time with seconds shown", time, {{".Hour", "10"}, {".Minute", "5"}, {".Second", ""}},
         Code(HErrorCode::kInvalidTime), nullptr},
        {"split time out of range", time, {{".Hour", "25"}, {".Minute", "0"}, {".Second", "0"}},
         Code(HErrorCode::kInvalidTime), nullptr},
        {"split time", time, {{".Hour", "10"}, {".Minute", "5"}, {".Second", "7"}}, 0, "6:10:05:07"},
        {"split date-time, no seconds shown",
         moment,
         {{".Year", "2024"}, {".Month", "3"}, {".Day", "1"}, {".Hour", "10"}, {".Minute", "5"}, {".Second", ""}},
         0,
         "7:2024/3/1 10:05:00"},
        {"split date-time without minute",
         moment,
         {{".Year", "2024"}, {".Month", "3"}, {".Day", "1"}, {".Hour", "10"}, {".Minute", ""}},
         Code(HErrorCode::kInvalidDateTime),
         nullptr},
        {"split date-time all empty", moment, {{".Year", ""}, {".Hour", ""}}, 0, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args({});
        // The two argument forms put the field id in different places: for id 12 the whole text is
        // "Text12", while a split part is "12.Year".
        for (auto& a : c.args)
            Arg(a.first == "Text" ? "Text" + Fid(c.field) : Fid(c.field) + a.first, a.second);
        HRecord* record = NewRecord();
        EXPECT_EQ(ApplyCode(c.field, record), c.code);
        if (c.stored) {
            HString shown;
            const HValue& value = record->GetValue(Id(c.field));
            // Dates and times are written by the formatter of the stored type, so a value stored
            // with the wrong type gets a different prefix and fails. Seconds are always written,
            // which is why "2024/1/2 3:04" is expected back as "3:04:00".
            if (value.GetType() == kValueDate) FormatDate(value.AsDate(), shown);
            if (value.GetType() == kValueTime) FormatTime(value.AsTime(), shown, true);
            if (value.GetType() == kValueDateTime) FormatDateTime(value.AsDateTime(), shown, true);
            EXPECT_EQ(value.GetType() == kValueUndef ? "(none)" : std::to_string(value.GetType()) + ":" + shown.GetText(),
                      c.stored);
        }
    }
}

// Time spans: only the units the field shows are read; digits only; the total fits a long.
TEST_F(ValueEditorTest, TimeSpansSumTheShownUnits) {
    // With every unit on, 1 day, 1 hour, 1 minute and 1 second give 86400 + 3600 + 60 + 1 = 90061.
    // For 24855 days and 4 hours the total is 2147472000 + 14400, past the largest long
    // 2147483647, so it is refused although each part fits by itself.
    struct Case {
        const char* units;
        // A required span is refused when a shown unit is left empty: with "HM", an hour of 1 and
        // no minute is not enough.
        bool required;
        const char* day;
        const char* hour;
        const char* minute;
        const char* second;
        int32_t code;
        int32_t seconds;  // -1: no value
    } cases[] = {
        {"H", false, "", "2", "", "", 0, 7200},
        {"H", false, "9", "2", "9", "9", 0, 7200},  // units off are not read
        {"H", false, "", "2a", "", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"HM", false, "", "", "", "", 0, -1},
        {"HM", true, "", "1", "", "", Code(HErrorCode::kNameEmpty), 0},
        {"DHMS", false, "1", "1", "1", "1", 0, 90061},
        {"S", false, "", "", "", "2147483647", 0, 2147483647},
        {"S", false, "", "", "", "2147483648", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"DH", false, "24855", "4", "", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"M", false, "", "", "000000000000000000000000001", "", 0, 60},
        {"M", false, "", "", "-1", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.day + "/" + c.hour + "/" + c.minute + "/" + c.second);
        const std::string units = c.units;
        // Each letter in the case's units string switches on one unit, and a letter left out sets
        // that unit to 0.
        HDBField* span = Field(FieldType::kTimeSpan, {{"UnitDay", Long(units.find('D') != std::string::npos)},
                                                      {"UnitHour", Long(units.find('H') != std::string::npos)},
                                                      {"UnitMinute", Long(units.find('M') != std::string::npos)},
                                                      {"UnitSecond", Long(units.find('S') != std::string::npos)},
                                                      {"Necessary", Long(c.required)}});
        const std::string fid = Fid(span);
        Args({});
        // All four parts are sent whatever the field shows. That is how the second case proves
        // that the 9s for day, minute and second are ignored when only the hour is on.
        Arg(fid + "_Day", c.day);
        Arg(fid + "_Hour", c.hour);
        Arg(fid + "_Minute", c.minute);
        Arg(fid + "_Second", c.second);
        HRecord* record = NewRecord();
        EXPECT_EQ(ApplyCode(span, record), c.code);
        if (c.code != 0) continue;
        const HValue& stored = record->GetValue(Id(span));
        // A field with no value maps to -1, which no span here can produce, so a stored zero would
        // not be mistaken for "no value".
        EXPECT_EQ(stored.IsEmpty() ? -1 : stored.AsInt(), c.seconds);
    }
}

// Defaults reach new records whose field is off the form or not writable; an update of such a
// field changes nothing; a reuse copies the source unless "NotReuse" is set.
TEST_F(ValueEditorTest, OffFormAndUnwritableFields) {
    // "Sort" together with the "Index" map created next makes the editors keep an index for this
    // field. Its Count is followed through the rest of the test.
    HDBField* string = Field(FieldType::kString, {{"Default", Text("dflt")}, {"Sort", Long(1)}});
    GetOrCreateChild(string, "Index", "DBIndexMap");
    HDBField* bare = Field(FieldType::kString);
    HDBField* number = Field(FieldType::kNumber, {{"Default", Long(5)}});  // not a double: no default
    HDBField* flag = Field(FieldType::kBoolean, {{"Default", Long(1)}});
    HDBField* date = Field(FieldType::kDate, {{"Current", Long(1)}});
    HDBField* span = Field(FieldType::kTimeSpan, {{"Default", Long(90)}, {"UnitSecond", Long(1)}});
    HDBField* locked = Field(FieldType::kString, {{"Default", Text("fixed")}});
    ReadOnly(locked);
    // Typed values are sent even for fields that must not take them, so a stored default proves
    // that the input was ignored.
    Args({{Fid(string), "typed"}, {Fid(bare), "typed"}, {Fid(number), "1"}, {Fid(locked), "typed"}});

    HRecord* record = NewRecord();
    for (HDBField* field : {string, bare, number, flag, date, span}) Editor(field)->Apply(record, 0);
    // This field is on the form, yet the missing write right alone makes the editor fall back to
    // the default.
    Editor(locked)->Apply(record, 1);
    EXPECT_EQ(Shown(record->GetValue(Id(string))), "3:dflt");
    EXPECT_EQ(Shown(record->GetValue(Id(bare))), "3:");  // an empty string, not nothing
    EXPECT_EQ(Shown(record->GetValue(Id(number))), "(none)");
    EXPECT_EQ(Shown(record->GetValue(Id(flag))), "1:1");
    // The current date is the date of the request, not a fresh reading of the clock, so the test
    // gives the same answer around midnight.
    EXPECT_EQ(record->GetValue(Id(date)).AsDate().Compare(system.GetRequestDateTime().date), 0);
    EXPECT_EQ(Shown(record->GetValue(Id(span))), "1:90");
    EXPECT_EQ(Shown(record->GetValue(Id(locked))), "3:fixed");
    HObject* index = string->GetObject("Index");
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 1);

    // Update: off the form or unwritable, nothing moves.
    EXPECT_EQ(Editor(string)->Update(record, 0), 0);
    EXPECT_EQ(Editor(locked)->Update(record, 1), 0);
    EXPECT_EQ(Shown(record->GetValue(Id(string))), "3:dflt");
    EXPECT_EQ(Shown(record->GetValue(Id(locked))), "3:fixed");
    // On the form it changes, and the index entry moves with it.
    EXPECT_EQ(Editor(string)->Update(record, 1), 1);
    EXPECT_EQ(Shown(record->GetValue(Id(string))), "3:typed");
    // The count stays at 1 because the entry for "dflt" is removed when "typed" is added. A
    // forgotten removal would show here as 2.
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 1);
    // The same input again is no change, so the answer is 0.
    EXPECT_EQ(Editor(string)->Update(record, 1), 0);

    // Reuse off the form: copied, or the default with "NotReuse".
    record->SetValue(Id(locked), Text("source's"));
    HRecord* copy = NewRecord();
    Editor(string)->Reuse(copy, record, 0);
    Editor(locked)->Reuse(copy, record, 1);
    EXPECT_EQ(Shown(copy->GetValue(Id(string))), "3:typed");
    EXPECT_EQ(Shown(copy->GetValue(Id(locked))), "3:source's");
    // The setting is read when the editor runs, so changing it now affects the next reuse but not
    // the copy already made.
    locked->SetProperty("NotReuse", Long(1));
    string->SetProperty("NotReuse", Long(1));
    HRecord* second = NewRecord();
    Editor(string)->Reuse(second, record, 0);
    Editor(locked)->Reuse(second, record, 0);
    EXPECT_EQ(Shown(second->GetValue(Id(string))), "3:dflt");
    EXPECT_EQ(Shown(second->GetValue(Id(locked))), "3:fixed");
    // The index counts records, not different values: the source and its copy both hold "typed"
    // and the second copy holds "dflt", which makes 3.
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 3);

    // Delete takes the record out of the index.
    Editor(string)->Delete(second);
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 2);
}

// Numbering: given on add and reuse (a new number), kept on update, refused past 999999999.
TEST_F(ValueEditorTest, NumberingGivesEachNewRecordTheNextNumber) {
    // ZeroSuppress is the width to which the number is padded with zeros, so 42 becomes "00042"
    // between prefix and suffix. The field below sets none of the three and gives a bare "7".
    HDBField* numbering = Field(FieldType::kNumbering,
                                {{"Prefix", Text("No.")}, {"Suffix", Text("-x")}, {"ZeroSuppress", Long(5)}, {"NextNumber", Long(42)}});
    HDBField* plain = Field(FieldType::kNumbering, {{"NextNumber", Long(7)}});
    Args({{Fid(numbering), "typed"}});
    HRecord* record = NewRecord();
    Editor(numbering)->Apply(record, 1);
    // A number is given off the form too, and the "typed" argument sent for the first field is
    // ignored: numbers come only from the field's counter.
    Editor(plain)->Apply(record, 0);
    EXPECT_EQ(Shown(record->GetValue(Id(numbering))), "3:No.00042-x");
    // The hidden value keeps the bare number beside the decorated text.
    EXPECT_EQ(Shown(GetHiddenValue(record, Id(numbering))), "1:42");
    EXPECT_EQ(Shown(record->GetValue(Id(plain))), "3:7");
    EXPECT_EQ(Editor(numbering)->Update(record, 1), 0);
    EXPECT_EQ(Shown(record->GetValue(Id(numbering))), "3:No.00042-x");

    HRecord* copy = NewRecord();
    // A reused record must not share its source's number, so Reuse draws the next one, 43, instead
    // of copying.
    Editor(numbering)->Reuse(copy, record, 1);
    EXPECT_EQ(Shown(copy->GetValue(Id(numbering))), "3:No.00043-x");
    // Two numbers have been taken since 42, one by Apply and one by Reuse. The Update in between
    // took none.
    EXPECT_EQ(numbering->GetProperty("NextNumber").AsInt(), 44);

    // The limit itself can still be given out. Doing so moves the counter past 999999999, and the
    // next record is refused.
    numbering->SetProperty("NextNumber", Long(999999999));
    EXPECT_EQ(ApplyCode(numbering, NewRecord()), 0);
    EXPECT_EQ(ApplyCode(numbering, NewRecord()), Code(HErrorCode::kNextNumberLimit));
}

// Calculations follow the record on every add and update, on the form or not.
TEST_F(ValueEditorTest, CalculationsAreRecomputedOnEveryUpdate) {
    HDBField* a = Field(FieldType::kNumber);
    HDBField* b = Field(FieldType::kNumber);
    HDBField* sum = Field(FieldType::kCalc);
    // The calculation belongs to the field and names its operands by field id, so both number
    // fields must exist before it is set up.
    HObject* calc = GetOrCreateCalculator(sum);
    calc->SetProperty("CalcType", Text("Operation"));
    calc->SetProperty("Operand1", Long(Id(a)));
    calc->SetProperty("Operand2", Long(Id(b)));
    calc->SetProperty("Operator", Text("Plus"));
    // These two fields get no calculator, which the end of the test expects to be reported as an
    // error rather than as an empty value.
    HDBField* orphan = Field(FieldType::kCalc);
    HDBField* timeOrphan = Field(FieldType::kTimeCalc);

    HRecord* record = NewRecord();
    Args({{Fid(a), "2"}, {Fid(b), "3"}});
    // The sum comes last because it reads its operands from the record, not from the request. Run
    // first, it would find neither number.
    for (HDBField* field : {a, b, sum}) Editor(field)->Apply(record, 1);
    EXPECT_EQ(record->GetValue(Id(sum)).AsDouble(), 5.0);

    Args({{Fid(a), "10"}, {Fid(b), "3"}});
    EXPECT_EQ(Editor(a)->Update(record, 1), 1);
    // Changing the operand does not touch the sum by itself; the sum's own editor has to run after
    // it. It finds 10 + 3 = 13 where 5 was stored and reports a change.
    EXPECT_EQ(Editor(sum)->Update(record, 0), 1);  // off the form, still recomputed
    EXPECT_EQ(record->GetValue(Id(sum)).AsDouble(), 13.0);
    // Recomputing gives 13 again, so nothing counts as changed.
    EXPECT_EQ(Editor(sum)->Update(record, 1), 0);

    EXPECT_EQ(ApplyCode(orphan, record), Code(HErrorCode::kCalculatorMissing));
    EXPECT_EQ(ApplyCode(timeOrphan, record), Code(HErrorCode::kCalculatorMissing));
}

// A User field's default: the logged-in user when the field lists him, or a fixed user id.
TEST_F(ValueEditorTest, UserDefaults) {
    HTarget* me = StoredTarget("Me");
    // The user's name is what the field stores, so the expected value is "me" and not the id put
    // into the list.
    me->SetProperty("Name", "me");
    users.currentObject = me;
    HDBField* login = Field(FieldType::kUser, {{"Default", Text("LOGIN")}});
    HDBField* unlisted = Field(FieldType::kUser, {{"Default", Text("login")}});
    // Only the first field gets a list of allowed users. The other one stays without a value even
    // though the same user is logged in.
    HVector* uids = AsVector(GetOrCreateChild(login, "UIDs", "Items"));
    // The test stops here if the child is not a vector, since the next line uses the pointer.
    ASSERT_NE(uids, nullptr);
    uids->Add(Long(static_cast<int32_t>(me->GetID())));
    HRecord* record = NewRecord();
    Editor(login)->Apply(record, 0);
    Editor(unlisted)->Apply(record, 0);
    EXPECT_EQ(Shown(record->GetValue(Id(login))), "3:me");
    EXPECT_EQ(Shown(record->GetValue(Id(unlisted))), "(none)");
    // With nobody logged in there is no user to insert, so even the field with the list stores
    // nothing.
    users.currentObject = nullptr;
    HRecord* guests = NewRecord();
    Editor(login)->Apply(guests, 0);
    EXPECT_EQ(Shown(guests->GetValue(Id(login))), "(none)");
}
