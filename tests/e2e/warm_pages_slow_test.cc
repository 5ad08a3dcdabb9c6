// The first steps in the browser and the gate table over every page with `db` served by the warm
// parent, as `make run` serves it (the default tests run both against the CGI program).
#include <string>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdWarmTest;

TEST_F(LighttpdWarmTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    auto browser = e2e::RunUiRoad(root, Url(""), "ui_road_first_steps_warm", {"first-steps"});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;
}

TEST_F(LighttpdWarmTest, GateTableOverEveryPage) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/gate_table_http.py", Url(""), e2e::SourceDir() + "/ui/page"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
