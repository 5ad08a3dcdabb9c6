// The groupware's user sync over HTTP, from an empty program directory: the installation, its
// users and the shared login are made through the pages (tests/e2e/user_sync_http.py); the
// groupware's requests are sent with curl and a shared-login ticket of its account, and the test
// reads the users store, the system log and the data folder afterwards. The program is the test
// build whose clock runs ahead by a file beside it, so that each sync's backup has a stamp of its
// own.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "server/data_stores.h"
#include "server/shared_login.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tktools/collection.h"

namespace {

namespace fs = std::filesystem;

const std::string kXml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";
constexpr int64_t kDay = 86400;

std::string Prop(HObject* object, const char* name) {
    const HValue& value = object->GetProperty(name);
    return value.IsEmpty() ? "" : value.AsString();
}

// The users and groups in a users store file: "groups: key=name ... | users: account=name<mail>
// [keys]"; "none" when it cannot be opened. ids receives the users' identifiers by account.
std::string UsersIn(const fs::path& path, std::map<std::string, uint32_t>* ids = nullptr) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status, 0, 0)) return "none";
    std::string out = "groups:";
    for (HIterator* it = AsCollection(store.GetRootChild("Groups"))->GetIterator(); it->HasMore();) {
        HObject* group = it->Next();
        out += " " + Prop(group, "GGFK") + "=" + Prop(group, "Name");
    }
    out += " | users:";
    for (HIterator* it = AsCollection(store.GetRootChild("Users"))->GetIterator(); it->HasMore();) {
        HObject* user = it->Next();
        out += " " + Prop(user, "Account") + "=" + Prop(user, "Name") + "<" + Prop(user, "Mail") + ">[";
        HTarget* target = AsTarget(user);
        HCollection* groups = AsCollection(target != nullptr ? target->FindRelation("Groups", RelationKind::PeerList) : nullptr);
        std::string keys;
        for (HIterator* g = groups != nullptr ? groups->GetIterator() : nullptr; g != nullptr && g->HasMore();)
            keys += (keys.empty() ? "" : ",") + Prop(g->Next(), "GGFK");
        out += keys + "]";
        if (ids != nullptr) (*ids)[Prop(user, "Account")] = user->GetID();
    }
    return out;
}

// The sync's system-log entries (29 users, 30 groups) in order: "operation all/add/update/delete
// uid account".
std::vector<std::string> SyncEntries(const fs::path& root) {
    std::vector<std::string> entries;
    e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
        std::string operation = Prop(entry, "Operation");
        if (operation != "29" && operation != "30") return;
        entries.push_back(operation + " " + Prop(entry, "AllCount") + "/" + Prop(entry, "AddCount") + "/" +
                          Prop(entry, "UpdateCount") + "/" + Prop(entry, "DeleteCount") + " " + Prop(entry, "UID") +
                          " " + Prop(entry, "Account"));
    });
    return entries;
}

struct Answer {
    std::string contentType;
    std::string body;
    // "ok", or the code of an error answer.
    std::string Outcome() const {
        if (body.find("<result status=\"ok\"/>") != std::string::npos) return "ok";
        std::smatch found;
        return std::regex_search(body, found, std::regex("<result status=\"error\" code=\"(\\d+)\"")) ? found[1].str()
                                                                                                    : "?" + body;
    }
};

