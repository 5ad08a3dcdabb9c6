// The operation log of a wired process: every writer's line in the day file (Shift_JIS, checked
// against UTF-8 text written by hand and converted by iconv(3)), the switches, the file names,
// pruning, hostile values, and a line that cannot be written.
#include "admin/library_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iconv.h>
#include <set>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "model/library_root.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "records/record_copier.h"
#include "records/record_log.h"
#include "server/csv_reader.h"
#include "server/system_log.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"

namespace {

// 2016-09-13 10:01:02 UTC.
constexpr time_t kRequestTime = 1473760862;
// The first five fields of each line expected below: kRequestTime as date and time in UTC, the
// address that SetUp puts into REMOTE_ADDR, and two empty fields. A case adds the last two,
// operation and details, which makes seven.
const std::string kHead = "\"2016/09/13\",\"10:01:02\",\"192.0.2.7\",\"\",\"\",";

// Converts the whole text in one iconv call and fails the test when a character has no
// counterpart. Four output bytes per input byte cover the worst growth here, a one-byte half-width
// katakana that becomes three bytes of UTF-8.
std::string Convert(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = text, out(text.size() * 4 + 16, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1)) << text;
    iconv_close(cd);
    // iconv lowers room by what it wrote, so the difference is the converted length. Six UTF-8
    // bytes of two kanji get a buffer of 40; room ends at 36 and four bytes stay.
    out.resize(out.size() - room);
    return out;
}
std::string Sjis(const std::string& utf8) { return Convert(utf8, "CP932", "UTF-8"); }
// Doubles as a check: a log with bytes that are not valid CP932 fails inside Convert, before its
// text is compared.
std::string Utf8(const std::string& sjis) { return Convert(sjis, "UTF-8", "CP932"); }

// Gives each test two libraries, "Orders" with a content root to hang definitions on and "Archive"
// as a second log target, under a fixed clock and client address so that whole lines can be
// compared byte for byte.
class LibraryLogTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // Local time has to be UTC, or the time in kHead and perhaps the day in the file name
        // would depend on the machine's zone. tzset makes the C library take up the changed
        // variable.
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("REMOTE_ADDR", "192.0.2.7", 1);
        process.system.SetRequestTime(kRequestTime);
        inner = MakeRootLibrary("Orders", library);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Archive");
        archive = static_cast<int32_t>(entry->GetID());
        CreateDatabaseInner(entry);
    }
    void TearDown() override {
        // The environment belongs to the process, so the address would otherwise still be set for
        // later tests in the same binary.
        unsetenv("REMOTE_ADDR");
        PageTest::TearDown();
    }
    // A member of the content root's list (made when missing) with a "Name"; its id.
    int32_t AddListed(const char* list, const char* listClass, const char* itemClass, const char* name) {
        // The list is looked up first and made only when missing, so two calls with "Views" put
        // two members into the same list.
        HObject* owner = GetOrCreateChild(inner, list, listClass);
        HObject* item = CreateObjectOfClass(itemClass, owner);
        EXPECT_TRUE(AsCollection(owner)->Add(item));
        item->SetProperty("Name", name);
        return static_cast<int32_t>(item->GetID());
    }
    // Leaves exactly the given kinds on: all are set to 0 first, so nothing carries over from an
    // earlier call. It also creates the library's settings object when there is none, after which
    // the state "no settings" is gone for the rest of the test.
    void Switch(int32_t lib, const std::vector<std::string>& on) {
        HDBLibraryLogConf* conf = GetOrCreateLibraryLogConf(lib);
        for (const char* key : LibraryLogKinds()) conf->SetProperty(key, 0);
        for (const std::string& key : on) conf->SetProperty(key.c_str(), 1);
    }
    std::vector<std::string> AllKinds() { return {LibraryLogKinds().begin(), LibraryLogKinds().end()}; }
    // One folder per library id and one file per day; the default day is that of kRequestTime.
    std::string Day(int32_t lib, const char* day = "20160913") {
        return program + "tva/file/DB/logs/" + std::to_string(lib) + "/log" + day + ".csv";
    }
    // A missing file reads as empty text, so an expected "" means that no line was written,
    // whether or not the file exists.
    std::string LogOf(int32_t lib) { return FileExists(Day(lib).c_str()) ? ReadFileBytes(Day(lib)) : ""; }
    void ClearLogs() {
        // The log appends, so lines of an earlier case would stay in the file. The result is
        // ignored because often there is no file to remove.
        for (int32_t lib : {library, archive}) std::remove(Day(lib).c_str());
    }
    // The system log's entries of lost lines, as "DID LogKey".
    std::vector<std::string> LostLines() {
        std::vector<std::string> out;
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HCalendar* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
        // Entries are keyed by running numbers from 1 through LastNumber. logs is tested first in
        // the condition, so root is not touched when there is no log.
        for (int32_t n = 1; logs != nullptr && n <= root->GetProperty("LastNumber").AsInt(); ++n) {
            HObject* e = logs->Get(LongValue(n));
            // Other operations share this log; only the entries about dropped library log lines
            // count here.
            if (e->GetProperty("Operation").AsInt() == kSyslogLibraryLogDropped)
                out.push_back(std::string(e->GetProperty("DID").AsString()) + " " + e->GetProperty("LogKey").AsString());
        }
        return out;
    }

    // Content root of library; AddListed hangs its lists here.
    HObject* inner = nullptr;
    int32_t library = 0;
    int32_t archive = 0;
};

