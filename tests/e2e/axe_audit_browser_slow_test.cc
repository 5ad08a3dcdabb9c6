// The accessibility audit of tests/e2e/axe_audit_browser.py with each visitor's crawl audited on
// its own (the manager, a reader, a guest and the administrator each see their own pages of a
// kind), at a desktop's size and a phone's: no serious or critical finding.
#include <iostream>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, EveryVisitorsPagesHaveNoSeriousAccessibilityFinding) {
    auto run = e2e::RunBrowserScript("axe_audit_browser.py", Url(""), "axe_audit_every_visitor", {"--every-visitor"});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok: "), std::string::npos) << run.out;
}

}  // namespace
