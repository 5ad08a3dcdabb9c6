// The system-settings and user-directory pages in `db` as a CGI program, driven by small
// templates on real stores: the administrators and their log-in check, guests, the password
// rules, the URL white list, the support contacts, users and groups by hand and from CSV
// uploads (read against python3's csv module), and the user option lists byte for byte.
#include <fstream>
#include <map>
#include <iterator>

#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "server/users_store.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/support/python_oracle.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

// Reading the users store here needs its classes, which the store's own source file registers:
// a use of that file keeps it in the test program.
[[maybe_unused]] const auto kUsersStoreClasses = &HUsersStore::IsOpen;

// The multipart boundary as the header names it. In the body each part starts with it after two
// more dashes, and two dashes behind it end the body, so no uploaded text may contain that line.
const std::string kDivider = "-----e2eSettings";

// Each request runs the program anew, so one request reaches the next only through the files under
// dir. GoogleTest builds a new fixture for each test, so no test sees another's pages, users or
// log entries; within a test the order of requests matters, as the expected log numbers and user
// tables build on the earlier ones.
class SettingsCgi : public ::testing::Test {
protected:
    // ids follows the order of the list: ids[0] is sato with password "pw", ids[1] a user with an
    // empty name and account. The second one is there for the refusals and table rows that need
    // such a user. LoginMethod starts as Text, which the administrators' check depends on.
    void SetUp() override {
        ids = e2e::MakeUsers(dir.Root(), {{"sato", "pw"}, {"", "pw2"}});
        e2e::MakeSettings(dir.Root(), [](HObject*, HObject* system) {
            HValue text;
            text.SetString("Text");
            system->SetProperty("LoginMethod", text);
        });
    }
    // The stream is a temporary, closed at the end of the statement, so the template is complete
    // on disk before the next request runs. Binary mode keeps Shift_JIS bytes and line ends as
    // written.
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    // A request whose stores of settings and users are written ("rw=do").
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", "rw=do&" + query)); }
    // Each entry of files must hold three strings: the form field, the file name and the content.
    // The content goes in unescaped, byte for byte, which lets the CSV mix CR LF and LF.
    e2e::Result PostFiles(const std::string& query, const std::vector<std::vector<std::string>>& files) {
        std::string body;
        for (const auto& f : files)
            body += "--" + kDivider + "\r\nContent-Disposition: form-data; name=\"" + f[0] + "\"; filename=\"" + f[1] +
                    "\"\r\nContent-Type: text/csv\r\n\r\n" + f[2] + "\r\n";
        body += "--" + kDivider + "--\r\n";
        auto env = CgiEnv("POST", "rw=do&" + query);
        env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + kDivider;
        // Taken only after the closing boundary is appended; a shorter length would cut the end of
        // the body off for the program.
        env["CONTENT_LENGTH"] = std::to_string(body.size());
        return e2e::Run(dir.Program(), {}, env, body);
    }
    // A file that is not there reads as an empty string, so a comparison with "" holds both for a
    // missing file and for an empty one.
    std::string File(const char* relative) {
        std::ifstream in(dir.Root() / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Reads a committed store: the root child of "dbuser.odb", "db.odb" or "syslog.odb".
    template <class F>
    void Read(const char* file, const char* child, F each) {
        // The store lives only for this call, so each must copy out what it needs and keep no
        // object pointer. A failed open leaves Read alone, not the calling test: the test runs on
        // and each is never called.
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open((dir.Root() / "tva/data" / file).c_str(), kStoreReadOnly, &status, 0, 0), 1) << file;
        each(store.GetRootChild(child));
    }
    // A property never set and one set to an empty string both give "", so the tables below cannot
    // tell them apart.
    static std::string Text(HObject* object, const char* name) {
        const HValue& v = object->GetProperty(name);
        return v.IsEmpty() ? "" : v.AsString();
    }
    // "Name" (then "(groups)") of every user, joined by "|".
    std::string UserTable() {
        // The account and the first six characters of the password digest stand between name and
        // groups, as in "Ito/ito/" + six characters + "(Sales,)|". Without a digest the place
        // stays empty: "Ono/ono/()|". Users come in the collection's own order, which the expected
        // strings rely on.
        std::string out;
        Read("dbuser.odb", "Users", [&](HObject* users) {
            for (HIterator* it = AsCollection(users)->GetIterator(); it->HasMore();) {
                HObject* user = it->Next();
                out += Text(user, "Name") + "/" + Text(user, "Account") + "/" + Text(user, "_md5").substr(0, 6) + "(";
                HTarget* target = AsTarget(user);
                // Null when the user has no such relation; the loop then does not start and the
                // user shows "()".
                HCollection* groups = AsCollection(target->FindRelation("Groups", RelationKind::PeerList));
                for (HIterator* g = groups != nullptr ? groups->GetIterator() : nullptr; g != nullptr && g->HasMore();)
                    out += Text(g->Next(), "Name") + ",";
                out += ")|";
            }
        });
        return out;
    }
    // Looks for the digits directly before a closing paragraph tag, so the same number elsewhere
    // in the page, in an id for example, does not count as the error.
    bool HasError(const e2e::Result& r, int code) { return r.out.find(std::to_string(code) + "</p>") != std::string::npos; }

    ProgramDir dir;
    std::vector<uint32_t> ids;
};

TEST_F(SettingsCgi, Administrators) {
    Page("Admin38", "'$r = $Command.SetAdministrator\ndone\n");
    const std::string sato = std::to_string(ids[0]), nameless = std::to_string(ids[1]);
    // Nobody is chosen here: the request is refused and the setting must stay unwritten.
    auto r = Get("page=Admin38&All=0");
    EXPECT_TRUE(HasError(r, 13772)) << r.out;
    EXPECT_EQ(File("tva/data/dbadmin"), "");
    r = Get("page=Admin38&" + nameless + "=1");
    EXPECT_TRUE(HasError(r, 13787)) << "the user has no account under Text";
    r = Get("page=Admin38&" + sato + "=1&77=1");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    // The first line has nothing before its colon because no administrator password is set;
    // DeletingUsers shows the digest in that place. Each chosen id then has a line of its own
    // ending in CR LF.
    EXPECT_EQ(File("tva/data/dbadmin"), ":0\r\n" + sato + "\r\n77\r\n");
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "1:10:");
    Read("syslog.odb", "Syslog", [](HObject* syslog) {
        HObject* entry = AsDWordMap(syslog->GetObject("Logs"))->Get(LongValue(1));
        HVector* names = AsVector(entry->GetObject("Admin")->GetObject("Names"));
        // Two ids were saved but one name is logged: 77 is in the setting without adding a name.
        ASSERT_EQ(names->GetCount(), 1);
        EXPECT_STREQ(names->GetAt(0).AsString(), "sato");
    });

