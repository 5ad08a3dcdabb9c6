// The B-tree against std::multimap: a long run over several seeds.
#include "tests/objstore/btree_model.h"

TEST_F(BTreeModelTest, AgreesWithMultimapOverALongRun) { Run(800000, 20000, 7); }
