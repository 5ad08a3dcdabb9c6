// Feeds: the key (its form, unguessable, kept, new for a copy), the settings taken from the feed
// form with the item count held within its bounds, the address, the field roles and the validity
// of a feed as fields, queries and record comments change.
#include "model/feeds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/record_comments.h"
#include "model/record_indexes.h"
#include "objstore/object_lookups.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/property.h"

namespace {

// Checks feeds against a library named Orders, with six fields of different types whose ids are
// gathered in fid. A test creates, updates, copies or deletes feeds through the model's functions,
// then looks the feed up again by its id to read the stored properties, or asks the validity and
// access functions about it. Refusals come in two forms: some functions raise a code, caught by
// RaisedCode, while others answer 0 or leave their output alone.
class FeedsTest : public ModelTest {
protected:
    // The fields are created in the order of this list and their ids appended in that order.
    // Position repeats the same order, so the two lists must be changed together. The date-time
    // field is third in both, hence fid[2].
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
        for (FieldType type : {FieldType::kString, FieldType::kURL, FieldType::kDateTime, FieldType::kBoolean,
                               FieldType::kDate, FieldType::kImage})
            fid.push_back(static_cast<int32_t>(CreateFieldInDatabase(library, type)->GetID()));
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    int32_t Create(const HDBFeedSettings& settings) { return CreateFeed(library, settings); }
    // Gives null for an id that is not there, as after a deletion, so a caller that goes on to
    // read a property must name an existing feed.
    HDBFeed* Feed(int32_t id) { return GetFeedsOfDatabase(library)->GetFeed(id); }
    std::string Key(int32_t id) { return Feed(id)->GetProperty("Key").AsString(); }
    // A field setting naming the field of that type, as the page passes a field id.
    HValue Id(FieldType type) { return LongValue(fid[Position(type)]); }
    // Turns a type into its index in fid. A type outside the list gives 0 and would therefore
    // silently stand for the String field.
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

// A key is 33 digits or lowercase letters followed by the feed's own id in decimal, so the key of
// feed 12 has 35 characters and ends in 12. FeedKeyMatches compares the whole text, case included,
// against the key of the named feed.
TEST_F(FeedsTest, KeysAreRandomOfTheirFormAndMatchOnlyExactly) {
    // Both feeds are made at the same request time.
    const int32_t a = Create({.name = "A", .type = "record", .itemMTimeFID = TextValue("c")});
    const int32_t b = Create({.name = "B", .type = "record", .itemMTimeFID = TextValue("m")});
    for (int32_t id : {a, b})
        EXPECT_TRUE(std::regex_match(Key(id), std::regex("[0-9a-z]{33}" + std::to_string(id)))) << Key(id);
    // The ids at the end differ anyway and would make the two keys unequal, so the comparison
    // stops at the first 33 characters.
    EXPECT_NE(Key(a).substr(0, 33), Key(b).substr(0, 33));

    const std::string key = Key(a);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A key made of digits alone would come out of the upper-casing unchanged, and the case check
    // below would then prove nothing.
    ASSERT_NE(upper, key);
    EXPECT_EQ(FeedKeyMatches(library, a, key.c_str()), 1);
    // Refused in turn: the wrong case, the key without its id, the key of another feed, and a feed
    // that does not exist, which answers 0 instead of raising.
    EXPECT_EQ(FeedKeyMatches(library, a, upper.c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, a, key.substr(0, 33).c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, b, key.c_str()), 0);
    EXPECT_EQ(FeedKeyMatches(library, 9999, key.c_str()), 0);
    // A feed whose key went missing opens for no text, the empty one included.
    const int32_t keyless = Create({.name = "C", .type = "record", .itemMTimeFID = TextValue("c")});
    Feed(keyless)->RemoveProperty("Key");
    EXPECT_EQ(FeedKeyMatches(library, keyless, ""), 0);

    // An update keeps the key; a copy gets a new one and a unique name.
    UpdateFeed(library, a, {.name = "A2", .type = "record", .itemMTimeFID = TextValue("c")});
    EXPECT_EQ(Key(a), key);
    // The copy is made after the update, so its name derives from A2. The original still holds
    // that name, and the copy gets a number after it.
    const int32_t copy = CopyFeed(library, a);
    EXPECT_TRUE(std::regex_match(Key(copy), std::regex("[0-9a-z]{33}" + std::to_string(copy))));
    EXPECT_NE(Key(copy).substr(0, 33), key.substr(0, 33));
    EXPECT_EQ(std::string(Feed(copy)->GetProperty("Name").AsString()), "A2 - 1");
    EXPECT_EQ(std::string(Feed(copy)->GetProperty("ItemMTimeFID").AsString()), "c");
}

TEST_F(FeedsTest, SettingsComeFromTheFormWithTheItemCountClamped) {
    // Values under 5 are raised to 5, values over 100 are lowered to 100, and the bounds
    // themselves pass. So 3 and 0 both store 5, while 500 stores 100.
    const struct {
        int32_t given;
        int32_t stored;
    } counts[] = {{3, 5}, {5, 5}, {20, 20}, {100, 100}, {500, 100}, {0, 5}};
    int32_t n = 0;
    for (const auto& c : counts) {
        const std::string name = "Feed " + std::to_string(++n);
        const int32_t id = Create({.name = name.c_str(), .itemMTimeFID = TextValue("c"), .maxViewItem = c.given});
        EXPECT_EQ(Feed(id)->GetProperty("MaxViewItem").AsInt(), c.stored) << c.given;
    }

    // The blanks around the name are removed, and item settings keep the kind of value they came
    // with: a long for a field id, a string for a word such as Comment.
    const int32_t id = Create({.name = " News ", .type = "url", .homepageURL = "http://h/", .qid = 4,
                               .itemTitleFID = Id(FieldType::kString), .itemMTimeFID = TextValue("k"),
                               .itemDescFID = TextValue("Comment"), .itemDescLimit = 80});
    HDBFeed* feed = Feed(id);
    EXPECT_EQ(std::string(feed->GetProperty("Name").AsString()), "News");
    EXPECT_EQ(feed->GetProperty("QID").AsInt(), 4);
    EXPECT_EQ(feed->GetProperty("ItemTitleFID").GetType(), kValueLong);
    EXPECT_EQ(feed->GetProperty("ItemDescFID").GetType(), kValueString);
    EXPECT_EQ(feed->GetProperty("ItemDescLimit").AsInt(), 80);
    EXPECT_TRUE(feed->GetProperty("ItemURLFID").IsEmpty());

    // An update without a setting removes it.
    const HDBFeedSettings update{.name = "News", .itemMTimeFID = TextValue("m")};
    UpdateFeed(library, id, update);
    EXPECT_TRUE(Feed(id)->GetProperty("ItemTitleFID").IsEmpty());

    EXPECT_EQ(RaisedCode([&] { Create({.name = "News"}); }), Code(HErrorCode::kFeedNameTaken));
    EXPECT_EQ(RaisedCode([&] { Create({.name = "  "}); }), Code(HErrorCode::kNameEmpty));
    EXPECT_EQ(RaisedCode([&] { UpdateFeed(library, 9999, update); }), Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { CopyFeed(library, 9999); }), Code(HErrorCode::kObjectMissing));
    // Six feeds from the table and News make 7; the refused creations and the refused copy added
    // none.
    EXPECT_EQ(GetFeedsOfDatabase(library)->GetCount(), 7);

