// The abstract object store that every part of the system talks to, with the bookkeeping both
// back-ends share, and the object record: the byte form of one stored object.
#pragma once

#include <cstdint>

#include "objstore/database_buffer.h"
#include "objstore/object.h"
#include "tktools/cfxcoll.h"
#include "tktools/exceptions.h"

inline constexpr char kOdbDatabase[] = "OdbDatabase";

// Store modes.
enum HStoreMode : int32_t {
    kStoreClosed = 0,
    kStoreReadOnly = 1,
    kStoreReadWrite = 3,
};

// Object record header: block size, OID, class tag length, then the tag.
inline constexpr int32_t kRecordHeaderSize = 12;

class HDatabase {
public:
    HDatabase() = default;
    HDatabase(const HDatabase&) = delete;
    HDatabase& operator=(const HDatabase&) = delete;
    // A back-end's destructor closes the store first.
    virtual ~HDatabase();

    virtual int32_t Open(const char* path, int32_t mode, HFileException* error, int32_t busyTimeout,
                         int32_t reserved) = 0;
    virtual int32_t Create(const char* path, int32_t mode, HFileException* error) = 0;
    virtual int32_t Close(HFileException* error) = 0;
    virtual int32_t FileExists(const char* path) = 0;
    virtual int32_t Commit(int32_t mirror) = 0;
    virtual int32_t Reopen() = 0;
    virtual int32_t ObjectExists(uint32_t id) = 0;
    // The object of an identifier, loaded or read now (loaded := 1 when read); null when none.
    virtual HPersist* LoadObject(uint32_t id, int32_t* loaded = nullptr) = 0;
    // A stored property of an object of the class classTag, a target whose stored payload is
    // HTarget's (HRecord and classes that keep its Load), read without making the object where
    // the back-end can: what GetProperty answers when the object is in memory, else the value
    // its record holds under the name (compared without case; of equal names the last, as a load
    // keeps it). An object of another class is loaded, asked and dropped again. 1 with value set;
    // 0 (value empty) when there is no such object. A record that does not read raises as a
    // load does. Nothing stays loaded that was not loaded before.
    virtual int32_t ReadStoredProperty(uint32_t id, const char* classTag, const char* name, HValue& value);
    virtual int32_t DeleteObject(HPersist* object) = 0;
    virtual int32_t RemoveID(uint32_t id) = 0;
    virtual int32_t UnloadObject(HPersist* object) = 0;
    virtual int32_t AssignID(HPersist* object) = 0;
    virtual int32_t Compact(const char* path, int32_t reserved) = 0;
    virtual uint32_t GetLastID() = 0;
    virtual int32_t GetErrorCode() { return 0; }
    virtual const char* GetErrorText() { return ""; }
    virtual int32_t WriteModified() = 0;
    virtual void DiscardCache() = 0;
    // After a commit that wrote everything: drops every loaded object that may not stay (see
    // HPersist::StaysLoadedAfterCommit) and answers 1 with the root loaded; 0 (nothing dropped)
    // when the back-end keeps nothing, and the caller reloads the whole store.
    virtual int32_t TrimCacheAfterCommit() { return 0; }
    virtual HPersist* LoadRoot() = 0;
    // The loaded object of an identifier without reading it; null when it is not in memory.
    // Entries ask this instead of keeping pointers to objects the store may drop.
    virtual HPersist* FindLoaded(uint32_t id) = 0;
    virtual int32_t IsModified() { return !m_modifiedList.IsEmpty() || m_deleted.GetSize() > 0; }

    HObject* GetRootChild(const char* name);
    int32_t SetRootChild(const char* name, HObject* object);
    int32_t RemoveRootChild(const char* name);
    // A new object of a registered class, on the new-object list; null for an unknown tag.
    HPersist* CreateObject(const char* classTag);
    void CreateRoot();
    void DestroyNewObjects();
    void ComputeBlockSizes();
    void Reset();
    // Commits; then every object not kept (see TrimCacheAfterCommit) is gone and is read again
    // on its next use, as after a fresh open. 0 when the commit or the root's reload failed.
    int32_t CommitAndReload(int32_t mirror);

    // Every change of a stored object passes here (HPersist: modified, made persistent, deleted):
    // a store open for reading would drop it at the commit without a word, so it raises
    // HToolsException kStoreOpenedForReading instead and the request fails, committing nothing.
    void RefuseChangeWhenReadOnly() const;

    // List upkeep for HPersist.
    void AddModified(HPersist* object);
    void UnlinkFromList(HPersist* object);
    // Takes an object off the new-object list (when it is on it).
    void ForgetNew(HPersist* object);

    int32_t GetMode() const { return m_mode; }
    HPersist* GetRoot() const { return m_root; }
    HPtrList& GetModifiedList() { return m_modifiedList; }
    HPtrList& GetNewList() { return m_newList; }
    HDWordArray& GetDeletedList() { return m_deleted; }
    HDatabaseBuffer& GetBuffer() { return m_buffer; }

    // Writes an object's record (header and payload) into the buffer, sized to its block.
    // ComputeBlockSize must have run. Returns the bytes written.
    int32_t WriteObjectRecord(HPersist* object);
    // Reads one object record from bytes: checks the header against the identifier expected
    // (0 = any) and the bytes present, creates the object by its class tag and lets it load.
    // Null for a damaged record or an unknown tag; a payload that does not read raises.
    HPersist* ReadObjectRecord(const void* bytes, int32_t size, uint32_t expectedId);

protected:
    static void DestroyObject(HPersist* object) { delete object; }

    HPtrList m_newList;
    HPtrList m_modifiedList;
    HDWordArray m_deleted;
    int32_t m_mode = kStoreClosed;
    HPersist* m_root = nullptr;
    HDatabaseBuffer m_buffer;
};
