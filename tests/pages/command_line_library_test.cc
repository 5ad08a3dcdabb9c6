// The library as the command-line job reaches it (HCommandLineLibrary, implemented by the
// importer): its field numbers, and the import with and without deleting the records first,
// reported as a command-line import also for the batches committed before a failure.
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/records.h"
#include "server/command_line.h"
#include "server/drafts.h"
#include "server/csv_objects.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"

namespace {

class CommandLineNotices : public HDBQuietNotifier {
public:
    void SendImportNotification(int32_t library, int32_t count) override {
        calls.push_back("notify " + std::to_string(library) + " " + std::to_string(count));
    }
    std::vector<std::string> calls;
};

class CommandLineLogLines : public HDBQuietOperationLog {
public:
    explicit CommandLineLogLines(std::vector<std::string>& calls) : m_calls(calls) {}
    void WriteImportCSV(int32_t library, int32_t count) override {
        m_calls.push_back("merge log " + std::to_string(library) + " " + std::to_string(count));
    }
    void WriteImportCommandLineCSV(int32_t library, int32_t count) override {
        m_calls.push_back("command-line log " + std::to_string(library) + " " + std::to_string(count));
    }

private:
    std::vector<std::string>& m_calls;
};

class CommandLineLibraryTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeRootLibrary("Orders", library);
        HDBNotifier::Install(&notices);
        HDBOperationLog::Install(&log);
    }
    void TearDown() override {
        HDBNotifier::Install(&process.notifier);
        HDBOperationLog::Install(&process.operationLog);
        PageTest::TearDown();
    }
    int32_t AddField(FieldType type) {
        return static_cast<int32_t>(CreateField(GetDatabaseInner(library, false), type)->GetID());
    }
    // The import of the CSV text with the job's columns: record number, creator, the fields.
    int32_t Import(const std::string& csv, bool clearFirst, int32_t& committed) {
        int32_t continued = 0;
        return Import(csv, clearFirst, committed, continued);
    }
    int32_t Import(const std::string& csv, bool clearFirst, int32_t& committed, int32_t& continued) {
        const std::string path = program + "job.csv";
        WriteFileBytes(path, csv);
        HDBCSVFieldDraft selection(process.system.GetDrafts().GetDraftContext(), "", true);
        for (const char* name : {"RNumber", "Creator"}) selection.Add(name);
        for (int32_t fid : fids) selection.Add(std::to_string(fid).c_str());
        HCommandLineLibrary& slot = HCommandLineLibrary::Require();
        return slot.ImportCSVFile(library, path.c_str(), false, clearFirst, selection, committed, continued);
    }
    // "file:count" of every merge into the library that has not ended, as its store holds them
    // (the request's changes since the last commit dropped), oldest first.
    std::vector<std::string> StoredRuns() {
        HDBLibraryServices::Require().CloseLibraryStore(library);
        std::vector<std::string> out;
        for (HObject* run : ListImportRuns(GetDatabaseInner(library, false), false))
            out.push_back(std::string(run->GetProperty("Name").AsString()) + ":" + run->GetProperty("Count").AsString());
        return out;
    }
    // "number:text" of every record, in record-number order.
    std::vector<std::string> Records() {
        std::vector<std::string> out;
        HObject* inner = GetDatabaseInner(library, false);
        for (int32_t n = 1; n <= inner->GetProperty("LastNumber").AsInt(); ++n)
            if (HObject* record = GetRecord(inner, n))
                out.push_back(std::to_string(n) + ":" + AsRecord(record)->GetValue(fids[0]).AsString());
        return out;
    }

    int32_t library = 0;
    std::vector<int32_t> fids;
    std::vector<std::string> calls;
    CommandLineNotices notices;
    CommandLineLogLines log{calls};
};

TEST_F(CommandLineLibraryTest, FieldNumbersInTheListsOrder) {
    std::vector<int32_t> numbers = {99};
    EXPECT_FALSE(HCommandLineLibrary::Require().GetFieldNumbers(library, numbers)) << "a root without field list";
    EXPECT_TRUE(numbers.empty());
    const int32_t first = AddField(FieldType::kString), second = AddField(FieldType::kDate);
    EXPECT_TRUE(HCommandLineLibrary::Require().GetFieldNumbers(library, numbers));
    EXPECT_EQ(numbers, (std::vector<int32_t>{first, second}));
    EXPECT_EQ(RaisedCode([&] { HCommandLineLibrary::Require().GetFieldNumbers(library + 7, numbers); }),
              Code(HErrorCode::kObjectMissing));
}

