// The record indexes of a library: B-tree maps from any typed value to records, and the row
// sets (paged cursors with a search through the library's search conditions) over them and over
// the record-number maps.
#pragma once

#include <cstdint>

#include "model/search_condition.h"
#include "model/sort_compare.h"
#include "objstore/class_registry.h"
#include "objstore/btree_map.h"
#include "objstore/btree_maps.h"

class HOdbDatabase;

// An index entry: the record's identifier and a copy of the indexed value.
class HDBIndexItem : public HCollectionItem {
public:
    static constexpr int32_t kMinSize = 8;
    // Nodes keep these entries as their stored bytes until one is needed as an object.
    static constexpr bool kNodesKeepStoredEntries = true;
    // The size of the stored entry at p (the member's identifier, then the key) when it reads
    // and writes back as these very bytes; 0 when it would not.
    static int32_t StoredEntryBytes(const unsigned char* p, int32_t available) {
        const int32_t key = available >= 4 ? StoredValueBytes(p + 4, available - 4) : 0;
        return key > 0 ? 4 + key : 0;
    }
    void Load(HDatabaseBuffer& buffer) override {
        HCollectionItem::Load(buffer);
        ReadStoredValue(buffer, m_key);
    }
    void Save(HDatabaseBuffer& buffer) override {
        HCollectionItem::Save(buffer);
        WriteStoredValue(buffer, m_key);
    }
    int32_t GetSaveSize() override { return 4 + StoredValueSize(m_key); }
    // The key against a value, in the order of index keys and sorted rows.
    int32_t CompareKey(const HValue& value) const {
        // Stamps ("WhatsNew") and whole numbers against their own kind are in their own order
        // there: every step of a search compares, and this spares the calls to get to it.
        const int32_t type = m_key.GetType();
        if (type == value.GetType() && (type == kValueTimeStamp || type == kValueLong)) return m_key.Compare(value);
        return GetIndexKeyComparer()(m_key, value);
    }

    int32_t CompareItem(const HDBIndexItem& other) const { return CompareKey(other.m_key); }
    void CopyKey(const HDBIndexItem& other) { m_key = other.m_key; }
    static bool AcceptsKey(const HValue&) { return true; }
    int32_t CompareValue(const HValue& value) const { return CompareKey(value); }
    void SetKey(const HValue& value) { m_key = value; }
    void KeyToValue(HValue& value) const { value = m_key; }

    HValue m_key;
};

inline constexpr char kDBIndexNodeTag[] = "DBIndexNode";
inline constexpr char kDBIndexRelationNodeTag[] = "DBIndexRelationNode";
using HDBIndexNode = HTypedNode<HDBIndexItem, kDBIndexNodeTag>;
using HDBIndexRelationNode = HTypedNode<HDBIndexItem, kDBIndexRelationNodeTag>;

// A row set: the paged cursor whose filter is a search condition of the library.
template <class Item>
class HDBBaseRowSet : public HBTreeCollection<Item> {
public:
    explicit HDBBaseRowSet(HBTreeBase<Item>* map) : HBTreeCollection<Item>(map) {
        this->m_searchAnd = 1;
        // One blank name, so that the cursor's filter runs; this Match ignores the names.
        this->m_searchItems.m_names.AddTail(" ");
    }
    ~HDBBaseRowSet() override { ReleaseCondition(); }

    const HValue& GetProperty(const char* name) override {
        // The pages of a list filtered by creator are known only by walking it, as a search's.
        if (IsName(name, "PageCount") && m_creator != 0) return HValue::Empty();
        if (!IsName(name, "HitCount")) return HBTreeCollection<Item>::GetProperty(name);
        m_answer = CountHits();
        return m_answer;
    }
    void SetProperty(const char* name, const HValue& value) override {
        if (IsName(name, "Access")) {
            m_access = value.AsInt() != 0 ? 1 : 0;
        } else if (IsName(name, "DID")) {
            m_did = value.AsInt();
        } else if (IsName(name, "Creator")) {
            m_creator = value.AsInt();
            this->m_page.clear();
        } else {
            HBTreeCollection<Item>::SetProperty(name, value);
        }
    }
    using HBTreeCollection<Item>::SetProperty;
    int32_t SetObject(const char* name, HObject* object) override {
        if (IsName(name, "Fields")) return 1;
        if (!IsName(name, "SearchExpr")) return 0;
        this->SetSearchExpr(object);
        ReleaseCondition();
        return 1;
    }

