// "Command"."LibraryLog" from templates: who may change a library's log settings, what its
// methods make of their arguments, and a download range refused before anything is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "admin/library_log.h"
#include "model/folders.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "tests/pages/users_fixture.h"
#include "tktools/cfxfile.h"

namespace {

// 2016-09-13 10:01:02 UTC.
constexpr time_t kCommandTime = 1473760862;

// Each test drives template text through a fixture with two accounts and one library, then
// compares the stored switches and the day's log file with exact expected text. The clock, time
// zone and accounts are fixed first, because every one of them shows up in the file name or in the
// logged columns.
class LibraryLogCommandTest : public pagetest::UsersPageTest {
protected:
    void SetUp() override {
        UsersPageTest::SetUp();
        // The expected 10:01:02 is UTC, so the zone is pinned before anything is logged; tzset
        // makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        unsetenv("REMOTE_ADDR");
        process.system.SetRequestTime(kCommandTime);
        // Sato is the one database administrator; Ito is not.
        MakeUsersStore({{"Sato", "sato", "pw", ""}, {"Ito", "ito", "pw", ""}});
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Orders");
        library = static_cast<int32_t>(entry->GetID());
        inner = CreateDatabaseInner(entry);
        // The file lists Sato's id after its first line, and Ito's is absent; that alone separates
        // the two accounts. It is written after MakeUsersStore because the id must exist by then.
        WriteFileBytes(program + "tva/data/dbadmin", ":0\r\n" + std::to_string(ids["Sato"]) + "\r\n");
    }
    void As(const char* name) {
        process.system.SetLoginUser(User(name), Digest("pw"));
    }
    // Reading also deletes the file, so each call returns only what was logged since the previous
    // one, and an empty string means nothing was written.
    std::string Detail() {
        const std::string path = program + "tva/file/DB/logs/" + std::to_string(library) + "/log20160913.csv";
        if (!FileExists(path.c_str())) return "";
        std::string text = ReadFileBytes(path);
        std::remove(path.c_str());
        return text;
    }
    // The library's number is appended as DID to the caller's own arguments, so a test that needs
    // another library has to use Run directly.
    pagetest::PageResult Call(const std::string& text, pagetest::Arguments arguments = {}) {
        arguments.push_back({"DID", LongValue(library)});
        return Run(text, arguments);
    }
    // Gives the settings as one comparable string: the LibraryAdmin value, then each kind that is
    // not zero, in the order of LibraryLogKinds. With only RecordList on and no lock it reads
    // "admin=1 RecordList".
    std::string Switches() {
        HDBLibraryLogConf* conf = GetLibraryLogConf(library);
        if (conf == nullptr) return "none";
        std::string out = "admin=" + std::to_string(conf->GetProperty("LibraryAdmin").AsInt());
        for (const char* key : LibraryLogKinds())
            if (conf->GetProperty(key).AsInt() != 0) out += std::string(" ") + key;
        return out;
    }

    int32_t library = 0;
    HObject* inner = nullptr;
};

// A manager who is no database administrator saves the settings until an administrator locks
// them; then he is refused and nothing changes, and no line is written. The administrator's
// plain save unlocks them again.
TEST_F(LibraryLogCommandTest, SetLogConfIsLockedToDatabaseAdministrators) {
    // "ライブラリログ設定" in Shift_JIS.
    const std::string line = "\"2016/09/13\",\"10:01:02\",\"\",\"%s\",\"%s\",\"\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8A\x83\x8D\x83\x4F\x90\xDD\x92\xE8\",\"\"\r\n";
    // The line serves as a printf format whose two %s take the account and then the display name,
    // so its other bytes must not contain a percent sign.
    auto lineOf = [&](const char* account, const char* name) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, line.c_str(), account, name);
        return std::string(buffer);
    };
    As("Ito");
    EXPECT_EQ(Call("'$Command.LibraryLog.SetLogConf 0\n", {{"RecordList", TextValue("1")}}).error, 0);
    EXPECT_EQ(Switches(), "admin=1 RecordList");
    EXPECT_EQ(Detail(), lineOf("ito", "Ito"));

    As("Sato");
    // With argument 1 the passed LibraryAdmin of 0 is stored, which is the lock; the empty FileIO
    // text leaves that kind off.
    EXPECT_EQ(Call("'$Command.LibraryLog.SetLogConf 1\n",
                   {{"LibraryAdmin", TextValue("0")}, {"RecordList", TextValue("1")}, {"FileIO", TextValue("")}})
                  .error,
              0);
    EXPECT_EQ(Switches(), "admin=0 RecordList");
    EXPECT_EQ(Detail(), lineOf("sato", "Sato"));

    As("Ito");
    EXPECT_EQ(Call("'$Command.LibraryLog.SetLogConf 0\n", {{"AddRecord", TextValue("1")}}).error,
              ToInt(HErrorCode::kLibraryLogLocked));
    EXPECT_EQ(Switches(), "admin=0 RecordList");
    EXPECT_EQ(Detail(), "");

    As("Sato");
    // A save replaces the whole set: RecordList is not passed here, so it goes off while AddRecord
    // comes on.
    EXPECT_EQ(Call("'$Command.LibraryLog.SetLogConf 0\n", {{"AddRecord", TextValue("1")}}).error, 0);
    EXPECT_EQ(Switches(), "admin=1 AddRecord");
    As("Ito");
    EXPECT_EQ(Call("'$Command.LibraryLog.SetLogConf 0\n", {{"EditRecord", TextValue("1")}}).error, 0);
    EXPECT_EQ(Switches(), "admin=1 EditRecord");
}

