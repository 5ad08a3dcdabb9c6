// A writer of "dbadmin" killed (SIGKILL) at every system call of its save, or cut off by a power
// loss before every step of its file I/O, then the file read again: the old setting or the new
// one, never an empty file that would mean "no password".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/administrators.h"
#include "tests/server/login_request.h"
#include "tests/server/login_site_double.h"
#include "tests/support/power_loss_io.h"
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

// Old: password "pw" (MD5 from python3's hashlib), everybody. New: password "new", the users.
class DBAdminCrashTest : public ::testing::Test {
protected:
    DBAdminCrashTest() { std::filesystem::create_directories(dir.path() / "tva/data"); }

    // The old file in place, and a writer holding the new setting, ready to save.
    std::unique_ptr<HDBAdmin> PrepareWriter() {
        WriteFileBytes(path, "8fe4c11451281c094a6578e6ddbf5eed:1600000000\r\nAll\r\n");
        auto writer = std::make_unique<HDBAdmin>(request.system, site);
        writer->Reset();
        writer->SetFlags(false, true, false);
        writer->AddId(7);
        EXPECT_EQ(writer->SetPassword("new", "new", false), 1);
        return writer;
    }
    // Reads the file as the next request would: the old or the new setting, whole.
    void ExpectOldOrNew(const std::string& when) {
        SCOPED_TRACE(when);
        HDBAdmin reader(request.system, site);
        reader.Load();
        std::string digest = reader.GetDigest().GetText();
        if (digest == "8fe4c11451281c094a6578e6ddbf5eed") {
            ++sawOld;
            EXPECT_TRUE(reader.IsAll());
            EXPECT_EQ(reader.GetIds().GetSize(), 0);
        } else {
            ++sawNew;
            EXPECT_EQ(digest, "22af645d1859cb5ca6da0c484f1f37ea");
            EXPECT_TRUE(reader.IsUser());
            EXPECT_FALSE(reader.IsAll());
            EXPECT_EQ(reader.GetPasswordTime(), 1700000000);
            EXPECT_EQ(reader.GetIds().GetSize(), 1);
        }
    }

    TempFolder dir;
    const std::string path = dir / "tva/data/dbadmin";
    FakeLoginSite site;
    LoginRequest request{"", 1700000000, dir.path().string() + "/"};
    int sawOld = 0, sawNew = 0;
};

TEST_F(DBAdminCrashTest, AKillAtEveryStepLeavesTheOldOrTheNewSetting) {
    int total = -1;
    for (int killAt = 0; total < 0 || killAt <= total; ++killAt) {
        std::unique_ptr<HDBAdmin> writer = PrepareWriter();
        int result = RunKilledAtStop([&] { writer->Save(true); }, killAt);
        ASSERT_NE(result, -2) << "the traced writer failed at stop " << killAt;
        if (result >= 0) total = result;
        ExpectOldOrNew("killed at stop " + std::to_string(killAt));
        ASSERT_LT(killAt, 10000);
    }
    // The writer was cut both before and after its rename.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    EXPECT_GE(total, 8);
}

// A power loss keeps only what was synced: the rename must come after the new bytes are on the
// disk, and the folder's sync makes it last.
TEST_F(DBAdminCrashTest, APowerLossAtEveryStepLeavesTheOldOrTheNewSetting) {
    for (int cutAt = 0;; ++cutAt) {
        std::unique_ptr<HDBAdmin> writer = PrepareWriter();
        int steps = RunUntilPowerCut({dir / "tva/data"}, cutAt, [&] {
            writer->Save(true);
            return true;
        });
        ASSERT_NE(steps, -2) << cutAt;
        ExpectOldOrNew("power cut before step " + std::to_string(cutAt));
        if (steps >= 0) {
            EXPECT_EQ(sawNew, 1) << "only a completed save shows the new setting";
            break;
        }
        ASSERT_LT(cutAt, 1000);
    }
    EXPECT_GT(sawOld, 0);
}

}  // namespace
