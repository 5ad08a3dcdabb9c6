// Ordinary adds beside a slow mail server on the optimised `db` through lighttpd, in both serving
// modes (bench/mail_load.py): 12 clients adding to a library that mails a condition on every add
// through an SMTP stand-in answering each message after 2 s, 4 adding to another, and libraries
// made from CSV files beside them; then the same load while that library imports its mail box
// from a POP3 stand-in answering each RETR after 3 s. Only the request that sends or fetches waits
// for the mail server: nothing answers busy, no other request takes as long as the wait's limit
// (10 s), the other library keeps at least half its rate, the notified library's add forms stay
// as quick as without the notification, every add is stored once, every mail goes once and every
// fetched mail is one record.
#include <iostream>
#include <string>
#include <tuple>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

class MailLoad : public e2e::LighttpdTest,
                 public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    MailLoad() {
        mode = std::get<0>(GetParam());
        program = e2e::OptimisedProgram();
    }
    void SetUp() override {
        if (program.empty()) GTEST_SKIP() << "no optimised db: build build/release or set WEBDB_OPTIMISED_DB";
        e2e::LighttpdTest::SetUp();
    }
};

TEST_P(MailLoad, OnlyTheRequestThatTalksWaitsForTheMailServer) {
    const char* mailCase = std::get<1>(GetParam());
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/bench/mail_load.py", Url(""), root.string(), mailCase, "20"},
                                     {{"PATH", "/usr/bin:/bin"}});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(BothModes, MailLoad,
                         ::testing::Combine(::testing::Values("warm", "cgi"), ::testing::Values("notify", "import")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
