// The optimisers side by side on one library store: the library's own records the optimisation
// on the library and in the system log; the plain one and the template stores' one only compact.
#include "model/optimizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/fields.h"
#include "model/index_map.h"
#include "model/index_rebuild.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/map.h"
#include "objstore/odb_database.h"
#include "objstore/store_settings.h"
#include "server/data_stores.h"
#include "server/system_log.h"
#include "tests/objstore/btree_check.h"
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

// A library store whose record indexes were written with nodes of up to 400 entries, as an
// earlier build wrote them, reads as before; optimised, no index node of the store holds more
// than a hundred entries, and every index holds the same entries in the same order.
TEST_F(OptimizerTest, IndexNodesOverTheBoundAreSplitBackWithinIt) {
    int32_t library = 0;
    HObject* inner = MakeRootLibrary("Orders", library);
    const int32_t fid = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
    for (int32_t i = 0; i < 1200; ++i)
        CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue(("v" + std::to_string(i % 300)).c_str()));
    RebuildFieldIndex(LibraryAccessOf(library), fid);
    using Entries = std::vector<std::pair<uint32_t, std::string>>;
    auto entriesOf = [](HDBIndexMap& map) {
        Entries out;
        auto walk = [&](auto& self, HBTreeBase<HDBIndexItem>::Node& node) -> void {
            for (int32_t i = 0; i < node.Size(); ++i) {
                if (!node.IsLeaf()) {
                    self(self, *map.LoadChild(node, i));
                    continue;
                }
                const HDBIndexItem& e = node.Peek(i);
                out.emplace_back(e.GetID(), std::to_string(e.m_key.GetType()) + ":" + e.m_key.AsString());
            }
        };
        if (map.LoadRoot()) walk(walk, *map.Root());
        return out;
    };
    // The indexes of the store by identifier, each laid out again with nodes of 400 entries.
    std::map<uint32_t, Entries> want;
    // The rebuild commits in batches: the content root is fetched again.
    HDatabase* store = AsPersist(GetDatabaseInner(library, true))->GetDatabase();
    std::vector<HDBIndexMap*> indexes;
    for (uint32_t id = 1; id <= store->GetLastID(); ++id)
        if (auto* index = dynamic_cast<HDBIndexMap*>(store->LoadObject(id)); index != nullptr && index->Count() > 0)
            indexes.push_back(index);
    ASSERT_FALSE(indexes.empty()) << "the field's index";
    for (HDBIndexMap* index : indexes) {
        LayOutAgain(*index, 400);
        want[index->GetID()] = entriesOf(*index);
    }
    process.system.Commit();
    process.system.Close();
    auto indexNodes = [&](bool withinBound) {
        HOdbDatabase check(0x80000, kStorePageSize);
        EXPECT_EQ(check.Open(GetStoreFilePath(library).c_str(), kStoreReadOnly, nullptr), 1);
        int32_t nodes = 0, largest = 0;
        std::map<uint32_t, Entries> got;
        for (uint32_t id = 1; id <= check.GetLastID(); ++id) {
            HPersist* object = check.ObjectExists(id) ? check.LoadObject(id) : nullptr;
            if (auto* node = dynamic_cast<HBTreeBase<HDBIndexItem>::Node*>(object)) {
                ++nodes;
                largest = std::max(largest, node->Size());
            } else if (auto* index = dynamic_cast<HDBIndexMap*>(object); index != nullptr && want.count(id)) {
                if (withinBound) CheckTree(*index);
                got[id] = entriesOf(*index);
            }
        }
        EXPECT_EQ(got, want);
        check.Close(nullptr);
        return std::make_pair(nodes, largest);
    };
    EXPECT_EQ(indexNodes(false).second, 400) << "the store as an earlier build left it";
    HDBLibraryOptimizer optimizer;
    EXPECT_EQ(RaisedCode([&] { optimizer.OptimizeLibrary(library, 0); }), 0);
    process.system.Commit();
    process.system.Close();
    const auto [nodes, largest] = indexNodes(true);
    EXPECT_GT(nodes, 12);
    EXPECT_LE(largest, 100);
}

}  // namespace