    void Parse() override {
        HSearch::Parse();
        if (this->m_terms.IsEmpty() && (this->m_searchText.IsEmpty() || this->HasSearchExpr())) return;
        ReleaseCondition();
    }
    int32_t Match(HObject* record) override {
        if (m_creator != 0) {
            if (record == nullptr || record->GetProperty("UID").AsInt() != m_creator) return 0;
            if (!IsSearching()) return 1;
        }
        if (!m_condition) m_condition = BuildCondition();
        return m_condition ? m_condition->Match(record) : 0;
    }
    // A list filtered by creator walks as a search does, also without words to search for.
    void Fill() override {
        if (m_creator != 0 && !IsSearching())
            this->FillSearch();
        else
            HBTreeCollection<Item>::Fill();
    }

    // The number of matching records over the whole map.
    int32_t CountHits() {
        if (!this->m_page.empty() || this->m_rows < 0 || !this->m_searchItems.HasItems()) return 0;
        Parse();
        HBTreeBase<Item>& map = *this->m_map;
        if (!map.LoadRoot()) return 0;
        this->ClearLinks();
        int32_t keepFirst = map.m_emptyKeyFindsFirst;
        map.m_emptyKeyFindsFirst = 1;
        int32_t count = 0;
        try {
            map.FindFirst(this->m_walk, HValue::Empty(), 0);
            map.m_canDeactivate = 1;
            HDatabase* store = map.TreeStore();
            while (map.Settle(this->m_walk, map.m_reverse)) {
                uint32_t id = map.StepForward(this->m_walk).GetID();
                if (id != 0 && this->m_searchText.IsEmpty() && !this->IsCandidate(id)) continue;
                int32_t loaded = 0;
                HPersist* record = store->LoadObject(id, &loaded);
                if (!record) continue;
                if (Match(record)) ++count;
                // Only what the count itself loaded: a record loaded before may be in use by
                // the caller (the record of the row being shown).
                if (loaded) record->Unload();
            }
        } catch (...) {
            map.m_emptyKeyFindsFirst = keepFirst;
            throw;
        }
        map.m_emptyKeyFindsFirst = keepFirst;
        return count;
    }

    HDBSearchCondition* GetCondition() const { return m_condition; }

protected:
    // The condition of the search words, the search object or the search text, in that order of
    // preference; null when there is nothing to search for. Raises kNotWired without a factory.
    HDBSearchCondition* BuildCondition() {
        HObject* query = nullptr;
        if (this->m_terms.IsEmpty() && (query = this->SearchExpr()) == nullptr && this->m_searchText.IsEmpty())
            return nullptr;
        HDBConditionFactory& factory = HDBConditionFactory::Require();
        if (!this->m_terms.IsEmpty()) return factory.CreateFromTexts(m_did, this->m_terms, m_access);
        if (query) return factory.CreateFromQuery(m_did, query, m_access);
        return factory.CreateFromText(m_did, this->m_searchText.GetText(), m_access);
    }
    void ReleaseCondition() {
        if (!m_condition) return;
        // Only a factory built the condition; one uninstalled since (the process is ending) has
        // taken its conditions with it.
        if (HDBConditionFactory* factory = HDBConditionFactory::Get()) factory->Release(m_condition);
        m_condition = nullptr;
    }

    bool IsSearching() { return !this->m_terms.IsEmpty() || !this->m_searchText.IsEmpty() || this->HasSearchExpr(); }

    HDBSearchCondition* m_condition = nullptr;
    int32_t m_access = 0;
    int32_t m_did = 0;
    // "Creator": only the records of that user (their "UID"), 0 for every record.
    int32_t m_creator = 0;
    HValue m_answer;
};

// The row set of an index map: its keys are shown as the records' numbers.
class HDBIndexRowSet : public HDBBaseRowSet<HDBIndexItem> {
public:
    using HDBBaseRowSet::HDBBaseRowSet;
    void SetProperty(const char* name, const HValue& value) override;
    using HDBBaseRowSet::SetProperty;
    void KeyToValue(HDBIndexItem& entry, HValue& value) override;
};

