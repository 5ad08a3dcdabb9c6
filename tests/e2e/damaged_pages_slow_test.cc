// A thousand libraries on the top page of a CGI program whose descriptor limit is the usual 1,024
// (tests/e2e/damaged_pages_http.py): every one listed as healthy, and under limits too low for
// the page none is ever shown as damaged. And the walk over every page of a damaged library,
// from the warm parent.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tktools/system_log_codes.h"

namespace {

class ManyLibraries : public e2e::LighttpdTest {};

TEST_F(ManyLibraries, ListedUnderTheUsualDescriptorLimit) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/damaged_pages_http.py", Url(""), root.string(),
                                      e2e::SourceDir(), "descriptors", "1000", "1024"},
                                     {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    bool damaged = false;
    e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
        damaged = damaged || entry->GetProperty("Operation").AsInt() == kSyslogStoreUnrestorable;
    });
    EXPECT_FALSE(damaged);
}

class DamagedPagesWarm : public e2e::LighttpdTest {
protected:
    DamagedPagesWarm() { mode = "warm"; }
};

TEST_F(DamagedPagesWarm, EveryLibraryPageAnswersTheWholeErrorPage) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/damaged_pages_http.py", Url(""), root.string(),
                                      e2e::SourceDir(), "pages"},
                                     {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
}

}  // namespace
