// Splitting a search text into terms, and matching objects against the terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objstore/search.h"
#include "tests/objstore/store_fixture.h"

namespace {
std::vector<std::string> Terms(HSearch& search) {
    std::vector<std::string> terms;
    for (auto* p = search.m_terms.GetHeadPosition(); p; p = p->next) terms.push_back(p->data.GetText());
    return terms;
}
}  // namespace

TEST(SearchParse, SplitsTermsAndQuotes) {
    struct Case {
        const char* text;
        std::vector<std::string> terms;
        const char* searchText;  // after the parse
    } cases[] = {
        {"abc", {}, "abc"},
        {"a", {}, "a"},
        {"ab cd", {"ab", "cd"}, "ab cd"},
        {"ab\x81\x40" "cd", {"ab", "cd"}, "ab\x81\x40" "cd"},      // full-width space
        {"\x83\x81\x40\x83\x41", {}, "\x83\x81\x40\x83\x41"},       // 0x81 0x40 inside characters
        {"\"ab cd\"", {}, "ab cd"},
        {"\"ab cd\" ef", {"ab cd", "ef"}, "\"ab cd\" ef"},
        {"ab\"cd", {}, "ab\"cd"},
        {"ab \"cd", {}, "ab"},                                       // an unclosed quote is dropped
        {"\"\"", {}, "\"\""},
        {"   ", {}, "   "},
        {"ab  cd e", {"ab", "cd", "e"}, "ab  cd e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HSearch search;
        search.m_searchText = c.text;
        search.Parse();
        std::vector<std::string> terms = Terms(search);
        std::sort(terms.begin(), terms.end());
        std::vector<std::string> want = c.terms;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(terms, want);
        EXPECT_STREQ(search.m_searchText.GetText(), c.searchText);
    }
    // A quoted phrase alone loses its quotes; a second parse (the cursor parses at every fill)
    // then splits it at its space.
    HSearch search;
    search.m_searchText = "\"ab cd\"";
    search.Parse();
    EXPECT_TRUE(Terms(search).empty());
    search.Parse();
    EXPECT_EQ(Terms(search).size(), 2u);
}

class SearchMatchTest : public StoreTest {};

TEST_F(SearchMatchTest, EveryTermInSomeItem) {
    HTarget* object = StoredTarget("o");
    object->SetProperty("Title", "Quarterly REPORT");
    object->SetProperty("Body", "draft");
    HValues* tags = dynamic_cast<HValues*>(store.CreateObject("Items"));
    HValue tag;
    tag = "urgent";
    tags->Add(tag);
    ASSERT_EQ(object->SetObject("Tags", tags), 1);
    struct Case {
        const char* text;
        int32_t match;
    } cases[] = {
        {"report", 1},            // ASCII case ignored
        {"report draft", 1},      // each term in another item
        {"report final", 0},      // one term found nowhere
        {"urgent", 1},            // an empty property that names a vector of values
        {"\"ly rep\"", 1},        // a quoted phrase is one term
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HSearch search;
        for (const char* name : {"Title", "Body", "Tags"}) {
            HValue v;
            v = name;
            search.m_searchItems.Add(v);
        }
        search.m_searchText = c.text;
        search.Parse();
        EXPECT_EQ(search.Match(object), c.match);
    }
    HSearch none;
    none.m_searchText = "report";
    EXPECT_EQ(none.Match(object), 0) << "no search items";
}

// Field ids search a record's values; an object that is no record is not searched by them.
TEST_F(SearchMatchTest, FieldIdsSearchRecordValues) {
    auto* record = dynamic_cast<HRecord*>(store.CreateObject("Record"));
    ASSERT_EQ(store.SetRootChild("r", record), 1);
    HValue v;
    v = "Tokyo office";
    record->SetValue(3, v);
    v = 42;
    record->SetValue(4, v);
    v = "\x82\x81";  // full-width small a
    record->SetValue(5, v);
    HTarget* plain = StoredTarget("p");
    plain->SetProperty("Title", "tokyo");
    struct Case {
        const char* text;
        int32_t record, plain;
    } cases[] = {
        {"TOKYO", 1, 0},          // a field value, ASCII case ignored; the target has no fields
        {"tokyo 42", 1, 0},       // a number value by its text
        {"office 43", 0, 0},
        {"\x82\x81", 1, 0},
        {"\x82\x60", 0, 0},       // full-width capital A: full-width letters match only exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HSearch search;
        for (int32_t id : {0, 3, 4, 5}) {
            HValue item;
            item = id;
            search.m_searchItems.Add(item);
        }
        EXPECT_EQ(search.m_searchItems.GetCount(), 0) << "field ids are not counted as names";
        search.m_searchText = c.text;
        search.Parse();
        EXPECT_EQ(search.Match(record), c.record);
        EXPECT_EQ(search.Match(plain), c.plain);
    }
}
