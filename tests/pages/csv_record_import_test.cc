// The CSV record import engine on hand-written files: numbering passes, merges, each field type's
// cell rules, what a new library learns, and the batches it commits.
#include "pages/csv_record_import.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/notification.h"
#include "model/library_store.h"
#include "model/records.h"
#include "pages/csv_record_export.h"
#include "server/csv_reader.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "model/access.h"
#include "model/index_rebuild.h"
#include "model/record_indexes.h"
#include "query/calculators.h"
#include "tests/pages/users_fixture.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"
#include "tktools/collection.h"

namespace {

// A library in the root folder, beside a users store of two users (the request's user is a
// guest until a test logs one in).
class CsvRecordImportTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        MakeUsersStore({{"Hanako", "hanako", "pw", ""}, {"Taro", "taro", "pw", ""}});
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Imported");
        library = static_cast<int32_t>(entry->GetID());
        CreateDatabaseInner(entry);
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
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
    // A draft key whose column selection holds the names, as the merge's column page leaves it.
    std::string SelectionKey(const std::vector<std::string>& names) {
        DraftKey key(process.system.GetDrafts().GetDraftContext(), nullptr);
        EXPECT_TRUE(key.EnsureFolders());
        HDBCSVFieldDraft selection(process.system.GetDrafts().GetDraftContext(), key.GetKeyText().c_str(), true);
        for (const std::string& name : names) selection.Add(name.c_str());
        return key.GetKeyText();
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

// A text cell the download guarded loses that one apostrophe again; numbers are read as they
// are, and every text a record holds comes back unchanged from its downloaded cell.
TEST_F(CsvRecordImportTest, GuardedTextCellsLoseTheirApostrophe) {
    const int32_t text = AddField(FieldType::kString), memo = AddField(FieldType::kText),
                  choice = AddField(FieldType::kSelect), number = AddField(FieldType::kNumber);
    struct Case {
        const char* cell;
        const char* text;    // what the text fields keep
        const char* number;  // what the Number field keeps
    } cases[] = {
        {"'=1+2", "=1+2", "<none>"}, {"'+1", "+1", "<none>"},   {"'-2", "-2", "<none>"}, {"'@A1", "@A1", "<none>"},
        {"'\tx", "\tx", "<none>"},   {"''=1", "'=1", "<none>"}, {"'x", "'x", "<none>"},  {"'", "'", "<none>"},
        {"''", "''", "<none>"},      {"'''-", "''-", "<none>"}, {"-2", "-2", "-2"},    {"=1", "=1", "<none>"},
    };
    std::string csv;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string cell = std::string("\"") + cases[i].cell + "\"";
        csv += std::to_string(i + 1) + "," + cell + "," + cell + "," + cell + "," + cell + "\n";
    }
    ASSERT_EQ(Import(csv, {"RNumber"}, false), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].cell);
        const int32_t n = static_cast<int32_t>(i + 1);
        EXPECT_EQ(Value(n, text), cases[i].text);
        EXPECT_EQ(Value(n, memo), cases[i].text);
        EXPECT_EQ(Value(n, choice), cases[i].text);
        EXPECT_EQ(Value(n, number), cases[i].number);
    }
    ASSERT_EQ(Import("1,x,'-Boss\n", {"RNumber", "CTime", "Creator"}, true), 1);
    EXPECT_EQ(Prop(Record(1), "Creater"), "-Boss");

    // The round trip: each stored text, downloaded and merged back, is what it was.
    const std::string column = std::to_string(text);
    for (const char* stored : {"=1", "'=1", "''=1", "'x", "''", "-", "'-", "@\"q\"", "'\t1", "a=b"}) {
        SCOPED_TRACE(stored);
        AsRecord(Record(1))->SetValue(text, TextValue(stored));
        std::string cell = CsvExportCell(Inner(), Record(1), column);
        for (size_t at = cell.find('"'); at != std::string::npos; at = cell.find('"', at + 2)) cell.insert(at, 1, '"');
        ASSERT_EQ(Import("1,\"" + cell + "\"\n", {"RNumber", column.c_str()}, true), 1);
        EXPECT_EQ(Value(1, text), stored);
    }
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
    // As the new library's form makes it: typed as text, which years in the lists' range keep.
    Field(recent)->SetProperty("Text", LongValue(1));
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
    EXPECT_EQ(Field(recent)->GetProperty("Text").AsInt(), 1);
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

