// The administrators: the "dbadmin" and "data/admin" files, the cookies that no longer carry a
// password, the logins, who may act as database administrator, and "DBAdmin" in templates.
#include "server/administrators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/server/login_request.h"
#include "tests/server/login_site_double.h"
#include "tests/support/raised_code.h"
#include "tests/support/temp_folder.h"
#include "tktools/error_codes.h"
#include "tktools/scramble.h"

namespace {

// MD5 of "pw", "secret" and "new", from python3's hashlib.
constexpr const char* kPwDigest = "8fe4c11451281c094a6578e6ddbf5eed";
constexpr const char* kSecretDigest = "5eb65d433a752f20d1da4eb86c784c8a";
constexpr const char* kNewDigest = "22af645d1859cb5ca6da0c484f1f37ea";

class AdminTest : public ::testing::Test {
protected:
    // Both folders are made first because the tests write straight into them. SCRIPT_NAME is set
    // before the first request is built; the directory part of "/cgi/db" is what later shows up as
    // "path=/cgi/" in the cookies.
    AdminTest() {
        std::filesystem::create_directories(dir.path() / "tva/data");
        std::filesystem::create_directories(dir.path() / "data");
        setenv("SCRIPT_NAME", "/cgi/db", 1);
        Begin("");
    }
    // The environment belongs to the whole process, so the variable is taken back before another
    // test runs.
    ~AdminTest() override { unsetenv("SCRIPT_NAME"); }

    // Plays the next request of a browser. The administrators are destroyed before the request
    // whose system they were built on, and only then is a new trio made. A cookie set by the old
    // request must be copied out before this call, since SetCookieValue asks the current request
    // only.
    void Begin(const std::string& cookieHeader) {
        admin.reset();
        systemAdmin.reset();
        request.reset();
        request = std::make_unique<LoginRequest>(cookieHeader, kNow, dir.path().string() + "/");
        admin = std::make_unique<HDBAdmin>(request->system, site);
        systemAdmin = std::make_unique<SystemAdmin>(request->system);
    }
    // Adds to the current request, so it has to come after Begin; the next Begin drops the
    // argument again.
    void Password(const char* text) { request->AddArgument("Password", text); }
    std::string SetCookieValue(const char* name) { return request->SetCookieValue(name); }
    std::string SetCookieLine(const char* name) { return request->SetCookieLine(name); }
    std::string DBAdminPath() { return dir / "tva/data/dbadmin"; }
    void WriteDBAdmin(const std::string& text) { WriteFileBytes(DBAdminPath(), text); }

    // Members are destroyed in reverse order, so the administrators go first, then the request and
    // the site, and the folder with its files last.
    TempFolder dir;
    FakeLoginSite site;
    std::unique_ptr<LoginRequest> request;
    std::unique_ptr<HDBAdmin> admin;
    std::unique_ptr<SystemAdmin> systemAdmin;
};

// ---- "dbadmin"

struct SettingCase {
    const char* what;
    const char* text;  // with LF line ends; each case is also read with CR LF
    const char* digest;
    int64_t time;
    bool all, user, guest;
    // In the order of the file's lines; the comparison below is sensitive to order as well as to
    // content.
    std::vector<uint32_t> ids;
};

TEST_F(AdminTest, ReadsTheNewAndTheOldLayoutWithLfAndCrLf) {
    // A first line "[tolva7]" marks the old layout, with digest and time on lines of their own. If
    // the line in the time's place is not a number, as "Guest" in one case, the time stays 0 and
    // the line counts as a setting. Of the numbers near the limit, 4294967295 is the largest
    // 32-bit value and is kept, while 4294967296 would wrap to 0 and is skipped.
    const SettingCase cases[] = {
        {"new layout", "8fe4c11451281c094a6578e6ddbf5eed:1600000000\nAll\nUser\nGuest\n12\n7\n", kPwDigest,
         1600000000, true, true, true, {12, 7}},
        {"last line without its end", "8fe4c11451281c094a6578e6ddbf5eed:5\n12", kPwDigest, 5, false, false, false,
         {12}},
        {"no ':' is all digest, time 0", "8fe4c11451281c094a6578e6ddbf5eed\nguest\n", kPwDigest, 0, false, false,
         true, {}},
        {"empty first line: no password", "\nUSER\n3\n", "", 0, false, true, false, {3}},
        {"zero, junk and numbers past 32 bits are skipped", ":0\n0\n 5\n5x\nAlls\n4294967295\n4294967296\n", "", 0,
         false, false, false, {4294967295u}},
        {"old layout", "[tolva7]\n8fe4c11451281c094a6578e6ddbf5eed\n1500000000\nall\n9\n", kPwDigest, 1500000000,
         true, false, false, {9}},
        {"old layout: a third line of words is a setting line", "[tolva7]\nabc\nGuest\n4\n", "abc", 0, false, false,
         true, {4}},
        {"old layout: only the head", "[tolva7]\n", "", 0, false, false, false, {}},
        {"empty file", "", "", 0, false, false, false, {}},
    };
    for (const SettingCase& c : cases) {
        for (bool crlf : {false, true}) {
            std::string text = c.text;
            if (crlf) {
                std::string converted;
                // Only existing line ends are widened, so the case whose last line has no end
                // still has none in its CR LF round.
                for (char ch : text) converted += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                text = converted;
            }
            WriteDBAdmin(text);
            // A fresh object for each round, so that no flag or id of the previous case can make
            // this one pass.
            Begin("");
            admin->Load();
            SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)"));
            EXPECT_STREQ(admin->GetDigest().GetText(), c.digest);
            EXPECT_EQ(admin->GetPasswordTime(), c.time);
            EXPECT_EQ(admin->IsAll(), c.all);
            EXPECT_EQ(admin->IsUser(), c.user);
            EXPECT_EQ(admin->IsGuest(), c.guest);
            std::vector<uint32_t> ids;
            for (int32_t i = 0; i < admin->GetIds().GetSize(); ++i) ids.push_back(admin->GetIds().GetAt(i));
            EXPECT_EQ(ids, c.ids);
        }
    }
}

