// "Command"'s whole-file responses ("Download", "Export") written to a captured standard output,
// and the export columns kept in request arguments and in a draft file.
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/views.h"
#include "server/data_stores.h"
#include "server/drafts.h"
#include "tests/pages/page_fixture.h"
#include "tests/server/test_env.h"
#include "tests/support/quiet_services.h"
#include "tktools/args.h"

namespace {

// Bytes a text mode would change: a lone LF, a CR LF and a NUL.
const std::string kFileBytes = std::string("PK\x03\x04\nline\r\nnul:") + std::string(1, '\0') + "\xFF\x95\\end";

// Keeps the library number of each export log line in call order, duplicates included, so a test
// can compare the whole list and notice a line too many as well as one too few.
class ExportLog : public HDBQuietOperationLog {
public:
    void WriteExportQel(int32_t library) override { exports.push_back(library); }
    std::vector<int32_t> exports;
};

// Each test starts with the library "Plans", holding a file field, a string field and one record
// whose attachment really lies on disk. The export log is the fixture's own instead of the
// process's.
class CommandFilesTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        HObject* inner = MakeRootLibrary("Plans", library);
        fid = static_cast<int32_t>(CreateField(inner, FieldType::kFile)->GetID());
        second = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        HRecord* record = CreateRecordInDatabase(inner, 0);
        // The file field's value is the name the download shows, while the bytes lie under a path
        // built from the library, record and field numbers. The quote and semicolon are there to
        // try the header's quoting.
        record->SetValue(fid, TextValue("plan \"v2\";.pdf"));
        // The record number has to be read before the path is built, because it is part of that
        // path.
        rid = record->GetProperty("RNumber").AsInt();
        HString path;
        BuildAttachmentPath(path, library, rid, fid);
        std::filesystem::create_directories(std::filesystem::path(path.GetText()).parent_path());
        WriteFileBytes(path.GetText(), kFileBytes);
        response().BeginOutputBuffering(true, 0);
        HDBOperationLog::Install(&log);
    }
    void TearDown() override {
        // The installed log is a member of this fixture, so the process's own log goes back in
        // before the fixture is destroyed; otherwise the installed pointer would dangle.
        HDBOperationLog::Install(&process.operationLog);
        PageTest::TearDown();
    }
    HResponse& response() { return process.server.GetRequest().GetResponse(); }
    // Calls the method with the values as its arguments; the error code it raised, or 0.
    int32_t Call(const char* method, const std::vector<HValue>& values) {
        // Only HServerException becomes a code; any other exception leaves the helper and fails
        // the test. The method's return value is dropped, so a test that needs it calls
        // process.command.Call itself.
        HArgs args;
        for (const HValue& v : values) args.Add(v);
        try {
            process.command.Call(method, args);
        } catch (const HServerException& e) {
            return e.GetCode();
        }
        return 0;
    }
    HValue Object(HObject* object) {
        HValue v;
        v.SetPointer(object);
        return v;
    }
    HObject* Fields() { return GetDatabaseInner(library, false)->GetObject("Fields"); }

    ExportLog log;
    // MakeRootLibrary fills in library. fid is the file field, second the string field, and rid
    // the record's RNumber, which Download takes as its last path part.
    int32_t library = 0, fid = 0, second = 0, rid = 0;
};

