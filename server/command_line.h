// The command-line mode of `db`: options, the one job they describe, and the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class HCGIArgs;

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

    FILE* m_output = nullptr;
    int32_t m_import = 0;
    std::string m_inputFile;
    std::string m_outputFile;
    int32_t m_library = -1;
    int32_t m_delete = 0;
    int32_t m_optimise = 0;
    int32_t m_fieldNames = 0;
};

// Reads the options when there are arguments and no CGI request; "-v" prints the version and
// ends the process. True when the arguments were looked at.
bool ParseCommandLine(int argc, char** argv);
bool HasCommandLineJob();
CommandLineJob* GetCommandLineJob();
// Drops the job (tests run several command lines in one process).
void ResetCommandLineJob();

// The process exit status for an application error code: 0 only for 0; codes that do not fit
// the 8 bits a status keeps become kExitStatusOutOfRange, so that no failure reads as success.
inline constexpr int kExitStatusOutOfRange = 255;
int ExitStatusForCode(int32_t code);

// The exit status of the process that runs `run` (the request or job; it answers the system
// object's error code). A web request always ends with 0: its errors went out as pages. A
// command-line job ends with ExitStatusForCode of its code; a failure that escapes `run` prints
// "Error (code:101)" and ends with that code's status, never with success.
int RunForExitStatus(bool commandLine, const std::function<int32_t()>& run);
