// Replays a fuzz target's seed corpus without libFuzzer, so every default test run checks it:
//   replay_fuzz_targets NAME FILE_OR_FOLDER...
// The program holds every target (fuzz/fuzz_target.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

// The map is built on the first call, so a registration that runs during static initialisation of
// another source file still finds it ready.
std::map<std::string, fuzz::TargetEntry>& Targets() {
    static std::map<std::string, fuzz::TargetEntry> targets;
    return targets;
}

}  // namespace

// A name already taken keeps its first entry, and the result is then false.
bool fuzz::RegisterTarget(const char* name, TargetEntry entry) {
    return Targets().emplace(name, entry).second;
}

int main(int argc, char** argv) {
    // With no argument the iterator is end(), so one check covers both a missing and an unknown
    // name.
    const auto target = argc > 1 ? Targets().find(argv[1]) : Targets().end();
    if (target == Targets().end()) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...; no target named %s\n", argv[0], argc > 1 ? argv[1] : "");
        return 2;
    }
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p)) {
            // Subfolders are not entered, and the order of the files is unspecified.
            for (auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.push_back(p);
        }
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The result is ignored: a target reports a failed check by aborting, which ends the
            // whole replay.
            target->second(bytes.data(), bytes.size());
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    // An empty folder gives 0 inputs and exit code 1, so a run that checked nothing does not pass.
    return count > 0 ? 0 : 1;
}
