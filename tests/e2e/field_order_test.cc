// The order of a library's fields over HTTP (tests/e2e/field_order_http.py): from an empty program
// directory, an order that puts a Calc field before a field it reads is refused with both named
// and nothing changed, and accepted orders keep the computed values right.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FieldOrderRefusedOrKeepsCalcValues) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/field_order_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