    // Under Group nobody of the setting is in a group.
    Page("Method38", "'$r = $Command.LoginMethod\n'$d = $Command.DenyAnonymous\ndone\n");
    r = Get("page=Method38&LoginMethod=Group");
    EXPECT_TRUE(HasError(r, 13788)) << r.out;
    r = Get("page=Method38&LoginMethod=Free&DenyAnonymous=1");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    // The page runs two commands, yet the last entry is number 2, directly after the 1 of
    // SetAdministrator: the refused request and this one add a single entry between them.
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "2:9:");
    Read("db.odb", "DB", [](HObject* db) {
        HObject* system = db->GetObject("System");
        EXPECT_EQ(Text(system, "LoginMethod"), "Free");
        EXPECT_EQ(system->GetProperty("DenyAnonymous").AsInt(), 1);
    });
}

TEST_F(SettingsCgi, PasswordRulesWhiteListSupport) {
    Page("Limit38", "'$r = $Command.SetPasswordLimit\ndone\n");
    auto r = Get("page=Limit38&PasswordLimit=1&PasswordLimitValue=x");
    EXPECT_TRUE(HasError(r, 10201)) << r.out;
    r = Get("page=Limit38&PasswordLimit=1&PasswordLimitValue=30&PasswordLimitNotice=1&PasswordLimitNoticeValue=3&"
            "PasswordLimitLength=6");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "3:28:");
    Read("dbuser.odb", "Users", [](HObject* users) {
        // Setting the limit must give a change date to every user already there, the nameless one
        // included, though none of them changed a password.
        for (HIterator* it = AsCollection(users)->GetIterator(); it->HasMore();)
            EXPECT_EQ(it->Next()->GetProperty("PasswordChangeDate").GetType(), kValueDateTime);
    });

    Page("White38", "'$id = $Command.WhiteListAdd\n[$id]\n");
    r = Get("page=White38&Name=webcal&Desc=calendars");
    ASSERT_NE(r.out.find("]"), std::string::npos) << r.out;
    // Names are compared without regard to case, so WEBCAL collides with the webcal just added.
    // Ftp gets the same refusal though this test never added it.
    EXPECT_TRUE(HasError(Get("page=White38&Name=WEBCAL"), 13708));
    EXPECT_TRUE(HasError(Get("page=White38&Name=Ftp"), 13708));
    // A name starting with a digit gets the code that a non-numeric limit got above; an empty name
    // has a code of its own.
    EXPECT_TRUE(HasError(Get("page=White38&Name=9p"), 10201));
    EXPECT_TRUE(HasError(Get("page=White38&Name="), 10204));
    Page("WhiteEdit38", "'$r = $Command.WhiteListModify\ndone\n");
    EXPECT_TRUE(HasError(Get("page=WhiteEdit38&ID=9999&Desc=x"), 501));

    Page("Support38", "'$r = $Command.SupportUser\n'$s = $Command.SupportInfo\ndone\n");
    const std::string a = std::to_string(ids[0]), b = std::to_string(ids[1]);
    // Users are chosen by using their ids as parameter names, and both commands of the page read
    // the same query. Ver ends up as Version in the Hidden child, not beside Name.
    r = Get("page=Support38&" + a + "=1&" + b + "=1&Name=Desk&Ver=5");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    Read("db.odb", "DB", [&](HObject* db) {
        HObject* support = db->GetObject("Support");
        EXPECT_EQ(Text(support, "Name"), "Desk");
        EXPECT_EQ(AsVector(support->GetObject("UIDs"))->GetCount(), 2);
        EXPECT_EQ(Text(support->GetObject("Hidden"), "Version"), "5");
        // The list hangs under System, not Support; finding webcal at its head also shows that the
        // later requests left it in place.
        HCollection* white = AsCollection(db->GetObject("System")->GetObject("ExtraWhiteList"));
        ASSERT_NE(white, nullptr);
        EXPECT_EQ(Text(white->GetHead(), "Name"), "webcal");
    });
}

