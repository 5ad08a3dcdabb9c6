// The probe library's exports: its symbol table, the service restart drop-in, the service
// state, the uninstall entry and the local host, each within the caller's buffers.
#include "svcprobe/svcprobe.h"

#include "tests/support/child_answer.h"
#include "tests/support/temp_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the library's drop-in, status, uninstall and local host functions and checks their
// results, the files they leave and the bytes they touch. Environment variables point them at a
// TempFolder, and GuardedBuffer shows how far a text output was written. Checks that need their
// own mounts or host name run through AnswerFromChild, whose answer holds one letter per check
// that held, or "S" to skip. CommandOutput fetches the reference values from nm and python3, and
// gives "" when the command cannot be started.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A buffer with guard bytes on both sides, to see any write outside the size given.
class GuardedBuffer {
public:
    // Size 1024 makes 1056 bytes: 16 guards, the 1024 lent out, 16 guards. With size 0 the 32
    // guard bytes remain, so data() still points into real storage.
    explicit GuardedBuffer(size_t size) : bytes_(size + 2 * kGuard, '#') {}
    char* data() { return bytes_.data() + kGuard; }
    size_t size() const { return bytes_.size() - 2 * kGuard; }
    // Reads up to the first zero byte. If the callee stored none, the '#' filling and the rear
    // guard are returned too, up to the string's own terminator, so a missing terminator fails the
    // comparison.
    std::string text() const { return std::string(bytes_.c_str() + kGuard); }
    bool GuardsIntact() const {
        return bytes_.substr(0, kGuard) == std::string(kGuard, '#') &&
               bytes_.substr(bytes_.size() - kGuard) == std::string(kGuard, '#');
    }
    // Stricter than GuardsIntact: the lent bytes must still hold the filling as well, so even a
    // lone terminator written on failure is noticed.
    bool Untouched() const { return bytes_ == std::string(bytes_.size(), '#'); }

private:
    static constexpr size_t kGuard = 16;
    std::string bytes_;
};

TEST(Exports, AreExactlyTheFiveFunctions) {
    // nm prints address, type and name for a defined symbol, which the loop below reads in threes.
    std::istringstream lines(CommandOutput("nm -D --defined-only " SVCPROBE_LIBRARY));
    std::set<std::string> names;
    std::string address, type, name;
    while (lines >> address >> type >> name) names.insert(name);
    const std::set<std::string> expected = {"set_service_restartable", "get_service_status",
                                            "get_uninstall_str", "get_localhost_info",
                                            "get_server_name"};
    // Comparing whole sets makes an additional export fail as surely as a missing one.
    EXPECT_EQ(names, expected);
}

