// The paged cursor of a B-tree map: a page of Rows members starting at a key and member, the
// keys that start the previous, next and last pages, and an optional filter by search text or
// by a search object. It never changes the map.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "objstore/btree.h"
#include "objstore/dispatch.h"
#include "objstore/record.h"
#include "objstore/search.h"
#include "tktools/char_class.h"

// The members a filtered walk may match, known beforehand (from a value index): the walk passes
// over every other member without loading it, while the filter still decides for these. The
// set must hold every member the filter can match; a new filter or search text forgets it.
class HWalkCandidates {
public:
    // The identifiers in any order.
    void SetCandidates(std::vector<uint32_t> ids) {
        std::sort(ids.begin(), ids.end());
        m_candidates = std::move(ids);
        m_hasCandidates = true;
    }
    void ClearCandidates() {
        m_candidates.clear();
        m_hasCandidates = false;
    }
    bool IsCandidate(uint32_t id) const {
        return !m_hasCandidates || std::binary_search(m_candidates.begin(), m_candidates.end(), id);
    }

protected:
    ~HWalkCandidates() = default;

private:
    std::vector<uint32_t> m_candidates;
    bool m_hasCandidates = false;
};

// A filtered walk that only passes over pages (to reach a later one) unloads the members it
// loaded for its pages too, so that passing many pages keeps no more records in memory than
// showing one.
class HPassingWalk {
public:
    void SetPassing(bool passing) { m_passing = passing; }

protected:
    ~HPassingWalk() = default;
    bool m_passing = false;
};

