// Index searches: the index a user may read, the key of a search text, and the walk of one
// index entry into a result collection.
#include "model/index_search.h"

#include <cmath>
#include <climits>
#include <cstdint>
#include <string>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/record_indexes.h"
#include "model/search_results.h"
#include "model/time_kinds.h"
#include "objstore/database.h"
#include "tktools/cfxstring.h"
#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {

HDBIndexMap* AsIndexMap(HObject* object) { return dynamic_cast<HDBIndexMap*>(object); }

// The logged-in user's creator copy of the field's index; null when any step is missing.
HDBIndexMap* CreatorCopy(HObject* inner, HDBField* field) {
    HObject* mine = GetMyCreatorRecords(inner);
    if (mine == nullptr) return nullptr;
    return AsIndexMap(GetCreatorCopyIndex(mine, std::to_string(field->GetID()).c_str()));
}

// The whole index when the library grants the right, else the creator copy when the creator
// rights do.
HDBIndexMap* IndexFor(HObject* inner, HDBField* field, bool library, bool creator) {
    if (library) return AsIndexMap(field->GetObject("Index"));
    if (creator) return CreatorCopy(inner, field);
    return nullptr;
}

// The text a Numbering field's index holds for a bare number.
HString DisplayedNumber(HDBField* field, const HValue& number) {
    const HValue& width = field->GetProperty("ZeroSuppress");
    const char* prefix = field->GetProperty("Prefix").AsString();
    const char* suffix = field->GetProperty("Suffix").AsString();
    HString text;
    if (width.IsEmpty())
        text.Format("%s%d%s", prefix, number.AsInt(), suffix);
    else
        text.Format("%s%0*d%s", prefix, width.AsInt(), number.AsInt(), suffix);
    return text;
}

// The ids of the index entries from the key onwards while their keys have the type, whose key
// as a number passes the test; false once more than limit passed. upTo stops the walk at the
// first key above it.
template <class Test>
bool CollectRun(HDBIndexMap& index, const HValue& from, int32_t type, Test passes, const double* upTo,
                size_t limit, std::vector<uint32_t>& ids) {
    HBTreeWalk walk;
    index.FindFirst(walk, from, 0, 0);
    while (index.Settle(walk, 0)) {
        HDBIndexItem& entry = index.Step(walk, 0);
        const HValue& key = entry.m_key;
        if (key.GetType() != type) break;
        // An empty value passes no comparison.
        if (key.IsEmpty()) continue;
        const double number = key.AsDouble();
        if (upTo != nullptr && number > *upTo) break;
        if (!passes(number)) continue;
        ids.push_back(entry.GetID());
        if (ids.size() > limit) return false;
    }
    return true;
}

}  // namespace

HObject* SoleConditionItem(HObject* query) {
    if (query == nullptr) return nullptr;
    HCollection* second = AsCollection(query->GetObject("Conditions2"));
    if (second != nullptr && !second->IsEmpty()) return nullptr;
    HCollection* conditions = AsCollection(query->GetObject("Conditions"));
    if (conditions == nullptr || conditions->GetCount() != 1) return nullptr;
    return conditions->GetHead();
}

bool ReadComparisonCandidates(HObject* inner, HObject* query, std::vector<uint32_t>& ids) {
    return ReadConditionComparisonCandidates(inner, SoleConditionItem(query), ids);
}

