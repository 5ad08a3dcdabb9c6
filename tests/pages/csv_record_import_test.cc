// The CSV record import engine on hand-written files: numbering passes, merges, each field type's
// cell rules, what a new library learns, and the batches it commits.
#include "pages/csv_record_import.h"

#include <cstdio>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/notification.h"
#include "model/quiet_services.h"
#include "model/library_store.h"
#include "model/records.h"
#include "server/csv_reader.h"
#include "server/drafts_area.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/collection.h"

namespace {

class CsvRecordImportTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeRootLibrary("Imported", library);
    }
    int32_t AddField(FieldType type) {
        return static_cast<int32_t>(CreateField(GetDatabaseInner(library, false), type)->GetID());
    }
    HDBField* Field(int32_t fid) { return GetFieldById(GetDatabaseInner(library, false), fid); }
    // Runs the passes a page runs over the CSV text; answers the count, the batch commits in
    // commits.
    int32_t Import(const std::string& csv, std::vector<const char*> selected, bool merge,
                   HDBCSVFieldProperties* properties = nullptr) {
        const std::string path = program + "import.csv";
        WriteFileBytes(path, csv);
        HDBCSVFieldDraft selection(process.system.GetDrafts().GetDraftContext(), "", true);
        for (const char* name : selected) selection.Add(name);
        const bool numbered = selection.Contains("RNumber");
        int32_t count = 0;
        for (int32_t round = 0; round < (numbered ? 2 : 1); ++round) {
            HCSVReader reader;
            EXPECT_TRUE(reader.Open(path.c_str()));
            HDBCSVImportPass pass;
            pass.numbered = numbered;
            pass.withNumbers = round == 0;
            pass.merge = merge;
            while (ImportCSVRecords(library, reader, pass, count, selection, round == 0 ? properties : nullptr) != 0)
                ++commits;
        }
        return count;
    }
    HObject* Record(int32_t number) { return GetRecord(GetDatabaseInner(library, false), number); }
    // The record's value of the field as text ("<none>" when missing, "<no record>" without it).
    std::string Value(int32_t number, int32_t fid) {
        HObject* record = Record(number);
        if (record == nullptr) return "<no record>";
        const HValue& value = AsRecord(record)->GetValue(fid);
        if (value.IsEmpty()) return "<none>";
        if (value.GetType() == kValueDouble) {
            char text[64];
            snprintf(text, sizeof text, "%g", value.AsDouble());
            return text;
        }
        return value.AsString();
    }
    std::string Hidden(int32_t number, int32_t fid) {
        const HValue& value = GetHiddenValue(Record(number), fid);
        return value.IsEmpty() ? "<none>" : std::string(value.AsString());
    }
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        for (int32_t n = 1; n <= GetDatabaseInner(library, false)->GetProperty("LastNumber").AsInt(); ++n)
            if (Record(n) != nullptr) out.push_back(n);
        return out;
    }

    int32_t library = 0;
    int32_t commits = 0;
};

TEST_F(CsvRecordImportTest, NumberedRecordsComeFirstAndTheOthersFollowTheLargest) {
    const int32_t text = AddField(FieldType::kString);
    EXPECT_EQ(Import("5,five\r\n,blank\r\n3,three\r\n-2,minus\r\nx,letter\r\n", {"RNumber"}, false), 5);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 5, 6, 7, 8}));
    EXPECT_EQ(Value(5, text), "five");
    EXPECT_EQ(Value(3, text), "three");
    EXPECT_EQ(Value(6, text), "blank");
    EXPECT_EQ(Value(7, text), "minus");
    EXPECT_EQ(Value(8, text), "letter");
    // A number past the limit: the model refuses the record that would need it.
    EXPECT_EQ(RaisedCode([&] { Import("999999999,last\n,over\n", {"RNumber"}, false); }),
              ToInt(HErrorCode::kRecordNumberLimit));
}

TEST_F(CsvRecordImportTest, MergeUpdatesByNumberAndLeavesUnselectedFieldsAlone) {
    const int32_t a = AddField(FieldType::kString), b = AddField(FieldType::kString), n = AddField(FieldType::kNumber);
    ASSERT_EQ(Import("1,a1,b1,10\n2,a2,b2,20\n", {"RNumber"}, false), 2);
    const std::string selectA = std::to_string(a), selectN = std::to_string(n);
    EXPECT_EQ(Import("1,new,oops\n2,,x\n7,seven,12\n", {"RNumber", selectA.c_str(), selectN.c_str()}, true), 3);
    EXPECT_EQ(Value(1, a), "new");
    EXPECT_EQ(Value(1, b), "b1") << "not selected: kept";
    EXPECT_EQ(Value(1, n), "10") << "a Number cell that is no number keeps the value";
    EXPECT_EQ(Value(2, a), "<none>") << "a selected empty cell empties an existing record's value";
    EXPECT_EQ(Value(7, a), "seven");
    EXPECT_EQ(Value(7, b), "<none>");
    EXPECT_EQ(Value(7, n), "12");
}