// Written out by hand from the layout: digest and time, the flags in the order All, User, Guest,
// then the ids, every line ending in CR LF.
TEST_F(AdminTest, SaveWritesTheGoldenBytesAndTheOldLayoutComesBackNew) {
    admin->Reset();
    admin->SetFlags(true, false, true);
    admin->AddId(12);
    // Above 2147483647 on purpose: written as a signed 32-bit number it would come out as
    // -294967296.
    admin->AddId(4000000000u);
    // Stamps the password with the request's time, the 1700000000 in the expected first line.
    ASSERT_EQ(admin->SetPassword("pw", "pw", false), 1);
    admin->Save(true);
    EXPECT_EQ(ReadFileBytes(DBAdminPath()),
              "8fe4c11451281c094a6578e6ddbf5eed:1700000000\r\n"
              "All\r\n"
              "Guest\r\n"
              "12\r\n"
              "4000000000\r\n");

    // Loading and saving moves the old layout to the new one: the head line goes, digest and time
    // are joined by ':', and the id 0 is dropped. The time stays 1500000000, because rewriting the
    // file is not a password change.
    WriteDBAdmin("[tolva7]\r\n5eb65d433a752f20d1da4eb86c784c8a\r\n1500000000\r\nUser\r\n0\r\n8\r\n");
    Begin("");
    admin->Load();
    admin->Save(false);
    EXPECT_EQ(ReadFileBytes(DBAdminPath()), "5eb65d433a752f20d1da4eb86c784c8a:1500000000\r\nUser\r\n8\r\n");

    // No password and nothing set: one line.
    std::filesystem::remove(DBAdminPath());
    // With the file gone, Load yields an empty setting. Saved, that is an empty digest, the ':'
    // and time 0, which reads back as "no password".
    Begin("");
    admin->Load();
    admin->Save(false);
    EXPECT_EQ(ReadFileBytes(DBAdminPath()), ":0\r\n");
    // Only the file itself is left in the folder: no temporary stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "tva/data"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(AdminTest, AFileThatCannotBeWrittenRaisesThree) {
    // Takes away the folder the constructor made, so Save has nowhere to put the file.
    std::filesystem::remove_all(dir.path() / "tva/data");
    admin->Reset();
    try {
        admin->Save(true);
        // Without this line a Save that silently did nothing would pass, as the catch block would
        // simply never run.
        FAIL() << "no error";
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 3);
    }
}

