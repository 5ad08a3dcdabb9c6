// A command-line import beside others, on a library made through the pages: a store held by
// another process gives the busy code without a system-log entry; a web request during an
// import sees the old records, whole batches of the new ones, or the busy code; a kill at any
// moment of an import leaves the old records or whole batches of 1,000 new ones.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/syslog_reader.h"

namespace {

using e2e::LighttpdTest;

constexpr int kRecords = 5000;
constexpr int kBatch = 1000;
// What an import of a whole file prints once it is committed.
const std::string kImported = "Imported (records:" + std::to_string(kRecords) + ")\n";

class CommandLineRaceTest : public LighttpdTest {
protected:
    void SetUp() override {
        LighttpdTest::SetUp();
        // The installation, a user and his library of one text field, all through the pages.
        const std::string script =
            "import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
            "from field_pages_http import Visitor, create_library, install; "
            "install(sys.argv[2], [('hanako', 'hana-pw')]); v = Visitor(sys.argv[2]); v.login('hanako', 'hana-pw'); "
            "import re; did = create_library(v, 'many', [('Title', 'String')]); "
            "print(did, re.search(r'<td class=\"tv-fid\">(\\d+)</td>', v.get('page=DBFieldList&DID=%d' % did)['text']).group(1))";
        auto made = e2e::Run("/usr/bin/python3", {"-c", script, e2e::SourceDir() + "/tests/e2e", Url("")},
                             {{"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(made.status, 0) << made.out;
        const size_t space = made.out.find(' ');
        ASSERT_NE(space, std::string::npos) << made.out;
        library = made.out.substr(0, space);
        field = made.out.substr(space + 1, made.out.find('\n') - space - 1);
        program = (root / "db").string();
        WriteCsv(root / "old.csv", "old");
        WriteCsv(root / "new.csv", "new");
    }
    static void WriteCsv(const std::filesystem::path& path, const std::string& word) {
        std::ofstream out(path, std::ios::binary);
        // The command line's record columns: number, creation time, creator, change time, changer.
        for (int i = 1; i <= kRecords; ++i)
            out << '"' << i << "\",\"\",\"hanako\",\"\",\"\",\"" << word << ' ' << i << "\"\r\n";
    }
    e2e::Result Job(const std::vector<std::string>& args) { return e2e::Run(program, args, {}); }
    e2e::Result Import(const char* file) { return Job({"-csv", "-d", "-i", (root / file).string(), "-l", library}); }
    // What a CSV of the library says: "old" (every old record), "new N" (the first N new records
    // and nothing else), or what it holds instead. The command line's export has four record
    // columns after the number, the page's download the creator alone.
    static std::string StateOf(const std::string& csv) {
        static const std::regex kRow("\"(\\d+)\",(?:\"[^\"]*\",){1,4}\"(old|new) (\\d+)\"\r\n");
        int rows = 0, old = 0, fresh = 0;
        bool inOrder = true;
        for (std::sregex_iterator it(csv.begin(), csv.end(), kRow), end; it != end; ++it) {
            ++rows;
            inOrder = inOrder && std::stoi((*it)[1]) == rows && std::stoi((*it)[3]) == rows;
            ((*it)[2] == "old" ? old : fresh) += 1;
        }
        const std::string rest = std::regex_replace(csv, kRow, "");
        if (!rest.empty() || !inOrder) return "mixed: " + csv.substr(0, 300);
        if (old == kRecords && fresh == 0) return "old";
        if (old == 0) return "new " + std::to_string(fresh);
        return "mixed: " + std::to_string(old) + " old, " + std::to_string(fresh) + " new";
    }
    static bool Whole(const std::string& state) {
        if (state == "old") return true;
        if (state.rfind("new ", 0) != 0) return false;
        const int n = std::stoi(state.substr(4));
        return n > 0 && n % kBatch == 0;
    }
    std::string ExportedState() {
        auto r = Job({"-csv", "-l", library});
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
        return StateOf(r.out);
    }

    std::string library, field, program;
};

TEST_F(CommandLineRaceTest, BusyStoreGivesTheBusyCodeAndNoLogEntry) {
    ASSERT_EQ(Import("old.csv").out, kImported);
    const std::string before = e2e::LastSyslogEntry(root);
    const std::string store = (root / ("tva/data/db/" + library + ".qel")).string();
    int fd = ::open(store.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << store;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto busy = Import("new.csv");
    ::close(fd);
    EXPECT_EQ(busy.status, 102);
    EXPECT_EQ(busy.out, "Error (code:102)\n");
    EXPECT_EQ(e2e::LastSyslogEntry(root), before) << "the busy code is not logged";
    EXPECT_EQ(ExportedState(), "old");
}

// The download page reads the library while the job imports into it: every answer is the old
// records, whole batches of the new ones, or the busy code. The reader logs in first, then starts
// the import and asks for the page a little later each round.
TEST_F(CommandLineRaceTest, WebRequestDuringAnImportSeesWholeBatchesOrBusy) {
    const std::string script =
        "import os, subprocess, sys, time; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
        "from field_pages_http import Visitor; base, program, did, fid, delay, out = sys.argv[2:8]; "
        "v = Visitor(base); v.login('hanako', 'hana-pw'); "
        "job = subprocess.Popen([program, '-csv', '-d', '-i', os.path.join(os.path.dirname(program), 'new.csv'), "
        "'-l', did], cwd=os.path.dirname(program), stdout=subprocess.PIPE, "
        "env={k: x for k, x in os.environ.items() if k != 'REQUEST_METHOD'}); "
        "time.sleep(int(delay) / 1000); "
        "answer = v.get('page=DBExportCSV&ct=1&Step=file&RNumber=1&Creator=1&DID=%s&%s=1' % (did, fid)); "
        "open(out, 'w', newline='').write(answer['text']); printed = job.communicate()[0]; "
        "print(answer['error'] or '-', job.returncode, printed)";
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(Import("old.csv").out, kImported);
        const std::string out = (root / "page.csv").string();
        auto run = e2e::Run("/usr/bin/python3",
                            {"-c", script, e2e::SourceDir() + "/tests/e2e", Url(""), program, library, field,
                             std::to_string(50 + 400 * round), out},
                            {{"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.substr(run.out.find(' ')), " 0 b'Imported (records:" + std::to_string(kRecords) + ")\\n'\n")
            << "the import failed: " << run.out;
        if (run.out.rfind("102 ", 0) == 0) continue;
        EXPECT_EQ(run.out.rfind("- ", 0), 0u) << run.out;
        const std::string state = StateOf(e2e::ReadAll(out));
        EXPECT_TRUE(Whole(state)) << "round " << round << ": " << state;
    }
}

// A kill at any moment of an import: the next job opens the library as the old records or the
// first whole batches of the new ones.
TEST_F(CommandLineRaceTest, KillDuringAnImportLeavesWholeBatches) {
    ASSERT_EQ(Import("old.csv").out, kImported);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Import("new.csv").out, kImported);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(52);
    std::vector<std::string> seen;
    for (int cut = 0; cut < 8; ++cut) {
        ASSERT_EQ(Import("old.csv").out, kImported);
        const auto after = std::chrono::milliseconds(whole.count() * (cut + 1) / 10 + random() % 50);
        pid_t job = ::fork();
        if (job == 0) {
            ::execl(program.c_str(), program.c_str(), "-csv", "-d", "-i", (root / "new.csv").c_str(), "-l",
                    library.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(after);
        ::kill(job, SIGKILL);
        ::waitpid(job, nullptr, 0);
        const std::string state = ExportedState();
        EXPECT_TRUE(Whole(state)) << "killed after " << after.count() << " ms: " << state;
        seen.push_back(state);
    }
    std::string all;
    for (const std::string& state : seen) all += state + "; ";
    std::printf("states after the kills: %s\n", all.c_str());
}

}  // namespace
