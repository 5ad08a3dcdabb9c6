// The stored layout of the record indexes that pages build (tests/e2e/index_layout_http.py): a
// library made from a CSV file of thousands of rows, merged into and changed, then every store
// the run left checked by the store_check tool, which reads each B-tree node's entry count from
// its record: none holds more than a hundred entries. CGI and warm alike.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

// The import, then the check of every store the run left.
template <class Served>
class IndexLayout : public Served {
protected:
    void ImportThenCheck() {
        auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/index_layout_http.py", this->Url("")},
                            {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "ok\n");
        auto check = e2e::Run(WEBDB_STORE_CHECK_PATH, {this->root.string()}, {});
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find(".qel: "), std::string::npos) << "no library store was checked: " << check.out;
    }
};
using IndexLayoutTest = IndexLayout<e2e::LighttpdTest>;
using IndexLayoutWarmTest = IndexLayout<e2e::LighttpdWarmTest>;

TEST_F(IndexLayoutTest, IndexNodesOfAnImportedLibraryHoldAtMostAHundredEntries) { ImportThenCheck(); }
TEST_F(IndexLayoutWarmTest, IndexNodesOfAnImportedLibraryHoldAtMostAHundredEntries) { ImportThenCheck(); }

}  // namespace
