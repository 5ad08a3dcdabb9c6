// The command-line mode of `db`: options, the one job they describe, and the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/csv_upload.h"

class HCGIArgs;
class HDBCSVFieldDraft;
struct DraftContext;
namespace platform {
class TextModeOutput;
}

// What a command-line job needs of the library model and the page objects, which lie above this
// folder (direction: pages/library_import.* implements it, app/ installs it). A job that finds
// the slot empty raises kNotWired.
class HCommandLineLibrary {
public:
    virtual ~HCommandLineLibrary() = default;
    // The field numbers of the library's content root in the order of its field list. False
    // when the root has no field list. Raises kObjectMissing when the number is not in the
    // library list, and the store errors of opening the library.
    virtual bool GetFieldNumbers(int32_t library, std::vector<int32_t>& out) = 0;
    // Compacts the library's store with the library optimiser (stamp and system-log entry
    // included); raises what the optimiser raises, the old store left as it was then.
    virtual void OptimiseLibrary(int32_t library) = 0;
    // The import of the CSV file at path: the library stamped as modified, with clearFirst every
    // record deleted and its numbering started again, then the records merged as the selection
    // says (by record number when it holds "RNumber"; the first line skipped with header), one
    // commit of the library's store every 1000 records. The import notification and the
    // command-line log line follow for what was imported, also when a later batch fails;
    // committed is the count of records in committed batches; continued the records a stopped
    // run of the same file had taken when this import continued it (-1 when it continued none).
    // Answers the count imported; raises the import's errors, the batches committed before
    // staying.
    virtual int32_t ImportCSVFile(int32_t library, const char* path, bool header, bool clearFirst,
                                  const HDBCSVFieldDraft& selection, int32_t& committed, int32_t& continued) = 0;

    static HCommandLineLibrary* Get() { return s_instance; }
    static HCommandLineLibrary& Require();
    static void Install(HCommandLineLibrary* service) { s_instance = service; }

private:
    static inline HCommandLineLibrary* s_instance = nullptr;
};

class CommandLineJob {
public:
    ~CommandLineJob();

    bool IsImport() const { return m_import != 0; }
    bool IsExport() const { return m_import == 0; }
    bool HasOutput() const { return !m_outputFile.empty(); }
    // The arguments that make the request an export through its page template.
    bool SetExportArgs(HCGIArgs& args);
    // The import's parameters: a library number, an input file that exists, a writable output.
    bool Check();
    // (Re)opens the output file for writing text; null when it cannot be opened.
    FILE* OpenOutput();
    // The page output's stream over the open output file: standard output's line ends (LF
    // becomes CR LF, a bare LF written in binary mode stays). Null before OpenOutput.
    platform::TextModeOutput* GetOutputStream() { return m_outputStream.get(); }

    // The column list of a new draft key for the job's library: a file named by the key, one
    // line per field number in the field list's order, then "RNumber", "Creator", "CTime",
    // "Modifier" and "MTime" (the record information the import takes back). Each line
    // is also added to selection when one is given. Answers the key, or empty when no key could
    // be made, its folder is missing and cannot be made, the library has no field list or the
    // file cannot be written. Raises kObjectMissing for a library not in the list.
    std::string PrepareFieldList(const DraftContext& context, HDBCSVFieldDraft* selection);
    // Imports the input file into the library with every field and the record number and
    // creator columns (HCommandLineLibrary::ImportCSVFile), read in m_encoding and bounded as
    // an upload is (PrepareCsvUpload: a refusal raises its code before anything is imported,
    // m_refusal saying where). False when the column list cannot be made; raises the import's
    // errors, m_committed then saying what stayed.
    bool Import(const DraftContext& context);
    // The library's store compacted (HCommandLineLibrary::OptimiseLibrary).
    void OptimiseLibrary();

    FILE* m_output = nullptr;
    std::unique_ptr<platform::TextModeOutput> m_outputStream;
    int32_t m_import = 0;
    std::string m_inputFile;
    std::string m_outputFile;
    int32_t m_library = -1;
    int32_t m_delete = 0;
    int32_t m_optimise = 0;
    int32_t m_fieldNames = 0;
    // "-e sjis|utf8|auto": the input file's encoding (automatic without it).
    CsvEncoding m_encoding = CsvEncoding::kAuto;
    // Where the input file was refused (an error line names it).
    CsvRefusal m_refusal;
    // Records of the import in batches that were committed (an error line reports them).
    int32_t m_committed = 0;
    // Records the import took, and those a stopped run it continued had taken (-1: none); the
    // success lines report them.
    int32_t m_imported = 0;
    int32_t m_continued = -1;
};

// Reads the options when there are arguments and no CGI request; "-v" prints the version and
// ends the process. True when the arguments were looked at.
bool ParseCommandLine(int argc, char** argv);
// The number given to "-l", or -1 unless it is decimal digits within 0..2147483647.
int32_t ParseLibraryNumber(const char* text);
bool HasCommandLineJob();
CommandLineJob* GetCommandLineJob();
// Drops the job (tests run several command lines in one process).
void ResetCommandLineJob();

// The code a command-line job ends its request with when it is done: no error.
inline constexpr int32_t kCommandLineJobDone = 0;

// The process exit status for an application error code: 0 only for 0; codes that do not fit
// the 8 bits a status keeps become kExitStatusOutOfRange, so that no failure reads as success.
inline constexpr int kExitStatusOutOfRange = 255;
int ExitStatusForCode(int32_t code);

// The exit status of the process that runs `run` (the request or job; it answers the system
// object's error code). A web request always ends with 0: its errors went out as pages. A
// command-line job ends with ExitStatusForCode of its code; a failure that escapes `run` prints
// "Error (code:101)" and ends with that code's status, never with success.
int RunForExitStatus(bool commandLine, const std::function<int32_t()>& run);
