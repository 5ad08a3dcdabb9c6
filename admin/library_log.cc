// The operation-log files: paths, the appended lines, pruning, and the log that app/ installs.
#include "admin/library_log.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/user_directory.h"
#include "objstore/object.h"
#include "platform/file_io.h"
#include "platform/share_file.h"
#include "records/record_log.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/system_log.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr int kLogOpenTries = 10;
constexpr int kLogOpenWaitMs = 100;

std::string LogProgramDirectory() { return RequireDBSystem().GetProgramDirectory(); }

// Marks the request whose lost line is on record already.
class HLogLossReported : public HObject {};

bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// What a field does with each byte: kKept writes it as it is, alone (any ASCII byte but the
// double quote and the line breaks, and the half-width katakana); kLead begins a two-byte
// character; kTurned is written otherwise (a quote doubled, a line break as "&#010;", '?').
enum LogByte : unsigned char { kKept, kLead, kTurned };

struct LogByteTable {
    LogByte kind[256];
    constexpr LogByteTable() : kind() {
        for (int c = 0; c < 256; ++c) {
            const bool kept = c < 0x80 ? c != '"' && c != '\r' && c != '\n' : c >= 0xA1 && c <= 0xDF;
            kind[c] = kept ? kKept : IsSjisLeadByte(c) ? kLead : kTurned;
        }
    }
};
constexpr LogByteTable kLogBytes;

// Writes the field between its double quotes at out: at most 6 bytes for each byte of value
// (a lone line break becomes "&#010;") and the 2 quotes. The end of what it wrote.
char* PutLogField(char* out, std::string_view value) {
    *out++ = '"';
    const auto* in = reinterpret_cast<const unsigned char*>(value.data());
    const unsigned char* const end = in + value.size();
    while (in < end) {
        const unsigned char c = *in;
        const LogByte kind = kLogBytes.kind[c];
        if (kind == kKept) {
            *out++ = static_cast<char>(c);
            ++in;
            continue;
        }
        if (kind == kLead && in + 1 < end && IsTrailByte(in[1])) {
            *out++ = static_cast<char>(c);
            *out++ = static_cast<char>(in[1]);
            in += 2;
            continue;
        }
        if (c == '"') {
            *out++ = '"';
            *out++ = '"';
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && in + 1 < end && in[1] == '\n') ++in;
            std::memcpy(out, "&#010;", 6);
            out += 6;
        } else {
            // A lead byte without its second byte, or a byte that begins no character.
            *out++ = '?';
        }
        ++in;
    }
    *out++ = '"';
    return out;
}

// The fields as FormatLogLine writes them into line (its bytes replaced), after head, the
// leading fields already written as they go in a line; written in place into room for the
// longest line they can make.
void FormatLogLineInto(std::string& line, std::string_view head, std::span<const std::string_view> fields) {
    size_t most = head.size() + 2 + fields.size();
    for (std::string_view field : fields) most += field.size() * 6 + 2;
    line.resize(most);
    char* const start = line.data();
    if (!head.empty()) std::memcpy(start, head.data(), head.size());
    char* out = start + head.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) *out++ = ',';
        out = PutLogField(out, fields[i]);
    }
    *out++ = '\r';
    *out++ = '\n';
    line.resize(static_cast<size_t>(out - start));
}

// The system-log entry of a lost line, once per request; an entry that cannot be written is lost.
void ReportLostLine(int32_t library, const char* key) {
    try {
        HRequest& request = RequireDBSystem().GetRequest();
        HCreatedObjects& created = request.GetCreatedObjects();
        if (created.Find<HLogLossReported>() != nullptr) return;
        created.Add(std::make_unique<HLogLossReported>());
        if (HObject* entry = WriteLibrarySystemLog(kSyslogLibraryLogDropped, library))
            entry->SetProperty("LogKey", key != nullptr ? key : "");
    } catch (const HException&) {
    }
}

// The request's date and time as the lines begin with them (two quoted fields, each followed
// by its comma), written once and kept for the later lines of the same second.
struct LogMoment {
    HDateTime at{};
    bool made = false;
    // Digits and separators go in as they are: two texts of at most 31 bytes, quoted.
    char head[80] = "";
    size_t headLength = 0;
};

