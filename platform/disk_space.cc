/*
 * Reports the bytes an unprivileged caller may still use on the file system holding a path, unless
 * an installed hook answers instead.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/share_file.h"

namespace platform {

namespace {
FreeDiskBytesHook g_freeDiskBytesHook = nullptr;
}  // namespace

void SetFreeDiskBytesHook(FreeDiskBytesHook hook) { g_freeDiskBytesHook = hook; }

bool FreeDiskBytes(const char* path, uint64_t& out) {
    if (g_freeDiskBytesHook != nullptr) return g_freeDiskBytesHook(path, out);
    struct statvfs st {};
    if (::statvfs(NativePath(path && *path ? path : ".").c_str(), &st) != 0) return false;
    // f_bavail counts units of f_frsize; both are widened first so that the product is 64-bit.
    out = uint64_t{st.f_bavail} * uint64_t{st.f_frsize};
    return true;
}

}  // namespace platform
