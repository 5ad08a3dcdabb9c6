// The B-tree against std::multimap: a long run, reopened from the file store every 20,000 steps.
#include "tests/objstore/btree_model.h"

TEST_F(BTreeModelTest, AgreesWithMultimapOverALongRun) {
    Run(500000, 20000, 7);
    EXPECT_GT(emptied, 0) << "the run never emptied the map";
}