// A call of the installed log that answers nothing: 1 when it raised nothing.
int32_t Logged(const std::function<void()>& call) { return RaisedCode(call) == 0 ? 1 : 0; }

struct WriterCase {
    const char* key;  // the switch; "" for the settings' line
    // Returns 1 when the line was written and also when a switch held it back, so a test has to
    // read the file to tell the two apart. A line that could not be written gives 0.
    std::function<int32_t()> write;
    std::string line;  // operation and details as UTF-8, quoted
};

// Every kind of operation writes its line with the documented operation text and details, and
// nothing when its switch (or the whole settings object) is off; the settings' line is always
// written.
TEST_F(LibraryLogTest, EveryWriterWritesItsLineUnderItsSwitch) {
    // One definition of each sort, with a name unlike the others, so that a detail shows which id
    // was resolved. The ids 999 and 987 used in the cases belong to none of them.
    HDBField* field = CreateField(inner, FieldType::kString);
    field->SetProperty("Name", "Title");
    const int32_t title = static_cast<int32_t>(field->GetID());
    const int32_t view = AddListed("Views", "DBViews", "DBView", "A");
    const int32_t calendar = AddListed("Views", "DBViews", "DBView", "Cal");
    // Type 2 marks the view whose lines carry no sort detail: its case passes the key "m" and
    // still expects the view's name alone.
    GetViewsOfDatabase(library)->GetView(calendar)->SetProperty("Type", 2);
    const int32_t query = AddListed("Queries", "DBQueries", "DBQuery", "Open");
    const int32_t form = AddListed("FormViews", "DBFormViews", "DBFormView", "Entry");
    const int32_t totaling = AddListed("Totalings", "DBTotalings", "DBTotaling", "Sum");
    const int32_t relation = AddListed("FieldRelations", "DBFieldRelations", "DBFieldRelation", "Link");
    const int32_t feed = AddListed("Feeds", "DBFeeds", "DBFeed", "News");
    const int32_t lib = library;
    // A null key leaves both sort setters uncalled, which differs from passing a key that matches
    // no field, such as "987". Both end without a sort detail.
    auto list = [&](int32_t v, int32_t q, const char* text, const char* key, int32_t ascending) {
        HDBRecordListLogWriter w(lib, v);
        w.SetQueryId(q);
        w.SetSearchText(text);
        if (key != nullptr) {
            w.SetSortKey(key);
            w.SetAscending(ascending);
        }
        return w.Write();
    };
    // Takes a forwarding reference because the cases pass temporary writers while replace below
    // passes a named one.
    auto selected = [&](auto&& w, int32_t q, const char* text) {
        w.SetQueryId(q);
        w.SetSearchText(text);
        return w.Write();
    };
    // With set true the line shows only the new value as 変更後 and drops the text before; with false
    // it shows the pair 置換前 and 置換後.
    auto replace = [&](int32_t f, const char* before, const char* after, bool set, int32_t q, const char* text) {
        HDBReplaceLogWriter w(lib, f);
        w.SetBeforeText(before);
        w.SetAfterText(after);
        w.SetSetValue(set);
        return selected(w, q, text);
    };
    const std::string titleKey = std::to_string(title);
    // What the details rest on: an id of 0 leaves its detail out, except that field 0 reads
    // すべてのフィールド. An unknown view, query or form reads (すべて), while an unknown totaling, feed or
    // field is dropped. A sort shows only along with a view. Some details start with a comma
    // because the first part is absent, as for a record view with record 0; the edit line has
    // none. An import count of 0 is left out, but a bulk walk's 0 is written and only its -1 is
    // omitted.
    const std::vector<WriterCase> cases = {
        {"RecordList", [&] { return list(view, 0, "abc", "r", 0); }, "\"レコード一覧\",\"ビュー=A,簡易検索=abc,ソート=レコード番号/降順\""},
        {"RecordList", [&] { return list(0, 0, "abc", "r", 0); }, "\"レコード一覧\",\"簡易検索=abc\""},
        {"RecordList", [&] { return list(view, query, "", titleKey.c_str(), 1); }, "\"レコード一覧\",\"ビュー=A,絞り込み=Open,ソート=Title/昇順\""},
        {"RecordList", [&] { return list(view, 0, "", "M", 1); }, "\"レコード一覧\",\"ビュー=A,ソート=更新日時/昇順\""},
        {"RecordList", [&] { return list(view, 0, "", "987", 1); }, "\"レコード一覧\",\"ビュー=A\""},
        {"RecordList", [&] { return list(calendar, 0, "", "m", 1); }, "\"レコード一覧\",\"ビュー=Cal\""},
        {"RecordList", [&] { return list(999, 999, "", nullptr, 0); }, "\"レコード一覧\",\"ビュー=(すべて),絞り込み=(すべて)\""},
        {"RecordView", [&] { return HDBRecordViewLogWriter(lib, 0, form).Write(); }, "\"レコード閲覧\",\",フィールドレイアウト=Entry\""},
        {"RecordView", [&] { return HDBRecordViewLogWriter(lib, 7, 0).Write(); }, "\"レコード閲覧\",\"レコードID=7\""},
        {"Totaling", [&] { return selected(HDBTotalingLogWriter(lib, totaling), query, "x"); }, "\"集計\",\"集計=Sum,絞り込み=Open,簡易検索=x\""},
        {"Totaling", [&] { return selected(HDBTotalingLogWriter(lib, 999), 0, "x"); }, "\"集計\",\"簡易検索=x\""},
        {"FileIO", [&] { return selected(HDBExportCSVLogWriter(lib), 999, ""); }, "\"CSV書き出し\",\"絞り込み=(すべて)\""},
        {"FileIO", [&] { return HDBExportCommandLineCSVLogWriter(lib).Write(); }, "\"コマンドラインCSV書き出し\",\"\""},
        {"FileIO", [&] { return selected(HDBExportXMLLogWriter(lib), query, "s"); }, "\"XML書き出し\",\"絞り込み=Open,簡易検索=s\""},
        {"FileIO", [&] { return selected(HDBExportTotalingLogWriter(lib, totaling), 0, ""); }, "\"集計CSV書き出し\",\"集計=Sum\""},
        {"FileIO", [&] { return selected(HDBExportTotalingLogWriter(lib, 0), 0, "q"); }, "\"集計CSV書き出し\",\",簡易検索=q\""},
        {"FileIO", [&] { return HDBExportRSSLogWriter(lib, feed).Write(); }, "\"RSS書き出し\",\"RSS=News\""},
        {"FileIO", [&] { return HDBExportRSSLogWriter(lib, 999).Write(); }, "\"RSS書き出し\",\"\""},
        {"FileIO", [&] { return HDBExportQelLogWriter(lib).Write(); }, "\"Qel書き出し\",\"\""},
        {"FileIO", [&] { return HDBImportCSVLogWriter(lib, 12).Write(); }, "\"CSV読み込み\",\"レコード数=12\""},
        {"FileIO", [&] { return HDBImportCommandLineCSVLogWriter(lib, 0).Write(); }, "\"コマンドラインCSV読み込み\",\"\""},
        {"MailRecord", [&] { return HDBMailRecordLogWriter(lib, 3).Write(); }, "\"メール読み込み\",\"レコード数=3\""},
        {"AddRecord", [&] { return HDBAddRecordLogWriter(lib, 5, form).Write(); }, "\"レコード登録\",\"レコードID=5,フィールドレイアウト=Entry\""},
        {"EditRecord", [&] { return HDBEditRecordLogWriter(lib, 0, form).Write(); }, "\"レコード編集\",\"フィールドレイアウト=Entry\""},
        {"EditRecord", [&] { return HDBEditRecordLogWriter(lib, 5, 999).Write(); }, "\"レコード編集\",\"レコードID=5,フィールドレイアウト=(すべて)\""},
        {"DeleteRecord", [&] { return HDBDeleteRecordLogWriter(lib, 5).Write(); }, "\"レコード削除\",\"レコードID=5\""},
        {"DeleteRecord", [&] { return selected(HDBDeleteAllLogWriter(lib), query, ""); }, "\"レコード一括削除\",\"絞り込み=Open\""},
        {"DeleteRecord", [&] { return selected(HDBDeleteAllLogWriter(lib), 0, "z"); }, "\"レコード一括削除\",\"簡易検索=z\""},
        {"Replace", [&] { return replace(title, "a", "b", false, 0, "k"); }, "\"レコード一括編集\",\"フィールド=Title,置換前=a,置換後=b,簡易検索=k\""},
        {"Replace", [&] { return replace(0, "a", "b", true, query, ""); }, "\"レコード一括編集\",\"フィールド=すべてのフィールド,変更後=b,絞り込み=Open\""},
        {"Replace", [&] { return replace(999, "", "", false, 0, ""); }, "\"レコード一括編集\",\"\""},
        {"ReLookup", [&] { return selected(HDBReLookupLogWriter(lib, relation), query, "t"); }, "\"再ルックアップ\",\"リレーション=Link,絞り込み=Open,簡易検索=t\""},
        {"ReLookup", [&] { return selected(HDBReLookupLogWriter(lib, 0), 0, "t"); }, "\"再ルックアップ\",\"簡易検索=t\""},
        {"AddRecordComment", [&] { return HDBAddRecordCommentLogWriter(lib, 5, 2).Write(); }, "\"レコードコメント書き込み\",\"レコードID=5,コメント番号=2\""},
        {"DeleteRecordComment", [&] { return HDBDeleteRecordCommentLogWriter(lib, 5, 0).Write(); }, "\"レコードコメント削除\",\"レコードID=5\""},
        {"", [&] { return HDBLibraryLogConfLogWriter(lib).Write(); }, "\"ライブラリログ設定\",\"\""},
        // The library model's calls build the same writers.
        {"FileIO", [&] { return Logged([&] { HDBOperationLog::Require().WriteImportCommandLineCSV(lib, 7); }); },
         "\"コマンドラインCSV読み込み\",\"レコード数=7\""},
        {"FileIO", [&] { return Logged([&] { HDBOperationLog::Require().WriteImportCSV(lib, 2); }); }, "\"CSV読み込み\",\"レコード数=2\""},
        {"FileIO", [&] { return Logged([&] { HDBOperationLog::Require().WriteExportQel(lib); }); }, "\"Qel書き出し\",\"\""},
        // A bulk walk's line at its first committed batch (count -1), and at its end with the count.
        {"DeleteRecord", [&] { return Logged([&] { HDBOperationLog::Require().WriteDeleteAll(lib, 0, "z", -1); }); },
         "\"レコード一括削除\",\"簡易検索=z\""},
        {"DeleteRecord", [&] { return Logged([&] { HDBOperationLog::Require().WriteDeleteAll(lib, query, "", 2500); }); },
         "\"レコード一括削除\",\"絞り込み=Open,レコード数=2500\""},
        {"DeleteRecord", [&] { return Logged([&] { HDBOperationLog::Require().WriteDeleteAll(lib, 0, "", 0); }); },
         "\"レコード一括削除\",\"レコード数=0\""},
        {"ReLookup", [&] { return Logged([&] { HDBOperationLog::Require().WriteReLookup(lib, relation, query, "", -1); }); },
         "\"再ルックアップ\",\"リレーション=Link,絞り込み=Open\""},
        {"ReLookup", [&] { return Logged([&] { HDBOperationLog::Require().WriteReLookup(lib, relation, 0, "t", 12); }); },
         "\"再ルックアップ\",\"リレーション=Link,簡易検索=t,レコード数=12\""},
        {"Replace", [&] { return Logged([&] { HDBOperationLog::Require().WriteReplace(lib, title, {"a", "b", 0, "k", true}); }); },
         "\"レコード一括編集\",\"フィールド=Title,変更後=b,簡易検索=k\""},
        {"Replace", [&] { return Logged([&] { HDBOperationLog::Require().WriteReplace(lib, title, {"a", "b", 0, "", false, 7}); }); },
         "\"レコード一括編集\",\"フィールド=Title,置換前=a,置換後=b,レコード数=7\""},
        {"AddRecordComment", [&] { return Logged([&] { HDBOperationLog::Require().WriteAddRecordComment(lib, 5, 2); }); },
         "\"レコードコメント書き込み\",\"レコードID=5,コメント番号=2\""},
        {"DeleteRecordComment", [&] { return Logged([&] { HDBOperationLog::Require().WriteDeleteRecordComment(lib, 5, 3); }); },
         "\"レコードコメント削除\",\"レコードID=5,コメント番号=3\""},
    };
    // Without settings only the settings' line is written.
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case needs an empty file, since the comparison below covers the whole content and
        // not just the last line.
        ClearLogs();
        EXPECT_EQ(c.write(), 1);
        // The expected text is converted to Shift_JIS here, so the raw bytes of the file are
        // compared, including the CR LF at the end.
        EXPECT_EQ(LogOf(library), *c.key == '\0' ? Sjis(kHead + c.line + "\r\n") : "");
    }
    // This loop has to follow the one above, because its first Switch creates the settings object
    // that the other loop needs to be absent.
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string key = c.key;
        // Every other kind on: still nothing.
        std::vector<std::string> others;
        // For the settings' line the key is empty and matches no kind, so every switch is on in
        // this half and the line is expected all the same.
        for (const std::string& k : AllKinds())
            if (k != key) others.push_back(k);
        Switch(library, others);
        ClearLogs();
        EXPECT_EQ(c.write(), 1);
        EXPECT_EQ(LogOf(library), key.empty() ? Sjis(kHead + c.line + "\r\n") : "");
        // Its own switch on: the line, twice with the same date and time.
        Switch(library, {key});
        ClearLogs();
        // The second write must append a full line of its own, neither replacing the first nor
        // being merged with it as a repeat. The fixed request time makes the two identical.
        EXPECT_EQ(c.write(), 1);
        EXPECT_EQ(c.write(), 1);
        EXPECT_EQ(Utf8(LogOf(library)), kHead + c.line + "\r\n" + kHead + c.line + "\r\n");
    }
}

