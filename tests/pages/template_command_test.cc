// "Template" on real stores: a template made from a library with records, rights, users, record
// copiers and hostile memo HTML; one taken in from a draft store file; libraries made from
// templates; names, renames and deletes; and what a failure leaves behind (nothing).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/templates.h"
#include "records/record_copier.h"
#include "server/data_stores.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "tests/pages/page_fixture.h"

namespace {

namespace fs = std::filesystem;

class TemplateCommandTest : public pagetest::PageTest {
protected:
    // A library with a String and a User field (one user allowed), three records, a rights entry,
    // a record-copy definition, mail-to-record settings, a hostile memo and a stranger's stamps;
    // committed and closed, as a library is between requests.
    void SetUp() override {
        PageTest::SetUp();
        HObject* inner = MakeRootLibrary("Orders", library);
        inner->SetProperty("Name", "Orders");
        fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
        HDBField* users = CreateField(inner, FieldType::kUser);
        ASSERT_EQ(users->SetObject("UIDs", AsPersist(inner)->GetDatabase()->CreateObject("Items")), 1);
        AsVector(users->GetObject("UIDs"))->Add(LongValue(4242));
        for (const char* text : {"a", "b", "c"}) CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue(text));
        SetDatabaseAccessEntry(inner, LongValue(4242), true, false, false, false);
        GetOrCreateRecordCopiers(inner)->NewRecordCopier()->SetProperty("Name", "copy");
        inner->SetObject("MailRecord", AsPersist(inner)->GetDatabase()->CreateObject("Object"));
        inner->SetProperty("MemoHtml", "<b>kept</b><script>alert(1)</script>");
        HPersist* customize = AsPersist(inner)->GetDatabase()->CreateObject("Object");
        customize->SetProperty("LogoURL", "javascript:alert(3)");
        customize->SetProperty("LogoLink", "https://example.invalid/");
        inner->SetObject("Customize", customize);
        inner->SetProperty("UID", LongValue(777));
        inner->SetProperty("Creater", "stranger");
        Commit();
    }
    void Commit() {
        process.system.Commit();
        process.system.Close();
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    struct Answer {
        int32_t number = 0;
        int32_t error = 0;
    };
    Answer Call(const std::string& call, const pagetest::Arguments& args) {
        auto r = Run("'$n = $Command.Template." + call + "\n$n", args);
        return {r.error == 0 && !r.page.empty() ? std::stoi(r.page) : 0, r.error};
    }
    HObject* TemplateInner(int32_t number) { return GetTemplates()->GetTemplate(number)->OpenInner(1); }
    // The records numbered 1 to 10 (every one the tests make).
    static int32_t RecordCount(HObject* inner) {
        int32_t count = 0;
        for (int32_t n = 1; n <= 10; ++n) count += GetRecord(inner, n) != nullptr;
        return count;
    }
    // The store files of "tva/data/db" (mirrors aside), stores closed first.
    std::vector<std::string> StoreFiles() {
        process.system.Close();
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(program + "tva/data/db"))
            if (e.path().extension() == ".qel") out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        return out;
    }
    // A copy of the library's store waiting as a draft; its key.
    std::string Draft() {
        process.system.Close();
        DraftKey key(process.system.GetDrafts().GetDraftContext(), nullptr);
        std::string path;
        EXPECT_TRUE(key.GetFilePath(path) && key.EnsureFolders());
        key.RememberForGuest();
        fs::copy_file(GetStoreFilePath(program, library), path);
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        return key.GetKeyText();
    }

    int32_t library = 0;
    int32_t fid = 0;
};

