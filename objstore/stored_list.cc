// Stored sequences: object lists that own their members and lists of values.
#include "objstore/stored_list.h"

#include "objstore/database.h"
#include "objstore/dispatch.h"
#include "tktools/cfxcoll.h"
#include "tktools/exceptions.h"

#include <vector>

// Keeps two kinds of stored sequence: references to objects, and plain values. Object entries hold
// identifiers and ask the store for the object on use, so searching by identifier loads nothing.
// Adding and removing members run through the OnAdd and OnRemove hooks, which may change the list
// themselves, so positions are looked up again once a hook returns; Attach and Detach touch the
// entries alone. Each sequence is its own iterator with a single cursor: GetIterator must come
// first, and calling it again restarts a walk already under way.
HPersist* HCollectionItem::GetObject(HDatabase* store) {
    if (m_id == 0) return m_object;
    return store ? store->LoadObject(m_id) : nullptr;
}

HPersist* HCollectionItem::FindLoaded(HDatabase* store) {
    if (m_id == 0) return m_object;
    return store ? store->FindLoaded(m_id) : nullptr;
}

void HCollectionItem::Set(HPersist* object) {
    // One field at most carries the reference: an object with identifier 12 leaves m_id 12 and a
    // null pointer, a new object leaves 0 and its pointer. An entry set while its object was new
    // keeps the pointer until it is set again.
    m_id = object ? object->GetID() : 0;
    m_object = m_id == 0 ? object : nullptr;
}

// ---- HContainerList ----

void* HContainerList::QueryKind(int32_t kind) {
    if (kind == kKindCollection) return static_cast<HCollection*>(this);
    return HPersist::QueryKind(kind);
}

void HContainerList::SetProperty(const char* name, int32_t value) {
    // The direction steers only the cursor walk. Save does not write it, so the list is not marked
    // modified.
    if (IsName(name, "Reverse")) m_reverse = value != 0 ? 1 : 0;
}

void HContainerList::SetProperty(const char* name, const HValue& value) {
    if (IsName(name, "Reverse")) m_reverse = value.AsInt() != 0 ? 1 : 0;
}

int32_t HContainerList::OnAdd(HPersist* member) {
    // An owned member must come in new; an object that already has an identifier is refused here
    // and can only be entered through Attach. Whether persisting worked is judged by the
    // identifier it leaves.
    if (member->GetID() != 0) return 0;
    member->MakePersistent();
    return member->GetID() != 0 ? 1 : 0;
}

int32_t HContainerList::OnRemove(HPersist* member) {
    // A null member, one the store no longer has, still counts as removed, so that its entry can
    // be dropped.
    if (member) member->Delete();
    return 1;
}

int32_t HContainerList::Delete() {
    // A walking list answers 0, which stops a member's deletion from deleting the list that is
    // busy removing it.
    if (GetID() == 0 || IsWalking()) return 0;
    RemoveAll();
    return HPersist::Delete();
}

void HContainerList::Load(HDatabaseBuffer& buffer) {
    // The cursor points at a node that the load below frees.
    m_cursor = nullptr;
    m_items.Load(buffer);
}

void HContainerList::Save(HDatabaseBuffer& buffer) { m_items.Save(buffer); }

int32_t HContainerList::GetSaveSize() { return HPersist::GetSaveSize() + m_items.GetSaveSize(); }

HPersist* HContainerList::MemberOf(HObject* object) {
    HPersist* member = AsPersist(object);
    // An identifier means something only within its own store, so objects of another store count
    // as no member.
    return member && member->GetDatabase() == GetDatabase() ? member : nullptr;
}

bool HContainerList::IsNode(Node* node) {
    // Compares addresses without reading the given node, so it may be asked about one that a hook
    // has already freed.
    for (Node* p = m_items.GetHeadPosition(); p; p = p->next)
        if (p == node) return true;
    return false;
}

HContainerList::Node* HContainerList::FindID(uint32_t id) {
    for (Node* p = m_items.GetHeadPosition(); p; p = p->next)
        if (m_items.GetAt(p)->GetID() == id) return p;
    return nullptr;
}