TEST_F(CommandFilesTest, DownloadRefusesEveryPathPartThatCouldLeaveItsFolder) {
    // One capture serves all the cases, so a byte written by one refusal would also show up in the
    // checks of the cases after it.
    CapturedOutput out(response());
    const std::string lib = std::to_string(library), field = std::to_string(fid);
    struct Case {
        const char* why;
        std::vector<std::string> parts;
    };
    // The parts follow the content type in the argument list. A separator inside one part would
    // spell two folder levels, and a lead byte such as 0x81 could make a double-byte scan step
    // over the "/" behind it. In the last case the fifth part "x" is ignored, yet the ".." in
    // second place still refuses the call.
    const std::vector<Case> cases = {
        {"two arguments", {"DB"}},
        {"a parent step", {"DB", "..", "data"}},
        {"a parent step inside a part", {"DB", "../../data", "x"}},
        {"a part that is the folder itself", {"DB", ".", lib, field}},
        {"an empty part", {"DB", "", lib, field}},
        {"a separator", {"DB", lib + "/" + field, "1"}},
        {"a backslash", {"DB", lib + "\\" + field, "1"}},
        {"a NUL byte", {"DB", std::string("1\0", 2), "1"}},
        {"a control byte", {"DB", "1\n", "1"}},
        {"a lead byte before a separator", {"DB", "\x81/", "1"}},
        {"a part past the fourth is not read, but the others are", {"DB", "..", field, "1", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<HValue> args = {TextValue("image/png")};
        for (const std::string& part : c.parts) {
            HValue v;
            // The length is passed explicitly because one part is "1" followed by a NUL; a
            // zero-terminated copy would arrive as a plain "1" and not try the NUL at all.
            v.SetString(part.data(), static_cast<int32_t>(part.size()));
            args.push_back(v);
        }
        // Refused as a file that is not there, before anything is written.
        EXPECT_EQ(Call("Download", args), ToInt(HErrorCode::kDownloadMissing)) << c.why;
        EXPECT_EQ(out.Bytes(), "") << c.why;
        EXPECT_FALSE(process.server.HeadersWritten()) << c.why;
    }
}

// In the plain filename each quote and the semicolon become "_", so "v2" with its quotes and
// semicolon turns into _v2__, while filename* keeps the exact name percent-encoded (%22, %3B). The
// body is compared byte for byte, so a changed line end or a cut at the NUL would fail.
TEST_F(CommandFilesTest, DownloadSendsTheAttachmentWholeUnderItsStoredName) {
    CapturedOutput out(response());
    ASSERT_EQ(Call("Download", {TextValue("application/pdf"), TextValue("DB"), LongValue(library), LongValue(fid),
                                LongValue(rid)}),
              0);
    // The name keeps to its parameter: its quote and ';' cannot start another.
    EXPECT_EQ(out.Bytes(),
              "X-Torvik-Forward: 1\r\n"
              "Content-Disposition: attachment; filename=plan _v2__.pdf; filename*=UTF-8''plan%20%22v2%22%3B.pdf\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: application/pdf\n\n" +
                  kFileBytes);
    EXPECT_TRUE(process.server.HeadersWritten());
}

TEST_F(CommandFilesTest, DownloadOfAMissingFileIsRefusedBeforeAnyHeader) {
    CapturedOutput out(response());
    // These parts are well formed, so the refusal comes from the file not being there and not from
    // the check of the parts. It has to come before the headers, since a response already begun
    // cannot be turned into an error answer.
    EXPECT_EQ(Call("Download", {TextValue("text/plain"), TextValue("DB"), TextValue("nothing")}),
              ToInt(HErrorCode::kDownloadMissing));
    EXPECT_EQ(out.Bytes(), "");
    EXPECT_FALSE(process.server.HeadersWritten());
}

TEST_F(CommandFilesTest, DownloadTypeCannotAddAHeader) {
    CapturedOutput out(response());
    ASSERT_EQ(Call("Download", {TextValue("text/html\r\nSet-Cookie: a=1"), TextValue("DB"), LongValue(library),
                                LongValue(fid), LongValue(rid)}),
              0);
    // The CR and the LF each become one space, which gives the two spaces before Set-Cookie. The
    // leading line feed in the searched text ties Content-Type to the start of a line, and the
    // file bytes must follow the blank line directly.
    EXPECT_NE(out.Bytes().find("\nContent-Type: text/html  Set-Cookie: a=1\n\n" + kFileBytes), std::string::npos)
        << out.Bytes();
}

TEST_F(CommandFilesTest, ExportSendsTheStoreFileAndTellsTheLog) {
    const std::string path = GetStoreFilePath(library);
    // A store another writer holds cannot be read whole.
    EXPECT_EQ(Call("Export", {LongValue(library), LongValue(1), TextValue("")}), 401);
    // A library number that does not exist gives the same code as a store that is held.
    EXPECT_EQ(Call("Export", {LongValue(9999), LongValue(0), TextValue("")}), 401);
    EXPECT_TRUE(log.exports.empty());
    // The order matters: the flush puts the pending changes into the store file, the close
    // releases it so that Export can read it, and only then are the expected bytes read from disk.
    ASSERT_EQ(FlushDatabase(library), 1);
    process.system.GetDataStores().CloseDatabaseStore(library);
    const std::string stored = ReadFileBytes(path);

    CapturedOutput out(response());
    ASSERT_EQ(Call("Export", {LongValue(library), LongValue(1), TextValue("")}), 0);
    EXPECT_EQ(out.Bytes(),
              "X-Torvik-Forward: 1\r\n"
              "Content-Disposition: attachment; filename=Plans.txt; filename*=UTF-8''Plans.txt\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "Cache-Control: no-store\r\n"
              "Content-Type: application/octet-stream\n\n" +
                  stored);
    // Exactly one entry: the two refused calls above left none.
    EXPECT_EQ(log.exports, std::vector<int32_t>{library});
}

TEST_F(CommandFilesTest, ExportOfATemplateWithTidWritesNoLogLine) {
    ASSERT_EQ(FlushDatabase(library), 1);
    process.system.GetDataStores().CloseDatabaseStore(library);
    // The tid argument has to be in the request before the call.
    Args().Add("tid").SetValue(LongValue(library));
    CapturedOutput out(response());
    // Kind 2 names a template; a number of no template has no name.
    ASSERT_EQ(Call("Export", {LongValue(library), LongValue(2), TextValue(".qel")}), 0);
    // The template's name is empty, so the file name is just the ending passed as third argument.
    // The CR LF in the searched text makes sure that nothing follows it.
    EXPECT_NE(out.Bytes().find("Content-Disposition: attachment; filename=.qel; filename*=UTF-8''.qel\r\n"), std::string::npos);
    EXPECT_TRUE(log.exports.empty());
}

TEST_F(CommandFilesTest, UpdateExportFieldAddsAndRemovesColumns) {
    // AID may come several times, and each value is handled by itself. "ctime" is matched without
    // regard to case and stored as CTime, a number is taken as a field number, and "Title" is
    // dropped without an error.
    SetArgs({{"Add", TextValue("1")}, {"AID", TextValue("ctime")}, {"AID", TextValue("Title")}, {"AID", LongValue(12)}});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg("CTime"), "1");
    EXPECT_EQ(Arg("Title"), "<none>") << "no record-info name";
    EXPECT_EQ(Arg("12"), "1");

    SetArgs({{"Add", TextValue("")}, {"Remove", TextValue("1")}, {"AID", TextValue("MTime")}, {"RID", TextValue("MTime")}});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg("MTime"), "1") << "with both, only added";

    // Removal ignores case too: MTIME takes MTime away. 13 is set but not named by any RID, so it
    // has to stay.
    SetArgs({{"Remove", TextValue("1")}, {"RID", TextValue("MTIME")}, {"RID", LongValue(12)}, {"MTime", LongValue(1)},
             {"12", LongValue(1)}, {"13", LongValue(1)}});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg("MTime"), "<none>");
    EXPECT_EQ(Arg("12"), "<none>");
    EXPECT_EQ(Arg("13"), "1");
}

