// One of two libraries whose store cannot be opened (cut short, marked as cut while its mirror
// lags, missing), served as a CGI program and from a warm parent (tests/e2e/damaged_library_http.py):
// the top page, the logins, the administration pages, the cross-library search and the other
// library's pages answer as before, only the damaged library's row and pages say what happened,
// and the system log names its file.
#include <set>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"
#include "tktools/system_log_codes.h"

namespace {

class DamagedLibrary : public e2e::LighttpdTest, public ::testing::WithParamInterface<const char*> {
protected:
    DamagedLibrary() { mode = GetParam(); }
};

TEST_P(DamagedLibrary, IsOnlyItsOwnTrouble) {
    const e2e::Result run = e2e::Run("/usr/bin/python3",
                                     {e2e::SourceDir() + "/tests/e2e/damaged_library_http.py", Url(""), root.string()},
                                     {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nok\n"), std::string::npos) << run.out;
    const size_t at = run.out.find("broken=");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string store = "db/" + std::to_string(std::stoi(run.out.substr(at + 7))) + ".qel";
    std::set<std::string> noted;
    e2e::ForEachSyslogEntry(root, [&](HObject* entry) {
        if (entry->GetProperty("Operation").AsInt() == kSyslogStoreUnrestorable)
            noted.insert(entry->GetProperty("ODBName").AsString());
    });
    EXPECT_EQ(noted, std::set<std::string>{store});
}

INSTANTIATE_TEST_SUITE_P(Modes, DamagedLibrary, ::testing::Values("cgi", "warm"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