TEST_F(CommandLineLibraryTest, ImportMergesOrReplacesAndReportsAsTheCommandLine) {
    fids = {AddField(FieldType::kString)};
    int32_t committed = -1;
    EXPECT_EQ(Import("\"3\",\"\",\"three\"\r\n\"\",\"\",\"new\"\r\n", false, committed), 2);
    EXPECT_EQ(Records(), (std::vector<std::string>{"3:three", "4:new"}));
    EXPECT_EQ(committed, 0) << "no batch was full";
    // "-d": the old records go and the numbering starts again.
    EXPECT_EQ(Import("\"\",\"\",\"first\"\r\n\"\",\"\",\"second\"\r\n", true, committed), 2);
    EXPECT_EQ(Records(), (std::vector<std::string>{"1:first", "2:second"}));
    const std::string lib = std::to_string(library);
    EXPECT_EQ(notices.calls, (std::vector<std::string>{"notify " + lib + " 2", "notify " + lib + " 2"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"command-line log " + lib + " 2", "command-line log " + lib + " 2"}));

    // A failure in the second pass: what its last committed batch boundary held (the deletion,
    // the numbered records and the numbered last one) is reported. Nobody waits for the library:
    // a boundary commits after as many batches as the walk holds at most.
    notices.calls.clear();
    calls.clear();
    const int32_t numbered = kBatchesHeldAtMost * 1000;
    std::string csv;
    for (int32_t n = 1; n <= numbered; ++n) csv += "\"" + std::to_string(n) + "\",\"\",\"r\"\r\n";
    csv += "\"999999999\",\"\",\"last\"\r\n\"\",\"\",\"past the last number\"\r\n";
    EXPECT_EQ(RaisedCode([&] { Import(csv, true, committed); }), Code(HErrorCode::kRecordNumberLimit));
    EXPECT_EQ(committed, numbered + 1);
    const std::string reported = lib + " " + std::to_string(numbered + 1);
    EXPECT_EQ(notices.calls, (std::vector<std::string>{"notify " + reported}));
    EXPECT_EQ(calls, (std::vector<std::string>{"command-line log " + reported}));

    // On disk (the request's changes after the last commit dropped) the library says how far the
    // stopped import of the file came; the next import that ends leaves that run's words alone.
    const std::vector<std::string> stopped = {"job.csv:" + std::to_string(numbered + 1)};
    EXPECT_EQ(StoredRuns(), stopped);
    EXPECT_EQ(Import("\"5\",\"\",\"more\"\r\n", false, committed), 1);
    ASSERT_TRUE(FlushDatabase(library));
    EXPECT_EQ(StoredRuns(), stopped);

    // A failure before any commit, the records deleted first: the library is as it was, its
    // stopped run's words too.
    auto count = [&] { return GetDatabaseInner(library, false)->GetObject("Records")->GetProperty("Count").AsInt(); };
    const int32_t before = count();
    EXPECT_EQ(RaisedCode([&] { Import("\"999999999\",\"\",\"last\"\r\n\"\",\"\",\"past\"\r\n", true, committed); }),
              Code(HErrorCode::kRecordNumberLimit));
    EXPECT_EQ(committed, 0);
    HDBLibraryServices::Require().CloseLibraryStore(library);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(StoredRuns(), stopped);
    // Deleting every record takes the words of every run with them.
    EXPECT_EQ(Import("\"\",\"\",\"alone\"\r\n", true, committed), 1);
    ASSERT_TRUE(FlushDatabase(library));
    EXPECT_EQ(StoredRuns(), std::vector<std::string>{});
}

