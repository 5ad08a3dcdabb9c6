// A store that cannot be opened, for those who deal with it, served as a CGI program and from a
// warm parent (tests/e2e/damaged_pages_http.py): every page of a damaged library answers the
// whole error page, the administrator restores it from its mirror (and is refused with words
// when the mirror is not its own whole copy or lags behind the store), and a user whose own store is damaged works on,
// with that store named in the system log.
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tktools/system_log_codes.h"

namespace {

class DamagedPages : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    DamagedPages() { mode = GetParam(); }

    // The script's part run against this server; its output.
    std::string RunPart(const char* part, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {e2e::SourceDir() + "/tests/e2e/damaged_pages_http.py", Url(""), root.string(),
                                         e2e::SourceDir(), part};
        args.insert(args.end(), more.begin(), more.end());
        const e2e::Result run = e2e::Run("/usr/bin/python3", args, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
        return run.out;
    }

    std::set<std::string> LoggedStores(int32_t operation) {
        std::set<std::string> noted;
        e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
            if (entry->GetProperty("Operation").AsInt() == operation) noted.insert(entry->GetProperty("ODBName").AsString());
        });
        return noted;
    }
};

// The walk asks every page three times; from the warm parent it runs with the slow tests.
TEST_P(DamagedPages, EveryLibraryPageAnswersTheWholeErrorPage) {
    if (std::string(GetParam()) != "cgi") GTEST_SKIP() << "in damaged_pages_slow_test.cc";
    RunPart("pages");
}

// The one restore's log entry names the store, the records it holds then and the kept file.
TEST_P(DamagedPages, RestoreFromTheOwnMirrorOnly) {
    const std::string out = RunPart("restore");
    const size_t at = out.find("restored=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string store = "db/" + std::to_string(std::stoi(out.substr(at + 9))) + ".qel";
    std::vector<std::string> entries;
    e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
        if (entry->GetProperty("Operation").AsInt() == kSyslogStoreRestored)
            entries.push_back(std::string(entry->GetProperty("ODBName").AsString()) + " " +
                              std::to_string(entry->GetProperty("RecordCount").AsInt()) + " " +
                              entry->GetProperty("BackupName").AsString());
    });
    EXPECT_EQ(entries, std::vector<std::string>{store + " 2 " + store + ".bak"});
}

TEST_P(DamagedPages, OwnStoreDamagedCostsOnlyItself) {
    const std::string out = RunPart("ownstore");
    const size_t at = out.find("ownstore=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string store = out.substr(at + 9, out.find('\n', at) - at - 9);
    EXPECT_EQ(LoggedStores(kSyslogStoreUnrestorable), std::set<std::string>{store});
}

// Forty libraries listed on the top page of a CGI program whose descriptor limit is 64, and the
// same page under limits too low for it: no library is ever counted as damaged.
TEST_P(DamagedPages, RunningOutOfDescriptorsIsNoDamage) {
    if (std::string(GetParam()) != "cgi") GTEST_SKIP() << "the limit is set on the CGI program";
    RunPart("descriptors", {"40", "64"});
    EXPECT_TRUE(LoggedStores(kSyslogStoreUnrestorable).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DamagedPages, ::testing::Values("cgi", "warm"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
