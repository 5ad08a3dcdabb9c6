// "Common" on real stores: users and groups by hand, their CSV import (read against python3's
// csv module), the administrators' password, the common authentication settings and the user
// option lists.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/data_stores.h"
#include "server/request_body.h"
#include "tests/pages/users_fixture.h"
#include "tests/support/python_oracle.h"

namespace {

namespace fs = std::filesystem;
using pagetest::Arguments;
using pagetest::UsersPageTest;

class CommonTest : public UsersPageTest {
protected:
    // Puts uploaded files (argument name, file name, bytes) into the request.
    void Upload(const std::vector<std::vector<std::string>>& files) {
        HMultiPart& uploads = process.server.GetRequest().GetUploads();
        uploads.RemoveAll();
        uploads.SetTempFolder(program + "tva/tmp");
        const std::string boundary = "----b0undary";
        std::string body;
        for (const auto& file : files)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + file[0] + "\"; filename=\"" +
                    file[1] + "\"\r\nContent-Type: text/csv\r\n\r\n" + file[2] + "\r\n";
        body += "--" + boundary + "--\r\n";
        WriteFileBytes(program + "body", body);
        int fd = ::open((program + "body").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        HRequestBody reader(fd, static_cast<int64_t>(body.size()));
        uploads.Read(reader, "--" + boundary);
        ::close(fd);
    }
    std::string Variable(const char* name) {
        HValue v = GetScript().GetValue(name);
        return v.IsEmpty() ? "" : v.AsString();
    }
    Arguments UserForm(const char* name, const char* account, const char* password) {
        return {{"Name", TextValue(name)}, {"Account", TextValue(account)}, {"Mail", TextValue("")}, {"Password", TextValue(password)}, {"Retype", TextValue(password)}};
    }
};

TEST_F(CommonTest, UsersByHand) {
    MakeUsersStore({{"Sato", "sato", "old", ""}}, {{"Sales", {"Sato"}}, {"Dev", {}}});
    const std::string sales = std::to_string(ids["Sales"]), dev = std::to_string(ids["Dev"]);
    Arguments form = UserForm("\x81\x40Ito ", "ito", "secret");
    form.push_back({dev, TextValue("1")});
    form.push_back({sales, TextValue("")});
    auto r = Run("'$id = $Command.Common.UserAdd\n$id\n", form);
    ASSERT_EQ(r.error, 0);
    const int32_t ito = std::stoi(r.page);
    HObject* user = Users()->GetByID(ito);
    EXPECT_STREQ(AsPersist(user)->GetClassTag(), "User");
    EXPECT_EQ(Prop(user, "Name"), "Ito");
    EXPECT_EQ(Prop(user, "Account"), "ito");
    EXPECT_EQ(Prop(user, "_md5"), Digest("secret"));
    EXPECT_EQ(GroupsOf(user), "Dev|");

    // Form errors: nothing is kept of a failed request, so each is checked on its own.
    struct Case {
        const char* why;
        Arguments args;
        int32_t error;
        const char* sameAccount;
    } cases[] = {
        {"blank name", UserForm("\x81\x40 ", "x", "pw"), 10204, ""},
        {"no password", {{"Name", TextValue("X")}, {"Retype", TextValue("pw")}}, 10201, ""},
        {"a password of digits arrives as a long", {{"Name", TextValue("X")}, {"Password", LongValue(1234)}, {"Retype", LongValue(1234)}}, 10201, ""},
        {"retype differs", {{"Name", TextValue("X")}, {"Password", TextValue("a")}, {"Retype", TextValue("b")}}, 10203, ""},
        {"an empty password, whatever the minimum", UserForm("X", "x", ""), 10106, ""},
        {"account taken", UserForm("Other", "sato", "pw"), 13771, "sato"},
    };
    for (const Case& c : cases) {
        r = Run("'$id = $Command.Common.UserAdd\n", c.args);
        EXPECT_EQ(r.error, c.error) << c.why;
        EXPECT_EQ(Variable("SameAccount"), c.sameAccount) << c.why;
    }
    // The password rule's minimum length.
    settings->SetProperty("PasswordLimitLength", LongValue(8));
    EXPECT_EQ(Run("'$id = $Command.Common.UserAdd\n", UserForm("Y", "y", "short")).error, 10106);

    // Modify: groups follow the form; the administrator check runs after.
    form = UserForm("Ito", "ito2", "longer-secret");
    form.push_back({"ID", LongValue(ito)});
    form.push_back({sales, TextValue("1")});
    EXPECT_EQ(Run("'$r = $Command.Common.UserModify\n", form).error, 0);
    EXPECT_EQ(Prop(user, "Account"), "ito2");
    EXPECT_EQ(GroupsOf(user), "Sales|");
    EXPECT_EQ(Names(AsCollection(AsTarget(Groups()->GetByID(ids["Dev"]))->FindRelation("Users", RelationKind::PeerList))), "");
    // A change sent with both boxes empty keeps the password; one box typed is refused.
    Arguments rename = UserForm("Ito Jiro", "ito2", "");
    rename.push_back({"ID", LongValue(ito)});
    rename.push_back({sales, TextValue("1")});
    EXPECT_EQ(Run("'$r = $Command.Common.UserModify\n", rename).error, 0);
    EXPECT_EQ(Prop(user, "Name"), "Ito Jiro");
    EXPECT_EQ(Prop(user, "_md5"), Digest("longer-secret"));
    rename[4].second = TextValue("longer-secret");
    EXPECT_EQ(Run("'$r = $Command.Common.UserModify\n", rename).error, 10106);
    EXPECT_EQ(Prop(user, "_md5"), Digest("longer-secret"));
    Arguments missing = UserForm("Ito", "ito2", "longer-secret");
    missing.push_back({"ID", LongValue(ito + 100)});
    EXPECT_EQ(Run("'$r = $Command.Common.UserModify\n", missing).error, 501);

    // Delete: the user goes, its own store and the store's mirror only with the commit.
    const std::string own = MakeUserStorePath(program, ito);
    fs::create_directories(fs::path(own).parent_path());
    WriteFileBytes(own, "store");
    WriteFileBytes(own + ".mrr", "mirror");
    EXPECT_EQ(Run("'$r = $Command.Common.UserDelete\n", {{"ID", LongValue(ito)}}).error, 0);
    EXPECT_FALSE(Users()->ContainsID(ito));
    EXPECT_TRUE(fs::exists(own));
    process.system.Commit();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(own + ".mrr"));
    EXPECT_EQ(Run("'$r = $Command.Common.UserDelete\n", {{"ID", LongValue(ito)}}).error, 101);