class UserSyncHttpTest : public e2e::LighttpdTest {
protected:
    void SetUp() override {
        LighttpdTest::SetUp();
        // The server runs the program it copied in; a new file renamed over it answers the next request.
        fs::copy_file(WEBDB_DB_CLOCK_PATH, root / "db.clock", fs::copy_options::overwrite_existing);
        fs::rename(root / "db.clock", root / "db");
    }
    std::string Driver(std::vector<std::string> args) {
        args.insert(args.begin(), {e2e::SourceDir() + "/tests/e2e/user_sync_http.py", Url("")});
        auto run = e2e::Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}});
        return run.status == 0 ? run.out : run.out + " (exit " + std::to_string(run.status) + ")";
    }
    // The groupware's shared-login ticket, as the shared login's tests make it.
    static std::string Ticket(const char* account, int64_t expiry, const char* key = "sync-key") {
        std::string payload;
        EXPECT_TRUE(MakeOpenAuthPayload(account, ".example.com", "login", expiry, payload));
        return MakeOpenAuthCookieValue(payload, HString(key));
    }
    // One sync request: the arguments present are sent (form-encoded, as a POST); each request
    // runs a day later than the one before.
    Answer Sync(const std::string& auth, const std::map<std::string, std::string>& documents) {
        WriteFile(root / "clock-shift", std::to_string(m_requests++ * kDay));
        std::vector<std::string> args = {"-D", "-", "--data-urlencode", "page=DBPellamUserSync"};
        if (!auth.empty()) args.insert(args.end(), {"--data-urlencode", "auth=" + auth});
        for (const auto& [name, text] : documents) {
            const fs::path file = pages.Root() / (name + ".xml");
            WriteFile(file, text);
            args.insert(args.end(), {"--data-urlencode", name + "@" + file.string()});
        }
        args.push_back(Url("/db"));
        std::string out = Curl(args).out;
        size_t blank = out.find("\r\n\r\n");
        Answer answer;
        std::smatch type;
        const std::string head = out.substr(0, blank);
        if (std::regex_search(head, type, std::regex("Content-Type: ([^\r]*)"))) answer.contentType = type[1].str();
        answer.body = blank == std::string::npos ? out : out.substr(blank + 4);
        return answer;
    }
    std::string Users(std::map<std::string, uint32_t>* ids = nullptr) { return UsersIn(root / "tva/data/dbuser.odb", ids); }
    std::vector<std::string> Backups() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "tva/data")) {
            std::string name = entry.path().filename().string();
            if (std::regex_match(name, std::regex("dbuser\\.odb\\.\\d{14}"))) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool PassesXmllint(const std::string& body) {
        const fs::path file = pages.Root() / "answer.xml";
        WriteFile(file, body);
        auto run = e2e::Run("/usr/bin/xmllint", {"--noout", file.string()}, {{"PATH", "/usr/bin:/bin"}});
        return run.status == 0 && run.out.empty();
    }
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    int64_t m_requests = 0;
};

std::string GroupsDoc(const std::vector<std::pair<std::string, std::string>>& groups) {
    std::string xml = kXml + "<groups>\n";
    for (const auto& [key, name] : groups)
        xml += " <group><foreign_key>" + key + "</foreign_key><name>" + name + "</name></group>\n";
    return xml + "</groups>\n";
}

struct UserItem {
    std::string key, name, mail;
    std::vector<std::string> groups;
};

std::string UsersDoc(const std::vector<UserItem>& users) {
    std::string xml = kXml + "<users>\n";
    for (const UserItem& u : users) {
        xml += " <user><foreign_key>" + u.key + "</foreign_key><name>" + u.name + "</name><password>pw</password>";
        if (!u.mail.empty()) xml += "<email>" + u.mail + "</email>";
        xml += "<groups>";
        for (const std::string& g : u.groups) xml += "<group>" + g + "</group>";
        xml += "</groups></user>\n";
    }
    return xml + "</users>\n";
}

