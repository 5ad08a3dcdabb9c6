// The bookkeeping shared by the store back-ends, and the object record reader and writer.
#include "objstore/database.h"

#include <cstring>

#include "objstore/class_registry.h"
#include "tktools/byte_order.h"

// Tracks which objects a store has to write or drop, and turns one object into a record and back.
// A created object goes on the new-object list, a changed one on the modified list; the object
// remembers its list node, and its identifier, zero or not, tells which list holds that node.
// Reset and CommitAndReload empty these lists before cached objects are dropped and the root is
// read again. Record writing and reading share the one buffer m_buffer, so each use replaces the
// contents of the last.
HDatabase::~HDatabase() = default;

HObject* HDatabase::GetRootChild(const char* name) {
    if (m_mode == kStoreClosed || !m_root) return nullptr;
    return m_root->GetObject(name);
}

int32_t HDatabase::SetRootChild(const char* name, HObject* object) {
    if (m_mode == kStoreClosed || !m_root) return 0;
    return m_root->SetObject(name, object);
}

int32_t HDatabase::RemoveRootChild(const char* name) {
    if (m_mode == kStoreClosed || !m_root) return 0;
    return m_root->RemoveObject(name);
}

HPersist* HDatabase::CreateObject(const char* classTag) {
    HPersist* object = HObjectRegisterBase::CreateObject(this, classTag);
    if (!object) return nullptr;
    // If the list cannot take the object, nothing else refers to it yet, so it is destroyed here
    // before the exception goes on.
    try {
        object->SetListPosition(m_newList.AddTail(object));
    } catch (...) {
        DestroyObject(object);
        throw;
    }
    return object;
}

void HDatabase::CreateRoot() {
    m_root = CreateObject("Object");
    if (m_root) m_root->MakePersistent();
}

void HDatabase::DestroyNewObjects() {
    for (HPtrList::Node* p = m_newList.GetHeadPosition(); p; p = p->next) {
        HPersist* object = static_cast<HPersist*>(p->data);
        // With its position cleared the object has no node left to unlink, so destroying it cannot
        // change the list this loop is still walking.
        object->SetListPosition(nullptr);
        DestroyObject(object);
    }
    m_newList.RemoveAll();
}

void HDatabase::ComputeBlockSizes() {
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next)
        static_cast<HPersist*>(p->data)->ComputeBlockSize();
}

void HDatabase::Reset() {
    m_deleted.RemoveAll();
    DestroyNewObjects();
    // Modified objects lose their positions before RemoveAll frees the nodes; otherwise they would
    // hold pointers to freed nodes while DiscardCache runs. Their uncommitted changes are not
    // written.
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next)
        static_cast<HPersist*>(p->data)->SetListPosition(nullptr);
    m_modifiedList.RemoveAll();
    DiscardCache();
    m_root = nullptr;
}

// A 0 can also come from the root's reload after the commit succeeded, so it does not prove that
// nothing was stored.
int32_t HDatabase::CommitAndReload(int32_t mirror) {
    if (!Commit(mirror)) return 0;
    // Objects never made persistent are not stored: they go either way.
    DestroyNewObjects();
    if (TrimCacheAfterCommit()) return 1;
    Reset();
    m_root = LoadRoot();
    return m_root ? 1 : 0;
}

void HDatabase::RefuseChangeWhenReadOnly() const {
    if (m_mode == kStoreReadOnly) throw HToolsException(HErrorCode::kStoreOpenedForReading, kOdbDatabase, 0);
}

void HDatabase::AddModified(HPersist* object) {
    object->SetListPosition(m_modifiedList.AddTail(object));
}

void HDatabase::UnlinkFromList(HPersist* object) {
    HPtrList::Node* node = object->GetListPosition();
    if (!node) return;
    // The identifier must still be of the kind it was when the object was listed: giving a new
    // object its identifier before unlinking it would pick the wrong list.
    HPtrList& list = object->GetID() ? m_modifiedList : m_newList;
    list.RemoveAt(node);
    object->SetListPosition(nullptr);
}

void HDatabase::ForgetNew(HPersist* object) {
    if (object->GetID() == 0) UnlinkFromList(object);
}

int32_t HDatabase::ReadStoredProperty(uint32_t id, const char*, const char* name, HValue& value) {
    value.Clear();
    int32_t loaded = 0;
    HPersist* object = LoadObject(id, &loaded);
    if (!object) return 0;
    // The answer is copied before the unload, because the reference GetProperty returns may belong
    // to the object.
    value = object->GetProperty(name);
    if (loaded) object->Unload();
    return 1;
}

int32_t HDatabase::WriteObjectRecord(HPersist* object) {
    const char* tag = object->GetClassTag();
    int32_t tagLength = static_cast<int32_t>(std::strlen(tag));
    m_buffer.Allocate(object->GetBlockSize());
    m_buffer.WriteInt32(object->GetBlockSize());
    m_buffer.WriteUInt32(object->GetID());
    m_buffer.WriteInt32(tagLength);
    m_buffer.WriteBytes(tag, tagLength);
    object->Save(m_buffer);
    // This counts the bytes written, which can be fewer than the block size. With the tag "Object"
    // the payload starts at 12 + 6 = 18.
    return m_buffer.GetPosition();
}

HPersist* HDatabase::ReadObjectRecord(const void* bytes, int32_t size, uint32_t expectedId) {
    if (!bytes || size < kRecordHeaderSize) return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    int32_t blockSize = static_cast<int32_t>(GetLE32(p));
    uint32_t id = GetLE32(p + 4);
    int32_t tagLength = static_cast<int32_t>(GetLE32(p + 8));
    if (blockSize < kRecordHeaderSize || blockSize > kMaxRecordSize) return nullptr;
    if (id == 0 || (expectedId != 0 && id != expectedId)) return nullptr;
    // The record never reaches past its block nor past the bytes that are really there.
    int32_t limit = blockSize < size ? blockSize : size;
    // With a block size of 100 but only 60 bytes present, the limit is 60 and the tag may take at
    // most 48.
    if (tagLength <= 0 || tagLength > limit - kRecordHeaderSize) return nullptr;
    HString tag(reinterpret_cast<const char*>(p + kRecordHeaderSize), tagLength);
    // A zero byte inside the tag makes the text shorter than its stored length; such a record is
    // refused.
    if (static_cast<int32_t>(std::strlen(tag.GetText())) != tagLength) return nullptr;
    HPersist* object = HObjectRegisterBase::CreateObject(this, tag.GetText());
    if (!object) return nullptr;
    object->SetID(id);
    object->m_blockSize = blockSize;
    object->m_storedBlockSize = blockSize;
    try {
        // The buffer points into the caller's bytes, so both the normal and the failing path
        // release it before returning.
        m_buffer.Attach(p + kRecordHeaderSize + tagLength, limit - kRecordHeaderSize - tagLength);
        object->Load(m_buffer);
        m_buffer.Release();
    } catch (...) {
        m_buffer.Release();
        DestroyObject(object);
        throw;
    }
    return object;
}
