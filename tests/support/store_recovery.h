// Opening a library store for writing as the next writer does after a crash: a store refused as
// damaged is restored from its mirror and opened again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "objstore/odb_database.h"

// Every step that goes wrong is a test failure (a refusal for another cause than a damaged
// file, a restore that fails, a restored store refused); answers whether the store is open.
inline bool OpenAfterCrash(HOdbDatabase& store, const std::string& path) {
    HFileException status;
    if (store.Open(path.c_str(), kStoreReadWrite, &status)) return true;
    EXPECT_EQ(status.GetCause(), kFileCauseInvalidFile);
    EXPECT_EQ(HOdbDatabase::RestoreFromMirror(path.c_str()), HRecoveryResult::kDone);
    const auto opened = store.Open(path.c_str(), kStoreReadWrite, &status);
    EXPECT_EQ(opened, 1);
    return opened == 1;
}
