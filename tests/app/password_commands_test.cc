// The "Command" rows that change the login user's password: refused while the users come from
// the connected Ombrel data or changes are denied, and without the current password;
// "ChangePasswordLimit" clears the session's "PasswordLimit" mark after the change.
#include <gtest/gtest.h>

#include "pages/page_objects.h"
#include "tests/server/login_fixture.h"
#include "tktools/args.h"

namespace {

class PasswordCommandsTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"sato", "secret"}});
    }
    // The command as sato, with a session marked "PasswordLimit"; what it raised ("" for
    // nothing) and the mark afterwards.
    std::string Run(const char* method, const std::string& body, std::string& mark, bool login = true) {
        LoginRun run(program, "", "", kNow, body);
        if (login) {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids["sato"])), Digest("secret"));
            run.System().IssueLoginCookie("secret", false);
            run.System().GetSessionObject()->SetProperty("PasswordLimit", Text("1"));
        }
        HDBCommand command;
        command.Attach(&run.System());
        HArgs args;
        std::string outcome = std::to_string(RaisedCode([&] { command.Call(method, args); }));
        mark = run.Session("PasswordLimit");
        return outcome == "0" ? "" : outcome;
    }
};

TEST_F(PasswordCommandsTest, GuardAndMark) {
    std::string mark;
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secret&Password=newpw&Retype=newpw", mark), "");
    EXPECT_EQ(mark, "");
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secret&Password=newpw&Retype=other", mark), "10203");
    EXPECT_EQ(mark, "1");
    EXPECT_EQ(Run("changepassword", "rw=of&OldPassword=secret&Password=secret&Retype=secret", mark), "") << "the old one again";
    EXPECT_EQ(mark, "1") << "the limit page's own command leaves the mark to its page";
    // The current password is asked for first, and a putting off needs none.
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secrets&Password=newpw&Retype=newpw", mark), "10119");
    EXPECT_EQ(Run("ChangePassword", "rw=of&Password=newpw&Retype=newpw", mark), "10119");
    EXPECT_EQ(Run("ChangePassword", "rw=of&Cancel=1", mark), "");
    EXPECT_EQ(Run("ChangePassword", "Cancel=1", mark), "101") << "the users store is read-only";
    SetSetting("DenyChangePassword", Long(1), true);
    EXPECT_EQ(Run("ChangePassword", "rw=of&OldPassword=secret&Password=newpw&Retype=newpw", mark), "13795");
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secret&Password=newpw&Retype=newpw", mark), "13795");
    EXPECT_EQ(Run("ChangePassword", "rw=of", mark, false), "13795") << "before anything else";
    // The users of the connected data (whose file is missing here) are never asked for.
    SetSetting("DenyChangePassword", Long(0), true);
    SetSetting("ConnectOmbrel", Long(1), true);
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secret&Password=newpw&Retype=newpw", mark, false), "13795");
}

// The change form must not become a way round the login's guard against guessing: wrong current
// passwords count for the account, and once its logins are refused the right one is refused too.
TEST_F(PasswordCommandsTest, WrongCurrentPasswordsLockTheChangeOut) {
    std::string mark;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=guess" + std::to_string(i) + "&Password=newpw&Retype=newpw",
                      mark), "10119");
    EXPECT_EQ(Run("ChangePasswordLimit", "rw=of&OldPassword=secret&Password=newpw&Retype=newpw", mark), "10118");
    EXPECT_EQ(mark, "1") << "nothing changed";
}

TEST(PasswordCommandsUnwired, UnattachedIsLoud) {
    HDBCommand command;
    HArgs args;
    EXPECT_EQ(RaisedCode([&] { command.Call("ChangePassword", args); }), ToInt(HErrorCode::kNotWired));
}

}  // namespace
