// Libraries that reach into each other, written from every side by clients of their own users on
// the optimised `db` through lighttpd, in both serving modes (bench/related_load.py, a fixed
// number of adds each): two libraries with relations each way and a re-lookup running, record
// copies each way, a copy into a library whose forms look its source up, the top page (opened and
// posted) beside a relation's writes, and libraries made from CSV files while the top page is
// opened; three libraries related in a ring, four in a chain, and one related to three others. No
// request waits on another through their library stores: nothing answers busy, no request takes
// as long as the wait's limit (10 s), and every add answered is stored once.
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

struct Case {
    const char* name;  // the case of bench/related_load.py
    const char* clients;
    const char* rounds;  // steps of each client
};

const Case kCases[] = {
    {"relations", "8", "12"}, {"copies", "8", "8"},   {"copy-lookup", "8", "8"},
    {"top-page", "8", "8"},   {"top-post", "8", "8"}, {"csv-making", "8", "8"},
    {"ring", "16", "20"},     {"chain", "16", "12"},  {"star", "16", "12"},
};

// Each case on an installation of its own, in each mode.
class RelatedLoad : public e2e::LighttpdTest, public ::testing::WithParamInterface<std::tuple<const char*, Case>> {
protected:
    RelatedLoad() {
        mode = std::get<0>(GetParam());
        program = e2e::OptimisedProgram();
    }
    void SetUp() override {
        if (program.empty()) GTEST_SKIP() << "no optimised db: build build/release or set WEBDB_OPTIMISED_DB";
        e2e::LighttpdTest::SetUp();
    }
};

TEST_P(RelatedLoad, NoRequestWaitsOnAnotherThroughTheLibraries) {
    const Case& c = std::get<1>(GetParam());
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/bench/related_load.py", Url(""), root.string(), "0",
                                      c.clients, c.name, c.rounds},
                                     {{"PATH", "/usr/bin:/bin"}});
    std::cout << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nbusy answers: 0 of "), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(BothModes, RelatedLoad, ::testing::Combine(::testing::Values("warm", "cgi"), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
