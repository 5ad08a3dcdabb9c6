// Feeds: the key (its form, unguessable, kept, new for a copy), the settings taken from the feed
// form with the item count held within its bounds, the address, the field roles and the validity
// of a feed as fields, queries and record comments change.
#include "model/feeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/record_comments.h"
#include "model/record_indexes.h"
#include "objstore/object_lookups.h"
#include "server/cgi_args.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/property.h"

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

class FeedsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
        for (FieldType type : {FieldType::kString, FieldType::kURL, FieldType::kDateTime, FieldType::kBoolean,
                               FieldType::kDate, FieldType::kImage})
            fid.push_back(static_cast<int32_t>(CreateFieldInDatabase(library, type)->GetID()));
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    // The request's arguments as the request reader stores them (digits become numbers).
    void Fill(HCGIArgs& args, const Pairs& pairs) {
        for (const auto& [name, text] : pairs) args.Add(name).GetValue().Parse(text, static_cast<int32_t>(std::strlen(text)));
    }
    int32_t Create(const Pairs& pairs) {
        HCGIArgs args;
        Fill(args, pairs);
        return CreateFeed(library, args);
    }
    HDBFeed* Feed(int32_t id) { return GetFeedsOfDatabase(library)->GetFeed(id); }
    std::string Key(int32_t id) { return Feed(id)->GetProperty("Key").AsString(); }
    std::string Id(FieldType type) { return std::to_string(fid[Position(type)]); }
    static size_t Position(FieldType type) {
        const FieldType order[] = {FieldType::kString, FieldType::kURL, FieldType::kDateTime,
                                   FieldType::kBoolean, FieldType::kDate, FieldType::kImage};
        for (size_t i = 0; i < 6; ++i)
            if (order[i] == type) return i;
        return 0;
    }

    int32_t library = 0;
    std::vector<int32_t> fid;
};

TEST_F(FeedsTest, KeysAreRandomOfTheirFormAndMatchOnlyExactly) {
    // Both feeds are made at the same request time.
    const int32_t a = Create({{"Name", "A"}, {"Type", "record"}, {"ItemMTimeFID", "c"}});
    const int32_t b = Create({{"Name", "B"}, {"Type", "record"}, {"ItemMTimeFID", "m"}});
    for (int32_t id : {a, b})
        EXPECT_TRUE(std::regex_match(Key(id), std::regex("[0-9a-z]{33}" + std::to_string(id)))) << Key(id);
    EXPECT_NE(Key(a).substr(0, 33), Key(b).substr(0, 33));

    const std::string key = Key(a);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, key);
    EXPECT_EQ(FeedKeyMatches(library, a, key.c_str()), 1);
    EXPECT_EQ(FeedKeyMatches(library, a, upper.c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, a, key.substr(0, 33).c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, b, key.c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, 9999, key.c_str()), 0);
    // A feed whose key went missing opens for no text, the empty one included.
    const int32_t keyless = Create({{"Name", "C"}, {"Type", "record"}, {"ItemMTimeFID", "c"}});
    Feed(keyless)->RemoveProperty("Key");
    EXPECT_EQ(FeedKeyMatches(library, keyless, ""), 0);

    // An update keeps the key; a copy gets a new one and a unique name.
    HCGIArgs args;
    Fill(args, {{"Name", "A2"}, {"Type", "record"}, {"ItemMTimeFID", "c"}});
    UpdateFeed(library, a, args);
    EXPECT_EQ(Key(a), key);
    const int32_t copy = CopyFeed(library, a);
    EXPECT_TRUE(std::regex_match(Key(copy), std::regex("[0-9a-z]{33}" + std::to_string(copy))));
    EXPECT_NE(Key(copy).substr(0, 33), key.substr(0, 33));
    EXPECT_EQ(std::string(Feed(copy)->GetProperty("Name").AsString()), "A2 - 1");
    EXPECT_EQ(std::string(Feed(copy)->GetProperty("ItemMTimeFID").AsString()), "c");
}

