// The first user interface of ui/page/ and ui/static/, walked in Debian's Chromium headless
// through lighttpd on a fresh program directory (tests/e2e/ui_road_browser.py): the pages show
// what they should, each passes xmllint's HTML parser, and a screenshot of every step is kept
// under the build folder (tests/e2e/ui_road_first_steps).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

// The first steps only (administrator, users, creation right, login, a POST without its
// ticket, logout); the whole road with its stages runs with the slow tests.
TEST_F(LighttpdTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    auto browser = e2e::RunUiRoad(root, Url(""), "ui_road_first_steps", {"first-steps"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

// Each page of the interface, asked for by a guest on a fresh installation that lets guests in:
// it runs without an error (so its template parses and its gate passes) and its bytes pass
// xmllint's HTML parser.
TEST_F(LighttpdTest, EveryInterfacePageRunsForAGuestAndParses) {
    e2e::MakeSettings(root, [](HObject*, HObject*) {});
    for (const char* page : {"DBIndex", "DBLogin", "DBLoginAdmin", "DBAdmin", "DBAdminCreate", "DBDatabaseAdd",
                             "DBAdminPassword", "DBAdminUsers", "DBAdminUserEdit", "DBAdminUserDelete"}) {
        const std::string body = (pages.Root() / (std::string(page) + ".html")).string();
        auto r = Curl({"-D", "-", "-o", body, Url(std::string("/db?page=") + page)});
        EXPECT_NE(r.out.find("200 OK"), std::string::npos) << page << "\n" << r.out;
        // A failure after the headers went out shows the error page without the error header:
        // the body is read, which must be the page itself (its header bar) and no error page.
        std::ifstream in(body, std::ios::binary);
        const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(r.out.find("X-Torvik-Error"), std::string::npos) << page << "\n" << r.out;
        EXPECT_NE(shown.find("class=\"tv-header\""), std::string::npos) << page << "\n" << shown;
        EXPECT_EQ(shown.find("class=\"code\""), std::string::npos) << page << "\n" << shown;
        auto lint = e2e::Run("/usr/bin/sh", {"-c", "xmllint --html --noout \"$0\" 2>&1", body}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(lint.out, "") << page;
    }
    // The shared page parts are not pages of their own.
    auto part = Curl({"-s", Url("/db?page=part.header")});
    EXPECT_EQ(part.out.find("tv-header"), std::string::npos) << part.out;
}

}  // namespace
