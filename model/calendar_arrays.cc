// The month grid and the list calendar: their shapes, filing by calendar day and month, and the
// template methods.
#include "model/calendar_arrays.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/index_search.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/views.h"
#include "objstore/created_objects.h"
#include "objstore/record.h"
#include "tktools/args.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The argument as a date and as an integer; absent arguments read as empty.
HDate DateArg(HArgs& args, int32_t i) { return i < args.GetCount() ? args.GetAt(i).AsDate() : HValue().AsDate(); }
int32_t IntArg(HArgs& args, int32_t i) { return i < args.GetCount() ? args.GetAt(i).AsInt() : 0; }

int32_t MonthNumber(const HDate& date) { return date.year * 12 + (date.month - 1); }

}  // namespace

// ---- The month grid ----

HDBCalendarRecordIDArray::HDBCalendarRecordIDArray(const HDate& date) {
    HDate first{};
    first.Set(date.year, date.month, 1);
    HDate last{};
    last.Set(date.year, date.month, first.GetDaysInMonth());
    // A date that is no calendar day has no weekday: its grid is the month's days alone.
    const int32_t firstWeekday = GregorianDayOfWeek(first), lastWeekday = GregorianDayOfWeek(last);
    const int32_t lead = firstWeekday < 0 ? 0 : firstWeekday;
    const int32_t trail = lastWeekday < 0 ? 0 : 6 - lastWeekday;
    m_start = first;
    for (int32_t i = 0; i < lead; ++i) m_start.SubtractDay();
    m_end = last;
    for (int32_t i = 0; i < trail; ++i) m_end.AddDay();
    SetTimeStamp(m_startStamp, m_start.year, m_start.month, m_start.day, 0, 0, 0);
    m_cells.resize(static_cast<size_t>(lead + first.GetDaysInMonth() + trail));
}

int32_t HDBCalendarRecordIDArray::CellOf(const HDate& date) const {
    if (!date.IsValidDate() || date.Compare(m_start) < 0 || date.Compare(m_end) > 0) return -1;
    return static_cast<int32_t>(DayNumber(date) - DayNumber(m_start));
}

bool HDBCalendarRecordIDArray::File(const HDate& date, int32_t record) {
    // The fill files in date order, dozens of records to a day: the day's cell is worked out
    // once for them.
    const bool sameDay = date.year == m_lastDate.year && date.month == m_lastDate.month && date.day == m_lastDate.day;
    if (m_lastCell < 0 || !sameDay) {
        m_lastCell = CellOf(date);
        m_lastDate = date;
    }
    const int32_t cell = m_lastCell;
    if (cell < 0) return false;
    m_cells[static_cast<size_t>(cell)].push_back(record);
    return true;
}

int32_t HDBCalendarRecordIDArray::GetRecordCount(const HDate& date) {
    const int32_t cell = CellOf(date);
    return cell < 0 ? 0 : static_cast<int32_t>(m_cells[static_cast<size_t>(cell)].size());
}

int32_t HDBCalendarRecordIDArray::GetRecordID(const HDate& date, int32_t position) {
    const int32_t cell = CellOf(date);
    if (cell < 0) return 0;
    const std::vector<int32_t>& records = m_cells[static_cast<size_t>(cell)];
    return position >= 0 && position < static_cast<int32_t>(records.size()) ? records[static_cast<size_t>(position)] : 0;
}