// Calc and TimeCalc fields take their column but store what their calculators give from the
// record's imported values (Calc rounded to the field's decimals), also when a merge leaves them
// unselected; a field without a calculator is left alone; their indexes follow.
TEST_F(CsvRecordImportTest, CalculatedFieldsComputeFromTheImportedValues) {
    const int32_t amount = AddField(FieldType::kNumber), start = AddField(FieldType::kDate),
                  end = AddField(FieldType::kDate), total = AddField(FieldType::kCalc),
                  days = AddField(FieldType::kTimeCalc), bare = AddField(FieldType::kCalc),
                  bareTime = AddField(FieldType::kTimeCalc);
    // A calculator reads a Number to its field's decimals.
    Field(amount)->SetProperty("Decimal", LongValue(3));
    Field(total)->SetProperty("Decimal", LongValue(2));
    Field(total)->SetProperty("Sort", LongValue(1));
    GetOrCreateChild(Field(total), "Index", HDBIndexMap::kClassTag);
    HDBCalculator* calc = GetOrCreateCalculator(Field(total));
    calc->SetProperty("CalcType", "Operation");
    calc->SetProperty("Operand1", LongValue(amount));
    HValue factor;
    factor.SetDouble(1.5);
    calc->SetProperty("Number2", factor);
    calc->SetProperty("Operator", "Multi");
    HObject* span = GetOrCreateTimeCalculatorById(Inner(), days);
    span->SetProperty("CalcType", "Operation");
    span->SetProperty("Operand1", LongValue(end));
    span->SetProperty("Operand2", LongValue(start));
    span->SetProperty("Operator", "Minus");

    // The cells under the calculated fields are never stored.
    ASSERT_EQ(Import("1,1.234,2024/1/1,2024/1/3,999,999,7,8\n"
                     "2,4,2024/2/1,,999,999,7,8\n",
                     {"RNumber"}, false),
              2);
    EXPECT_EQ(Value(1, total), "1.85") << "1.851 rounded to the field's two decimals";
    EXPECT_EQ(Value(2, total), "6");
    EXPECT_EQ(AsRecord(Record(1))->GetValue(days).AsInt(), 2 * 86400);
    EXPECT_EQ(Value(2, days), "<none>") << "no end date: no span";
    EXPECT_EQ(Value(1, bare), "<none>");
    EXPECT_EQ(Value(1, bareTime), "<none>");

    // A merge of the amount alone: the total follows it, the index with it.
    const std::string selectAmount = std::to_string(amount), selectEnd = std::to_string(end);
    ASSERT_EQ(Import("1,10\n", {"RNumber", selectAmount.c_str()}, true), 1);
    EXPECT_EQ(Value(1, total), "15");
    EXPECT_EQ(AsRecord(Record(1))->GetValue(days).AsInt(), 2 * 86400) << "its dates were not touched";
    ASSERT_EQ(Import("2,2024/2/11\n", {"RNumber", selectEnd.c_str()}, true), 1);
    EXPECT_EQ(AsRecord(Record(2))->GetValue(days).AsInt(), 10 * 86400);
    EXPECT_EQ(IsFieldIndexComplete(Inner(), Field(total)), 1);
    HDBIndexMap* index = dynamic_cast<HDBIndexMap*>(Field(total)->GetObject("Index"));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetProperty("Count").AsInt(), 2) << "one entry per record, under its new total";
}