TEST_F(SettingsCgi, UsersGroupsAndImport) {
    Page("Group38", "'$id = $Command.Common.GroupAdd\n[$id]\n");
    auto r = Get("page=Group38&Name=Sales&GGFK=s");
    ASSERT_NE(r.out.find("["), std::string::npos) << r.out;
    // Cuts out the id the template printed between brackets: with '[' at 40 and ']' at 43 it takes
    // two characters from 41. Searching from the end passes over brackets earlier in the output.
    const std::string sales = r.out.substr(r.out.rfind('[') + 1, r.out.rfind(']') - r.out.rfind('[') - 1);
    // The GGFK value must be unique among groups: another name with the same "s" is refused.
    EXPECT_TRUE(HasError(Get("page=Group38&Name=Other&GGFK=s"), 13796));

    Page("User38", "'$id = $Command.Common.UserAdd\n[$id]\n");
    r = Get("page=User38&Name=Ito&Account=ito&Password=secret&Retype=secret&" + sales + "=1");
    ASSERT_NE(r.out.find("["), std::string::npos) << r.out;
    // The account is taken by sato. The table below has no X, so the refused user left nothing
    // behind.
    EXPECT_TRUE(HasError(Get("page=User38&Name=X&Account=sato&Password=a&Retype=a"), 13771));
    EXPECT_EQ(UserTable(), "sato/sato/" + e2e::PasswordDigest("pw").substr(0, 6) + "()|/" + "/" +
                               e2e::PasswordDigest("pw2").substr(0, 6) + "()|Ito/ito/" +
                               e2e::PasswordDigest("secret").substr(0, 6) + "(Sales,)|");

    // Users from CSV: a Shift_JIS name ("\x8d\xb2\x93\xa1"), CR LF and LF, a short row that
    // keeps sato's password, "*", an unknown group that is made.
    const std::string sato = std::to_string(ids[0]);
    // The columns are id, name, account, mail, password, then groups to the end of the row. An id
    // updates that user, an empty one adds a user. A character after a \x escape must not be a hex
    // digit, or the compiler reads it into the escape; here a comma follows.
    const std::string csv = sato + ",sato,sato\r\n,\x8d\xb2\x93\xa1,kudo,k@example.com,*,New Team,Sales\n,Ono,ono,,,\r\n";
    // Python's csv module splits the same bytes, and cells come back as hex so that Shift_JIS
    // survives the pipe. This checks the test's input: three rows, the second with seven cells.
    auto rows = oracle::Rows(
        "-c \"import csv,sys; [print('\\t'.join(c.encode('cp932').hex() for c in r)) "
        "for r in csv.reader(open(0, encoding='cp932', newline=''))]\"",
        csv);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].size(), 7u);
    EXPECT_EQ(rows[1][1], oracle::Hex("\x8d\xb2\x93\xa1"));
    Page("Import38", "'$r = $Command.Common.Import\ndone\n");
    r = PostFiles("page=Import38", {{"User", "users.csv", csv}});
    EXPECT_EQ(r.out.find("</p>"), std::string::npos) << r.out;
    // The "*" and the empty password both leave kudo and Ono without a digest, while sato keeps
    // his.
    EXPECT_EQ(UserTable(), "sato/sato/" + e2e::PasswordDigest("pw").substr(0, 6) + "()|/" + "/" +
                               e2e::PasswordDigest("pw2").substr(0, 6) + "()|Ito/ito/" +
                               e2e::PasswordDigest("secret").substr(0, 6) + "(Sales,)|\x8d\xb2\x93\xa1/kudo/(New Team,Sales,)|Ono/ono/()|");
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "1:5:");

    // The option list of users whose name, mail or reading holds the text, with mail addresses.
    Page("Options38", "<select>\n'$r = $Command.Common.SearchOptionTag $q 1 1\n</select>\n");
    // The text "o" is in the names sato, Ito and Ono; kudo is found through his mail address, as
    // his name has no such letter. The nameless user matches nothing and is left out.
    r = Get("page=Options38&q=o");
    std::map<std::string, std::string> id;
    // The import does not print the ids it gave, so they are read back from the store and keyed by
    // account.
    Read("dbuser.odb", "Users", [&](HObject* users) {
        for (HIterator* it = AsCollection(users)->GetIterator(); it->HasMore();) {
            HObject* u = it->Next();
            id[Text(u, "Account")] = std::to_string(u->GetID());
        }
    });
    // The template was written with LF, but the page comes out with CR LF. Only kudo has a mail
    // address, so only his entry shows one in brackets.
    const std::string expected = "<select>\r\n<option value=\"" + id["sato"] + "\" selected>sato\r\n" +
                                 "<option value=\"" + id["ito"] + "\" selected>Ito\r\n" +
                                 "<option value=\"" + id["kudo"] + "\" selected>\x8d\xb2\x93\xa1(k@example.com)\r\n" +
                                 "<option value=\"" + id["ono"] + "\" selected>Ono\r\n</select>\r\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