    // (The test's failed requests leave their half-made users in memory: the count is of what is there.)
    const int32_t count = Users()->GetCount();
    EXPECT_EQ(Run("'$r = $Command.Common.UserDeleteAll\n").error, 0);
    EXPECT_EQ(Users()->GetCount(), 0);
    EXPECT_EQ(LogOperations(), "6,");
    EXPECT_EQ(LastLog()->GetProperty("Count").AsInt(), count);
}

TEST_F(CommonTest, MembershipArguments) {
    MakeUsersStore({});
    auto r = Run("'$a = $Command.Common.AddGroupToUser\n'$b = $Command.Common.RemoveGroupFromUser\n",
                 {{"AID", TextValue("7")}, {"AID", TextValue("8")}, {"AID", TextValue("")}, {"9", TextValue("1")}, {"RID", TextValue("9")}, {"RID", TextValue("8")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(Arg("7"), "1");
    EXPECT_EQ(Args().FindValue("7")->GetType(), kValueLong);
    EXPECT_EQ(Arg("8"), "<none>");
    EXPECT_EQ(Arg("9"), "<none>");
}

TEST_F(CommonTest, GroupsByHand) {
    MakeUsersStore({{"Sato", "sato", "", ""}}, {{"Sales", {"Sato"}}});
    auto r = Run("'$id = $Command.Common.GroupAdd\n$id\n", {{"Name", TextValue(" Dev\x81\x40")}, {"GGFK", TextValue("k1")}});
    ASSERT_EQ(r.error, 0);
    const int32_t dev = std::stoi(r.page);
    EXPECT_EQ(Prop(Groups()->GetByID(dev), "Name"), "Dev");
    EXPECT_NE(AsTarget(Groups()->GetByID(dev))->FindRelation("Users", RelationKind::PeerList), nullptr);
    r = Run("'$id = $Command.Common.GroupAdd\n", {{"Name", TextValue("Ops")}, {"GGFK", TextValue("k1")}});
    EXPECT_EQ(r.error, 13796);
    EXPECT_EQ(Variable("ForeignKey"), "k1");
    EXPECT_EQ(Run("'$id = $Command.Common.GroupAdd\n", {{"Name", TextValue("  ")}}).error, 10204);
    EXPECT_EQ(Run("'$r = $Command.Common.GroupModify\n", {{"ID", LongValue(dev + 50)}, {"Name", TextValue("x")}}).error, 501);
    EXPECT_EQ(Run("'$r = $Command.Common.GroupModify\n", {{"ID", LongValue(dev)}, {"Name", TextValue("Dev2")}, {"GGFK", TextValue("")}}).error, 0);
    EXPECT_EQ(Prop(Groups()->GetByID(dev), "Name"), "Dev2");

    // Sato administers, and under the login method Group reaches the system through Sales only:
    // deleting Sales would lock him out.
    settings->SetProperty("LoginMethod", TextValue("Group"));
    ASSERT_EQ(Run("'$r = $Command.SetAdministrator\n", {{std::to_string(ids["Sato"]), TextValue("1")}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.Common.GroupModify\n", {{"ID", LongValue(ids["Sales"])}, {"Name", TextValue("Sales")}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.Common.GroupDelete\n", {{"ID", LongValue(ids["Sales"])}}).error, 13788);
    EXPECT_EQ(GroupsOf(User("Sato")), "") << "the deleted group's link went with it";
    settings->SetProperty("LoginMethod", TextValue("Text"));
    const int32_t count = Groups()->GetCount();
    EXPECT_EQ(Run("'$r = $Command.Common.GroupDeleteAll\n").error, 0);
    EXPECT_EQ(Groups()->GetCount(), 0);
    EXPECT_EQ(LogOperations(), "10,8,");
    EXPECT_EQ(LastLog()->GetProperty("Count").AsInt(), count);
}

// The imports, read as python3's csv module reads the same bytes: Shift_JIS names, CR LF and LF
// line ends, quoted cells, short rows, unknown groups, "*" and missing password cells.
TEST_F(CommonTest, ImportFromCsv) {
    MakeUsersStore({{"Sato", "sato", "old", "sato@example.com"}, {"Kept", "kept", "keep", ""}},
                   {{"Sales", {"Sato", "Kept"}}});
    const std::string sato = std::to_string(ids["Sato"]), kept = std::to_string(ids["Kept"]);
    const std::string sales = std::to_string(ids["Sales"]);
    // "\x8a\x4a\x94\xad" is 開発 (development), "\x89\x63\x8b\xc6" 営業 (sales), "\x8d\xb2\x93\xa1" 佐藤.
    const std::string groups = "\x8a\x4a\x94\xad,g-dev\r\n" + sales + ",\"Sales, East\",g-sales\r\n,Ops\n77\n,\n999,Support\r\n";
    const std::string users =
        sato + ",\x8d\xb2\x93\xa1,sato,sato@new.example,*,\x8a\x4a\x94\xad,\"Sales, East\"\r\n" +  // renamed, kept password
        kept + ",Kept,kept,keep@example.com\n" +                                            // no password cell
        ",Ito,ito,,new-pw,Unknown Group\r\n" +                                              // a new group
        "Kudo\n" +                                                                          // a name only
        ",\n" + "12345\n" +                                                                 // skipped
        "888,Nomura,nomura,,,\r\n";                                                         // no such user: new
    // python3's reading of the user file, cells as hex.
    auto rows = oracle::Rows(
        "-c \"import csv,sys; [print('\\t'.join(c.encode('cp932').hex() for c in r)) "
        "for r in csv.reader(open(0, encoding='cp932', newline=''))]\"",
        users);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][1], oracle::Hex("\x8d\xb2\x93\xa1"));
    EXPECT_EQ(rows[0][6], oracle::Hex("Sales, East"));
    EXPECT_EQ(rows[1].size(), 4u) << "the kept user's row has no password cell";

    Upload({{"Group", "groups.CSV", groups}, {"User", "users.csv", users}});
    auto r = Run("'$r = $Command.Common.Import\n");
    ASSERT_EQ(r.error, 0) << r.page;
    EXPECT_EQ(LogOperations(), "7,5,");
    EXPECT_EQ(LastLog()->GetProperty("Count").AsInt(), 5);

    EXPECT_EQ(Names(Groups()), "Sales, East|\x8a\x4a\x94\xad|Ops|Support|Unknown Group|");
    HObject* user = User("Sato");
    EXPECT_EQ(Prop(user, "Name"), "\x8d\xb2\x93\xa1");
    EXPECT_EQ(Prop(user, "Mail"), "sato@new.example");
    EXPECT_EQ(Prop(user, "_md5"), Digest("old"));
    EXPECT_EQ(GroupsOf(user), "Sales, East|\x8a\x4a\x94\xad|");
    // The fault mended: a row without a password cell keeps the stored password.
    EXPECT_EQ(Prop(User("Kept"), "_md5"), Digest("keep"));
    EXPECT_EQ(GroupsOf(User("Kept")), "Sales, East|") << "a row without group cells keeps the memberships";
    EXPECT_EQ(Names(Users()), "\x8d\xb2\x93\xa1|Kept|Ito|Kudo|Nomura|");
    for (HIterator* it = Users()->GetIterator(); it->HasMore();) {
        HObject* u = it->Next();
        const std::string name = Prop(u, "Name");
        if (name == "Ito") {
            EXPECT_EQ(Prop(u, "_md5"), Digest("new-pw"));
            EXPECT_EQ(GroupsOf(u), "Unknown Group|");
            EXPECT_EQ(Prop(u, "Mail"), "");
        }
        if (name == "Kudo") {
            EXPECT_EQ(Prop(u, "_md5"), "") << "a new user without a password cell has none";
            EXPECT_TRUE(u->GetProperty("Account").IsEmpty());
        }
        if (name == "Nomura") {
            EXPECT_NE(static_cast<int32_t>(u->GetID()), 888);
        }
    }

    // A duplicate account stops the import; a file that is not CSV is refused.
    Upload({{"User", "u.csv", ",A,same\n,B,same\n"}});
    r = Run("'$r = $Command.Common.Import\n");
    EXPECT_EQ(r.error, 13771);
    EXPECT_EQ(Variable("SameAccount"), "same");
    Upload({{"User", "u.txt", ",A\n"}});
    EXPECT_EQ(Run("'$r = $Command.Common.Import\n").error, 10303);
}

// The first administrator's password also settles whether guests may see anything: let in only
// when the form says so, refused otherwise, even before any user exists; a later password
// leaves the setting alone whatever the form sends.
TEST_F(CommonTest, FirstAdminPasswordSettlesTheGuests) {
    MakeUsersStore({});
    const Arguments pair = {{"Password", TextValue("admin-pw")}, {"Retype", TextValue("admin-pw")}};
    auto with = [&](Arguments arguments, const char* guests) {
        if (guests != nullptr) arguments.push_back({"DenyAnonymous", TextValue(guests)});
        return arguments;
    };
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", with(pair, "0")).error, 0);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").GetType(), kValueLong);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 0);
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n",
                  with({{"Password", TextValue("next-pw")}, {"Retype", TextValue("next-pw")}}, "1")).error, 0);
    EXPECT_EQ(process.system.GetDBAdmin().GetDigest().GetText(), Digest("next-pw"));
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 0) << "not the first password";
}

