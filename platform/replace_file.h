// The one way a file is rewritten so that a crash or a power loss at any point leaves either its
// old or its new content: a temporary beside it, synced, renamed over it, the folder synced.
// The old file is never deleted first. Every step goes through FileIO.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// A hidden temporary beside the target that is renamed over it on Commit. Until Commit
// succeeds the target is untouched; the destructor removes an uncommitted temporary.
class HReplacingFile {
public:
    HReplacingFile() = default;
    HReplacingFile(const HReplacingFile&) = delete;
    HReplacingFile& operator=(const HReplacingFile&) = delete;
    ~HReplacingFile();

    // Creates the temporary in the native target's folder with the given permission bits.
    // Returns 0 or the errno of the failing step.
    int Open(const std::string& target, mode_t mode);
    // Appends bytes to the temporary. 0 or an errno (ENOSPC when the disk is full); after a
    // failure only the destructor is left to run.
    int Write(const void* data, size_t count);
    // A buffered stream onto the temporary (made on first use; its writes go through FileIO
    // too); null when it cannot be made. Commit flushes it.
    FILE* GetStream();

    // Flushes, syncs and closes the temporary, renames it over the target and syncs the
    // folder. Returns 0 or an errno; GetFailedStep() then names the call that failed. A failure
    // of the last folder sync ("fsync") comes after the rename: the new content is in place.
    int Commit();
    // The same, but the target must not exist: EEXIST (failed step "rename") when it does, and
    // the existing file is left as it is.
    int CommitNew();
    const char* GetFailedStep() const { return m_failedStep; }
    // True once the rename has put the new content in place (even if the folder sync failed).
    bool IsInstalled() const { return m_installed; }

private:
    int Fail(const char* step, int err);
    int Finish(bool keepExisting);
    void Discard();

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    FILE* m_stream = nullptr;
    const char* m_failedStep = "";
    bool m_installed = false;
};

// Replaces the file at the native path by content, with the same guarantee. 0 or an errno.
int ReplaceFileContent(const std::string& path, std::string_view content, mode_t mode);

// The permission bits a rewrite of the native target keeps: those of the existing file, or for a
// new one 0666 less the process's umask.
mode_t ReplacementMode(const std::string& target);

}  // namespace platform