// The creator's column names a user (case ignored) who then owns the record in every creator
// copy; an unknown name is kept as text only; without the column the importing user creates the
// record. Every index equals a rebuild afterwards, also after a merge gives a record away.
TEST_F(CsvRecordImportTest, CreatorsComeByNameAndOwnTheirRecordsInTheIndexes) {
    HObject* inner = Inner();
    GetOrCreateAccess(inner)->SetProperty("Creator", LongValue(15));
    GetOrCreateChild(inner, "CreateTimeIndex", HDBIndexMap::kClassTag);
    const int32_t text = AddField(FieldType::kString);
    Field(text)->SetProperty("Sort", LongValue(1));
    GetOrCreateChild(Field(text), "Index", HDBIndexMap::kClassTag);
    process.system.SetLoginUser(User("Taro"), Digest("pw"));
    const int32_t hanako = ids["Hanako"], taro = ids["Taro"];

    // Record number, creation time (skipped), creator, then the field.
    ASSERT_EQ(Import("1,x,hanako,one\n2,x,Nobody,two\n3,x,,three\n", {"RNumber", "CTime", "Creator"}, false), 3);
    ASSERT_EQ(Import("4,four\n", {"RNumber"}, false), 1);
    struct Owner {
        int32_t number;
        int32_t uid;
        const char* name;
    } owners[] = {{1, hanako, "Hanako"}, {2, 0, "Nobody"}, {3, 0, ""}, {4, taro, "Taro"}};
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.number);
        EXPECT_EQ(Record(o.number)->GetProperty("UID").AsInt(), o.uid);
        EXPECT_EQ(Prop(Record(o.number), "Creater"), o.name);
        EXPECT_EQ(Record(o.number)->GetProperty("MID").AsInt(), taro) << "the importing user modified it";
    }
    EXPECT_EQ(Value(1, text), "one") << "the skipped column took no field's place";

    auto holds = [&](const char* account, int32_t number) {
        process.system.SetLoginUser(User(account), Digest("pw"));
        HCalendar* own = AsDWordMap(GetCreatorCopyIndex(GetMyCreatorRecords(Inner()), "Records"));
        return own != nullptr && own->Get(LongValue(number)) != nullptr;
    };
    EXPECT_TRUE(holds("Hanako", 1));
    EXPECT_FALSE(holds("Taro", 1));
    EXPECT_TRUE(holds("Taro", 4));

    // A merge names new creators of existing records: record 1 goes to Taro, record 4 to nobody.
    ASSERT_EQ(Import("1,TARO\n4,Stranger\n", {"RNumber", "Creator"}, true), 2);
    EXPECT_EQ(Record(1)->GetProperty("UID").AsInt(), taro);
    EXPECT_EQ(Prop(Record(1), "Creater"), "Taro");
    EXPECT_EQ(Record(4)->GetProperty("UID").AsInt(), 0);
    EXPECT_EQ(Prop(Record(4), "Creater"), "Stranger");
    EXPECT_FALSE(holds("Hanako", 1));
    EXPECT_TRUE(holds("Taro", 1));
    EXPECT_FALSE(holds("Taro", 4));
    EXPECT_EQ(Value(1, text), "one") << "a field the merge did not select";

    inner = Inner();
    EXPECT_EQ(AreFieldIndexesComplete(inner), 1);
    EXPECT_EQ(IsCreateTimeIndexComplete(inner), 1);
    EXPECT_EQ(AreCreatorFieldIndexesComplete(inner), 1);
}

// A User column keeps the names as text and teaches the new field every user of those names,
// case ignored, once each; names nobody has teach nothing.
TEST_F(CsvRecordImportTest, UserColumnsTeachTheFieldItsUsers) {
    const int32_t user = AddField(FieldType::kUser), nobody = AddField(FieldType::kUser);
    HDBCSVFieldProperties properties;
    ASSERT_EQ(Import("taro,ghost\nHANAKO,\nTaro,phantom\n", {}, false, &properties), 3);
    ApplyLearntFieldProperties(Inner(), properties);
    EXPECT_EQ(Value(2, user), "HANAKO");
    HVector* uids = AsVector(Field(user)->GetObject("UIDs"));
    ASSERT_NE(uids, nullptr);
    std::vector<int32_t> learnt;
    for (int32_t i = 0; i < uids->GetCount(); ++i) learnt.push_back(uids->GetAt(i).AsInt());
    EXPECT_EQ(learnt, (std::vector<int32_t>{ids["Hanako"], ids["Taro"]})) << "in the order of the user list";
    HVector* none = AsVector(Field(nobody)->GetObject("UIDs"));
    EXPECT_TRUE(none == nullptr || none->GetCount() == 0);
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
    const std::string key = SelectionKey({std::to_string(text)});
    EXPECT_EQ(process.libraryImport.ImportFile(library, path.c_str(), true, key.c_str()), 1) << "the header line dropped";
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"notify " + lib + " 1"}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"log " + lib + " 1"}));
    EXPECT_EQ(Value(1, text), "b");

    // Room for 100 records past the batches a merge holds before it commits unasked: the batch
    // after them reaches the number limit.
    const int32_t held = kBatchesHeldAtMost * 1000;
    notifier.calls.clear();
    log.calls.clear();
    GetDatabaseInner(library, false)->SetProperty("LastNumber", LongValue(kMaxRecordNumber - held - 100));
    std::string csv;
    for (int32_t i = 0; i < held + 500; ++i) csv += "r\n";
    WriteFileBytes(path, csv);
    EXPECT_EQ(RaisedCode([&] { process.libraryImport.ImportFile(library, path.c_str(), false, key.c_str()); }),
              ToInt(HErrorCode::kRecordNumberLimit));
    const std::string reported = lib + " " + std::to_string(held);
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"notify " + reported}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"log " + reported}));
    EXPECT_NE(Record(kMaxRecordNumber - 100), nullptr) << "the committed batches stay";

    // Nothing merged: nothing reported.
    notifier.calls.clear();
    WriteFileBytes(path, "header only\n");
    EXPECT_EQ(process.libraryImport.ImportFile(library, path.c_str(), true, key.c_str()), 0);
    EXPECT_TRUE(notifier.calls.empty());
    HDBNotifier::Install(&process.notifier);
    HDBOperationLog::Install(&process.operationLog);
}

