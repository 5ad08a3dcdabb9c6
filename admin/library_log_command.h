// "LibraryLog" of "Command": the log lines of operations that only the templates see (lists,
// records, totalings, exports, the mail import, record copies), the library's log settings, and
// its log files of a range of days as the response body. Every method works on the library of
// the request argument "DID" and answers the empty value; none checks rights (the page's gate
// does).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objstore/dispatch.h"
#include "pages/command_base.h"
#include "tktools/date_time.h"

class HCGIArgs;
class HDBSystem;
namespace platform {
class TextModeOutput;
}

// Sends a library's day files of a range, in date order, byte for byte.
class HDBLibraryLogStream {
public:
    HDBLibraryLogStream(int32_t library, HDBSystem& system) : m_library(library), m_system(system) {}
    virtual ~HDBLibraryLogStream() = default;
    // Both days valid and first not after last, else kInvalidDate before anything is sent; then
    // what the response buffered goes out, buffering ends, and the day files present in the
    // range follow (a file that cannot be opened is skipped). Only the files of the folder are
    // visited, however long the range.
    virtual void Output(const HDate& first, const HDate& last);
    virtual int32_t GetLibraryId() { return m_library; }

private:
    void CopyFile(const std::string& path, platform::TextModeOutput& out);
    int32_t m_library;
    HDBSystem& m_system;
};

class HDBLibraryLogCommand : public HDBBaseCommand {
public:
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Library();

    // s0 view id (a text counts as 0), s1 query id, s2 search text, s3 sort key, s4 ascending
    // (the sort is set when s3 or s4 is given).
    const HValue& LogRecordListMethod(HArgs& args);
    // s0 record, s1 form view id (a text counts as 0).
    const HValue& LogRecordViewMethod(HArgs& args);
    // s0 totaling id, s1 query id, s2 search text.
    const HValue& LogTotalingMethod(HArgs& args);
    // s0 query id, s1 search text; a command-line job logs its own export without details.
    const HValue& LogExportCSVMethod(HArgs& args);
    const HValue& LogExportXMLMethod(HArgs& args);
    // s0 the number of records made from mail.
    const HValue& LogMailRecordMethod(HArgs& args);
    // s0 copy definition id, s1 query id, s2 search text, s3 records copied.
    const HValue& LogRecordCopyMethod(HArgs& args);
    // s0 totaling id, s1 query id, s2 search text.
    const HValue& LogExportTotalingCSVMethod(HArgs& args);
    // s0 not 0: the settings made when missing and "LibraryAdmin" taken from the request. s0 0:
    // a database administrator unlocks them ("LibraryAdmin" 1); anybody else is refused with
    // kLibraryLogLocked when they are locked ("LibraryAdmin" 0), nothing changed. Then every
    // kind's switch from the request argument of its name (missing: off), and the settings'
    // line, which is always written.
    const HValue& SetLogConfMethod(HArgs& args);
    // s0 first day, s1 last day: HDBLibraryLogStream::Output.
    const HValue& OutputLogMethod(HArgs& args);
    // s0 feed id.
    const HValue& LogExportRSSMethod(HArgs& args);
};
