// Row sets over a library's maps and the whole-library record operations.
#include "model/record_maps.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/index_search.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/search_results.h"
#include "model/search_condition.h"
#include "model/stopped_work.h"
#include "model/user_directory.h"
#include "objstore/btree_cursor.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The map of all records for the order; null when missing.
HObject* LibraryMap(HObject* inner, const char* order) {
    if (order == nullptr || *order == '\0') return inner->GetObject("Records");
    if (std::string(order) == "m") return inner->GetObject("WhatsNew");
    if (std::string(order) == "c") return inner->GetObject("CreateTimeIndex");
    if (std::string(order) == "k") return inner->GetObject("CommentTimeIndex");
    HDBField* field = GetFieldById(inner, std::atoi(order));
    return field != nullptr ? field->GetObject("Index") : nullptr;
}

HObject* OwnMap(HObject* inner, const char* order) {
    HObject* mine = GetMyCreatorRecords(inner);
    if (mine == nullptr) return nullptr;
    if (order == nullptr || *order == '\0') return GetCreatorCopyIndex(mine, "Records");
    if (std::string(order) == "m") return GetCreatorCopyIndex(mine, "WhatsNew");
    if (std::string(order) == "c") return GetCreatorCopyIndex(mine, "CreateTime");
    // The creator copies keep no comment times.
    if (std::string(order) == "k") return nullptr;
    return GetCreatorCopyIndex(mine, order);
}

// The order as the list may follow it: an order whose index is being rebuilt (or whose field's
// values are being converted) would show only the records entered so far, so the list goes by
// record number until the index is whole again.
const char* ReadyOrder(HObject* inner, const char* order) {
    if (order == nullptr || *order == '\0' || std::string(order) == "m" || std::string(order) == "k") return order;
    // Only a mark of an unfinished rebuild turns the order aside: what a list does without the
    // index at all stays as it was.
    if (std::string(order) == "c") return !HasCreateTimeIndex(inner) || IsCreateTimeIndexReady(inner) ? order : "";
    HDBField* field = GetFieldById(inner, std::atoi(order));
    const bool unfinished = field != nullptr && (field->GetProperty(kIndexRebuilding).AsInt() != 0 ||
                                                 !field->GetProperty(kTypeChanging).IsEmpty());
    return unfinished ? "" : order;
}

// Whether the order names a field whose index holds texts.
bool OrdersByTextKeys(HObject* inner, const char* order) {
    if (order == nullptr || *order == '\0' || std::string(order) == "m" || std::string(order) == "c" ||
        std::string(order) == "k")
        return false;
    HDBField* field = GetFieldById(inner, std::atoi(order));
    return field != nullptr && HDBIndexSearch::HoldsTextKeys(HDBIndexSearch::KeyType(inner, field));
}

// The start record's key in the map of the order.
HValue StartKey(HObject* inner, HObject* record, const char* order) {
    if (std::string(order) == "m") return record->GetProperty("MTime");
    if (std::string(order) == "c") return record->GetProperty("CTime");
    if (std::string(order) == "k") return record->GetProperty("LatestCommentTime");
    return AsRecord(record)->GetValue(std::atoi(order));
}

void EmptyMap(HObject* object) {
    if (HCalendar* map = AsDWordMap(object)) map->RemoveAll();
}

}  // namespace

