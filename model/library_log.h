// The per-library operation log, as the library model sees it: one line per operation, and
// the library's log settings that say which kinds of operation are logged.
// Direction: the logs layer implements HDBOperationLog; app/ installs it (HUpwardSlot).
// A line is written only when the library's log settings have the operation's key set;
// otherwise the call does nothing. A failure to write is the log's and is never raised.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/class_registry.h"
#include "objstore/target.h"
#include "model/upward_slot.h"

struct HDate;

// "Log" of a library's content root: one number per key of kLibraryLogKeys, nonzero when that
// kind of operation is logged. "LibraryAdmin" is no kind: nonzero lets users who are not
// database administrators change the settings.
class HDBLibraryLogConf : public HTarget {
public:
    static constexpr const char* kClassTag = "DBLibraryLogConf";
    explicit HDBLibraryLogConf(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // Whether the key's number is not 0.
    bool IsOn(const char* key);

protected:
    ~HDBLibraryLogConf() override = default;
};

struct HDBLibraryLogConfRegistrars {
    HObjectRegister<HDBLibraryLogConf> conf;
};

// The kind switches in the order the settings page saves them.
std::span<const char* const> LibraryLogKinds();

// The library's "Log" when it exists and is of its class; else null. The store is opened in the
// request's mode (never read-only for a request that may still change the library). 501 for a
// library number that names no library, 401 when its store cannot be opened.
HDBLibraryLogConf* GetLibraryLogConf(int32_t library);
// The same, made when missing (in the store opened for writing; 502 when it cannot be made).
HDBLibraryLogConf* GetOrCreateLibraryLogConf(int32_t library);

// A new system-log entry of the operation naming the library ("DID", "DatabaseName"; a library
// already deleted keeps its number alone), for what a request could not do for a library without
// failing the change it reports (a lost log line, a notification not sent). Null when the entry
// cannot be written: it is lost then.
HObject* WriteLibrarySystemLog(int32_t operation, int32_t library);

// What a bulk replace tells the log.
struct HDBReplaceLogDetails {
    const char* oldText = "";
    const char* newText = "";
    int32_t queryId = 0;
    const char* searchText = "";
    bool overwrite = false;
    // The records the whole replacement changed, on the line of its end; -1 on the line written
    // before its first batch is committed.
    int32_t count = -1;
};

class HDBOperationLog : public HUpwardSlot<HDBOperationLog> {
public:
    virtual ~HDBOperationLog() = default;
    // A line whose operation text and details a writer made after it found key switched on
    // (records/record_log.h): the date, time, address and user go in front. True when the line
    // was appended; false when it could not be (the loss is reported, never raised).
    virtual bool WriteLine(int32_t library, const char* key, const char* operation, const char* details) = 0;
    // The bulk walks commit in batches: each writes its line just before its first batch that
    // changed records is committed (count -1), and at its end a line with count, the records it
    // did in all (with those of its stopped runs). A walk that ends in its first batch writes the
    // end's line alone.
    // field 0: every field.
    virtual void WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& details) = 0;
    // queryId 0 and an empty search text: all records.
    virtual void WriteDeleteAll(int32_t library, int32_t queryId, const char* searchText, int32_t count) = 0;
    virtual void WriteReLookup(int32_t library, int32_t relation, int32_t queryId, const char* searchText,
                               int32_t count) = 0;
    virtual void WriteAddRecordComment(int32_t library, int32_t record, int32_t comment) = 0;
    virtual void WriteDeleteRecordComment(int32_t library, int32_t record, int32_t comment) = 0;
    // The library's store file was sent whole to the browser ("Export").
    virtual void WriteExportQel(int32_t library) = 0;
    // count records of a CSV file were merged into the library.
    virtual void WriteImportCSV(int32_t library, int32_t count) = 0;
    // count records of a CSV file were imported into the library by the command-line job
    // (committed ones only, also when the import failed later).
    virtual void WriteImportCommandLineCSV(int32_t library, int32_t count) = 0;
};

// The daily log files of the libraries, as the system settings prune them.
class HDBLibraryLogFiles : public HUpwardSlot<HDBLibraryLogFiles> {
public:
    virtual ~HDBLibraryLogFiles() = default;
    // Removes, for every library of the "Databases" list, the daily operation-log files dated on
    // or before date (a valid date). Raises the file and store errors it meets.
    virtual void DeleteLogFilesThrough(const HDate& date) = 0;
};
