// Fuzz target: line reading and the two-way file cursor over arbitrary bytes, checked against a
// plain split of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "tktools/cfxfile.h"

namespace fuzz_line_reader {

int FileWith(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("line_reader", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// The lines as the reader must give them: split at LF, a CR just before the LF is part of the
// line end, a last piece without LF is a line of its own.
std::vector<std::string> Expected(const std::string& bytes, bool keep) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        std::string line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (keep) line.push_back('\n');
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

}  // namespace fuzz_line_reader

FUZZ_TARGET(line_reader) {
    using namespace fuzz_line_reader;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int keep = 0; keep < 2; ++keep) {
        HStdioFile file;
        if (!file.Attach(FileWith(data, size), OpenRead | OpenBinary, nullptr)) std::abort();
        std::vector<std::string> got;
        HString line;
        while (file.ReadString(line, keep)) got.push_back(std::string(line.GetText(), line.GetLength()));
        if (got != Expected(bytes, keep != 0)) std::abort();
        file.Close();
    }

    // ReadLine in small pieces never overruns its buffer; the marker check rewinds safely.
    {
        HStdioFile file;
        if (!file.Attach(FileWith(data, size), OpenRead | OpenBinary, nullptr)) std::abort();
        char buf[7];
        while (file.ReadLine(buf, sizeof buf, 1)) {
        }
        file.HasMarkerLine(";", "coding: utf-8");
    }

    // The cursor walks the bytes forwards and back again.
    HFile file;
    std::string path = "/dev/fd/" + std::to_string(FileWith(data, size));
    int fd = std::stoi(path.substr(8));
    if (!file.Open(path.c_str(), OpenRead | OpenBinary, nullptr)) std::abort();
    ::close(fd);
    HFileIterator it(&file);
    for (size_t i = 0; i < size; ++i) {
        if (it.GetCurrent() != data[i] || it.GetPosition() != static_cast<int64_t>(i)) std::abort();
        it.Advance();
    }
    if (!it.IsAtEnd()) std::abort();
    for (size_t i = size; i-- > 0;)
        if (it.StepBack() != data[i]) std::abort();
    if (it.StepBack() != 0xFF) std::abort();
    return 0;
}
