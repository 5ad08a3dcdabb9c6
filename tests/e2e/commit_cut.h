// Kills of `db` inside its commit, through lighttpd: the test build of the program
// (db_commit_cut, with the hook of commit_cut_hook.cc) serves the requests, and
// tests/e2e/commit_cut_http.py cuts one kind of request per store and asks again after each
// kill. The driver sets the installation up through the pages; the test reads the system log
// afterwards to see which stores were put back.
#pragma once

#include <set>
#include <string>

#include "objstore/map.h"
#include "objstore/odb_database.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"

namespace e2e {

class CommitCutTest : public LighttpdTest {
protected:
    void SetUp() override {
        LighttpdTest::SetUp();
        fs::copy_file(WEBDB_DB_COMMIT_CUT_PATH, root / "db", fs::copy_options::overwrite_existing);
    }
    // The driver's output for one flow ("library", "users", "main", "syslog") and cut mode
    // ("some", "all"); it ends in "ok" when every check held.
    Result Cut(const std::string& flow, const std::string& mode) {
        return e2e::Run("/usr/bin/python3", {SourceDir() + "/tests/e2e/commit_cut_http.py", Url(""), root.string(), flow, mode},
                   {{"PATH", "/usr/bin:/bin"}});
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