namespace {

bool IsPlainDate(const char* text) {
    HDate date;
    return ParseDate(text, date) != 0;
}

// A date alone names a whole day to the search conditions, while the index holds exact
// date-times: only a date with a time takes the index route.
bool IsFullDateTime(const char* text) {
    HDateTime stamp;
    return ParseDateTime(text, stamp, true) != 0;
}

bool HasSeconds(HDBField* field) { return !field->GetProperty("Second").IsEmpty(); }

// Places the index route's collection on the page that starts at the record and item.
void PlaceIndexRoute(HDBSearchResultCollection* result, HObject* inner, const char* order, int32_t startRecord,
                     uint32_t startItemId) {
    HObject* start = startRecord != 0 ? GetRecord(inner, startRecord) : nullptr;
    if (start == nullptr) {
        result->SetProperty("Head", HValue::Empty());
    } else if (order == nullptr || *order == '\0') {
        result->SetProperty("Head", start->GetProperty("RNumber"));
    } else if (std::string(order) == "c") {
        result->SetProperty("Head", start->GetProperty("CTime"));
    } else {
        result->SetProperty("Head", result->GetSortKey(start));
    }
    result->SetProperty("HID", startItemId != 0 ? LongValue(static_cast<int32_t>(startItemId)) : HValue::Empty());
}

// Places a map's row set on the page that starts at the record and item: a record number in
// the records map, the record's key with its item in an index.
void PlaceMapRowSet(HObject* rowSet, HObject* inner, const char* order, int32_t startRecord, uint32_t startItemId) {
    const bool ordered = order != nullptr && *order != '\0';
    HValue head, hid;
    if (!ordered) {
        if (startRecord != 0) head = LongValue(startRecord);
    } else if (startRecord != 0) {
        if (HObject* start = GetRecord(inner, startRecord)) {
            head = StartKey(inner, start, order);
            rowSet->SetProperty("Seek", LongValue(1));
            if (startItemId != 0) hid = LongValue(static_cast<int32_t>(startItemId));
        }
    }
    rowSet->SetProperty("Head", head);
    rowSet->SetProperty("HID", hid);
}

// The index route of OpenRecordRowSet: the collection paged like the map's row set.
HObject* OpenIndexRoute(HObject* inner, const char* order, bool ascending, int32_t startRecord, uint32_t startItemId,
                        HObject* query, int32_t right, bool rawNumbering) {
    HValue sortKey;
    if (order != nullptr && *order != '\0') sortKey.SetString(order);
    // The collection runs descending unless reversed, as a map walks from its end unless its
    // reversal is cleared: "ascending" is the collection's reversal.
    HDBSearchResultCollection* result = OpenQueryIndexRowSet(inner, query, sortKey, ascending, right, rawNumbering);
    ApplyUserRowCount(result);
    PlaceIndexRoute(result, inner, order, startRecord, startItemId);
    return result;
}

}  // namespace

bool CanUseIndexForQuery(HObject* inner, HObject* query) {
    return CanUseIndexForCondition(inner, SoleConditionItem(query));
}

bool CanUseIndexForCondition(HObject* inner, HObject* item) {
    if (inner == nullptr || item == nullptr || !IsName(item->GetProperty("Expr").AsString(), "EQ")) return false;
    HDBField* field = GetFieldById(inner, item->GetProperty("FID").AsInt());
    if (field == nullptr) return false;
    const HValue text = item->GetProperty("Text");
    if (text.IsEmpty()) return false;
    // A TimeCalc field is keyed by its result kind.
    switch (HDBIndexSearch::KeyType(inner, field)) {
        // The relative-date words ("Day" among them) name ranges that no single key holds.
        case FieldType::kDate: if (!IsPlainDate(text.AsString())) return false; break;
        case FieldType::kTime: if (!HasSeconds(field)) return false; break;
        case FieldType::kDateTime: if (!IsFullDateTime(text.AsString()) || !HasSeconds(field)) return false; break;
        // A user is found by his present name, and records keep the name they were saved with.
        case FieldType::kUser: return false;
        default: break;
    }
    return IsFieldIndexReady(field);
}

void ApplyUserRowCount(HObject* rowSet) {
    int32_t rows = 20;
    if (HDBUserDirectory::Require().GetCurrentUserId() != 0) {
        // A user whose own store cannot be read gets the usual count.
        HObject* system = HDBLibraryServices::Require().GetSystemObject();
        HObject* settings = system != nullptr && system->GetObject("Profile") != nullptr ? GetUserDBProfile() : nullptr;
        const int32_t stored = settings != nullptr ? settings->GetProperty("Rows").AsInt() : 0;
        if (stored >= 1 && stored <= 100) rows = stored;
    }
    rowSet->SetProperty("Rows", LongValue(rows));
}

int32_t RecordRightScope(HObject* inner, int32_t library, int32_t right) {
    switch (right) {
        case 1:
            if (CanRead(inner) || CanEditDatabaseById(library)) return 1;
            return CreatorCanRead(inner) ? 0 : -1;
        case 2: return CanWrite(inner) ? 1 : (CreatorCanWrite(inner) ? 0 : -1);
        case 8: return CanDelete(inner) ? 1 : (CreatorCanDelete(inner) ? 0 : -1);
        case 15: return 1;
        default: return -1;
    }
}

HObject* GetRecordMap(HObject* inner, int32_t library, const char* order, int32_t right) {
    if (inner == nullptr || inner->GetObject("Fields") == nullptr) return nullptr;
    const int32_t scope = RecordRightScope(inner, library, right);
    if (scope < 0) return nullptr;
    order = ReadyOrder(inner, order);
    HObject* mapObject = scope == 1 ? LibraryMap(inner, order) : OwnMap(inner, order);
    return AsDWordMap(mapObject) != nullptr ? mapObject : nullptr;
}

