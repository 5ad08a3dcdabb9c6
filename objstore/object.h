// The object interface every template-visible object presents, and the persistent base of
// every stored object.
//
// How stored objects refer to one another: an object that has an object identifier is found
// through its store (HDatabase::LoadObject) every time it is needed, never through a pointer
// kept from an earlier look-up. List entries, child and relation entries and the relation part
// of a collection keep identifiers (and, for a relation collection, its owner's identifier and
// the name of the owner's entry); they keep an object pointer only for a new object that has no
// identifier yet, which the store can neither unload nor delete. So an object that the store
// has unloaded, deleted or read again is never reached through a stale pointer.
//
// Direction: the store creates objects by class tag through the registry of
// class_registry.h; the classes of higher layers register into it.
#pragma once

#include <cstdint>
#include <ctime>

#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

class HValue;
class HArgs;
class HDatabase;
class HDatabaseBuffer;
class HTarget;
class HVector;
class HRecord;
class HCollection;
class HRelation;
class HCalendar;

enum ObjectKind : int32_t {
    kKindPersist = 1,
    kKindTarget = 2,
    kKindVector = 3,
    kKindRecord = 4,
    kKindCollection = 5,
    kKindRelation = 6,
    kKindMap = 7,
};

// The largest record a store writes (GetSaveSize above it raises HToolsException code 5).
inline constexpr int32_t kMaxRecordSize = 0x4000000;

class HObject {
public:
    virtual ~HObject() = default;
    // The same object viewed as the interface of an ObjectKind, or null.
    virtual void* QueryKind(int32_t kind) { return nullptr; }
    virtual uint32_t GetID() { return 0; }
    virtual const HValue& GetProperty(const char* name);
    virtual void SetProperty(const char* name, const char* text, int32_t length) {}
    virtual void SetProperty(const char* name, const HDateTime& value) {}
    virtual void SetProperty(const char* name, const HTime& value) {}
    virtual void SetProperty(const char* name, const HDate& value) {}
    virtual void SetProperty(const char* name, const time_t& timeStamp) {}
    virtual void SetProperty(const char* name, double value) {}
    virtual void SetProperty(const char* name, int32_t value) {}
    virtual void SetProperty(const char* name, const HBaseString& value) {}
    virtual void SetProperty(const char* name, const char* text) {}
    virtual void SetProperty(const char* name, const HValue& value) {}
    virtual void RemoveProperty(const char* name) {}
    virtual HObject* GetObject(const char* name) { return nullptr; }
    virtual int32_t SetObject(const char* name, HObject* object) { return 0; }
    virtual int32_t RemoveObject(const char* name) { return 0; }
    virtual const HValue& Call(const char* name, HArgs& args);
};

class HPersist : public HObject {
public:
    explicit HPersist(HDatabase* database) : m_database(database) {}
    HPersist(const HPersist&) = delete;
    HPersist& operator=(const HPersist&) = delete;

    void* QueryKind(int32_t kind) override { return kind == kKindPersist ? this : nullptr; }
    uint32_t GetID() override { return m_id; }

    virtual const char* GetClassTag() = 0;
    virtual void MakePersistent();
    // Removes the object from its store and destroys it; 0 (nothing done) without an identifier.
    virtual int32_t Delete();
    virtual int32_t IsUnloadable() { return m_id != 0 && m_modified == 0; }
    // Destroys the in-memory copy (the record stays); 0 when it may not be unloaded.
    virtual int32_t Unload();
    // Whether the in-memory copy, just committed, is exactly what a fresh load would give and
    // may stay loaded for the store's next work (see HDatabase::CommitAndReload). An object that
    // refers to anything by pointer rather than by identifier must say no.
    virtual bool StaysLoadedAfterCommit() { return false; }
    virtual void Load(HDatabaseBuffer& buffer) {}
    virtual void Save(HDatabaseBuffer& buffer) {}
    virtual int32_t GetSaveSize();

    void SetModified();
    // Sets the block size for the next write and returns the save size.
    int32_t ComputeBlockSize();

    HDatabase* GetDatabase() const { return m_database; }
    int32_t IsModified() const { return m_modified; }
    int32_t GetBlockSize() const { return m_blockSize; }
    int32_t GetRecordPosition() const { return m_recordPosition; }

    // Bookkeeping written only by the store and its back-ends.
    void SetID(uint32_t id) { m_id = id; }
    void SetRecordPosition(int32_t position) { m_recordPosition = position; }
    // The block size of the record at the record position (its block holds at least that).
    int32_t GetStoredBlockSize() const { return m_storedBlockSize; }
    void SetStoredBlockSize(int32_t size) { m_storedBlockSize = size; }
    void SetListPosition(HPtrList::Node* node) { m_listPosition = node; }
    HPtrList::Node* GetListPosition() const { return m_listPosition; }
    void ClearModified() { m_modified = 0; }

    // Set while the object deletes or unloads what it owns. A damaged record can lead back to
    // an object already on that walk (a child naming its parent, a list holding itself); such
    // a step is skipped instead of recursing without end.
    bool IsWalking() const { return m_walking != 0; }
    void SetWalking(bool on) { m_walking = on ? 1 : 0; }
    // A new object that stands in for a child a store opened for reading lacks: it is never
    // stored, so any change to it is refused as a change to that store.
    void MarkStandIn() { m_standIn = 1; }

protected:
    // Only the store destroys stored objects.
    ~HPersist() override = default;
    friend class HDatabase;

private:
    HDatabase* m_database;
    uint32_t m_id = 0;
    int32_t m_recordPosition = 0;
    int32_t m_blockSize = 0;
    int32_t m_storedBlockSize = 0;
    HPtrList::Node* m_listPosition = nullptr;
    int32_t m_modified = 0;
    uint8_t m_walking = 0;
    uint8_t m_standIn = 0;
};

// Marks an object as walking for a scope, restoring the earlier mark at its end. While the mark
// is set the object's own Delete refuses, so the object outlives the scope.
class HWalkScope {
public:
    explicit HWalkScope(HPersist* object) : m_object(object), m_was(object->IsWalking()) { object->SetWalking(true); }
    HWalkScope(const HWalkScope&) = delete;
    HWalkScope& operator=(const HWalkScope&) = delete;
    ~HWalkScope() { m_object->SetWalking(m_was); }

private:
    HPersist* m_object;
    bool m_was;
};

// The block that holds a record of a given save size: the smallest power of two from 64 up.
// Raises HToolsException code 5 above kMaxRecordSize.
int32_t BlockSizeFor(int32_t saveSize);

// Null-safe kind views.
HTarget* AsTarget(HObject* object);
HVector* AsVector(HObject* object);
HRecord* AsRecord(HObject* object);
HCollection* AsCollection(HObject* object);
HRelation* AsRelation(HObject* object);
HCalendar* AsDWordMap(HObject* object);
HPersist* AsPersist(HObject* object);
