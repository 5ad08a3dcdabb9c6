#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/share_file.h"

namespace platform {

bool FreeDiskBytes(const char* path, uint64_t& out) {
    struct statvfs st {};
    if (::statvfs(NativePath(path && *path ? path : ".").c_str(), &st) != 0) return false;
    out = uint64_t{st.f_bavail} * uint64_t{st.f_frsize};
    return true;
}

}  // namespace platform