// A copy writes its source line into the source library's file, then the destination's line
// into the destination's file, each under its own library's switch; the second only when the
// first was written or switched off.
TEST_F(LibraryLogTest, RecordCopyWritesIntoBothLibraries) {
    const int32_t copier = AddListed("RecordCopiers", "DBRecordCopiers", "DBRecordCopier", "ToArchive");
    // The copier's DID names the destination library, and the writer finds the second log file
    // through it.
    GetRecordCopiersOfDatabase(library)->GetRecordCopier(copier)->SetProperty("DID", archive);
    const int32_t query = AddListed("Queries", "DBQueries", "DBQuery", "Open");
    // The writer is built for the source library only; everything about the destination has to
    // come from the copier id.
    auto copy = [&](int32_t id, int32_t count) {
        HDBRecordCopyLogWriter w(library);
        w.SetCopierId(id);
        w.SetQueryId(query);
        w.SetSearchText("x");
        w.SetCount(count);
        return w.Write();
    };
    // The source's line tells what was selected and carries no count, although a count is set on
    // the writer.
    const std::string run = kHead + "\"レコードコピー(実行)\",\"レコードコピー=ToArchive,絞り込み=Open,簡易検索=x\"\r\n";
    // The destination's line names the source library, the copier and the count instead of the
    // query and search text.
    const std::string added = kHead + "\"レコードコピー(追加)\",\"コピー元ライブラリ=Orders,レコードコピー=ToArchive,レコード数=4\"\r\n";
    // With a count of 0 the destination still gets a line, but with empty details: neither source
    // nor copier is named.
    const std::string none = kHead + "\"レコードコピー(追加)\",\"\"\r\n";
    struct Case {
        bool sourceOn, destinationOn;
        int32_t count;
        std::string source, destination;
    } cases[] = {
        {true, true, 4, run, added},
        {true, true, 0, run, none},
        {false, true, 4, "", added},
        {true, false, 4, run, ""},
    };
    // Both switches are set anew in each round, since the settings of the previous round persist.
    // The result is 1 in all four, as a line that is switched off does not count as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceOn) + std::to_string(c.destinationOn) + std::to_string(c.count));
        ClearLogs();
        Switch(library, c.sourceOn ? std::vector<std::string>{"RecordCopy"} : std::vector<std::string>{});
        Switch(archive, c.destinationOn ? std::vector<std::string>{"RecordCopy"} : std::vector<std::string>{});
        EXPECT_EQ(copy(copier, c.count), 1);
        EXPECT_EQ(Utf8(LogOf(library)), c.source);
        EXPECT_EQ(Utf8(LogOf(archive)), c.destination);
    }
    // Without a definition the destination is unknown: the source's line alone.
    ClearLogs();
    // With every kind on in both libraries, an empty archive file can only come from the missing
    // copier and not from a switch.
    Switch(archive, AllKinds());
    Switch(library, AllKinds());
    EXPECT_EQ(copy(0, 4), 1);
    EXPECT_EQ(Utf8(LogOf(library)), kHead + "\"レコードコピー(実行)\",\"絞り込み=Open,簡易検索=x\"\r\n");
    EXPECT_EQ(LogOf(archive), "");
}

