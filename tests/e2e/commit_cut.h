// Kills of `db` inside its commit, through lighttpd: the test build of the program
// (db_commit_cut, with the hook of commit_cut_hook.cc) serves the requests, as a CGI program or
// from a warm parent, and tests/e2e/commit_cut_http.py cuts one kind of request per store and
// asks again after each kill. The driver sets the installation up through the pages; the test
// reads the system log afterwards to see which stores were put back.
#pragma once

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "objstore/map.h"
#include "objstore/odb_database.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tests/e2e/warm_processes.h"

namespace e2e {

class CommitCutTest : public LighttpdTest {
protected:
    CommitCutTest() { program = WEBDB_DB_COMMIT_CUT_PATH; }
    // The driver's output for one flow ("library", "users", "main", "syslog") and cut mode
    // ("some", "all"); it ends in "ok" when every check held. Served warm, each kill ends one
    // child: the parent that was serving before the first is still the one serving after the last.
    Result Cut(const std::string& flow, const std::string& cuts) { return Drive("commit_cut_http.py", {flow, cuts}); }
    // The driver script of tests/e2e run against this installation (its URL and folder first,
    // then args); served warm, its parent must be the same one at the end as at the start.
    Result Drive(const std::string& script, const std::vector<std::string>& args) {
        const std::filesystem::path served = std::filesystem::canonical(root / "db");
        pid_t parent = 0;
        for (int tries = 0; mode == "warm" && parent == 0 && tries < 600; ++tries) {
            parent = FindWarmProcesses(served).parent;
            if (parent == 0) ::usleep(50000);
        }
        if (mode == "warm") {
            EXPECT_NE(parent, 0) << "no warm parent came up";
        }
        std::vector<std::string> all = {SourceDir() + "/tests/e2e/" + script, Url(""), root.string()};
        all.insert(all.end(), args.begin(), args.end());
        Result run = e2e::Run("/usr/bin/python3", all, {{"PATH", "/usr/bin:/bin"}});
        if (mode == "warm") {
            EXPECT_EQ(FindWarmProcesses(served).parent, parent) << "the warm parent was replaced";
        }
        return run;
    }
    // The "ODBName" of every system-log entry that records a store put back from its mirror.
    std::multiset<std::string> RestoredStores() {
        std::multiset<std::string> names;
        ForEachSyslogEntry(root, [&](HObject* entry) {
            if (entry->GetProperty("Operation").AsInt() == 33) names.insert(entry->GetProperty("ODBName").AsString());
        });
        return names;
    }
};

}  // namespace e2e
