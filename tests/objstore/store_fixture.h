// A fresh in-memory store with its root, and helpers to build golden object records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "objstore/record.h"
#include "objstore/relation.h"
#include "tests/objstore/memory_store.h"

using Bytes = std::vector<unsigned char>;

// An object record: block size, OID, tag length and tag, the payload, zeros up to the block.
inline Bytes RecordBytes(uint32_t blockSize, uint32_t id, const char* tag, std::initializer_list<Bytes> parts) {
    Bytes out;
    auto le = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    le(blockSize);
    le(id);
    le(static_cast<uint32_t>(std::strlen(tag)));
    out.insert(out.end(), tag, tag + std::strlen(tag));
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.resize(blockSize, 0);
    return out;
}

inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(store.Create("mem", kStoreReadWrite, nullptr), 1); }

    template <class T>
    T* New(const char* tag) {
        return dynamic_cast<T*>(store.CreateObject(tag));
    }
    // A new target stored as a child of the root under name.
    HTarget* StoredTarget(const char* name, const char* tag = "Object") {
        HPersist* object = store.CreateObject(tag);
        EXPECT_EQ(store.SetRootChild(name, object), 1);
        return AsTarget(object);
    }
    void CommitAndReload() {
        ASSERT_EQ(store.Commit(0), 1);
        store.Reload();
    }

    HMemoryStore store;
};