// A "dbadmin" that exists but cannot be read must not mean "no password": that would make
// everybody administrator.
TEST_F(AdminTest, AnUnreadableDbadminRefusesTheLoginWithThree) {
    std::filesystem::create_directory(DBAdminPath());  // opens, but cannot be read as a file
    Password("pw");
    // A password is supplied so that the code tells the two refusals apart: a failed read must
    // surface as kFileFailed, not as a wrong password.
    EXPECT_EQ(RaisedCode([&] { admin->Login(); }), Code(HErrorCode::kFileFailed));
    Begin("");
    EXPECT_EQ(RaisedCode([&] { admin->IsLoggedIn(); }), Code(HErrorCode::kFileFailed));
    // Second question to the same object after a failed read. It must fail again; if the first
    // failure left an empty setting behind as loaded, this would answer "no password".
    EXPECT_EQ(RaisedCode([&] { admin->GetProperty("CheckPassword"); }), Code(HErrorCode::kFileFailed));

    // A missing file is the documented "no password".
    std::filesystem::remove(DBAdminPath());
    Begin("");
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kNoPassword);
    // "CheckPassword" is 1 here because there is no password to ask for; with a password set and
    // nobody logged in it is empty.
    EXPECT_EQ(admin->GetProperty("CheckPassword").AsInt(), 1);
    // Having no password is a state of its own, not a login with the empty one: Login still
    // refuses the matching empty text.
    Password("");
    EXPECT_EQ(RaisedCode([&] { admin->Login(); }), Code(HErrorCode::kAdminPasswordWrong));
}

// ---- logins and cookies

TEST_F(AdminTest, DatabaseAdministratorLoginAndItsCookie) {
    WriteDBAdmin("8fe4c11451281c094a6578e6ddbf5eed:1600000000\r\nAll\r\n");
    // Missing and wrong passwords.
    EXPECT_EQ(RaisedCode([&] { admin->Login(); }), Code(HErrorCode::kAdminPasswordWrong));
    Password("wrong");
    EXPECT_EQ(RaisedCode([&] { admin->Login(); }), Code(HErrorCode::kAdminPasswordWrong));
    // A refused login must leave neither a cookie nor a logged-in state behind.
    EXPECT_EQ(SetCookieValue("DBAdmin"), "<none>");
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedOut);

    Begin("");
    Password("pw");
    admin->Login();
    // This request came without a cookie, so the answer rests on the login just made; the cookie
    // itself is tested with the later requests.
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedIn);
    std::string line = SetCookieLine("DBAdmin");
    // The match runs up to CR LF, so it also proves that no further attribute follows SameSite.
    EXPECT_NE(line.find("; path=/cgi/; HttpOnly; SameSite=Lax\r\n"), std::string::npos) << line;
    std::string cookie = SetCookieValue("DBAdmin");
    // The password is nowhere in the cookie, scrambled or not.
    HString plain;
    int32_t start = 0;
    ASSERT_EQ(DecodeScrambledHex(plain, cookie.c_str(), &start), 1);
    EXPECT_EQ(std::string(plain.GetText()).find("pw"), std::string::npos) << plain.GetText();
    // The exact length, 97 characters, catches anything added to the cookie's content, even if it
    // does not contain "pw".
    EXPECT_EQ(std::string(plain.GetText()).size(), 32u + 1 + 64);

    // Each row is a new request against the unchanged file. The altered cookie replaces the
    // character at index 10 by "A", or by "B" if it already is "A", so it differs whatever the
    // cookie holds.
    struct {
        const char* what;
        std::string header;
        HAdminLogin state;
    } requests[] = {
        {"the cookie", "DBAdmin=" + cookie, HAdminLogin::kLoggedIn},
        {"no cookie", "", HAdminLogin::kLoggedOut},
        {"the cookie under the other name", "Admin=" + cookie, HAdminLogin::kLoggedOut},
        {"one letter changed", "DBAdmin=" + cookie.substr(0, 10) + (cookie[10] == 'A' ? "B" : "A") + cookie.substr(11),
         HAdminLogin::kLoggedOut},
    };
    for (const auto& r : requests) {
        Begin(r.header);
        EXPECT_EQ(admin->IsLoggedIn(), r.state) << r.what;
    }

    // The old cookie form, the password itself, no longer admits.
    HString oldForm;
    // Holds the correct password, so the refusal can only come from the form of the cookie.
    ASSERT_EQ(EncodeScrambledHex(oldForm, "123:pw", 3), 1);
    Begin(std::string("DBAdmin=") + oldForm.GetText());
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedOut);

    // A password change ends every cookie made before it.
    WriteDBAdmin("22af645d1859cb5ca6da0c484f1f37ea:1700000000\r\nAll\r\n");
    // The very cookie accepted in the first row above; only the digest and time in the file have
    // changed.
    Begin("DBAdmin=" + cookie);
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedOut);
    EXPECT_TRUE(admin->GetProperty("CheckPassword").IsEmpty());
}

