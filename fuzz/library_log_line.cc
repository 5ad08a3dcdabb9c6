// Arbitrary values as the fields of an operation-log line: the line is one line (its only LF
// ends it) that the system's CSV reader reads back as seven fields, equal to the values where
// they hold nothing but ASCII (a line break read back as LF); and arbitrary names through the
// log's file-name parser, which takes only the names the log itself makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "admin/library_log.h"
#include "fuzz/fuzz_target.h"
#include "server/csv_reader.h"

namespace fuzz_library_log_line {

std::string LogLineTempPath() {
    static std::string path = "/tmp/webdb-fuzz-log-" + std::to_string(getpid());
    return path;
}

bool IsPlainAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The value as the reader gives it back: every line break one LF.
std::string ReadBack(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += '\n';
        } else {
            out += value[i];
        }
    }
    for (size_t at; (at = out.find("&#010;")) != std::string::npos;) out.replace(at, 6, "\n");
    return out;
}

}  // namespace fuzz_library_log_line

FUZZ_TARGET(library_log_line) {
    using namespace fuzz_library_log_line;
    if (size > 65536) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The name parser: true only for "log" + a valid date + ".csv", which it gives back.
    HDBLibraryLogName names;
    HDate date{};
    if (names.ParseFileName(bytes.c_str(), date)) {
        char made[32];
        std::snprintf(made, sizeof made, "log%04d%02d%02d.csv", date.year, date.month, date.day);
        if (!date.IsValidDate() || bytes != made) std::abort();
    }

    // Seven values separated by NUL bytes; missing ones are empty.
    std::string fields[7];
    size_t at = 0;
    for (int i = 0; i < 7 && at <= bytes.size(); ++i) {
        const size_t end = std::min(bytes.find('\0', at), bytes.size());
        fields[i] = bytes.substr(at, end - at);
        at = end + 1;
    }
    const std::string line = FormatLogLine(fields);
    if (line.size() < 2 || line.find('\n') != line.size() - 1 || line.compare(line.size() - 2, 2, "\r\n") != 0)
        std::abort();
    FILE* file = std::fopen(LogLineTempPath().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    HCSVReader reader(LogLineTempPath().c_str());
    if (!reader.ReadRecord() || reader.GetCount() != 7) std::abort();
    int i = 0;
    for (HStringList::Node* p = reader.GetHeadPosition(); p != nullptr; ++i) {
        const HString& got = reader.GetNext(p);
        const std::string text(got.GetText(), static_cast<size_t>(got.GetLength()));
        if (IsPlainAscii(fields[i]) && text != ReadBack(fields[i])) std::abort();
    }
    reader.ReleaseRecord();
    if (reader.ReadRecord()) std::abort();
    std::remove(LogLineTempPath().c_str());
    return 0;
}
