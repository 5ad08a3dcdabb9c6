// A stored test object holding one byte string, and helpers that build and check file stores
// of such objects: the state of a store is the map from identifier to bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "objstore/class_registry.h"
#include "objstore/odb_database.h"
#include "tktools/cfxfile.h"

class TestBlob : public HPersist {
public:
    static constexpr const char* kClassTag = "TestBlob";
    explicit TestBlob(HDatabase* store) : HPersist(store) {}
    const char* GetClassTag() override { return kClassTag; }
    int32_t GetSaveSize() override { return HPersist::GetSaveSize() + 4 + static_cast<int32_t>(data.size()); }
    void Save(HDatabaseBuffer& buffer) override { buffer.WriteString(data.data(), static_cast<int32_t>(data.size())); }
    void Load(HDatabaseBuffer& buffer) override {
        HString text;
        buffer.ReadString(text);
        data.assign(text.GetText(), static_cast<size_t>(text.GetLength()));
    }
    std::string data;
};

inline HObjectRegister<TestBlob> g_testBlobRegistrar;

using StoreState = std::map<uint32_t, std::string>;

// Adds a new blob and returns its identifier.
inline uint32_t AddBlob(HOdbDatabase& store, const std::string& data) {
    auto* blob = static_cast<TestBlob*>(store.CreateObject(TestBlob::kClassTag));
    blob->data = data;
    blob->MakePersistent();
    return blob->GetID();
}

inline TestBlob* LoadBlob(HOdbDatabase& store, uint32_t id) {
    HPersist* object = store.LoadObject(id);
    return object && object->GetClassTag() == std::string(TestBlob::kClassTag) ? static_cast<TestBlob*>(object) : nullptr;
}

// Applies a state change: ids in 'to' but not 'from' are added (in ascending order, so they get
// the same identifiers), changed ones rewritten, missing ones deleted.
inline void ApplyChange(HOdbDatabase& store, const StoreState& from, const StoreState& to) {
    for (const auto& [id, data] : from) {
        auto it = to.find(id);
        TestBlob* blob = LoadBlob(store, id);
        if (!blob) continue;
        if (it == to.end()) {
            blob->Delete();
        } else if (it->second != data) {
            blob->data = it->second;
            blob->SetModified();
        }
    }
    for (const auto& [id, data] : to)
        if (!from.count(id)) AddBlob(store, data);
}

// The blobs of a store, read through a read-only open; false when it does not open.
inline bool ReadState(const std::string& path, StoreState& state, int32_t& cause, uint32_t lastID) {
    HOdbDatabase store(0x10000, 4096);
    HFileException status;
    state.clear();
    if (!store.Open(path.c_str(), kStoreReadOnly, &status)) {
        cause = status.GetCause();
        return false;
    }
    for (uint32_t id = 2; id <= lastID; ++id)
        if (TestBlob* blob = LoadBlob(store, id)) state[id] = blob->data;
    return true;
}
