// The record editor in `db` behind lighttpd, posted to "Record"."Add" with curl -F: an attachment reaches
// tva/file/DB/<library>/<field>/<record> with its bytes only when the request commits; a
// request that fails at a later field leaves no file, no record and no upload temporary.
#include <fstream>

#include "model/fields.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "tests/e2e/stores.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tktools/collection.h"

namespace {

using e2e::fs::path;
using e2e::ReadAll;

class RecordEditorServed : public e2e::LighttpdTest {
protected:
    void SetUp() override {
        LighttpdTest::SetUp();
        if (HasFatalFailure()) return;
        MakeStores();
        std::ofstream(pages.Pages() + "/EditorAdd.html", std::ios::binary) << "'$r = $Command.Record.Add\n[$r]\n";
        upload = pages.Root() / "upload.bin";
        std::string bytes;
        for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
        std::ofstream(upload, std::ios::binary) << bytes;
        uploaded = bytes;
    }

    // The main store with one library entry, and the library's store with a required String
    // field, a File field and a required Number field after it.
    void MakeStores() {
        static auto* classes = new HDBModelRegistrars;
        (void)classes;
        HFileException status;
        {
            HOdbDatabase main(0x10000, 4096);
            ASSERT_EQ(main.Create((root / "tva/data/db.odb").c_str(), kStoreReadWrite, &status), 1);
            HPersist* db = main.CreateObject("Object");
            ASSERT_EQ(main.SetRootChild("DB", db), 1);
            db->SetProperty("Version", "8.0");
            HPersist* list = main.CreateObject("List");
            ASSERT_EQ(db->SetObject("Databases", list), 1);
            HPersist* entry = main.CreateObject("DBDatabase");
            ASSERT_TRUE(AsCollection(list)->Add(entry));
            entry->SetProperty("Name", "e2e");
            library = static_cast<int32_t>(entry->GetID());
            ASSERT_EQ(main.Commit(1), 1);
        }
        e2e::fs::create_directories(root / "tva/data/db");
        HOdbDatabase lib(0x10000, 4096);
        ASSERT_EQ(lib.Create((root / ("tva/data/db/" + std::to_string(library) + ".qel")).c_str(), kStoreReadWrite,
                             &status),
                  1);
        HPersist* inner = lib.CreateObject("Object");
        ASSERT_EQ(lib.SetRootChild("Database", inner), 1);
        inner->SetProperty("Version", "8.0");
        HDBField* required[2] = {CreateField(inner, FieldType::kString), nullptr};
        file = static_cast<int32_t>(CreateField(inner, FieldType::kFile)->GetID());
        required[1] = CreateField(inner, FieldType::kNumber);
        for (HDBField* field : required) field->SetProperty("Necessary", LongValue(1));
        text = static_cast<int32_t>(required[0]->GetID());
        number = static_cast<int32_t>(required[1]->GetID());
        ASSERT_EQ(lib.Commit(1), 1);
    }
    // curl -F of the form: the text, the file and the number.
    e2e::Result Post(const std::string& numberText) {
        return Curl({"-i", "-F", "page=EditorAdd", "-F", "rw=in", "-F", "DID=" + std::to_string(library), "-F",
                     std::to_string(text) + "=posted", "-F",
                     std::to_string(file) + "=@" + upload.string() + ";filename=report.bin", "-F",
                     std::to_string(number) + "=" + numberText,
                     Url("/db")});
    }
    path Attachment(int32_t record) {
        return root / "tva/file/DB" / std::to_string(library) / std::to_string(file) / std::to_string(record);
    }
    int32_t RecordCount() {
        HOdbDatabase lib(0x10000, 4096);
        HFileException status;
        const std::string store = (root / ("tva/data/db/" + std::to_string(library) + ".qel")).string();
        if (!lib.Open(store.c_str(), kStoreReadOnly, &status, 0, 0)) return -1;
        HObject* records = lib.GetRootChild("Database")->GetObject("Records");
        return records != nullptr ? records->GetProperty("Count").AsInt() : 0;
    }
    size_t Temporaries() {
        return static_cast<size_t>(std::distance(e2e::fs::directory_iterator(root / "tva/tmp"), {}));
    }

    path upload;
    std::string uploaded;
    int32_t library = 0, text = 0, file = 0, number = 0;
};

TEST_F(RecordEditorServed, AttachmentOnlyAfterACommit) {
    // A later field fails (a required number left empty): nothing of the request remains.
    e2e::Result r = Post("");
    EXPECT_NE(r.out.find("X-Torvik-Error: 10204"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_FALSE(e2e::fs::exists(Attachment(1)));
    EXPECT_EQ(RecordCount(), 0);
    EXPECT_EQ(Temporaries(), 0u);
    EXPECT_EQ(e2e::LastSyslogEntry(root), "none") << "nothing changed, nothing dropped";

    // A POST that went through is answered with the redirect to its page.
    r = Post("12");
    EXPECT_EQ(r.out.rfind("HTTP/1.1 302", 0), 0u) << r.out.substr(0, 600);
    EXPECT_EQ(r.out.find("X-Torvik-Error"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_TRUE(ReadAll(Attachment(1)) == uploaded) << "the attachment with its bytes";
    EXPECT_EQ(RecordCount(), 1);
    EXPECT_EQ(Temporaries(), 0u);
    // No mail server is set: the notification sends nothing and logs nothing.
    EXPECT_EQ(e2e::LastSyslogEntry(root), "none");
}

}  // namespace