// Made from the library: the design without its records, numbering, creator copies and mail
// settings; the memo HTML filtered; stamped anew; the library itself untouched.
TEST_F(TemplateCommandTest, MadeFromALibraryKeepsTheDesignOnly) {
    ASSERT_EQ(RecordCount(ReadInner(library)), 3);
    Commit();
    auto made = Call("CreateFromLibrary " + std::to_string(library),
                     {{"Name", TextValue(" Design ")}, {"Memo", TextValue("memo")},
                      {"MemoHtml", TextValue("<i>ok</i><script>alert(2)</script>")}});
    ASSERT_EQ(made.error, 0);
    Commit();
    HDBTemplate* item = GetTemplates()->GetTemplate(made.number);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetProperty("Name").AsString(), "Design");
    EXPECT_STREQ(item->GetProperty("Memo").AsString(), "memo");
    HObject* inner = TemplateInner(made.number);
    EXPECT_EQ(inner->GetProperty("Template").AsInt(), 1);
    EXPECT_EQ(inner->GetProperty("RepairedCreateTimeIndex").AsInt(), 1);
    EXPECT_STREQ(inner->GetProperty("Name").AsString(), "Design");
    const std::string memo = inner->GetProperty("MemoHtml").AsString();
    EXPECT_NE(memo.find("<i>ok</i>"), std::string::npos) << memo;
    EXPECT_EQ(memo.find("script"), std::string::npos) << memo;
    EXPECT_EQ(RecordCount(inner), 0);
    EXPECT_TRUE(inner->GetProperty("LastNumber").IsEmpty());
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr);
    EXPECT_EQ(inner->GetObject("MailRecord"), nullptr);
    EXPECT_NE(inner->GetProperty("UID").AsInt(), 777);
    EXPECT_NE(GetFieldById(inner, fid), nullptr) << "the design stays";
    EXPECT_EQ(RecordCount(ReadInner(library)), 3) << "the library keeps its records";
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{std::to_string(library) + ".qel",
                                                      std::to_string(made.number) + ".qel"}));
}

// Names: trimmed, never empty, unique among the templates; a rename keeping its own name passes.
TEST_F(TemplateCommandTest, NamesAreTrimmedAndUnique) {
    const std::string from = "CreateFromLibrary " + std::to_string(library);
    const int32_t first = Call(from, {{"Name", TextValue("Design")}}).number;
    const int32_t second = Call(from, {{"Name", TextValue("Other")}}).number;
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    struct Case {
        std::string call;
        const char* name;
        int32_t code;
    } cases[] = {
        {from, "Design", ToInt(HErrorCode::kTemplateNameTaken)},
        {from, " Design\t", ToInt(HErrorCode::kTemplateNameTaken)},
        {from, "  ", ToInt(HErrorCode::kNameEmpty)},
        {"Modify " + std::to_string(second), "Design", ToInt(HErrorCode::kTemplateNameTaken)},
        {"Modify " + std::to_string(second), "", ToInt(HErrorCode::kNameEmpty)},
        {"Modify " + std::to_string(second), " Other ", 0},
        {"Modify 99999", "New", ToInt(HErrorCode::kObjectMissing)},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.call, {{"Name", TextValue(c.name)}}).error, c.code) << c.call << " " << c.name;
    ASSERT_EQ(Call("Modify " + std::to_string(second), {{"Name", TextValue("Renamed")}, {"Memo", TextValue("m2")}}).error, 0);
    Commit();
    EXPECT_STREQ(GetTemplates()->GetTemplate(second)->GetProperty("Name").AsString(), "Renamed");
    EXPECT_STREQ(TemplateInner(second)->GetProperty("Name").AsString(), "Renamed");
    EXPECT_STREQ(TemplateInner(second)->GetProperty("Memo").AsString(), "m2");
    EXPECT_EQ(AsCollection(GetTemplates())->GetCount(), 2) << "refused calls added no template";
    EXPECT_EQ(StoreFiles().size(), 3u) << "nor a store file";
}