// Only names this log makes count as day files.
TEST(LibraryLogName, ParseFileNameTakesOnlyLogFilesOfValidDates) {
    // The refused names each break one rule: 31 February, 29 February 1900 (no leap year, while
    // 2000 is one), month 13, day 0, a letter or a sign among the digits, seven digits, text
    // before or after, another extension or its capitals. "log+2016091.csv" has the right length,
    // so a number parser that accepts a sign would let it through.
    struct Case {
        const char* name;
        bool parsed;
        int year, month, day;
    } cases[] = {
        {"log20160913.csv", true, 2016, 9, 13},  {"log20000229.csv", true, 2000, 2, 29},
        {"log00010101.csv", true, 1, 1, 1},      {"log20160231.csv", false, 0, 0, 0},
        {"log19000229.csv", false, 0, 0, 0},     {"log20161301.csv", false, 0, 0, 0},
        {"log20160900.csv", false, 0, 0, 0},     {"log2016x913.csv", false, 0, 0, 0},
        {"abc20160913.csv", false, 0, 0, 0},     {"log20160913.txt", false, 0, 0, 0},
        {"log20160913.csv~", false, 0, 0, 0},    {"xlog20160913.csv", false, 0, 0, 0},
        {"log2016091.csv", false, 0, 0, 0},      {"notes.txt", false, 0, 0, 0},
        {"", false, 0, 0, 0},                    {"log+2016091.csv", false, 0, 0, 0},
        {"20160913.csv.log", false, 0, 0, 0},    {"log20160913.CSV", false, 0, 0, 0},
    };
    HDBLibraryLogName names;
    for (const Case& c : cases) {
        HDate date{};
        // A date that none of the valid names holds, so that a parser which writes to its output
        // before it refuses a name is noticed.
        date.Set(1999, 1, 1);
        EXPECT_EQ(names.ParseFileName(c.name, date), c.parsed) << c.name;
        if (c.parsed) {
            EXPECT_TRUE(date.year == c.year && date.month == c.month && date.day == c.day) << c.name;
        }
        else EXPECT_TRUE(date.year == 1999 && date.month == 1 && date.day == 1) << c.name << " changed the date";
    }
    HDate date{};
    // A null name is refused like any other bad name.
    EXPECT_FALSE(names.ParseFileName(nullptr, date));
}

