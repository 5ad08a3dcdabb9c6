// The maintenance window and its file "maint".
#include "admin/maintenance_window.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "model/library_store.h"
#include "objstore/object.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "server/db_system.h"
#include "server/system_log.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

constexpr std::string_view kMaintenanceTitle = "Maintenance : File";

// CR and LF would end the key's or the message's line early: they are written as blanks.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// The lines of the file: split at LF, a CR before it dropped, text cut at a NUL.
std::vector<std::string_view> SplitMaintenanceLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty() && lines.size() < 4) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t nul = line.find('\0');
        if (nul != std::string_view::npos) line = line.substr(0, nul);
        lines.push_back(line);
    }
    return lines;
}

// Two characters after the tag as a two-digit number; a character past the line counts as the
// digit 0 and a missing tag as 0. Characters that are no digits give what their codes give, as
// the file was always read; a result no time part can hold makes the part invalid.
int8_t TagValue(std::string_view line, std::string_view tag) {
    size_t at = line.find(tag);
    if (at == std::string_view::npos) return 0;
    size_t first = at + tag.size();
    auto digit = [&](size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) - '0' : 0; };
    int value = digit(first) * 10 + digit(first + 1);
    return value >= 0 && value <= 127 ? static_cast<int8_t>(value) : int8_t{-1};
}

int MinuteOfDay(const HTime& time) { return time.hour * 60 + time.minute; }

}  // namespace

std::string FormatMaintenanceFile(const HMaintenanceWindow& window) {
    char times[64];
    std::snprintf(times, sizeof times, "sh=%02dsm=%02deh=%02dem=%02d", window.start.hour, window.start.minute,
                  window.end.hour, window.end.minute);
    std::string text(kMaintenanceTitle);
    text += "\r\n" + OneLine(window.key) + "\r\n" + times + "\r\n" + OneLine(window.message) + "\r\n";
    return text;
}

HMaintenanceWindow ParseMaintenanceFile(std::string_view bytes) {
    HMaintenanceWindow window;
    std::vector<std::string_view> lines = SplitMaintenanceLines(bytes);
    if (lines.size() > 1) window.key = std::string(lines[1]);
    if (lines.size() > 2) {
        std::string_view times = lines[2];
        window.start = HTime{TagValue(times, "sh="), TagValue(times, "sm="), 0, 0};
        window.end = HTime{TagValue(times, "eh="), TagValue(times, "em="), 0, 0};
    }
    if (lines.size() > 3) window.message = std::string(lines[3]);
    return window;
}

bool IsInMaintenanceWindow(const HMaintenanceWindow& window, const HTime& now) {
    if (!window.start.IsValid() || !window.end.IsValid() || window.key.empty()) return false;
    int start = MinuteOfDay(window.start);
    int end = MinuteOfDay(window.end);
    int at = MinuteOfDay(now);
    if (start < end) return start <= at && at <= end;
    // Only a hand-written file has an end not after its start: the window runs across midnight.
    return at >= start || at <= end;
}

HDBMaintenance::HDBMaintenance(std::string path) : m_path(std::move(path)) {
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_window = ParseMaintenanceFile(bytes);
}

bool HDBMaintenance::IsInMaintenanceTime(const HDateTime& now) { return IsInMaintenanceWindow(m_window, now.time); }

void HDBMaintenance::Save(const HMaintenanceWindow& window) {
    if (!window.start.IsValid()) throw HServerException(HErrorCode::kInvalidStartTime);
    if (!window.end.IsValid()) throw HServerException(HErrorCode::kInvalidTime);
    if (window.start.Compare(window.end) >= 0) throw HServerException(HErrorCode::kTimeWindowInvalid);
    std::string text = FormatMaintenanceFile(window);
    if (int err = platform::ReplaceFileContent(m_path, text, platform::ReplacementMode(m_path)); err != 0) {
        errno = err;
        throw HFileException("Maintenance", __LINE__, GetFileErrorCause());
    }
    m_window = ParseMaintenanceFile(text);
    HObject* entry = RequireDBSystem().WriteSystemLog(kSyslogMaintenanceSet);
    entry->SetProperty("StartTime", window.start);
    entry->SetProperty("EndTime", window.end);
}

void HDBMaintenance::Cancel() {
    if (::unlink(m_path.c_str()) == 0) platform::SyncParentDirectory(m_path.c_str());
    m_window = HMaintenanceWindow();
    RequireDBSystem().WriteSystemLog(kSyslogMaintenanceCancelled);
}

std::unique_ptr<HMaintenance> HDBMaintenanceFactory::Create(const std::string& path) {
    return std::make_unique<HDBMaintenance>(path);
}