    DeleteFeed(library, 9999);
    DeleteFeed(library, id);
    EXPECT_EQ(Feed(id), nullptr);
}

// The home page becomes the channel's link in every reader: a script address, also written
// with a reference, is refused on creating and on changing, and nothing is stored.
TEST_F(FeedsTest, HomepageWithAScriptSchemeIsRefused) {
    const int32_t id = Create({.name = "Home", .homepageURL = "https://h/?a=1&amp;b", .itemMTimeFID = TextValue("c")});
    const int32_t count = GetFeedsOfDatabase(library)->GetCount();
    // The same scheme in three spellings: plain, with the colon as a named reference, and with a
    // tab reference inside the word and the colon as a hexadecimal one. The references have to be
    // resolved before the scheme is judged.
    for (const char* address : {"javascript:alert(1)", "javascript&colon;alert(1)", "java&Tab;script&#x3A;x"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(RaisedCode([&] { Create({.name = "Other", .homepageURL = address}); }),
                  Code(HErrorCode::kUrlSchemeNotAllowed));
        EXPECT_EQ(GetFeedsOfDatabase(library)->GetCount(), count);
        // The update also carries a new name, so finding the old one afterwards shows that a
        // refused address holds back the other settings too.
        const HDBFeedSettings update{.name = "Renamed", .homepageURL = address, .itemMTimeFID = TextValue("m")};
        EXPECT_EQ(RaisedCode([&] { UpdateFeed(library, id, update); }), Code(HErrorCode::kUrlSchemeNotAllowed));
        EXPECT_EQ(std::string(Feed(id)->GetProperty("Name").AsString()), "Home");
        EXPECT_EQ(std::string(Feed(id)->GetProperty("HomepageURL").AsString()), "https://h/?a=1&amp;b");
    }
}

TEST_F(FeedsTest, TheDateFieldGetsItsIndex) {
    HDBField* field = GetFieldById(Inner(), fid[Position(FieldType::kDateTime)]);
    ASSERT_FALSE(HasFieldIndex(field));
    Create({.name = "Dated", .itemMTimeFID = Id(FieldType::kDateTime)});
    EXPECT_TRUE(HasFieldIndex(GetFieldById(Inner(), fid[Position(FieldType::kDateTime)])));
    // A date field that does not exist: the settings are stored, then 501.
    EXPECT_EQ(RaisedCode([&] { Create({.name = "Broken", .itemMTimeFID = LongValue(9999)}); }),
              Code(HErrorCode::kObjectMissing));
}

TEST_F(FeedsTest, TheAddressAgainstGoldenText) {
    services.baseURL = "http://h:8080/cgi-bin/";
    const int32_t id = Create({.name = "A"});
    // The key is random, so it is read back and placed into the expected text. With library 3 and
    // feed 7 the file part would be db3_7.rdf.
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
    Create({.name = "Orders"});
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
    const int32_t qid = static_cast<int32_t>(query->GetID());
    const HValue s = Id(FieldType::kString), u = Id(FieldType::kURL), d = Id(FieldType::kDateTime),
                 i = Id(FieldType::kImage), da = Id(FieldType::kDate), c = TextValue("c");
    // The type and the time letter match in upper case as well. A url feed needs a URL or Image
    // field for its address, and a String field there makes it invalid. The time must be a
    // date-time field or a letter that applies, and a query that is named has to exist.
    const struct {
        HDBFeedSettings settings;
        int32_t valid;
    } cases[] = {
        {{.type = "record", .itemMTimeFID = c}, 1},
        {{.type = "RECORD", .itemMTimeFID = TextValue("M")}, 1},
        {{.type = "record", .itemMTimeFID = d}, 1},
        {{.type = "record", .itemMTimeFID = da}, 0},                 // a Date field is no date-time
        {{.type = "record", .itemMTimeFID = TextValue("k")}, 0},     // comments are off
        {{.type = "record", .itemMTimeFID = TextValue("x")}, 0},
        {{.type = "record"}, 0},
        {{.type = "record", .qid = qid, .itemMTimeFID = c}, 1},
        {{.type = "record", .qid = 9999, .itemMTimeFID = c}, 0},
        {{.type = "url", .itemURLFID = u, .itemMTimeFID = c}, 1},
        {{.type = "url", .itemURLFID = i, .itemMTimeFID = c}, 1},
        {{.type = "url", .itemURLFID = s, .itemMTimeFID = c}, 0},
        {{.type = "url", .itemMTimeFID = c}, 0},
        {{.type = "other", .itemMTimeFID = c}, 0},
    };
    int32_t n = 0;
    for (const auto& one : cases) {
        HDBFeedSettings settings = one.settings;
        const std::string name = "F" + std::to_string(++n);
        settings.name = name.c_str();
        // Creation accepts the invalid combinations too; validity is judged when it is asked for.
        const int32_t id = Create(settings);
        EXPECT_EQ(FeedIsValidById(library, id), one.valid) << name;
    }
    EXPECT_EQ(RaisedCode([&] { FeedIsValidById(library, 9999); }), Code(HErrorCode::kObjectMissing));
}

// The same stored feed is asked with comments off, on and off again: its validity follows the
// library's state and is not fixed at creation. The time letter k and the description word both
// depend on record comments.
TEST_F(FeedsTest, RecordCommentsMakeDatesAndDescriptionsValid) {
    const int32_t id =
        Create({.name = "Talk", .type = "record", .itemMTimeFID = TextValue("k"), .itemDescFID = TextValue("comment")});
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

    // A Boolean field cannot be a title, yet the feed as a whole still counts as valid: the
    // library answers 1 below with this as its sole feed.
    const int32_t id =
        Create({.name = "Open", .type = "record", .itemTitleFID = Id(FieldType::kBoolean), .itemMTimeFID = TextValue("c")});
    EXPECT_EQ(IsValidFeedTitleField(library, id), 0);
    users.current = 10;
    EXPECT_EQ(HasAccessibleValidFeed(library), 1);
    HProperties values;
    // The feed's own settings stay as they are, so the change of the answer from 1 to 0 comes from
    // the rights alone.
    values.AddNamed("All")->GetValue().SetLong(kRightRead);
    SetFeedAccess(library, id, values);
    EXPECT_EQ(HasAccessibleValidFeed(library), 0);
    // A copy takes the rights along.
    const int32_t copy = CopyFeed(library, id);
    EXPECT_EQ(Feed(copy)->IsDenied(), 1);
}

}  // namespace
