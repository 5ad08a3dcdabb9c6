// "Feed" and "RecordComment" through templates: which request arguments and script arguments
// each method reads, the yes-or-no answers, the feed's address written escaped whatever the
// Referer holds, the key compared with its case, and the comment rights and switch set from the
// request (a call without its entry changing nothing).
#include <string>
#include <utility>
#include <vector>

#include "model/feeds.h"
#include "model/record_comments.h"
#include "tests/pages/field_fixture.h"
#include "tests/server/test_env.h"
#include "tests/support/raised_code.h"

namespace {

using pagetest::Arguments;

// Runs feed calls as template script against the fixture's library, then checks the feed model
// directly. The three ids cover a text, a URL and a yes-or-no field, which differ in the feed
// roles they fit.
class FeedCommandTest : public fieldtest::FieldPageTest {
protected:
    void SetUp() override {
        FieldPageTest::SetUp();
        title = static_cast<int32_t>(Field(FieldType::kString)->GetID());
        link = static_cast<int32_t>(Field(FieldType::kURL)->GetID());
        flag = static_cast<int32_t>(Field(FieldType::kBoolean)->GetID());
    }
    // The answer of "$Command.Feed.<call>" between brackets, or "E<code>".
    std::string Feed(const std::string& call, Arguments args = {}) {
        // `args` is a copy, so adding the library's id leaves the caller's list as it was and one
        // list can serve several calls.
        args.push_back({"DID", LongValue(library)});
        // The answer goes through $a and is printed in brackets, so an empty answer still shows as
        // "[]". Text that the call itself writes to the page comes before the bracket, as the
        // address test relies on.
        auto r = Run("'$a = $Command.Feed." + call + "\n[$a]", args);
        return r.error != 0 ? "E" + std::to_string(r.error) : r.page;
    }
    // Adds a record feed with a title field but no description field. The name must still be free.
    // The id is read from an answer such as "[12]": the bracket is skipped and stoi stops at the
    // closing one.
    int32_t Add(const char* name) {
        const std::string answer = Feed("Add", {{"Name", TextValue(name)}, {"Type", TextValue("record")},
                                                {"ItemMTimeFID", TextValue("c")}, {"ItemTitleFID", LongValue(title)}});
        return std::stoi(answer.substr(1));
    }
    // The feed must exist, since GetFeed gives null for an unknown id.
    std::string KeyOf(int32_t id) { return GetFeedsOfDatabase(library)->GetFeed(id)->GetProperty("Key").AsString(); }
    // A library without a feeds object counts as having none.
    int32_t FeedCount() {
        HDBFeeds* feeds = GetFeedsOfDatabase(library);
        return feeds != nullptr ? feeds->GetCount() : 0;
    }

