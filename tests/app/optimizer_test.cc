// The optimisers side by side on one library store: the library's own records the optimisation
// on the library and in the system log; the plain one and the template stores' one only compact.
#include "model/optimizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "model/library_store.h"
#include "objstore/map.h"
#include "server/data_stores.h"
#include "server/system_log.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

class OptimizerTest : public pagetest::PageTest {};

TEST_F(OptimizerTest, OnlyTheLibraryOptimiserStampsAndLogs) {
    int32_t library = 0;
    MakeRootLibrary("Orders", library);
    process.system.Commit();
    const std::string path = GetStoreFilePath(library);
    auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto optimisations = [&] {
        int32_t count = 0;
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HCalendar* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
        for (int32_t n = 1; logs != nullptr && n <= root->GetProperty("LastNumber").AsInt(); ++n)
            if (HObject* e = logs->Get(LongValue(n)); e->GetProperty("Operation").AsInt() == kSyslogLibraryOptimized) {
                EXPECT_EQ(e->GetProperty("DID").AsInt(), library);
                EXPECT_STREQ(e->GetProperty("DatabaseName").AsString(), "Orders");
                ++count;
            }
        return count;
    };
    HDBTemplateOptimizer forTemplates;
    HDBOptimizer plain;
    HDBLibraryOptimizer forLibraries;
    struct Case {
        const char* what;
        HDBOptimizer& optimizer;
        int32_t code;
        bool replaced, recorded;
    } cases[] = {
        {"template stores", forTemplates, 0, true, false},
        {"plain", plain, 0, true, false},
        {"libraries", forLibraries, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ino_t before = inode();
        EXPECT_EQ(RaisedCode([&] { c.optimizer.OptimizeLibrary(library, 0); }), c.code);
        process.system.Commit();
        EXPECT_EQ(inode() != before, c.replaced);
        EXPECT_EQ(!GetDatabaseInner(library, true)->GetProperty("LastOptimize").IsEmpty(), c.recorded);
        EXPECT_EQ(optimisations(), c.recorded ? 1 : 0);
        process.system.Close();  // the next request opens its stores anew
    }
}

}  // namespace
