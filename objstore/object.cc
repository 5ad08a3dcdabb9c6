// The object interface's defaults and the persistent base's bookkeeping.
#include "objstore/object.h"

#include "objstore/database.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

// Gives plain objects empty answers and moves stored objects between their states: new, modified,
// persistent, deleted, unloaded. An object without an identifier merely carries its modified flag;
// once it has one, its first change also enters it with the database, which does the actual
// deleting and unloading. The typed views at the end all go through QueryKind.
const HValue& HObject::GetProperty(const char* name) { return HValue::Empty(); }

const HValue& HObject::Call(const char* name, HArgs& args) { return HValue::Empty(); }

void HPersist::SetModified() {
    if (m_standIn) m_database->RefuseChangeWhenReadOnly();
    if (m_modified) return;
    if (m_id != 0) {
        m_database->RefuseChangeWhenReadOnly();
        m_database->AddModified(this);
    }
    m_modified = 1;
}

void HPersist::MakePersistent() {
    if (m_id != 0) return;
    m_database->RefuseChangeWhenReadOnly();
    if (!m_database->AssignID(this)) return;
    // A new object may already carry the flag without being listed. Left set, it would make
    // SetModified return early and never reach AddModified.
    m_modified = 0;
    SetModified();
}

int32_t HPersist::Delete() {
    if (m_id == 0) return 0;
    m_database->RefuseChangeWhenReadOnly();
    // The list entry must go before DeleteObject destroys the object it refers to.
    if (m_modified && m_listPosition) m_database->UnlinkFromList(this);
    return m_database->DeleteObject(this);
}

int32_t HPersist::Unload() {
    if (!IsUnloadable()) return 0;
    return m_database->UnloadObject(this);
}

int32_t HPersist::GetSaveSize() {
    const char* tag = GetClassTag();
    return static_cast<int32_t>(std::strlen(tag)) + kRecordHeaderSize;
}

int32_t BlockSizeFor(int32_t saveSize) {
    if (saveSize > kMaxRecordSize) throw HToolsException(HToolsCode::kRecordTooLarge, kOdbDatabase, 0);
    // Sizes up to 64 give 64, and 65 gives 128. The limit checked above is itself a power of two,
    // so doubling cannot overflow.
    int32_t block = 64;
    while (saveSize > block) block *= 2;
    return block;
}

int32_t HPersist::ComputeBlockSize() {
    int32_t size = GetSaveSize();
    m_blockSize = BlockSizeFor(size);
    return size;
}

template <class T>
static T* View(HObject* object, int32_t kind) {
    // A cast from void* adjusts nothing, so QueryKind must return a pointer already converted to
    // the requested interface.
    return object ? static_cast<T*>(object->QueryKind(kind)) : nullptr;
}

HPersist* AsPersist(HObject* object) { return View<HPersist>(object, kKindPersist); }
HTarget* AsTarget(HObject* object) { return View<HTarget>(object, kKindTarget); }
HVector* AsVector(HObject* object) { return View<HVector>(object, kKindVector); }
HRecord* AsRecord(HObject* object) { return View<HRecord>(object, kKindRecord); }
HCollection* AsCollection(HObject* object) { return View<HCollection>(object, kKindCollection); }
HRelation* AsRelation(HObject* object) { return View<HRelation>(object, kKindRelation); }
HCalendar* AsDWordMap(HObject* object) { return View<HCalendar>(object, kKindMap); }
