// Relations between libraries: the stored objects, their checks, finding related records and
// the link to them.
#include "model/relations.h"

#include <string>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/index_map.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/dispatch.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/store_settings.h"
#include "tktools/exceptions.h"

namespace {

// Copies the members into a vector, so callers loop over their own list and not over the live
// iterator. A null list or an object that is not a collection gives an empty vector, and null
// members are dropped.
std::vector<HObject*> MembersOf(HObject* list) {
    std::vector<HObject*> members;
    HCollection* collection = AsCollection(list);
    if (collection == nullptr) return members;
    HIterator* it = collection->GetIterator();
    while (it != nullptr && it->HasMore())
        if (HObject* member = it->Next()) members.push_back(member);
    return members;
}

int32_t IntOf(HObject* object, const char* name) { return object->GetProperty(name).AsInt(); }

// Makes the list when it is missing, which changes the library, so this is for callers that opened
// it for writing. The read paths ask for the "FieldRelations" object directly and accept null.
HObject* RelationList(HObject* inner) { return GetOrCreateChild(inner, "FieldRelations", HDBFieldRelations::kClassTag); }

// Turns a missing field into kObjectMissing, so callers can use the result without a null check.
HDBField* RequireField(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return field;
}

// Steps 3 and 4 of creating and changing: both key fields exist and their types may be related.
// When the related key may then get its index (indexRelated), the related library is opened for
// writing here: opened read-only first, it would keep that mode and refuse the index's commit.
void CheckKeyFields(HObject* inner, int32_t fid, int32_t relatedLibrary, int32_t relatedFid, bool indexRelated) {
    HDBField* own = RequireField(inner, fid);
    const FieldType ownType = own->GetType();
    // The second argument asks for a read-only open, hence the negation: indexRelated true passes
    // false and takes the related library for writing.
    HDBField* related = RequireField(GetDatabaseInner(relatedLibrary, !indexRelated), relatedFid);
    if (!RelationKeyTypesCompatible(ownType, related->GetType()))
        throw HServerException(HErrorCode::kRelationKeyTypes);
}

// Shared by creating and changing, and it overwrites all six settings each time, so a caller must
// pass the full set. The name is left out because it has to pass the uniqueness check first.
void StoreRelationSettings(HObject* relation, int32_t relatedLibrary, int32_t relatedFid, int32_t fid,
                           int32_t searchLookup, int32_t showLinkRL, int32_t showLinkFL) {
    relation->SetProperty("RDID", LongValue(relatedLibrary));
    relation->SetProperty("RFID", LongValue(relatedFid));
    relation->SetProperty("FID", LongValue(fid));
    relation->SetProperty("SearchLookup", LongValue(searchLookup));
    relation->SetProperty("ShowLinkRL", LongValue(showLinkRL));
    relation->SetProperty("ShowLinkFL", LongValue(showLinkFL));
}

// Number, date and time keys sort their empty values first in ascending order; texts sort them
// last, so the walk for an empty key runs backwards for them.
bool EmptyKeysFirstAscending(FieldType type) { return FieldTypeTraitsOf(type).emptyKeysFirst; }

}  // namespace

// ---- The relation object

HObject* HDBFieldRelation::GetObject(const char* name) {
    // "RelationLib" is not stored: it is looked up from "RDID" on each request. Any failure of the
    // look-up reads as null, so asking for it does not raise.
    if (IsName(name, "RelationLib")) {
        try {
            return GetDatabaseEntry(GetProperty("RDID").AsInt());
        } catch (...) {
            return nullptr;
        }
    }
    return HTarget::GetObject(name);
}

// Opens the related library for reading. Only kObjectMissing becomes null; any other error goes on
// to the caller, so a library that could not be opened is not mistaken for one that is gone.
HObject* HDBFieldRelation::GetRelatedInner() {
    try {
        return GetDatabaseInner(HTarget::GetProperty("RDID").AsInt(), true);
    } catch (const HServerException& e) {
        if (e.GetCode() == static_cast<int32_t>(HErrorCode::kObjectMissing)) return nullptr;
        throw;
    }
}

