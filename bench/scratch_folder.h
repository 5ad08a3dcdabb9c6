// The scratch folder of a benchmark program: made fresh on first use, removed when it exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A new folder "/var/tmp/<name>-XXXXXX/" (ending with the separator) on the first call, the
// same one on every later call; removed at exit. Its text is never destroyed: the removal runs
// after the destructors of every static made after it was registered.
inline const std::string& ScratchFolder(const char* name) {
    static const std::string* folder = [name] {
        std::string pattern = std::string("/var/tmp/") + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::string(pattern + "/");
        std::atexit([] { std::filesystem::remove_all(*folder); });
        return made;
    }();
    return *folder;
}