// The row set of a record-number map.
class HDBRowSet : public HDBBaseRowSet<HDWordItem> {
public:
    using HDBBaseRowSet::HDBBaseRowSet;
};

class HDBIndexMap : public HBTreeMap<HDBIndexItem>, public HStringMapLikeMixin {
public:
    static constexpr const char* kClassTag = "DBIndexMap";
    explicit HDBIndexMap(HDatabase* store) : HBTreeMap(store), m_rowSet(this) {}
    const char* GetClassTag() override { return kClassTag; }

    HObject* GetCursor() override { return &m_rowSet; }
    Node* CreateNode() override;
    int32_t CompareKey(HDBIndexItem& entry, const HValue& value) override {
        CheckKeyMode();
        return entry.CompareKey(value);
    }
    // Many records share one key (every record changed by one request has the same "MTime"):
    // their entries go in record-identifier order, so that re-keying or removing one of them
    // does not walk all the others.
    bool OrdersEqualKeysByMember() override { return true; }
    // An index files records that already exist and neither makes nor deletes them.
    int32_t OnAdd(HObject* member, const HValue&) override { return member && member->GetID() ? 1 : 0; }
    int32_t OnRemove(HObject*) override { return 1; }
    bool LoadsRemovedMember() override { return false; }
    void ReleaseLeafEntry(HDBIndexItem&) override {}
    // Moves a record to another key without loading it; the count stays.
    int32_t ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) override;

    void Load(HDatabaseBuffer& buffer) override { LoadHeader(buffer, m_count, m_rootId); }

protected:
    ~HDBIndexMap() override = default;

    HDBIndexRowSet m_rowSet;
};

class HDBIndexRelation : public HDBIndexMap, public HRelation {
public:
    static constexpr const char* kClassTag = "IndexRelation";
    explicit HDBIndexRelation(HDatabase* store) : HDBIndexMap(store) {}
    const char* GetClassTag() override { return kClassTag; }

    void* QueryKind(int32_t kind) override {
        if (kind == kKindRelation) return static_cast<HRelation*>(this);
        return HDBIndexMap::QueryKind(kind);
    }
    Node* CreateNode() override;
    int32_t OnAdd(HObject* member, const HValue& key) override { return HRelation::OnAdd(member, key); }
    int32_t OnRemove(HObject* member) override { return HRelation::OnRemove(member); }
    int32_t OnKeyChange(HDBIndexItem& entry, const HValue& key) override { return HRelation::OnKeyChange(&entry, key); }
    using HRelation::OnKeyChange;
    bool LoadsRemovedMember() override { return true; }
    void ReleaseLeafEntry(HDBIndexItem& entry) override { OnRemove(entry.GetObject(GetDatabase())); }
    // Moves the entry as an index does and carries the new key into the member's back link:
    // the member's removal from the relation finds its entry by that key.
    int32_t ChangeKey(const HValue& oldKey, uint32_t memberId, const HValue& newKey) override;

protected:
    ~HDBIndexRelation() override = default;
};

// Splits the nodes over the bound in every record index of the open store (earlier builds wrote
// index nodes of up to 400 entries; see HBTreeBase::SplitOversizeNodes), found by their
// records' class tags without loading anything else; the caller commits. The number of splits
// made: 0 when every index was within the bound and nothing changed. Raises as a load does.
int32_t SplitOversizeIndexNodes(HOdbDatabase& store);

// The registrars of the index classes. The process wiring (app/) holds one for the life of the
// process: the class registry keeps pointers to them and never lets go.
struct HDBIndexRegistrars {
    HObjectRegister<HDBIndexMap> map;
    HObjectRegister<HDBIndexNode> node;
    HObjectRegister<HDBIndexRelationNode> relationNode;
    HObjectRegister<HDBIndexRelation> relation;
};

// Made once, in index_map.cc (see WEBDB_BTREE_CLASSES).
#define WEBDB_INDEX_MAP_CLASSES(made) \
    WEBDB_BTREE_CLASSES(made, HDBIndexItem); \
    made template class HDBBaseRowSet<HDBIndexItem>; \
    made template class HDBBaseRowSet<HDWordItem>
WEBDB_INDEX_MAP_CLASSES(extern);
