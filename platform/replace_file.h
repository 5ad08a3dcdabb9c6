// Rewriting a file so that a crash at any point leaves either its old or its new content.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// A hidden temporary beside the target that is renamed over it on Commit. Until Commit
// succeeds the target is untouched; the destructor removes an uncommitted temporary.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the temporary in the target's folder with the given permission bits.
    // Returns 0 or the errno of the failing step.
    int Open(const std::string& target, mode_t mode);
    FILE* stream() const { return stream_; }

    // Flushes, syncs and closes the temporary, renames it over the target and syncs the
    // folder. Returns 0 or an errno; failed_step() then names the call that failed.
    int Commit();
    const char* failed_step() const { return failed_step_; }

private:
    int Fail(const char* step, int err);

    std::string target_;
    std::string temp_;
    FILE* stream_ = nullptr;
    const char* failed_step_ = "";
};

// Replaces the file at path by content, with the same guarantee. Returns 0 or an errno.
int ReplaceFileContent(const std::string& path, std::string_view content, mode_t mode);

// Flushes a folder's entries (after creating, renaming or deleting in it). 0 or an errno.
int SyncFolder(const std::string& folder);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

}  // namespace platform
