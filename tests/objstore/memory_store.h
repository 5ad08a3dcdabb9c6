// A store kept in memory for tests: committed object records as byte blocks, the loaded
// objects by identifier, and the shared bookkeeping of HDatabase.
#pragma once

#include <map>
#include <vector>

#include "objstore/database.h"

// Keeps committed objects as byte blocks in m_records and live ones in m_loaded, both keyed by
// identifier. AssignID numbers an object and enters it as loaded, Commit turns the modified
// objects into records through WriteModified, and LoadObject parses a record when no live copy
// exists. The records outlive Close, so the same store object can be opened again on its data.
// Deletion takes two steps: the object goes at once, its record at the next write.
class HMemoryStore : public HDatabase {
public:
    ~HMemoryStore() override { Close(nullptr); }

    int32_t Open(const char*, int32_t mode, HFileException* error, int32_t, int32_t) override {
        // No records means that the store was never created, so this counts as a file not found.
        if (m_records.empty()) {
            if (error) error->SetCause(kFileCauseNotFound);
            return 0;
        }
        // The mode must be set before the root is read, because LoadObject returns null while the
        // store is closed.
        m_mode = mode;
        m_root = LoadRoot();
        if (!m_root) {
            Reset();
            m_mode = kStoreClosed;
            if (error) error->SetCause(kFileCauseInvalidFile);
            return 0;
        }
        return 1;
    }
    int32_t Create(const char*, int32_t mode, HFileException* error) override {
        if (!m_records.empty()) {
            if (error) error->SetCause(kFileCauseBadPath);
            return 0;
        }
        // Commit refuses any mode but read-write, so the root is written in that mode and the
        // caller's mode takes effect afterwards.
        m_mode = kStoreReadWrite;
        CreateRoot();
        if (!Commit(0)) return 0;
        m_mode = mode;
        return 1;
    }
    int32_t Close(HFileException*) override {
        Reset();
        m_mode = kStoreClosed;
        return 1;
    }
    int32_t FileExists(const char*) override { return !m_records.empty(); }
    int32_t Commit(int32_t) override {
        if (m_mode != kStoreReadWrite) return 0;
        // Block sizes come first: WriteModified copies GetBlockSize() bytes of each record.
        ComputeBlockSizes();
        return WriteModified();
    }
    int32_t Reopen() override {
        int32_t mode = m_mode;
        Close(nullptr);
        return Open("", mode, nullptr, 0, 0);
    }
    // Looks at written records alone: a numbered object answers 0 before its first commit, and a
    // deleted one still answers 1 until the next.
    int32_t ObjectExists(uint32_t id) override { return m_records.count(id) ? 1 : 0; }
    HPersist* LoadObject(uint32_t id, int32_t* loaded = nullptr) override {
        if (loaded) *loaded = 0;
        if (m_mode == kStoreClosed) return nullptr;
        if (HPersist* object = FindLoaded(id)) return object;
        auto it = m_records.find(id);
        if (it == m_records.end()) return nullptr;
        HPersist* object = ReadObjectRecord(it->second.data(), static_cast<int32_t>(it->second.size()), id);
        if (!object) return nullptr;
        // Entered after the read has succeeded, so a read that raises leaves no entry behind.
        m_loaded[id] = object;
        if (loaded) *loaded = 1;
        ++m_reads;
        return object;
    }
    HPersist* FindLoaded(uint32_t id) override {
        auto it = m_loaded.find(id);
        return it == m_loaded.end() ? nullptr : it->second;
    }
    int32_t DeleteObject(HPersist* object) override {
        if (!object || object->GetDatabase() != this || object->GetID() == 0) return 0;
        // The object must leave its list before it is destroyed, or WriteModified would follow a
        // dangling pointer.
        UnlinkFromList(object);
        uint32_t id = object->GetID();
        m_loaded.erase(id);
        // An object that was never committed has no record to remove, so its identifier is not
        // queued.
        if (m_records.count(id)) m_deleted.Add(id);
        if (object == m_root) m_root = nullptr;
        DestroyObject(object);
        return 1;
    }
    int32_t RemoveID(uint32_t id) override { return m_records.erase(id) ? 1 : 0; }
    int32_t UnloadObject(HPersist* object) override {
        if (!object || object->GetDatabase() != this || object->IsModified() || object->GetID() == 0) return 0;
        m_loaded.erase(object->GetID());
        if (object == m_root) m_root = nullptr;
        DestroyObject(object);
        return 1;
    }
    int32_t AssignID(HPersist* object) override {
        if (m_mode == kStoreClosed || !object || object->GetDatabase() != this || object->GetID() != 0) return 0;
        ForgetNew(object);
        // The first object gets 1, the identifier LoadRoot asks for; 0 stays free to mean "not
        // numbered".
        object->SetID(++m_lastId);
        m_loaded[m_lastId] = object;
        return 1;
    }
    int32_t Compact(const char*, int32_t) override { return 0; }
    uint32_t GetLastID() override { return m_lastId; }
    int32_t WriteModified() override {
        for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next) {
            HPersist* object = static_cast<HPersist*>(p->data);
            WriteObjectRecord(object);
            unsigned char* data = m_buffer.GetData();
            // The record is copied out of the shared buffer before the next object is written.
            m_records[object->GetID()].assign(data, data + object->GetBlockSize());
            object->ClearModified();
            object->SetListPosition(nullptr);
        }
        m_modifiedList.RemoveAll();
        for (int32_t i = 0; i < m_deleted.GetSize(); ++i) m_records.erase(m_deleted.GetData()[i]);
        m_deleted.RemoveAll();
        m_buffer.Release();
        return 1;
    }
    void DiscardCache() override {
        for (auto& [id, object] : m_loaded) DestroyObject(object);
        m_loaded.clear();
    }
    HPersist* LoadRoot() override { return LoadObject(1, nullptr); }

    // Drops every loaded object and reads the root again, as a new request would.
    void Reload() {
        Reset();
        m_root = LoadRoot();
    }
    // Takes an object read outside LoadObject among the loaded ones, so that it is destroyed.
    void Adopt(HPersist* object) {
        // The high base keeps adopted objects clear of the identifiers counted up from 1: with
        // three objects loaded, the next one gets 0x7FFF0003.
        object->SetID(0x7FFF0000u + static_cast<uint32_t>(m_loaded.size()));
        m_loaded[object->GetID()] = object;
    }
    // Ask for an identifier that has a record, since operator[] adds an empty entry for an unknown
    // one.
    const std::vector<unsigned char>& Record(uint32_t id) { return m_records[id]; }
    void PutRecord(uint32_t id, std::vector<unsigned char> bytes) { m_records[id] = std::move(bytes); }
    size_t LoadedCount() const { return m_loaded.size(); }
    int32_t Reads() const { return m_reads; }
    HTarget* Root() { return AsTarget(m_root); }

private:
    std::map<uint32_t, std::vector<unsigned char>> m_records;
    std::map<uint32_t, HPersist*> m_loaded;
    uint32_t m_lastId = 0;
    int32_t m_reads = 0;
};
