// Who counts as administrator for the library's rights: a user the database administrators'
// setting admits who has logged in with the administrator's password; nobody while no password
// is set.
#include <gtest/gtest.h>

#include "model/system_users.h"
#include "server/administrators.h"
#include "tests/server/login_fixture.h"

namespace {

class AdministratorDirectoryTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        MakeUsers({{"sato", "pw"}, {"suzuki", "pw"}});
    }
    bool IsAdministrator(const char* account, bool withCookie) {
        HString digest(Digest("boss").c_str());
        LoginRun run(program, withCookie ? "DBAdmin=" + MakeAdminCookieValue("DBAdmin", digest) : "", "", kNow);
        if (*account != '\0') {
            HCollection* users = AsCollection(run.System().GetObject("Users"));
            run.System().SetLoginUser(users->GetByID(static_cast<int32_t>(ids[account])), "");
        }
        return HDBSystemUserDirectory().IsAdministrator();
    }
};

TEST_F(AdministratorDirectoryTest, LoggedInDatabaseAdministrator) {
    EXPECT_FALSE(IsAdministrator("sato", true)) << "no password set";
    WriteFileBytes(DataPath("dbadmin"), Digest("boss") + ":1\r\n" + std::to_string(ids["sato"]) + "\r\n");
    EXPECT_TRUE(IsAdministrator("sato", true));
    EXPECT_FALSE(IsAdministrator("sato", false));
    EXPECT_FALSE(IsAdministrator("suzuki", true)) << "not admitted by the setting";
    EXPECT_FALSE(IsAdministrator("", true)) << "a guest";
}

}  // namespace