bool HContainerList::AddMember(HObject* object, Node* before) {
    HPersist* member = MemberOf(object);
    // The list needs an identifier of its own before it takes members. Duplicates are turned away
    // before the hook runs, so a refused add changes nothing.
    if (GetID() == 0 || !member) return false;
    if (member->GetID() != 0 && FindID(member->GetID())) return false;
    if (!OnAdd(member)) return false;
    // The hook may have added the member already (a target in its own peer list), and may have
    // changed the list: the member is entered once, and at the end when the position is gone.
    if (!FindID(member->GetID())) {
        if (before && !IsNode(before)) before = nullptr;
        m_items.NewItemBefore(before)->Set(member);
    }
    SetModified();
    return true;
}

bool HContainerList::RemoveNode(Node* node) {
    if (!node) return false;
    // Read before the hook runs, as the node may be gone afterwards.
    uint32_t id = m_items.GetAt(node)->GetID();
    HPersist* member = ItemObject(node);
    HWalkScope walk(this);
    // A damaged list that holds itself drops that entry as one whose member is gone.
    if (!OnRemove(member == this ? nullptr : member)) return false;
    // The hook may have changed this very list (a member's back link can lead here again), so
    // the entry is found anew; one that is already gone is not freed twice.
    if (id != 0) node = FindID(id);
    if (node) {
        // A walk standing on the removed entry ends. With members 5, 7, 9, after Next has returned
        // 5 the cursor is on 7: removing 5 leaves the walk alone, removing 7 ends it.
        if (m_cursor == node) m_cursor = nullptr;
        m_items.RemoveNode(node);
    }
    SetModified();
    return true;
}

bool HContainerList::RemoveByID(int32_t id) { return RemoveNode(FindID(static_cast<uint32_t>(id))); }

bool HContainerList::Remove(HObject* object) {
    HPersist* member = MemberOf(object);
    if (!member || member->GetID() == 0) return false;
    return RemoveByID(static_cast<int32_t>(member->GetID()));
}

void HContainerList::RemoveAll() {
    // The hooks run over a copy of the identifiers, as they may change this list themselves,
    // and with the list marked as walking, so that a damaged member leading back here cannot
    // delete the list under this loop.
    bool walking = IsWalking();
    SetWalking(true);
    std::vector<uint32_t> ids;
    for (Node* p = m_items.GetHeadPosition(); p; p = p->next) ids.push_back(m_items.GetAt(p)->GetID());
    for (uint32_t id : ids) {
        HPersist* member = id ? GetDatabase()->LoadObject(id) : nullptr;
        // The hook's answer is not looked at here, unlike in RemoveNode: every entry goes,
        // whatever the hook says.
        OnRemove(member == this ? nullptr : member);
    }
    m_items.RemoveAll();
    m_cursor = nullptr;
    // Puts back the earlier state instead of clearing it, as this may run inside an outer walk
    // that still needs the mark.
    SetWalking(walking);
    SetModified();
}

bool HContainerList::Contains(HObject* object) {
    HPersist* member = MemberOf(object);
    if (!member || member->GetID() == 0) return false;
    return FindID(member->GetID()) != nullptr;
}

HObject* HContainerList::GetByID(int32_t id) {
    Node* node = FindID(static_cast<uint32_t>(id));
    return node ? ItemObject(node) : nullptr;
}

HObject* HContainerList::GetHead() {
    Node* node = m_items.GetHeadPosition();
    return node ? ItemObject(node) : nullptr;
}

HObject* HContainerList::GetTail() {
    Node* node = m_items.GetTailPosition();
    return node ? ItemObject(node) : nullptr;
}

bool HContainerList::Reorder(const HDWordArray& ids) {
    if (ids.GetSize() == 0) return false;
    // Each known identifier moves to the tail in turn, so the named members end up last in the
    // given order and the others keep theirs in front. List 1 2 3 4 with ids 3 1 becomes 1 2 4 3,
    // then 2 4 3 1. Unknown identifiers are skipped.
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        Node* node = FindID(ids.GetData()[i]);
        if (node && node != m_items.GetTailPosition()) m_items.MoveToTail(node);
    }
    SetModified();
    return true;
}

HIterator* HContainerList::GetIterator() {
    m_cursor = m_reverse ? m_items.GetTailPosition() : m_items.GetHeadPosition();
    return this;
}

bool HContainerList::HasMore() {
    // Steps over entries whose object cannot be had, loading objects as it goes, and leaves the
    // cursor on one that can. Next called without it may therefore return null.
    while (m_cursor) {
        if (ItemObject(m_cursor)) return true;
        m_cursor = m_reverse ? m_cursor->prev : m_cursor->next;
    }
    return false;
}

