// The exit status of `db`: a web request ends with 0, a command-line job with its error code,
// and a failure that escapes the job never reads as success. The job's column list, its import
// and optimisation through the library slot, and its output file.
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "platform/std_output.h"
#include "server/cgi_args.h"
#include "server/csv_objects.h"
#include "server/drafts.h"
#include "tests/server/test_env.h"
#include "tests/support/child_answer.h"
#include "tests/support/raised_code.h"
#include "tests/support/temp_folder.h"
#include "tktools/exceptions.h"

namespace {

// The status and what was written to standard output, as "status|output"; run in a child so
// that the test's own standard output stays as it is.
std::string StatusAndOutput(bool commandLine, std::function<int32_t()> run) {
    return AnswerFromChild([&] {
        FILE* out = std::tmpfile();
        std::fflush(stdout);
        ::dup2(fileno(out), STDOUT_FILENO);
        int status = RunForExitStatus(commandLine, run);
        std::fflush(stdout);
        std::string text(4096, '\0');
        ssize_t n = ::pread(fileno(out), text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return std::to_string(status) + "|" + text;
    });
}

TEST(ExitStatus, EscapedFailuresOfAJobAreNeverSuccess) {
    struct Case {
        const char* what;
        bool commandLine;
        std::function<int32_t()> run;
        const char* expected;
    } cases[] = {
        {"job done", true, [] { return 0; }, "0|"},
        {"job with its error", true, [] { return 10603; }, "255|"},
        {"job with a small code", true, [] { return 102; }, "102|"},
        {"application error escaped", true, []() -> int32_t { throw HServerException(501); }, "101|Error (code:101)\n"},
        {"no memory escaped", true, []() -> int32_t { throw std::bad_alloc(); }, "101|Error (code:101)\n"},
        {"anything escaped", true, []() -> int32_t { throw std::runtime_error("x"); }, "101|Error (code:101)\n"},
        // A web request answered with a page already; the web server wants no status.
        {"web request with an error", false, [] { return 501; }, "0|"},
        {"web request failure escaped", false, []() -> int32_t { throw 7; }, "0|"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusAndOutput(c.commandLine, c.run), c.expected) << c.what;
}

// The library model as the job sees it: libraries by number (a null list: a root without
// one), and what the job asked of it.
class FakeLibraries : public HCommandLineLibrary {
public:
    bool GetFieldNumbers(int32_t library, std::vector<int32_t>& out) override {
        auto found = fields.find(library);
        if (found == fields.end()) throw HServerException(HErrorCode::kObjectMissing);
        if (found->second == nullptr) return false;
        out = *found->second;
        return true;
    }
    void OptimiseLibrary(int32_t library) override { calls.push_back("optimise " + std::to_string(library)); }
    int32_t ImportCSVFile(int32_t library, const char* path, bool header, bool clearFirst,
                          const HDBCSVFieldDraft& selection, int32_t& committed, int32_t& continued) override {
        std::string names;
        for (int32_t i = 0; i < selection.GetCount(); ++i) names += std::string(" ") + selection.GetAt(i);
        calls.push_back("import " + std::to_string(library) + " " + path + (header ? " header" : "") +
                        (clearFirst ? " clear" : "") + ":" + names);
        committed = 2000;
        continued = -1;
        return 2500;
    }

    std::vector<int32_t> three = {4, 2, 9};
    std::map<int32_t, const std::vector<int32_t>*> fields = {{3, &three}, {5, nullptr}};
    std::vector<std::string> calls;
};

class CommandLineJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.programDirectory = folder.path().string() + "/";
        context.requestTime = 1700006400 + 10 * 3600;  // slot 2
        std::filesystem::create_directories(folder.path() / "tva/file");
        HCommandLineLibrary::Install(&libraries);
    }
    void TearDown() override { HCommandLineLibrary::Install(nullptr); }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string DraftFile(const std::string& key) {
        std::string path;
        DraftKey(context, key.c_str()).GetFilePath(path);
        return path;
    }

    TempFolder folder;
    DraftContext context;
    FakeLibraries libraries;
    CommandLineJob job;
};

// The column list names every field in its order and the record information the import takes
// back; it is written under a new key of the current slot, whose folders are made.
TEST_F(CommandLineJobTest, ColumnListOfANewDraftKey) {
    job.m_library = 3;
    HDBCSVFieldDraft selection(context, "", true);
    const std::string key = job.PrepareFieldList(context, &selection);
    ASSERT_TRUE(!key.empty() && IsValidDraftKeyText(key)) << key;
    EXPECT_EQ(key[0], '2');
    EXPECT_EQ(Read(DraftFile(key)), "4\n2\n9\nRNumber\nCreator\nCTime\nModifier\nMTime\n");
    ASSERT_EQ(selection.GetCount(), 8);
    for (const char* name : {"4", "2", "9", "RNumber", "Creator", "CTime", "Modifier", "MTime"})
        EXPECT_TRUE(selection.Contains(name)) << name;
    EXPECT_NE(job.PrepareFieldList(context, nullptr), key) << "every list has a key of its own";

    // A root without field list, and a folder that cannot be made: no key, no file.
    job.m_library = 5;
    EXPECT_EQ(job.PrepareFieldList(context, nullptr), "");
    job.m_library = 3;
    DraftContext blocked = context;
    blocked.programDirectory = folder / "blocked/";
    std::filesystem::create_directories(folder.path() / "blocked/tva");
    std::ofstream(folder / "blocked/tva/file") << "a file where the folder would be";
    EXPECT_EQ(job.PrepareFieldList(blocked, nullptr), "");

    // An unknown library is the model's refusal; an empty slot is a named fault.
    job.m_library = 8;
    EXPECT_EQ(RaisedCode([&] { job.PrepareFieldList(context, nullptr); }), Code(HErrorCode::kObjectMissing));
    HCommandLineLibrary::Install(nullptr);
    job.m_library = 3;
    EXPECT_EQ(RaisedCode([&] { job.PrepareFieldList(context, nullptr); }), Code(HErrorCode::kNotWired));
    EXPECT_EQ(RaisedCode([&] { job.OptimiseLibrary(); }), Code(HErrorCode::kNotWired));
}

// The import hands the model every column of the list and the job's flags, and keeps what the
// model committed; without a column list nothing is imported.
TEST_F(CommandLineJobTest, ImportAndOptimiseGoThroughTheSlot) {
    job.m_library = 3;
    job.m_inputFile = "/in.csv";
    job.m_fieldNames = 1;
    job.m_delete = job.m_optimise = 1;
    job.OptimiseLibrary();
    EXPECT_TRUE(job.Import(context));
    EXPECT_EQ(job.m_committed, 2000);
    job.m_library = 5;
    job.m_fieldNames = job.m_delete = 0;
    EXPECT_FALSE(job.Import(context));
    EXPECT_EQ(libraries.calls, (std::vector<std::string>{"optimise 3", "import 3 /in.csv header clear: 4 2 9 RNumber Creator CTime Modifier MTime"}));
}

// "-l" names a library only with a number in a library number's range: nothing is cut down to
// another library's number, and anything else names none (refused by the job as it runs).
TEST(CommandLineOptions, LibraryNumberInRangeOnly) {
    struct Case {
        const char* text;
        int32_t library;
    } cases[] = {
        {"3", 3},        {"0012", 12},     {"2147483647", 2147483647}, {"2147483648", -1},
        {"4294967299", -1}, {"-3", -1},   {"3x", -1},                 {"", -1},
        {" 3", -1},      {"99999999999999999999", -1},
    };
    ScopedCgiEnv shell({});  // no CGI request: the arguments are read
    for (const Case& c : cases) {
        std::string a0 = "db", a1 = "-csv", a2 = "-l", a3 = c.text;
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
        ASSERT_TRUE(ParseCommandLine(4, argv));
        ASSERT_NE(GetCommandLineJob(), nullptr);
        EXPECT_EQ(GetCommandLineJob()->m_library, c.library) << c.text;
        ResetCommandLineJob();
    }
}

// The export's arguments are typed as a query string's are (a number text is the number), so
// that the template's tests of "1" hold; "FieldName" is empty without "-f".
TEST_F(CommandLineJobTest, ExportArgumentsReadAsAQueryString) {
    for (int32_t names : {1, 0}) {
        HCGIArgs args;
        job.m_library = 12;
        job.m_fieldNames = names;
        EXPECT_TRUE(job.SetExportArgs(args));
        struct Row {
            const char* name;
            int32_t type;
            std::string text;
        } rows[] = {
            {"page", kValueString, "DBCommandLineExport"}, {"DID", kValueLong, "12"}, {"CT", kValueLong, "1"},
            {"VID", kValueString, "all"}, {"RNumber", kValueLong, "1"}, {"BP", kValueString, "ed"},
        };
        for (const Row& row : rows) {
            HValue* value = args.FindValue(row.name);
            ASSERT_NE(value, nullptr) << row.name;
            EXPECT_EQ(value->GetType(), row.type) << row.name;
            EXPECT_EQ(std::string(value->AsString()), row.text) << row.name;
        }
        HValue* fieldNames = args.FindValue("FieldName");
        ASSERT_NE(fieldNames, nullptr);
        EXPECT_EQ(fieldNames->GetType() == kValueLong && fieldNames->AsInt() == 1, names == 1);
        EXPECT_EQ(fieldNames->IsEmpty(), names == 0);
    }
}

// The output file gets the line ends of standard output: LF becomes CR LF, an LF written in
// binary mode (a break inside a CSV cell) stays bare; opening again truncates; the job's end
// writes what the stream holds before the file closes.
TEST_F(CommandLineJobTest, OutputFileGetsStandardOutputsLineEnds) {
    job.m_outputFile = folder / "none/out.csv";
    EXPECT_EQ(job.OpenOutput(), nullptr);
    EXPECT_EQ(job.GetOutputStream(), nullptr);

    auto owned = std::make_unique<CommandLineJob>();
    owned->m_outputFile = folder / "out.csv";
    ASSERT_NE(owned->OpenOutput(), nullptr);
    owned->GetOutputStream()->Write("old\n");
    ASSERT_NE(owned->OpenOutput(), nullptr);
    platform::TextModeOutput& out = *owned->GetOutputStream();
    out.Write("\"a\"");
    out.SetBinary(true);
    out.Write("\n", 1);
    out.SetBinary(false);
    out.Write("\"b\"\n\"c\"\r\n");
    owned.reset();
    EXPECT_EQ(Read(folder / "out.csv"), "\"a\"\n\"b\"\r\n\"c\"\r\n");
}

}  // namespace
