// Back after a record's save in Debian's Chromium headless through lighttpd
// (tests/e2e/record_back_browser.py): the edit form, never the browser's offer to post again,
// then the record page with the value stored, also when it comes back from the browser's cache.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, BackAfterASaveShowsTheStoredValue) {
    auto browser = e2e::RunBrowserScript("record_back_browser.py", Url(""), "record_back");
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out, "ok\n");
}

}  // namespace