HObject* OpenRecordRowSet(HObject* inner, int32_t library, const char* order, bool ascending, int32_t startRecord,
                          uint32_t startItemId, HObject* condition, const char* searchText, int32_t right, bool scan,
                          bool rawNumbering, bool reverse) {
    if (inner == nullptr) return nullptr;
    order = ReadyOrder(inner, order);
    if (OrdersByTextKeys(inner, order)) {
        // The indexes keep texts in descending order (stores rely on it): the walk turns round,
        // so that ascending is A to Z here as it is smallest first for every other key.
        const bool smallestFirst = ascending;
        ascending = !smallestFirst;
        reverse = smallestFirst;
    }
    // The comment-time order walks its own index, which holds only the records with comments:
    // the query is then searched along it instead of through a field's index.
    const bool byComment = order != nullptr && std::string(order) == "k";
    // A creator's own records while the creator index is being rebuilt: the half index is not
    // read, the library's map is walked for the records that are his.
    const bool ownWalked = inner->GetObject("Fields") != nullptr && !IsCreatorIndexReady(inner) &&
                           RecordRightScope(inner, library, right) == 0;
    const int32_t user = ownWalked ? HDBUserDirectory::Require().GetCurrentUserId() : 0;
    if (ownWalked && user == 0) return nullptr;
    if (condition != nullptr && !byComment && !ownWalked && CanUseIndexForQuery(inner, condition))
        return OpenIndexRoute(inner, order, ascending, startRecord, startItemId, condition, right, rawNumbering);
    HObject* mapObject = ownWalked ? LibraryMap(inner, order) : GetRecordMap(inner, library, order, right);
    if (AsDWordMap(mapObject) == nullptr) return nullptr;
    if (ascending) mapObject->SetProperty("Reverse", LongValue(0));
    if (reverse) mapObject->SetProperty("Reverse", LongValue(1));
    HObject* rowSet = mapObject->GetObject("RowSet");
    if (rowSet == nullptr) return nullptr;
    rowSet->SetProperty("DID", LongValue(library));
    rowSet->SetProperty("Creator", LongValue(ownWalked ? user : 0));
    // The row set lives in its map for the whole request: a position left by an earlier use
    // (the last page of a batch walk) must not carry over into this one.
    PlaceMapRowSet(rowSet, inner, order, startRecord, startItemId);
    if (!scan) ApplyUserRowCount(rowSet);
    if (condition != nullptr || (searchText != nullptr && *searchText != '\0')) {
        mapObject->SetProperty("CanDeactivate", LongValue(1));
        rowSet->SetProperty("Access", LongValue(1));
        if (condition != nullptr) {
            rowSet->SetObject("Fields", inner->GetObject("Fields"));
            rowSet->SetObject("SearchExpr", condition);
            // A comparison on an indexed number: the index names the records worth loading.
            std::vector<uint32_t> candidates;
            auto* narrowed = dynamic_cast<HWalkCandidates*>(rowSet);
            if (narrowed != nullptr && ReadComparisonCandidates(inner, condition, candidates))
                narrowed->SetCandidates(std::move(candidates));
        } else {
            HValue text;
            text = searchText;
            rowSet->SetProperty("SearchText", text);
        }
    }
    if (scan) {
        mapObject->SetProperty("CanDeactivate", LongValue(1));
        mapObject->SetProperty("CanIterate", LongValue(1));
        // A walk of every row: without a page size of its own the row set would keep the page
        // of an earlier use in this request, or none at all.
        rowSet->SetProperty("Rows", LongValue(std::numeric_limits<int32_t>::max()));
    }
    return rowSet;
}

int32_t TurnRecordRowSetPages(HObject* inner, HObject* rowSet, const char* order, int32_t pages) {
    if (inner == nullptr || rowSet == nullptr) return 0;
    order = ReadyOrder(inner, order);
    auto* indexRoute = dynamic_cast<HDBSearchResultCollection*>(rowSet);
    // The pages passed are not shown: a filtered walk lets go of the records it loaded for them.
    auto* passing = dynamic_cast<HPassingWalk*>(rowSet);
    if (passing != nullptr) passing->SetPassing(true);
    struct Shown {
        HPassingWalk* walk;
        ~Shown() {
            if (walk != nullptr) walk->SetPassing(false);
        }
    } shown{passing};
    int32_t turned = 0;
    // Each turn reads the page the way the pager's "next" link would and starts the next one at
    // its "Next": a jump lands where as many clicks would, whatever filter or order the row set
    // has. The walk ends at the last page, which has no "Next".
    while (turned < pages) {
        const int32_t next = rowSet->GetProperty("Next").AsInt();
        const uint32_t nextItem = static_cast<uint32_t>(rowSet->GetProperty("NID").AsInt());
        if (next == 0) break;
        if (indexRoute != nullptr)
            PlaceIndexRoute(indexRoute, inner, order, next, nextItem);
        else
            PlaceMapRowSet(rowSet, inner, order, next, nextItem);
        ++turned;
    }
    return turned;
}