TEST_F(FeedsTest, SettingsComeFromTheFormWithTheItemCountClamped) {
    const struct {
        const char* given;
        int32_t stored;
    } counts[] = {{"3", 5}, {"5", 5}, {"20", 20}, {"100", 100}, {"500", 100}, {"", 5}};
    int32_t n = 0;
    for (const auto& c : counts) {
        const std::string name = "Feed " + std::to_string(++n);
        const int32_t id = Create({{"Name", name.c_str()}, {"MaxViewItem", c.given}, {"ItemMTimeFID", "c"}});
        EXPECT_EQ(Feed(id)->GetProperty("MaxViewItem").AsInt(), c.stored) << c.given;
    }

    const int32_t id = Create({{"Name", " News "}, {"Type", "url"}, {"HomepageURL", "http://h/"}, {"QID", "4"},
                               {"ItemTitleFID", Id(FieldType::kString).c_str()}, {"ItemDescFID", "Comment"},
                               {"ItemMTimeFID", "k"}, {"ItemDescLimit", "80"}});
    HDBFeed* feed = Feed(id);
    EXPECT_EQ(std::string(feed->GetProperty("Name").AsString()), "News");
    EXPECT_EQ(feed->GetProperty("QID").AsInt(), 4);
    EXPECT_EQ(feed->GetProperty("ItemTitleFID").GetType(), kValueLong);
    EXPECT_EQ(feed->GetProperty("ItemDescFID").GetType(), kValueString);
    EXPECT_EQ(feed->GetProperty("ItemDescLimit").AsInt(), 80);
    EXPECT_TRUE(feed->GetProperty("ItemURLFID").IsEmpty());

    // An update without a setting removes it.
    HCGIArgs args;
    Fill(args, {{"Name", "News"}, {"ItemMTimeFID", "m"}});
    UpdateFeed(library, id, args);
    EXPECT_TRUE(Feed(id)->GetProperty("ItemTitleFID").IsEmpty());

    EXPECT_EQ(RaisedCode([&] { Create({{"Name", "News"}}); }), Code(HErrorCode::kFeedNameTaken));
    EXPECT_EQ(RaisedCode([&] { Create({{"Name", "  "}}); }), Code(HErrorCode::kNameEmpty));
    EXPECT_EQ(RaisedCode([&] { UpdateFeed(library, 9999, args); }), Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { CopyFeed(library, 9999); }), Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(GetFeedsOfDatabase(library)->GetCount(), 7);

    DeleteFeed(library, 9999);
    DeleteFeed(library, id);
    EXPECT_EQ(Feed(id), nullptr);
}

