// "LibraryLog": request arguments into the operation-log writers, the log settings and the
// download of the log files.
#include "admin/library_log_command.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "admin/library_log.h"
#include "model/library_log.h"
#include "objstore/object.h"
#include "pages/form_readers.h"
#include "platform/file_io.h"
#include "platform/share_file.h"
#include "platform/std_output.h"
#include "records/record_log.h"
#include "server/administrators.h"
#include "server/cgi_args.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

// Turns a method name from the caller into one operation-log line, a change of the log settings or
// a download of the day files. The list below feeds both the dispatch in Call and the names in
// MethodNames, so a method added here appears in both. The logging methods take the library from
// the request and the rest from their positional arguments, fill a writer and call its Write last,
// returning the empty value. The download instead lists the library's folder, sorts the days found
// and copies those in range to the response one after the other.
#define LIBRARY_LOG_METHOD_ROWS(X)                         \
    X("LogRecordList", LogRecordListMethod)                \
    X("LogRecordView", LogRecordViewMethod)                \
    X("LogTotaling", LogTotalingMethod)                    \
    X("LogExportCSV", LogExportCSVMethod)                  \
    X("LogExportXML", LogExportXMLMethod)                  \
    X("LogMailRecord", LogMailRecordMethod)                \
    X("LogRecordCopy", LogRecordCopyMethod)                \
    X("LogExportTotalingCSV", LogExportTotalingCSVMethod)  \
    X("SetLogConf", SetLogConfMethod)                      \
    X("OutputLog", OutputLogMethod)                        \
    X("LogExportRSS", LogExportRSSMethod)

#define LIBRARY_LOG_ROW(name, fn) {name, &HDBLibraryLogCommand::fn},

namespace {

// Callers may leave off trailing arguments: an index past the end reads as the empty value instead
// of reaching outside the list.
const HValue& LogArgument(HArgs& args, int32_t index) {
    return index < args.GetCount() ? args.GetAt(index) : HValue::Empty();
}

int32_t LogNumber(HArgs& args, int32_t index) { return LogArgument(args, index).AsInt(); }

// A number where a text value (even "") counts as none.
int32_t LogNumberNotText(HArgs& args, int32_t index) {
    // The type decides, not the content: a number 12 gives 12, but the text "12" gives 0.
    const HValue& value = LogArgument(args, index);
    return value.GetType() == kValueString ? 0 : value.AsInt();
}

// The query id and search text that several methods take at index and index + 1.
void SetLogSelection(HDBSelectionLogWriter& writer, HArgs& args, int32_t index) {
    // The two are set independently. An empty or text query id leaves the writer's id untouched,
    // while the search text is still taken from the next argument; with index 1 these are
    // arguments 1 and 2.
    const HValue& query = LogArgument(args, index);
    if (!query.IsEmpty() && query.GetType() != kValueString) writer.SetQueryId(query.AsInt());
    const HValue& text = LogArgument(args, index + 1);
    if (!text.IsEmpty()) writer.SetSearchText(ValueText(text).c_str());
}

}  // namespace

const HValue& HDBLibraryLogCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBLibraryLogCommand> kRows[] = {LIBRARY_LOG_METHOD_ROWS(LIBRARY_LOG_ROW)};
    // An unknown name is no error here: it falls through to the empty value.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