// A deleted user's own store and its mirror go with the commit; deleting everybody also empties
// the administrators' setting.
TEST_F(SettingsCgi, DeletingUsers) {
    const std::string sato = std::to_string(ids[0]);
    e2e::fs::create_directories(dir.Root() / "tva/data/users");
    // Plain text is enough for both files, as the test only looks at whether they are still there.
    std::ofstream(dir.Root() / ("tva/data/users/" + sato + ".odb")) << "store";
    std::ofstream(dir.Root() / ("tva/data/users/" + sato + ".odb.mrr")) << "mirror";
    Page("Del38", "'$r = $Command.Common.UserDelete\ndone\n");
    auto r = Get("page=Del38&ID=" + sato);
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_FALSE(e2e::fs::exists(dir.Root() / ("tva/data/users/" + sato + ".odb")));
    EXPECT_FALSE(e2e::fs::exists(dir.Root() / ("tva/data/users/" + sato + ".odb.mrr"))) << "the store's mirror";
    EXPECT_EQ(UserTable(), "//" + e2e::PasswordDigest("pw2").substr(0, 6) + "()|");
    EXPECT_TRUE(HasError(Get("page=Del38&ID=" + sato), 101));

    Page("Admin38", "'$r = $Command.SetAdministrator\n'$p = $Command.Common.AdminPassword\ndone\n");
    r = Get("page=Admin38&Guest=1&Password=admin1&Retype=admin1");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    // 33 characters are the 32 of the digest and the colon that ends it.
    EXPECT_EQ(File("tva/data/dbadmin").substr(0, 33), e2e::PasswordDigest("admin1") + ":");
    EXPECT_NE(File("tva/data/dbadmin").find("\r\nGuest\r\n"), std::string::npos);
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "2:11:");
    // Everybody's stores go too.
    const std::string other = std::to_string(ids[1]);
    // Only the nameless user is left by now, so the files carry his id.
    for (const char* end : {".odb", ".odb.mrr"}) std::ofstream(dir.Root() / ("tva/data/users/" + other + end)) << "kept";
    Page("DelAll38", "'$r = $Command.Common.UserDeleteAll\ndone\n");
    r = Get("page=DelAll38");
    ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_EQ(UserTable(), "");
    for (const char* end : {".odb", ".odb.mrr"})
        EXPECT_FALSE(e2e::fs::exists(dir.Root() / ("tva/data/users/" + other + end))) << end;
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "3:6:");
    EXPECT_EQ(File("tva/data/dbadmin").find("Guest"), std::string::npos) << "the setting is empty again";
}

}  // namespace
