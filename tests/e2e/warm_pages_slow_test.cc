// The first steps in the browser and the gate table over every page with `db` served by the warm
// parent, as `make run` serves it (the default tests run both against the CGI program); the
// answers asked for with "ct" carry their header block there too.
#include <string>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdWarmTest;

TEST_F(LighttpdWarmTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    e2e::ExpectFirstSteps(root, Url(""), "ui_road_first_steps_warm");
}

TEST_F(LighttpdWarmTest, GateTableOverEveryPage) { e2e::ExpectGateTable(Url("")); }

}  // namespace
