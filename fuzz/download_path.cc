// Fuzzes the path of a stored file built from request parts ("Download"): every path accepted
// lies inside the files folder, one entry per part.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "server/system.h"

FUZZ_TARGET(download_path) {
    // Up to four parts, each a length byte followed by that many bytes (cut at the end).
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < size && parts.size() < 4) {
        size_t length = data[at++];
        size_t take = length < size - at ? length : size - at;
        parts.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    const std::string folder = "/program/tva/file";
    std::string path;
    if (!BuildPathBelow(folder, parts, path)) return 0;
    // Resolved without the file system, the path must still be the folder and one step per part.
    std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    std::filesystem::path relative = normal.lexically_relative(folder);
    size_t steps = 0;
    for (const auto& step : relative) {
        if (step == ".." || step == "." || step.empty()) std::abort();
        ++steps;
    }
    if (steps != parts.size() || normal.string().rfind(folder + "/", 0) != 0) std::abort();
    if (path.find('\0') != std::string::npos) std::abort();
    return 0;
}