// Pruning through a date removes that day's file and older ones and nothing else; "Command"
// "DeleteLibraryLog" prunes every library.
TEST_F(LibraryLogTest, DeleteLogFilesRemovesDayFilesThroughTheDate) {
    const std::string folder = program + "tva/file/DB/logs/" + std::to_string(library) + "/";
    // The limit is 13 September 2016, so the first three go: two older files and the one of the
    // limit's own day. The others stay, being newer, not a valid day name, or a name with
    // something after ".csv".
    const std::vector<std::string> files = {"log20150101.csv", "log20160912.csv", "log20160913.csv",
                                            "log20160914.csv", "notes.txt",       "log2016x913.csv",
                                            "log20160231.csv", "log20160913.csv.bak"};
    ASSERT_TRUE(EnsureLogFolder(library));
    // A directory that bears the name of an old day file: it must neither be removed nor be
    // counted.
    ASSERT_EQ(MakeDirectory((folder + "log20160101.csv").c_str(), 0), 1);
    for (const std::string& f : files) WriteFileBytes(folder + f, "x");
    HDate limit{};
    limit.Set(2016, 9, 13);
    // The result is the number of files removed, here 2015-01-01, 2016-09-12 and 2016-09-13.
    EXPECT_EQ(DeleteLogFiles(library, limit), 3);
    std::set<std::string> left;
    // Looks only for the files written above, so the directory has its own check further down.
    for (const std::string& f : files)
        if (FileExists((folder + f).c_str())) left.insert(f);
    EXPECT_EQ(left, (std::set<std::string>{"log20160914.csv", "notes.txt", "log2016x913.csv", "log20160231.csv",
                                           "log20160913.csv.bak"}));
    EXPECT_TRUE(IsDirectory((folder + "log20160101.csv").c_str()));
    // A library without a folder gets one and has nothing to remove.
    EXPECT_EQ(DeleteLogFiles(archive, limit), 0);
    EXPECT_TRUE(IsDirectory((program + "tva/file/DB/logs/" + std::to_string(archive)).c_str()));

    // Through the page object, for every library.
    WriteFileBytes(folder + "log20160914.csv", "x");
    // A file of the same day in the second library shows that the command is not limited to one
    // library.
    const std::string other = program + "tva/file/DB/logs/" + std::to_string(archive) + "/log20160914.csv";
    WriteFileBytes(other, "x");
    // The limit moves on to the 14th, the day that survived the first pruning, and the day itself
    // is again included.
    EXPECT_EQ(Run("'$r = $Command.DeleteLibraryLog 2016 9 14\n").error, 0);
    EXPECT_FALSE(FileExists((folder + "log20160914.csv").c_str()));
    EXPECT_FALSE(FileExists(other.c_str()));
    EXPECT_TRUE(FileExists((folder + "notes.txt").c_str()));
    // A folder that cannot be made is no success.
    ASSERT_EQ(DeleteDirectory((program + "tva/file/DB/logs").c_str(), 1), 1);
    WriteFileBytes(program + "tva/file/DB/logs", "not a folder");
    // -1 keeps a failure apart from 0, which means that there was nothing to remove.
    EXPECT_EQ(DeleteLogFiles(library, limit), -1);
    // On the page the same failure is raised as an error instead of being returned.
    EXPECT_EQ(Run("'$r = $Command.DeleteLibraryLog 2016 9 14\n").error, ToInt(HErrorCode::kFileWriteFailed));
}

