// The sorted, paged result collection of index searches.
#include "model/search_results.h"

#include <algorithm>
#include <memory>

#include "model/records.h"
#include "model/sort_compare.h"
#include "objstore/created_objects.h"
#include "objstore/object.h"
#include "tktools/exceptions.h"

// Orders search hits and cuts one page out of them. Add only queues a row in m_pending; Settle
// merges the queue into m_rows, and lookups, removals and ComputePage call it before they use row
// positions. ComputePage turns the page size and head into a range of m_rows plus the heads of the
// neighbouring pages, and GetIterator starts Next on that range. Changing the rows, page size or
// head clears m_pageComputed, so the page is worked out again on demand. Comparing ids after keys
// gives rows with equal keys a fixed order, which the halving searches rely on.
int32_t HDBSearchResult::CompareTo(const HDBSearchResult& other) const {
    const int32_t c = CompareSortValues(key, other.key);
    if (c != 0) return c;
    return id == other.id ? 0 : (id < other.id ? -1 : 1);
}

HDBSearchResultCollection* HDBSearchResultCollection::Create(HObject* inner, const HValue& sortKey, bool reverse) {
    return GetRequestCreatedObjects().Add(std::make_unique<HDBSearchResultCollection>(inner, sortKey, reverse));
}

// inner is kept as a plain pointer and used for each later record lookup, so it must stay valid as
// long as the collection is read.
HDBSearchResultCollection::HDBSearchResultCollection(HObject* inner, const HValue& sortKey, bool reverse)
    : m_inner(inner), m_sortKey(sortKey), m_reverse(reverse) {}

void* HDBSearchResultCollection::QueryKind(int32_t kind) {
    // The cast comes before the conversion to void*: with several base classes the HCollection
    // part may lie at another address than this, and the receiver can only cast back to what was
    // stored.
    return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
}

