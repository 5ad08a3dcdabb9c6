// Twenty users adding, editing, commenting and reading records of one library at once, with `db`
// served by the warm parent (tests/e2e/soak_http.py): every add answered is stored once, nothing
// is refused but as busy, and the next request after them is answered.
#include <iostream>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdWarmTest;

TEST_F(LighttpdWarmTest, ManyClientsAtOnceLoseNoAnsweredAdd) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/soak_http.py", Url(""), root.string(), "20", "15"},
                                     {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    std::cout << run.out;
}

}  // namespace