// Values that hold quotes, commas, line breaks, broken Shift_JIS or a megabyte still make one
// line of seven fields, which python3's csv (after iconv) and the system's CSV reader read back
// as the values (a line break as LF).
TEST_F(LibraryLogTest, HostileValuesStayInsideTheirFields) {
    // One mebibyte, more than Python's csv module accepts in a field by default; the script below
    // raises that limit.
    const std::string big(1 << 20, 'w');
    // Each value is paired with what a reader gets back. CR LF, a lone CR and a lone LF each turn
    // into one LF. A byte that starts no valid character turns into "?" by itself: in "\x83\"x"
    // the quote cannot be a second byte, so it stays a quote of the value and must still be
    // escaped.
    struct Case {
        std::string value, readBack;
    } cases[] = {
        {"say \"hi\"", "say \"hi\""},
        {"a,b\",\"c", "a,b\",\"c"},
        {"one\r\ntwo\nthree\rfour", "one\ntwo\nthree\nfour"},
        {"\"\r\n\"forged\",\"line\"\r\n", "\"\n\"forged\",\"line\"\n"},
        {std::string("end\x83"), "end?"},
        {std::string("\x83\"x"), "?\"x"},
        {std::string("\xFF\x80") + Sjis("名前"), "??" + Sjis("名前")},
        // Half-width katakana and a tab stay as they are, between two-byte characters.
        {Sjis("名") + "\xB1\xB2\t" + Sjis("前"), Sjis("名") + "\xB1\xB2\t" + Sjis("前")},
        {big, big},
    };
    std::string file;
    for (const Case& c : cases) {
        // The value goes into the fourth, fifth and seventh field, with plain fields around them,
        // so a value that breaks out of its field shifts a known neighbour.
        const std::string fields[7] = {"2016/09/13", "10:01:02", "addr", c.value, c.value, "op", c.value};
        const std::string line = FormatLogLine(fields);
        // The first LF being the last byte proves that the value brought no LF of its own into the
        // line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.value.substr(0, 40);
        file += line;
    }
    const std::string path = program + "hostile.csv";
    WriteFileBytes(path, file);
    HCSVReader reader(path.c_str());
    size_t row = 0;
    while (reader.ReadRecord()) {
        // Stops before cases[row] is read out of range, should a value have split into extra
        // records.
        ASSERT_LT(row, std::size(cases));
        std::vector<std::string> got;
        for (HStringList::Node* p = reader.GetHeadPosition(); p != nullptr;) got.push_back(reader.GetNext(p).GetText());
        const std::string& v = cases[row].readBack;
        // The reader already returns LF for a stored line break, whereas the Python script sees
        // the stored form &#010; and has to replace it itself.
        EXPECT_EQ(got, (std::vector<std::string>{"2016/09/13", "10:01:02", "addr", v, v, "op", v})) << row;
        // got holds strings of its own, so the record can be released before the next one is read.
        reader.ReleaseRecord();
        ++row;
    }
    // Catches a reader that stops early, which the loop alone would pass.
    EXPECT_EQ(row, std::size(cases));
    // python3: decode as CP932 (no error), read with csv, compare with &#010; as LF.
    auto rows = oracle::Rows(
        "-c \"import csv,sys,io\n"
        "csv.field_size_limit(1 << 30)\n"
        "text = sys.stdin.buffer.read().decode('cp932')\n"
        "for r in csv.reader(io.StringIO(text, newline='')):\n"
        "    vals = [f.replace('&#010;', '\\\\n') for f in r]\n"
        "    print(len(r), vals[3] == vals[4] == vals[6], len(vals[3].encode('cp932')), sep='\\t')\n\"",
        file);
    // Fatal on a mismatch, because the loop below uses the row number as an index into cases.
    ASSERT_EQ(rows.size(), std::size(cases));
    // Expects seven fields, three equal values and the value's length in CP932 bytes. For say "hi"
    // that is 7, True and 8.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], (oracle::Row{"7", "True", std::to_string(cases[i].readBack.size())})) << i;
}

