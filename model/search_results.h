// The sorted, paged list of records that an index search hands to a list page: rows keep only
// their sort key, record number and object id, so sorting never reloads a record.
#pragma once

#include <cstdint>
#include <vector>

#include "model/library_iterator.h"
#include "objstore/dispatch.h"
#include "tktools/collection.h"
#include "tktools/value.h"

// One row: the record's sort key (copied when the row is made), "RNumber" and object id.
struct HDBSearchResult {
    HValue key;
    int32_t number = 0;
    uint32_t id = 0;
    // CompareSortValues of the keys, then the object ids as unsigned numbers.
    int32_t CompareTo(const HDBSearchResult& other) const;
};

// Without reverse the rows run in descending CompareTo order, with reverse ascending; the
// page is computed lazily from "Rows", "Head" and "HID".
class HDBSearchResultCollection : public HDBObjectCreator, public HCollection, public HIterator {
public:
    // A new empty collection kept in the request's created-object list (kNotWired without a
    // request). sortKey: "m" (any case) last change, empty record number, else a field id.
    static HDBSearchResultCollection* Create(HObject* inner, const HValue& sortKey, bool reverse);
    HDBSearchResultCollection(HObject* inner, const HValue& sortKey, bool reverse);

    void* QueryKind(int32_t kind) override;
    // "Prev", "Next", "PID", "NID" (after computing the page), "HitCount" (all rows), "Last"
    // and "LID" (always empty), "Page" (as set), "PageCount" (pages of "Rows" rows, at least 1;
    // empty without a page size); any other name reads as the empty value.
    const HValue& GetProperty(const char* name) override;
    // "Rows", "Head", "HID" and "Page" (the number of the page shown, for the pager); any other
    // name is ignored.
    void SetProperty(const char* name, const HValue& value) override;
    using HObject::SetProperty;

    int32_t GetCount() override { return static_cast<int32_t>(m_rows.size() + m_pending.size()); }
    bool IsEmpty() override { return m_rows.empty() && m_pending.empty(); }
    // Inserts a row for a record at its sorted place; false for an object that is no record.
    bool Add(HObject* object) override;
    // By record number ("RNumber"); false when no row has it.
    bool RemoveByID(int32_t number) override;
    // The record's row, found by its sort key and object id; false when it has none.
    bool Remove(HObject* object) override;
    bool RemoveHead() override;
    bool RemoveTail() override;
    void RemoveAll() override;
    bool ContainsID(int32_t number) override;
    bool Contains(HObject* object) override;
    // The record of the row with the record number; null when no row has it.
    HObject* GetByID(int32_t number) override;
    HObject* GetHead() override;
    HObject* GetTail() override;
    // Computes the page and places the cursor on its first row.
    HIterator* GetIterator() override;
    bool HasMore() override;
    // The record of the cursor's row, then advances; kObjectMissing past the page's end or when
    // the record no longer exists.
    HObject* Next() override;

    // The rows in list order (for tests and callers that read keys without records).
    const std::vector<HDBSearchResult>& Rows() {
        Settle();
        return m_rows;
    }
    // The record's sort key for this collection.
    HValue GetSortKey(HObject* record) const;

private:
    const HValue& PrevProperty();
    const HValue& NextProperty();
    const HValue& PidProperty();
    const HValue& NidProperty();
    const HValue& LastProperty();
    const HValue& HitCountProperty();
    const HValue& PageProperty();
    const HValue& PageCountProperty();
    void SetPage(const HValue& value);
    void SetRows(const HValue& value);
    void SetHead(const HValue& value);
    void SetHid(const HValue& value);

    // Sorts the rows added since the last read into the list. Rows come from an index walk in
    // the index's order, which is seldom the list's: placing each at once would move the whole
    // list on every add.
    void Settle();
    // Whether row a stands before row b in the list's order.
    bool Before(const HDBSearchResult& a, const HDBSearchResult& b) const;
    // The position of the row equal to the record's (key and id); -1 when none.
    int32_t Find(HObject* object);
    int32_t FindNumber(int32_t number);
    void EraseAt(size_t position);
    // Whether the row stands at or past the requested head ("Head", "HID").
    bool AtOrPastHead(const HDBSearchResult& row) const;
    void ComputePage();
    HObject* RecordAt(size_t position) const;

    HObject* m_inner;
    HValue m_sortKey;
    bool m_reverse;
    std::vector<HDBSearchResult> m_rows;
    std::vector<HDBSearchResult> m_pending;
    size_t m_cursor = 0;
    bool m_pageComputed = false;
    size_t m_pageFirst = 0;
    size_t m_pageEnd = 0;
    int32_t m_pageRows = 0;
    HValue m_head;
    HValue m_hid;
    HValue m_prev, m_next, m_pid, m_nid;
    HValue m_pageNumber;
    HAnswer m_answer;
};