// The home page becomes the channel's link in every reader: a script address, also written
// with a reference, is refused on creating and on changing, and nothing is stored.
TEST_F(FeedsTest, HomepageWithAScriptSchemeIsRefused) {
    const int32_t id = Create({{"Name", "Home"}, {"HomepageURL", "https://h/?a=1&amp;b"}, {"ItemMTimeFID", "c"}});
    const int32_t count = GetFeedsOfDatabase(library)->GetCount();
    for (const char* address : {"javascript:alert(1)", "javascript&colon;alert(1)", "java&Tab;script&#x3A;x"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(RaisedCode([&] { Create({{"Name", "Other"}, {"HomepageURL", address}}); }),
                  Code(HErrorCode::kUrlSchemeNotAllowed));
        EXPECT_EQ(GetFeedsOfDatabase(library)->GetCount(), count);
        HCGIArgs args;
        Fill(args, {{"Name", "Renamed"}, {"HomepageURL", address}, {"ItemMTimeFID", "m"}});
        EXPECT_EQ(RaisedCode([&] { UpdateFeed(library, id, args); }), Code(HErrorCode::kUrlSchemeNotAllowed));
        EXPECT_EQ(std::string(Feed(id)->GetProperty("Name").AsString()), "Home");
        EXPECT_EQ(std::string(Feed(id)->GetProperty("HomepageURL").AsString()), "https://h/?a=1&amp;b");
    }
}

TEST_F(FeedsTest, TheDateFieldGetsItsIndex) {
    HDBField* field = GetFieldById(Inner(), fid[Position(FieldType::kDateTime)]);
    ASSERT_FALSE(HasFieldIndex(field));
    Create({{"Name", "Dated"}, {"ItemMTimeFID", Id(FieldType::kDateTime).c_str()}});
    EXPECT_TRUE(HasFieldIndex(GetFieldById(Inner(), fid[Position(FieldType::kDateTime)])));
    // A date field that does not exist: the settings are stored, then 501.
    EXPECT_EQ(RaisedCode([&] { Create({{"Name", "Broken"}, {"ItemMTimeFID", "9999"}}); }),
              Code(HErrorCode::kObjectMissing));
}

TEST_F(FeedsTest, TheAddressAgainstGoldenText) {
    services.baseURL = "http://h:8080/cgi-bin/";
    const int32_t id = Create({{"Name", "A"}});
    const std::string key = Key(id);
    HString url;
    BuildFeedURL(library, id, url);
    EXPECT_EQ(std::string(url.GetText()), "http://h:8080/cgi-bin/db/db" + std::to_string(library) + "_" +
                                              std::to_string(id) + ".rdf?page=DBRSS10&did=" +
                                              std::to_string(library) + "&fdid=" + std::to_string(id) +
                                              "&key=" + key + "&ct=1&ext=.rdf");
    HString untouched("kept");
    BuildFeedURL(library, 9999, untouched);
    EXPECT_EQ(std::string(untouched.GetText()), "kept");

    HString name;
    GetInitialFeedName(library, name);
    EXPECT_EQ(std::string(name.GetText()), "Orders");
    Create({{"Name", "Orders"}});
    GetInitialFeedName(library, name);
    EXPECT_EQ(std::string(name.GetText()), "Orders - 1");
}

TEST_F(FeedsTest, FieldRolesAndValidity) {
    const struct {
        FieldType type;
        int32_t desc, title, url;
    } roles[] = {
        {FieldType::kString, 1, 1, 0},  {FieldType::kURL, 1, 0, 1},   {FieldType::kDateTime, 1, 1, 0},
        {FieldType::kBoolean, 0, 0, 0}, {FieldType::kDate, 1, 1, 0},  {FieldType::kImage, 1, 0, 1},
    };
    for (const auto& r : roles) {
        const int32_t id = fid[Position(r.type)];
        EXPECT_EQ(CanSetFieldToFeedDesc(library, id), r.desc) << id;
        EXPECT_EQ(CanSetFieldToFeedTitle(library, id), r.title) << id;
        EXPECT_EQ(CanSetFieldToFeedURL(library, id), r.url) << id;
    }
    EXPECT_EQ(CanSetFieldToFeedDesc(library, 9999), 0);

    HObject* queries = GetOrCreateChild(Inner(), "Queries", "List");
    HObject* query = CreateObjectOfClass("Object", queries);
    ASSERT_TRUE(AsCollection(queries)->AddTail(query));
    const std::string qid = std::to_string(query->GetID());
    const std::string s = Id(FieldType::kString), u = Id(FieldType::kURL), d = Id(FieldType::kDateTime),
                      i = Id(FieldType::kImage), da = Id(FieldType::kDate);
    const struct {
        Pairs settings;
        int32_t valid;
    } cases[] = {
        {{{"Type", "record"}, {"ItemMTimeFID", "c"}}, 1},
        {{{"Type", "RECORD"}, {"ItemMTimeFID", "M"}}, 1},
        {{{"Type", "record"}, {"ItemMTimeFID", d.c_str()}}, 1},
        {{{"Type", "record"}, {"ItemMTimeFID", da.c_str()}}, 0},  // a Date field is no date-time
        {{{"Type", "record"}, {"ItemMTimeFID", "k"}}, 0},         // comments are off
        {{{"Type", "record"}, {"ItemMTimeFID", "x"}}, 0},
        {{{"Type", "record"}}, 0},
        {{{"Type", "record"}, {"ItemMTimeFID", "c"}, {"QID", qid.c_str()}}, 1},
        {{{"Type", "record"}, {"ItemMTimeFID", "c"}, {"QID", "9999"}}, 0},
        {{{"Type", "url"}, {"ItemMTimeFID", "c"}, {"ItemURLFID", u.c_str()}}, 1},
        {{{"Type", "url"}, {"ItemMTimeFID", "c"}, {"ItemURLFID", i.c_str()}}, 1},
        {{{"Type", "url"}, {"ItemMTimeFID", "c"}, {"ItemURLFID", s.c_str()}}, 0},
        {{{"Type", "url"}, {"ItemMTimeFID", "c"}}, 0},
        {{{"Type", "other"}, {"ItemMTimeFID", "c"}}, 0},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        Pairs settings = c.settings;
        const std::string name = "F" + std::to_string(++n);
        settings.push_back({"Name", name.c_str()});
        const int32_t id = Create(settings);
        EXPECT_EQ(FeedIsValidById(library, id), c.valid) << name;
    }
    EXPECT_EQ(RaisedCode([&] { FeedIsValidById(library, 9999); }), Code(HErrorCode::kObjectMissing));
}

TEST_F(FeedsTest, RecordCommentsMakeDatesAndDescriptionsValid) {
    const int32_t id = Create({{"Name", "Talk"}, {"Type", "record"}, {"ItemMTimeFID", "k"}, {"ItemDescFID", "comment"}});
    EXPECT_EQ(FeedIsValidById(library, id), 0);
    EXPECT_EQ(IsValidFeedDescField(library, id), 0);
    ToggleRecordComments(library);
    EXPECT_EQ(FeedIsValidById(library, id), 1);
    EXPECT_EQ(IsValidFeedDescField(library, id), 1);
    EXPECT_EQ(HasAccessibleValidFeed(library), 1);
    ToggleRecordComments(library);
    EXPECT_EQ(FeedIsValidById(library, id), 0);
    EXPECT_EQ(HasAccessibleValidFeed(library), 0);
}

TEST_F(FeedsTest, FieldExistenceAndAccess) {
    // Only a Boolean field: nothing fits but a description of comments.
    const int32_t bare = Number(MakeLibrary("Flags"));
    CreateFieldInDatabase(bare, FieldType::kBoolean);
    EXPECT_EQ(ExistFieldForFeedTitle(bare), 0);
    EXPECT_EQ(ExistFieldForFeedURL(bare), 0);
    EXPECT_EQ(ExistFieldForFeedDesc(bare), 0);
    ToggleRecordComments(bare);
    EXPECT_EQ(ExistFieldForFeedDesc(bare), 1);
    EXPECT_EQ(ExistFieldForFeedTitle(library), 1);
    EXPECT_EQ(ExistFieldForFeedURL(library), 1);

    const int32_t id = Create({{"Name", "Open"}, {"Type", "record"}, {"ItemMTimeFID", "c"},
                               {"ItemTitleFID", Id(FieldType::kBoolean).c_str()}});
    EXPECT_EQ(IsValidFeedTitleField(library, id), 0);
    users.current = 10;
    EXPECT_EQ(HasAccessibleValidFeed(library), 1);
    HProperties values;
    values.AddNamed("All")->GetValue().SetLong(kRightRead);
    SetFeedAccess(library, id, values);
    EXPECT_EQ(HasAccessibleValidFeed(library), 0);
    // A copy takes the rights along.
    const int32_t copy = CopyFeed(library, id);
    EXPECT_EQ(Feed(copy)->IsDenied(), 1);
}

}  // namespace