TEST_F(AdminTest, SetPasswordKeepsRefusesAndChanges) {
    WriteDBAdmin("8fe4c11451281c094a6578e6ddbf5eed:1600000000\r\n");
    // These two fillers differ, yet no repetition error is raised as for "a" and "b" below. The
    // pair means "leave the password alone" and has to be recognised before the two texts are
    // compared.
    EXPECT_EQ(admin->SetPassword("***************", "---------------", true), 0);
    EXPECT_EQ(admin->SetPassword("pw", "pw", true), 0);  // the same password, refused
    // The code raised is the site's own, so the comparison of the two entries is left to the site.
    EXPECT_EQ(RaisedCode([&] { admin->SetPassword("a", "b", false); }), FakeLoginSite::kRepetitionDiffers);
    // After the three calls above, digest, cookie and login state must all be as before.
    EXPECT_STREQ(admin->GetDigest().GetText(), kPwDigest);
    EXPECT_EQ(SetCookieValue("DBAdmin"), "<none>");
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedOut);

    // Not refusing the same one: accepted, the cookie written anew.
    EXPECT_EQ(admin->SetPassword("pw", "pw", false), 1);
    Begin("");
    // The "pw" accepted above was never saved and the file still holds its old digest, so "new" is
    // a real change even with refusal of the same password switched on.
    ASSERT_EQ(admin->SetPassword("new", "new", true), 1);
    EXPECT_STREQ(admin->GetDigest().GetText(), kNewDigest);
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedIn);
    // Must come before the next Begin: until saved, the change lives only in this object, and the
    // new cookie would be checked against the old digest.
    admin->Save(true);
    std::string cookie = SetCookieValue("DBAdmin");
    Begin("DBAdmin=" + cookie);
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedIn);
    EXPECT_EQ(admin->GetPasswordTime(), kNow);

    // An empty password clears it; the cookie is deleted.
    Begin("");
    // Counts as a change and returns 1. The deleting cookie repeats the path of the login cookie,
    // because a browser drops a cookie only when name and path match.
    ASSERT_EQ(admin->SetPassword("", "", true), 1);
    EXPECT_EQ(SetCookieLine("DBAdmin"),
              "Set-Cookie: DBAdmin=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/cgi/; HttpOnly; SameSite=Lax\r\n");
    admin->Save(true);
    Begin("");
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kNoPassword);
}