// A library's store file taken in from a draft: named after the library (numbered when taken),
// with no records, no rights entries, no users in User fields, no copy definitions; the draft goes
// with the commit.
TEST_F(TemplateCommandTest, ImportedLibraryStoreLosesWhatNamesItsInstallation) {
    std::vector<int32_t> imported;
    std::vector<std::string> drafts;
    for (int n = 0; n < 3; ++n) {
        const std::string key = Draft();
        std::string path;
        ASSERT_TRUE(DraftKey(process.system.GetDrafts().GetDraftContext(), key.c_str()).GetFilePath(path));
        drafts.push_back(path);
        auto r = Call("ImportQel \"" + key + "\"", {});
        ASSERT_EQ(r.error, 0);
        imported.push_back(r.number);
        Commit();
        EXPECT_FALSE(fs::exists(path)) << "the draft outlived its import";
        EXPECT_FALSE(fs::exists(path + ".mrr"));
    }
    const char* names[] = {"Orders", "Orders - 1", "Orders - 2"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_STREQ(GetTemplates()->GetTemplate(imported[n])->GetProperty("Name").AsString(), names[n]);
        HObject* inner = TemplateInner(imported[n]);
        EXPECT_EQ(inner->GetProperty("Template").AsInt(), 1);
        EXPECT_EQ(RecordCount(inner), 0);
        EXPECT_EQ(inner->GetObject("MailRecord"), nullptr);
        HDBRecordCopiers* copiers = GetRecordCopiers(inner);
        EXPECT_TRUE(copiers == nullptr || copiers->GetCount() == 0);
        HDBAllAccess* rights = GetAllAccess(inner);
        EXPECT_TRUE(rights == nullptr || rights->GetObject("Map") == nullptr ||
                    AsCollection(rights->GetObject("Map"))->GetCount() == 0);
        HCollection* fields = AsCollection(inner->GetObject("Fields"));
        ASSERT_NE(fields, nullptr);
        for (HIterator* it = fields->GetIterator(); it != nullptr && it->HasMore();) {
            auto* field = dynamic_cast<HDBField*>(it->Next());
            if (field == nullptr || field->GetType() != FieldType::kUser) continue;
            HCollection* ids = AsCollection(field->GetObject("UIDs"));
            EXPECT_TRUE(ids == nullptr || ids->GetCount() == 0);
        }
        EXPECT_NE(inner->GetProperty("UID").AsInt(), 777) << "a library's file is stamped as made here";
        const std::string memo = inner->GetProperty("MemoHtml").AsString();
        EXPECT_TRUE(memo.find("<b>kept</b>") != std::string::npos && memo.find("script") == std::string::npos) << memo;
        HObject* customize = inner->GetObject("Customize");
        ASSERT_NE(customize, nullptr);
        EXPECT_TRUE(customize->GetProperty("LogoURL").IsEmpty());
        EXPECT_STREQ(customize->GetProperty("LogoLink").AsString(), "https://example.invalid/");
    }
    // An empty key or one that names no draft touches nothing.
    const int32_t count = AsCollection(GetTemplates())->GetCount();
    for (const char* key : {"", "../x", "1-nosuchdraft"})
        EXPECT_NE(Call(std::string("ImportQel \"") + key + "\"", {}).error, 0) << key;
    EXPECT_EQ(Call("ImportQel \"\"", {}).error, ToInt(HErrorCode::kInvalidArgument));
    EXPECT_EQ(AsCollection(GetTemplates())->GetCount(), count);
}

// A library from a template: no template flag, no records (the first numbered 1), the entry's
// name and memo, the request's stamps, no address the pages refuse; deleting the template later
// leaves the library alone.
TEST_F(TemplateCommandTest, LibraryFromTemplateStartsAfresh) {
    const int32_t made = Call("CreateFromLibrary " + std::to_string(library), {{"Name", TextValue("Design")}}).number;
    ASSERT_NE(made, 0);
    Commit();
    auto r = Run("'$n = $Command.Database.AddByTemplate\n$n",
                 {{"TID", LongValue(made)}, {"Name", TextValue(" Fresh ")}, {"Memo", TextValue("new memo")}});
    ASSERT_EQ(r.error, 0) << r.page;
    const int32_t fresh = std::stoi(r.page);
    Commit();
    HObject* inner = WriteInner(fresh);
    EXPECT_TRUE(inner->GetProperty("Template").IsEmpty());
    EXPECT_STREQ(inner->GetProperty("Name").AsString(), "Fresh");
    EXPECT_STREQ(inner->GetProperty("Memo").AsString(), "new memo");
    EXPECT_NE(inner->GetProperty("UID").AsInt(), 777);
    EXPECT_STRNE(inner->GetProperty("Creater").AsString(), "stranger");
    EXPECT_EQ(RecordCount(inner), 0);
    ASSERT_NE(inner->GetObject("Customize"), nullptr);
    EXPECT_TRUE(inner->GetObject("Customize")->GetProperty("LogoURL").IsEmpty()) << "a refused address stayed";
    EXPECT_EQ(CreateRecordInDatabase(inner, 0)->GetProperty("RNumber").AsInt(), 1);

    ASSERT_EQ(Call("Delete " + std::to_string(made), {}).error, 0);
    Commit();
    EXPECT_EQ(GetTemplates()->GetTemplate(made), nullptr);
    EXPECT_FALSE(fs::exists(GetStoreFilePath(program, made)));
    EXPECT_TRUE(fs::exists(GetStoreFilePath(program, fresh)));
}