bool ReadConditionComparisonCandidates(HObject* inner, HObject* item, std::vector<uint32_t>& ids) {
    ids.clear();
    if (inner == nullptr || item == nullptr) return false;
    const char* expr = item->GetProperty("Expr").AsString();
    const bool below = IsName(expr, "LT") || IsName(expr, "LE");
    if (!below && !IsName(expr, "GR") && !IsName(expr, "GE")) return false;
    const HValue& fid = item->GetProperty("FID");
    if (fid.GetType() != kValueLong) return false;
    HDBField* field = GetFieldById(inner, fid.AsInt());
    if (field == nullptr || field->GetType() != FieldType::kNumber || !IsFieldIndexReady(field)) return false;
    // The number as the search reads it; a text that is none makes a search of its own.
    const HValue text = item->GetProperty("Text");
    if (text.GetType() != kValueLong && text.GetType() != kValueDouble && !IsDecimalText(text.AsString())) return false;
    const double bound = text.AsDouble();
    if (std::isnan(bound)) return false;
    HDBIndexMap* index = AsIndexMap(field->GetObject("Index"));
    if (index == nullptr || !index->LoadRoot()) return false;
    index->SetProperty("CanDeactivate", LongValue(1));
    index->SetProperty("CanIterate", LongValue(1));
    const size_t limit = static_cast<size_t>(index->Count()) / 4;
    auto passes = [&](double number) { return below ? number <= bound : number >= bound; };
    const double* upTo = below ? &bound : nullptr;
    // A Number field keeps doubles. Longs and texts (which the search reads as the number they
    // start with) are read too, each a run of its own in the index's order, so that no record
    // the search could match is missed. Texts come first in the index.
    HBTreeWalk first;
    const int32_t emptyFindsFirst = index->m_emptyKeyFindsFirst;
    index->m_emptyKeyFindsFirst = 1;
    index->FindFirst(first, HValue(), 0, 0);
    index->m_emptyKeyFindsFirst = emptyFindsFirst;
    if (index->Settle(first, 0)) {
        const HValue& key = index->Step(first, 0).m_key;
        // A non-empty text first: the run of texts, walked from the index's first entry.
        if (key.GetType() == kValueString && !key.IsEmpty()) {
            const HValue head = key;
            if (!CollectRun(*index, head, kValueString, passes, nullptr, limit, ids)) return false;
        }
    }
    HValue start;
    start.SetDouble(below ? -HUGE_VAL : bound);
    if (!CollectRun(*index, start, kValueDouble, passes, upTo, limit, ids)) return false;
    const double floorBound = std::floor(bound);
    const int32_t from = below || floorBound < INT32_MIN ? INT32_MIN : floorBound > INT32_MAX ? INT32_MAX
                                                                                               : static_cast<int32_t>(floorBound);
    if (!CollectRun(*index, LongValue(from), kValueLong, passes, upTo, limit, ids)) return false;
    return true;
}

