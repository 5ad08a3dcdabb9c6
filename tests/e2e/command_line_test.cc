// `db -csv` from the shell on an installation made through its pages (tests/e2e/command_line_http.py):
// the edge cases of export and import, the export as python3 reads it, the round trip; then what
// a failing job leaves in the system log.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CommandLineExportAndImportFromTheShell) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/command_line_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(run.out.rfind("ok ", 0), 0u) << run.out;
    const std::string library = run.out.substr(3, run.out.size() - 4);

    // Each failure is printed and logged as entry 31 with its code; the entries follow one another.
    const std::string program = (root / "db").string();
    const std::string before = e2e::LastSyslogEntry(root);
    const int first = before == "none" ? 1 : std::stoi(before.substr(0, before.find(':'))) + 1;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-csv", "-l", "9999"}, "Error (code:501)\n"},
        {{"-csv", "-l", library, "-o", (root / "none/out.csv").string()}, "Error (code:10602)\n"},
        {{"-csv", "-i", (root / "none.csv").string(), "-l", library}, "Error (code:10603)\n"},
    };
    int entry = first;
    for (const Case& c : cases) {
        auto r = e2e::Run(program, c.args, {});
        EXPECT_EQ(r.status, 255) << c.out;
        EXPECT_EQ(r.out, c.out);
        const std::string code = c.out.substr(12, c.out.size() - 14);
        EXPECT_EQ(e2e::LastSyslogEntry(root), std::to_string(entry++) + ":31:" + code);
    }
    // A job that succeeds logs nothing.
    auto ok = e2e::Run(program, {"-csv", "-l", library}, {});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(e2e::LastSyslogEntry(root), std::to_string(entry - 1) + ":31:10603");
}

}  // namespace
