// The per-library operation log, as the library model sees it: one line per operation.
// Direction: the logs layer implements HDBOperationLog; app/ installs it (HUpwardSlot).
// A line is written only when the library's log configuration has the operation's key set;
// otherwise the call does nothing. A failure to write is the writer's and is not raised.
#pragma once

#include <cstdint>

#include "model/upward_slot.h"

struct HDate;

// What a bulk replace tells the log.
struct HDBReplaceLogDetails {
    const char* oldText = "";
    const char* newText = "";
    int32_t queryId = 0;
    const char* searchText = "";
    bool overwrite = false;
};

class HDBOperationLog : public HUpwardSlot<HDBOperationLog> {
public:
    virtual ~HDBOperationLog() = default;
    // A line whose operation text and details the caller made (the record editor's writers):
    // written unless the library's configuration has key unset. Both texts go in as they are.
    virtual void WriteLine(int32_t library, const char* key, const char* operation, const char* details) = 0;
    // field 0: every field.
    virtual void WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& details) = 0;
    // queryId 0 and an empty search text: all records.
    virtual void WriteDeleteAll(int32_t library, int32_t queryId, const char* searchText) = 0;
    virtual void WriteReLookup(int32_t library, int32_t relation, int32_t queryId, const char* searchText) = 0;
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
