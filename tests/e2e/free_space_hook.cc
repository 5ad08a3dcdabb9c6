// Linked only into db_optimize, a test build of `db`: while the file "free-space" lies beside
// the program, every process answers the free bytes of the disk with the number in it (the
// word "unknown": the disk cannot be asked), so that a test can stand for a nearly full disk.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disk_space.h"
#include "tests/e2e/beside_program.h"

namespace {

bool g_freeKnown = false;
unsigned long long g_freeBytes = 0;

bool AnswerFreeBytes(const char*, uint64_t& out) {
    out = g_freeBytes;
    return g_freeKnown;
}

struct FreeSpaceInstaller {
    FreeSpaceInstaller() {
        const std::string path = e2e::BesideProgram("free-space");
        if (path.empty()) return;
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) return;
        char word[32] = {};
        if (std::fscanf(file, "%31s", word) == 1 && std::strcmp(word, "unknown") != 0) {
            g_freeKnown = std::sscanf(word, "%llu", &g_freeBytes) == 1;
        }
        std::fclose(file);
        platform::SetFreeDiskBytesHook(AnswerFreeBytes);
    }
} g_freeSpaceInstaller;

}  // namespace
