// Free disk space of the file system that holds a path.
#pragma once

#include <cstdint>

namespace platform {

// Bytes available to an unprivileged caller; false when the file system cannot be asked.
bool FreeDiskBytes(const char* path, uint64_t& out);

// Tests only: answers in place of the file system for every FreeDiskBytes of the process (the
// same contract; a test build of the program installs one to stand for a nearly full disk).
// Null (the default) asks the file system.
using FreeDiskBytesHook = bool (*)(const char* path, uint64_t& out);
void SetFreeDiskBytesHook(FreeDiskBytesHook hook);

}  // namespace platform
