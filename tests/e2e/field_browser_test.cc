// A record form made of every input widget, served by lighttpd and submitted by Debian's
// Chromium to `db` (form_browser.py reads the posted form data over the DevTools protocol). The
// record `db` adds from what it received holds the values the form showed, and so does a record
// that the form-input value editors read in the test from the body DevTools reported.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objstore/map.h"
#include "pages/form_readers.h"
#include "records/value_editor.h"
#include "script/script.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/pages/field_fixture.h"
#include "tktools/args.h"
#include "tktools/url_coding.h"

namespace {

using fieldtest::Double;
using fieldtest::FieldPageTest;
using T = FieldType;

HValue Typed(const char* text) {
    std::string dotted = text;
    for (size_t i = 3; i < dotted.size(); ++i)
        if (dotted[i] == '/' || dotted[i] == ':' || dotted[i] == ' ') dotted[i] = '.';
    HValue value;
    value.Parse(dotted.c_str(), static_cast<int32_t>(dotted.size()));
    return value;
}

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

struct Input {
    const char* what;
    T type;
    fieldtest::Settings settings;
    HValue value;
    HValue hidden;
    Compare compare;
    HDBField* field = nullptr;
};

// The field fixture's library, laid out in a program directory that lighttpd serves.
class FieldBrowserTest : public FieldPageTest {
protected:
    // The record of that number in the library as the stores hold it now.
    HRecord* StoredRecord(int32_t number) {
        HMap* records = AsDWordMap(GetDatabaseInner(library, true)->GetObject("Records"));
        return records != nullptr ? AsRecord(records->Get(LongValue(number))) : nullptr;
    }

    e2e::LighttpdServer server;
};

TEST_F(FieldBrowserTest, WhatChromiumSubmitsIsWhatTheValueEditorsRead) {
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
        if (input.type == T::kRadio || input.type == T::kSelect)
            FillVectorFromLines(*AsVector(GetOrCreateChild(input.field, "Options", "Items")), "red\ngr\"een\n");
        shown->SetValue(fid, input.value);
        if (!input.hidden.IsEmpty()) SetHiddenValue(shown, fid, input.hidden);
        form += "<p>" + std::string(input.what) + ": " +
                Widget(input.field, shown, "", HValue(), {{"CurrentCaption", TextValue("now")}}) + "</p>\n";
    }
    // The form posts to `db`, whose page adds the record and leads to a page naming its number.
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                             "<title>form</title></head><body><form method=\"post\" action=\"/db\">\n"
                             "<input type=\"hidden\" name=\"page\" value=\"FormAdd\">"
                             "<input type=\"hidden\" name=\"rw\" value=\"in\">"
                             "<input type=\"hidden\" name=\"DID\" value=\"" +
                             std::to_string(library) + "\">\n" + form + "</form></body></html>\n";
    std::vector<int32_t> fids;
    for (const Input& input : inputs) fids.push_back(static_cast<int32_t>(input.field->GetID()));
    process.system.Commit();
    process.system.Close();  // the stores go to `db`; what the test held of them is gone

    const std::string pages = program + "pages";
    std::filesystem::create_directories(pages);
    std::ofstream(pages + "/FormAdd.html", std::ios::binary)
        << "'$r = $Command.Record.Add\n'$System.Redirect \"db?page=Added&RID=$r\"\n";
    std::ofstream(pages + "/Added.html", std::ios::binary) << "[added $RID]\n";
    ASSERT_TRUE(server.Start(program, pages)) << "lighttpd did not start";
    std::ofstream(program + "htdocs/form.html", std::ios::binary) << page;
    // The posted body and the browser's screenshot (".png") stay under the build folder.
    const std::string folder = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/field_browser";
    std::filesystem::create_directories(folder);
    const std::string out = folder + "/posted";
    auto browser = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/form_browser.py", server.Url("/form.html"), out},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", folder}});
    ASSERT_EQ(browser.status, 0) << browser.out;
    server.Stop();
    const size_t added = browser.out.find("ok: [added ");
    ASSERT_NE(added, std::string::npos) << browser.out;
    const int32_t number = std::stoi(browser.out.substr(added + 11));
    const std::string body = ReadFile(out);
    ASSERT_FALSE(body.empty());

    // The body as the request frame stores it: typed values under their decoded names.
    pagetest::Arguments posted;
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        UrlDecodeString(name);
        UrlDecodeString(value);
        HValue typed;
        typed.Parse(value.data(), static_cast<int32_t>(value.size()));
        if (!name.empty()) posted.push_back({name, typed});
        start = end + 1;
    }
    SetArgs(posted);
    HCGIArgs& args = Args();
    process.system.OpenForWriting(StoreWriteSlot::Libraries);
    HObject* content = GetDatabaseInner(library, false);
    HRecord* read = CreateRecordInDatabase(content, 0);
    HRecord* stored = StoredRecord(number);
    ASSERT_NE(stored, nullptr) << "record " << number << " of " << browser.out;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        const int32_t fid = fids[i];
        HDBField* field = GetFieldById(content, fid);
        ASSERT_NE(field, nullptr) << input.what;
        if (input.type == T::kFile) {
            // The file editor keeps the stored file unless "_Delete" is sent or a file comes.
            EXPECT_TRUE(args.GetFieldArg(fid, "Delete").IsEmpty()) << body;
            read->SetValue(fid, args.GetFieldArg(fid, "Name"));
        } else {
            CreateTolvaRecordValueEditor(field, process.server.GetRequest())->SetFromInput(read);
        }
        // What `db` added: the same, but a new record keeps no file when none was sent.
        for (HRecord* record : {read, stored}) {
            const char* who = record == read ? "read here" : "added by db";
            const HValue& got = record->GetValue(fid);
            if (record == stored && input.type == T::kFile) {
                EXPECT_TRUE(got.IsEmpty()) << input.what << ": " << ValueText(got);
                continue;
            }
            switch (input.compare) {
                case Compare::kText:
                case Compare::kTyped:
                    EXPECT_EQ(ValueText(got), ValueText(input.value)) << input.what << ", " << who << "\n" << body;
                    break;
                case Compare::kNumber:
                    EXPECT_EQ(got.AsDouble(), input.value.AsDouble()) << input.what << ", " << who << "\n" << body;
                    break;
            }
            if (!input.hidden.IsEmpty()) {
                EXPECT_EQ(ValueText(GetHiddenValue(record, fid)), ValueText(input.hidden)) << input.what << ", " << who;
            }
        }
    }
}

}  // namespace