template <class Item>
class HBTreeCollection : public HObject,
                         public HCollection,
                         public HIterator,
                         public HSearch,
                         public HWalkCandidates,
                         public HPassingWalk {
public:
    explicit HBTreeCollection(HBTreeBase<Item>* map) : m_map(map) {}

    // ---- HObject ----
    void* QueryKind(int32_t kind) override { return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr; }

    const HValue& GetProperty(const char* name) override {
        if (IsName(name, "Prev")) return Filled(m_prev);
        if (IsName(name, "Next")) return Filled(m_next);
        if (IsName(name, "PID")) return Filled(m_pid);
        if (IsName(name, "NID")) return Filled(m_nid);
        if (IsName(name, "Pos")) {
            Fill();
            m_answer = m_pos;
            return m_answer;
        }
        // The page size, so that a pager can name it.
        if (IsName(name, "Rows")) {
            m_answer = m_rows;
            return m_answer;
        }
        // The number of the page shown, when whoever placed the cursor knows it.
        if (IsName(name, "Page")) return m_pageNumber;
        // The number of pages, known without a walk only when no filter hides members.
        if (IsName(name, "PageCount")) {
            if (m_rows <= 0 || !m_searchText.IsEmpty() || HasSearchExpr() || !m_map->LoadRoot())
                return HValue::Empty();
            const int64_t count = m_map->Count();
            m_answer = std::max<int32_t>(1, static_cast<int32_t>((count + m_rows - 1) / m_rows));
            return m_answer;
        }
        if (IsName(name, "Last")) return LastKey();
        if (IsName(name, "LID")) {
            LastKey();
            return m_lid;
        }
        return HValue::Empty();
    }
    void SetProperty(const char* name, const HValue& value) override {
        if (IsName(name, "Rows")) {
            m_rows = value.AsInt();
            m_page.clear();
        } else if (IsName(name, "Page")) {
            m_pageNumber = value;
        } else if (IsName(name, "Head")) {
            m_head = value;
            m_page.clear();
        } else if (IsName(name, "HID")) {
            m_hid = value;
            m_page.clear();
        } else if (IsName(name, "SearchText")) {
            m_searchText = value.AsString();
            ClearCandidates();
        } else if (IsName(name, "SearchNum")) {
            m_searchNum = value.AsInt();
        } else if (IsName(name, "Pos")) {
            m_pos = value.AsInt();
        } else if (IsName(name, "SearchAND")) {
            m_searchAnd = value.AsInt();
        }
    }
    using HObject::SetProperty;
    HObject* GetObject(const char* name) override { return IsName(name, "SearchItems") ? &m_searchItems : nullptr; }
    int32_t SetObject(const char* name, HObject* object) override {
        if (!IsName(name, "SearchExpr")) return 0;
        SetSearchExpr(object);
        return 1;
    }
    int32_t RemoveObject(const char* name) override {
        if (!IsName(name, "SearchExpr")) return 0;
        SetSearchExpr(nullptr);
        return 1;
    }

    // ---- Cursor operations ----
    virtual void Fill() {
        if (!m_searchText.IsEmpty() || HasSearchExpr()) {
            FillSearch();
            return;
        }
        if (!m_page.empty() || m_rows == 0 || !m_map->LoadRoot()) return;
        ClearLinks();
        HBTreeBase<Item>& map = *m_map;
        if (m_rows < 0) {
            if (m_head.IsEmpty()) return;
            map.FindFirst(m_walk, m_head, 0);
            while (map.Settle(m_walk, map.m_reverse)) {
                Item& entry = map.StepForward(m_walk);
                if (map.CompareKey(entry, m_head) != 0) break;
                m_page.push_back(entry.GetID());
            }
            return;
        }
        uint32_t hid = HeadID();
        map.FindFirst(m_walk, m_head, hid);
        int32_t n = 0;
        while (map.Settle(m_walk, map.m_reverse)) {
            Item& entry = map.StepForward(m_walk);
            if (++n > m_rows) {
                KeyToValue(entry, m_next);
                IdToValue(entry, m_nid);
                break;
            }
            m_page.push_back(entry.GetID());
        }
        int32_t found = map.FindFirst(m_walk, m_head, hid);
        n = 0;
        bool any = false;
        while (map.Settle(m_walk, !map.m_reverse)) {
            any = true;
            Item& entry = map.StepBackward(m_walk);
            if (++n > 1) {
                KeyToValue(entry, m_prev);
                IdToValue(entry, m_pid);
            }
            if (n > m_rows) break;
        }
        if (!any && !found && m_page.empty()) {
            // The head lies beyond the last entry: Prev starts the last full page.
            map.m_reverse = !map.m_reverse;
            map.FindFirst(m_walk, m_head, hid);
            n = 0;
            while (map.Settle(m_walk, map.m_reverse)) {
                Item& entry = map.StepForward(m_walk);
                KeyToValue(entry, m_prev);
                IdToValue(entry, m_pid);
                if (++n >= m_rows) break;
            }
            map.m_reverse = !map.m_reverse;
        }
    }
    virtual void KeyToValue(Item& entry, HValue& value) { m_map->KeyToValue(entry, value); }
    virtual void IdToValue(Item& entry, HValue& value) { value = static_cast<int32_t>(entry.GetID()); }
    virtual HObject* ObjectOf(uint32_t id) { return m_map->TreeStore()->FindLoaded(id); }
    virtual int32_t MatchField(HObject* member, uint32_t fieldId) {
        HRecord* record = AsRecord(member);
        HRecord* expr = AsRecord(SearchExpr());
        if (fieldId == 0 || !record || !expr) return 0;
        return Matches(record->GetValue(static_cast<int32_t>(fieldId)), expr->GetValue(static_cast<int32_t>(fieldId)));
    }
    virtual int32_t MatchProperty(HObject* member, const HBaseString& name) {
        HObject* expr = SearchExpr();
        if (name.IsEmpty() || !member || !expr) return 0;
        return Matches(member->GetProperty(name.GetText()), expr->GetProperty(name.GetText()));
    }
    using HSearch::MatchField;
    using HSearch::MatchProperty;

    // ---- HSearch ----
    int32_t Match(HObject* member) override {
        if (!HasSearchExpr()) return HSearch::Match(member);
        bool records = AsRecord(member) && AsRecord(SearchExpr());
        HSearchItems& items = m_searchItems;
        if (!m_searchAnd) {
            for (auto* p = items.m_names.GetHeadPosition(); p; p = p->next)
                if (MatchProperty(member, p->data)) return 1;
            if (records)
                for (int32_t i = 0; i < items.m_fieldIds.GetSize(); ++i)
                    if (MatchField(member, items.m_fieldIds.GetAt(i))) return 1;
            return 0;
        }
        for (auto* p = items.m_names.GetHeadPosition(); p; p = p->next)
            if (!MatchProperty(member, p->data)) return 0;
        if (!records) return items.m_fieldIds.GetSize() == 0 ? 1 : 0;
        for (int32_t i = 0; i < items.m_fieldIds.GetSize(); ++i)
            if (!MatchField(member, items.m_fieldIds.GetAt(i))) return 0;
        return 1;
    }

    // ---- HCollection ----
    int32_t GetCount() override { return static_cast<int32_t>(m_page.size()); }
    bool IsEmpty() override { return m_page.empty(); }
    bool ContainsID(int32_t id) override { return FindRow(static_cast<uint32_t>(id)) >= 0; }
    bool Contains(HObject* member) override {
        HPersist* persist = AsPersist(member);
        if (!persist || persist->GetID() == 0 || persist->GetDatabase() != m_map->TreeStore()) return false;
        return ContainsID(static_cast<int32_t>(persist->GetID()));
    }
    HObject* GetByID(int32_t id) override { return FindRow(static_cast<uint32_t>(id)) >= 0 ? Load(static_cast<uint32_t>(id)) : nullptr; }
    HObject* GetHead() override { return m_page.empty() ? nullptr : Load(m_page.front()); }
    HObject* GetTail() override { return m_page.empty() ? nullptr : Load(m_page.back()); }
    // The cursor's own iteration while it is free; while an outer loop uses it, a loop of its
    // own over the same page, so that a nested loop does not move the outer one.
    HIterator* GetIterator() override {
        Fill();
        if (!m_iterating) {
            m_iterPos = 0;
            m_iterating = true;
            return this;
        }
        for (PageIterator& extra : m_extraIterators)
            if (!extra.m_active) {
                extra.Start();
                return &extra;
            }
        m_extraIterators.emplace_back(*this);
        m_extraIterators.back().Start();
        return &m_extraIterators.back();
    }

    // ---- HIterator ----
    bool HasMore() override { return PageHasMore(m_iterPos, m_iterating); }
    HObject* Next() override { return PageNext(m_iterPos, m_iterating); }

    // The index of the page entry of a member, or -1.
    int32_t FindRow(uint32_t id) {
        Fill();
        for (size_t i = 0; i < m_page.size(); ++i)
            if (m_page[i] == id) return static_cast<int32_t>(i);
        return -1;
    }
    // Prepares the page for every entry of one key (the map's Get).
    void PrepareKey(const HValue& key) {
        m_head = key;
        m_rows = -1;
        m_page.clear();
    }
    // The member identifiers of the page, in iteration order.
    const std::vector<uint32_t>& Page() const { return m_page; }

    HObject* SearchExpr() {
        if (m_exprId == 0) return m_exprObject;
        return m_map->TreeStore() ? m_map->TreeStore()->LoadObject(m_exprId) : nullptr;
    }

protected:
    const HValue& Filled(const HValue& value) {
        Fill();
        return value;
    }
    bool HasSearchExpr() const { return m_exprId != 0 || m_exprObject != nullptr; }
    virtual void SetSearchExpr(HObject* object) {
        ClearCandidates();
        // A stored search object is looked up by identifier on use; a new one is held as is.
        HPersist* persist = AsPersist(object);
        m_exprId = persist && persist->GetDatabase() == m_map->TreeStore() ? persist->GetID() : 0;
        m_exprObject = m_exprId ? nullptr : object;
    }
    uint32_t HeadID() const { return static_cast<uint32_t>(m_hid.AsInt()); }
    void ClearLinks() {
        m_prev.Clear();
        m_next.Clear();
        m_last.Clear();
        m_pid.Clear();
        m_nid.Clear();
        m_lid.Clear();
    }
    HObject* Load(uint32_t id) { return m_map->TreeStore() ? m_map->TreeStore()->LoadObject(id) : nullptr; }

    // A value of the member against the search object's value: a text is searched for, other
    // values must be equal.
    static int32_t Matches(const HValue& v, const HValue& e) {
        if (v.IsEmpty()) return 0;
        if (e.GetType() == kValueString) return StrFindNoCase(v.AsString(), e.AsString()) >= 0 ? 1 : 0;
        return v.Compare(e) == 0 ? 1 : 0;
    }

    // One entry of a filtered walk, copied out of its node: the member (null when it does not
    // load, or was passed over as no candidate) and whether this step loaded it.
    struct Step {
        uint32_t id = 0;
        HValue key, idValue;
        HObject* member = nullptr;
        bool loadedNow = false;
        bool passed = false;
    };
    Step TakeStep(int32_t backward) {
        Item& entry = backward ? m_map->StepBackward(m_walk) : m_map->StepForward(m_walk);
        Step step;
        step.id = entry.GetID();
        // The candidates narrow a search object's walk; search words are filtered by themselves.
        if (step.id != 0 && m_searchText.IsEmpty() && !IsCandidate(step.id)) {
            step.passed = true;
            return step;
        }
        // The member first: a key shown through the member (an index row set's record number)
        // would otherwise load it unnoticed, and a member that fails could not be dropped again.
        int32_t loaded = 0;
        HDatabase* store = m_map->TreeStore();
        step.member = step.id ? store->LoadObject(step.id, &loaded) : entry.GetObject(store);
        step.loadedNow = loaded != 0;
        KeyToValue(entry, step.key);
        IdToValue(entry, step.idValue);
        return step;
    }
    void Drop(HObject* member, bool loadedNow) {
        if (!loadedNow || !m_map->m_canDeactivate) return;
        if (HPersist* persist = AsPersist(member)) persist->Unload();
    }

    void FillSearch() {
        if (!m_page.empty() || m_rows < 0 || !m_searchItems.HasItems()) return;
        Parse();
        if (!m_map->LoadRoot()) return;
        ClearLinks();
        HBTreeBase<Item>& map = *m_map;
        uint32_t hid = HeadID();
        map.FindFirst(m_walk, m_head, hid);
        int32_t matched = 0;
        while (map.Settle(m_walk, map.m_reverse)) {
            if (m_searchNum != 0 && m_pos >= m_searchNum) break;
            if (!map.LoadRoot()) ThrowBTreeError(HToolsCode::kUnsupported);
            Step step = TakeStep(0);
            // A member passed over unloaded counts as looked at, as one that did not match.
            if (step.passed) ++m_pos;
            if (!step.member) continue;
            ++m_pos;
            if (Match(step.member)) {
                if (m_rows > 0 && matched >= m_rows) {
                    m_next = step.key;
                    m_nid = step.idValue;
                    if (m_passing) Drop(step.member, step.loadedNow);
                    break;
                }
                ++matched;
                m_page.push_back(step.id);
                if (m_passing) Drop(step.member, step.loadedNow);
            } else {
                Drop(step.member, step.loadedNow);
            }
        }
        map.FindFirst(m_walk, m_head, hid);
        matched = 0;
        while (map.Settle(m_walk, !map.m_reverse)) {
            Step step = TakeStep(1);
            if (!step.member) continue;
            if (Match(step.member)) {
                if (++matched > 1) {
                    m_prev = step.key;
                    m_pid = step.idValue;
                }
                if (m_passing) Drop(step.member, step.loadedNow);
                if (matched > m_rows) break;
            } else {
                Drop(step.member, step.loadedNow);
            }
        }
    }

    const HValue& LastKey() {
        if (!m_last.IsEmpty()) return m_last;
        Fill();
        if (m_page.empty() || m_rows <= 0 || m_next.IsEmpty()) return HValue::Empty();
        HBTreeBase<Item>& map = *m_map;
        int32_t keepFirst = map.m_emptyKeyFindsFirst;
        map.m_reverse = !map.m_reverse;
        map.m_emptyKeyFindsFirst = 1;
        try {
            map.FindFirst(m_walk, HValue::Empty(), 0);
            int32_t n = 0;
            while (map.Settle(m_walk, map.m_reverse)) {
                if (!map.LoadRoot()) ThrowBTreeError(HToolsCode::kUnsupported);
                Item& entry = map.StepForward(m_walk);
                if (++n >= m_rows) {
                    KeyToValue(entry, m_last);
                    IdToValue(entry, m_lid);
                    break;
                }
            }
        } catch (...) {
            map.m_reverse = !map.m_reverse;
            map.m_emptyKeyFindsFirst = keepFirst;
            throw;
        }
        map.m_reverse = !map.m_reverse;
        map.m_emptyKeyFindsFirst = keepFirst;
        return m_last;
    }

    // A loop over the page at a position of its own.
    class PageIterator : public HIterator {
    public:
        explicit PageIterator(HBTreeCollection& cursor) : m_cursor(cursor) {}
        void Start() {
            m_pos = 0;
            m_active = true;
        }
        bool HasMore() override { return m_cursor.PageHasMore(m_pos, m_active); }
        HObject* Next() override { return m_cursor.PageNext(m_pos, m_active); }
        size_t m_pos = 0;
        bool m_active = false;

    private:
        HBTreeCollection& m_cursor;
    };

    // Passes over members that no longer load; a loop that ran out is free again.
    bool PageHasMore(size_t& pos, bool& active) {
        if (!active) return false;
        while (pos < m_page.size() && !Load(m_page[pos])) ++pos;
        if (pos < m_page.size()) return true;
        active = false;
        return false;
    }
    HObject* PageNext(size_t& pos, bool active) {
        if (!active || pos >= m_page.size()) throw HInvalidArgumentException(kBTreeSource, 0);
        return ObjectOf(m_page[pos++]);
    }

    HBTreeBase<Item>* m_map;
    HBTreeWalk m_walk;
    size_t m_iterPos = 0;
    bool m_iterating = false;
    std::list<PageIterator> m_extraIterators;
    int32_t m_rows = 0;
    HValue m_head, m_prev, m_next, m_last, m_hid, m_pid, m_nid, m_lid, m_pageNumber;
    std::vector<uint32_t> m_page;
    int32_t m_searchNum = 0;
    int32_t m_pos = 0;
    HObject* m_exprObject = nullptr;
    uint32_t m_exprId = 0;
    int32_t m_searchAnd = 0;
    HValue m_answer;
};
