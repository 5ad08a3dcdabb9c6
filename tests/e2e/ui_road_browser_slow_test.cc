// The whole browser road (tests/e2e/ui_road_browser.py with its stages): from the administrator's
// set-up (users, groups from CSV, login rules, a password run out on a clock run ahead, the
// maintenance window) to the libraries and fields a user designs, the records kept in them and
// the queries, totalings, lookups and bulk changes over them, comments, feeds and folders, and
// the mail sent and read in against Exim and Dovecot on loopback, in Debian's Chromium headless
// through lighttpd; every page passes xmllint's HTML parser and a screenshot of every step is
// kept under the build folder (tests/e2e/ui_road).
#include <filesystem>
#include <string>

#include "tests/e2e/ui_road.h"
#include "tests/support/mail_servers.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, WholeRoadOfTheUserInterfaceInTheBrowser) {
    // The administration stage runs the clock ahead to see a password run out: the test build
    // whose clock follows the file "clock-shift" serves as db.
    std::filesystem::copy_file(WEBDB_DB_CLOCK_PATH, root / "db.clock", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(root / "db.clock", root / "db");
    mail_servers::Exim exim;
    ASSERT_EQ(exim.Start(), "");
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    // The servers as the mail stage takes them; the temporary paths hold no quote or backslash.
    const std::string servers = "{\"smtp_port\": \"" + std::to_string(exim.Port()) + "\", \"delivered\": \"" +
                                exim / "delivered" + "\", \"spool\": \"" + exim / "spool" + "\", \"pop3_port\": \"" +
                                std::to_string(dovecot.Port()) + "\", \"pop3_account\": \"" +
                                mail_servers::Dovecot::kAccount + "\", \"pop3_password\": \"" +
                                mail_servers::Dovecot::kPassword + "\", \"mailbox\": \"" + dovecot.Maildir().string() +
                                "\", \"smtp_account\": \"" + mail_servers::Exim::kAccount + "\", \"smtp_password\": \"" +
                                mail_servers::Exim::kPassword + "\"}";
    auto browser = e2e::RunUiRoad(root, Url(""), "ui_road", {servers, WEBDB_SQLITE_STORE_COPY_PATH});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

}  // namespace
