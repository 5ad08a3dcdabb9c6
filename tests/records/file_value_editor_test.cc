// The File value editor over a real library: uploads (read from a multipart body), delete
// requests, kept names and draft files decide the record's value and the queued file actions,
// which are run here as the request's commit runs them; refused names and draft keys.
#include "records/file_value_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/records.h"
#include "records/tolva_value_editors.h"
#include "server/request_body.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"
#include "tests/support/raised_code.h"

namespace {

// The value begins with two dashes of its own. The multipart delimiter puts two more in front, so
// the body and the reader must both add them to match.
const std::string kBoundary = "--bOuNdArY";

}  // namespace

// A case goes through these helpers in a fixed order: SetForm turns its Form into request
// arguments, an upload and a draft file, Editor builds an editor on that request, and the editor
// sets the value and queues file actions. Outcome then runs the queue before it looks at the disk.
// The request and the queue are shared by the cases of a test, so each case has to clear or drain
// what the last one left.
class FileValueEditorTest : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("lib"));
        HDBField* field = CreateField(Inner(), FieldType::kFile);
        fid = Number(field);
        // The temporary folder has to exist before SetForm reads an upload into it.
        std::filesystem::create_directories(programDirectory + "tva/tmp");
        request.GetUploads().SetTempFolder(programDirectory + "tva/tmp");
        // The drafts are the logged-in user's, under a key he made.
        HPersist* user = store.CreateObject("Object");
        ASSERT_EQ(store.SetRootChild("User", user), 1);
        request.SetLogin(user, "");
        DraftContext& context = system.GetDrafts().GetDraftContext();
        const std::string slot = std::to_string(context.GetCurrentSlot());
        // The draft key joins the current slot, a fixed middle part and the user's id. With slot 0
        // and user 7 it would be "0-1-1-u7", and the other user's key "0-1-1-u8".
        ssid = slot + "-1-1-u" + std::to_string(user->GetID());
        othersSsid = slot + "-1-1-u" + std::to_string(user->GetID() + 1);
        slotFolder = context.GetSlotFolder(context.GetCurrentSlot()) + "/";
        // The other user's folder is created too, so a draft under that key really is on disk and
        // its refusal cannot come from a missing file.
        for (const std::string& key : {ssid, othersSsid}) std::filesystem::create_directories(slotFolder + key + ".files");
    }

    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field() { return GetFieldById(Inner(), fid); }
    HRecord* NewRecord() { return CreateRecordInDatabase(Inner(), 0); }
    // The attachment path depends on the library, the record's number and the field, so it can be
    // worked out before the file exists.
    std::string Path(HRecord* record) {
        HString path;
        BuildAttachmentPath(path, library, record->GetProperty("RNumber").AsInt(), fid);
        return path.GetText();
    }
    // The form of one case: an upload (its file name and bytes), the delete and name
    // arguments, and a draft file (DFKey "1-2" with its bytes on disk).
    struct Form {
        // Null means that the form does not send the item at all, which is not the same as sending
        // an empty one.
        const char* upload = nullptr;
        bool del = false;
        const char* name = nullptr;
        const char* draft = nullptr;
        const char* dfkey = "1-2";
        const std::string* ssid = nullptr;  // null: the user's own key
    };
    void SetForm(const Form& form) {
        // The request outlives a single case, so old arguments and uploads would otherwise decide
        // the next one.
        request.GetArgs().RemoveAll();
        request.GetUploads().RemoveAll();
        const std::string id = std::to_string(fid);
        if (form.upload) {
            // The part is named after the field id and its content is "UP:" plus the file name. An
            // outcome of "new.txt|UP:new.txt" therefore shows that both the name and the bytes
            // came from the upload.
            const std::string body = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + id +
                                     "\"; filename=\"" + form.upload + "\"\r\nContent-Type: text/plain\r\n\r\nUP:" +
                                     form.upload + "\r\n--" + kBoundary + "--\r\n";
            const std::string bodyPath = programDirectory + "body";
            WriteFileBytes(bodyPath, body);
            int fd = ::open(bodyPath.c_str(), O_RDONLY);
            // A failed assertion here leaves SetForm but not the test that called it.
            ASSERT_GE(fd, 0);
            HRequestBody reader(fd, static_cast<int64_t>(body.size()));
            request.GetUploads().Read(reader, "--" + kBoundary);
            ::close(fd);
        }
        // The delete argument is sent in both cases, empty when no deletion is wanted, whereas the
        // name argument is left out when the case has none.
        Arg(id + "_Delete", form.del ? "1" : "");
        if (form.name) Arg(id + "_Name", form.name);
        const std::string& key = form.ssid != nullptr ? *form.ssid : ssid;
        Arg("SSID", key.c_str());
        Arg("DFKey", form.dfkey);
        // The file is stored under "1-2-" plus the field id whatever DFKey the form sends, so a
        // case can send a malformed key while a draft is present.
        const std::string draft = slotFolder + key + ".files/1-2-" + id;
        // A draft left by an earlier case would turn a case without one into a draft case.
        std::filesystem::remove(draft);
        if (form.draft) WriteFileBytes(draft, form.draft);
    }
    void Arg(const std::string& name, const char* text) {
        request.GetArgs().Add(name).GetValue().SetString(text);
    }
    std::unique_ptr<HDBRecordValueEditor> Editor() { return CreateTolvaRecordValueEditor(Field(), request); }
    // The record's value and what its attachment holds once the queued actions ran.
    std::string Outcome(HRecord* record) {
        // The editor only queues the work on files, so the queue must run before the disk shows
        // the result.
        system.GetFileQueues().RunFileActions();
        const HValue& value = record->GetValue(fid);
        const std::string path = Path(record);
        // Value and file content are joined into one text: "old.txt|OLD" for a kept file,
        // "(none)|-" when both are gone.
        return (value.IsEmpty() ? std::string("(none)") : std::string(value.AsString())) + "|" +
               (std::filesystem::exists(path) ? ReadFileBytes(path) : std::string("-"));
    }
    // A record that has "old.txt" with its file in place.
    HRecord* RecordWithFile() {
        HRecord* record = NewRecord();
        record->SetValue(fid, Text("old.txt"));
        // The file is written directly and not through the queue, so its folder has to be made
        // here.
        std::filesystem::create_directories(std::filesystem::path(Path(record)).parent_path());
        WriteFileBytes(Path(record), "OLD");
        return record;
    }

    int32_t library = 0;
    int32_t fid = 0;
    std::string ssid, othersSsid;
    std::string slotFolder;
};

