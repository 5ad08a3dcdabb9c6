// The Ombrel connection page and the API page over HTTP (tests/e2e/ombrel_api_http.py), from an
// empty program directory: a fixture installation of the other product connected and taken over
// through the pages, and the product token and API cookie checked against python3.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, OmbrelConnectionAndApiPage) {
    const std::string fixture = (pages.Root() / "fixture").string();
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/ombrel_api_http.py", Url(""), root.string(), fixture},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
