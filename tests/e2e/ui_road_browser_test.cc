// The first user interface of ui/page/ and ui/static/, walked in Debian's Chromium headless
// through lighttpd on an empty program directory (tests/e2e/ui_road_browser.py): the pages show
// what they should, each passes xmllint's HTML parser, and a screenshot of every step is kept
// under the build folder (tests/e2e/ui_road_first_steps).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdTest;

// The first steps only (the first visit and the administrator's password, the administrator's
// login, users, creation right, the user's login, a POST without its ticket, the user's first
// library with a field and a record, the logouts); the whole road with its stages runs with the
// slow tests.
TEST_F(LighttpdTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    e2e::ExpectFirstSteps(root, Url(""), "ui_road_first_steps");
}

// Each page of the interface, asked for by a guest: on the fresh installation every one shows the
// first visit's form; once that is sent (guests let in), each runs without an error (so its
// template parses and its gate passes). Either way its bytes pass xmllint's HTML parser.
TEST_F(LighttpdTest, EveryInterfacePageRunsForAGuestAndParses) {
    auto shown = [&](const std::string& page, const std::string& body) {
        auto r = Curl({"-D", "-", "-o", body, Url("/db?page=" + page)});
        EXPECT_NE(r.out.find("200 OK"), std::string::npos) << page << "\n" << r.out;
        // A failure after the headers went out shows the error page without the error header:
        // the body is read, which must be the page itself (its header bar) and no error page.
        std::ifstream in(body, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(r.out.find("X-Torvik-Error"), std::string::npos) << page << "\n" << r.out;
        EXPECT_NE(text.find("class=\"tv-header"), std::string::npos) << page << "\n" << text;
        EXPECT_EQ(text.find("class=\"code\""), std::string::npos) << page << "\n" << text;
        auto lint = e2e::Run("/usr/bin/sh", {"-c", "xmllint --html --noout \"$0\" 2>&1", body}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(lint.out, "") << page;
        return text;
    };
    const std::vector<std::string> pageNames = {"DBIndex",       "DBLogin",       "DBLoginAdmin",    "DBAdmin",
                                                "DBAdminCreate", "DBDatabaseAdd", "DBAdminPassword", "DBAdminUsers",
                                                "DBAdminUserEdit", "DBAdminUserDelete", "DBAdminFirst",
                                                "DBLibrarySearch", "DBAdminGroups", "DBAdminUserImport",
                                                "DBAdminSettings", "DBAdminPasswordLimit2", "DBAdminPasswordLimitNotice",
                                                "DBPassword", "DBIndexLogin"};
    for (const std::string& page : pageNames) {
        const std::string text = shown(page, (pages.Root() / (page + "-first.html")).string());
        EXPECT_NE(text.find("id=\"tv_firstform\""), std::string::npos) << page << "\n" << text;
    }
    ASSERT_EQ(InstallThroughPages(true), "");
    for (const std::string& page : pageNames) {
        const std::string text = shown(page, (pages.Root() / (page + ".html")).string());
        EXPECT_EQ(text.find("id=\"tv_firstform\""), std::string::npos) << page << "\n" << text;
    }
    // The shared page parts are not pages of their own: asked for as one, a part answers as a
    // page that is not there.
    auto part = Curl({"-s", "-w", "\n%{http_code}", Url("/db?page=part.header")});
    EXPECT_TRUE(part.out.ends_with("\n404")) << part.out;
}

}  // namespace
