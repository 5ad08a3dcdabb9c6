// The template filler, run as the installation runs it: exit status, output file, messages.
#include "tests/support/child_answer.h"
#include "tests/support/temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built TPLSUB_PROGRAM as a child process and judges it by its exit status, its standard
// error text and the files it leaves. Start spawns it with standard error sent to a file; Run
// waits for the end and reads that file back into an Outcome. The kill test calls Start directly
// because it has to act while the child is still running. The captured "stderr" file sits in the
// fixture's folder beside the test's own files, so a count of that folder's entries has to leave
// it out.
extern char** environ;

namespace {

const std::string kUsage =
    "Usage: tplsub [DEF1 DEF2 ...] ORIG DEST\n"
    "e.g., tplsub \"%PATH%=aaa\" foo.ini bar.ini\n";

pid_t Start(const std::vector<std::string>& args, const std::string& stderr_path) {
    // The pointers borrow from TPLSUB_PROGRAM and from args, which outlive the spawn call. The
    // list must end with a null pointer, and the program path takes the place of argv[0].
    std::vector<char*> argv{const_cast<char*>(TPLSUB_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file on each start, so a message from an earlier case cannot satisfy a
    // later one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int err = posix_spawn(&pid, TPLSUB_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, so err rather than errno tells whether pid
    // was set.
    return err == 0 ? pid : -1;
}

struct Outcome {
    int status;  // exit status, or -1 when it did not exit normally
    std::string errors;
};

class TplsubTest : public ::testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& args) {
        pid_t pid = Start(args, dir / "stderr");
        // ASSERT_GT would not compile here, since it needs a function returning void.
        EXPECT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        // Reading after waitpid means the child has written all its messages. Death by a signal
        // gives -1, which no test expects as a status.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir / "stderr")};
    }

    TempFolder dir;
};

TEST_F(TplsubTest, UsageErrorsPrintTheUsageTextAndCreateNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"orig"},
        {"orig", "dest"},                // no definition
        {"NOEQUALS", "orig", "dest"},    // a definition without '='
        {"A=1", "plain", "orig", "dest"},
        {"=value", "orig", "dest"},      // an empty NAME would never move forward
    };
    // The input exists, so a refusal must come from the arguments and not from a missing file.
    WriteFileBytes(dir / "orig", "A plain line\n");
    for (const auto& args : cases) {
        std::vector<std::string> full;
        // Only the words "orig" and "dest" become paths in the test folder; definitions pass
        // through unchanged.
        for (const std::string& a : args) full.push_back(a == "orig" || a == "dest" ? dir / a : a);
        Outcome out = Run(full);
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.errors, kUsage);
        EXPECT_FALSE(std::filesystem::exists(dir / "dest"));
    }
}

struct SubstitutionCase {
    const char* what;
    std::vector<std::string> defs;
    std::string input;
    std::string expected;
};

TEST_F(TplsubTest, SubstitutesInCommandLineOrder) {
    // With chunks of 4095 bytes, 4090 + 4 = 4094 puts NAME wholly inside the first, while 4093 + 2
    // = 4095 ends the first after "NA" and leaves "ME" to the next.
    const std::string x4093(4093, 'x'), x4090(4090, 'x');
    // In "A B A B" both A's are replaced first, because A=1 comes first and the B between them is
    // passed over; only the B after the last A becomes 2. The NUL case gives its length, 4,
    // because a string built from the bare literal would stop at the NUL.
    const std::vector<SubstitutionCase> cases = {
        {"placeholder in a path", {"%PATH%=aaa"}, "X=%PATH%\\bin\n", "X=aaa\\bin\n"},
        {"earlier definition wins, text before it is not searched", {"A=1", "B=2"}, "B A\n", "B 1\n"},
        {"search restarts after each value", {"A=1", "B=2"}, "A B A B\n", "1 B 1 2\n"},
        {"every occurrence of one name", {"A=AA"}, "A-A-A\n", "AA-AA-AA\n"},
        {"a written value is not searched again", {"A=B", "B=C"}, "A\n", "B\n"},
        {"empty value removes the name", {"KEY="}, "xKEYy KEY\n", "xy \n"},
        {"value may hold '='", {"A=b=c"}, "[A]\n", "[b=c]\n"},
        {"case counts", {"name=v"}, "NAME name\n", "NAME v\n"},
        {"each line on its own, line ends kept", {"N=v"}, "N\r\nline N\r\nN", "v\r\nline v\r\nv"},
        {"bytes after a NUL are kept", {"N=v"}, std::string("a\0N\n", 4), std::string("a\0v\n", 4)},
        {"a name within one 4095-byte chunk", {"NAME=v"}, x4090 + "NAME\n", x4090 + "v\n"},
        {"a name split between two chunks stays", {"NAME=v"}, x4093 + "NAME\n", x4093 + "NAME\n"},
        {"no definition occurs", {"Q=1"}, "plain\n\n", "plain\n\n"},
        {"empty file", {"Q=1"}, "", ""},
    };
    for (const SubstitutionCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir / "orig", c.input);
        std::vector<std::string> args = c.defs;
        args.push_back(dir / "orig");
        args.push_back(dir / "dest");
        Outcome out = Run(args);
        EXPECT_EQ(out.status, 0) << out.errors;
        // DEST stays from case to case, so later cases also prove that old content goes: the empty
        // input must leave 0 bytes where "plain\n\n" stood before.
        EXPECT_EQ(ReadFileBytes(dir / "dest"), c.expected);
    }
}

