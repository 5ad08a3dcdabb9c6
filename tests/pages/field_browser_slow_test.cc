// A record form made of every input widget, submitted by Debian's Chromium (form_browser.py reads
// the posted form data over the DevTools protocol): the names and values the browser sends are
// read back by the form-input value editors into a new record, which must then hold the values
// the form showed.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/form_readers.h"
#include "records/value_editor.h"
#include "script/script.h"
#include "tests/pages/field_fixture.h"
#include "tktools/args.h"
#include "tktools/url_coding.h"

namespace {

using fieldtest::Double;
using fieldtest::FieldPageTest;
using T = FieldType;

// Turns a readable literal into the dotted form that Parse takes. The scan starts at index 3 to
// step over the two-letter type prefix and its dot: "dt.2024/2/29 23:59:00" becomes
// "dt.2024.2.29.23.59.00". The posted values go through the same Parse, so both sides of the
// comparison are built alike.
HValue Typed(const char* text) {
    std::string dotted = text;
    for (size_t i = 3; i < dotted.size(); ++i)
        if (dotted[i] == '/' || dotted[i] == ':' || dotted[i] == ' ') dotted[i] = '.';
    HValue value;
    value.Parse(dotted.c_str(), static_cast<int32_t>(dotted.size()));
    return value;
}

// A file that cannot be opened gives an empty string, just as an empty file does; the caller must
// check for that itself.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// How a read-back value is compared with the shown one.
enum class Compare { kText, kNumber, kTyped };

// One row of the form: the field to make, the value its widget shows, and how to judge what comes
// back.
struct Input {
    const char* what;
    T type;
    fieldtest::Settings settings;
    HValue value;
    // The second value of a field, used by the URL row for its alias. When empty it is neither
    // stored nor compared.
    HValue hidden;
    Compare compare;
    // Filled while the form is built and used again when the posted data is read, so both loops
    // work on the same field IDs.
    HDBField* field = nullptr;
};

class FieldBrowserTest : public FieldPageTest {};

TEST_F(FieldBrowserTest, WhatChromiumSubmitsIsWhatTheValueEditorsRead) {
    // The texts hold characters that HTML or URL coding must escape, a literal "&lt;" that must
    // not be unescaped twice, and two-byte characters. The Text row begins with a line break
    // because an HTML parser drops one directly after a textarea start tag. The TimeSpan is 86400
    // + 3600 + 60 + 1 = 90061 seconds, so each of the four units holds 1.
    std::vector<Input> inputs = {
        {"String", T::kString, {{"Size", LongValue(30)}}, TextValue("a&b <c> \"q\" &lt; \x81\x95"), {}, Compare::kText},
        {"Text from an empty line", T::kText, {}, TextValue("\r\nsecond line &amp;\r\nthird"), {}, Compare::kText},
        {"Number", T::kNumber, {{"Decimal", LongValue(2)}}, Double(1234.5), {}, Compare::kNumber},
        {"URL and alias", T::kURL, {{"Alias", LongValue(1)}}, TextValue("http://x/?a=1&b=2"), TextValue("Site <1>"),
         Compare::kText},
        {"Boolean on", T::kBoolean, {}, LongValue(1), {}, Compare::kNumber},
        {"Boolean off", T::kBoolean, {}, LongValue(0), {}, Compare::kNumber},
        {"Radio", T::kRadio, {}, TextValue("gr\"een"), {}, Compare::kText},
        {"Select", T::kSelect, {}, TextValue("gr\"een"), {}, Compare::kText},
        {"Image", T::kImage, {}, TextValue("p&q.png"), {}, Compare::kText},
        {"Date in lists", T::kDate, {}, Typed("da.2024/2/29"), {}, Compare::kTyped},
        {"Date as text", T::kDate, {{"Text", LongValue(1)}}, Typed("da.1999/12/31"), {}, Compare::kTyped},
        {"Time in lists with seconds", T::kTime, {{"Second", LongValue(1)}}, Typed("tm.13:05:09"), {}, Compare::kTyped},
        {"DateTime in lists", T::kDateTime, {}, Typed("dt.2024/2/29 23:59:00"), {}, Compare::kTyped},
        {"DateTime as text with seconds", T::kDateTime, {{"Text", LongValue(1)}, {"Second", LongValue(1)}},
         Typed("dt.2021/1/2 03:04:05"), {}, Compare::kTyped},
        {"TimeSpan in four units", T::kTimeSpan,
         {{"UnitDay", LongValue(1)}, {"UnitHour", LongValue(1)}, {"UnitMinute", LongValue(1)}, {"UnitSecond", LongValue(1)}},
         LongValue(90061), {}, Compare::kNumber},
        {"File", T::kFile, {}, TextValue("a&b.png"), {}, Compare::kText},
    };
    HRecord* shown = Record(nullptr, HValue());
    std::string form;
    for (Input& input : inputs) {
        input.field = Field(input.type, input.settings);
        const int32_t fid = static_cast<int32_t>(input.field->GetID());
        // The options must exist before Widget draws the field. The shown value is the second
        // option, and its quote must survive inside an attribute.
        if (input.type == T::kRadio || input.type == T::kSelect)
            FillVectorFromLines(*AsVector(GetOrCreateChild(input.field, "Options", "Items")), "red\ngr\"een\n");
        shown->SetValue(fid, input.value);
        if (!input.hidden.IsEmpty()) SetHiddenValue(shown, fid, input.hidden);
        form += "<p>" + std::string(input.what) + ": " +
                Widget(input.field, shown, "", HValue(), {{"CurrentCaption", TextValue("now")}}) + "</p>\n";
    }
    // The charset decides how the browser decodes the page's bytes and in which encoding it posts
    // the form, so \x81\x95 comes back as %81%95.
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                             "<title>form</title></head><body><form method=\"post\" action=\"/submit\">\n" +
                             form + "</form></body></html>\n";
    // The posted body and the browser's screenshot (".png") stay beside the test program.
    const std::string pagePath = program + "form.html";
    const std::string out = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/field_browser_posted";
    WriteFileBytes(pagePath, page);
    // Without the variable, the script is looked for two directories above the current one.
    const char* source = std::getenv("WEBDB_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : "../..") + "/tests/pages/form_browser.py";
    // The status is 0 when the script ran and exited with 0. The test stops here otherwise, as
    // there would be no posted data to compare.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + pagePath + " " + out).c_str()), 0);
    const std::string body = ReadFile(out);
    ASSERT_FALSE(body.empty());

    // The body as the request frame stores it: typed values under their decoded names.
    pagetest::Arguments posted;
    // With "a=1&b=2" the passes start at 0 and 4; the last one sets end to 7 and start to 8, past
    // the size, which ends the loop. A trailing "&" gives one more, empty pair, which the name
    // check below drops.
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        // The first "=" splits the pair, so later ones stay in the value; a pair without one is a
        // name with an empty value.
        const size_t eq = pair.find('=');
        std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        // Decoding has to follow the splitting: an encoded "&" or "=" inside a value would
        // otherwise be taken for a separator.
        UrlDecodeString(name);
        UrlDecodeString(value);
        HValue typed;
        typed.Parse(value.data(), static_cast<int32_t>(value.size()));
        if (!name.empty()) posted.push_back({name, typed});
        start = end + 1;
    }
    SetArgs(posted);
    HCGIArgs& args = Args();
    // A fresh record, so a value the editors fail to read shows up as missing instead of being
    // hidden by the shown one.
    HRecord* read = Record(nullptr, HValue());
    for (const Input& input : inputs) {
        const int32_t fid = static_cast<int32_t>(input.field->GetID());
            if (input.type == T::kFile) {
            // The file editor keeps the stored file unless "_Delete" is sent or a file comes.
            EXPECT_TRUE(args.GetFieldArg(fid, "Delete").IsEmpty()) << body;
            // No editor runs for the file: the name the form sent is copied straight into the
            // record, and the comparison below checks that name.
            read->SetValue(fid, args.GetFieldArg(fid, "Name"));
        } else {
            CreateTolvaRecordValueEditor(input.field, process.server.GetRequest())->SetFromInput(read);
        }
        const HValue& got = read->GetValue(fid);
        // Numbers are compared as doubles because the same number can be written in several ways.
        // Exact equality is fine here: 1234.5 and the whole numbers have exact binary forms.
        switch (input.compare) {
            case Compare::kText: EXPECT_EQ(ValueText(got), ValueText(input.value)) << input.what << "\n" << body; break;
            case Compare::kNumber: EXPECT_EQ(got.AsDouble(), input.value.AsDouble()) << input.what << "\n" << body; break;
            case Compare::kTyped: EXPECT_EQ(ValueText(got), ValueText(input.value)) << input.what << "\n" << body; break;
        }
        if (!input.hidden.IsEmpty()) {
            EXPECT_EQ(ValueText(GetHiddenValue(read, fid)), ValueText(input.hidden)) << input.what;
        }
    }
}

}  // namespace
