// The pages audited with axe-core's rules in Debian's Chromium headless at a desktop's size and a
// phone's (tests/e2e/axe_audit_browser.py), from an empty program directory: every kind of page
// the crawl reaches as the manager, a reader, a guest and the administrator, once, besides the
// record form filled and refused; no serious or critical finding, and at the phone's size no
// link in a table under a finger's 44px. The findings counted by impact are printed; the library
// page's screenshots are kept under the build folder (tests/e2e/axe_audit).
#include <iostream>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, MainPagesHaveNoSeriousAccessibilityFinding) {
    auto run = e2e::RunBrowserScript("axe_audit_browser.py", Url(""), "axe_audit");
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok: "), std::string::npos) << run.out;
}

}  // namespace