const HValue& HDBSearchResultCollection::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBSearchResultCollection> kRows[] = {
        {"Prev", &HDBSearchResultCollection::PrevProperty},     {"Next", &HDBSearchResultCollection::NextProperty},
        {"PID", &HDBSearchResultCollection::PidProperty},       {"NID", &HDBSearchResultCollection::NidProperty},
        {"Last", &HDBSearchResultCollection::LastProperty},     {"LID", &HDBSearchResultCollection::LastProperty},
        {"HitCount", &HDBSearchResultCollection::HitCountProperty},
        {"Page", &HDBSearchResultCollection::PageProperty},
        {"PageCount", &HDBSearchResultCollection::PageCountProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HValue::Empty();
}

void HDBSearchResultCollection::SetProperty(const char* name, const HValue& value) {
    static constexpr HSetterRow<HDBSearchResultCollection> kRows[] = {
        {"Rows", &HDBSearchResultCollection::SetRows},
        {"Head", &HDBSearchResultCollection::SetHead},
        {"HID", &HDBSearchResultCollection::SetHid},
        {"Page", &HDBSearchResultCollection::SetPage},
    };
    if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
}

const HValue& HDBSearchResultCollection::PrevProperty() {
    ComputePage();
    return m_prev;
}
const HValue& HDBSearchResultCollection::NextProperty() {
    ComputePage();
    return m_next;
}
const HValue& HDBSearchResultCollection::PidProperty() {
    ComputePage();
    return m_pid;
}
const HValue& HDBSearchResultCollection::NidProperty() {
    ComputePage();
    return m_nid;
}
// The end of an index search is never looked up: the list pages move by Prev and Next only.
const HValue& HDBSearchResultCollection::LastProperty() { return HValue::Empty(); }
const HValue& HDBSearchResultCollection::HitCountProperty() {
    ComputePage();
    return m_answer(GetCount());
}
const HValue& HDBSearchResultCollection::PageProperty() { return m_pageNumber; }
const HValue& HDBSearchResultCollection::PageCountProperty() {
    if (m_pageRows <= 0) return HValue::Empty();
    const int64_t count = GetCount();
    // Rounds up: 25 rows at 10 a page give 34 / 10 = 3. An empty list gives 9 / 10 = 0, which is
    // raised to 1.
    return m_answer(std::max<int32_t>(1, static_cast<int32_t>((count + m_pageRows - 1) / m_pageRows)));
}
// The page number is only handed back by "Page"; "Head" and "HID" choose the rows, so the computed
// page stays valid.
void HDBSearchResultCollection::SetPage(const HValue& value) { m_pageNumber = value; }
void HDBSearchResultCollection::SetRows(const HValue& value) {
    m_pageRows = value.AsInt();
    m_pageComputed = false;
}
void HDBSearchResultCollection::SetHead(const HValue& value) {
    m_head = value;
    m_pageComputed = false;
}
void HDBSearchResultCollection::SetHid(const HValue& value) {
    m_hid = value;
    m_pageComputed = false;
}

HValue HDBSearchResultCollection::GetSortKey(HObject* record) const {
    if (m_sortKey.IsEmpty()) return record->GetProperty("RNumber");
    // The type is tested first because the sort key may also be a number, which is then read as a
    // field id below.
    if (m_sortKey.GetType() == kValueString && IsName(m_sortKey.GetString(), "m")) return record->GetProperty("MTime");
    // The row sets order by creation time under "c" as well; read as a field id it would be 0.
    if (m_sortKey.GetType() == kValueString && IsName(m_sortKey.GetString(), "c")) return record->GetProperty("CTime");
    HRecord* values = AsRecord(record);
    return values != nullptr ? values->GetValue(m_sortKey.AsInt()) : HValue();
}

bool HDBSearchResultCollection::Before(const HDBSearchResult& a, const HDBSearchResult& b) const {
    const int32_t c = a.CompareTo(b);
    // CompareTo ranks the greater row higher, so "greater stands first" yields the descending list
    // and reverse turns it round.
    return m_reverse ? c < 0 : c > 0;
}

bool HDBSearchResultCollection::Add(HObject* object) {
    if (AsRecord(object) == nullptr) return false;
    // The key is copied now, so a later change to the record does not move its row. Nothing looks
    // for an existing row: adding a record twice gives two rows.
    m_pending.push_back({GetSortKey(object), object->GetProperty("RNumber").AsInt(), object->GetID()});
    m_pageComputed = false;
    return true;
}

void HDBSearchResultCollection::Settle() {
    if (m_pending.empty()) return;
    auto before = [&](const HDBSearchResult& a, const HDBSearchResult& b) { return Before(a, b); };
    std::sort(m_pending.begin(), m_pending.end(), before);
    const size_t sorted = m_rows.size();
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    // Both halves are already sorted by the same rule, so one merge is enough; the old size marks
    // where the second half begins.
    std::inplace_merge(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(sorted), m_rows.end(), before);
}

int32_t HDBSearchResultCollection::Find(HObject* object) {
    Settle();
    if (m_rows.empty() || AsRecord(object) == nullptr) return -1;
    // The number can stay 0 because CompareTo looks only at key and id. The key is read from the
    // record as it is now, so a row is found only while its copied key still equals that.
    const HDBSearchResult probe{GetSortKey(object), 0, object->GetID()};
    auto at = std::partition_point(m_rows.begin(), m_rows.end(),
                                   [&](const HDBSearchResult& r) { return Before(r, probe); });
    // The partition point is merely the first row not before the probe, so equality still has to
    // be checked.
    if (at == m_rows.end() || at->CompareTo(probe) != 0) return -1;
    return static_cast<int32_t>(at - m_rows.begin());
}

int32_t HDBSearchResultCollection::FindNumber(int32_t number) {
    Settle();
    // Rows are ordered by key, not by record number, so this has to be a linear search.
    auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const HDBSearchResult& r) { return r.number == number; });
    return at == m_rows.end() ? -1 : static_cast<int32_t>(at - m_rows.begin());
}

// position must come from the settled list; a Settle in between could shift the rows.
void HDBSearchResultCollection::EraseAt(size_t position) {
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(position));
    m_pageComputed = false;
}

bool HDBSearchResultCollection::RemoveByID(int32_t number) {
    const int32_t at = FindNumber(number);
    if (at < 0) return false;
    EraseAt(static_cast<size_t>(at));
    return true;
}

bool HDBSearchResultCollection::Remove(HObject* object) {
    const int32_t at = Find(object);
    if (at < 0) return false;
    EraseAt(static_cast<size_t>(at));
    return true;
}

bool HDBSearchResultCollection::RemoveHead() {
    Settle();
    if (m_rows.empty()) return false;
    EraseAt(0);
    return true;
}

bool HDBSearchResultCollection::RemoveTail() {
    Settle();
    if (m_rows.empty()) return false;
    EraseAt(m_rows.size() - 1);
    return true;
}

void HDBSearchResultCollection::RemoveAll() {
    m_rows.clear();
    m_pending.clear();
    m_pageComputed = false;
}

