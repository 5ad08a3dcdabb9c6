// Data of an earlier version through `db` run as a CGI program: every page is sent to the
// conversion page until the conversion has run, the conversion runs only in a session of its own
// and everybody else meanwhile sees the busy page. Old data cannot be made through the pages of
// this version, so the stores are laid out with the application's own store code and then given
// the versions of older data.
#include <filesystem>
#include <fstream>

#include "app/wiring.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/e2e/program_dir.h"
#include "tests/server/store_fixture.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;
namespace fs = std::filesystem;

class ConvertCgi : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTestStore((dir.Root() / "tva/data/db.odb").string(), {"DB"});
        Page("Add37", "'$n = $Command.Database.Add\n[$n]\n");
        // The conversion page as a bare call, so that the test sees each slice's answer.
        Page("DBConvert", "[convert]\n'$n = $Command.Convert $s0\n[$n]\n");
        auto made = Get("page=Add37&Name=old&Cols=1&Type1=Text&Name1=f&rw=di", "");
        const size_t at = made.out.find('[');
        ASSERT_NE(at, std::string::npos) << made.out;
        library = std::stoi(made.out.substr(at + 1));
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query, const std::string& cookie) {
        auto env = CgiEnv("GET", query);
        if (!cookie.empty()) env["HTTP_COOKIE"] = cookie;
        return e2e::Run(dir.Program(), {}, env);
    }
    // Sets "Version" on the root child of a store file (none for nullptr).
    static void SetVersion(const std::string& path, const char* root, const char* version) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Open(path.c_str(), kStoreReadWrite, &status), 1) << path;
        HObject* object = store.GetRootChild(root);
        ASSERT_NE(object, nullptr);
        if (version != nullptr) object->SetProperty("Version", version);
        else object->RemoveProperty("Version");
        ASSERT_EQ(store.Commit(1), 1);
        store.Close(nullptr);
    }
    static std::string Read(const std::string& path, const char* root, const char* name) {
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        if (store.Open(path.c_str(), kStoreReadOnly, &status) != 1) return "(no store)";
        HObject* object = store.GetRootChild(root);
        const HValue& value = object != nullptr ? object->GetProperty(name) : HValue::Empty();
        std::string text = value.IsEmpty() ? "" : value.AsString();
        store.Close(nullptr);
        return text;
    }
    std::string MainPath() { return (dir.Root() / "tva/data/db.odb").string(); }
    std::string LibraryPath() { return GetStoreFilePath(dir.Root().string() + "/", library); }

    HProcess process;
    ProgramDir dir;
    int32_t library = 0;
};

TEST_F(ConvertCgi, OldDataGoesThroughTheConversionFirst) {
    // This version's data never lands on the conversion page.
    EXPECT_EQ(Get("page=Add37&Name=new&Cols=1&Type1=Text&Name1=f&rw=di", "").out.find("[convert]"), std::string::npos);

    for (const char* version : {static_cast<const char*>(nullptr), "7"}) {
        SCOPED_TRACE(version ? version : "(no version)");
        SetVersion(MainPath(), "DB", version);
        SetVersion(LibraryPath(), "Database", "5.1");
        // Any page is the conversion page; without a session of its own nothing starts.
        auto r = Get("page=Add37", "");
        EXPECT_NE(r.out.find("[convert]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[0]"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir.Root() / "Convert"));

        // Another session's conversion under way: everybody else is shown the busy page, also
        // while that conversion's slice holds the main store for writing.
        fs::create_directories(dir.Root() / "Convert");
        std::ofstream(dir.Root() / "Convert" / "other-session").put('x');
        {
            HOdbDatabase held(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(held.Open(MainPath().c_str(), kStoreReadWrite, &status), 1);
            r = Get("page=Add37", "SSID=admin-1");
            held.Close(nullptr);
        }
        EXPECT_NE(r.out.find("tv_convertbusy"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[convert]"), std::string::npos) << r.out;
        fs::remove_all(dir.Root() / "Convert");

        r = Get("page=DBConvert&s0=0&rw=di", "SSID=admin-1");
        EXPECT_NE(r.out.find("[0]"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir.Root() / "Convert"));
        EXPECT_EQ(Read(MainPath(), "DB", "Version"), "8.0");
        EXPECT_EQ(Read(LibraryPath(), "Database", "Version"), "8.0");
        // Pages work again.
        r = Get("page=Add37&Name=after" + std::string(version ? version : "0") + "&Cols=1&Type1=Text&Name1=f&rw=di", "");
        EXPECT_EQ(r.out.find("[convert]"), std::string::npos) << r.out;
    }
}

}  // namespace
