// A library of the wired process for the "Field" tests: fields made with their settings, records,
// the request's field draft, the request time fixed at 2026-03-04 05:06:07, and the templates that
// call "Command"."Field". Expected HTML is written with "#" for the field's id.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "server/drafts_area.h"
#include "tests/pages/page_fixture.h"

namespace fieldtest {

using Settings = std::vector<std::pair<const char*, HValue>>;

inline HValue Object(HObject* object) {
    HValue value;
    if (object != nullptr) value.SetPointer(object);
    return value;
}

inline HValue Double(double d) {
    HValue value;
    value.SetDouble(d);
    return value;
}

// The text with every "#" replaced by the id.
inline std::string WithId(std::string text, uint32_t id) {
    const std::string number = std::to_string(id);
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + number.size()))
        text.replace(at, 1, number);
    return text;
}

// xmllint's messages for the fragment inside a page (it exits 0 even on errors, so they are read).
// "<nobr>" is part of the pages' contract and known to every browser; libxml2's HTML 4 tag table
// lacks it, so that one message is left out.
inline std::string ParserErrors(const std::string& fragment, const std::string& folder) {
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                             "<title>f</title></head><body><form action=\"db\">\n" +
                             fragment + "\n</form></body></html>\n";
    const std::string path = folder + "/fragment.html";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "cannot write " + path;
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
    FILE* pipe = popen(("xmllint --html --noout " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "cannot run xmllint";
    std::string messages, line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) messages += buf;
    pclose(pipe);
    std::string kept;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        std::string one = messages.substr(start, end - start);
        // A message is three lines: the error, the source line and the caret.
        if (one.find("Tag nobr invalid") != std::string::npos) {
            for (int skip = 0; skip < 2 && end < messages.size(); ++skip) end = messages.find('\n', end + 1);
            if (end == std::string::npos) end = messages.size();
        } else {
            kept += one + "\n";
        }
        start = end + 1;
    }
    return kept;
}

class FieldPageTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        process.system.OpenForWriting(StoreWriteSlot::Users);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Library");
        library = static_cast<int32_t>(entry->GetID());
        inner = CreateDatabaseInner(entry);
        HDateTime now{};
        now.Set(2026, 3, 4, 5, 6, 7, 0);
        process.system.SetRequestTime(now.ToTime());
    }

    HDBField* Field(FieldType type, const Settings& settings = {}, HObject* in = nullptr) {
        HDBField* field = CreateField(in != nullptr ? in : inner, type);
        for (const auto& [name, value] : settings) field->SetProperty(name, value);
        return field;
    }
    HRecord* Record(HDBField* field, const HValue& value, HObject* in = nullptr) {
        HRecord* record = CreateRecordInDatabase(in != nullptr ? in : inner, 0);
        if (field != nullptr && !value.IsEmpty()) record->SetValue(static_cast<int32_t>(field->GetID()), value);
        return record;
    }
    // The request's field draft of the key "abc" (its store opened for writing).
    HObject* Draft() {
        SetArgs({{"SSID", TextValue("abc")}});
        HObject* draft = process.system.GetDrafts().GetRequestDraft();
        EXPECT_NE(draft, nullptr);
        return draft;
    }
    // The draft's saved record, made when missing.
    HRecord* DraftRecord() { return AsRecord(GetOrCreateChild(Draft(), "Record", "Record")); }

    // The page a template line calling "Field" writes, with "DID" and the extra arguments.
    pagetest::PageResult CallField(const std::string& call, pagetest::Arguments args = {}) {
        args.push_back({"DID", LongValue(library)});
        return Run("'$a = $Command.Field." + call + "\n", args);
    }
    // "ViewInputField" $f $r $m $v: the field, the record (none for null), the mode and the
    // explicit value.
    std::string Widget(HDBField* field, HObject* record, const char* mode, const HValue& value = HValue(),
                       pagetest::Arguments args = {}) {
        args.push_back({"f", Object(field)});
        args.push_back({"r", Object(record)});
        args.push_back({"m", TextValue(mode)});
        args.push_back({"v", value});
        pagetest::PageResult result = CallField("ViewInputField $f $r $m $v", args);
        EXPECT_EQ(result.error, 0);
        return result.page;
    }

    int32_t library = 0;
    HObject* inner = nullptr;
};

}  // namespace fieldtest
