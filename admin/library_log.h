// The libraries' operation-log files: one file of lines per library and day below
// "tva/file/DB/logs/<library>/", appended to by every request that logs an operation, read back
// by the download and pruned by the system settings. HDBLibraryLog is what app/ installs as the
// library model's operation log (model/library_log.h); the writers it builds are records/'.
#pragma once

#include <cstdint>
#include <string>

#include "model/library_log.h"
#include "tktools/date_time.h"

// The paths of the log files, below the program directory of the request's system object.
class HDBLibraryLogName {
public:
    virtual ~HDBLibraryLogName() = default;
    // "<program>tva/file/DB/logs/<library>/logYYYYMMDD.csv" of a valid date.
    virtual void GetFilePath(int32_t library, const HDate& date, std::string& out);
    // GetFilePath into this object's own text, valid until the next call.
    virtual const std::string& GetFilePathText(int32_t library, const HDate& date);
    // "<program>tva/file/DB/logs/<library>".
    virtual void GetFolderPath(int32_t library, std::string& out);
    // True and the date for a name "log" + four, two and two digits + ".csv" naming a valid
    // date; false for any other name, which is no log file.
    virtual bool ParseFileName(const char* name, HDate& date);

private:
    std::string m_text;
};

// The process's one.
HDBLibraryLogName& LibraryLogName();

// Makes "tva/file/DB", "logs" and the library's folder, each only when missing. False when one
// cannot be made.
bool EnsureLogFolder(int32_t library);
// Removes the day's file: true when it was there and is gone.
bool RemoveLogFile(int32_t library, const HDate& date);
// Removes the library's log files dated on or before limit (other files stay); the number
// removed, or -1 when the folder can be neither made nor listed. Files that cannot be removed
// are not counted.
int32_t DeleteLogFiles(int32_t library, const HDate& limit);
// Appends line (whole, CR LF included) to the library's file of the day with one write to a
// file opened for appending, so that lines of processes appending at once stay whole. The
// folders are made when the first open fails; the open is tried ten times, 100 ms apart. False
// when the folder, the open or the write failed.
bool AppendLogLine(int32_t library, const HDate& day, const std::string& line);
// The seven fields as one line: each between double quotes, a double quote inside doubled, a
// line break (CR LF, LF or CR) written as "&#010;", a byte that cannot start or end a Shift_JIS
// character as '?'; fields separated by ',', CR LF at the end.
std::string FormatLogLine(const std::string (&fields)[7]);

// The operation log and its files: lines are dated by the request and name its address and
// logged-in user; a line that cannot be written is reported once per request in the system log
// (kSyslogLibraryLogDropped) and never fails the operation.
class HDBLibraryLog : public HDBOperationLog, public HDBLibraryLogFiles {
public:
    bool WriteLine(int32_t library, const char* key, const char* operation, const char* details) override;
    void WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& details) override;
    void WriteDeleteAll(int32_t library, int32_t queryId, const char* searchText, int32_t count) override;
    void WriteReLookup(int32_t library, int32_t relation, int32_t queryId, const char* searchText,
                       int32_t count) override;
    void WriteAddRecordComment(int32_t library, int32_t record, int32_t comment) override;
    void WriteDeleteRecordComment(int32_t library, int32_t record, int32_t comment) override;
    void WriteExportQel(int32_t library) override;
    void WriteImportCSV(int32_t library, int32_t count) override;
    void WriteImportCommandLineCSV(int32_t library, int32_t count) override;

    // DeleteLogFiles for every library of "Databases"; kFileWriteFailed when a library's folder
    // can be neither made nor listed (the others are still pruned).
    void DeleteLogFilesThrough(const HDate& date) override;
};
