// "Command"."Database" through `db` run as a CGI program on real store files: libraries created
// with the defaults of their field types, the checks and their error codes, renaming, managers,
// the default display and deletion whose files go only with the commit. The stores are read
// back with the application's classes registered (a wired process of the test's own).
#include <filesystem>
#include <fstream>

#include "app/wiring.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/server/store_fixture.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

class DatabaseCgi : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTestStore((dir.Root() / "tva/data/db.odb").string(), {"DB"});
        Page("Add37", "'$n = $Command.Database.Add\n[$n]\n");
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", query)); }
    // One call of a "Database" method (with its script arguments) on a page of its own.
    e2e::Result Call(const std::string& method, const std::string& query) {
        Page("Call37", "'$r = $Command.Database." + method + "\n[done]\n");
        return Get("page=Call37&" + query);
    }
    // The code the error page shows ("<code></p>"), 0 when the page ran through.
    static int32_t ErrorOf(const e2e::Result& r) {
        for (size_t end = r.out.find("</p>"); end != std::string::npos; end = r.out.find("</p>", end + 1)) {
            size_t begin = end;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(r.out[begin - 1]))) --begin;
            if (begin != end) return std::stoi(r.out.substr(begin, end - begin));
        }
        return 0;
    }
    // "[n]" of a successful "Add", or 0.
    static int32_t NumberOf(const e2e::Result& r) {
        size_t at = r.out.find("\n[");
        return at == std::string::npos || ErrorOf(r) != 0 ? 0 : std::stoi(r.out.substr(at + 2));
    }
    std::string StorePath(int32_t number) { return GetStoreFilePath(dir.Root().string() + "/", number); }
    size_t StoreFileCount() {
        std::filesystem::path folder = dir.Root() / "tva/data/db";
        if (!std::filesystem::exists(folder)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    ProgramDir dir;
    HProcess process;  // registers the application's stored classes for reading the stores back
};

TEST_F(DatabaseCgi, AddMakesALibraryWithTheDefaultsOfItsTypesAndLeavesNoFileWhenItFails) {
    EXPECT_EQ(ErrorOf(Get("page=Add37&rw=di&Name=Empty&Cols=0")), 13706);
    EXPECT_EQ(ErrorOf(Get("page=Add37&rw=di&Name=Bad&Cols=2&Type1=String&Name1=a&Type2=Colour&Name2=b")), 13702);
    EXPECT_EQ(StoreFileCount(), 0u);

    auto r = Get("page=Add37&rw=di&Name=Tasks&Memo=m&Cols=3&Type1=text&Name1=Body&Comment1=c"
                 "&Type2=Image&Name2=Photo&Type3=TimeSpan&Name3=Span");
    int32_t number = NumberOf(r);
    ASSERT_GT(number, 0) << r.out;
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "1:0:");

    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open(StorePath(number).c_str(), kStoreReadOnly, &status), 1);
    HObject* inner = store.GetRootChild("Database");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->GetProperty("Name").AsString(), "Tasks");
    HCollection* fields = AsCollection(inner->GetObject("Fields"));
    ASSERT_NE(fields, nullptr);
    std::vector<std::string> seen;
    for (HIterator* it = fields->GetIterator(); it->HasMore();) {
        HObject* field = it->Next();
        std::string line = field->GetProperty("Type").AsString();
        for (const char* name : {"Name", "Cols", "Rows", "Size", "Ext", "UnitDay", "UnitSecond"}) {
            const HValue& v = field->GetProperty(name);
            if (!v.IsEmpty()) line += std::string(" ") + name + "=" + v.AsString();
        }
        seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Text Name=Body Cols=50 Rows=5", "Image Name=Photo Size=50 Ext=gif;jpeg;jpg;png",
                                              "TimeSpan Name=Span UnitDay=1 UnitSecond=1"}));
}

TEST_F(DatabaseCgi, ChecksRenamingManagersDefaultsAndDeletion) {
    int32_t number = NumberOf(Get("page=Add37&rw=di&Name=Lib&Cols=1&Type1=String&Name1=a"));
    ASSERT_GT(number, 0);
    const std::string did = std::to_string(number);
    struct Case {
        const char* why;
        std::string method;
        std::string query;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"field names alike", "CheckNames", "Name=New&Cols=2&Name1=x&Name2=x", 13763},
        {"field names differing in case", "CheckNames", "Name=New&Cols=2&Name1=x&Name2=X", 0},
        {"a library name in use", "CheckNames", "Name=Lib", 13701},
        {"renamed to its own name", "SetGeneral", "rw=di&DID=" + did + "&Name=Lib&Memo=again", 0},
        {"managers naming nobody", "SetManager", "rw=db&DID=" + did, 13774},
        {"managers locking the guest out", "SetManager", "rw=db&DID=" + did + "&All=7", 13784},
        {"managers keeping the guest", "SetManager", "rw=db&DID=" + did + "&Guest=15", 0},
        {"a guest's check without the guest", "CheckManager", "User=1&Guest=0", 13784},
        {"every user a manager: no check", "CheckManager", "All=1", 0},
        {"a default entry of no kind", "AddDefault " + did, "rw=in&UID=nobody", 101},
        {"default entries", "AddDefault " + did, "rw=in&UID=User&UID=Guest", 0},
        {"the library-wide entry in capitals", "SetDefault " + did + " \"DEFAULT\"", "rw=in&SID=CTime&Rev=1", 0},
    };
    for (const Case& c : cases) {
        auto r = Call(c.method, c.query);
        EXPECT_EQ(ErrorOf(r), c.code) << c.why << "\n" << r.out;
        if (c.code == 0) {
            EXPECT_NE(r.out.find("[done]"), std::string::npos) << c.why;
        }
    }
    // The guests read the guests' entry; the library-wide one holds what was set.
    Page("Sort37", "'$s = $Command.Database.DefaultSortID " + did + "\n'$r = $Command.Database.DefaultReverse " + did +
                       "\n[$s|$r]\n");
    EXPECT_NE(Get("page=Sort37").out.find("[|0]"), std::string::npos);
    Call("DeleteDefault " + did + " \"Guest\"", "rw=in");
    auto sorted = Get("page=Sort37");
    EXPECT_NE(sorted.out.find("[CTime|1]"), std::string::npos) << sorted.out;

    // A request that deletes and then fails keeps the files; one that commits removes them.
    Page("DeleteFails37", "'$r = $Command.Database.Delete\n'$r = $Command.Convert 0\n");
    EXPECT_EQ(ErrorOf(Get("page=DeleteFails37&rw=di&DID=" + did)), 101);
    EXPECT_TRUE(std::filesystem::exists(StorePath(number)));
    EXPECT_EQ(ErrorOf(Call("Delete", "rw=di&DID=" + did)), 0);
    EXPECT_FALSE(std::filesystem::exists(StorePath(number)));
    EXPECT_EQ(e2e::LastSyslogEntry(dir.Root()), "2:1:");
    EXPECT_EQ(ErrorOf(Call("CheckNames", "Name=Lib")), 0) << "the name is free again";
}

}  // namespace