// Null has two causes here: the related library is missing, or it has no field with the stored id.
HDBField* HDBFieldRelation::GetRelatedKeyField() {
    HObject* related = GetRelatedInner();
    return related != nullptr ? GetFieldById(related, HTarget::GetProperty("RFID").AsInt()) : nullptr;
}

// "FID" is looked up in the library that holds this relation, while "RFID" belongs to the related
// one. The same number in both means two different fields.
HDBField* HDBFieldRelation::GetOwnKeyField() {
    return GetFieldById(GetOwningInner(this), HTarget::GetProperty("FID").AsInt());
}

// Compares the store objects, not library numbers, so it also holds when "RDID" leads back to the
// library that owns the relation. An object that is not persistent counts as not the same.
bool HDBFieldRelation::RelatesToItself(HObject* relatedInner) {
    HPersist* persist = AsPersist(relatedInner);
    return persist != nullptr && persist->GetDatabase() == GetDatabase();
}

// Answers 1 only when each test passes in turn: the related library exists and is another one, its
// records can be read, its folder allows it, and both key fields exist and are readable. The
// related library is tested before the fields because the related key is looked up in it.
int32_t HDBFieldRelation::CheckRights(bool needFolder) {
    HObject* related = GetRelatedInner();
    if (related == nullptr || RelatesToItself(related)) return 0;
    if (!CanReadRecordsOfObject(related, true)) return 0;
    auto* folder = dynamic_cast<HDBFolder*>(GetDatabaseFolder(HTarget::GetProperty("RDID").AsInt()));
    // With a folder present, its readability decides. Without one, needFolder decides: true
    // refuses the relation, false lets the remaining tests go on.
    if (folder == nullptr ? needFolder : !folder->IsReadable()) return 0;
    HDBField* relatedKey = GetFieldById(related, HTarget::GetProperty("RFID").AsInt());
    if (relatedKey == nullptr || !relatedKey->IsReadable()) return 0;
    HDBField* ownKey = GetOwnKeyField();
    return ownKey != nullptr && ownKey->IsReadable() ? 1 : 0;
}

// Accepts a related library that has no folder, which IsAccessible refuses.
int32_t HDBFieldRelation::IsValid() { return CheckRights(false); }

int32_t HDBFieldRelation::IsAccessible() {
    try {
        // Called only for the exception it raises when the library has no entry; the entry itself
        // is not used. Every failure here means not accessible, whereas errors from CheckRights
        // below still reach the caller.
        GetDatabaseEntry(HTarget::GetProperty("RDID").AsInt());
    } catch (...) {
        return 0;
    }
    return CheckRights(true);
}

std::vector<HDBField*> HDBFieldRelation::ListLookupFields() {
    std::vector<HDBField*> fields;
    // Members of the list that are not fields are skipped, and the order of the list is kept.
    for (HObject* member : MembersOf(FindRelation("LookupFields", RelationKind::MemberList)))
        if (auto* field = dynamic_cast<HDBField*>(member)) fields.push_back(field);
    return fields;
}

// ---- Look-ups and changes

HDBFieldRelation* GetFieldRelationById(HObject* inner, int32_t id) {
    if (inner == nullptr) return nullptr;
    // Read without making the list, so the look-up also works on a store opened for reading. A
    // null library, a missing list, an unknown id and a member of another class all end as null.
    HCollection* list = AsCollection(inner->GetObject("FieldRelations"));
    return list != nullptr ? dynamic_cast<HDBFieldRelation*>(list->GetByID(id)) : nullptr;
}