const LogMoment& LogMomentOf(const HDateTime& now) {
    static LogMoment moment;
    if (!moment.made || moment.at.date.Compare(now.date) != 0 || moment.at.time.hour != now.time.hour ||
        moment.at.time.minute != now.time.minute || moment.at.time.second != now.time.second) {
        char date[32], time[32];
        std::snprintf(date, sizeof date, "%04d/%02d/%02d", now.date.year, now.date.month, now.date.day);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.time.hour, now.time.minute, now.time.second);
        char* out = PutLogField(moment.head, date);
        *out++ = ',';
        out = PutLogField(out, time);
        *out++ = ',';
        moment.headLength = static_cast<size_t>(out - moment.head);
        moment.at = now;
        moment.made = true;
    }
    return moment;
}

std::string ValueOf(HObject* user, const char* name) {
    if (user == nullptr) return std::string();
    const char* text = user->GetProperty(name).AsString();
    return text != nullptr ? text : "";
}

}  // namespace

// ---- Paths

void HDBLibraryLogName::GetFilePath(int32_t library, const HDate& date, std::string& out) {
    GetFolderPath(library, out);
    // "/log%04d%02d%02d.csv" without a format call, as every logged operation makes this path;
    // the dates given are valid ones.
    char name[] = "/log00000000.csv";
    int32_t value = date.year % 10000 * 10000 + date.month % 100 * 100 + date.day % 100;
    for (int i = 11; i >= 4; --i, value /= 10) name[i] = static_cast<char>('0' + value % 10);
    out += name;
}

const std::string& HDBLibraryLogName::GetFilePathText(int32_t library, const HDate& date) {
    GetFilePath(library, date, m_text);
    return m_text;
}

void HDBLibraryLogName::GetFolderPath(int32_t library, std::string& out) {
    // Into the caller's string, which keeps its buffer from the last line.
    out.assign(RequireDBSystem().GetProgramDirectory());
    out += "tva/file/DB/logs/";
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, library).ptr);
}

bool HDBLibraryLogName::ParseFileName(const char* name, HDate& date) {
    // Only the names this log makes: anything else in the folder is no log file and stays.
    if (name == nullptr || std::strlen(name) != 15 || std::strncmp(name, "log", 3) != 0 ||
        std::strcmp(name + 11, ".csv") != 0)
        return false;
    int32_t parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    const char* p = name + 3;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < widths[i]; ++k, ++p) {
            if (*p < '0' || *p > '9') return false;
            parts[i] = parts[i] * 10 + (*p - '0');
        }
    HDate parsed{};
    parsed.year = static_cast<int16_t>(parts[0]);
    parsed.month = static_cast<int8_t>(parts[1]);
    parsed.day = static_cast<int8_t>(parts[2]);
    if (!parsed.IsValidDate()) return false;
    date = parsed;
    return true;
}

HDBLibraryLogName& LibraryLogName() {
    static HDBLibraryLogName name;
    return name;
}

// ---- Files

bool EnsureLogFolder(int32_t library) {
    std::string path = LogProgramDirectory() + "tva/file";
    for (const std::string& level : {std::string("DB"), std::string("logs"), std::to_string(library)}) {
        path += "/" + level;
        if (IsDirectory(path.c_str())) continue;
        if (!MakeDirectory(path.c_str(), 0) && !IsDirectory(path.c_str())) return false;
    }
    return true;
}

bool RemoveLogFile(int32_t library, const HDate& date) {
    return platform::RemovePath(LibraryLogName().GetFilePathText(library, date).c_str());
}

int32_t DeleteLogFiles(int32_t library, const HDate& limit) {
    if (!EnsureLogFolder(library)) return -1;
    std::string folder;
    LibraryLogName().GetFolderPath(library, folder);
    struct Walk {
        int32_t library;
        const HDate& limit;
        int32_t removed = 0;
    } walk{library, limit};
    const int32_t listed = EnumerateDirectory(
        (folder + "/*").c_str(), kListFiles,
        [](const char* path, int32_t, void* data) -> int32_t {
            auto& w = *static_cast<Walk*>(data);
            const char* slash = std::strrchr(path, '/');
            HDate date{};
            if (LibraryLogName().ParseFileName(slash != nullptr ? slash + 1 : path, date) &&
                date.Compare(w.limit) <= 0 && RemoveLogFile(w.library, date))
                ++w.removed;
            return 1;
        },
        &walk);
    return listed ? walk.removed : -1;
}

