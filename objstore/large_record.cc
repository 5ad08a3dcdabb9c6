// The large record's values through its B-tree, and its stored form.
#include "objstore/large_record.h"

#include "objstore/dispatch.h"

namespace {
// Keeps a record's field values as B-tree entries ordered by field id. Reads and writes turn the
// id into an HValue key and search the tree with it, while the record's own payload holds the
// entry count and the root's identifier ahead of the inherited target data. Replacing a value
// marks the leaf modified; adding or removing one also changes the count, so the record itself is
// marked.
HValue FieldKey(int32_t fieldId) {
    HValue key;
    key = fieldId;
    return key;
}
}  // namespace

HBTreeRecord::Node* HBTreeRecord::CreateNode() {
    return dynamic_cast<Node*>(GetDatabase()->CreateObject(HBTreeRecordNode::kClassTag));
}

const HValue& HBTreeRecord::GetProperty(const char* name) {
    if (!IsName(name, "Count")) return HRecord::GetProperty(name);
    // The answer is returned by reference, so it needs a member to live in; the next request for
    // the count overwrites it.
    m_answer = m_count;
    return m_answer;
}

void HBTreeRecord::SetProperty(const char* name, const HValue& value) {
    int32_t flag = value.AsInt() != 0 ? 1 : 0;
    if (IsName(name, "Reverse"))
        m_reverse = flag;
    else if (IsName(name, "CanIterate"))
        m_canIterate = flag;
    else if (IsName(name, "CanDeactivate"))
        m_canDeactivate = flag;
    else
        HRecord::SetProperty(name, value);
}

// The tree goes first because its root is reached through this record, which the inherited Delete
// destroys.
int32_t HBTreeRecord::Delete() {
    if (GetID() == 0) return 0;
    if (LoadRoot()) DeleteTree(*Root());
    return HTarget::Delete();
}

// The payload is [count][root], followed by the target's properties, children and relations.
// A record written with only the first eight bytes reads the rest from the block's zero
// padding as three empty lists.
void HBTreeRecord::Load(HDatabaseBuffer& buffer) {
    m_count = buffer.ReadInt32();
    m_rootId = buffer.ReadUInt32();
    if (buffer.GetRemaining() >= 12) HTarget::Load(buffer);
}

void HBTreeRecord::Save(HDatabaseBuffer& buffer) {
    buffer.WriteInt32(m_count);
    buffer.WriteUInt32(m_rootId);
    HTarget::Save(buffer);
}

// The 8 bytes are the count and the root identifier; this must stay in step with Save.
int32_t HBTreeRecord::GetSaveSize() { return HTarget::GetSaveSize() + 8; }

int32_t HBTreeRecord::SetValue(int32_t fieldId, const HValue& value) {
    HValue key = FieldKey(fieldId);
    Node* leaf = nullptr;
    if (HRecordValueItem* entry = FindEntry(key, 0, true, &leaf)) {
        entry->m_value = value;
        // The value is stored with the leaf, and the count is unchanged, so the record needs no
        // mark.
        leaf->SetModified();
        return 1;
    }
    LoadRoot();
    auto entry = NewEntry();
    entry->m_key = fieldId;
    entry->m_value = value;
    Insert(std::move(entry));
    ++m_count;
    SetModified();
    return 1;
}

int32_t HBTreeRecord::RemoveValue(int32_t fieldId) {
    uint32_t removed = 0;
    if (!RemoveEntry(FieldKey(fieldId), 0, removed)) return 0;
    --m_count;
    SetModified();
    return 1;
}

const HValue& HBTreeRecord::GetValue(int32_t fieldId) {
    HRecordValueItem* entry = FindEntry(FieldKey(fieldId), 0, true);
    return entry ? entry->m_value : HValue::Empty();
}

WEBDB_LARGE_RECORD_CLASSES();