TEST_F(TplsubTest, RewritesAnExistingFileKeepingItsModeAndLinks) {
    WriteFileBytes(dir / "target", "old\n");
    // Setting the mode explicitly keeps the umask out of the comparison below.
    chmod((dir / "target").c_str(), 0640);
    std::filesystem::create_symlink(dir / "target", dir / "link");
    WriteFileBytes(dir / "orig", "A\n");

    Outcome out = Run({"A=new", dir / "orig", dir / "link"});
    ASSERT_EQ(out.status, 0) << out.errors;
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "new\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The same file as input and output is read whole before it is replaced.
    out = Run({"new=newer", dir / "target", dir / "target"});
    ASSERT_EQ(out.status, 0) << out.errors;
    EXPECT_EQ(ReadFileBytes(dir / "target"), "newer\n");

    // No temporary is left beside it.
    size_t entries = 0;
    // The three entries expected are target, link and orig.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "stderr";
    EXPECT_EQ(entries, 3u);
}

TEST_F(TplsubTest, FailuresExitNonZeroAndKeepThePreviousOutput) {
    std::filesystem::create_directory(dir / "folder");
    // With ordinary buffered output, 100001 bytes overflow the buffer and fail during writing,
    // while the 2 bytes of orig-small fail only at the flush or close. Both must be reported.
    WriteFileBytes(dir / "orig", std::string(100000, 'A') + "\n");
    struct Case {
        const char* what;
        std::string orig, dest, message;
    };
    // On Linux a folder can be opened for reading and fails only at the first read, hence the getc
    // message.
    const std::vector<Case> cases = {
        {"missing input", dir / "missing", dir / "dest", "fopen: No such file or directory\n"},
        {"unreadable input (a folder)", dir / "folder", dir / "dest", "getc: Is a directory\n"},
        {"output folder missing", dir / "orig", dir / "no/dest", "fopen: No such file or directory\n"},
        {"full device, small output", dir / "orig-small", "/dev/full", "No space left on device"},
        {"full device, large output", dir / "orig", "/dev/full", "No space left on device"},
    };
    WriteFileBytes(dir / "orig-small", "A\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh so that damage done by one case does not show up in the next.
        WriteFileBytes(dir / "dest", "good previous content\n");
        Outcome out = Run({"A=1", c.orig, c.dest});
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
        EXPECT_EQ(ReadFileBytes(dir / "dest"), "good previous content\n");
    }
}

// A DEST on a file system that fills up while the new content is written: exit 1, and DEST keeps
// its previous content with nothing left beside it. The small file system is a tmpfs mounted in
// a child process's own mount namespace.
TEST_F(TplsubTest, FullFileSystemKeepsThePreviousOutput) {
    // 200001 bytes cannot fit the 64 KiB file system, and replacing A by 1 keeps the length.
    WriteFileBytes(dir / "orig", std::string(200000, 'A') + "\n");
    std::filesystem::create_directory(dir / "small");
    std::string said = AnswerFromChild([&] {
        std::string letters;
        // 'S': no mount namespace here; otherwise one letter per check that held.
        auto say = [&](char c) { letters += c; };
        // The mounts are made private before the tmpfs is added; with shared propagation the new
        // mount could spread back to the parent namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
            say('S');
            return letters;
        }
        WriteFileBytes(dir / "small/dest", "good previous content\n");
        // Standard error goes to the outer folder, so the full tmpfs can neither cut the message
        // short nor gain an entry from it.
        Outcome out = Run({"A=1", dir / "orig", dir / "small/dest"});
        if (out.status == 1 && out.errors.find("No space left on device") != std::string::npos) say('E');
        if (ReadFileBytes(dir / "small/dest") == "good previous content\n") say('K');
        size_t entries = 0;
        for (auto& e : std::filesystem::directory_iterator(dir / "small")) entries += e.exists();
        if (entries == 1) say('C');
        return letters;
    });
    if (said == "S") GTEST_SKIP() << "no mount namespace for this test (run as root)";
    // A missing letter names the failed check: "EC" would mean that the previous content was lost.
    EXPECT_EQ(said, "EKC");
}

TEST_F(TplsubTest, KilledMidwayLeavesThePreviousOutputWhole) {
    WriteFileBytes(dir / "dest", "good previous content\n");
    // A FIFO as ORIG lets the test decide how much input arrives and when it ends.
    ASSERT_EQ(mkfifo((dir / "orig").c_str(), 0600), 0);
    pid_t pid = Start({"A=1", dir / "orig", dir / "dest"}, dir / "stderr");
    ASSERT_GT(pid, 0);
    // Blocks until the child opens the FIFO for reading.
    int fifo = open((dir / "orig").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    // Wait (bounded) until the output is being written, then feed half a file and kill it.
    bool writing = false;
    // At most 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !writing; ++i) {
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            writing |= e.path().filename().string().starts_with(".dest.");
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not an ASSERT, so that a failure still reaches the kill and waitpid below and leaves no
    // child behind.
    EXPECT_TRUE(writing);
    std::string half(20000, 'A');
    // 20000 bytes fit the default Linux pipe capacity of 65536, so the write completes even if the
    // child reads nothing.
    ASSERT_EQ(write(fifo, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // Closed only after the child is dead; an earlier close would signal end of input and let it
    // finish normally.
    close(fifo);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileBytes(dir / "dest"), "good previous content\n");
}

}  // namespace