void ClearRecordsCore(int32_t library, HObject* inner, bool resetNumbering) {
    EmptyMap(inner->GetObject("CreateTimeIndex"));
    EmptyMap(GetOrCreateChild(inner, "WhatsNew", HDBIndexMap::kClassTag));
    EmptyMap(inner->GetObject("CommentTimeIndex"));
    for (HDBField* field : ListFields(inner)) {
        if (resetNumbering && field->GetType() == FieldType::kNumbering)
            field->SetProperty("NextNumber", field->GetProperty("Start"));
        if (HasFieldIndex(field)) EmptyMap(field->GetObject("Index"));
    }
    // The creator copies go with the records: kept, they collide with the next records of the
    // same numbers.
    EmptyMap(inner->GetObject("CreatorIndex"));
    EmptyMap(GetOrCreateChild(inner, "Records", HDBRecords::kClassTag));
    HDBLibraryServices::Require().QueueAttachmentFolderRemoval(library);
    inner->RemoveProperty("LastNumber");
    // Nothing a stopped run took in is left.
    EndUnfinishedMerge(inner);
    EndAllImportRuns(inner);
    EndAllWalkRuns(inner);
}

void ClearRecords(int32_t library, bool resetNumbering) {
    ClearRecordsCore(library, GetDatabaseInner(library, false), resetNumbering);
}

void NumberExistingRecords(const HDBLibraryAccess& library, int32_t fid) {
    HObject* inner = library.fetchInner();
    if (GetFieldById(inner, fid) == nullptr) return;
    HDBWalkRun run;
    run.kind = kNumberingRun;
    run.fid = fid;
    // A numbering stopped part way goes on after the last record it numbered: the records before
    // keep their numbers and the field's counter goes on from where it stood.
    const bool continued = ContinueWalkRun(inner, run);
    // The mark keeps (as its "Head") the last record number the library had when the numbering
    // began. A record added since got its number from the counter when it was made: that number
    // stays, or the record would be numbered twice and its first number left unused. A mark
    // without it (none kept) leaves every numbered record as it is.
    if (!continued) run.head = inner->GetProperty("LastNumber").AsInt();
    const int32_t began = run.head;
    int32_t done = run.count;
    WalkRecordsFrom(
        library, run.last + 1,
        [fid, began, &done](HObject* at, HObject* record) {
            const bool addedSince = began == 0 || record->GetProperty("RNumber").AsInt() > began;
            if (addedSince && !AsRecord(record)->GetValue(fid).IsEmpty()) return;
            HDBField* field = GetFieldById(at, fid);
            const bool indexed = HasFieldIndex(field);
            HValue old;
            if (indexed) old = AsRecord(record)->GetValue(fid);
            AssignNextNumber(record, field);
            TouchRecord(at, record, false);
            if (indexed) UpdateFieldIndex(at, field, record, old, false);
            ++done;
        },
        [&](HObject* at, int32_t last) {
            run.last = last;
            run.count = done;
            MarkWalkRun(at, run);
        });
    EndWalkRun(library.fetchInner(), run);
}

void NumberExistingRecords(int32_t library, int32_t fid) { NumberExistingRecords(LibraryAccessOf(library), fid); }

void RemoveDisallowedUrlValues(const HDBLibraryAccess& library) {
    WalkRecordsInBatches(library, [](HObject* inner, HObject* record) {
        HRecord* values = AsRecord(record);
        for (HDBField* field : ListFields(inner)) {
            if (field->GetType() != FieldType::kURL) continue;
            const int32_t fid = static_cast<int32_t>(field->GetID());
            const HValue old = values->GetValue(fid);
            if (old.IsEmpty() || IsAllowedUrlScheme(old.AsString(), true)) continue;
            values->RemoveValue(fid);
            // The index follows, or it keeps the address under which no record is any more.
            if (HasFieldIndex(field)) UpdateFieldIndex(inner, field, record, old, false);
        }
    });
}
