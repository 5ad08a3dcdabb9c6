// systemd drop-ins and "systemctl" queries behind the service functions of the installer.
#include "platform/service.h"

#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

constexpr char kDefaultUnitFolder[] = "/etc/systemd/system";
constexpr size_t kMaxOutput = 65536;

// Runs a program found on PATH with stderr discarded; collects at most kMaxOutput bytes of
// its standard output. Returns its exit status, or -errno when it could not be run.
int RunProgram(const std::vector<std::string>& args, std::string* output) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (err != 0) {
        close(pipe_fds[0]);
        return -err;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Keep draining past the limit so the child never blocks on a full pipe.
        if (output && output->size() < kMaxOutput)
            output->append(buf, std::min<size_t>(static_cast<size_t>(n), kMaxOutput - output->size()));
    }
    close(pipe_fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -errno;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool IsUnitNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == ':' || c == '_' || c == '.' || c == '\\' || c == '@' || c == '-';
}

}  // namespace

std::string UnitNameFor(std::string_view service) {
    constexpr std::string_view kSuffix = ".service";
    std::string unit(service);
    if (!unit.ends_with(kSuffix)) unit += kSuffix;
    if (unit.size() == kSuffix.size() || unit.size() > 255 || unit[0] == '-' || unit[0] == '.')
        return "";
    for (char c : unit)
        if (!IsUnitNameChar(c)) return "";
    return unit;
}

bool SystemdRuns() {
    struct stat st;
    return lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

int SetRestartOnFailure(std::string_view service, int32_t minutes) {
    std::string unit = UnitNameFor(service);
    if (unit.empty() || minutes < 0) return EINVAL;
    const char* override_folder = getenv(kUnitFolderVariable);
    bool staged = override_folder && *override_folder;
    if (!staged && SystemdRuns()) {
        // A service that does not exist gets no drop-in, as with any other manager.
        int32_t state;
        if (QueryServiceState(service, &state) == ENOENT) return ENOENT;
    }
    std::string root = staged ? override_folder : kDefaultUnitFolder;
    std::string folder = root + "/" + unit + ".d";
    if (mkdir(folder.c_str(), 0755) == 0) {
        if (int err = SyncFolder(root)) return err;
    } else if (errno != EEXIST) {
        return errno;
    }
    // Every failure restarts it, however often: no start rate limit stops the restarts, as none
    // would elsewhere with a reset period of 0.
    std::string text = "[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nRestart=on-failure\nRestartSec=" +
                       std::to_string(static_cast<int64_t>(minutes) * 60) + "\n";
    if (int err = ReplaceFileContent(folder + "/" + kRestartDropInName, text, 0644)) return err;
    if (staged || !SystemdRuns()) return 0;
    int status = RunProgram({"systemctl", "daemon-reload"}, nullptr);
    if (status < 0) return -status;
    return status == 0 ? 0 : EIO;
}

int32_t ServiceStateFromActiveState(std::string_view s) {
    // A unit that reloads or refreshes keeps serving; one in maintenance is not running.
    if (s == "active" || s == "reloading" || s == "refreshing") return kServiceRunning;
    if (s == "inactive" || s == "failed" || s == "maintenance") return kServiceStopped;
    if (s == "activating") return kServiceStartPending;
    if (s == "deactivating") return kServiceStopPending;
    return 0;
}

int ParseUnitProperties(std::string_view text, int32_t* state) {
    std::string_view load, active;
    bool have_load = false, have_active = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("LoadState=")) {
            load = line.substr(10);
            have_load = true;
        } else if (line.starts_with("ActiveState=")) {
            active = line.substr(12);
            have_active = true;
        }
    }
    if (!have_load || !have_active) return EPROTO;
    if (load == "not-found") return ENOENT;
    int32_t number = ServiceStateFromActiveState(active);
    if (number == 0) return EPROTO;
    *state = number;
    return 0;
}

int QueryServiceState(std::string_view service, int32_t* state) {
    if (!SystemdRuns()) return kNoServiceManager;
    std::string unit = UnitNameFor(service);
    if (unit.empty()) return EINVAL;
    std::string out;
    int status = RunProgram({"systemctl", "show", "--property=LoadState,ActiveState", "--", unit}, &out);
    if (status < 0) return -status;
    if (status != 0) return EIO;
    return ParseUnitProperties(out, state);
}

}  // namespace platform