TEST_F(CommandFilesTest, DefaultColumnsComeFromTheViewOrEveryField) {
    HObject* inner = GetDatabaseInner(library, false);
    // The method is called directly and not from a page, so the script gets its server and system
    // here. The method finds the library in the variable "in" and the view in "vw".
    GetScript().m_server = &process.server;
    GetScript().m_system = &process.system;
    GetScript().SetObjectVariable("in", inner);
    // With neither Add nor Remove and no view set, each field of the library becomes a column.
    SetArgs({});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg(std::to_string(fid).c_str()), "1");
    EXPECT_EQ(Arg(std::to_string(second).c_str()), "1");

    int32_t vid = CreateView(library, "List");
    HDBView* view = GetViewOrDefault(inner, vid);
    AddViewColumn(inner, *view, LongValue(second));
    AddViewColumn(inner, *view, TextValue("Creater"));
    AddViewColumn(inner, *view, TextValue("MTime"));
    // From here on the view decides: fid is not among its columns and must not come back as a
    // default.
    GetScript().SetObjectVariable("vw", view);
    SetArgs({});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg(std::to_string(fid).c_str()), "<none>");
    EXPECT_EQ(Arg(std::to_string(second).c_str()), "1");
    EXPECT_EQ(Arg("Creator"), "1") << "the view's Creater is the export's Creator";
    EXPECT_EQ(Arg("MTime"), "1");
    EXPECT_EQ(Arg("CTime"), "<none>");
    // The view is still set, so only the Draft argument can be what stops the defaults from being
    // filled in.
    SetArgs({{"Draft", LongValue(1)}});
    ASSERT_EQ(Call("UpdateExportField", {}), 0);
    EXPECT_EQ(Arg("MTime"), "<none>") << "a draft keeps the columns it has";
    // Both variables are cleared so that the script does not go on pointing at the library's
    // objects during the teardown.
    GetScript().SetObjectVariable("vw", nullptr);
    GetScript().SetObjectVariable("in", nullptr);
}