namespace {

// Which index of the related key field MakeRelatedKeySearchable must build. kObjectMissing
// without that field.
enum class HKeyIndexToBuild { kNone, kField, kCreator };

// The field's own index is asked for first, so kCreator is answered only when that index is
// already there. The creator index matters only when the caller wants it and creators can read
// their records in that library.
HKeyIndexToBuild KeyIndexToBuild(HObject* inner, int32_t relatedFid, bool creatorCopies) {
    HDBField* key = GetFieldById(inner, relatedFid);
    if (key == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (!HasFieldIndex(key)) return HKeyIndexToBuild::kField;
    if (creatorCopies && CreatorCanRead(inner) && !HasCreatorFieldIndex(inner, relatedFid, false))
        return HKeyIndexToBuild::kCreator;
    return HKeyIndexToBuild::kNone;
}

// A relation being made or moved reads its related library while this library holds the
// change: a related library that comes before this one is taken first, while nothing of this one
// is changed (the order of the library stores), for reading, or for writing when its key's index
// is to be built. True when library was let go of meanwhile (fetch it again).
bool TakeRelatedFirst(int32_t library, int32_t relatedLibrary, int32_t relatedFid) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    // Only a library with a lower number that is not yet open is taken early. For library 7, a
    // related library 3 goes on from here, while 9, 7 itself or 0 returns false.
    if (relatedLibrary <= 0 || relatedLibrary >= library || services.IsLibraryStoreOpen(relatedLibrary)) return false;
    bool letGo = TakeEarlierLibraries({{relatedLibrary, kAccessRead}}, library);
    // The related library may still be closed after the call above. Then there is nothing to
    // inspect, and only the let-go answer is passed back.
    HObject* related = services.IsLibraryStoreOpen(relatedLibrary) ? GetDatabaseInner(relatedLibrary, true) : nullptr;
    if (related == nullptr || GetFieldById(related, relatedFid) == nullptr ||
        KeyIndexToBuild(related, relatedFid, true) == HKeyIndexToBuild::kNone)
        return letGo;
    // The read hold must end first, since a store keeps the mode of its first open and the index
    // could not be committed.
    CloseReadLibraryStore(relatedLibrary);
    // The call stands left of the || on purpose: with letGo first, a true value would skip it and
    // the related library would not be taken for writing.
    return TakeEarlierLibraries({{relatedLibrary, -1}}, library) || letGo;
}

}  // namespace

bool IsRelatedKeySearchable(int32_t relatedLibrary, int32_t relatedFid, bool creatorCopies) {
    // A missing key field raises kObjectMissing here instead of answering false.
    return KeyIndexToBuild(GetDatabaseInner(relatedLibrary, true), relatedFid, creatorCopies) == HKeyIndexToBuild::kNone;
}

void MakeRelatedKeySearchable(int32_t relatedLibrary, int32_t relatedFid, bool creatorCopies) {
    // Only read while the index is there, as it nearly always is: a write hold would keep the
    // related library's readers and writers waiting behind this request.
    HObject* inner = GetDatabaseInner(relatedLibrary, true);
    // Decided while the read hold lasts: inner belongs to the store that is closed below and must
    // not be used after that.
    const HKeyIndexToBuild build = KeyIndexToBuild(inner, relatedFid, creatorCopies);
    if (build == HKeyIndexToBuild::kNone) return;
    const bool fieldIndex = build == HKeyIndexToBuild::kField;
    // Opened for writing before anything is built: a store keeps the mode of its first open, and
    // the flush below would refuse one held for reading, so such a hold is let go of first.
    CloseReadLibraryStore(relatedLibrary);
    HDBLibraryAccess access = LibraryAccessOf(relatedLibrary);
    if (fieldIndex) RebuildFieldIndex(access, relatedFid);
    else RebuildCreatorIndex(access, relatedFid);
    access.flush();
}

