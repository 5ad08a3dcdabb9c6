// The first steps in the browser and the gate table over every page (with the leak check at the
// end of each request) with `db` served by the warm parent, as `make run` serves it (the default
// tests run both against the CGI program). And fifty requests, each sent right after a kill of the
// parent or of its waiting children, are all answered.
#include <string>
#include <vector>

#include "tests/e2e/ui_road.h"
#include "tests/e2e/warm_processes.h"

namespace {

using e2e::LeakCheckedLighttpdWarmTest;
using e2e::LighttpdWarmTest;

TEST_F(LighttpdWarmTest, FirstStepsOfTheUserInterfaceInTheBrowser) {
    e2e::ExpectFirstSteps(root, Url(""), "ui_road_first_steps_warm");
}

TEST_F(LeakCheckedLighttpdWarmTest, GateTableOverEveryPage) { e2e::ExpectGateTable(Url("")); }

TEST_F(LighttpdWarmTest, FiftyRequestsEachRightAfterAKillAreAllAnswered) {
    const auto program = std::filesystem::canonical(root / "db");
    EXPECT_EQ(e2e::LostAfterKills(program, port, "/db?page=Plain", false, 50), std::vector<std::string>{})
        << "after a kill of the waiting children";
    EXPECT_EQ(e2e::LostAfterKills(program, port, "/db?page=Plain", true, 50), std::vector<std::string>{})
        << "after a kill of the parent";
}

}  // namespace
