// Share modes, durable renames and deletes, and the path form of the system's file layer, on Linux.
// Every path taken here is in the system's form: Shift_JIS text with '/' or '\\' separators.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/file_io.h"

namespace platform {

// What other opens of the same file are refused while this one is held.
enum class ShareMode { kDenyNone, kDenyWrite, kDenyRead, kDenyAll };

struct OpenRequest {
    int access = 0;          // O_RDONLY, O_WRONLY or O_RDWR
    bool create = false;     // create when missing
    bool truncate = false;   // empty an existing file (only ever after the lock is held)
    bool exclusive = false;  // with create: fail when the file exists
    bool append = false;
    mode_t permission = 0666;
    ShareMode share = ShareMode::kDenyNone;
};

// Opens a file and takes the lock that stands for its share mode, without waiting.
// Returns the descriptor, or -1 with errno set: EWOULDBLOCK when another open's share mode
// conflicts (the caller retries as it sees fit), EISDIR for a folder. *created tells whether
// this call made the file.
int OpenShared(const char* path, const OpenRequest& request, bool* created = nullptr);

// Tests only: called with the native path between the open and the lock of every OpenShared,
// where another process could swap the file out. Null (the default) calls nothing.
using BeforeLockHook = void (*)(const char* nativePath);
void SetBeforeLockHook(BeforeLockHook hook);

// The path with its separators as Linux wants them: every '\\' that is a character of its own
// becomes '/'; the second byte 0x5C of a double-byte Shift_JIS character stays.
std::string NativePath(const char* path);

// Renames from to to: replacing an existing to atomically (rename(2)), or failing with EEXIST
// when keepExisting and to exists. Both folders are synced afterwards (false when a sync
// failed, though the rename is done). Through FileIO.
bool RenamePath(const char* from, const char* to, bool keepExisting);

// Deletes a file (not a folder) and syncs its folder, through FileIO. Linux removes the name
// even while other processes hold the file, whatever their share mode; a caller that must not
// remove a file in use holds it deny-all while it removes it.
bool RemovePath(const char* path);

// Removes everything inside a folder: files first, then subfolders recursively. A symbolic
// link is removed as a link and never followed, so nothing outside the tree is touched.
// Stops at the first file that cannot be removed (folders are then left alone). False on failure.
bool RemoveDirectoryContents(const char* path);

}  // namespace platform