std::span<const char* const> HDBLibraryLogCommand::MethodNames() {
    static constexpr const char* kNames[] = {LIBRARY_LOG_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// The library is the request's "DID", never one of the method's own arguments, so argument
// numbering below starts after it.
int32_t HDBLibraryLogCommand::Library() { return ArgumentValue(System().GetRequest().GetArgs(), "DID").AsInt(); }

const HValue& HDBLibraryLogCommand::LogRecordListMethod(HArgs& args) {
    HDBRecordListLogWriter writer(Library(), LogNumberNotText(args, 0));
    SetLogSelection(writer, args, 1);
    const HValue& key = LogArgument(args, 3);
    const HValue& ascending = LogArgument(args, 4);
    // Either argument alone is enough to set both sort values; without both, the writer keeps its
    // own sort defaults.
    if (!key.IsEmpty() || !ascending.IsEmpty()) {
        writer.SetSortKey(ValueText(key).c_str());
        writer.SetAscending(ascending.AsInt());
    }
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogRecordViewMethod(HArgs& args) {
    HDBRecordViewLogWriter(Library(), LogNumber(args, 0), LogNumberNotText(args, 1)).Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogTotalingMethod(HArgs& args) {
    HDBTotalingLogWriter writer(Library(), LogNumber(args, 0));
    SetLogSelection(writer, args, 1);
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogExportCSVMethod(HArgs& args) {
    // A command-line job has its own kind of line, which carries no selection, so the arguments
    // are not read at all.
    if (System().HasCommandLineJob()) {
        HDBExportCommandLineCSVLogWriter(Library()).Write();
        return HValue::Empty();
    }
    HDBExportCSVLogWriter writer(Library());
    SetLogSelection(writer, args, 0);
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogExportXMLMethod(HArgs& args) {
    HDBExportXMLLogWriter writer(Library());
    SetLogSelection(writer, args, 0);
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogMailRecordMethod(HArgs& args) {
    HDBMailRecordLogWriter(Library(), LogNumber(args, 0)).Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogRecordCopyMethod(HArgs& args) {
    HDBRecordCopyLogWriter writer(Library());
    const HValue& copier = LogArgument(args, 0);
    // As with query ids, a copier given as text counts as none. The selection then takes arguments
    // 1 and 2, which leaves the count at 3.
    if (!copier.IsEmpty() && copier.GetType() != kValueString) writer.SetCopierId(copier.AsInt());
    SetLogSelection(writer, args, 1);
    writer.SetCount(LogNumber(args, 3));
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogExportTotalingCSVMethod(HArgs& args) {
    HDBExportTotalingLogWriter writer(Library(), LogNumber(args, 0));
    SetLogSelection(writer, args, 1);
    writer.Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::SetLogConfMethod(HArgs& args) {
    HDBSystem& system = System();
    HCGIArgs& request = system.GetRequest().GetArgs();
    const int32_t library = Library();
    HDBLibraryLogConf* conf = nullptr;
    if (LogNumber(args, 0) != 0) {
        conf = GetOrCreateLibraryLogConf(library);
        conf->SetProperty("LibraryAdmin", ArgumentValue(request, "LibraryAdmin").AsInt());
    } else {
        HDBAdmin& admin = system.GetDBAdmin();
        admin.Load();
        if (!admin.IsDenied()) {
            conf = GetOrCreateLibraryLogConf(library);
            conf->SetProperty("LibraryAdmin", 1);
        } else {
            // Looked up without creating, so that null still tells a library with no settings yet
            // from one whose "LibraryAdmin" is 0. The refusal comes before anything is stored,
            // leaving the settings as they were.
            conf = GetLibraryLogConf(library);
            if (conf != nullptr && conf->GetProperty("LibraryAdmin").AsInt() == 0)
                throw HServerException(HErrorCode::kLibraryLogLocked);
            // First settings start with "LibraryAdmin" 1, so a later call on this path is not
            // refused. Existing settings keep their value.
            if (conf == nullptr) {
                conf = GetOrCreateLibraryLogConf(library);
                conf->SetProperty("LibraryAdmin", 1);
            }
        }
    }
    // Every kind is stored on each call, not just the ones the request names, so a caller has to
    // send the whole set.
    for (const char* key : LibraryLogKinds()) conf->SetProperty(key, ArgumentValue(request, key).AsInt());
    HDBLibraryLogConfLogWriter(library).Write();
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::OutputLogMethod(HArgs& args) {
    // A missing date is read from the empty value; Output checks both dates before the response
    // begins.
    HDBLibraryLogStream(Library(), System()).Output(LogArgument(args, 0).AsDate(), LogArgument(args, 1).AsDate());
    return HValue::Empty();
}

const HValue& HDBLibraryLogCommand::LogExportRSSMethod(HArgs& args) {
    HDBExportRSSLogWriter(Library(), LogNumber(args, 0)).Write();
    return HValue::Empty();
}

// ---- The download

void HDBLibraryLogStream::Output(const HDate& first, const HDate& last) {
    // Checked before a byte goes out, so that a refusal is a whole error page.
    if (!first.IsValidDate() || !last.IsValidDate() || first.Compare(last) > 0)
        throw HServerException(HErrorCode::kInvalidDate);
    std::vector<HDate> days;
    std::string folder;
    LibraryLogName().GetFolderPath(m_library, folder);
    EnumerateDirectory(
        (folder + "/*").c_str(), kListFiles,
        [](const char* path, int32_t, void* data) -> int32_t {
            const char* slash = std::strrchr(path, '/');
            HDate date{};
            if (LibraryLogName().ParseFileName(slash != nullptr ? slash + 1 : path, date))
                static_cast<std::vector<HDate>*>(data)->push_back(date);
            return 1;
        },
        &days);
    // A directory listing promises no order, and the files are sent as one stream, so sorting is
    // what makes the lines run from oldest to newest day.
    std::sort(days.begin(), days.end(), [](const HDate& a, const HDate& b) { return a.Compare(b) < 0; });
    platform::TextModeOutput& out = m_system.BeginFileResponse();
    // Both ends count: with files for the 1st, 3rd and 5th, asking for the 3rd to the 5th sends
    // two.
    for (const HDate& day : days)
        if (day.Compare(first) >= 0 && day.Compare(last) <= 0)
            CopyFile(LibraryLogName().GetFilePathText(m_library, day), out);
    out.Flush();
    // Text mode returns only after the flush, so file bytes still held in the output are not
    // written under its rules.
    out.SetBinary(false);
}

// The path is a reference to the text LibraryLogName() keeps, overwritten by its next
// GetFilePathText; nothing in here may make that call before the file is open.
void HDBLibraryLogStream::CopyFile(const std::string& path, platform::TextModeOutput& out) {
    platform::OpenRequest open;
    open.access = O_RDONLY;
    const int fd = platform::OpenShared(path.c_str(), open);
    // A day file can be pruned between the listing and this open; that day is left out and the
    // download goes on with the next.
    if (fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = platform::FileIO().Read(fd, buffer, sizeof buffer);
        // Zero is the end of the file and a negative value a failed read; either ends this file's
        // copy, and the descriptor is still closed below.
        if (n <= 0) break;
        // Only the bytes just read go out: a file of 5000 bytes read in full blocks is written as
        // 4096 and then 904.
        out.Write(buffer, static_cast<size_t>(n));
    }
    platform::FileIO().Close(fd);
}
