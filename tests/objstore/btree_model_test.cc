// The B-tree against std::multimap: 100,000 random operations, reopened from the file store.
#include "tests/objstore/btree_model.h"

TEST_F(BTreeModelTest, AgreesWithMultimap) {
    Run(100000, 4000, 20240601);
    EXPECT_GT(emptied, 0) << "the run never emptied the map";
}
