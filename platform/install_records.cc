// Reading the installation records folder.
#include "platform/install_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kDefaultRecordsFolder[] = "/var/lib/webdb/installed";
// A record is two short lines; anything beyond this is not looked at.
constexpr size_t kMaxRecordFile = 16384;

std::string ReadHead(const std::string& path) {
    std::string text;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO without a writer; the fstat check then passes regular files only.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        while (text.size() < kMaxRecordFile) {
            // The smaller size keeps text within kMaxRecordFile, reached after four full reads of
            // 4096 bytes. A read error ends the loop like end of file and keeps what was read.
            ssize_t n = read(fd, buf, std::min(sizeof buf, kMaxRecordFile - text.size()));
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return text;
}

}  // namespace

InstallRecord ParseInstallRecord(std::string_view text) {
    InstallRecord record;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed; the emptied view then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first '=' splits the line, so "UninstallString=x --a=b" keeps "x --a=b" as its
        // value.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        // An overlong value counts as empty rather than being cut short. As a later line replaces
        // an earlier one with the same key, it also clears a value already set.
        if (value.size() > kMaxRecordValue) value = {};
        if (key == "DisplayName") record.display_name = value;
        else if (key == "UninstallString") record.uninstall_command = value;
    }
    return record;
}

std::vector<InstallRecord> ReadInstallRecords() {
    const char* env = getenv(kInstallRecordsVariable);
    std::string folder = env && *env ? env : kDefaultRecordsFolder;
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(dir);
    }
    // readdir promises no order; sorting by file name makes the result repeatable.
    std::sort(names.begin(), names.end());
    std::vector<InstallRecord> records;
    for (const std::string& name : names) {
        InstallRecord record = ParseInstallRecord(ReadHead(folder + "/" + name));
        // An unreadable or empty file yields no display name, so it is dropped here too.
        if (!record.display_name.empty()) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace platform
