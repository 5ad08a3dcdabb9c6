// A few kills of `db` in each store's commit through lighttpd (tests/e2e/commit_cut.h), served as
// a CGI program and from a warm parent: while the store is marked as being written and while its
// mirror is copied. After each the next request of another visitor succeeds and finds everything
// answered before; each store that was cut while marked is put back from its mirror by that
// request, with one system-log entry.
#include <tuple>

#include "tests/e2e/commit_cut.h"

namespace {

using e2e::CommitCutTest;

struct Case {
    const char* flow;
    const char* store;  // its name in the log, or how it begins
};

class CutInItsCommit : public CommitCutTest, public ::testing::WithParamInterface<std::tuple<Case, const char*>> {
protected:
    void SetUp() override {
        mode = std::get<1>(GetParam());
        CommitCutTest::SetUp();
    }
};

TEST_P(CutInItsCommit, TheNextRequestRestoresTheStoreAndLosesNothing) {
    const Case& c = std::get<0>(GetParam());
    e2e::Result run = Cut(c.flow, "some");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    std::multiset<std::string> restored = RestoredStores();
    std::string names;
    int found = 0;
    for (const std::string& name : restored) {
        names += name + " ";
        found += name.rfind(c.store, 0) == 0;
    }
    EXPECT_GT(found, 0) << names << "\n" << run.out;
}

// The CGI cases keep their plain names; the warm ones end in "_warm".
INSTANTIATE_TEST_SUITE_P(Stores, CutInItsCommit,
                         ::testing::Combine(::testing::Values(Case{"library", "db/"}, Case{"users", "dbuser.odb"},
                                                              Case{"main", "db.odb"}, Case{"syslog", "syslog.odb"}),
                                            ::testing::Values("cgi", "warm")),
                         [](const auto& info) {
                             const std::string mode = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).flow) + (mode == "cgi" ? "" : "_" + mode);
                         });

}  // namespace
