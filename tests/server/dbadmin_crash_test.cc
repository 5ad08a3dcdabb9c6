// A writer of "dbadmin" killed (SIGKILL) at every system call of its save, then the file read
// again: the old setting or the new one, never an empty file that would mean "no password".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/administrators.h"
#include "tests/server/login_request.h"
#include "tests/server/login_site_double.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs body in a forked child that stops before and after each of its system calls; at the stop
// numbered killAt the child is killed, as a crash would end it (a kill keeps what reached the
// kernel). Returns the number of stops of a child that ran to its end, -1 for a killed one.
int RunKilledAtStop(const std::function<void()>& body, int killAt) {
    pid_t pid = fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        raise(SIGSTOP);
        body();
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -2;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int stops = 0;
    int deliver = 0;
    for (;;) {
        if (stops == killAt) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) return -2;
        if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? stops : -2;
        if (WIFSIGNALED(status)) return -2;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) ++stops;
        else deliver = WSTOPSIG(status);  // a signal of the child's own, passed on
    }
}

TEST(DBAdminCrash, AKillAtEveryStepLeavesTheOldOrTheNewSetting) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "tva/data");
    const std::string path = dir / "tva/data/dbadmin";
    // Old: password "pw" (MD5 from python3's hashlib), everybody. New: password "new", the users.
    const std::string oldText = "8fe4c11451281c094a6578e6ddbf5eed:1600000000\r\nAll\r\n";
    const std::string oldDigest = "8fe4c11451281c094a6578e6ddbf5eed";
    const std::string newDigest = "22af645d1859cb5ca6da0c484f1f37ea";

    FakeLoginSite site;
    LoginRequest request("", 1700000000, dir.path().string() + "/");
    HSystem& system = request.system;

    int sawOld = 0, sawNew = 0;
    int total = -1;
    for (int killAt = 0; total < 0 || killAt <= total; ++killAt) {
        WriteFileBytes(path, oldText);
        HDBAdmin writer(system, site);
        writer.Reset();
        writer.SetFlags(false, true, false);
        writer.AddId(7);
        ASSERT_EQ(writer.SetPassword("new", "new", false), 1);
        int result = RunKilledAtStop([&] { writer.Save(true); }, killAt);
        ASSERT_NE(result, -2) << "the traced writer failed at stop " << killAt;
        if (result >= 0) total = result;

        HDBAdmin reader(system, site);
        reader.Load();
        std::string digest = reader.GetDigest().GetText();
        SCOPED_TRACE("killed at stop " + std::to_string(killAt));
        if (digest == oldDigest) {
            ++sawOld;
            EXPECT_TRUE(reader.IsAll());
            EXPECT_EQ(reader.GetIds().GetSize(), 0);
        } else {
            ++sawNew;
            EXPECT_EQ(digest, newDigest);
            EXPECT_TRUE(reader.IsUser());
            EXPECT_FALSE(reader.IsAll());
            EXPECT_EQ(reader.GetPasswordTime(), 1700000000);
            ASSERT_EQ(reader.GetIds().GetSize(), 1);
        }
        ASSERT_LT(killAt, 10000);
    }
    // The writer was cut both before and after its rename.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    EXPECT_GE(total, 8);
}

}  // namespace