int32_t CreateFieldRelation(const char* name, int32_t library, int32_t fid, int32_t relatedLibrary,
                            int32_t relatedFid, int32_t searchLookup, int32_t showLinkRL, int32_t showLinkFL) {
    // Must come before inner is fetched, as the call may let go of this library and leave an
    // earlier pointer stale. Nothing has been fetched yet, so its answer can be ignored.
    TakeRelatedFirst(library, relatedLibrary, relatedFid);
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HObject* list = RelationList(inner);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // The trimmed text is both checked and stored, so names that differ only in outer blanks count
    // as the same. The final 0 is passed because the new relation has no id yet; a change passes
    // its own id there.
    CheckUniqueName(list, trimmed.GetText(), HErrorCode::kRelationNameTaken, 0);
    CheckKeyFields(inner, fid, relatedLibrary, relatedFid, true);
    HObject* relation = CreateObjectOfClass(HDBFieldRelation::kClassTag, list);
    if (!AsCollection(list)->AddTail(relation)) throw HServerException(HErrorCode::kObjectNotCreated);
    relation->SetProperty("Name", trimmed);
    StoreRelationSettings(relation, relatedLibrary, relatedFid, fid, searchLookup, showLinkRL, showLinkFL);
    const int32_t id = static_cast<int32_t>(relation->GetID());
    // Runs last, once the relation is complete. CheckKeyFields has already opened the related
    // library with this index in mind.
    MakeRelatedKeySearchable(relatedLibrary, relatedFid, true);
    return id;
}

int32_t UpdateFieldRelation(int32_t id, const char* name, int32_t library, int32_t fid, int32_t relatedLibrary,
                            int32_t relatedFid, int32_t searchLookup, int32_t showLinkRL, int32_t showLinkFL) {
    TakeRelatedFirst(library, relatedLibrary, relatedFid);
    HObject* inner = GetDatabaseInner(library, false);
    // A change does not make the list: without one there can be no relation to change, and the
    // call fails before the library is stamped.
    HObject* list = inner->GetObject("FieldRelations");
    if (AsCollection(list) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    StampMTime(inner);
    HDBFieldRelation* relation = GetFieldRelationById(inner, id);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // An unchanged name skips both the check and the write. The comparison is exact, so a change
    // of letter case alone still goes through the check.
    if (std::string(trimmed.GetText()) != relation->GetProperty("Name").AsString()) {
        CheckUniqueName(list, trimmed.GetText(), HErrorCode::kRelationNameTaken, static_cast<uint32_t>(id));
        relation->SetProperty("Name", trimmed);
    }
    // Must be worked out before StoreRelationSettings overwrites the old values. With "RDID" 3 and
    // "RFID" 12 stored, a change to 3 and 15 is a move; a change of the own key field or the link
    // flags is not, and then the related library is only read.
    const bool moved = IntOf(relation, "RDID") != relatedLibrary || IntOf(relation, "RFID") != relatedFid;
    CheckKeyFields(inner, fid, relatedLibrary, relatedFid, moved);
    StoreRelationSettings(relation, relatedLibrary, relatedFid, fid, searchLookup, showLinkRL, showLinkFL);
    if (moved) MakeRelatedKeySearchable(relatedLibrary, relatedFid, true);
    return id;
}

void RemoveFieldRelation(int32_t library, int32_t id) {
    HObject* inner = GetDatabaseInner(library, false);
    HCollection* list = AsCollection(inner->GetObject("FieldRelations"));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Stamped after the list is found, so a library without relations raises and keeps its former
    // time.
    StampMTime(inner);
    list->RemoveByID(id);
}

void ClearFieldRelations(HObject* inner) {
    if (HCollection* list = AsCollection(inner->GetObject("FieldRelations"))) list->RemoveAll();
    // This "RFID" is a property of the library's own fields, separate from the one in each
    // relation, so emptying the list does not remove it. No time is stamped here; that is left to
    // the caller.
    for (HDBField* field : ListFields(inner)) field->RemoveProperty("RFID");
}

int32_t FieldRelationIsValid(int32_t library, int32_t id) {
    // Only read, as FieldRelationIsAccessible.
    HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(library, true), id);
    // An unknown id is an error, not an answer of 0, so 0 always means that the relation exists
    // but fails its checks.
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return relation->IsValid();
}