TEST_F(CommonTest, FirstAdminPasswordRefusesGuestsUnlessLetIn) {
    MakeUsersStore({});
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", {{"Password", TextValue("admin-pw")}, {"Retype", TextValue("admin-pw")}}).error, 0);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 1);
}

TEST_F(CommonTest, AdminPasswordAndCommonAuth) {
    MakeUsersStore({{"Sato", "sato", "", ""}, {"Ito", "sato", "", ""}, {"Kudo", "", "", ""}});
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", {{"Password", TextValue("pw")}}).error, 10201);
    settings->SetProperty("PasswordLimitLength", LongValue(4));
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", {{"Password", TextValue("pw")}, {"Retype", TextValue("pw")}}).error, 10106);
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", {{"Password", TextValue("admin-pw")}, {"Retype", TextValue("admin-pw")}}).error, 0);
    EXPECT_EQ(process.system.GetDBAdmin().GetDigest().GetText(), Digest("admin-pw"));
    EXPECT_EQ(LogOperations(), "11,");
    // The same password again changes nothing and logs nothing.
    EXPECT_EQ(Run("'$r = $Command.Common.AdminPassword\n", {{"Password", TextValue("admin-pw")}, {"Retype", TextValue("admin-pw")}}).error, 0);
    EXPECT_EQ(LogOperations(), "11,");

    auto r = Run("'$r = $Command.Common.SetCommonAuth\n", {{"Enable", LongValue(1)}, {"Password", TextValue("key")}, {"Retype", TextValue("key")}});
    EXPECT_EQ(r.error, 13786);
    EXPECT_EQ(Variable("SameAccount"), "sato");
    User("Ito")->SetProperty("Account", TextValue("ito"));
    EXPECT_EQ(Run("'$r = $Command.Common.SetCommonAuth\n", {{"Enable", LongValue(1)}, {"Password", TextValue("")}, {"Retype", TextValue("")}}).error, 10204);
    EXPECT_EQ(Run("'$r = $Command.Common.SetCommonAuth\n", {{"Enable", LongValue(1)}, {"Password", TextValue("k")}, {"Retype", TextValue("k")}, {"CookieName", TextValue("DBAdmin")}}).error, 10206);
    r = Run("'$r = $Command.Common.SetCommonAuth\n'$n = $Command.Common.GetCommonAuthCookieName\n"
            "'$d = $Command.Common.GetCommonAuthDomain\n'$v = $Command.Common.IsCommonAuthVersionUp\n"
            "'$x = $Command.Common.NoAccountUserExists\n$n|$d|$v|$x\n",
            {{"Enable", LongValue(1)}, {"Mode", LongValue(0)}, {"Password", TextValue("k")}, {"Retype", TextValue("k")}, {"Expire", LongValue(60)},
             {"Domain", TextValue(" domain=.example.com; path=/ ")}, {"CookieName", TextValue("")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "MZ_ENWVDJBI|.example.com|0|1\n");
    // Only the earlier form's key is stored: the settings are of an earlier version.
    process.system.GetObject("DB")->SetProperty("_OpenAuthPassword", TextValue(""));
    EXPECT_EQ(Run("'$v = $Command.Common.IsCommonAuthVersionUp\n$v\n").page, "1\n");
    User("Kudo")->SetProperty("Account", TextValue("kudo"));
    EXPECT_EQ(Run("'$x = $Command.Common.NoAccountUserExists\n$x\n").page, "0\n");
}

TEST_F(CommonTest, UserLookups) {
    MakeUsersStore({{"Sato", "", "", ""}});
    const std::string id = std::to_string(ids["Sato"]);
    auto r = Run("'$a = $Command.Common.IsUserID " + id + "\n'$b = $Command.Common.IsUserID \"" + id +
                 "\"\n'$c = $Command.Common.IsUserID \"" + id + "x\"\n'$d = $Command.Common.IsUserID 9999\n"
                 "'set $u = $Command.Common.GetUser \"SATO\"\n'$e = $Command.Common.GetUser \"\"\n"
                 "[$a][$b][$c][$d][$u.Name][$e]\n");
    EXPECT_EQ(r.page, "[1][1][][][Sato][]\n");

}

// The option lines, byte for byte: a Shift_JIS search text matches whole characters only.
TEST_F(CommonTest, SearchOptionTagBytes) {
    // "\x83\x5c" is ソ, whose second byte is a backslash; "\x95\x5c" 表.
    MakeUsersStore({{"Sato \x83\x5c", "", "", "sato@example.com"}, {"Ito", "", "", ""},
                    {"\x95\x5c Kudo", "", "", "kudo@example.com"}});
    const std::string sato = std::to_string(ids["Sato \x83\x5c"]), ito = std::to_string(ids["Ito"]);
    const std::string kudo = std::to_string(ids["\x95\x5c Kudo"]);
    struct Case {
        const char* text;
        const char* rest;  // the selected flag and the mode
        std::string page;
    } cases[] = {
        {"o", " 0 0", "<option value=\"" + sato + "\">Sato \x83\x5c\n<option value=\"" + ito + "\">Ito\n<option value=\"" +
                          kudo + "\">\x95\x5c Kudo\n"},
        {"o", " 1 1", "<option value=\"" + sato + "\" selected>Sato \x83\x5c(sato@example.com)\n<option value=\"" + ito +
                          "\" selected>Ito\n<option value=\"" + kudo + "\" selected>\x95\x5c Kudo(kudo@example.com)\n"},
        {"example", " 0 2", "<option value=\"" + sato + "\">Sato \x83\x5c(sato@example.com)\n<option value=\"" + kudo +
                                "\">\x95\x5c Kudo(kudo@example.com)\n"},
        {"\x83\x5c", " 0 0", "<option value=\"" + sato + "\">Sato \x83\x5c\n"},
        // A backslash is the trail byte of two names, and no character of either.
        {"\\", " 0 0", ""},
        {"o", "", ""},
    };
    for (const Case& c : cases) {
        auto r = Run(std::string("'$r = $Command.Common.SearchOptionTag $q") + c.rest + "\n", {{"q", TextValue(c.text)}});
        EXPECT_EQ(r.error, 0) << c.text << c.rest;
        EXPECT_EQ(r.page, c.page) << c.text << c.rest;
    }
}

// The mail list: users with an address that the object's "UIDs" does not hold yet.
TEST_F(CommonTest, SearchOptionMailTag) {
    MakeUsersStore({{"Sato", "", "", "sato@example.com"}, {"Ito", "", "", ""}, {"Kudo", "", "", "kudo@example.com"},
                    {"Ono", "", "", "ono@example.com"}});
    ASSERT_EQ(Run("'$r = $Command.SupportUser\n", {{std::to_string(ids["Kudo"]), LongValue(1)}}).error, 0);
    auto r = Run("'$r = $Command.Common.SearchOptionMailTag $q 1 $DB.Support\n", {{"q", TextValue("o")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "<option value=\"" + std::to_string(ids["Sato"]) + "\" selected>Sato(sato@example.com)\n" +
                          "<option value=\"" + std::to_string(ids["Ono"]) + "\" selected>Ono(ono@example.com)\n");
    // Without an object that holds such a list: nothing.
    EXPECT_EQ(Run("'$r = $Command.Common.SearchOptionMailTag $q 1 $DB\n", {{"q", TextValue("o")}}).page, "");
    EXPECT_EQ(Run("'$r = $Command.Common.SearchOptionMailTag $q 1\n", {{"q", TextValue("o")}}).page, "");
}

}  // namespace