// The variable belongs to the whole process, so TearDown clears it for the tests that follow.
// gtest builds a new fixture for each test, so each one starts with an empty folder.
class RestartDropIn : public ::testing::Test {
protected:
    void SetUp() override { setenv("SVCPROBE_UNIT_DIR", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("SVCPROBE_UNIT_DIR"); }
    TempFolder dir;
};

TEST_F(RestartDropIn, WritesTheRestartPolicyForTheUnit) {
    struct Case {
        const char* service;
        int32_t minutes;
        const char* file;
        const char* content;
    };
    // A bare name gains ".service", while "web.service" keeps its suffix. Minutes become seconds:
    // 2 gives 120, and 2147483647 gives 128849018820, which no longer fits 32 bits, so the product
    // has to be computed wider. The order matters, since the second "lighttpd" case overwrites the
    // first.
    const Case cases[] = {
        {"lighttpd", 2, "lighttpd.service.d/restart-on-failure.conf",
         "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=120\n"},
        {"web.service", 0, "web.service.d/restart-on-failure.conf",
         "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=0\n"},
        // Rewriting an existing drop-in replaces it whole.
        {"lighttpd", 1, "lighttpd.service.d/restart-on-failure.conf",
         "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=60\n"},
        {"slow", 2147483647, "slow.service.d/restart-on-failure.conf",
         "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=128849018820\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // Success must leave the error output alone, so it starts at a value that the check below
        // can recognise.
        int32_t error = -1;
        EXPECT_EQ(set_service_restartable(c.service, c.minutes, &error), 1);
        EXPECT_EQ(error, -1);
        EXPECT_EQ(ReadFileBytes(dir / c.file), c.content);
        struct stat st;
        ASSERT_EQ(stat((dir / c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    // Four cases leave three files because "lighttpd" is written twice; the directories that the
    // walk also meets add 0.
    size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3u);  // no temporaries left
}

TEST_F(RestartDropIn, RefusesBadArgumentsWithAnError) {
    struct Case {
        const char* service;
        int32_t minutes;
        int32_t error;
    };
    // The service name becomes part of a directory name, so a slash would lead to another folder.
    // Zero minutes is accepted in the test above, which makes -1 the first refused value.
    const Case cases[] = {
        {"", 2, EINVAL},
        {"../escape", 2, EINVAL},
        {"a/b", 2, EINVAL},
        {"lighttpd", -1, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        int32_t error = 0;
        EXPECT_EQ(set_service_restartable(c.service, c.minutes, &error), 0);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The unit directory itself is not created on demand: when it is absent, the call fails with
    // ENOENT.
    setenv("SVCPROBE_UNIT_DIR", (dir / "missing").c_str(), 1);
    int32_t error = 0;
    EXPECT_EQ(set_service_restartable("lighttpd", 2, &error), 0);
    EXPECT_EQ(error, ENOENT);
}

TEST(ServiceStatus, FailsWithoutOutputWhereNoServiceManagerRuns) {
    if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs on this machine";
    // Without a service manager the state keeps its old value, unlike the unknown unit in the next
    // test, where it receives ENOENT.
    int32_t state = -7;
    EXPECT_EQ(get_service_status("lighttpd", &state), 0);
    EXPECT_EQ(state, -7);
}

// Where systemd runs: a child process with its own mounts gets a fresh /run/systemd holding
// "system" (how a running systemd shows itself), an empty /etc/systemd/system, and a stand-in
// "systemctl" first on PATH that answers for three units and logs its calls.
TEST(ServiceUnderSystemd, StatesDropInAndReload) {
    TempFolder dir;
    // The script logs its arguments before it answers. The replies differ in property order, and
    // one has an extra Id line, so a reader that relied on line positions would fail.
    // "daemon-reload" matches no branch and ends successfully without output.
    WriteFileBytes(dir / "systemctl",
                   "#!/bin/sh\n"
                   "echo \"$*\" >> \"" + dir / "calls" + "\"\n"
                   "case \"$*\" in\n"
                   "  'show --property=LoadState,ActiveState -- lighttpd.service')\n"
                   "    printf 'Id=lighttpd.service\\nLoadState=loaded\\nActiveState=active\\n' ;;\n"
                   "  'show --property=LoadState,ActiveState -- web.service')\n"
                   "    printf 'ActiveState=activating\\nLoadState=loaded\\n' ;;\n"
                   "  show*) printf 'LoadState=not-found\\nActiveState=inactive\\n' ;;\n"
                   "esac\n");
    // WriteFileBytes creates a file without execute permission, and a PATH search would not run
    // it.
    chmod((dir / "systemctl").c_str(), 0755);
    std::string said = AnswerFromChild([&] {
        std::string letters;
        // 'S': the mounts cannot be had here; otherwise one letter per check that held.
        auto say = [&](char c) { letters += c; };
        // The order protects the machine: first a separate mount namespace, then private
        // propagation, so that the tmpfs mounts stay inside it. The directory comes last because
        // it has to lie in the new /run/systemd.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run/systemd", "tmpfs", 0, nullptr) != 0 ||
            mount("tmpfs", "/etc/systemd/system", "tmpfs", 0, nullptr) != 0 ||
            mkdir("/run/systemd/system", 0755) != 0) {
            say('S');
            return letters;
        }
        // With the override gone, the drop-in must land in the default /etc/systemd/system, here
        // the empty tmpfs.
        unsetenv("SVCPROBE_UNIT_DIR");
        setenv("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
        int32_t state = -7, error = -7;
        // "active" is reported as 4 and "activating" as 2; a unit that is not found returns 0 with
        // ENOENT in the state.
        if (get_service_status("lighttpd", &state) == 1 && state == 4) say('A');
        if (get_service_status("web.service", &state) == 1 && state == 2) say('B');
        if (get_service_status("gone", &state) == 0 && state == ENOENT) say('C');
        // This asks systemctl about "gone" a second time, hence its two lines in the log, and must
        // stop before making a directory or reloading.
        if (set_service_restartable("gone", 2, &error) == 0 && error == ENOENT &&
            !std::filesystem::exists("/etc/systemd/system/gone.service.d"))
            say('D');
        // The refused call stored ENOENT here, so the value is reset to show that success does not
        // touch it.
        error = -7;
        if (set_service_restartable("lighttpd", 2, &error) == 1 && error == -7 &&
            ReadFileBytes("/etc/systemd/system/lighttpd.service.d/restart-on-failure.conf") ==
                "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=120\n")
            say('E');
        return letters;
    });
    if (said == "S") GTEST_SKIP() << "no mount namespace for this test (run as root)";
    // A missing letter tells which check failed.
    EXPECT_EQ(said, "ABCDE");
    // The unit is asked for before its drop-in is written, and systemd reloads after it.
    EXPECT_EQ(ReadFileBytes(dir / "calls"),
              "show --property=LoadState,ActiveState -- lighttpd.service\n"
              "show --property=LoadState,ActiveState -- web.service\n"
              "show --property=LoadState,ActiveState -- gone.service\n"
              "show --property=LoadState,ActiveState -- gone.service\n"
              "show --property=LoadState,ActiveState -- lighttpd.service\n"
              "daemon-reload\n");
}

class UninstallEntries : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SVCPROBE_INSTALL_RECORDS", dir.path().c_str(), 1);
        // Two records share the name "Web DB". This one is written first, yet a-first must win, so
        // the order of file names decides and not that of creation.
        WriteFileBytes(dir / "b-second", "DisplayName=Web DB\nUninstallString=/opt/b/uninstall\n");
        WriteFileBytes(dir / "a-first", "UninstallString=/opt/a/uninstall\nDisplayName=Web DB\n");
        WriteFileBytes(dir / "c", "DisplayName=CRLF Lines\r\nUninstallString=/opt/c/un install\r\n");
        WriteFileBytes(dir / "d", "DisplayName=\nUninstallString=/opt/d/uninstall\n");
        WriteFileBytes(dir / "e", "DisplayName=No Command\n");
        // 1023 characters and the terminator just fill the 1024-byte buffer used below; the next
        // record is one character longer and is not returned.
        WriteFileBytes(dir / "f", "DisplayName=Longest\nUninstallString=" + std::string(1023, 'x') + "\n");
        WriteFileBytes(dir / "g", "DisplayName=Too Long\nUninstallString=" + std::string(1024, 'x') + "\n");
        WriteFileBytes(dir / ".h.tmp", "DisplayName=Hidden\nUninstallString=/opt/h/uninstall\n");
    }
    void TearDown() override { unsetenv("SVCPROBE_INSTALL_RECORDS"); }
    TempFolder dir;
};

TEST_F(UninstallEntries, FindsTheFirstRecordWithTheExactName) {
    const std::pair<const char*, std::string> cases[] = {
        {"Web DB", "/opt/a/uninstall"},
        {"web db", ""},
        {"Web DB ", ""},
        {"CRLF Lines", "/opt/c/un install"},
        {"", ""},
        {"No Command", ""},
        {"Longest", std::string(1023, 'x')},
        {"Too Long", ""},
        {"Hidden", ""},
        {"Missing", ""},
    };
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        GuardedBuffer out(1024);
        get_uninstall_str(name, out.data(), out.size());
        // A name without a usable record must give a terminated empty string; an untouched buffer
        // would show its '#' filling here.
        EXPECT_EQ(out.text(), command);
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST_F(UninstallEntries, NeverWritesPastTheBuffer) {
    const std::string command = "/opt/a/uninstall";
    // The command has 16 characters, so 17 bytes hold it with its terminator, while 16 and 1 must
    // give "" and not a shortened command.
    for (size_t size : {command.size() + 1, command.size(), size_t{1}}) {
        SCOPED_TRACE(size);
        GuardedBuffer out(size);
        get_uninstall_str("Web DB", out.data(), out.size());
        EXPECT_EQ(out.text(), size > command.size() ? command : "");
        EXPECT_TRUE(out.GuardsIntact());
    }
    // With size 0 there is no room even for a terminator, so nothing may be written.
    GuardedBuffer none(0);
    get_uninstall_str("Web DB", none.data(), 0);
    EXPECT_TRUE(none.Untouched());

    setenv("SVCPROBE_INSTALL_RECORDS", (dir / "missing").c_str(), 1);
    GuardedBuffer out(64);
    get_uninstall_str("Web DB", out.data(), out.size());
    EXPECT_EQ(out.text(), "");
}

TEST(LocalHostInfo, AgreesWithTheSystemResolver) {
    std::istringstream oracle(CommandOutput(
        "python3 -c 'import socket; n, a, ips = socket.gethostbyname_ex(socket.gethostname()); "
        "print(n); print(ips[0])' 2>/dev/null"));
    std::string name, address;
    // When the name does not resolve, python3 prints nothing to stdout and the extraction fails;
    // the call is then expected to return -1 before the test skips.
    bool resolvable = static_cast<bool>(oracle >> name >> address);

    GuardedBuffer host(256), dotted(16);
    int32_t result = get_localhost_info(host.data(), host.size(), dotted.data(), dotted.size());
    ASSERT_EQ(result, resolvable ? 0 : -1);
    EXPECT_TRUE(host.GuardsIntact() && dotted.GuardsIntact());
    if (!resolvable) GTEST_SKIP() << "this machine's own name does not resolve";
    EXPECT_EQ(host.text(), name);
    EXPECT_EQ(dotted.text(), address);

    // Buffers one byte too small for either text: failure, and nothing written anywhere.
    struct Case {
        size_t host_size, address_size;
    };
    // In the first two cases one buffer is large enough, yet both must stay untouched, so both
    // lengths have to be checked before either text is copied.
    for (const Case& c : {Case{name.size(), 16}, Case{256, address.size()}, Case{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.host_size << " " << c.address_size);
        GuardedBuffer h(c.host_size), a(c.address_size);
        EXPECT_EQ(get_localhost_info(h.data(), h.size(), a.data(), a.size()), -1);
        EXPECT_TRUE(h.Untouched() && a.Untouched());
    }
}

// The longest host name Linux allows (64 bytes), in a host-name and mount namespace of a child
// process whose own hosts file resolves it: the name fits a buffer of 65 bytes exactly, and one
// byte less fails without a write.
TEST(LocalHostInfo, LongestHostNameFitsExactlyOrNotAtAll) {
    TempFolder dir;
    const std::string name = std::string(54, 'h') + ".localtest";
    ASSERT_EQ(name.size(), 64u);
    WriteFileBytes(dir / "hosts", "127.0.0.9 " + name + "\n");
    std::string said = AnswerFromChild([&] {
        std::string letters;
        // 'S': the namespaces cannot be had here; otherwise one letter per check that held.
        auto say = [&](char c) { letters += c; };
        // The separate host-name namespace keeps sethostname from renaming the machine, and the
        // bind mount covers /etc/hosts without changing the real file.
        if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount((dir / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            sethostname(name.data(), name.size()) != 0) {
            say('S');
            return letters;
        }
        GuardedBuffer fits(65), dotted(16);
        if (get_localhost_info(fits.data(), fits.size(), dotted.data(), dotted.size()) == 0 && fits.text() == name &&
            dotted.text() == "127.0.0.9" && fits.GuardsIntact() && dotted.GuardsIntact())
            say('F');
        // The address buffer is large enough, so only the host name, 64 characters plus
        // terminator, can cause this failure.
        GuardedBuffer tight(64), address(16);
        if (get_localhost_info(tight.data(), tight.size(), address.data(), address.size()) == -1 && tight.Untouched() &&
            address.Untouched())
            say('T');
        return letters;
    });
    if (said == "S") GTEST_SKIP() << "no host-name and mount namespaces for this test (run as root)";
    EXPECT_EQ(said, "FT");
}

}  // namespace
