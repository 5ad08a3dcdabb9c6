// The system-settings methods of "Command" on real stores: the administrators and their log-in
// check, the login method, guests, the password rules, the extra URL schemes, the support
// contacts, the logs, and the maintenance window through a window kept in memory.
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "server/drafts.h"
#include "tests/pages/users_fixture.h"

namespace {

using pagetest::Arguments;
using pagetest::UsersPageTest;

// A request time whose local time of day is hour:minute (on 2023-11-14).
time_t LocalTime(int hour, int minute) {
    struct tm tm {};
    tm.tm_year = 123;
    tm.tm_mon = 10;
    tm.tm_mday = 14;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

class SettingsTest : public UsersPageTest {
protected:
    std::string AdminFile() {
        std::ifstream in(program + "tva/data/dbadmin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SetLoginMethod(const char* method) { settings->SetProperty("LoginMethod", TextValue(method)); }
};

// Who administers: flags and identifiers from the form, the entry 10 naming users and groups,
// and the log-in check that refuses a setting nobody could use.
TEST_F(SettingsTest, SetAdministrator) {
    MakeUsersStore({{"Sato", "sato", "pw", ""}, {"Ito", "", "", ""}}, {{"Sales", {"Ito"}}, {"Empty", {}}});
    const std::string sato = std::to_string(ids["Sato"]), sales = std::to_string(ids["Sales"]);
    SetLoginMethod("Text");

    // Only guests: saved without identifiers and without the check.
    auto r = Run("'$r = $Command.SetAdministrator\n", {{"Guest", LongValue(1)}, {"All", LongValue(0)}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(AdminFile(), ":0\r\nGuest\r\n");
    EXPECT_EQ(LogOperations(), "10,");
    HObject* admin = LastLog()->GetObject("Admin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->GetProperty("Guest").AsInt(), 1);
    EXPECT_TRUE(admin->GetProperty("All").IsEmpty());

    // A user, a group and a number that names neither, in the order of the form; only the
    // first two are named in the log.
    r = Run("'$r = $Command.SetAdministrator\n", {{sato, TextValue("on")}, {"12", TextValue("1")}, {sales, TextValue("1")}, {"0", TextValue("1")}, {"7x", TextValue("1")}, {"99", TextValue("")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(AdminFile(), ":0\r\n" + sato + "\r\n12\r\n" + sales + "\r\n");
    HVector* names = AsVector(LastLog()->GetObject("Admin")->GetObject("Names"));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->GetCount(), 2);
    EXPECT_STREQ(names->GetAt(0).AsString(), "Sato");
    EXPECT_STREQ(names->GetAt(1).AsString(), "[Sales]");

    struct Case {
        const char* why;
        const char* method;
        Arguments args;
        int32_t error;
    } cases[] = {
        {"nothing chosen", "Text", {{"All", LongValue(0)}, {"99", TextValue("")}}, 13772},
        {"every user under Text while only Sato has an account passes", "Text", {{"User", LongValue(1)}}, 0},
        {"a user without an account under Text", "Text", {{std::to_string(ids["Ito"]), TextValue("1")}}, 13787},
        {"a group whose member has no account under Text", "Text", {{sales, TextValue("1")}}, 13787},
        {"a user in no group under Group", "Group", {{sato, TextValue("1")}}, 13788},
        {"a group without members under Group", "Group", {{std::to_string(ids["Empty"]), TextValue("1")}}, 13788},
        {"a group with members under Group", "Group", {{sales, TextValue("1")}}, 0},
        {"another login method checks nothing", "Other", {{std::to_string(ids["Empty"]), TextValue("1")}}, 0},
    };
    for (const Case& c : cases) {
        SetLoginMethod(c.method);
        const std::string before = AdminFile();
        r = Run("'$r = $Command.SetAdministrator\n", c.args);
        EXPECT_EQ(r.error, c.error) << c.why;
        if (c.error != 0) {
            EXPECT_EQ(AdminFile(), before) << c.why << ": nothing saved";
        }
    }

    // Every user under Text while nobody has an account.
    User("Sato")->RemoveProperty("Account");
    SetLoginMethod("Text");
    EXPECT_EQ(Run("'$r = $Command.SetAdministrator\n", {{"User", LongValue(1)}}).error, 13787);
}

TEST_F(SettingsTest, LoginMethodAndGuests) {
    MakeUsersStore({{"Sato", "", "", ""}});
    // The method is stored and logged even when nobody administers yet.
    auto r = Run("'$r = $Command.LoginMethod\n", {{"LoginMethod", TextValue("Text")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(Prop(settings, "LoginMethod"), "Text");
    EXPECT_EQ(LogOperations(), "9,");
    EXPECT_EQ(Prop(LastLog(), "LoginMethod"), "Text");
    // Sato has no account: under Text he could not log in as administrator.
    EXPECT_EQ(Run("'$r = $Command.SetAdministrator\n", {{std::to_string(ids["Sato"]), TextValue("1")}}).error, 13787);
    SetLoginMethod("Other");
    ASSERT_EQ(Run("'$r = $Command.SetAdministrator\n", {{std::to_string(ids["Sato"]), TextValue("1")}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.LoginMethod\n", {{"LoginMethod", TextValue("Text")}}).error, 13787);

    EXPECT_EQ(Run("'$r = $Command.DenyAnonymous\n", {{"DenyAnonymous", TextValue("1")}}).error, 0);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").GetType(), kValueLong);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 1);
    EXPECT_EQ(Run("'$r = $Command.DenyAnonymous\n", {}).error, 0);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 0);
    Users()->RemoveAll();
    EXPECT_EQ(Run("'$r = $Command.DenyAnonymous\n", {{"DenyAnonymous", TextValue("1")}}).error, 10115);
    EXPECT_EQ(settings->GetProperty("DenyAnonymous").AsInt(), 0);
}

// The password rules: each change is logged once, and every user's password age starts again.
TEST_F(SettingsTest, SetPasswordLimit) {
    MakeUsersStore({{"Sato", "sato", "pw", ""}, {"Ito", "ito", "pw", ""}});
    process.system.SetRequestTime(1700000000);
    const std::string page = "'$r = $Command.SetPasswordLimit\n";
    Arguments form = {{"PasswordLimit", LongValue(1)},       {"PasswordLimitValue", LongValue(90)}, {"PasswordLimitNotice", LongValue(1)},
                      {"PasswordLimitNoticeValue", LongValue(7)}, {"PasswordLimitLength", LongValue(8)}};
    auto r = Run(page, form);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(LogOperations(), "26,27,28,");
    EXPECT_EQ(settings->GetProperty("PasswordLimitValue").AsInt(), 90);
    EXPECT_EQ(settings->GetProperty("PasswordLimitNoticeValue").AsInt(), 7);
    EXPECT_EQ(settings->GetProperty("PasswordLimitLength").AsInt(), 8);
    HDateTime now = process.system.GetRequestDateTime();
    for (const char* name : {"Sato", "Ito"}) {
        const HValue& changed = User(name)->GetProperty("PasswordChangeDate");
        ASSERT_EQ(changed.GetType(), kValueDateTime) << name;
        EXPECT_EQ(changed.AsDateTime().date.Compare(now.date), 0) << name;
        EXPECT_EQ(changed.AsDateTime().time.hour, now.time.hour) << name;
    }
    EXPECT_NE(AdminFile().find(":1700000000"), std::string::npos) << AdminFile();

    // The same form again: only the expiry entry; the limit off logs it without a value.
    r = Run(page, form);
    EXPECT_EQ(LogOperations(), "26,27,28,27,");
    EXPECT_EQ(LastLog()->GetProperty("PasswordLimit").AsInt(), 90);
    form[0].second = LongValue(0);
    form[2].second = LongValue(0);
    r = Run(page, form);
    EXPECT_EQ(LogOperations(), "26,27,28,27,27,28,");
    EXPECT_TRUE(LastLog()->GetProperty("PasswordLimitNotice").IsEmpty());

    // A value that is not a number while its switch is on: nothing changes.
    for (int index : {1, 3}) {
        Arguments bad = form;
        bad[index - 1].second = LongValue(1);
        bad[index].second = TextValue("90 days");
        EXPECT_EQ(Run(page, bad).error, 10201) << index;
    }
    EXPECT_EQ(LogOperations(), "26,27,28,27,27,28,");
}

// The extra URL schemes of links: trimmed, checked, unique without case, and edited by number.
TEST_F(SettingsTest, WhiteList) {
    MakeUsersStore({});
    auto r = Run("'$id = $Command.WhiteListAdd\n$id\n", {{"Name", TextValue(" \tnotes\r\n")}, {"Desc", TextValue("mail client")}});
    ASSERT_EQ(r.error, 0);
    const int32_t id = std::stoi(r.page);
    HCollection* list = AsCollection(settings->GetObject("ExtraWhiteList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Prop(list->GetByID(id), "Name"), "notes");
    EXPECT_EQ(Prop(list->GetByID(id), "Desc"), "mail client");

    struct Case {
        const char* name;
        int32_t error;
    } cases[] = {
        {"NOTES", 13708}, {"HTTPS", 13708}, {"Mailto", 13708}, {"1abc", 10201},
        {"a b", 10201},   {" \t ", 10204},  {"", 10204},       {"svn+ssh", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run("'$id = $Command.WhiteListAdd\n", {{"Name", TextValue(c.name)}}).error, c.error) << c.name;
    EXPECT_EQ(Names(list), "notes|svn+ssh|");

    EXPECT_EQ(Run("'$r = $Command.WhiteListModify\n", {{"ID", LongValue(id)}, {"Desc", TextValue("changed")}}).error, 0);
    EXPECT_EQ(Prop(list->GetByID(id), "Desc"), "changed");
    EXPECT_EQ(Run("'$r = $Command.WhiteListModify\n", {{"ID", LongValue(id + 1000)}, {"Desc", TextValue("x")}}).error, 501);
    EXPECT_EQ(Run("'$r = $Command.WhiteListModify\n", {{"ID", LongValue(0)}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.WhiteListDelete\n", {{"ID", LongValue(id)}}).error, 0);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(SettingsTest, SupportUsersAndInfo) {
    MakeUsersStore({{"A", "", "", ""}, {"B", "", "", ""}, {"C", "", "", ""}});
    const std::string a = std::to_string(ids["A"]), b = std::to_string(ids["B"]), c = std::to_string(ids["C"]);
    auto r = Run("'$r = $Command.SupportUser\n", {{a, LongValue(1)}, {"999", LongValue(1)}, {a, LongValue(1)}, {b, TextValue("0")}, {c, LongValue(1)}});
    EXPECT_EQ(r.error, 0);
    HObject* support = process.system.GetObject("DB")->GetObject("Support");
    HVector* uids = AsVector(support->GetObject("UIDs"));
    ASSERT_EQ(uids->GetCount(), 2);
    EXPECT_EQ(uids->GetAt(0).AsInt(), ids["A"]);
    EXPECT_EQ(uids->GetAt(1).AsInt(), ids["C"]);
    // A third one is refused when it comes.
    EXPECT_EQ(Run("'$r = $Command.SupportUser\n", {{a, LongValue(1)}, {b, LongValue(1)}, {c, LongValue(1)}}).error, 13770);

    // "\x81\x40" is a full-width space.
    EXPECT_EQ(Run("'$r = $Command.SupportInfo\n", {{"Name", TextValue("\x81\x40 \x81\x40")}}).error, 10204);
    r = Run("'$r = $Command.SupportInfo\n", {{"Name", TextValue("\x81\x40 Help desk\x81\x40")}, {"Yomi", TextValue("y")}, {"Ver", TextValue("5.1")}, {"UserCount", LongValue(30)}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(Prop(support, "Name"), "Help desk");
    EXPECT_EQ(TrimSpaces("\x81\x40 a\x81\x40" "b \x81\x40\t"), "a\x81\x40" "b");
    // 0x81 0x40 at the end as the trail of 0x88 0x81 and "@" is no full-width space.
    EXPECT_EQ(TrimSpaces("\x88\x81\x40 "), "\x88\x81\x40");
    EXPECT_EQ(Prop(support, "Yomi"), "y");
    HObject* hidden = support->GetObject("Hidden");
    EXPECT_EQ(Prop(hidden, "Version"), "5.1");
    EXPECT_EQ(hidden->GetProperty("UserCount").AsInt(), 30);
}

// The administrators' password on its expiry page, and a user's own rows setting.
TEST_F(SettingsTest, AdminPasswordLimitAndPersonalRows) {
    MakeUsersStore({{"Sato", "sato", "pw", ""}});
    EXPECT_EQ(Run("'$r = $Command.ChangeAdminPasswordLimit\n", {{"Password", TextValue("a")}, {"Retype", TextValue("b")}}).error, 10203);
    EXPECT_EQ(Run("'$r = $Command.ChangeAdminPasswordLimit\n", {{"Password", TextValue("new-admin")}, {"Retype", TextValue("new-admin")}}).error, 0);
    EXPECT_EQ(AdminFile().substr(0, 32), Digest("new-admin"));

    process.system.OpenForWriting(StoreWriteSlot::Users);  // the user's own store, as its form's POST opens it
    EXPECT_EQ(Run("'$r = $Command.PersonalAdmin\n", {{"Rows", LongValue(50)}}).error, 10102);
    process.system.SetLoginUser(User("Sato"), Digest("pw"));
    EXPECT_EQ(Run("'$r = $Command.PersonalAdmin\n", {{"Rows", LongValue(50)}}).error, 0);
    EXPECT_EQ(process.system.GetObject("Profile")->GetObject("DB")->GetProperty("Rows").AsInt(), 50);
}

// The logs: a date before which the system log is pruned, and the library logs' day files (none
// here: an installation without libraries has nothing to prune).
TEST_F(SettingsTest, Logs) {
    MakeUsersStore({});
    process.system.SetRequestTime(1700000000);  // 2023-11-14
    EXPECT_EQ(Run("'$r = $Command.DeleteLog 2023 2 30\n").error, 10401);
    EXPECT_EQ(Run("'$r = $Command.SetLibrarySearch\n", {{"InvalidLibrarySearch", TextValue("1")}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.LoginMethod\n", {{"LoginMethod", TextValue("Other")}}).error, 0);
    EXPECT_EQ(Run("'$r = $Command.DeleteLog 2023 11 13\n").error, 0);
    EXPECT_EQ(LogOperations(), "9,14,") << "nothing dated on or before the day before";
    EXPECT_EQ(Run("'$r = $Command.DeleteLog 2023 11 14\n").error, 0);
    EXPECT_EQ(LogOperations(), "14,");
    EXPECT_EQ(Prop(settings, "InvalidLibrarySearch"), "1");

    auto r = Run("'$a = $Command.CheckDeleteLibraryLog 2023 11 13\n'$b = $Command.CheckDeleteLibraryLog 2023 11 14\n$a|$b\n");
    EXPECT_EQ(r.page, "1|0\n");
    EXPECT_EQ(Run("'$a = $Command.CheckDeleteLibraryLog 2023 13 1\n").error, 10401);
    EXPECT_EQ(Run("'$r = $Command.DeleteLibraryLog 2023 0 1\n").error, 10401);
    EXPECT_EQ(Run("'$r = $Command.DeleteLibraryLog 2023 11 1\n").error, 0);
}

// A maintenance window kept in memory, with the checks of a saved window.
class WindowDouble : public HMaintenance, public HMaintenanceFactory {
public:
    const std::string& GetKeyText() override { return window.key; }
    bool IsInMaintenanceTime(const HDateTime& now) override {
        int32_t m = now.time.hour * 60 + now.time.minute;
        return !window.key.empty() && m >= window.start.hour * 60 + window.start.minute &&
               m <= window.end.hour * 60 + window.end.minute;
    }
    HMaintenanceWindow GetWindow() override { return window; }
    void Save(const HMaintenanceWindow& w) override {
        if (!w.start.IsValid()) throw HServerException(HErrorCode::kTimeWindowInvalid);
        if (!w.end.IsValid()) throw HServerException(HErrorCode::kInvalidTime);
        window = w;
        ++saves;
    }
    void Cancel() override {
        window = HMaintenanceWindow();
        ++cancels;
    }
    std::unique_ptr<HMaintenance> Create(const std::string&) override {
        struct Forward : HMaintenance {
            explicit Forward(WindowDouble& d) : d(d) {}
            const std::string& GetKeyText() override { return d.GetKeyText(); }
            bool IsInMaintenanceTime(const HDateTime& now) override { return d.IsInMaintenanceTime(now); }
            HMaintenanceWindow GetWindow() override { return d.GetWindow(); }
            void Save(const HMaintenanceWindow& w) override { d.Save(w); }
            void Cancel() override { d.Cancel(); }
            WindowDouble& d;
        };
        return std::make_unique<Forward>(*this);
    }
    HMaintenanceWindow window;
    int saves = 0, cancels = 0;
};

class MaintenanceTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        SetMaintenanceFactory(&window);
    }
    void TearDown() override {
        SettingsTest::TearDown();
        SetMaintenanceFactory(&process.maintenance);
    }
    std::string Headers() { return process.server.GetRequest().GetResponse().GetHeaderText(); }
    WindowDouble window;
};

TEST_F(MaintenanceTest, WindowSetShownCancelled) {
    MakeUsersStore({});
    const time_t now = LocalTime(22, 15);
    process.system.SetRequestTime(now);
    process.server.GetRequest().GetResponse().ResetOutput();
    auto r = Run("'$r = $Command.SetMaintenanceTime\n",
                 {{"SetHour", LongValue(22)}, {"SetMinute", LongValue(30)}, {"EndHour", LongValue(23)}, {"EndMinute", LongValue(45)}, {"Text", TextValue("back soon")}});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(window.window.start.hour, 22);
    EXPECT_EQ(window.window.end.minute, 45);
    EXPECT_EQ(window.window.message, "back soon");
    // The key is a fresh draft key, and the cookie carries it for a week.
    const std::string key = window.window.key;
    EXPECT_TRUE(IsValidDraftKeyText(key)) << key;
    EXPECT_NE(Headers().find("Set-Cookie: maint=" + key + "; expires="), std::string::npos) << Headers();
    char expires[64];
    time_t week = now + 604800;
    struct tm tm {};
    gmtime_r(&week, &tm);
    strftime(expires, sizeof expires, "%a, %d-%b-%Y %H:%M:%S GMT", &tm);
    EXPECT_NE(Headers().find(expires), std::string::npos) << Headers();

    // Shown again on the settings page.
    r = Run("'$r = $Command.InitMaintenanceTime\n'$i = $Command.IsMaintaining\n$SetHour:$SetMinute-$EndHour:$EndMinute $Text [$i]\n");
    EXPECT_EQ(r.page, "22:30-23:45 back soon []\n");
    process.system.SetRequestTime(LocalTime(23, 0));
    r = Run("'$a = $Command.CheckLastMaintenanceTime 45\n'$b = $Command.CheckLastMaintenanceTime 46\n"
            "'$c = $Command.CheckLastMaintenanceTime 0\n'$i = $Command.IsMaintaining\n$a|$b|$c|$i\n");
    EXPECT_EQ(r.page, "1|0|0|1\n");

    // Each window gets a key of its own.
    r = Run("'$r = $Command.SetMaintenanceMinute 30\n");
    ASSERT_EQ(r.error, 0);
    EXPECT_NE(window.window.key, key);
    EXPECT_EQ(window.window.start.hour, 23);
    EXPECT_EQ(window.window.end.hour, 23);
    EXPECT_EQ(window.window.end.minute, 30);
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceMinute 0\n").error, 10414);
    // Past midnight the end hour is 24: the window's check refuses it.
    process.system.SetRequestTime(LocalTime(23, 50));
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceMinute 30\n").error, 10404);

    process.server.GetRequest().GetResponse().ResetOutput();
    r = Run("'$r = $Command.SetMaintenanceTime\n", {{"Cancel", TextValue("1")}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(window.cancels, 1);
    EXPECT_NE(Headers().find("Set-Cookie: maint=; expires="), std::string::npos) << Headers();
    r = Run("'$r = $Command.InitMaintenanceTime\n[$SetHour][$Text]\n", {{"SetHour", LongValue(5)}});
    EXPECT_EQ(r.page, "[5][]\n");
}

// The process's own window: kept in the data folder's "maint" as the file has always looked,
// each change on the system log, a refused window writing and logging nothing.
TEST_F(SettingsTest, WindowKeptInTheDataFolder) {
    MakeUsersStore({});
    const std::string path = program + "tva/data/maint";
    auto file = [&] {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
    };
    process.system.SetRequestTime(LocalTime(22, 40));
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceTime\n", {{"SetHour", LongValue(24)}, {"SetMinute", LongValue(1)}, {"EndHour", LongValue(23)}}).error, 10405);
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceTime\n", {{"SetHour", LongValue(9)}, {"EndHour", LongValue(9)}}).error, 10414);
    EXPECT_EQ(file(), "(none)");

    auto r = Run("'$r = $Command.SetMaintenanceTime\n'$i = $Command.IsMaintaining\n'$m = $Command.IsMaintenanceSettingUser\n[$i]\n",
                 {{"SetHour", LongValue(22)}, {"SetMinute", LongValue(30)}, {"EndHour", LongValue(23)}, {"EndMinute", LongValue(45)},
                  {"Text", TextValue("line one\r\nline two")}});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "[1]\n");
    const std::string key = process.system.GetMaintenance().GetKeyText();
    EXPECT_EQ(file(), "Maintenance : File\r\n" + key + "\r\nsh=22sm=30eh=23em=45\r\nline one  line two\r\n");
    // The refused windows logged nothing.
    EXPECT_EQ(LogOperations(), "17,");
    EXPECT_EQ(LastLog()->GetProperty("StartTime").AsTime().Compare(HTime{22, 30, 0, 0}), 0);
    EXPECT_EQ(LastLog()->GetProperty("EndTime").AsTime().Compare(HTime{23, 45, 0, 0}), 0);
    r = Run("'$r = $Command.InitMaintenanceTime\n$SetHour:$SetMinute-$EndHour:$EndMinute [$Text]\n");
    EXPECT_EQ(r.page, "22:30-23:45 [line one  line two]\n");

    // Cancelled: the file goes, and a second cancel without a file is logged all the same.
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceTime\n", {{"Cancel", TextValue("1")}}).error, 0);
    EXPECT_EQ(file(), "(none)");
    EXPECT_EQ(Run("'$r = $Command.SetMaintenanceTime\n", {{"Cancel", TextValue("1")}}).error, 0);
    EXPECT_EQ(LogOperations(), "17,18,18,");
    EXPECT_EQ(Run("'$i = $Command.IsMaintaining\n[$i]\n").page, "[]\n");
}

}  // namespace