TEST_F(UserSyncHttpTest, GroupwareMakesUsersAndGroupsEqualToItsLists) {
    ASSERT_EQ(Driver({"setup"}), "ok\n");
    std::map<std::string, uint32_t> ids;
    const std::string installed = Users(&ids);
    ASSERT_EQ(installed, "groups: | users: hanako=hanako<>[] jiro=jiro<>[] saburo=saburo<>[]");
    const std::string program = root.string() + "/";
    for (const char* account : {"hanako", "jiro", "saburo"})
        ASSERT_TRUE(fs::exists(MakeUserStorePath(program, ids[account]))) << account << "'s own store was not made";
    const int64_t now = std::time(nullptr);
    const std::string ticket = Ticket(kPlmSyncAccount, now + 60 * kDay);
    const std::map<std::string, std::string> first = {
        {"groups", GroupsDoc({{"g1", "Sales"}, {"g2", "Dev"}})},
        {"users", UsersDoc({{"hanako", "Hanako Sato", "hanako@example.com", {"g1", "g2"}},
                            {"jiro", "jiro", "", {}},
                            {"shiro", "Shiro", "", {"g2", "none"}}})},
    };

    // Without the groupware's valid ticket nothing happens, not even a backup.
    const struct {
        const char* what;
        std::string auth;
    } refused[] = {
        {"no ticket", ""},
        {"expired", Ticket(kPlmSyncAccount, now - 1)},
        {"a user's ticket", Ticket("hanako", now + 60 * kDay)},
        {"another key", Ticket(kPlmSyncAccount, now + 60 * kDay, "other-key")},
    };
    for (const auto& r : refused) {
        Answer answer = Sync(r.auth, first);
        EXPECT_EQ(answer.Outcome(), "10112") << r.what;
        EXPECT_EQ(answer.contentType, "application/xml") << r.what;
        EXPECT_TRUE(PassesXmllint(answer.body)) << answer.body;
    }
    EXPECT_EQ(Users(), installed);
    EXPECT_EQ(Backups(), std::vector<std::string>{});

    // The lists become the users and groups: saburo, whom they do not name, goes but keeps his
    // own store; jiro, listed as he is, is not counted.
    Answer answer = Sync(ticket, first);
    ASSERT_EQ(answer.Outcome(), "ok");
    EXPECT_EQ(answer.contentType, "application/xml");
    EXPECT_TRUE(PassesXmllint(answer.body)) << answer.body;
    EXPECT_EQ(Users(&ids), "groups: g1=Sales g2=Dev | users: hanako=Hanako Sato<hanako@example.com>[g1,g2] "
                           "jiro=jiro<>[] shiro=Shiro<>[g2]");
    EXPECT_EQ(SyncEntries(root), (std::vector<std::string>{"30 2/2/0/0 -1 ca_igulexb", "29 3/1/1/1 -1 ca_igulexb"}));
    const uint32_t saburo = ids["saburo"];
    for (const uint32_t id : {saburo, ids["hanako"]}) EXPECT_TRUE(fs::exists(MakeUserStorePath(program, id)));
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(UsersIn(root / "tva/data" / Backups()[0]), installed) << "the backup is not the store before the sync";

    // Renamed, removed, moved between groups; hanako and jiro both go, their own stores kept.
    answer = Sync(ticket, {{"groups", GroupsDoc({{"g2", "Development"}, {"g3", "Support"}})},
                           {"users", UsersDoc({{"shiro", "Shiro", "shiro@example.com", {"g3", "g2"}}})}});
    ASSERT_EQ(answer.Outcome(), "ok");
    EXPECT_EQ(Users(), "groups: g2=Development g3=Support | users: shiro=Shiro<shiro@example.com>[g2,g3]");
    EXPECT_EQ(SyncEntries(root).back(), "29 1/0/1/2 -1 ca_igulexb");
    EXPECT_EQ(SyncEntries(root).end()[-2], "30 2/1/1/1 -1 ca_igulexb");
    for (const uint32_t id : {ids["hanako"], ids["jiro"], saburo}) EXPECT_TRUE(fs::exists(MakeUserStorePath(program, id)));

    // Documents the sync refuses: nothing is committed (the groups of a request whose users fail
    // stay as they were), whatever the backup.
    const std::string settled = Users();
    const size_t entries = SyncEntries(root).size();
    const struct {
        const char* what;
        std::map<std::string, std::string> documents;
        const char* outcome;
    } refusals[] = {
        {"a users list without users, after the groups",
         {{"groups", GroupsDoc({{"g9", "Other"}})}, {"users", kXml + "<users>\n</users>\n"}}, "11015"},
        {"a name of blanks", {{"users", UsersDoc({{"shiro", " \t ", "", {}}})}}, "11015"},
        {"a name of full-width spaces", {{"users", UsersDoc({{"shiro", "\x81\x40\x81\x40", "", {}}})}}, "10204"},
        {"a record without key", {{"users", UsersDoc({{"", "Shiro", "", {}}})}}, "11015"},
        {"another root", {{"groups", kXml + "<users/>"}}, "11015"},
        {"an end tag of another element", {{"users", kXml + "<users><user></users>"}}, "11008"},
        {"a DOCTYPE", {{"groups", kXml + "<!DOCTYPE groups><groups/>"}}, "11009"},
    };
    for (const auto& r : refusals) {
        Answer refusal = Sync(ticket, r.documents);
        EXPECT_EQ(refusal.Outcome(), r.outcome) << r.what;
        EXPECT_TRUE(PassesXmllint(refusal.body)) << r.what << ": " << refusal.body;
        EXPECT_EQ(Users(), settled) << r.what;
    }
    EXPECT_EQ(SyncEntries(root).size(), entries);

    // A comment splits a name (the text before it counts); one key twice: the first record claims
    // the user, the second makes another.
    answer = Sync(ticket, {{"users", UsersDoc({{"shiro", "Shi<!-- x -->ro", "", {"g2"}}, {"shiro", "Shiro Two", "", {}}})}});
    ASSERT_EQ(answer.Outcome(), "ok");
    EXPECT_EQ(Users(), "groups: g2=Development g3=Support | users: shiro=Shi<>[g2] shiro=Shiro Two<>[]");
    EXPECT_EQ(SyncEntries(root).back(), "29 2/1/1/0 -1 ca_igulexb");

    // An empty groups list alone removes every group and with them every membership.
    answer = Sync(ticket, {{"groups", kXml + "<groups/>"}});
    ASSERT_EQ(answer.Outcome(), "ok");
    EXPECT_EQ(Users(), "groups: | users: shiro=Shi<>[] shiro=Shiro Two<>[]");
    EXPECT_EQ(SyncEntries(root).back(), "30 0/0/0/2 -1 ca_igulexb");

    // Five backups stay, the newest; files that only look like backups are never removed.
    const std::vector<std::string> odd = {"dbuser.odb.2019010100000", "dbuser.odb.20191301000000",
                                          "dbuser.odb.20190101000000.old"};
    for (const std::string& name : odd) WriteFile(root / "tva/data" / name, "not a backup");
    answer = Sync(ticket, {{"groups", kXml + "<groups/>"}});
    ASSERT_EQ(answer.Outcome(), "ok");
    std::vector<std::string> backups = Backups();
    std::erase(backups, "dbuser.odb.20191301000000");
    EXPECT_EQ(backups.size(), 5u);
    const time_t last = static_cast<time_t>(now + (m_requests - 1) * kDay);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "dbuser.odb.%Y%m%d", std::localtime(&last));
    EXPECT_EQ(backups.back().substr(0, std::strlen(stamp)), stamp);
    for (const std::string& name : odd) EXPECT_TRUE(fs::exists(root / "tva/data" / name)) << name;

    // Once the users come from the connected Ombrel data, the sync is refused with 10113.
    ASSERT_EQ(Driver({"ombrel", root.string(), (pages.Root() / "fixture").string()}), "ok\n");
    answer = Sync(ticket, first);
    EXPECT_EQ(answer.Outcome(), "10113");
    EXPECT_EQ(Users(), "groups: | users: shiro=Shi<>[] shiro=Shiro Two<>[]");
}

