// The first steps in the browser with `db` served by the warm parent, as `make run` serves it
// (the default tests run them against the CGI program).
#include <string>

#include "tests/e2e/ui_road.h"

namespace {

using e2e::LighttpdWarmTest;

TEST_F(LighttpdWarmTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    e2e::ExpectFirstSteps(root, Url(""), "ui_road_first_steps_warm");
}

}  // namespace