int32_t FieldRelationIsAccessible(int32_t library, int32_t id) {
    GetDatabaseList();
    // Only read: a page that shows records must not take the library for writing.
    HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(library, true), id);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return relation->IsAccessible();
}

void ListShownRelations(int32_t library, HDBField& field, int32_t placement, std::vector<HDBFieldRelation*>& out) {
    out.clear();
    // Placement 0 selects "ShowLinkRL"; any other value selects "ShowLinkFL".
    const char* flag = placement == 0 ? "ShowLinkRL" : "ShowLinkFL";
    // Only read, and a library without relations is not given an empty list: the store may be
    // open for reading only.
    HObject* inner = GetDatabaseInner(library, true);
    for (HObject* member : MembersOf(inner->GetObject("FieldRelations"))) {
        auto* relation = dynamic_cast<HDBFieldRelation*>(member);
        if (relation == nullptr || IntOf(relation, flag) == 0) continue;
        // The tests on the relation's own settings come before IsAccessible, which has to open the
        // related library. Relations of other fields therefore cost no such open.
        if (IntOf(relation, "FID") != static_cast<int32_t>(field.GetID())) continue;
        if (relation->IsAccessible()) out.push_back(relation);
    }
}

// ---- Finding related records

HObject* FindRecordByIndex(HObject*, HObject* index, const HValue& key, HDBField& keyField) {
    auto* map = dynamic_cast<HDBIndexMap*>(index);
    if (map == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const int32_t fid = static_cast<int32_t>(keyField.GetID());
    // Records are loaded from the store that holds the index, which is why the first parameter is
    // not needed.
    HDatabase* store = map->GetDatabase();
    uint32_t id = 0;
    if (!key.IsEmpty()) {
        // Gives the first entry at or above the key, which need not be equal. With entries 10 and
        // 20, a search for 15 lands on 20, and the comparison at the end turns that into null.
        const HDBIndexItem* entry = map->FirstNotBelow(key);
        if (entry == nullptr) return nullptr;
        id = entry->GetID();
    } else {
        HBTreeWalk walk;
        // Starts the walk at the end where empty values lie: direction 0 runs upwards for numbers,
        // dates and times, 1 runs downwards for texts. In a text index holding "a", "b" and an
        // empty value, the downward walk meets the empty one first.
        const int32_t direction = EmptyKeysFirstAscending(keyField.GetType()) ? 0 : 1;
        map->FindFirst(walk, key, 0, direction);
        if (!map->Settle(walk, direction)) return nullptr;
        id = map->Step(walk, direction).GetID();
    }
    HObject* record = store->LoadObject(id);
    HRecord* values = AsRecord(record);
    if (values == nullptr) return nullptr;
    const HValue& found = values->GetValue(fid);
    // The walk may have stopped at a record with a value because none is empty, so the record's
    // own value decides.
    if (key.IsEmpty()) return found.IsEmpty() ? record : nullptr;
    return CompareFieldValues(found, keyField, key, keyField) == 0 ? record : nullptr;
}

// Serves a single key. Code that looks up many keys should keep one HDBRelatedRecordFinder, since
// the rights and the index are worked out anew on each call here.
HObject* FindRelatedRecord(int32_t relatedLibrary, HObject* relatedInner, HObject* relatedRecords,
                           HDBField& relatedKey, const HValue& key, HDBField& ownKey) {
    return HDBRelatedRecordFinder(relatedLibrary, relatedInner, relatedRecords, relatedKey, ownKey).Find(key);
}

// Settles once how each later Find works: through an index, by walking the records, or not at all
// when the user may read nothing. The library, records and fields passed in are kept for Find and
// must outlive the finder.
HDBRelatedRecordFinder::HDBRelatedRecordFinder(int32_t relatedLibrary, HObject* relatedInner, HObject* relatedRecords,
                                               HDBField& relatedKey, HDBField& ownKey)
    : m_relatedInner(relatedInner), m_relatedRecords(relatedRecords), m_relatedKey(relatedKey), m_ownKey(ownKey) {
    const int32_t fid = static_cast<int32_t>(relatedKey.GetID());
    if (CanReadRecords(relatedInner, CanEditDatabaseById(relatedLibrary) != 0, false)) {
        if (IsFieldIndexReady(&relatedKey)) {
            m_index = relatedKey.GetObject("Index");
            m_byIndex = true;
        } else {
            // The user may read all records but the key has no ready index, so Find compares
            // record by record.
            m_walk = true;
        }
        return;
    }
    // For a user who may read only records they created. Without a ready creator index nothing is
    // found: the walk is no substitute, because it goes over the whole record map and would return
    // other people's records.
    if (CreatorCanRead(relatedInner) && IsFieldIndexReady(&relatedKey) && HasCreatorFieldIndex(relatedInner, fid, true)) {
        m_index = GetCreatorCopyIndex(GetMyCreatorRecords(relatedInner), std::to_string(fid).c_str());
        m_byIndex = m_index != nullptr;
    }
}

HObject* HDBRelatedRecordFinder::Find(const HValue& key) {
    if (m_byIndex) return FindRecordByIndex(m_relatedInner, m_index, key, m_relatedKey);
    if (!m_walk) return nullptr;
    const int32_t fid = static_cast<int32_t>(m_relatedKey.GetID());
    HCalendar* records = AsDWordMap(m_relatedRecords);
    if (records == nullptr) return nullptr;
    m_relatedRecords->SetProperty("CanIterate", LongValue(1));
    for (HIterator* it = records->Begin(); it != nullptr && it->HasMore();) {
        HObject* record = it->Next();
        HRecord* values = AsRecord(record);
        // Each side is compared under its own field, so keys of different but compatible types can
        // match. The first match in the map's order wins, and a search without a match reads every
        // record.
        if (values != nullptr && CompareFieldValues(key, m_ownKey, values->GetValue(fid), m_relatedKey) == 0) return record;
    }
    return nullptr;
}

HObject* GetRelatedRecord(HObject* inner, HDBFieldRelation& relation, HObject* record) {
    HObject* related = relation.GetRelatedInner();
    // A relation that leads back to its own library finds nothing, whether that shows as the same
    // object or as the same store.
    if (related == nullptr || related == inner || relation.RelatesToItself(related)) return nullptr;
    HDBField* ownKey = GetFieldById(inner, IntOf(&relation, "FID"));
    HDBField* relatedKey = GetFieldById(related, IntOf(&relation, "RFID"));
    if (ownKey == nullptr || relatedKey == nullptr) return nullptr;
    HObject* records = GetOrCreateChild(related, "Records", HDBRecords::kClassTag);
    // The key is held as a value of its own, so the search does not lean on the source record's
    // storage while other records are loaded. The caller must pass an actual record, as the cast
    // is not tested.
    const HValue key = AsRecord(record)->GetValue(static_cast<int32_t>(ownKey->GetID()));
    return FindRelatedRecord(IntOf(&relation, "RDID"), related, records, *relatedKey, key, *ownKey);
}

// The order of the library's list decides, not that of the set: with relations 5 and 2 in the list
// and both requested, the answer is 5. 0 means that none of the requested ids is in this library.
int32_t FindRequestedReLookupRelation(int32_t library, const std::set<uint32_t>& requested) {
    for (HObject* member : MembersOf(RelationList(GetDatabaseInner(library, false))))
        if (requested.count(member->GetID()) != 0) return static_cast<int32_t>(member->GetID());
    return 0;
}