const HValue& HDBCalendarRecordIDArray::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCalendarRecordIDArray> kRows[] = {
        {"GetRecordCount", &HDBCalendarRecordIDArray::RecordCountMethod},
        {"GetRecordID", &HDBCalendarRecordIDArray::RecordIDMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBCalendarRecordIDArray::RecordCountMethod(HArgs& args) {
    return m_answer(GetRecordCount(DateArg(args, 0)));
}

const HValue& HDBCalendarRecordIDArray::RecordIDMethod(HArgs& args) {
    return m_answer(GetRecordID(DateArg(args, 0), IntArg(args, 1)));
}

// ---- The list calendar ----

void CheckCalendarMonthCount(const HDate& start, int32_t months) {
    constexpr int64_t kLastMonth = int64_t{32767} * 12 + 11;
    const int64_t first = int64_t{start.year} * 12 + (start.month - 1);
    if (months < 1 || first + months - 1 > kLastMonth) throw HServerException(HErrorCode::kInvalidArgument);
}

HDBCalendarListRecordIDArray::HDBCalendarListRecordIDArray(const HDate& date, int32_t months) {
    CheckCalendarMonthCount(date, months);
    m_start.Set(date.year, date.month, 1);
    m_end = m_start;
    for (int32_t i = 0; i < months; ++i) m_end.AddMonth(1);
    m_slots.resize(static_cast<size_t>(months));
}

int32_t HDBCalendarListRecordIDArray::SlotOf(const HDate& date) const {
    // Counted in months, not against the end date: a list that ends in the last month a date
    // can hold has no end date after it.
    if (!date.IsValidDate()) return -1;
    const int32_t slot = MonthNumber(date) - MonthNumber(m_start);
    return slot >= 0 && slot < static_cast<int32_t>(m_slots.size()) ? slot : -1;
}

bool HDBCalendarListRecordIDArray::File(const HDate& date, int32_t record) {
    const int32_t slot = SlotOf(date);
    if (slot < 0) return false;
    m_slots[static_cast<size_t>(slot)].push_back(record);
    return true;
}

int32_t HDBCalendarListRecordIDArray::GetMonthCount() { return static_cast<int32_t>(m_slots.size()); }

int32_t HDBCalendarListRecordIDArray::GetRecordCount(int32_t month) {
    if (month < 0 || month >= GetMonthCount()) return 0;
    return static_cast<int32_t>(m_slots[static_cast<size_t>(month)].size());
}

int32_t HDBCalendarListRecordIDArray::GetRecordID(int32_t month, int32_t position) {
    if (month < 0 || month >= GetMonthCount()) return 0;
    const std::vector<int32_t>& records = m_slots[static_cast<size_t>(month)];
    if (position < 0 || position >= static_cast<int32_t>(records.size()))
        throw HInvalidArgumentException("CalendarArrays", __LINE__);
    return records[static_cast<size_t>(position)];
}

const HValue& HDBCalendarListRecordIDArray::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCalendarListRecordIDArray> kRows[] = {
        {"GetMonthCount", &HDBCalendarListRecordIDArray::MonthCountMethod},
        {"GetRecordCount", &HDBCalendarListRecordIDArray::RecordCountMethod},
        {"GetRecordID", &HDBCalendarListRecordIDArray::RecordIDMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBCalendarListRecordIDArray::MonthCountMethod(HArgs&) { return m_answer(GetMonthCount()); }

const HValue& HDBCalendarListRecordIDArray::RecordCountMethod(HArgs& args) {
    return m_answer(GetRecordCount(IntArg(args, 0)));
}

const HValue& HDBCalendarListRecordIDArray::RecordIDMethod(HArgs& args) {
    return m_answer(GetRecordID(IntArg(args, 0), IntArg(args, 1)));
}

// ---- Filling from a library ----

namespace {

constexpr int32_t kPageRows = 1000;

// Files a record under its date; false when the date lies outside the array.
using FileFn = std::function<bool(const HDate&, int32_t)>;
// Whether the array has a place for a record of the day.
using TakesFn = std::function<bool(const HDate&)>;

// Where one page of the walk starts, and what it walks: the row-set order ("c", "m" or the
// field id), the field of a field key, and the key of the first record of the page.
struct CalendarWalk {
    std::string order;
    int32_t fid = 0;
    HValue head;
    int32_t headId = 0;
};

HDBView* RequireView(HObject* inner, int32_t viewId) {
    HDBViews* views = GetViews(inner);
    HDBView* view = views != nullptr ? views->GetView(viewId) : nullptr;
    if (view == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return view;
}

// The walk of the view's date key from the first day; false when the array stays empty.
bool PrepareWalk(HObject* inner, HDBView& view, const HDate& first, bool emptyKeyIsCTime, CalendarWalk& walk) {
    HValue key = view.GetDateFID();
    if (key.IsEmpty() && emptyKeyIsCTime) key.SetString("CTime");
    if (key.IsEmpty()) return false;
    if (key.GetType() == kValueString) {
        if (IsName(key.GetString(), "CTime"))
            walk.order = "c";
        else if (IsName(key.GetString(), "MTime"))
            walk.order = "m";
        else
            return false;
        time_t midnight = 0;
        if (!SetTimeStamp(midnight, first.year, first.month, first.day, 0, 0, 0)) return false;
        walk.head.SetTimeStamp(midnight);
        return true;
    }
    HDBField* field = GetFieldById(inner, key.AsInt());
    if (field == nullptr || field->IsReadable() == 0) return false;
    switch (HDBIndexSearch::KeyType(inner, field)) {
        case FieldType::kDate: walk.head.SetDate(first); break;
        case FieldType::kDateTime: {
            HDateTime start{};
            start.Set(first.year, first.month, first.day, 0, 0, 0, 0);
            walk.head.SetDateTime(start);
            break;
        }
        default: return false;
    }
    walk.fid = key.AsInt();
    walk.order = std::to_string(walk.fid);
    return true;
}

// The key of a record in the walk's index.
HValue KeyOf(HObject* record, const CalendarWalk& walk) {
    if (walk.order == "c") return record->GetProperty("CTime");
    if (walk.order == "m") return record->GetProperty("MTime");
    HRecord* values = AsRecord(record);
    return values != nullptr ? values->GetValue(walk.fid) : HValue();
}

// The stored query of the id; kObjectMissing when the list or the query is missing.
HObject* RequireQuery(HObject* inner, int32_t queryId) {
    HCollection* queries = AsCollection(inner->GetObject("Queries"));
    HObject* query = queries != nullptr ? queries->GetByID(queryId) : nullptr;
    if (query == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return query;
}

// Files one page of records in date order; true when another page follows (the store was
// released for it and the walk moved on to its first record).
bool FillPage(int32_t library, int32_t queryId, CalendarWalk& walk, const FileFn& file) {
    HObject* inner = GetDatabaseInner(library, true);
    HDBField* field = nullptr;
    if (walk.fid != 0 && (field = GetFieldById(inner, walk.fid)) == nullptr) return false;
    std::unique_ptr<HDBCalendarDateGetters::Reader> reader =
        HDBCalendarDateGetters::Require().OpenReader(walk.order.c_str(), field);
    HObject* query = queryId != 0 ? RequireQuery(inner, queryId) : nullptr;
    HObject* rowSet = OpenRecordRowSet(inner, library, walk.order.c_str(), true, 0, 0, query, nullptr, kRightRead, true);
    if (rowSet == nullptr) return false;
    rowSet->SetProperty("Head", walk.head);
    rowSet->SetProperty("HID", walk.headId != 0 ? LongValue(walk.headId) : HValue());
    rowSet->SetProperty("Rows", LongValue(kPageRows));
    HCollection* rows = AsCollection(rowSet);
    if (rows == nullptr) return false;
    for (HIterator* it = rows->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* record = it->Next();
        if (record == nullptr) return false;
        const HValue value = reader->GetValue(record);
        // Empty values and the records after the range sort after those inside it.
        if (value.IsEmpty() || !file(value.AsDate(), record->GetProperty("RNumber").AsInt())) return false;
    }
    const HValue next = rowSet->GetProperty("Next");
    HObject* nextRecord = next.IsEmpty() ? nullptr : GetRecord(inner, next.AsInt());
    if (nextRecord == nullptr) return false;
    walk.head = KeyOf(nextRecord, walk);
    walk.headId = rowSet->GetProperty("NID").AsInt();
    reader.reset();
    // The next page opens the store again: memory stays bounded by one page of records.
    ReleaseDatabase(library);
    return true;
}

// One entry of the index walked: its record, its day, and the record's number once read.
struct KeyedRecord {
    uint32_t id = 0;
    HDate day{};
    int32_t number = 0;
    bool found = false;
};

// The entries taken from the index before their records are read: bounds the memory of a long
// list calendar.
constexpr size_t kKeyedBatch = 4096;

// Reads the numbers of the batch's records in identifier order: records lie in the file, and
// identifiers in the pages of the store's index, in about that order, so each page of the
// identifier index is searched while it is at hand and the file is read forwards.
void ReadNumbers(HDatabase& store, std::vector<KeyedRecord>& batch, std::vector<std::pair<uint32_t, uint32_t>>& byId) {
    byId.clear();
    for (size_t i = 0; i < batch.size(); ++i) byId.emplace_back(batch[i].id, static_cast<uint32_t>(i));
    std::sort(byId.begin(), byId.end());
    HValue number;
    for (const auto& [id, at] : byId) {
        KeyedRecord& keyed = batch[at];
        keyed.found = store.ReadStoredProperty(keyed.id, HDBRecord::kClassTag, "RNumber", number) != 0;
        keyed.number = number.AsInt();
    }
}

// Files the index's entries from the walk's place on by their keys, each under its record's
// number, up to the first entry of an existing record that the array does not take (entries
// whose record is missing are passed over, wherever their key lies). Only the number is read of
// a record and nothing is loaded: a month costs its index entries and one small read per
// record. Nothing changes the tree during the fill, so each leaf's entries are taken in a row.
void FileIndexKeys(HDBIndexMap& index, HBTreeWalk& at, const TakesFn& takes, const FileFn& file) {
    HDatabase& store = *index.TreeStore();
    std::vector<KeyedRecord> batch;
    std::vector<std::pair<uint32_t, uint32_t>> byId;
    batch.reserve(kKeyedBatch);
    byId.reserve(kKeyedBatch);
    HValue number;
    // Runs of entries share a day: the array is asked once for each run.
    HDate lastDay{};
    bool lastTaken = false, asked = false;
    for (;;) {
        batch.clear();
        // The first entry past the range (0: none met).
        uint32_t past = 0;
        while (past == 0 && batch.size() < kKeyedBatch && index.Settle(at, 0)) {
            HDBIndexMap::Node* leaf = index.LoadNode(at.path.back().node, 0);
            int32_t pos = at.path.back().pos;
            for (; pos < leaf->Size() && batch.size() < kKeyedBatch; ++pos) {
                const HDBIndexItem& entry = leaf->At(pos);
                const uint32_t id = entry.GetID();
                if (id == 0) continue;
                // Empty keys and the records after the range sort after those inside it.
                HDate day{};
                if (!entry.m_key.IsEmpty()) {
                    day = entry.m_key.AsDate();
                    if (!asked || day.year != lastDay.year || day.month != lastDay.month || day.day != lastDay.day) {
                        lastTaken = takes(day);
                        lastDay = day;
                        asked = true;
                    }
                }
                if (entry.m_key.IsEmpty() || !lastTaken) {
                    past = id;
                    ++pos;
                    break;
                }
                batch.push_back({id, day});
            }
            at.path.back().pos = pos;
        }
        ReadNumbers(store, batch, byId);
        for (const KeyedRecord& keyed : batch)
            if (keyed.found && !file(keyed.day, keyed.number)) return;
        if (past != 0) {
            // The walk ends at the first record there is past the range.
            if (store.ReadStoredProperty(past, HDBRecord::kClassTag, "RNumber", number)) return;
        } else if (batch.size() < kKeyedBatch) {
            return;  // the index ended
        }
    }
}

// Files the records of the walk's index from its head on, reading index entries only up to the
// first record the array does not take: the grid costs what it shows, not a page of 1000 rows
// and the page before it. Each record is dropped again once filed unless something else holds
// it, so memory stays bounded as with the paged walk. False when the map the user may read is no
// index (the paged walk then answers).
bool FillRange(int32_t library, CalendarWalk& walk, const TakesFn& takes, const FileFn& file) {
    HObject* inner = GetDatabaseInner(library, true);
    HDBField* field = nullptr;
    if (walk.fid != 0 && (field = GetFieldById(inner, walk.fid)) == nullptr) return true;
    HObject* map = GetRecordMap(inner, library, walk.order.c_str(), kRightRead);
    if (map == nullptr) return true;
    auto* index = dynamic_cast<HDBIndexMap*>(map);
    if (index == nullptr) return false;
    if (!index->LoadRoot()) return true;
    std::unique_ptr<HDBCalendarDateGetters::Reader> reader =
        HDBCalendarDateGetters::Require().OpenReader(walk.order.c_str(), field);
    index->SetProperty("CanDeactivate", LongValue(1));
    HDatabase* store = index->TreeStore();
    HBTreeWalk at;
    index->FindFirst(at, walk.head, 0, 0);
    if (reader->ReadsIndexKey()) {
        FileIndexKeys(*index, at, takes, file);
        return true;
    }
    while (index->Settle(at, 0)) {
        const uint32_t id = index->Step(at, 0).GetID();
        int32_t loaded = 0;
        HPersist* record = id != 0 ? store->LoadObject(id, &loaded) : nullptr;
        if (record == nullptr) continue;
        const HValue value = reader->GetValue(record);
        // Empty values and the records after the range sort after those inside it.
        const bool filed = !value.IsEmpty() && file(value.AsDate(), record->GetProperty("RNumber").AsInt());
        if (loaded != 0) record->Unload();
        if (!filed) break;
    }
    return true;
}

void Fill(int32_t library, int32_t queryId, int32_t viewId, const HDate& first, bool emptyKeyIsCTime,
          const TakesFn& takes, const FileFn& file) {
    HObject* inner = GetDatabaseInner(library, true);
    CalendarWalk walk;
    if (!PrepareWalk(inner, *RequireView(inner, viewId), first, emptyKeyIsCTime, walk)) return;
    // A stored query filters through the row set's search.
    if (queryId == 0 && FillRange(library, walk, takes, file)) return;
    while (FillPage(library, queryId, walk, file)) {
    }
}

}  // namespace

HDBCalendarRecordIDArray* HDBCalendarRecordIDArrayFactory::Create(int32_t library, int32_t queryId, int32_t viewId,
                                                                  const HDate& date) {
    auto grid = std::make_unique<HDBCalendarRecordIDArray>(date);
    HDBCalendarRecordIDArray& array = *grid;
    Fill(library, queryId, viewId, array.GetStartDate(), false, [&array](const HDate& day) { return array.Takes(day); },
         [&array](const HDate& day, int32_t record) { return array.File(day, record); });
    return GetRequestCreatedObjects().Add(std::move(grid));
}

HDBCalendarListRecordIDArray* HDBCalendarListRecordIDArrayFactory::Create(int32_t library, int32_t queryId,
                                                                          int32_t viewId, const HDate& date,
                                                                          int32_t months) {
    if (months == 0) months = RequireView(GetDatabaseInner(library, true), viewId)->GetDateUnit();
    auto list = std::make_unique<HDBCalendarListRecordIDArray>(date, months);
    HDBCalendarListRecordIDArray& array = *list;
    Fill(library, queryId, viewId, array.GetStartDate(), true, [&array](const HDate& day) { return array.Takes(day); },
         [&array](const HDate& day, int32_t record) { return array.File(day, record); });
    return GetRequestCreatedObjects().Add(std::move(list));
}