// A line that cannot be written fails neither the writer's caller nor the operation; the loss is
// on record once per request.
TEST_F(LibraryLogTest, ALineThatCannotBeWrittenIsReportedOnce) {
    // The switches have to be on before the folder is blocked; otherwise the writers would return
    // 1 without trying to write.
    Switch(library, AllKinds());
    ASSERT_EQ(MakeDirectory((program + "tva/file/DB").c_str(), 1), 1);
    WriteFileBytes(program + "tva/file/DB/logs", "not a folder");
    // A direct writer reports the failure through its result, while the model's call two lines
    // below swallows it and raises nothing.
    EXPECT_EQ(HDBDeleteRecordLogWriter(library, 5).Write(), 0);
    EXPECT_EQ(HDBLibraryLogConfLogWriter(library).Write(), 0);
    EXPECT_EQ(RaisedCode([&] { HDBOperationLog::Require().WriteDeleteAll(library, 0, "x", -1); }), 0);
    const std::string lib = std::to_string(library);
    auto r = Run("'$Command.LibraryLog.LogRecordView 5 0\n", {{"DID", LongValue(library)}});
    EXPECT_EQ(r.error, 0);
    // Of the four calls above only the first leaves an entry, so its key is the one on record; the
    // settings' line, the bulk deletion and the page's record view add none.
    EXPECT_EQ(LostLines(), std::vector<std::string>{lib + " DeleteRecord"});
}