TEST_F(CommandFilesTest, TheSelectionGoesThroughTheDraftFileAndIsCounted) {
    std::string key = Run("'$k = $Command.CreateSession\n$k").page;
    ASSERT_FALSE(key.empty());
    const std::string first = std::to_string(fid), other = std::to_string(second);
    // Three of these count: the string field, RNumber and MTime. Modifier is present but its value
    // 0 means not selected, and 999 has no field behind it.
    SetArgs({{"FSID", TextValue(key.c_str())}, {"MTime", LongValue(1)}, {other.c_str(), LongValue(1)},
             {"RNumber", LongValue(1)}, {"Modifier", LongValue(0)}, {"999", LongValue(1)}});
    HArgs notObject;
    notObject.Add(TextValue("no object"));
    // An argument that is no object gives an empty value, not a count of zero and not an error.
    EXPECT_TRUE(process.command.Call("ExportFieldCount", notObject).IsEmpty());
    HArgs counted;
    counted.Add(Object(Fields()));
    EXPECT_EQ(process.command.Call("ExportFieldCount", counted).AsInt(), 3) << "999 is no field of the list";
    ASSERT_EQ(Call("SetExportField", {Object(Fields())}), 0);
    std::string path;
    ASSERT_TRUE(DraftKey(process.system.GetDrafts().GetDraftContext(), key.c_str()).GetFilePath(path));
    // The file has one column per line in the method's own order, field first and then RNumber and
    // MTime, although the arguments named MTime first.
    EXPECT_EQ(ReadFileBytes(path), other + "\nRNumber\nMTime\n");

    // The arguments are emptied first, so whatever GetExportField sets can only come from the
    // draft file.
    SetArgs({});
    ASSERT_EQ(Call("GetExportField", {TextValue(key.c_str())}), 0);
    EXPECT_EQ(Arg(other.c_str()), "1");
    EXPECT_EQ(Arg("RNumber"), "1");
    EXPECT_EQ(Arg("MTime"), "1");
    EXPECT_EQ(Arg(first.c_str()), "<none>");
    // Another user's key: his file (a column list, or his upload) is neither replaced nor read,
    // nor shown as a search.
    const std::string theirs = key.substr(0, key.rfind('-')) + "-u999999";
    // The key's last "-" starts the user part; replacing what follows with u999999 gives a key
    // alike in all but its user.
    std::string theirsPath;
    ASSERT_TRUE(DraftKey(process.system.GetDrafts().GetDraftContext(), theirs.c_str()).GetFilePath(theirsPath));
    // The same bytes serve both readings: as a column list they would set "his" and the field
    // number, as a search they would show the condition text "his". One file therefore tries both
    // ways of reading it.
    WriteFileBytes(theirsPath, "1\n\n" + other + "\nhis\nEQ\n0\n\n");
    SetArgs({{"FSID", TextValue(theirs.c_str())}, {"MTime", LongValue(1)}});
    // Another user's key raises no error; the call returns normally and simply leaves the file as
    // it was.
    EXPECT_EQ(Call("SetExportField", {Object(Fields())}), 0);
    EXPECT_EQ(ReadFileBytes(theirsPath), "1\n\n" + other + "\nhis\nEQ\n0\n\n");
    SetArgs({});
    EXPECT_EQ(Call("GetExportField", {TextValue(theirs.c_str())}), 0);
    EXPECT_EQ(Arg("his"), "<none>");
    EXPECT_EQ(Arg(other.c_str()), "<none>");
    const std::string search = "'set $d = $Command.GetSearchDraft $k\n'for each $c in $d.Conditions\n[$c.Text]\n'next\n";
    EXPECT_EQ(Run(search, {{"k", TextValue(theirs.c_str())}}).page, "");
    WriteFileBytes(path, "1\n\n" + other + "\nmine\nEQ\n0\n\n");
    // The same script on a file of the same layout prints the condition, so the empty page above
    // is due to whose key it was and not to the file's form.
    EXPECT_EQ(Run(search, {{"k", TextValue(key.c_str())}}).page, "[mine]\n") << "the maker's own search";
    // A key that could leave the draft folder names no file; nothing is read or written.
    SetArgs({{"FSID", TextValue("1/../../x")}, {"MTime", LongValue(1)}});
    EXPECT_EQ(Call("SetExportField", {Object(Fields())}), 0);
    EXPECT_EQ(Call("GetExportField", {TextValue("1/../../x")}), 0);
    // A call without a key is accepted quietly as well.
    EXPECT_EQ(Call("GetExportField", {}), 0);
}

}  // namespace