// A list that once leaves a user out (a cut export), then names her again: hanako, back, is the
// same user under her number: she logs in with her password, manages the library she made and
// changes her record, in the group the list gives her; while away she could not log in.
TEST_F(UserSyncHttpTest, UserLeftOutOnceComesBackWithWhatSheMade) {
    ASSERT_EQ(Driver({"setup"}), "ok\n");
    const std::string made = Driver({"made"});
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(made, numbers, std::regex("(\\d+) (\\d+)\n"))) << made;
    std::map<std::string, uint32_t> before;
    Users(&before);
    const std::string ticket = Ticket(kPlmSyncAccount, std::time(nullptr) + 60 * kDay);
    const std::string groups = GroupsDoc({{"g1", "Sales"}, {"g2", "Dev"}});
    const std::vector<UserItem> everybody = {{"hanako", "Hanako", "", {"g1"}}, {"jiro", "Jiro", "", {"g2"}},
                                             {"saburo", "Saburo", "", {"g1", "g2"}}};
    const std::string full = "groups: g1=Sales g2=Dev | users: hanako=Hanako<>[g1] jiro=Jiro<>[g2] saburo=Saburo<>[g1,g2]";

    ASSERT_EQ(Sync(ticket, {{"groups", groups}, {"users", UsersDoc(everybody)}}).Outcome(), "ok");
    EXPECT_EQ(Users(), full);
    ASSERT_EQ(Sync(ticket, {{"groups", groups}, {"users", UsersDoc({everybody[1], everybody[2]})}}).Outcome(), "ok");
    EXPECT_EQ(Users(), "groups: g1=Sales g2=Dev | users: jiro=Jiro<>[g2] saburo=Saburo<>[g1,g2]");
    EXPECT_NE(Driver({"returns", numbers[1].str(), numbers[2].str()}), "ok\n") << "hanako logged in while left out";

    ASSERT_EQ(Sync(ticket, {{"groups", groups}, {"users", UsersDoc(everybody)}}).Outcome(), "ok");
    std::map<std::string, uint32_t> after;
    // She joins the end of the list, as a new user would.
    EXPECT_EQ(Users(&after), "groups: g1=Sales g2=Dev | users: jiro=Jiro<>[g2] saburo=Saburo<>[g1,g2] hanako=Hanako<>[g1]");
    EXPECT_EQ(after, before) << "a returning user has a new number";
    EXPECT_EQ(SyncEntries(root).back(), "29 3/1/0/0 -1 ca_igulexb");
    EXPECT_EQ(Driver({"returns", numbers[1].str(), numbers[2].str()}), "ok\n");
}

}  // namespace