bool HDBSearchResultCollection::ContainsID(int32_t number) { return FindNumber(number) >= 0; }
bool HDBSearchResultCollection::Contains(HObject* object) { return Find(object) >= 0; }

HObject* HDBSearchResultCollection::GetByID(int32_t number) {
    const int32_t at = FindNumber(number);
    return at < 0 ? nullptr : GetRecord(m_inner, number);
}

HObject* HDBSearchResultCollection::GetHead() {
    Settle();
    return m_rows.empty() ? nullptr : RecordAt(0);
}
HObject* HDBSearchResultCollection::GetTail() {
    Settle();
    return m_rows.empty() ? nullptr : RecordAt(m_rows.size() - 1);
}

HObject* HDBSearchResultCollection::RecordAt(size_t position) const {
    if (position >= m_rows.size()) throw HInvalidArgumentException(__FILE__, __LINE__);
    return GetRecord(m_inner, m_rows[position].number);
}

// Must be false for a leading run of rows and true for the rest, as ComputePage halves on it.
// Descending with head key 50 and HID 7, the row (50, id 9) is before the head, while (50, id 7)
// and (40, id 3) are at or past it.
bool HDBSearchResultCollection::AtOrPastHead(const HDBSearchResult& row) const {
    const int32_t c = CompareSortValues(row.key, m_head);
    if (c != 0) return m_reverse ? c > 0 : c < 0;
    if (m_hid.IsEmpty()) return true;
    // "NID" and "PID" give ids as signed numbers, so a large id comes out negative; the cast
    // restores it for the unsigned comparison.
    const uint32_t hid = static_cast<uint32_t>(m_hid.AsInt());
    return m_reverse ? row.id >= hid : row.id <= hid;
}

void HDBSearchResultCollection::ComputePage() {
    if (m_pageComputed) return;
    Settle();
    m_prev.Clear();
    m_next.Clear();
    m_pid.Clear();
    m_nid.Clear();
    m_pageFirst = m_pageEnd = 0;
    // Leaves m_pageComputed false, so HasMore answers false and an iteration yields nothing.
    if (m_rows.empty() || m_pageRows < 0) return;
    size_t first = 0;
    if (!m_head.IsEmpty() || !m_hid.IsEmpty()) {
        // The rows past the head form the tail of the list, so the first of them is found by
        // halving.
        auto at = std::partition_point(m_rows.begin(), m_rows.end(),
                                       [&](const HDBSearchResult& r) { return !AtOrPastHead(r); });
        // When no row is at or past the head, the list starts again from its first row.
        first = at == m_rows.end() ? 0 : static_cast<size_t>(at - m_rows.begin());
    }
    const size_t rows = static_cast<size_t>(m_pageRows);
    size_t end = m_rows.size();
    // A page size of 0 means everything from the first row on. With 25 rows, size 10 and first 10,
    // the page is rows 10 to 19 and "Next" names row 20; a page that ends exactly at the last row
    // leaves "Next" empty.
    if (rows != 0 && first + rows < m_rows.size()) {
        end = first + rows;
        m_next.SetLong(m_rows[end].number);
        m_nid.SetLong(static_cast<int32_t>(m_rows[end].id));
    }
    if (first > 0) {
        // Fewer rows before the page than a full page makes the previous page start at row 0:
        // first 4 with size 10 gives 0, not a wrapped unsigned number.
        const size_t prev = rows != 0 && first >= rows ? first - rows : 0;
        m_prev.SetLong(m_rows[prev].number);
        m_pid.SetLong(static_cast<int32_t>(m_rows[prev].id));
    }
    m_pageFirst = first;
    m_pageEnd = end;
    m_pageComputed = true;
}

// The collection is its own iterator with a single cursor, so a second call restarts a loop
// already under way.
HIterator* HDBSearchResultCollection::GetIterator() {
    ComputePage();
    m_cursor = m_pageFirst;
    return this;
}

// Adding or removing rows, or setting the page size or head, clears m_pageComputed and so ends a
// running loop until the page is computed again.
bool HDBSearchResultCollection::HasMore() { return m_pageComputed && m_cursor < m_pageEnd && m_cursor < m_rows.size(); }

HObject* HDBSearchResultCollection::Next() {
    if (!HasMore()) throw HServerException(HErrorCode::kObjectMissing);
    HObject* record = GetRecord(m_inner, m_rows[m_cursor].number);
    if (record == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The cursor moves only after the record was found, so a failed call leaves it on the same
    // row.
    ++m_cursor;
    return record;
}