HDBSearchResultCollection* OpenQueryIndexRowSet(HObject* inner, HObject* query, const HValue& sortKey, bool reverse,
                                                int32_t right, bool rawNumbering) {
    HCollection* conditions = AsCollection(query != nullptr ? query->GetObject("Conditions") : nullptr);
    HObject* item = conditions != nullptr ? conditions->GetHead() : nullptr;
    if (item == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBField* field = GetFieldById(inner, item->GetProperty("FID").AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const HValue text = item->GetProperty("Text");
    if (field->GetType() != FieldType::kNumbering || rawNumbering)
        return HDBIndexSearch::OpenFieldValueRowSet(inner, field, text.AsString(), sortKey, reverse, right);
    // The search text is the bare number, the index holds the displayed text.
    const HString displayed = DisplayedNumber(field, text);
    return HDBIndexSearch::OpenFieldValueRowSet(inner, field, displayed.GetText(), sortKey, reverse, right);
}

HDBSearchResultCollection* HDBIndexSearch::OpenFieldValueRowSet(HObject* inner, HDBField* field, const char* text,
                                                                const HValue& sortKey, bool reverse, int32_t right) {
    HDBSearchResultCollection* result = HDBSearchResultCollection::Create(inner, sortKey, reverse);
    HDBIndexMap* index = GetFieldIndex(inner, field, right);
    if (index == nullptr) return result;
    ReadIndexEntry(*index, ConvertKeyForField(inner, field, text), *result);
    return result;
}

void HDBIndexSearch::ReadIndexEntry(HDBIndexMap& index, const HValue& key, HDBSearchResultCollection& result) {
    std::vector<uint32_t> ids;
    ReadIndexEntryIds(index, key, SIZE_MAX, ids);
    HDatabase* store = index.TreeStore();
    for (uint32_t id : ids) {
        int32_t loaded = 0;
        HPersist* record = store->LoadObject(id, &loaded);
        if (record == nullptr) continue;
        result.Add(record);
        if (loaded) record->Unload();
    }
}

bool HDBIndexSearch::ReadIndexEntryIds(HDBIndexMap& index, const HValue& key, size_t limit, std::vector<uint32_t>& ids) {
    ids.clear();
    if (!index.LoadRoot()) return true;
    // Records are only read for their keys: the walk may unload them and the nodes behind it.
    index.SetProperty("CanDeactivate", LongValue(1));
    index.SetProperty("CanIterate", LongValue(1));
    HBTreeWalk walk;
    // The empty key must find the entries of empty values, not the first entry of the map.
    const int32_t emptyFindsFirst = index.m_emptyKeyFindsFirst;
    index.m_emptyKeyFindsFirst = 0;
    index.FindFirst(walk, key, 0, 0);
    index.m_emptyKeyFindsFirst = emptyFindsFirst;
    while (index.Settle(walk, 0)) {
        HDBIndexItem& entry = index.Step(walk, 0);
        if (entry.CompareKey(key) != 0) break;
        ids.push_back(entry.GetID());
        if (ids.size() > limit) return false;
    }
    return true;
}

HDBSearchResultCollection* HDBIndexSearch::OpenFieldValueRowSetById(HObject* inner, int32_t fid, const char* text,
                                                                    const HValue& sortKey, bool reverse,
                                                                    int32_t right) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return OpenFieldValueRowSet(inner, field, text, sortKey, reverse, right);
}

HDBIndexMap* HDBIndexSearch::GetFieldIndex(HObject* inner, HDBField* field, int32_t right) {
    if (field == nullptr || !IsFieldIndexReady(field)) return nullptr;
    switch (right) {
        case kIndexRightNone: return AsIndexMap(field->GetObject("Index"));
        case kIndexRightRead:
            if (!CanRead(field)) return nullptr;
            return IndexFor(inner, field, CanReadRecordsOfObject(inner, false) != 0,
                            CreatorCanRead(inner) && HasCreatorFieldIndex(inner, static_cast<int32_t>(field->GetID()), true));
        case kIndexRightWrite:
            if (!CanWrite(field)) return nullptr;
            return IndexFor(inner, field, CanWrite(inner) != 0, CreatorCanWrite(inner) != 0);
        case kIndexRightDelete: return IndexFor(inner, field, CanDelete(inner) != 0, CreatorCanDelete(inner) != 0);
        default: return nullptr;
    }
}

bool HDBIndexSearch::ReadIndexedYears(HObject* inner, HDBField* field, int32_t& first, int32_t& last) {
    if (inner == nullptr || field == nullptr) return false;
    const FieldType type = KeyType(inner, field);
    if (type != FieldType::kDate && type != FieldType::kDateTime) return false;
    HDBIndexMap* index = GetFieldIndex(inner, field, kIndexRightRead);
    if (index == nullptr || !index->LoadRoot()) return false;
    // The keys of one type run in their own order after the texts and the empty key: the
    // bounds of that type, with a set year, mark both ends of its run.
    const HDateTime low{{static_cast<int16_t>(HDate::kNoYear + 1), INT8_MIN, INT8_MIN}, {INT8_MIN, INT8_MIN, INT8_MIN, INT8_MIN}};
    const HDateTime high{{INT16_MAX, INT8_MAX, INT8_MAX}, {INT8_MAX, INT8_MAX, INT8_MAX, INT8_MAX}};
    const int32_t valueType = type == FieldType::kDate ? kValueDate : kValueDateTime;
    auto bound = [&](const HDateTime& moment) {
        HValue key;
        if (valueType == kValueDate)
            key.SetDate(moment.date);
        else
            key.SetDateTime(moment);
        return key;
    };
    const HDBIndexItem* earliest = index->FirstNotBelow(bound(low));
    if (earliest == nullptr || earliest->m_key.GetType() != valueType) return false;
    first = earliest->m_key.AsDate().year;
    HBTreeWalk walk;
    if (!index->FindFirst(walk, bound(high), 0, 1) || !index->Settle(walk, 1)) return false;
    const HValue& latest = index->Step(walk, 1).m_key;
    if (latest.GetType() != valueType) return false;
    last = latest.AsDate().year;
    return true;
}

FieldType HDBIndexSearch::KeyType(HObject* inner, HDBField* field) {
    if (field->GetType() != FieldType::kTimeCalc) return field->GetType();
    switch (GetTimeCalcKind(inner, *field)) {
        case TimeKind::kDate: return FieldType::kDate;
        case TimeKind::kTime: return FieldType::kTime;
        case TimeKind::kDateTime: return FieldType::kDateTime;
        case TimeKind::kTimeSpan: return FieldType::kTimeSpan;
        default: return FieldType::kTimeCalc;
    }
}

HValue HDBIndexSearch::ConvertKeyForField(HObject* inner, HDBField* field, const char* text) {
    return ConvertKey(KeyType(inner, field), text);
}

bool HDBIndexSearch::HoldsTextKeys(FieldType keyType) { return FieldTypeTraitsOf(keyType).textKeys; }

HValue HDBIndexSearch::ConvertKey(FieldType type, const char* text) {
    if (text == nullptr) text = "";
    HValue key;
    if (HoldsTextKeys(type)) {
        key.SetString(text);
        return key;
    }
    switch (FieldTypeTraitsOf(type).valueKind) {
        case ValueKind::kNumber: {
            HValue given;
            given.SetString(text);
            key.SetDouble(given.AsDouble());
            break;
        }
        case ValueKind::kDate: {
            HDate date;
            if (ParseDate(text, date)) key.SetDate(date);
            break;
        }
        case ValueKind::kTime: {
            HTime time;
            if (ParseTime(text, time)) key.SetTime(time);
            break;
        }
        case ValueKind::kDateTime: {
            HDateTime dateTime;
            if (ParseDateTime(text, dateTime, false)) key.SetDateTime(dateTime);
            break;
        }
        case ValueKind::kTimeSpan:
            if (!ParseTimeSpanValue(text, key)) key.Clear();
            break;
        // Text keys, answered above.
        case ValueKind::kText: break;
    }
    return key;
}