HObject* HContainerList::Next() {
    if (!m_cursor) throw HInvalidArgumentException(kCfxColl, kPtrListLines.next);
    Node* node = m_cursor;
    // The cursor moves on before the object is handed out, so the caller may remove that member
    // and keep walking.
    m_cursor = m_reverse ? node->prev : node->next;
    return ItemObject(node);
}

bool HContainerList::Attach(HObject* object) {
    HPersist* member = MemberOf(object);
    // Takes only objects that are already stored, and runs no hook.
    if (GetID() == 0 || !member || member->GetID() == 0 || FindID(member->GetID())) return false;
    m_items.NewItem()->Set(member);
    SetModified();
    return true;
}

bool HContainerList::Detach(HObject* object) {
    HPersist* member = MemberOf(object);
    if (!member || member->GetID() == 0) return false;
    Node* node = FindID(member->GetID());
    if (!node) return false;
    // The object itself stays in the store; only its entry goes.
    if (m_cursor == node) m_cursor = nullptr;
    m_items.RemoveNode(node);
    SetModified();
    return true;
}

uint32_t HContainerList::GetIDAt(int32_t index) {
    Node* node = m_items.FindIndex(index);
    return node ? m_items.GetAt(node)->GetID() : 0;
}

// ---- HValues ----

namespace {
// Undefined values and pointers are refused; a pointer would mean nothing once read back from the
// file.
bool IsStorable(const HValue& value) {
    return value.GetType() != kValueUndef && value.GetType() != kValuePointer;
}
}  // namespace

void* HValues::QueryKind(int32_t kind) {
    if (kind == kKindVector) return static_cast<HVector*>(this);
    return HPersist::QueryKind(kind);
}

void HValues::Load(HDatabaseBuffer& buffer) {
    m_cursor = nullptr;
    m_values.Load(buffer);
}

void HValues::Save(HDatabaseBuffer& buffer) { m_values.Save(buffer); }

int32_t HValues::GetSaveSize() { return HPersist::GetSaveSize() + m_values.GetSaveSize(); }

bool HValues::InsertAt(int32_t index, const HValue& value) {
    if (!IsStorable(value)) return false;
    // A negative index, or one with no node, appends. With three values, index 1 inserts before
    // the second and -1 adds a fourth.
    HValueItems::Node* before = index >= 0 ? m_values.FindIndex(index) : nullptr;
    *m_values.NewItemBefore(before) = value;
    SetModified();
    return true;
}

bool HValues::SetAt(int32_t index, const HValue& value) {
    if (!IsStorable(value)) return false;
    HValueItems::Node* node = m_values.FindIndex(index);
    if (!node) return false;
    *m_values.GetAt(node) = value;
    SetModified();
    return true;
}

bool HValues::RemoveAt(int32_t index) {
    HValueItems::Node* node = m_values.FindIndex(index);
    if (!node) return false;
    // A walk standing on the removed value goes on with the one after it, unlike in the object
    // list, where it ends.
    if (m_cursor == node) m_cursor = node->next;
    m_values.RemoveNode(node);
    SetModified();
    return true;
}

void HValues::Remove(const HValue& value) {
    // Removes every equal value, searching again from the head after each removal because the
    // indexes shift.
    for (int32_t i; (i = Find(value)) >= 0;) RemoveAt(i);
}

void HValues::RemoveAll() {
    m_values.RemoveAll();
    m_cursor = nullptr;
    SetModified();
}

int32_t HValues::Find(const HValue& value) {
    int32_t i = 0;
    for (HValueItems::Node* p = m_values.GetHeadPosition(); p; p = p->next, ++i)
        if (m_values.GetAt(p)->Compare(value) == 0) return i;
    return -1;
}

const HValue& HValues::GetAt(int32_t index) {
    HValueItems::Node* node = m_values.FindIndex(index);
    // The reference points into the list, so it must not be used after that value is removed.
    return node ? *m_values.GetAt(node) : HValue::Empty();
}

HVectorIterator* HValues::GetIterator() {
    m_cursor = m_values.GetHeadPosition();
    return this;
}

const HValue& HValues::Next() {
    // Calling past the end throws rather than returning an empty value, which keeps the end apart
    // from a stored value.
    if (!m_cursor) throw HInvalidArgumentException(kCfxColl, kPtrListLines.next);
    HValueItems::Node* node = m_cursor;
    m_cursor = node->next;
    return *m_values.GetAt(node);
}