// A merge reads the whole file against the columns it takes (the record number, the record
// information chosen, the fields chosen) before it changes anything: a row of another count, or
// a cell of a column read as a number or a time that does not read as one, refuses the file with
// its row and column, and the library keeps what it held.
TEST_F(CsvRecordImportTest, MergeRefusesAFileThatDoesNotFitItsColumns) {
    const int32_t text = AddField(FieldType::kString);
    std::vector<std::string> chosen = {"RNumber", "CTime", "Creator", std::to_string(text)};
    for (FieldType type : {FieldType::kNumber, FieldType::kDate, FieldType::kTime, FieldType::kDateTime})
        chosen.push_back(std::to_string(AddField(type)));
    // A field left out takes no column.
    AddField(FieldType::kNumber);
    const std::string key = SelectionKey(chosen);
    const std::string path = program + "merge.csv";
    CreateRecordInDatabase(Inner(), 0)->SetValue(text, TextValue("kept"));
    struct Case {
        const char* csv;
        bool header;
        int64_t row;
        int32_t column;
    } cases[] = {
        // The earlier layout: the number and the creator before the fields.
        {"1,hanako,a,1,2024/1/2,3:04,2024/1/2 3:04\n", false, 1, 8},
        {"1,,,a,1,,,\n2,,,b\n", false, 2, 5},
        {"1,,,a,1,,,,x\n", false, 1, 9},
        {"name\n1,,,a,1,,,\n2,,,a,1,,\n", true, 3, 8},
        {"x1,,,a,,,,\n", false, 1, 1},
        {"1,yesterday,,a,,,,\n", false, 1, 2},
        {"1,,,a,1e5,,,\n", false, 1, 5},
        {"1,,,a,,2024/2/30,,\n", false, 1, 6},
        {"1,,,a,,,25:00,\n", false, 1, 7},
        {"1,,,a,,,,2024/1/2\n", false, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        WriteFileBytes(path, c.csv);
        process.system.GetRequest().SetCsvRefusal({});
        EXPECT_EQ(RaisedCode([&] { process.libraryImport.ImportFile(library, path.c_str(), c.header, key.c_str()); }),
                  ToInt(HErrorCode::kImportFailed));
        const CsvRefusal& refusal = process.system.GetRequest().GetCsvRefusal();
        EXPECT_EQ(refusal.row, c.row);
        EXPECT_EQ(refusal.column, c.column);
        EXPECT_EQ(Value(1, text), "kept");
        EXPECT_EQ(Record(2), nullptr);
    }
    // Empty cells and values that read as the import reads them fit.
    WriteFileBytes(path, "1,2024/1/2 3:04:05,hanako,b,-1.5,2024/1/2,3:04,2024/1/2 3:04\n,,,c,,,,\n");
    EXPECT_EQ(process.libraryImport.ImportFile(library, path.c_str(), false, key.c_str()), 2);
    EXPECT_EQ(Value(1, text), "b");
    EXPECT_EQ(Value(2, text), "c");
}

}  // namespace