// A source held by a writer of another process is not waited for, and a failure leaves neither a
// list entry nor a file; a file left at the next number by a killed request is no obstacle.
TEST_F(TemplateCommandTest, FailuresLeaveNothingAndLeftoversDoNotBlock) {
    const std::string source = GetStoreFilePath(program, library);
    const auto before = StoreFiles();
    {
        int fd = ::open(source.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        auto r = Call("CreateFromLibrary " + std::to_string(library), {{"Name", TextValue("Held")}});
        EXPECT_TRUE(r.error == ToInt(HErrorCode::kStoreBusy) || r.error == ToInt(HErrorCode::kStoreOpenFailed)) << r.error;
        ::close(fd);
    }
    EXPECT_TRUE(GetTemplates() == nullptr || AsCollection(GetTemplates())->GetCount() == 0);
    EXPECT_EQ(StoreFiles(), before);

    // Junk where the next identifiers' stores would go, as a kill after the copy leaves it.
    const uint32_t last = AsPersist(GetDatabaseEntry(library))->GetDatabase()->GetLastID();
    for (uint32_t id = last + 1; id <= last + 4; ++id) {
        WriteFileBytes(GetStoreFilePath(program, static_cast<int32_t>(id)), "left by a killed request");
        WriteFileBytes(GetStoreFilePath(program, static_cast<int32_t>(id)) + ".mrr", "stale mirror");
    }
    auto r = Call("CreateFromLibrary " + std::to_string(library), {{"Name", TextValue("Design")}});
    ASSERT_EQ(r.error, 0);
    Commit();
    EXPECT_EQ(TemplateInner(r.number)->GetProperty("Template").AsInt(), 1);
    Commit();
    auto lib = Run("'$n = $Command.Database.AddByTemplate\n$n", {{"TID", LongValue(r.number)}, {"Name", TextValue("L")}});
    ASSERT_EQ(lib.error, 0) << lib.page;
    Commit();
    EXPECT_NE(GetFieldById(ReadInner(std::stoi(lib.page)), fid), nullptr);
}

// A store file of another version (or of none) cannot be converted yet: taking it in as a
// template or as a library is refused as not built, and neither leaves an entry or a store.
// A store newer than this program is refused by both methods before anything is made.
TEST_F(TemplateCommandTest, NewerStoresAreRefusedBeforeAnythingIsMade) {
    const auto stores = StoreFiles();
    const int32_t libraries = AsCollection(GetDatabaseList())->GetCount();
    for (const char* version : {"9.0", "8.5"}) {
        SCOPED_TRACE(version);
        HObject* inner = GetDatabaseInner(library, false);
        inner->SetProperty("Version", version);
        Commit();
        const std::string key = Draft();
        EXPECT_EQ(Call("ImportQel \"" + key + "\"", {}).error, ToInt(HErrorCode::kDataNewerThanProgram));
        auto added = Run("'$n = $Command.Database.AddQel \"" + key + "\"\n$n", {{"ID", LongValue(0)}});
        EXPECT_EQ(added.error, ToInt(HErrorCode::kDataNewerThanProgram)) << added.page;
        Commit();
        EXPECT_TRUE(GetTemplates() == nullptr || AsCollection(GetTemplates())->GetCount() == 0);
        EXPECT_EQ(AsCollection(GetDatabaseList())->GetCount(), libraries);
        EXPECT_EQ(StoreFiles(), stores);
    }
}

// A library taken in from another installation's store file starts with the rights of a new
// library, not with everybody's every right: users read and add, guests read; neither the
// rights and entries it had there nor its records' creators (people of that installation) keep
// anything.
TEST_F(TemplateCommandTest, LibraryFromAStoreFileStartsClosed) {
    GetOrCreateAccess(GetDatabaseInner(library, false))->SetProperty("Guest", LongValue(kRightsFull));
    Commit();
    const std::string key = Draft();
    auto added = Run("'$n = $Command.Database.AddQel \"" + key + "\"\n$n", {{"ID", LongValue(0)}});
    ASSERT_EQ(added.error, 0) << added.page;
    Commit();
    HDBAccess* access = GetAccess(ReadInner(std::stoi(added.page)));
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->GetProperty("All").AsInt(), 0);
    EXPECT_EQ(access->GetProperty("User").AsInt(), kRightRead | kRightCreate);
    EXPECT_EQ(access->GetProperty("Guest").AsInt(), kRightRead);
    EXPECT_TRUE(access->GetProperty("Creator").IsEmpty());
    EXPECT_TRUE(access->GetEntryIds().empty()) << "the entry of a user there stayed";
}

