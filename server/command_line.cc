// Option parsing and the job of the command-line mode.
#include "server/command_line.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/std_output.h"
#include "server/cgi_args.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

// Turns the program's arguments into at most one job, held in g_job, and turns the outcome of a
// run into a process exit status. ParseCommandLine collects the option values in locals and copies
// them into the job after its loop, so options may stand before or after "-csv"; without "-csv" no
// job is made. The job can then check its parameters, open its output file and fill in the
// arguments of an export request. RunForExitStatus wraps the run itself and catches what escapes
// it.
std::unique_ptr<CommandLineJob> g_job;

bool IsOption(const char* arg, const char* name) { return ::strcasecmp(arg, name) == 0; }

// The value after an option, when there is one that is no option itself.
const char* TakeValue(int argc, char** argv, int& i) {
    // In "-i -o out.csv" the "-i" gets no value and "-o" is still read as an option. Advancing i
    // keeps the caller's loop from reading a taken value as an option.
    if (i + 1 < argc && argv[i + 1][0] != '-') return argv[++i];
    return nullptr;
}

}  // namespace

HCommandLineLibrary& HCommandLineLibrary::Require() {
    if (s_instance == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *s_instance;
}

CommandLineJob::~CommandLineJob() {
    // What the stream still holds goes into the file before it closes.
    m_outputStream.reset();
    if (m_output != nullptr) std::fclose(m_output);
}

bool CommandLineJob::SetExportArgs(HCGIArgs& args) {
    // Read as a query string's values are, so that the template compares "1" as the number.
    auto text = [&args](const char* name, const char* value) {
        args.Add(name).GetValue().Parse(value, static_cast<int32_t>(std::strlen(value)));
    };
    text("page", "DBCommandLineExport");
    args.Add("DID").GetValue().SetLong(m_library);
    text("CT", "1");
    text("FieldName", m_fieldNames ? "1" : "");
    text("VID", "all");
    text("RNumber", "1");
    text("BP", "ed");
    return true;
}

bool CommandLineJob::Check() {
    // -1 stands both for a missing "-l" and for a number ParseLibraryNumber refused.
    if (m_library < 0) return false;
    if (IsImport()) {
        struct stat st;
        if (m_inputFile.empty() || ::stat(m_inputFile.c_str(), &st) != 0) return false;
    }
    if (HasOutput()) {
        // Opening with "w" creates the file or empties an existing one, so the old output is gone
        // once this check has run.
        FILE* f = std::fopen(m_outputFile.c_str(), "w");
        if (f == nullptr) return false;
        std::fclose(f);
    }
    return true;
}

FILE* CommandLineJob::OpenOutput() {
    // The old stream goes before its file is closed, the same order as in the destructor. If the
    // new file cannot be opened, both members stay null.
    m_outputStream.reset();
    if (m_output != nullptr) std::fclose(m_output);
    m_output = std::fopen(m_outputFile.c_str(), "w");
    if (m_output != nullptr) m_outputStream = std::make_unique<platform::TextModeOutput>(::fileno(m_output));
    return m_output;
}

// The library number of "-l": decimal digits within a library number's range; -1 (no library)
// for anything else, so that "-l 4294967299" cannot name library 3.
int32_t ParseLibraryNumber(const char* text) {
    int64_t value = 0;
    if (*text == '\0') return -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits, however long the text is. "4294967299" is refused at its tenth digit;
        // leading zeros are accepted, so "007" is 7.
        if (value > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(value);
}

bool ParseCommandLine(int argc, char** argv) {
    // REQUEST_METHOD marks a CGI request, whose arguments must not start a job.
    if (argc < 2 || std::getenv("REQUEST_METHOD") != nullptr) return false;
    // Recognised only as the first argument and in lower case, unlike the options below, which
    // ignore case.
    if (std::strcmp(argv[1], "-v") == 0) {
        std::fputs("8102", stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    int32_t import = 0, deleteFlag = 0, fieldNames = 0;
    const char* input = nullptr;
    const char* output = nullptr;
    const char* library = nullptr;
    const char* encoding = "";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (IsOption(arg, "-csv")) {
            g_job = std::make_unique<CommandLineJob>();
        } else if (IsOption(arg, "-i")) {
            import = 1;
            if (const char* v = TakeValue(argc, argv, i)) input = v;
        } else if (IsOption(arg, "-o")) {
            if (const char* v = TakeValue(argc, argv, i)) output = v;
        } else if (IsOption(arg, "-l")) {
            if (const char* v = TakeValue(argc, argv, i)) library = v;
        } else if (IsOption(arg, "-d")) {
            deleteFlag = 1;
        } else if (IsOption(arg, "-f")) {
            fieldNames = 1;
        } else if (IsOption(arg, "-e")) {
            if (const char* v = TakeValue(argc, argv, i)) encoding = v;
        }
    }
    // A job left from an earlier call would take these values as well, so a process that parses
    // twice calls ResetCommandLineJob in between.
    if (g_job) {
        g_job->m_import = import;
        if (input != nullptr) g_job->m_inputFile = input;
        if (output != nullptr) g_job->m_outputFile = output;
        if (library != nullptr) g_job->m_library = ParseLibraryNumber(library);
        // "-d" sets two things: the import deletes the existing records first, and the optimise
        // flag is raised.
        g_job->m_delete = g_job->m_optimise = deleteFlag;
        g_job->m_fieldNames = fieldNames;
        g_job->m_encoding = CsvEncodingFromText(encoding);
    }
    return true;
}

bool HasCommandLineJob() { return g_job != nullptr; }
CommandLineJob* GetCommandLineJob() { return g_job.get(); }
void ResetCommandLineJob() { g_job.reset(); }

int ExitStatusForCode(int32_t code) {
    if (code == 0) return 0;
    // A status keeps only its low 8 bits, so 256 would arrive as 0. Code 101 passes unchanged,
    // while 256 and negative codes become 255.
    if (code > 0 && code < 256) return code;
    return kExitStatusOutOfRange;
}

int RunForExitStatus(bool commandLine, const std::function<int32_t()>& run) {
    try {
        int32_t code = run();
        return commandLine ? ExitStatusForCode(code) : 0;
    } catch (...) {
        if (!commandLine) return 0;
        // The exception itself is not examined: whatever escaped is reported with this one code.
        int32_t code = ToInt(HErrorCode::kInvalidArgument);
        std::printf("Error (code:%d)\n", code);
        std::fflush(stdout);
        return ExitStatusForCode(code);
    }
}
