// The B-tree against std::multimap: 100,000 random operations, reopened from the file store.
#include "tests/objstore/btree_model.h"

TEST_F(BTreeModelTest, AgreesWithMultimap) {
    Run(100000, 4000, 20240601);
    EXPECT_GT(emptied, 0) << "the run never emptied the map";
}

// The same with commits between the reopens that keep the tree's nodes loaded: what stays in
// memory and what the file holds agree all along.
TEST_F(BTreeModelTest, AgreesWithMultimapAcrossCommitsThatKeepNodes) {
    Run(40000, 4000, 20261214, 300);
    EXPECT_GT(emptied, 0) << "the run never emptied the map";
}