// Update: an upload beats everything; a delete beats the name and the draft; a name alone keeps
// the file; nothing at all removes it.
TEST_F(FileValueEditorTest, UpdateDecisions) {
    struct Case {
        const char* what;
        Form form;
        bool required;
        int32_t code;
        // What Update returns: 1 when the value or file changes, 0 when the old file is kept, and
        // -1 as a mark that the call was refused before returning.
        int32_t changed;
        const char* outcome;
    } cases[] = {
        {"upload", {.upload = "new.txt"}, false, 0, 1, "new.txt|UP:new.txt"},
        {"upload of the same name", {.upload = "old.txt"}, false, 0, 1, "old.txt|UP:old.txt"},
        {"upload beats delete", {.upload = "new.txt", .del = true, .name = "old.txt"}, false, 0, 1, "new.txt|UP:new.txt"},
        {"delete beats name", {.del = true, .name = "old.txt"}, false, 0, 1, "(none)|-"},
        {"delete beats draft", {.del = true, .name = "d.txt", .draft = "DRAFT"}, false, 0, 1, "(none)|-"},
        {"draft", {.name = "d.txt", .draft = "DRAFT"}, false, 0, 1, "d.txt|DRAFT"},
        {"name keeps", {.name = "old.txt"}, false, 0, 0, "old.txt|OLD"},
        {"name, draft missing", {.name = "old.txt"}, false, 0, 0, "old.txt|OLD"},
        {"nothing removes", {}, false, 0, 1, "(none)|-"},
        {"nothing, required", {}, true, Code(HErrorCode::kNameEmpty), -1, nullptr},
        {"draft of a key of another shape", {.name = "old.txt", .draft = "DRAFT", .dfkey = "../1-2"}, false, 0, 0,
         "old.txt|OLD"},
        {"draft of another user's key", {.name = "old.txt", .draft = "DRAFT", .ssid = &othersSsid}, false, 0, 0,
         "old.txt|OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is written for each case, because the field is shared and a required case would
        // otherwise affect the next.
        Field()->SetProperty("Necessary", Long(c.required ? 1 : 0));
        HRecord* record = RecordWithFile();
        SetForm(c.form);
        // The start value stays in place if Update raises, which is what the refused case expects.
        int32_t changed = -1;
        EXPECT_EQ(RaisedCode([&] { changed = Editor()->Update(record, 1); }), c.code);
        EXPECT_EQ(changed, c.changed);
        if (c.outcome) {
            EXPECT_EQ(Outcome(record), c.outcome);
        }
        // A refused case skips Outcome, so the queue is run here as well and nothing is carried
        // into the next case.
        system.GetFileQueues().RunFileActions();
    }
}

// Add and reuse: an upload or a draft gives the file; a kept name on reuse copies the source's
// file unless "NotReuse" is set; a required field without a file is refused.
TEST_F(FileValueEditorTest, AddAndReuseDecisions) {
    // One source record serves the reuse cases, so none of them may change or move its file.
    HRecord* source = RecordWithFile();
    struct Case {
        const char* what;
        bool reuse;
        // With 0 the field is not on the form. The required check is then skipped: adding gives an
        // empty value, and reuse still copies the source's file.
        int32_t onForm;
        Form form;
        bool notReuse;
        bool required;
        int32_t code;
        const char* outcome;
    } cases[] = {
        {"add upload", false, 1, {.upload = "a.txt"}, false, false, 0, "a.txt|UP:a.txt"},
        {"add draft", false, 1, {.name = "d.txt", .draft = "DRAFT"}, false, false, 0, "d.txt|DRAFT"},
        {"add draft of another user's key", false, 1, {.name = "d.txt", .draft = "DRAFT", .ssid = &othersSsid}, false,
         false, 0, "(none)|-"},
        {"add delete beats draft", false, 1, {.del = true, .name = "d.txt", .draft = "DRAFT"}, false, false, 0, "(none)|-"},
        {"add name alone", false, 1, {.name = "x.txt"}, false, false, 0, "(none)|-"},
        {"add nothing, required", false, 1, {}, false, true, Code(HErrorCode::kNameEmpty), nullptr},
        {"add off the form", false, 0, {.upload = "a.txt"}, false, true, 0, "(none)|-"},
        {"reuse keeps the source's", true, 1, {.name = "old.txt"}, false, false, 0, "old.txt|OLD"},
        {"reuse with NotReuse", true, 1, {.name = "old.txt"}, true, false, 0, "(none)|-"},
        {"reuse with NotReuse, required", true, 1, {.name = "old.txt"}, true, true, Code(HErrorCode::kNameEmpty), nullptr},
        {"reuse upload", true, 1, {.upload = "b.txt", .name = "old.txt"}, false, false, 0, "b.txt|UP:b.txt"},
        {"reuse delete", true, 1, {.del = true, .name = "old.txt"}, false, false, 0, "(none)|-"},
        {"reuse off the form", true, 0, {}, false, true, 0, "old.txt|OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field()->SetProperty("Necessary", Long(c.required ? 1 : 0));
        // An empty value clears the flag left by an earlier case.
        Field()->SetProperty("NotReuse", c.notReuse ? Long(1) : HValue());
        SetForm(c.form);
        HRecord* record = NewRecord();
        // Reuse gets the source record as well, while Apply has nothing to fall back on. That is
        // why a name alone gives no file when adding but keeps "old.txt" when reusing.
        EXPECT_EQ(RaisedCode([&] { c.reuse ? Editor()->Reuse(record, source, c.onForm) : Editor()->Apply(record, c.onForm); }),
                  c.code);
        if (c.outcome) {
            EXPECT_EQ(Outcome(record), c.outcome);
        }
        system.GetFileQueues().RunFileActions();
    }
    // After the reuse cases the source still has its bytes, so its file was copied and not moved.
    EXPECT_EQ(ReadFileBytes(Path(source)), "OLD");
}

// Names a record cannot keep are refused before anything is queued; the allowed extensions
// hold for uploads and drafts alike.
TEST_F(FileValueEditorTest, NamesAndExtensionsAreChecked) {
    struct Case {
        Form form;
        const char* ext;
        int32_t code;
    } cases[] = {
        {{.upload = ".."}, "", Code(HErrorCode::kUploadNameInvalid)},
        {{.upload = "."}, "", Code(HErrorCode::kUploadNameInvalid)},
        {{.upload = "a\x01.txt"}, "", Code(HErrorCode::kUploadNameInvalid)},
        {{.upload = "a.txt"}, "jpg;png", Code(HErrorCode::kNotImageFileName)},
        {{.upload = "a.PNG"}, "jpg;png", 0},
        {{.name = "a\x7f.png", .draft = "D"}, "", Code(HErrorCode::kUploadNameInvalid)},
        {{.name = "a.exe", .draft = "D"}, "jpg", Code(HErrorCode::kNotImageFileName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.upload ? c.form.upload : c.form.name);
        // The allowed extensions are separated by semicolons and compared without regard to case,
        // as "a.PNG" passes "jpg;png".
        Field()->SetProperty("Ext", Text(c.ext));
        SetForm(c.form);
        HRecord* record = NewRecord();
        EXPECT_EQ(RaisedCode([&] { Editor()->Apply(record, 1); }), c.code);
        if (c.code != 0) {
            // A count of zero is meaningful because the previous round ended by running its queue.
            EXPECT_EQ(system.GetFileQueues().GetFileActionCount(), 0u);
            EXPECT_TRUE(record->GetValue(fid).IsEmpty());
        }
        system.GetFileQueues().RunFileActions();
    }
    // A draft key is digits, one dash, digits. "1-2-3" fails on its second dash, "1 -2" on the
    // space and "1-" on the missing number.
    for (const char* key : {"1-2", "0-0", "123456-789"}) EXPECT_TRUE(IsDraftFileKeyText(key)) << key;
    for (const char* key : {"", "-", "1-", "-2", "12", "1-2-3", "a-1", "1-2/..", "../1-2", "1 -2"})
        EXPECT_FALSE(IsDraftFileKeyText(key)) << key;
}

// Deleting a record queues its attachment's deletion; the file goes only when the actions run.
TEST_F(FileValueEditorTest, DeleteQueuesTheFileDeletion) {
    HRecord* record = RecordWithFile();
    SetForm({});
    Editor()->Delete(record);
    // The file must outlast the call itself, since the deletion waits in the queue until the
    // actions run.
    EXPECT_TRUE(std::filesystem::exists(Path(record)));
    system.GetFileQueues().RunFileActions();
    EXPECT_FALSE(std::filesystem::exists(Path(record)));
}