// The commit of a run's last rows removes its mark: a file that ends with a full batch leaves
// no words once that batch's commit is in, one with rows after the last commit leaves the count
// that commit held. Every batch commits, as when somebody waits at each batch's end; both passes
// of the numbered columns read the file, and only the second one's end ends the run.
TEST_F(CommandLineLibraryTest, TheCommitOfARunsLastRowsRemovesItsMark) {
    fids = {AddField(FieldType::kString)};
    SetBatchesHeldAtMost(1);
    struct Case {
        int32_t rows;
        std::vector<std::string> runs;
    };
    int32_t kept = 0;
    for (const Case& c : {Case{2000, {}}, Case{2001, {"job.csv:2000"}}, Case{999, {"job.csv:2000"}}}) {
        std::string csv;
        for (int32_t n = 0; n < c.rows; ++n) csv += "\"\",\"\",\"r\"\r\n";
        int32_t committed = 0;
        EXPECT_EQ(Import(csv, false, committed), c.rows);
        kept += committed;
        // Killed here: the request's own commit never comes.
        EXPECT_EQ(StoredRuns(), c.runs) << c.rows << " rows";
        EXPECT_EQ(static_cast<int32_t>(Records().size()), kept) << c.rows << " rows";
    }
    SetBatchesHeldAtMost(0);
}

// The pages read the runs one by one, oldest first: the mark of a store written before runs were
// kept apart (one count on the content root) reads as the oldest, of no file; a merge that ends
// takes that mark with it, and only it.
TEST_F(CommandLineLibraryTest, ThePagesReadEveryStoppedRunOldestFirst) {
    fids = {AddField(FieldType::kString)};
    GetDatabaseInner(library, false)->SetProperty(kMergeUnfinished, LongValue(700));
    ASSERT_TRUE(FlushDatabase(library));
    // A run stopped after its first batch's commit: the request's own commit never comes.
    SetBatchesHeldAtMost(1);
    std::string csv;
    for (int32_t n = 0; n < 1001; ++n) csv += "\"\",\"\",\"r\"\r\n";
    int32_t committed = 0;
    EXPECT_EQ(Import(csv, false, committed), 1001);
    SetBatchesHeldAtMost(0);
    HDBLibraryServices::Require().CloseLibraryStore(library);

    const std::string lib = std::to_string(library);
    auto ask = [&](const std::string& args) {
        pagetest::PageResult r = Run("'$a = $Command.Database.MergeUnfinished " + lib + args + "\n$a");
        EXPECT_EQ(r.error, 0) << args;
        return r.page.substr(0, r.page.find_last_not_of("\r\n") + 1);
    };
    // (arguments after the library, the answer)
    const std::pair<std::string, std::string> cases[] = {
        {"", "2"},           {" 1", "700"}, {" 1 \"Name\"", ""},       {" 1 \"ID\"", ""},
        {" 2", "1000"},      {" 3", ""},    {" 2 \"Name\"", "job.csv"}, {" 0", ""},
        {" 2 \"Other\"", ""},
    };
    for (const auto& [args, answer] : cases) EXPECT_EQ(ask(args), answer) << args;
    const std::string began = ask(" 2 \"Time\"");
    EXPECT_TRUE(std::regex_match(began, std::regex(R"(\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{2})"))) << began;
    const std::string id = ask(" 2 \"ID\"");
    EXPECT_GT(std::atoi(id.c_str()), 0);

    EXPECT_EQ(Import("\"\",\"\",\"another\"\r\n", false, committed), 1);
    ASSERT_TRUE(FlushDatabase(library));
    HDBLibraryServices::Require().CloseLibraryStore(library);
    EXPECT_EQ(ask(""), "1");
    EXPECT_EQ(ask(" 1"), "1000");
    EXPECT_EQ(ask(" 1 \"ID\""), id);
}