TEST_F(CsvRecordImportTest, NumberCells) {
    struct Case {
        const char* cell;
        const char* stored;  // null: nothing stored
        int32_t decimals;
    } cases[] = {
        {"0", "0", 0},           {"0.5", "0.5", 1},          {"-0.25", "-0.25", 2},
        {" 12 ", "12", 0},       {"01", nullptr, 0},         {"-01", nullptr, 0},
        {"1,234", nullptr, 0},   {"1.", nullptr, 0},         {".5", nullptr, 0},
        {"-", nullptr, 0},       {"1.2.3", nullptr, 0},      {"+1", nullptr, 0},
        {"1e5", nullptr, 0},     {"12345678901234", "12345678901234", 0},
        {"123456789012345", nullptr, 0},                    {"1.1234567890", "1.123456789", 10},
        {"1.12345678901", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        double value = 0;
        int32_t decimals = -1;
        const int32_t parsed = ParseImportNumber(c.cell, value, decimals);
        EXPECT_EQ(parsed, c.stored != nullptr ? 1 : 0);
        if (c.stored != nullptr) {
            EXPECT_DOUBLE_EQ(value, std::stod(c.stored));
            EXPECT_EQ(decimals, c.decimals);
        }
    }
    struct NumberCase {
        const char* cell;
        int32_t number;
    } numbers[] = {{"0", 0}, {"7", 7}, {"-7", -7}, {"999999999", 999999999}, {"1000000000", 0},
                   {"07", 0}, {"-0", 0}, {"", 0}, {" 7", 0}, {"7a", 0}};
    for (const NumberCase& c : numbers) EXPECT_EQ(ParseImportRecordNumber(c.cell), c.number) << c.cell;
}

TEST_F(CsvRecordImportTest, EachTypeStoresWhatParsesAndRemovesWhatDoesNot) {
    const int32_t url = AddField(FieldType::kURL), flag = AddField(FieldType::kBoolean), day = AddField(FieldType::kDate),
                  time = AddField(FieldType::kTime), moment = AddField(FieldType::kDateTime),
                  span = AddField(FieldType::kTimeSpan), memo = AddField(FieldType::kText),
                  numbering = AddField(FieldType::kNumbering), file = AddField(FieldType::kFile);
    Field(numbering)->SetProperty("NextNumber", 40);
    const std::string csv =
        "1,\"http://example.test/,Example, Inc.\",2,1999/12/31,12:30,2024/1/2 3:04:05,1:00:00,\"line\nnext\",99,f.txt\n"
        "2,\"javascript:alert(1),Trap\",0,2024/2/30,25:00,2024/1/2,x,plain,,\n"
        "3,mailto:a@example.test,x,2024/2/29,0:00:59,2024/1/2 0:00,2:03:04:05,,,\n";
    ASSERT_EQ(Import(csv, {"RNumber"}, false), 3);
    const std::vector<std::vector<std::string>> expected = {
        // url, alias, flag, date, time, datetime, span, text, numbering, file
        {"http://example.test/", "Example, Inc.", "1", "da.1999.12.31", "tm.12.30.0", "dt.2024.1.2.3.4.5", "3600",
         "line\r\nnext", "40", "<none>"},
        {"<none>", "Trap", "<none>", "<none>", "<none>", "<none>", "<none>", "plain", "41", "<none>"},
        {"mailto:a@example.test", "<none>", "<none>", "da.2024.2.29", "tm.0.0.59", "dt.2024.1.2.0.0.0", "183845",
         "<none>", "42", "<none>"},
    };
    for (int32_t number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        const std::vector<std::string>& want = expected[static_cast<size_t>(number - 1)];
        const std::vector<std::string> got = {Value(number, url),    Hidden(number, url),  Value(number, flag),
                                              Value(number, day),    Value(number, time),  Value(number, moment),
                                              Value(number, span),   Value(number, memo),  Value(number, numbering),
                                              Value(number, file)};
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(GetHiddenValue(Record(1), numbering).AsInt(), 40);
    EXPECT_EQ(GetHiddenValue(Record(3), numbering).AsInt(), 42);
    // An update numbers nothing again; an emptied URL loses its alias too.
    ASSERT_EQ(Import("1,,,,,,,,,\n", {"RNumber"}, false), 1);
    EXPECT_EQ(GetHiddenValue(Record(1), numbering).AsInt(), 40);
    EXPECT_EQ(Value(1, url), "<none>");
    EXPECT_EQ(Hidden(1, url), "<none>");
    EXPECT_EQ(Value(1, memo), "<none>");
}

TEST_F(CsvRecordImportTest, NewLibraryLearnsItsFieldSettings) {
    const int32_t number = AddField(FieldType::kNumber), select = AddField(FieldType::kSelect),
                  url = AddField(FieldType::kURL), day = AddField(FieldType::kDate), recent = AddField(FieldType::kDate),
                  plainUrl = AddField(FieldType::kURL);
    std::string csv;
    const char* numbers[] = {"1.5", "2.25", "3", "bad.123"};
    for (int32_t i = 0; i < 600; ++i) {
        csv += std::string(numbers[i % 4]) + ",opt" + std::to_string(i) + (i % 2 == 0 ? ",http://a.test/" : ",\"http://a.test/,Alias\"") +
               (i == 10 ? ",1999/1/1" : ",2010/1/1") + ",2010/5/5,http://b.test/\n";
    }
    csv += "1,OPT0,,,,\n";  // the same option in another case: no new option
    HDBCSVFieldProperties properties;
    ASSERT_EQ(Import(csv, {}, false, &properties), 601);
    ApplyLearntFieldProperties(GetDatabaseInner(library, false), properties);
    EXPECT_EQ(Field(number)->GetProperty("Decimal").AsInt(), 2);
    HVector* options = AsVector(Field(select)->GetObject("Options"));
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetCount(), 500);
    EXPECT_EQ(std::string(options->GetAt(0).AsString()), "opt0");
    EXPECT_EQ(std::string(options->GetAt(499).AsString()), "opt499");
    EXPECT_EQ(Field(url)->GetProperty("Alias").AsInt(), 1);
    EXPECT_EQ(Field(plainUrl)->GetProperty("Alias").AsInt(), 0);
    EXPECT_EQ(Field(day)->GetProperty("Text").AsInt(), 1) << "a year before 2000";
    EXPECT_EQ(Field(recent)->GetProperty("Text").AsInt(), 0);
}

TEST_F(CsvRecordImportTest, LargeFilesCommitEveryThousandRecords) {
    const int32_t text = AddField(FieldType::kString);
    std::string csv;
    for (int32_t i = 1; i <= 2500; ++i) csv += "row" + std::to_string(i) + "\n";
    EXPECT_EQ(Import(csv, {}, false), 2500);
    EXPECT_EQ(commits, 2) << "two full batches committed; the last one goes with the request";
    EXPECT_EQ(Value(2500, text), "row2500");
    EXPECT_EQ(Numbers().size(), 2500u);
}

// What a merge reports: the notification and the log line, each with the count.
class RecordingNotifier : public HDBQuietNotifier {
public:
    void SendImportNotification(int32_t library, int32_t count) override {
        calls.push_back("notify " + std::to_string(library) + " " + std::to_string(count));
    }
    std::vector<std::string> calls;
};

class RecordingLog : public HDBQuietOperationLog {
public:
    void WriteImportCSV(int32_t library, int32_t count) override {
        calls.push_back("log " + std::to_string(library) + " " + std::to_string(count));
    }
    std::vector<std::string> calls;
};

TEST_F(CsvRecordImportTest, MergeReportsWhatItCommittedAlsoWhenALaterBatchFails) {
    RecordingNotifier notifier;
    RecordingLog log;
    HDBNotifier::Install(&notifier);
    HDBOperationLog::Install(&log);
    const int32_t text = AddField(FieldType::kString);
    const std::string path = program + "merge.csv";
    const std::string lib = std::to_string(library);

    WriteFileBytes(path, "a\nb\n");
    EXPECT_EQ(process.libraryImport.ImportFile(library, path.c_str(), true, ""), 1) << "the header line dropped";
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"notify " + lib + " 1"}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"log " + lib + " 1"}));
    EXPECT_EQ(Value(1, text), "<none>") << "a merge fills only the fields chosen";

    // Room for 2100 more records: the third batch of 2500 reaches the number limit.
    notifier.calls.clear();
    log.calls.clear();
    GetDatabaseInner(library, false)->SetProperty("LastNumber", LongValue(kMaxRecordNumber - 2100));
    std::string csv;
    for (int32_t i = 0; i < 2500; ++i) csv += "r\n";
    WriteFileBytes(path, csv);
    EXPECT_EQ(RaisedCode([&] { process.libraryImport.ImportFile(library, path.c_str(), false, ""); }),
              ToInt(HErrorCode::kRecordNumberLimit));
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"notify " + lib + " 2000"}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"log " + lib + " 2000"}));
    EXPECT_NE(Record(kMaxRecordNumber - 100), nullptr) << "the two committed batches stay";

    // Nothing merged: nothing reported.
    notifier.calls.clear();
    WriteFileBytes(path, "header only\n");
    EXPECT_EQ(process.libraryImport.ImportFile(library, path.c_str(), true, ""), 0);
    EXPECT_TRUE(notifier.calls.empty());
    HDBNotifier::Install(&process.notifier);
    HDBOperationLog::Install(&process.operationLog);
}

}  // namespace