TEST_F(AdminTest, SystemAdministratorFileLoginAndCookie) {
    struct {
        const char* what;
        const char* text;  // null: no file
        const char* digest;
    } files[] = {
        {"CR LF", "object admin : Admin\r\n _md5=5eb65d433a752f20d1da4eb86c784c8a\r\nend\r\n", kSecretDigest},
        {"LF", "object admin : Admin\n _md5=5eb65d433a752f20d1da4eb86c784c8a\nend\n", kSecretDigest},
        {"second line without _md5=", "object admin : Admin\r\n md5=5ebe2294\r\nend\r\n", ""},
        {"one line", "object admin : Admin _md5=5ebe2294\r\n", ""},
        {"no file", nullptr, ""},
    };
    for (const auto& f : files) {
        // The "no file" case writes nothing, so the file of the case before it has to go first.
        std::filesystem::remove(dir / "data/admin");
        if (f.text) WriteFileBytes(dir / "data/admin", f.text);
        Begin("");
        EXPECT_STREQ(systemAdmin->LoadDigest().GetText(), f.digest) << f.what;
        // With no cookie in the request, the digest alone decides: an empty one means there is no
        // password, any other means logged out.
        EXPECT_EQ(systemAdmin->IsLoggedIn(), *f.digest ? HAdminLogin::kLoggedOut : HAdminLogin::kNoPassword) << f.what;
    }

    WriteFileBytes(dir / "data/admin", "object admin : Admin\r\n _md5=5eb65d433a752f20d1da4eb86c784c8a\r\nend\r\n");
    Begin("");
    Password("wrong");
    EXPECT_EQ(RaisedCode([&] { systemAdmin->Login(); }), Code(HErrorCode::kAdminPasswordWrong));
    Begin("");
    Password("secret");
    systemAdmin->Login();
    EXPECT_EQ(systemAdmin->IsLoggedIn(), HAdminLogin::kLoggedIn);
    std::string line = SetCookieLine("Admin");
    EXPECT_NE(line.find("; HttpOnly; SameSite=Lax\r\n"), std::string::npos) << line;
    std::string cookie = SetCookieValue("Admin");

    // "Admin" is read as the raw request cookie.
    HString noColon, nothingAfter;
    // Both texts are scrambled properly, so decoding succeeds and the refusal must come from the
    // content: one has no ':', the other has nothing behind it.
    ASSERT_EQ(EncodeScrambledHex(noColon, "123secret", 0), 1);
    ASSERT_EQ(EncodeScrambledHex(nothingAfter, "123:", 0), 1);
    // The cookie must be found when it is not the first in the header. "DBAdmin=" ends in
    // "Admin=", so a plain text search for the name would wrongly accept that row.
    struct {
        std::string header;
        HAdminLogin state;
    } requests[] = {
        {"Admin=" + cookie, HAdminLogin::kLoggedIn},
        {"x=1; Admin=" + cookie, HAdminLogin::kLoggedIn},
        {"DBAdmin=" + cookie, HAdminLogin::kLoggedOut},
        {std::string("Admin=") + noColon.GetText(), HAdminLogin::kLoggedOut},
        {std::string("Admin=") + nothingAfter.GetText(), HAdminLogin::kLoggedOut},
    };
    for (const auto& r : requests) {
        Begin(r.header);
        EXPECT_EQ(systemAdmin->IsLoggedIn(), r.state) << r.header;
    }

    // A "data/admin" that exists but cannot be read is no "no password" either.
    std::filesystem::remove(dir / "data/admin");
    std::filesystem::create_directory(dir / "data/admin");
    Begin("");
    EXPECT_EQ(RaisedCode([&] { systemAdmin->IsLoggedIn(); }), Code(HErrorCode::kFileFailed));
}

// ---- who may act as database administrator

// Users u1 (in group g1) and u2 (in no group); g1 holds u1, g2 nobody.
TEST_F(AdminTest, ValidityAndDenialTable) {
    HTarget* u1 = site.AddUser("u1");
    HTarget* u2 = site.AddUser("u2");
    HTarget* g1 = site.AddGroup({u1});
    HTarget* g2 = site.AddGroup({});
    // Ids are given out by the site, so the setting lines are built from them instead of being
    // fixed numbers.
    auto id = [](HTarget* t) { return std::to_string(t->GetID()); };
    // An id line admits that user, or the members of that group: the id of g1 lets in u1 but not
    // u2. "User" admits whoever is logged in, "Guest" only a visitor who is not. A group without
    // members or an id nobody has makes the setting unusable if nothing else is set.
    struct {
        std::string setting;  // the lines after the password line
        bool valid;
        bool guestDenied, u1Denied, u2Denied;
    } cases[] = {
        {"All\n", true, false, false, false},
        {"Guest\n", true, false, true, true},
        {"User\n", true, true, false, false},
        {"User\n0\n", true, true, false, false},
        {id(u2) + "\n", true, true, true, false},
        {id(g1) + "\n", true, true, false, true},
        {id(g1) + "\n" + id(u2) + "\n", true, true, false, false},
        // Unusable settings deny nobody.
        {"", false, false, false, false},
        {id(g2) + "\n", false, false, false, false},
        {"99\n", false, false, false, false},
    };
    for (const auto& c : cases) {
        WriteDBAdmin(":0\n" + c.setting);
        bool denied[3];
        // The null entry is the guest, a request with no user logged in.
        HObject* users[3] = {nullptr, u1, u2};
        for (int i = 0; i < 3; ++i) {
            Begin("");
            site.SetLoginUser(users[i]);
            EXPECT_EQ(admin->IsValid(), c.valid) << c.setting;
            denied[i] = admin->IsDenied();
            // "Deny" follows IsDenied: it has a value exactly when the current user is denied.
            EXPECT_EQ(admin->GetProperty("Deny").IsEmpty(), !denied[i]) << c.setting;
        }
        EXPECT_EQ(denied[0], c.guestDenied) << c.setting;
        EXPECT_EQ(denied[1], c.u1Denied) << c.setting;
        EXPECT_EQ(denied[2], c.u2Denied) << c.setting;
    }
    site.SetLoginUser(nullptr);

    // Without the users store's lists only "All" and "Guest" make a setting usable.
    site.DropLists();
    // "User" was usable in the table above and is not any more, since without the lists no user
    // can be found to fill the role.
    for (auto [setting, valid] : {std::pair{"User\n", false}, {"Guest\n", true}, {"All\n", true}}) {
        WriteDBAdmin(std::string(":0\n") + setting);
        Begin("");
        EXPECT_EQ(admin->IsValid(), valid) << setting;
    }
}