// The methods' arguments: a text where a view or form view id goes counts as none, a sort is
// logged only when given, "OutputLog" refuses bad ranges with 10401 before anything is sent, an
// unknown method does nothing, and a library that does not exist is 501.
TEST_F(LibraryLogCommandTest, MethodsReadTheirArgumentsAsDocumented) {
    As("Sato");
    ASSERT_EQ(Call("'$Command.LibraryLog.SetLogConf 1\n",
                   {{"LibraryAdmin", TextValue("1")}, {"RecordList", TextValue("1")}, {"RecordView", TextValue("1")},
                    {"FileIO", TextValue("1")}})
                  .error,
              0);
    // Throws away the line that saving the settings has just logged, otherwise the first case
    // below would read it too.
    Detail();
    // Shift_JIS: レコード一覧, 簡易検索, レコード閲覧, フィールドレイアウト, (すべて), ビュー, 絞り込み.
    const std::string list = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x97\x97";
    const std::string search = "\x8A\xC8\x88\xD5\x8C\x9F\x8D\xF5";
    const std::string view = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x89\x7B\x97\x97";
    const std::string layout = "\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x83\x8C\x83\x43\x83\x41\x83\x45\x83\x67";
    const std::string all = "\x28\x82\xB7\x82\xD7\x82\xC4\x29";
    const std::string viewLabel = "\x83\x72\x83\x85\x81\x5B";
    const std::string query = "\x8D\x69\x82\xE8\x8D\x9E\x82\xDD";
    const std::string head = "\"2016/09/13\",\"10:01:02\",\"\",\"sato\",\"Sato\",";
    // Each case gives only the last two columns. In the second, 5 fills the view's place and the
    // text "x" counts as no query, so only the view part is logged. An empty record id with form
    // view 3 leaves a detail starting with a comma. The lower-case logexportcsv shows that method
    // names match regardless of case.
    struct Case {
        const char* call;
        std::string line;
    } cases[] = {
        {"'$Command.LibraryLog.LogRecordList \"\" \"\" \"abc\"\n", "\"" + list + "\",\"" + search + "=abc\""},
        {"'$Command.LibraryLog.LogRecordList 5 \"x\"\n", "\"" + list + "\",\"" + viewLabel + "=" + all + "\""},
        {"'$Command.LibraryLog.LogRecordList 0 7\n", "\"" + list + "\",\"" + query + "=" + all + "\""},
        {"'$Command.LibraryLog.LogRecordView \"\" 3\n", "\"" + view + "\",\"," + layout + "=" + all + "\""},
        {"'$Command.LibraryLog.LogRecordView 4 \"x\"\n", "\"" + view + "\",\"\x83\x8C\x83\x52\x81\x5B\x83\x68ID=4\""},
        {"'$Command.LibraryLog.logexportcsv \"\" \"q\"\n", "\"CSV\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\",\"" + search + "=q\""},
        {"'$Command.LibraryLog.NoSuchMethod 1\n", ""},
        {"'$Command.LibraryLog.LogTotaling 1\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.call).error, 0) << c.call;
        EXPECT_EQ(Detail(), c.line.empty() ? "" : head + c.line + "\r\n") << c.call;
    }
    const std::string dates = "'$d13 = $Command.GetDate 2016 9 13\n'$d14 = $Command.GetDate 2016 9 14\n"
                              "'$bad = $Command.GetDate 2016 2 30\n";
    // The four ranges are an end before its start, an empty start, 30 February as the end, and no
    // dates at all.
    for (const char* range : {"'$Command.LibraryLog.OutputLog $d14 $d13\n", "'$Command.LibraryLog.OutputLog \"\" $d13\n",
                              "'$Command.LibraryLog.OutputLog $d13 $bad\n", "'$Command.LibraryLog.OutputLog\n"}) {
        // The text "before" stands between the dates and the command, so its presence in the page
        // shows that GetDate accepted the impossible date without stopping and that OutputLog
        // raised the error.
        auto r = Call(dates + "before\n" + range);
        EXPECT_EQ(r.error, ToInt(HErrorCode::kInvalidDate)) << range;
        EXPECT_EQ(r.page, "before\n") << "the refusal left the response buffered: " << range;
    }
    // Run is used because Call would add the existing library's DID as well.
    auto r = Run("'$Command.LibraryLog.LogRecordView 1\n", {{"DID", LongValue(library + 100)}});
    EXPECT_EQ(r.error, ToInt(HErrorCode::kObjectMissing));
}

}  // namespace