// Appenders in several processes at once: every line arrives whole.
TEST_F(LibraryLogTest, ForkedAppendersKeepTheirLinesWhole) {
    constexpr int kChildren = 4, kLines = 200;
    HDate day{};
    day.Set(2016, 9, 13);
    // The folder is made before the fork, so the children compete only in appending.
    ASSERT_TRUE(EnsureLogFolder(library));
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Each child fills its long field with its own letter, from A to D, so a line mixed
            // from two writers shows up as mixed letters.
            const std::string fields[7] = {"d", "t", "a", std::string(3000, static_cast<char>('A' + c)), "u", "o", "x"};
            const std::string line = FormatLogLine(fields);
            bool ok = true;
            // The append stands before "&& ok" so that it still runs after an earlier failure.
            for (int i = 0; i < kLines; ++i) ok = AppendLogLine(library, day, line) && ok;
            // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
            // would otherwise run or be flushed once more in each child.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All children have to be finished before the file is read, or lines could still be missing.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadFileBytes(Day(library));
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        // The three short fields take bytes 0 to 11 and the opening quote byte 12, so byte 14 is
        // the second of the 3000 letters and tells which child wrote the line.
        const char c = line[14];
        EXPECT_EQ(line, "\"d\",\"t\",\"a\",\"" + std::string(3000, c) + "\",\"u\",\"o\",\"x\"");
        ++lines;
        at = end + 2;
    }
    // 4 children with 200 lines each make 800; a smaller number means that one append overwrote
    // another.
    EXPECT_EQ(lines, static_cast<size_t>(kChildren * kLines));
}

}  // namespace
