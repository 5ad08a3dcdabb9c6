// The file store: every object record and the identifier index in one heap file, loaded on
// demand, committed copy-on-write, with a byte-for-byte mirror file (path + ".mrr") and two
// status bytes that tell after a crash which of the two files can be trusted.
#pragma once

#include <cstdint>

#include "objstore/commit_log.h"
#include "objstore/database.h"
#include "objstore/heap_file.h"
#include "objstore/id_tree.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"

class HOdbDatabase;

// The index of a file store: its leaves hold the loaded objects, so it is the object cache.
class COIDTree : public CIDTree {
public:
    COIDTree(HOdbDatabase* store, CHeapFile* heap, int32_t pageSize) : CIDTree(heap, pageSize), m_store(store) {}
    ~COIDTree() override { Discard(); }
    void ReleaseCachedObject(void* object) override;

private:
    HOdbDatabase* m_store;
};

// Open flags of the file store.
inline constexpr int32_t kStoreOpenRead = 0x8021;    // read, binary, deny write
inline constexpr int32_t kStoreOpenWrite = 0x8013;   // read-write, binary, deny all
inline constexpr int32_t kStoreOpenCreate = 0x29013; // create, fail if it exists, deny all

class HOdbDatabase : public HDatabase {
public:
    HOdbDatabase(int32_t growthStep, int32_t pageSize);
    ~HOdbDatabase() override;

    int32_t Open(const char* path, int32_t mode, HFileException* error, int32_t busyTimeout = 0,
                 int32_t reserved = 0) override;
    int32_t Create(const char* path, int32_t mode, HFileException* error) override;
    int32_t Close(HFileException* error = nullptr) override;
    int32_t FileExists(const char* path) override;
    int32_t Commit(int32_t mirror) override;
    int32_t Reopen() override;
    int32_t ObjectExists(uint32_t id) override;
    HPersist* LoadObject(uint32_t id, int32_t* loaded = nullptr) override;
    int32_t DeleteObject(HPersist* object) override;
    int32_t RemoveID(uint32_t id) override;
    int32_t UnloadObject(HPersist* object) override;
    int32_t AssignID(HPersist* object) override;
    int32_t Compact(const char* path, int32_t reserved) override;
    uint32_t GetLastID() override;
    int32_t WriteModified() override;
    void DiscardCache() override;
    HPersist* LoadRoot() override;
    HPersist* FindLoaded(uint32_t id) override;
    int32_t IsModified() override;

    static void MirrorFileName(const char* path, HString& out);
    // The status bytes of the open store, for the server's mirror check and rebuild.
    CHeapFile& GetHeap() { return m_heap; }
    COIDTree& GetIndex() { return m_index; }

private:
    friend class COIDTree;
    static void DestroyLoaded(HPersist* object) { DestroyObject(object); }

    // Open, tried again while another process holds the file (cause 11).
    int32_t OpenRetrying(const char* path, int32_t mode);
    void WriteObject(HPersist* object);
    // A mirrored commit's last part: the logged regions copied into the mirror.
    void UpdateMirror();
    // A commit that leaves the mirror behind: the mirror (when there is one) is marked
    // incomplete and the store marked so that the mirror is rebuilt at the next write open.
    void MarkMirrorStale();
    void Fail(HFileException* error, int32_t cause);

    HFile m_file;
    CHeapFile m_heap;
    COIDTree m_index;
    int32_t m_mirror = 1;
    CCommitLog m_log;
};