bool AppendLogLine(int32_t library, const HDate& day, const std::string& line) {
    const std::string& made = LibraryLogName().GetFilePathText(library, day);
    // The path is turned only when it holds a 0x5C byte: most lines open it as it was made.
    std::string turned;
    if (made.find('\\') != std::string::npos) turned = platform::NativePath(made.c_str());
    const std::string& path = turned.empty() ? made : turned;
    // No share lock: appenders never exclude each other, and nobody locks a log file against
    // them. A day file removed while a line goes in loses that line, as a removal a moment
    // later would have.
    auto open = [&path] { return platform::FileIO().Open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666); };
    int fd = open();
    // The folders are looked at only when the open fails: a day's later lines cost the open alone.
    if (fd < 0) {
        if (!EnsureLogFolder(library)) return false;
        fd = open();
    }
    for (int attempt = 1; fd < 0 && attempt < kLogOpenTries; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLogOpenWaitMs));
        fd = open();
    }
    if (fd < 0) return false;
    // One write: with O_APPEND the kernel puts it whole at the end, whoever else appends.
    const ssize_t written = platform::FileIO().Write(fd, line.data(), line.size());
    const bool closed = platform::FileIO().Close(fd) == 0;
    return written == static_cast<ssize_t>(line.size()) && closed;
}

std::string FormatLogLine(const std::string (&fields)[7]) {
    const std::string_view views[7] = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
    std::string line;
    FormatLogLineInto(line, {}, views);
    return line;
}

// ---- The installed log

bool HDBLibraryLog::WriteLine(int32_t library, const char* key, const char* operation, const char* details) {
    bool written = false;
    try {
        HDBSystem& system = RequireDBSystem();
        const HDateTime& now = system.GetRequestDateTime();
        const LogMoment& moment = LogMomentOf(now);
        const char* address = std::getenv("REMOTE_ADDR");
        HObject* user = HDBUserDirectory::Require().GetCurrentUser();
        const std::string account = ValueOf(user, "Account"), name = ValueOf(user, "Name");
        const std::string_view fields[5] = {address != nullptr ? address : "", account, name,
                                            operation != nullptr ? operation : "", details != nullptr ? details : ""};
        // One buffer for the lines of the process: a line costs no allocation of its own.
        thread_local std::string line;
        FormatLogLineInto(line, std::string_view(moment.head, moment.headLength), fields);
        written = AppendLogLine(library, now.date, line);
    } catch (const HException&) {
        written = false;
    }
    if (!written) ReportLostLine(library, key);
    return written;
}

void HDBLibraryLog::WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& details) {
    HDBReplaceLogWriter writer(library, field);
    writer.SetBeforeText(details.oldText);
    writer.SetAfterText(details.newText);
    writer.SetSetValue(details.overwrite);
    writer.SetQueryId(details.queryId);
    writer.SetSearchText(details.searchText);
    writer.SetEndCount(details.count);
    writer.Write();
}

void HDBLibraryLog::WriteDeleteAll(int32_t library, int32_t queryId, const char* searchText, int32_t count) {
    HDBDeleteAllLogWriter writer(library);
    writer.SetQueryId(queryId);
    if (queryId == 0) writer.SetSearchText(searchText);
    writer.SetEndCount(count);
    writer.Write();
}

void HDBLibraryLog::WriteReLookup(int32_t library, int32_t relation, int32_t queryId, const char* searchText,
                                  int32_t count) {
    HDBReLookupLogWriter writer(library, relation);
    writer.SetQueryId(queryId);
    writer.SetSearchText(searchText);
    writer.SetEndCount(count);
    writer.Write();
}

void HDBLibraryLog::WriteAddRecordComment(int32_t library, int32_t record, int32_t comment) {
    HDBAddRecordCommentLogWriter(library, record, comment).Write();
}

void HDBLibraryLog::WriteDeleteRecordComment(int32_t library, int32_t record, int32_t comment) {
    HDBDeleteRecordCommentLogWriter(library, record, comment).Write();
}

void HDBLibraryLog::WriteExportQel(int32_t library) { HDBExportQelLogWriter(library).Write(); }

void HDBLibraryLog::WriteImportCSV(int32_t library, int32_t count) { HDBImportCSVLogWriter(library, count).Write(); }

void HDBLibraryLog::WriteImportCommandLineCSV(int32_t library, int32_t count) {
    HDBImportCommandLineCSVLogWriter(library, count).Write();
}

void HDBLibraryLog::DeleteLogFilesThrough(const HDate& date) {
    // An installation without libraries has nothing to prune.
    HCollection* list = AsCollection(GetDBRoot()->GetObject("Databases"));
    bool failed = false;
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* entry = it->Next();
        if (entry == nullptr) continue;
        if (DeleteLogFiles(static_cast<int32_t>(entry->GetID()), date) < 0) failed = true;
    }
    if (failed) throw HServerException(HErrorCode::kFileWriteFailed);
}