// Every object the store at path names loads; the first that does not, or what the walk raised.
std::string UnloadableObject(const std::string& path) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    if (!store.Open(path.c_str(), kStoreReadOnly, &status)) return "does not open";
    std::string problem;
    try {
        if (!store.CheckHeapLayout()) problem = "the heap's layout";
        for (uint64_t id = 1; id <= store.GetLastID() && problem.empty(); ++id)
            if (store.ObjectExists(static_cast<uint32_t>(id)) && store.LoadObject(static_cast<uint32_t>(id)) == nullptr)
                problem = "object " + std::to_string(id);
    } catch (const HException&) {
        problem = "raised";
    }
    store.Close(nullptr);
    return problem;
}

// A damaged store file is read whole before anything is kept: as a template ("ImportQel") and
// as a library ("AddQel") it is refused as a store that does not open (401, never a file or
// data code), leaving no entry and no store; a copy taken (its damage where nothing is read)
// made a store whose every object loads. Truncated, flipped and zeroed copies.
TEST_F(TemplateCommandTest, DamagedStoreFilesAreReadWholeBeforeAnythingIsKept) {
    Commit();
    const std::string good = ReadFileBytes(GetStoreFilePath(program, library));
    // The records lie before the store's unused growth, which is zeros.
    const size_t used = good.find_last_not_of('\0') + 1;
    ASSERT_GT(used, 256u);
    std::vector<std::pair<std::string, std::string>> copies;
    for (size_t length : {size_t(0), size_t(16), size_t(100), used / 4, used / 2, used - 1})
        copies.emplace_back("cut to " + std::to_string(length), good.substr(0, length));
    std::mt19937 draw(20261215);
    for (int n = 0; n < 16; ++n) {
        std::string bytes = good;
        const int count = n < 8 ? 1 : 64;
        for (int k = 0; k < count; ++k) bytes[64 + draw() % (used - 64)] ^= static_cast<char>(1 + draw() % 255);
        copies.emplace_back(std::to_string(count) + " bytes flipped, draw " + std::to_string(n), bytes);
    }
    for (size_t at = 512; at < used; at += used / 6) {
        std::string bytes = good;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(256, used - at), '\0');
        copies.emplace_back("zeroed at " + std::to_string(at), bytes);
    }
    const auto stores = StoreFiles();
    const int32_t libraries = AsCollection(GetDatabaseList())->GetCount();
    int refused = 0;
    for (const auto& [what, bytes] : copies) {
        SCOPED_TRACE(what);
        for (const bool asTemplate : {true, false}) {
            SCOPED_TRACE(asTemplate ? "template" : "library");
            const std::string key = Draft();
            std::string path;
            ASSERT_TRUE(DraftKey(process.system.GetDrafts().GetDraftContext(), key.c_str()).GetFilePath(path));
            WriteFileBytes(path, bytes);
            int32_t made = 0, error = 0;
            if (asTemplate) {
                auto r = Call("ImportQel \"" + key + "\"", {});
                made = r.number, error = r.error;
            } else {
                auto r = Run("'$n = $Command.Database.AddQel \"" + key + "\"\n$n", {{"ID", LongValue(0)}});
                error = r.error;
                made = error == 0 ? std::stoi(r.page) : 0;
            }
            if (error != 0) {
                // A failed request commits nothing.
                process.system.Close();
                process.system.OpenForWriting(StoreWriteSlot::DB);
                process.system.OpenForWriting(StoreWriteSlot::Libraries);
                ++refused;
                EXPECT_EQ(error, ToInt(HErrorCode::kStoreOpenFailed));
                EXPECT_TRUE(GetTemplates() == nullptr || AsCollection(GetTemplates())->GetCount() == 0);
                EXPECT_EQ(AsCollection(GetDatabaseList())->GetCount(), libraries);
                EXPECT_EQ(StoreFiles(), stores) << "a refused file left a store";
                continue;
            }
            Commit();
            process.system.Close();
            EXPECT_EQ(UnloadableObject(GetStoreFilePath(program, made)), "") << "a damaged file was kept";
            process.system.OpenForWriting(StoreWriteSlot::DB);
            process.system.OpenForWriting(StoreWriteSlot::Libraries);
            ASSERT_EQ(asTemplate ? Call("Delete " + std::to_string(made), {}).error
                                 : Run("'$Command.Database.Delete", {{"DID", LongValue(made)}}).error,
                      0);
            Commit();
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
