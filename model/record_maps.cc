// Row sets over a library's maps and the whole-library record operations.
#include "model/record_maps.h"

#include <cstdlib>
#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/user_directory.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "tktools/value.h"

namespace {


// The map of all records for the order; null when missing.
HObject* LibraryMap(HObject* inner, const char* order) {
    if (order == nullptr || *order == '\0') return inner->GetObject("Records");
    if (std::string(order) == "m") return inner->GetObject("WhatsNew");
    if (std::string(order) == "c") return inner->GetObject("CreateTimeIndex");
    HDBField* field = GetFieldById(inner, std::atoi(order));
    return field != nullptr ? field->GetObject("Index") : nullptr;
}

HObject* OwnMap(HObject* inner, const char* order) {
    HObject* mine = GetMyCreatorRecords(inner);
    if (mine == nullptr) return nullptr;
    if (order == nullptr || *order == '\0') return GetCreatorCopyIndex(mine, "Records");
    if (std::string(order) == "m") return GetCreatorCopyIndex(mine, "WhatsNew");
    if (std::string(order) == "c") return GetCreatorCopyIndex(mine, "CreateTime");
    return GetCreatorCopyIndex(mine, order);
}

// 1 all records, 0 the user's own, -1 none.
int32_t RecordScope(HObject* inner, int32_t library, int32_t right) {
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

// The start record's key in the map of the order.
HValue StartKey(HObject* inner, HObject* record, const char* order) {
    if (std::string(order) == "m") return record->GetProperty("MTime");
    if (std::string(order) == "c") return record->GetProperty("CTime");
    return AsRecord(record)->GetValue(std::atoi(order));
}

void EmptyMap(HObject* object) {
    if (HCalendar* map = AsDWordMap(object)) map->RemoveAll();
}

}  // namespace

bool CanUseIndexForQuery(HObject*, HObject*) { return false; }

void ApplyUserRowCount(HObject* rowSet) {
    int32_t rows = 20;
    if (HDBUserDirectory::Require().GetCurrentUserId() != 0) {
        HObject* settings = GetUserDBProfile();
        const int32_t stored = settings != nullptr ? settings->GetProperty("Rows").AsInt() : 0;
        if (stored >= 1 && stored <= 100) rows = stored;
    }
    rowSet->SetProperty("Rows", LongValue(rows));
}

HObject* OpenRecordRowSet(HObject* inner, int32_t library, const char* order, bool ascending, int32_t startRecord,
                          uint32_t startItemId, HObject* condition, const char* searchText, int32_t right, bool scan) {
    if (inner == nullptr || inner->GetObject("Fields") == nullptr) return nullptr;
    const int32_t scope = RecordScope(inner, library, right);
    if (scope < 0) return nullptr;
    HObject* mapObject = scope == 1 ? LibraryMap(inner, order) : OwnMap(inner, order);
    if (AsDWordMap(mapObject) == nullptr) return nullptr;
    if (ascending) mapObject->SetProperty("Reverse", LongValue(0));
    HObject* rowSet = mapObject->GetObject("RowSet");
    if (rowSet == nullptr) return nullptr;
    rowSet->SetProperty("DID", LongValue(library));
    const bool ordered = order != nullptr && *order != '\0';
    if (!ordered) {
        if (startRecord != 0) rowSet->SetProperty("Head", LongValue(startRecord));
    } else if (startRecord != 0) {
        if (HObject* start = GetRecord(inner, startRecord)) {
            rowSet->SetProperty("Head", StartKey(inner, start, order));
            rowSet->SetProperty("Seek", LongValue(1));
            if (startItemId != 0) rowSet->SetProperty("HID", LongValue(static_cast<int32_t>(startItemId)));
        }
    }
    if (!scan) ApplyUserRowCount(rowSet);
    if (condition != nullptr || (searchText != nullptr && *searchText != '\0')) {
        mapObject->SetProperty("CanDeactivate", LongValue(1));
        rowSet->SetProperty("Access", LongValue(1));
        if (condition != nullptr) {
            rowSet->SetObject("Fields", inner->GetObject("Fields"));
            rowSet->SetObject("SearchExpr", condition);
        } else {
            HValue text;
            text = searchText;
            rowSet->SetProperty("SearchText", text);
        }
    }
    if (scan) {
        mapObject->SetProperty("CanDeactivate", LongValue(1));
        mapObject->SetProperty("CanIterate", LongValue(1));
    }
    return rowSet;
}

void ClearRecordsCore(int32_t, HObject* inner, bool resetNumbering) {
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
    inner->RemoveProperty("LastNumber");
}