// The command run again on the file of its stopped run takes exactly the rows that run did not
// take, with record numbers (read in two passes) or without; a file whose
// rows the run read differ (of the same length) is merged as a run of its own, whole. Every batch
// commits; the rows after the last commit are lost as a kill loses them.
TEST_F(CommandLineLibraryTest, TheCommandOnItsStoppedRunsFileTakesTheRest) {
    fids = {AddField(FieldType::kString)};
    struct Case {
        const char* what;
        int32_t rows;
        // Every other row numbered from this number; 0: none.
        int32_t numbers;
        int32_t stoppedAt;
    };
    const Case cases[] = {
        {"no numbers", 2500, 0, 2000},
        {"numbers", 2500, 100001, 2250},
    };
    for (const Case& c : cases) {
        auto file = [&](char changed) {
            std::string csv;
            for (int32_t n = 0; n < c.rows; ++n) {
                const std::string number = c.numbers != 0 && n % 2 == 0 ? std::to_string(c.numbers + n) : "";
                std::string text = std::string(c.what) + " " + std::to_string(1000000 + n);
                if (n == 0 && changed != 0) text.back() = changed;
                csv += "\"" + number + "\",\"\",\"" + text + "\"\r\n";
            }
            return csv;
        };
        auto taken = [&] {
            std::vector<int32_t> times(static_cast<size_t>(c.rows), 0);
            for (const std::string& record : Records()) {
                const std::string prefix = std::string(c.what) + " ";
                const size_t at = record.find(':') + 1;
                if (record.compare(at, prefix.size(), prefix) == 0)
                    ++times[static_cast<size_t>(std::atoi(record.c_str() + at + prefix.size()) - 1000000)];
            }
            return times;
        };
        SetBatchesHeldAtMost(1);
        int32_t committed = 0;
        Import(file(0), false, committed);
        const std::vector<std::string> stopped = {"job.csv:" + std::to_string(c.stoppedAt)};
        EXPECT_EQ(StoredRuns(), stopped) << c.what;
        SetBatchesHeldAtMost(0);
        EXPECT_EQ(Import(file(0), false, committed), c.rows - c.stoppedAt) << c.what;
        ASSERT_TRUE(FlushDatabase(library));
        EXPECT_EQ(StoredRuns(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(taken(), std::vector<int32_t>(static_cast<size_t>(c.rows), 1)) << c.what;

        // Stopped again, the file's first row then changed: no continuation, the file comes whole.
        SetBatchesHeldAtMost(1);
        Import(file(0), false, committed);
        SetBatchesHeldAtMost(0);
        EXPECT_EQ(StoredRuns(), stopped) << c.what;
        EXPECT_EQ(Import(file('x'), false, committed), c.rows) << c.what;
        ASSERT_TRUE(FlushDatabase(library));
        EXPECT_EQ(StoredRuns(), stopped) << c.what << ": another file's merge left the run's words";
        // Emptied for the next case: the runs go with the records.
        EXPECT_EQ(Import("\"\",\"\",\"alone\"\r\n", true, committed), 1);
        ASSERT_TRUE(FlushDatabase(library));
    }
}

// A run whose mark was written before marks said where the run stood cannot be told from another
// file's: its link takes only a file whose every row has a record number (read again whole, each
// row lands in the record of its number); any other file is refused with nothing stored, the
// mark kept.
TEST_F(CommandLineLibraryTest, AnOlderRunsMarkIsContinuedOnlyByRecordNumbers) {
    fids = {AddField(FieldType::kString)};
    HDBImportRun older;
    older.name = "older.csv";
    MarkImportRun(GetDatabaseInner(library, false), older, 2);
    ASSERT_TRUE(FlushDatabase(library));
    DraftKey key(process.system.GetDrafts().GetDraftContext(), nullptr);
    ASSERT_TRUE(key.EnsureFolders());
    // As the upload leaves it: the guest's own key.
    key.RememberForGuest();
    std::string path;
    ASSERT_TRUE(key.GetFilePath(path));
    {
        HDBCSVFieldDraft selection(process.system.GetDrafts().GetDraftContext(), key.GetKeyText().c_str(), true);
        for (const std::string& name : {std::string("RNumber"), std::string("Creator"), std::to_string(fids[0])})
            selection.Add(name.c_str());
    }
    const std::string merge = "'$n = $Command.Database.MargeCSV " + std::to_string(library) + " \"" +
                              key.GetKeyText() + "\" 0 \"older.csv\" " + std::to_string(older.id) + "\n[$n]";
    // (the file, the template's error, the records after it, the runs left)
    struct Case {
        const char* csv;
        int32_t error;
        std::vector<std::string> records;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"\"1\",\"\",\"one\"\r\n\"\",\"\",\"no number\"\r\n", Code(HErrorCode::kRunPlaceUnknown), {}, {"older.csv:2"}},
        {"\"1\",\"\",\"one\"\r\n\"2\",\"\",\"two\"\r\n", 0, {"1:one", "2:two"}, {}},
    };
    for (const Case& c : cases) {
        WriteFileBytes(path, c.csv);
        pagetest::PageResult r = Run(merge);
        EXPECT_EQ(r.error, c.error) << c.csv;
        if (r.error == 0) {
            ASSERT_TRUE(FlushDatabase(library));
        }
        EXPECT_EQ(Records(), c.records) << c.csv;
        EXPECT_EQ(StoredRuns(), c.runs) << c.csv;
    }
}

}  // namespace
