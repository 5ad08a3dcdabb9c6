// The processes of `db` served warm, found through /proc: the keeper that the web server
// started, the parent it runs, and the parent's children.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

// The keeper, the parent it runs, and the parent's children.
struct WarmProcesses {
    pid_t keeper = 0;
    pid_t parent = 0;
    std::vector<pid_t> children;
};

inline pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int ppid = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
    return state == 'Z' ? 0 : ppid;
}

// Those whose executable is program (canonical): the keeper is the one whose parent is another
// program.
inline WarmProcesses FindWarmProcesses(const std::filesystem::path& program) {
    std::vector<pid_t> mine;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == program) mine.push_back(std::stoi(name));
    }
    auto isMine = [&](pid_t pid) { return std::find(mine.begin(), mine.end(), pid) != mine.end(); };
    WarmProcesses found;
    for (pid_t pid : mine)
        if (ParentOf(pid) != 0 && !isMine(ParentOf(pid))) found.keeper = pid;
    for (pid_t pid : mine)
        if (found.keeper != 0 && ParentOf(pid) == found.keeper) found.parent = pid;
    for (pid_t pid : mine)
        if (found.parent != 0 && ParentOf(pid) == found.parent) found.children.push_back(pid);
    return found;
}

}  // namespace e2e
