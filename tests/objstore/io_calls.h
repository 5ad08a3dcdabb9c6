// A file I/O double for tests that count what reaches the files: the positions of every
// positioned read and write, passed on to the real files.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file_io.h"

class HPositionRecordingIO : public platform::HFileIO {
public:
    ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset) override {
        reads.push_back(static_cast<int64_t>(offset));
        return HFileIO::ReadAt(fd, buffer, count, offset);
    }
    ssize_t WriteAt(int fd, const void* buffer, size_t count, off_t offset) override {
        writes.push_back(static_cast<int64_t>(offset));
        return HFileIO::WriteAt(fd, buffer, count, offset);
    }
    // Runs call with this double installed, then puts back the one it replaced.
    template <typename Call>
    void During(Call call) {
        platform::HFileIO* before = platform::InstallFileIO(this);
        try {
            call();
        } catch (...) {
            platform::InstallFileIO(before);
            throw;
        }
        platform::InstallFileIO(before);
    }
    std::vector<int64_t> reads, writes;
};
