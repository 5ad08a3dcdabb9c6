// Record index upkeep and the per-creator copies.
#include "model/record_indexes.h"

#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/library_root.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/target.h"
#include "model/user_directory.h"
#include "tktools/exceptions.h"

namespace {

// Used where the caller cannot go on without the index: the raise comes before any entry is
// touched. RemoveIfPresent asks AsDWordMap itself, because there a missing map is no error.
HCalendar* IndexMapOrRaise(HObject* object) {
    HCalendar* map = AsDWordMap(object);
    if (map == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return map;
}

// New: add. Otherwise re-key the entry under oldKey, or add when it is not there.
void Enter(HCalendar* map, HObject* record, bool isNew, const HValue& oldKey, const HValue& newKey) {
    // Takes the result of whichever branch runs; zero means the map refused the entry.
    int32_t done;
    if (isNew) {
        // A new record has no earlier entry, so oldKey is not read and may be empty.
        done = map->Add(newKey, record);
    } else if (oldKey.Compare(newKey) != 0 && dynamic_cast<HDBIndexMap*>(map) != nullptr) {
        // An index refuses to re-key only an entry it does not hold, and then changes nothing:
        // one search of the tree instead of a look first and a second search to move it.
        done = map->ChangeKey(oldKey, record->GetID(), newKey) || map->Add(newKey, record);
    } else if (map->ContainsEntry(oldKey, record->GetID())) {
        // Reached when the key did not change or the map is no HDBIndexMap. The entry is known to
        // be there, so a refused re-key raises instead of falling back to an add.
        done = map->ChangeKey(oldKey, record->GetID(), newKey);
    } else {
        // The record is not under oldKey, as in a creator copy made a moment ago for a record that
        // already existed. Adding it under newKey fills the gap.
        done = map->Add(newKey, record);
    }
    if (!done) throw HServerException(HErrorCode::kInvalidArgument);
}

// Passes over a null map and a missing entry, so callers can hand in the result of GetObject or
// GetCreatorCopyIndex unchecked. Key and record id are given together because several records may
// share a key.
void RemoveIfPresent(HObject* mapObject, const HValue& key, HObject* record) {
    HCalendar* map = AsDWordMap(mapObject);
    if (map != nullptr && map->ContainsEntry(key, record->GetID())) map->Remove(key, record->GetID());
}

// Without an "Access" child the answer is false, and then no creator copies are made or kept.
bool UsesCreatorRights(HObject* inner) {
    HDBAccess* access = GetAccessChild(inner, "Access");
    return access != nullptr && access->UsesCreatorRights() != 0;
}


// The name of a field's creator copy is its id in decimal: field 12 has the copy "12", which
// cannot clash with "Records", "WhatsNew" or "CreateTime".
std::string FidText(int32_t fid) { return std::to_string(fid); }

// Only looks up and makes nothing, so removals and reads do not leave empty maps behind. User id 0
// has no map.
HObject* CreatorMapOf(HObject* inner, int32_t uid) {
    HCalendar* index = AsDWordMap(inner->GetObject("CreatorIndex"));
    return index != nullptr && uid != 0 ? index->Get(LongValue(uid)) : nullptr;
}


// The copy's index, made with the creator's map and the copy object when missing.
HCalendar* GetOrCreateCreatorCopy(HObject* inner, int32_t uid, const char* copyName) {
    // The copies lie two maps deep: the creator's id leads to his map, and the copy name leads to
    // an object whose "Index" relation holds the records. For user 7 and field 12 the path is 7,
    // then "12", then "Index".
    HCalendar* index = IndexMapOrRaise(GetOrCreateChild(inner, "CreatorIndex", "DWordMap"));
    HObject* creator = index->Get(LongValue(uid));
    if (creator == nullptr) {
        creator = CreateObjectOfClass("UniqueStringMap", inner);
        // The new map must be entered under the user id, or the next call would not find it and
        // would make another.
        if (!index->Add(LongValue(uid), creator)) throw HServerException(HErrorCode::kInvalidArgument);
    }
    HCalendar* copies = IndexMapOrRaise(creator);
    HObject* copy = copies->Get(TextValue(copyName));
    if (copy == nullptr) {
        copy = CreateObjectOfClass("Object", inner);
        if (!copies->Add(TextValue(copyName), copy)) throw HServerException(HErrorCode::kInvalidArgument);
    }
    const bool records = std::string(copyName) == "Records";
    // The name differs from copy to copy: "WhatsNew" gives "CreatorWhatsNew" and "12" gives
    // "Creator12".
    const std::string reverse = records ? std::string("CreatorRecords") : "Creator" + std::string(copyName);
    // GetCreatorCopyIndex looks for the same relation name, "Index"; the two must change together.
    return IndexMapOrRaise(GetOrCreateRelation(copy, "Index", RelationKind::KeyedMemberList, reverse.c_str(),
                                               records ? "RecordsRelation" : "IndexRelation"));
}

}  // namespace

// Accepts null, so the result of a failed field lookup can be passed straight in.
bool HasFieldIndex(HDBField* field) { return field != nullptr && field->HasIndex(); }

bool HasCreateTimeIndex(HObject* inner) { return inner->GetObject("CreateTimeIndex") != nullptr; }

bool IsFieldIndexReady(HDBField* field) {
    // The rebuild mark must read as 0, while the type change is tested for presence: any value at
    // all keeps readers away.
    return HasFieldIndex(field) && field->GetProperty(kIndexRebuilding).AsInt() == 0 &&
           field->GetProperty(kTypeChanging).IsEmpty();
}

bool IsCreateTimeIndexReady(HObject* inner) {
    return HasCreateTimeIndex(inner) && inner->GetProperty(kCreateTimeIndexRebuilding).AsInt() == 0;
}

// Looks at the mark alone, unlike the two tests above. A library without "CreatorIndex" therefore
// counts as ready, and CreatorMapOf then answers null.
bool IsCreatorIndexReady(HObject* inner) { return inner->GetProperty(kCreatorIndexRebuilding).AsInt() == 0; }

int32_t RepairTemplateCreateTimeIndex(HObject* inner, bool skipRepaired) {
    const int32_t marker = inner->GetProperty(kRepairedCreateTimeIndex).AsInt();
    if (skipRepaired && marker != 0) return marker;
    // The mark stays 0 until the index has been emptied, so a call with skipRepaired does the work
    // again if an earlier run did not reach the end.
    inner->SetProperty(kRepairedCreateTimeIndex, LongValue(0));
    // A template keeps no records, so its index is only emptied.
    if (HCalendar* index = AsDWordMap(inner->GetObject("CreateTimeIndex"))) index->RemoveAll();
    inner->SetProperty(kRepairedCreateTimeIndex, LongValue(1));
    return 1;
}

// A missing step gives null and the next test carries it on, so a null creatorMap may come in.
// Nothing is created here, unlike in GetOrCreateCreatorCopy.
HObject* GetCreatorCopyIndex(HObject* creatorMap, const char* copyName) {
    HCalendar* copies = AsDWordMap(creatorMap);
    HObject* copy = copies != nullptr ? copies->Get(TextValue(copyName)) : nullptr;
    HTarget* target = AsTarget(copy);
    return target != nullptr ? target->GetRelation("Index") : nullptr;
}

void UpdateCreatorIndexCopy(HObject* inner, HObject* record, const char* copyName, bool isNew,
                            const HValue& oldKey, const HValue& newKey) {
    if (!UsesCreatorRights(inner)) return;
    // This is the present creator. After a change of "UID" the old entry lies in another creator's
    // copy, which this function does not reach; MoveRecordToCreator handles that case.
    const int32_t uid = record->GetProperty("UID").AsInt();
    if (uid == 0) return;
    Enter(GetOrCreateCreatorCopy(inner, uid, copyName), record, isNew, oldKey, newKey);
}

void AddToCreatorRecordsIndex(HObject* inner, HObject* record) {
    if (!UsesCreatorRights(inner)) return;
    const int32_t uid = record->GetProperty("UID").AsInt();
    if (uid == 0) return;
    // Adds directly instead of going through Enter, since there is no old key to move from.
    if (!GetOrCreateCreatorCopy(inner, uid, "Records")->Add(record->GetProperty("RNumber"), record))
        throw HServerException(HErrorCode::kInvalidArgument);
}

void UpdateWhatsNewIndex(HObject* inner, HObject* whatsNew, HObject* record, const HValue& oldTime,
                         const HValue& newTime) {
    const bool isNew = oldTime.IsEmpty();
    Enter(IndexMapOrRaise(whatsNew), record, isNew, oldTime, newTime);
    // The library's map comes first: if it refuses the entry, the raise leaves the creator's copy
    // untouched.
    UpdateCreatorIndexCopy(inner, record, "WhatsNew", isNew, oldTime, newTime);
}

namespace {

void EnterCreateTime(HObject* inner, HObject* index, HObject* record, const HValue& oldKey, bool isNew) {
    HValue key = record->GetProperty("CTime");
    Enter(IndexMapOrRaise(index), record, isNew, oldKey, key);
    UpdateCreatorIndexCopy(inner, record, "CreateTime", oldKey.IsEmpty(), oldKey, key);
}

}  // namespace

void UpdateCreateTimeIndex(HObject* inner, HObject* record, const HValue& oldKey, bool isNew) {
    EnterCreateTime(inner, GetChildObject(inner, "CreateTimeIndex", 0, nullptr), record, oldKey, isNew);
}

void EnterNewInCreateTimeIndex(HObject* inner, HObject* record) {
    // Every new record asks: one look at the Inner answers both whether and where.
    if (HObject* index = inner->GetObject("CreateTimeIndex")) EnterCreateTime(inner, index, record, HValue(), true);
}

void UpdateFieldIndex(HObject* inner, HDBField* field, HObject* record, const HValue& oldValue, bool isNew) {
    HObject* index = GetChildObject(field, "Index", 0, nullptr);
    // Reads the value the record holds now, so the caller saves the old value, changes the record
    // and only then calls this.
    HValue key = AsRecord(record)->GetValue(static_cast<int32_t>(field->GetID()));
    Enter(IndexMapOrRaise(index), record, isNew, oldValue, key);
    UpdateCreatorIndexCopy(inner, record, FidText(static_cast<int32_t>(field->GetID())).c_str(), isNew, oldValue,
                           key);
}

// Call it after "UID" has been set to the new creator, with the former id and time key saved
// beforehand.
void MoveRecordToCreator(HObject* inner, HObject* record, int32_t formerUid, const HValue& formerTimeKey) {
    if (!UsesCreatorRights(inner)) return;
    const int32_t uid = record->GetProperty("UID").AsInt();
    if (uid == formerUid) return;
    HRecord* values = AsRecord(record);
    const HValue ctime = record->GetProperty("CTime");
    // Null when formerUid is 0 or that user has no map; then there is nothing to take out, and
    // only the entering below is done.
    HObject* former = CreatorMapOf(inner, formerUid);
    if (former != nullptr) {
        RemoveIfPresent(GetCreatorCopyIndex(former, "Records"), record->GetProperty("RNumber"), record);
        // Uses the time key from before the change, because "MTime" may have moved on and would no
        // longer find the entry.
        RemoveIfPresent(GetCreatorCopyIndex(former, "WhatsNew"), formerTimeKey, record);
        // The former creator's creation-time copy goes too, or he keeps listing the record.
        RemoveIfPresent(GetCreatorCopyIndex(former, "CreateTime"), ctime, record);
    }
    // When the present "UID" is 0, this and the copy updates below do nothing, and the record ends
    // up in no creator's copy.
    AddToCreatorRecordsIndex(inner, record);
    const HValue mtime = record->GetProperty("MTime");
    if (HCalendar* whatsNew = AsDWordMap(inner->GetObject("WhatsNew")))
        Enter(whatsNew, record, false, formerTimeKey, mtime);
    // Entered as new, because the present creator's copy has no entry to re-key; only the
    // library's own map above is re-keyed.
    UpdateCreatorIndexCopy(inner, record, "WhatsNew", true, HValue(), mtime);
    if (HasCreateTimeIndex(inner)) UpdateCreatorIndexCopy(inner, record, "CreateTime", true, HValue(), ctime);
    for (HDBField* field : ListFields(inner)) {
        if (!HasFieldIndex(field)) continue;
        const int32_t fid = static_cast<int32_t>(field->GetID());
        // One value serves both the removal and the new entry. The former creator's copy must
        // already be keyed by it, since an entry under an older value would be passed over.
        const HValue& value = values->GetValue(fid);
        if (former != nullptr) RemoveIfPresent(GetCreatorCopyIndex(former, FidText(fid).c_str()), value, record);
        UpdateCreatorIndexCopy(inner, record, FidText(fid).c_str(), true, HValue(), value);
    }
}

void RemoveFromFieldIndex(HObject* inner, HDBField* field, HObject* record) {
    const int32_t fid = static_cast<int32_t>(field->GetID());
    // Finds the entries by the value the record still holds, so call this before that value is
    // changed or removed.
    const HValue& value = AsRecord(record)->GetValue(fid);
    RemoveIfPresent(field->GetObject("Index"), value, record);
    HObject* creator = CreatorMapOf(inner, record->GetProperty("UID").AsInt());
    if (creator != nullptr) RemoveIfPresent(GetCreatorCopyIndex(creator, FidText(fid).c_str()), value, record);
}

// The record must still carry the times, values and "UID" it was entered under. An entry filed
// under any other key is not found and stays behind.
void RemoveRecordFromIndexes(HObject* inner, HObject* record) {
    const HValue mtime = record->GetProperty("MTime");
    const HValue ctime = record->GetProperty("CTime");
    RemoveIfPresent(inner->GetObject("WhatsNew"), mtime, record);
    RemoveIfPresent(inner->GetObject("CreateTimeIndex"), ctime, record);
    RemoveIfPresent(inner->GetObject("CommentTimeIndex"), record->GetProperty("LatestCommentTime"), record);
    // Every field, indexed or not now: a copy may outlive the field's index flag.
    for (HDBField* field : ListFields(inner)) RemoveFromFieldIndex(inner, field, record);
    // The creator copies hold the record by relation: left there, a later record of the same
    // number collides with the stale entry.
    HObject* creator = CreatorMapOf(inner, record->GetProperty("UID").AsInt());
    // Only creator copies are left to clear from here on, so without a creator's map the work is
    // done.
    if (creator == nullptr) return;
    RemoveIfPresent(GetCreatorCopyIndex(creator, "Records"), record->GetProperty("RNumber"), record);
    RemoveIfPresent(GetCreatorCopyIndex(creator, "WhatsNew"), mtime, record);
    RemoveIfPresent(GetCreatorCopyIndex(creator, "CreateTime"), ctime, record);
}

HObject* GetMyCreatorRecords(HObject* inner) {
    if (!IsCreatorIndexReady(inner)) return nullptr;
    return CreatorMapOf(inner, HDBUserDirectory::Require().GetCurrentUserId());
}

bool HasCreatorFieldIndex(HObject* inner, int32_t fid, bool mineOnly) {
    // Goes through GetMyCreatorRecords and so answers false for a guest and during a rebuild; the
    // walk below does not look at the rebuild mark.
    if (mineOnly) return GetCreatorCopyIndex(GetMyCreatorRecords(inner), FidText(fid).c_str()) != nullptr;
    HObject* creators = inner->GetObject("CreatorIndex");
    HCalendar* index = AsDWordMap(creators);
    if (index == nullptr) return false;
    creators->SetProperty("CanIterate", LongValue(1));
    HIterator* it = index->Begin();
    // Stops at the first creator who has the copy; false comes only after the maps of all creators
    // have been tried.
    while (it != nullptr && it->HasMore())
        if (GetCreatorCopyIndex(it->Next(), FidText(fid).c_str()) != nullptr) return true;
    return false;
}