TEST_F(AdminTest, ADeniedUserCannotLogInAsDatabaseAdministrator) {
    HTarget* u1 = site.AddUser("u1");
    HTarget* u2 = site.AddUser("u2");
    WriteDBAdmin("8fe4c11451281c094a6578e6ddbf5eed:0\r\n" + std::to_string(u1->GetID()) + "\r\n");
    site.SetLoginUser(u2);
    // The right password, so that the error shows the denial of u2 and not a failed password
    // check.
    Password("pw");
    EXPECT_EQ(RaisedCode([&] { admin->Login(); }), Code(HErrorCode::kNotDatabaseAdmin));
    Begin("");
    site.SetLoginUser(u1);
    Password("pw");
    admin->Login();
    EXPECT_EQ(admin->IsLoggedIn(), HAdminLogin::kLoggedIn);
}

// ---- "DBAdmin" in templates

TEST_F(AdminTest, TemplateNamesAndTheIdList) {
    WriteDBAdmin("8fe4c11451281c094a6578e6ddbf5eed:0\r\nAll\r\n5\r\n3000000000\r\n9\r\n");
    // A flag that is set, or an id in the list, gives 15; names are matched without regard to
    // case. "Deny" is empty because "All" admits everybody, and "CheckPassword" because a password
    // exists and nobody has logged in.
    struct {
        const char* name;
        int32_t value;  // 0: the empty value
    } cases[] = {
        {"All", 15},  {"all", 15},      {"User", 0},          {"GUEST", 0},      {"5", 15},
        {"9", 15},    {"6", 0},         {"3000000000", 15},   {"0", 0},          {"99999999999", 0},
        {"Deny", 0},  {"IsValid", 1},   {"CheckPassword", 0}, {"Other", 0},      {"", 0},
    };
    for (const auto& c : cases) {
        const HValue& value = admin->GetProperty(c.name);
        if (c.value == 0) {
            EXPECT_TRUE(value.IsEmpty()) << c.name;
        }
        else EXPECT_EQ(value.AsInt(), c.value) << c.name;
    }
    EXPECT_TRUE(admin->GetProperty(nullptr).IsEmpty());
    EXPECT_EQ(admin->GetObject("Other"), nullptr);

    HObject* ids = admin->GetObject("ids");
    ASSERT_NE(ids, nullptr);
    HVector* vector = AsVector(ids);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetCount(), 3);
    // Reading one past the end by index gives an empty value, whereas the iterator throws once it
    // is used up.
    EXPECT_TRUE(vector->GetAt(3).IsEmpty());
    // Walked values are cast to uint32_t first and kept as 64-bit numbers, so an id that arrives
    // as -1294967296 is compared as 3000000000.
    std::vector<int64_t> walked;
    HVectorIterator* it = vector->GetIterator();
    while (it->HasMore()) walked.push_back(static_cast<uint32_t>(it->Next().AsInt()));
    EXPECT_EQ(walked, (std::vector<int64_t>{5, 3000000000, 9}));
    EXPECT_THROW(it->Next(), HInvalidArgumentException);
}

// ---- days left

TEST(PasswordDaysLeft, RoundsUpOnBothSidesOfZero) {
    // A started day counts as whole: 86401 seconds are 2 days. Below zero, rounding up means
    // towards zero, so -86399 gives 0 and -86401 gives -1. C++ integer division already truncates
    // that way for negative values, but positive ones need the extra step.
    struct {
        int64_t seconds;
        int32_t days;
    } cases[] = {
        {1, 1},  {86399, 1}, {86400, 1},  {86401, 2},      {172800, 2},     {172801, 3},
        {0, 0},  {-1, 0},    {-86399, 0}, {-86400, -1},    {-86401, -1},    {-172800, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(PasswordDaysLeft(c.seconds), c.days) << c.seconds;
}

}  // namespace
