// Eight clients adding to one library through lighttpd, on the optimised `db`, while the board of
// waits' folder holds what the program did not put there (tests/e2e/wait_board_load_http.py): a
// FIFO named as a claim, or the folder a link to another folder with files. Every add is answered
// within the waiting line's limit, and the other folder's files and the FIFO stay as they were;
// with the board a link, the waits whose claims could not go up are in the system log.
#include <iostream>
#include <tuple>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tktools/system_log_codes.h"

namespace {

class WaitBoardLoad : public e2e::LighttpdTest,
                      public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    WaitBoardLoad() {
        mode = std::get<0>(GetParam());
        program = e2e::OptimisedProgram();
    }
    void SetUp() override {
        if (program.empty()) GTEST_SKIP() << "no optimised db: build build/release or set WEBDB_OPTIMISED_DB";
        e2e::LighttpdTest::SetUp();
    }
};

TEST_P(WaitBoardLoad, EveryAddIsAnsweredAndNothingElseIsTouched) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/wait_board_load_http.py", Url(""), root.string(),
                                      "30", "8", std::get<1>(GetParam())},
                                     {{"PATH", "/usr/bin:/bin"}});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    int unposted = 0;
    e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
        if (entry->GetProperty("Operation").AsInt() == kSyslogWaitClaimNotPosted) ++unposted;
    });
    // The adds waited for one another, so a board that cannot take claims showed.
    if (std::string(std::get<1>(GetParam())) == "link") EXPECT_GT(unposted, 0);
    else EXPECT_EQ(unposted, 0);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, WaitBoardLoad,
                         ::testing::Combine(::testing::Values("warm", "cgi"), ::testing::Values("fifo", "link")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