    int32_t title = 0, link = 0, flag = 0;
};

TEST_F(FeedCommandTest, FieldRolesAnswerYesOrNoForTheRequestsLibrary) {
    // "No" is an empty answer, not 0. The URL field fits the URL and description roles but not the
    // title; the yes-or-no field fits neither title nor description.
    const struct {
        const char* method;
        int32_t* field;
        const char* answer;
    } cases[] = {
        {"CanSetToTitleField", &title, "[1]"}, {"CanSetToTitleField", &link, "[]"}, {"CanSetToTitleField", &flag, "[]"},
        {"CanSetToURLField", &link, "[1]"},    {"CanSetToURLField", &title, "[]"},  {"CanSetToDescField", &link, "[1]"},
        {"CanSetToDescField", &flag, "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Feed(std::string(c.method) + " " + std::to_string(*c.field)), c.answer) << c.method << " " << *c.field;
    // An unknown field fits no role; names are compared without case.
    EXPECT_EQ(Feed("cansettotitlefield 9999"), "[]");
    // These take no field id: they ask whether the library named by DID has a field for the role.
    for (const char* method : {"ExistFieldForTitle", "ExistFieldForURL", "EXISTFIELDFORDESC"}) EXPECT_EQ(Feed(method), "[1]");
}

TEST_F(FeedCommandTest, AddModifyCopyDeleteReadTheFormAndRefuseBeforeChanging) {
    EXPECT_EQ(Feed("GetInitialName"), "[Library]");
    const int32_t id = Add("Library");
    // The plain library name is now taken, so the suggestion gains a number.
    EXPECT_EQ(Feed("GetInitialName"), "[Library - 1]");
    EXPECT_EQ(Feed("IsValidFeed $d $f", {{"d", LongValue(library)}, {"f", LongValue(id)}}), "[1]");
    EXPECT_EQ(Feed("IsValidTitleField $d $f", {{"d", LongValue(library)}, {"f", LongValue(id)}}), "[1]");
    // Add gave this feed a title field and no description field, hence yes above and no here.
    EXPECT_EQ(Feed("IsValidDescField $d $f", {{"d", LongValue(library)}, {"f", LongValue(id)}}), "[]");
    EXPECT_EQ(Feed("EnableAccess"), "[1]");

    // Refusals: the documented code, and the feeds as they were.
    const struct {
        const char* why;
        std::string call;
        Arguments args;
        int32_t code;
    } refused[] = {
        {"an empty name", "Add", {{"Name", TextValue("  ")}}, Code(HErrorCode::kNameEmpty)},
        {"a name taken", "Add", {{"Name", TextValue("Library")}}, Code(HErrorCode::kFeedNameTaken)},
        {"a change of an unknown feed", "Modify", {{"FDID", LongValue(9999)}, {"Name", TextValue("x")}},
         Code(HErrorCode::kObjectMissing)},
        {"a copy of an unknown feed", "Copy", {{"FDID", LongValue(9999)}}, Code(HErrorCode::kObjectMissing)},
        {"the validity of an unknown feed", "IsValidFeed $d 9999", {{"d", LongValue(library)}},
         Code(HErrorCode::kObjectMissing)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Feed(c.call, c.args), "E" + std::to_string(c.code)) << c.why;
        EXPECT_EQ(FeedCount(), 1) << c.why;
    }

    EXPECT_EQ(Feed("Modify", {{"FDID", LongValue(id)}, {"Name", TextValue("Renamed")}, {"MaxViewItem", LongValue(1000)}}),
              "[]");
    HDBFeed* feed = GetFeedsOfDatabase(library)->GetFeed(id);
    EXPECT_STREQ(feed->GetProperty("Name").AsString(), "Renamed");
    // The form asked for 1000 items; the stored setting is held to 100.
    EXPECT_EQ(feed->GetProperty("MaxViewItem").AsInt(), 100);
    const std::string copy = Feed("Copy", {{"FDID", LongValue(id)}});
    ASSERT_EQ(copy.front(), '[');
    EXPECT_EQ(FeedCount(), 2);
    // The original is deleted and the copy stays, so the count falls from 2 to 1 and the lookup by
    // the old id gives null.
    EXPECT_EQ(Feed("Delete", {{"FDID", LongValue(id)}}), "[]");
    EXPECT_EQ(FeedCount(), 1);
    EXPECT_EQ(GetFeedsOfDatabase(library)->GetFeed(id), nullptr);
}

// Every argument of the feed form lands in its own setting, on adding and on changing; a field
// setting the change leaves out is removed.
TEST_F(FeedCommandTest, AddAndModifyStoreEachFormArgumentInItsSetting) {
    using Settings = std::vector<std::pair<const char*, HValue>>;
    // Declared before the lambda, which holds it by reference: the id is known only once Add has
    // answered.
    int32_t id = 0;
    auto stored = [&](const std::string& answer, const Settings& expected) {
        // A failed ASSERT leaves just this lambda, not the test, but it does keep the null feed
        // from being used below.
        ASSERT_EQ(answer.front(), '[') << answer;
        HDBFeed* feed = GetFeedsOfDatabase(library)->GetFeed(id);
        ASSERT_NE(feed, nullptr);
        for (const auto& [name, value] : expected) EXPECT_EQ(feed->GetProperty(name), value) << name;
    };
    // The numbers 7, 80 and 30 differ, so settings swapped among them would show. The time and
    // description entries take a text here, while the title and URL entries take field ids.
    const Arguments added = {{"Name", TextValue("Every")},           {"Type", TextValue("url")},
                             {"HomepageURL", TextValue("http://h/")}, {"Desc", TextValue("About")},
                             {"QID", LongValue(7)},                   {"ItemTitleFID", LongValue(title)},
                             {"ItemURLFID", LongValue(link)},         {"ItemMTimeFID", TextValue("m")},
                             {"ItemDescFID", TextValue("Comment")},   {"ItemDescLimit", LongValue(80)},
                             {"MaxViewItem", LongValue(30)}};
    const std::string answer = Feed("Add", added);
    // "[]" has two characters and no number, on which stoi would throw; it becomes id 0 so that
    // the checks in `stored` report the failure instead.
    id = answer.size() > 2 ? std::stoi(answer.substr(1)) : 0;
    stored(answer, {{"Name", TextValue("Every")}, {"Type", TextValue("url")}, {"HomepageURL", TextValue("http://h/")},
                    {"Desc", TextValue("About")}, {"QID", LongValue(7)}, {"ItemTitleFID", LongValue(title)},
                    {"ItemURLFID", LongValue(link)}, {"ItemMTimeFID", TextValue("m")},
                    {"ItemDescFID", TextValue("Comment")}, {"ItemDescLimit", LongValue(80)},
                    {"MaxViewItem", LongValue(30)}});

    const Arguments changed = {{"FDID", LongValue(id)},          {"Name", TextValue("Changed")},
                               {"Type", TextValue("record")},    {"HomepageURL", TextValue("http://g/")},
                               {"Desc", TextValue("Other")},     {"QID", LongValue(8)},
                               {"ItemMTimeFID", TextValue("c")}, {"ItemDescFID", LongValue(title)},
                               {"ItemDescLimit", LongValue(60)}, {"MaxViewItem", LongValue(40)}};
    // HValue() stands for a removed setting. Add had filled both the title and the URL field, so a
    // value left over from it would fail here. The description goes from a text to a field id.
    stored(Feed("Modify", changed),
           {{"Name", TextValue("Changed")}, {"Type", TextValue("record")}, {"HomepageURL", TextValue("http://g/")},
            {"Desc", TextValue("Other")}, {"QID", LongValue(8)}, {"ItemTitleFID", HValue()}, {"ItemURLFID", HValue()},
            {"ItemMTimeFID", TextValue("c")}, {"ItemDescFID", LongValue(title)}, {"ItemDescLimit", LongValue(60)},
            {"MaxViewItem", LongValue(40)}});
}

TEST_F(FeedCommandTest, CheckKeyCountsCaseAndRefusesHostileKeys) {
    const int32_t id = Add("Keyed");
    const std::string key = KeyOf(id);
    // Differs from the key only if the key holds a lower-case letter, which the case check below
    // depends on.
    std::string upper = key;
    // toupper is undefined for negative values, which a plain char can have, hence the cast to
    // unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Arguments feed = {{"FDID", LongValue(id)}};
    auto check = [&](const std::string& given, Arguments args) {
        // The key travels as a script argument rather than inside the call's text, so quotes and
        // blanks in it reach the comparison unparsed.
        args.push_back({"k", TextValue(given.c_str())});
        return Feed("CheckKey $k", args);
    };
    EXPECT_EQ(check(key, feed), "[1]");
    // One character short and one too many must both fail, so matching a prefix is not enough.
    for (const std::string& wrong : {upper, key.substr(0, key.size() - 1), key + "0", std::string(), std::string("' or 1=1"),
                                     key + "&key=" + key, std::string(key.size(), '0')})
        EXPECT_EQ(check(wrong, feed), "[]") << wrong;
    // The right key of another feed, and of none.
    const int32_t other = Add("Other");
    EXPECT_EQ(check(key, {{"FDID", LongValue(other)}}), "[]");
    // An unknown feed gives a plain "no" here, where Modify and Copy raise an error.
    EXPECT_EQ(check(key, {{"FDID", LongValue(9999)}}), "[]");
}

TEST_F(FeedCommandTest, TheAddressIsWrittenEscapedAndNothingForAMissingFeed) {
    const int32_t id = Add("Addressed");
    const std::string key = KeyOf(id);
    const std::string d = std::to_string(library), f = std::to_string(id);
    // Must equal the program path inside the Referer below, or the base address would not be taken
    // from there.
    process.server.SetProgramFileName("/cgi-bin/db");
    // The base address comes from the Referer when its path names the program: characters that
    // would end the attribute or start a tag arrive as entities.
    ScopedCgiEnv cgi{{"SERVER_NAME", "h"}, {"SERVER_PORT", "8080"}, {"SCRIPT_NAME", "/cgi-bin/db"},
                     {"HTTP_REFERER", "http://h:8080/a\"><script>x&y'/cgi-bin/db?page=DBFeedList"}};
    const Arguments where = {{"d", LongValue(library)}, {"f", LongValue(id)}};
    // The Referer is kept up to the program's path and its own query is dropped. Library 3 and
    // feed 2 would give "/db3_2.rdf" followed by the new query. The closing "[]" shows that the
    // call writes the address itself and returns nothing.
    EXPECT_EQ(Feed("ViewRSSURL $d $f", where),
              "http://h:8080/a&quot;&gt;&lt;script&gt;x&amp;y&#39;/cgi-bin/db/db" + d + "_" + f +
                  ".rdf?page=DBRSS10&amp;did=" + d + "&amp;fdid=" + f + "&amp;key=" + key + "&amp;ct=1&amp;ext=.rdf[]");
    // A missing feed writes nothing and raises nothing, whereas an unknown library is an error.
    EXPECT_EQ(Feed("ViewRSSURL $d 9999", where), "[]");
    EXPECT_EQ(Feed("ViewRSSURL 9999 $f", where), "E501");
}

// Runs the comment calls the same way and reads the resulting rights and switch from the fixture's
// `inner` object.
class CommentCommandTest : public fieldtest::FieldPageTest {
protected:
    std::string Call(const std::string& call, Arguments args = {}) {
        args.push_back({"DID", LongValue(library)});
        auto r = Run("'$a = $Command.RecordComment." + call + "\n[$a]", args);
        return r.error != 0 ? "E" + std::to_string(r.error) : r.page;
    }
    HObject* Config() { return inner->GetObject("RecordCommentConfig"); }
    // The comment rights: "All", "User", "Guest" and the ids 5 and 9, each mask or 0.
    std::vector<int32_t> Masks() {
        HObject* config = Config();
        HObject* access = config != nullptr ? config->GetObject("Access") : nullptr;
        if (access == nullptr) return {};
        std::vector<int32_t> out;
        for (const char* name : {"All", "User", "Guest"}) out.push_back(access->GetProperty(name).AsInt());
        for (int32_t id : {5, 9}) out.push_back(AsRecord(access)->GetValue(id).AsInt());
        return out;
    }
};

TEST_F(CommentCommandTest, TheSwitchTogglesBackToWhereItWas) {
    EXPECT_EQ(IsRecordCommentEnabled(inner), 0);
    EXPECT_EQ(Call("ChangeValid"), "[]");
    EXPECT_EQ(IsRecordCommentEnabled(inner), 1);
    // The second call is in lower case, so this also shows that the method name ignores case.
    EXPECT_EQ(Call("changevalid"), "[]");
    EXPECT_EQ(IsRecordCommentEnabled(inner), 0);
}

TEST_F(CommentCommandTest, AccessEntriesFollowReadAndWrite) {
    // Without the entry nothing is made or changed.
    EXPECT_EQ(Call("SetAccessLevel", {{"Read", LongValue(1)}, {"Write", LongValue(1)}}), "[]");
    EXPECT_EQ(Call("DeleteAccess"), "[]");
    EXPECT_EQ(Config(), nullptr);

    // Every "UID" of the request reads and writes.
    SetArgs({});
    Args().Add("UID").SetValue(LongValue(5));
    Args().Add("UID").SetValue(LongValue(9));
    Args().Add("DID").SetValue(LongValue(library));
    ASSERT_EQ(RunKeepingArgs("'$Command.RecordComment.AddAccess\n").error, 0);
    // "All" holds 3 although the request named only 5 and 9.
    EXPECT_EQ(Masks(), (std::vector<int32_t>{3, 0, 0, 3, 3}));

    // The steps build on one another, so their order matters: each list is the state after that
    // step and those before it. The first raises Guest from 0 to 3, and the second, with "user" in
    // lower case, sets User to 1.
    const struct {
        const char* who;
        HValue key;
        int32_t read, write;
        std::vector<int32_t> masks;
    } steps[] = {
        {"write without read reads and writes", TextValue("Guest"), 0, 1, {3, 0, 3, 3, 3}},
        {"read alone", TextValue("user"), 1, 0, {3, 1, 3, 3, 3}},
        {"an id read alone", LongValue(5), 1, 0, {3, 1, 3, 1, 3}},
        {"neither removes", LongValue(9), 0, 0, {3, 1, 3, 1, 0}},
        {"neither removes a named entry", TextValue("All"), 0, 0, {0, 1, 3, 1, 0}},
        {"an unknown name changes nothing", TextValue("Everybody"), 1, 1, {0, 1, 3, 1, 0}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(Call("SetAccessLevel $k", {{"k", s.key}, {"Read", LongValue(s.read)}, {"Write", LongValue(s.write)}}), "[]")
            << s.who;
        EXPECT_EQ(Masks(), s.masks) << s.who;
    }
    // Only Guest falls to 0; the entries for User and id 5 stand.
    EXPECT_EQ(Call("DeleteAccess $k", {{"k", TextValue("Guest")}}), "[]");
    EXPECT_EQ(Masks(), (std::vector<int32_t>{0, 1, 0, 1, 0}));
}

TEST_F(CommentCommandTest, CommentsNeedTheSwitchAndAText) {
    HRecord* record = Record(nullptr, HValue());
    const Arguments on = {{"RID", record->GetProperty("RNumber")}};
    // Copies the record's argument and appends the extra ones, leaving `on` unchanged for the next
    // call.
    auto with = [&](Arguments more) {
        Arguments args = on;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The text is good, so it is the switch, still off, that refuses.
    EXPECT_EQ(Call("AddComment", with({{"NewComment", TextValue("first")}})), "E" + std::to_string(Code(HErrorCode::kCommentsDisabled)));
    Call("ChangeValid");
    EXPECT_EQ(Call("AddComment", with({{"NewComment", TextValue("")}})), "E" + std::to_string(Code(HErrorCode::kNameEmpty)));
    // Neither refusal may leave a comments object behind on the record.
    EXPECT_EQ(GetRecordComments(record), nullptr);
}

}  // namespace
