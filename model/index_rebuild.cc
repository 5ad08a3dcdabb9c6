// Completeness checks and batched rebuilds of a library's indexes.
#include "model/index_rebuild.h"

#include <cstring>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/database.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "platform/signals.h"
#include "tktools/exceptions.h"

namespace {

// The completeness checks compare two of these numbers instead of walking the entries, so for them
// equal counts stand in for equal contents.
int32_t CountOf(HObject* object) { return object->GetProperty("Count").AsInt(); }

// Turns an object that is not a map into kObjectMissing, so that callers can use the result
// without a null test.
HCalendar* MapOrRaise(HObject* object) {
    HCalendar* map = AsDWordMap(object);
    if (map == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return map;
}

bool HasSortFlag(HDBField* field) { return field->GetProperty("Sort").AsInt() != 0; }

void EmptyIndexMap(HObject* object) { MapOrRaise(object)->RemoveAll(); }

// Removes the named copy from every creator's map.
void RemoveCreatorCopies(HObject* inner, const char* copyName) {
    HObject* creators = inner->GetObject("CreatorIndex");
    HCalendar* index = AsDWordMap(creators);
    // A library without the creator index holds no copies, so there is nothing to remove and,
    // unlike in MapOrRaise, no error.
    if (index == nullptr) return;
    creators->SetProperty("CanIterate", LongValue(1));
    // The creators' maps are gathered first and changed afterwards, so that no copy is removed
    // while the iteration is still under way.
    std::vector<HObject*> maps;
    for (HIterator* it = index->Begin(); it != nullptr && it->HasMore();) maps.push_back(it->Next());
    // Copies are keyed by text, not by number: field 12 has its copy under "12", beside named ones
    // such as "CreateTime". An entry that is not a map is passed over.
    for (HObject* map : maps)
        if (HCalendar* copies = AsDWordMap(map)) copies->RemoveKey(TextValue(copyName));
}

// Rebuilds keep the field's number and look the field up again whenever they need it, because a
// field pointer does not outlive a flush. The lookup raises when the field is gone, for instance
// deleted by another request that was let in between two batches.
HDBField* IndexedFieldOrRaise(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return field;
}

// A refused entry ends the rebuild by exception. The rebuild's mark is then still set, since it is
// removed only after the walk, and so the index keeps saying that it is not whole.
void AddOrRaise(HObject* map, const HValue& key, HObject* record) {
    if (!MapOrRaise(map)->Add(key, record)) throw HServerException(HErrorCode::kInvalidArgument);
}

}  // namespace

void RemoveFieldCreatorCopies(HObject* inner, int32_t fid) {
    RemoveCreatorCopies(inner, std::to_string(fid).c_str());
}

HDBLibraryAccess LibraryAccessOf(int32_t library) {
    // A batch that did not reach the file must not pass for one that did: the walk goes on
    // only over committed batches.
    return {[library] {
                if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
            },
            [library] { return GetDatabaseInner(library, false); }};
}

HDBLibraryAccess LibraryAccessLettingOthersIn(int32_t library) {
    // The count lives in the closure and is mutable, so it carries over from one flush to the
    // next. Copying the access copies the count as it stands, and the copies then count
    // separately.
    return {[library, heldBatches = int32_t{0}]() mutable { FlushDatabaseLettingOthersIn(library, heldBatches); },
            [library] { return GetDatabaseInner(library, false); }};
}

HDBLibraryAccess StoreAccessOf(HObject* inner) {
    HDatabase* store = AsPersist(inner)->GetDatabase();
    // For a root that is not the store's own, flush does nothing and fetchInner hands back the
    // same pointer. That pointer stays good because no flush drops the objects behind it.
    if (store->GetRootChild("Database") != inner) return {[] {}, [inner] { return inner; }};
    // The closures hold the store and not inner, since inner is void after the first flush.
    return {[store] {
                if (!FlushDatabaseStore(*store)) throw HServerException(HErrorCode::kStoreCommitFailed);
            },
            [store] { return store->GetRootChild("Database"); }};
}

int32_t WalkRecordsInBatches(const HDBLibraryAccess& library,
                             const std::function<void(HObject* inner, HObject* record)>& visit) {
    // Record numbers are taken to begin at 1; a record with a lower number would not be visited.
    return WalkRecordsFrom(library, 1, visit, nullptr);
}

int32_t WalkRecordsFrom(const HDBLibraryAccess& library, int32_t start,
                        const std::function<void(HObject* inner, HObject* record)>& visit,
                        const std::function<void(HObject* inner, int32_t last)>& atBatchEnd) {
    int32_t flushes = 0;
    int32_t last = start - 1;
    for (;;) {
        // Fetched anew for every batch: the flush before it dropped every object of the store.
        HObject* inner = library.fetchInner();
        auto* records = dynamic_cast<HDBRecords*>(inner->GetObject("Records"));
        if (records == nullptr) return flushes;
        HDatabase* store = records->GetDatabase();
        HBTreeWalk walk;
        records->FindFirst(walk, LongValue(start), 0, 0);
        int32_t done = 0;
        // Only visited records count towards the batch. An entry whose object does not load is
        // stepped over without counting, so a batch may pass more than 1000 entries.
        while (done < kRecordBatchSize && records->Settle(walk, 0)) {
            const uint32_t id = records->Step(walk, 0).GetID();
            int32_t loaded = 0;
            HPersist* record = store->LoadObject(id, &loaded);
            if (record == nullptr) continue;
            visit(inner, record);
            // Read after the visit but before the unload below, after which the record must not be
            // touched.
            last = record->GetProperty("RNumber").AsInt();
            ++done;
            // Only what this walk itself brought into memory is unloaded, as other code may hold a
            // record that was there before. A record changed by the visit stays, so that the next
            // commit can write it.
            if (loaded && record->IsModified() == 0) record->Unload();
        }
        // A short batch means the map ran out; a full one may also have ended exactly on the last
        // entry. 2000 records therefore give one flush and 2500 give two. The last batch is not
        // flushed here: its commit is left to the caller.
        if (done < kRecordBatchSize || !records->Settle(walk, 0)) return flushes;
        // Taken as a plain number before the flush, because the walk's position does not survive
        // it. With records 1 to 2500 and no gaps, the batches start at 1, 1001 and 2001.
        const int32_t next = records->Current(walk)->m_key;
        // Every batch must start above the one before; a key that does not rise ends the walk,
        // which would otherwise repeat the same records for ever.
        if (next <= start) return flushes;
        start = next;
        // The web server may ask the process to stop at any time; from the first intermediate
        // commit on, the request's work must reach its end (the request's own commit included).
        platform::IgnoreTerminationSignal();
        if (atBatchEnd) atBatchEnd(inner, last);
        library.flush();
        ++flushes;
    }
}

int32_t WalkListedRecordsInBatches(const HDBLibraryAccess& library, const std::vector<uint32_t>& ids,
                                   const std::function<void(HObject* inner, HObject* record)>& visit) {
    int32_t flushes = 0;
    size_t next = 0;
    while (next < ids.size()) {
        // The flush stands at the head of the next batch, not at the end of the current one, so
        // the last batch stays uncommitted for the caller. 1000 valid ids give no flush, 1001 give
        // one.
        if (next > 0) {
            // As in the walk over every record: past the first commit the request must end its work.
            platform::IgnoreTerminationSignal();
            library.flush();
            ++flushes;
        }
        HObject* inner = library.fetchInner();
        HDatabase* store = AsPersist(inner)->GetDatabase();
        int32_t done = 0;
        while (done < kRecordBatchSize && next < ids.size()) {
            int32_t loaded = 0;
            // The position moves on before the checks, so an id that is passed over is not tried
            // again.
            HPersist* record = store->LoadObject(ids[next++], &loaded);
            if (record == nullptr) continue;
            // An id may name an object of another class. It is put back when this walk loaded it,
            // and does not count towards the batch.
            if (std::strcmp(record->GetClassTag(), HDBRecord::kClassTag) != 0) {
                if (loaded) record->Unload();
                continue;
            }
            visit(inner, record);
            ++done;
            if (loaded && record->IsModified() == 0) record->Unload();
        }
    }
    return flushes;
}

int32_t IsFieldIndexComplete(HObject* inner, HDBField* field) {
    // The mark outranks the counts: a rebuild that stopped early must be reported even if the
    // numbers happen to agree.
    if (field->GetProperty(kIndexRebuilding).AsInt() != 0) return 0;
    HObject* records = inner->GetObject("Records");
    if (records == nullptr || !HasFieldIndex(field)) return 1;
    HObject* index = field->GetObject("Index");
    return index != nullptr && CountOf(index) == CountOf(records) ? 1 : 0;
}

int32_t AreFieldIndexesComplete(HObject* inner) {
    for (HDBField* field : ListFields(inner))
        if (!IsFieldIndexComplete(inner, field)) return 0;
    return 1;
}

int32_t IsCreateTimeIndexComplete(HObject* inner) {
    HObject* index = inner->GetObject("CreateTimeIndex");
    HObject* records = inner->GetObject("Records");
    if (index == nullptr || records == nullptr) return 1;
    // Comparing the counts first settles the cheap case before an entry's object has to be loaded.
    if (!IsCreateTimeIndexReady(inner) || CountOf(index) != CountOf(records)) return 0;
    auto* map = dynamic_cast<HDBIndexMap*>(index);
    if (map == nullptr || CountOf(index) == 0) return 1;
    HBTreeWalk walk;
    map->FindAll(walk);
    HDBIndexItem* first = map->Current(walk);
    HObject* object = first != nullptr ? first->GetObject(map->GetDatabase()) : nullptr;
    // Equal counts do not show what the entries refer to, so the first one is sampled: it must
    // lead to an object of the record class. The others are not looked at.
    return object != nullptr && std::string(AsPersist(object)->GetClassTag()) == HDBRecord::kClassTag ? 1 : 0;
}

int32_t IsRecordInCreatorFieldIndex(HObject* inner, HDBField* field, HObject* record) {
    const int32_t uid = record->GetProperty("UID").AsInt();
    if (uid == 0) return 1;
    HCalendar* creators = AsDWordMap(inner->GetObject("CreatorIndex"));
    HObject* mine = creators != nullptr ? creators->Get(LongValue(uid)) : nullptr;
    const int32_t fid = static_cast<int32_t>(field->GetID());
    HCalendar* copy = AsDWordMap(GetCreatorCopyIndex(mine, std::to_string(fid).c_str()));
    // Both the record's present value and its id must match, so a copy that still holds the record
    // under a former value answers 0.
    return copy != nullptr && copy->ContainsEntry(AsRecord(record)->GetValue(fid), record->GetID()) ? 1 : 0;
}

int32_t IsCreatorFieldIndexComplete(HObject* inner, HDBField* field) {
    if (!IsCreatorIndexReady(inner)) return 0;
    HDBAccess* access = GetAccessChild(inner, "Access");
    // Without creator rights in use, or for a field without an index, no copy is needed and the
    // costly walk below is spared.
    if (access == nullptr || !access->UsesCreatorRights() || !HasFieldIndex(field)) return 1;
    auto* records = dynamic_cast<HDBRecords*>(inner->GetObject("Records"));
    if (records == nullptr) return 1;
    HBTreeWalk walk;
    // Counts are no help here, because the entries are spread over the creators' copies. Every
    // record is looked up in its own creator's copy until one is missing, in a single pass without
    // flushes.
    records->FindFirst(walk, LongValue(1), 0, 0);
    while (records->Settle(walk, 0)) {
        int32_t loaded = 0;
        HPersist* record = records->GetDatabase()->LoadObject(records->Step(walk, 0).GetID(), &loaded);
        if (record == nullptr) continue;
        const int32_t in = IsRecordInCreatorFieldIndex(inner, field, record);
        // Unloaded before the result is tested, so that the early return does not leave the record
        // in memory.
        if (loaded && record->IsModified() == 0) record->Unload();
        if (!in) return 0;
    }
    return 1;
}

int32_t AreCreatorFieldIndexesComplete(HObject* inner) {
    // Tested here as well as per field, so that a library without fields also answers 0 while the
    // creator index is not ready.
    if (!IsCreatorIndexReady(inner)) return 0;
    for (HDBField* field : ListFields(inner))
        if (!IsCreatorFieldIndexComplete(inner, field)) return 0;
    return 1;
}

void RebuildFieldIndex(const HDBLibraryAccess& library, int32_t fid) {
    HObject* inner = library.fetchInner();
    HDBField* field = IndexedFieldOrRaise(inner, fid);
    // Committed with the first batch: a rebuild stopped after it leaves an index that says it is
    // not whole, which no list reads and the index check offers to rebuild.
    field->SetProperty(kIndexRebuilding, LongValue(1));
    EmptyIndexMap(GetOrCreateChild(field, "Index", HDBIndexMap::kClassTag));
    const std::string copy = std::to_string(fid);
    // The old copies must go before the walk, which only adds entries; values that records no
    // longer have would otherwise remain.
    RemoveCreatorCopies(inner, copy.c_str());
    // The closure captures the number and the key text, not field or inner, which the first flush
    // makes void. Each visit works from the root it is given.
    WalkRecordsInBatches(library, [&](HObject* at, HObject* record) {
        HDBField* current = IndexedFieldOrRaise(at, fid);
        const HValue& value = AsRecord(record)->GetValue(fid);
        AddOrRaise(current->GetObject("Index"), value, record);
        UpdateCreatorIndexCopy(at, record, copy.c_str(), true, HValue(), value);
    });
    // Fetched again because the walk may have flushed. The mark goes last, once every record is
    // entered; these final changes are committed with the caller's work, not here.
    field = IndexedFieldOrRaise(library.fetchInner(), fid);
    field->SetProperty("ValidIndex", LongValue(1));
    field->RemoveProperty(kIndexRebuilding);
}

void RebuildFieldSortIndex(const HDBLibraryAccess& library, int32_t fid) {
    RebuildFieldIndex(library, fid);
    // Set only after the rebuild has returned, so one that raises leaves "Sort" as it was.
    IndexedFieldOrRaise(library.fetchInner(), fid)->SetProperty("Sort", LongValue(1));
}

void RebuildCreateTimeIndex(const HDBLibraryAccess& library) {
    HObject* inner = library.fetchInner();
    inner->SetProperty(kCreateTimeIndexRebuilding, LongValue(1));
    EmptyIndexMap(GetOrCreateChild(inner, "CreateTimeIndex", HDBIndexMap::kClassTag));
    RemoveCreatorCopies(inner, "CreateTime");
    WalkRecordsInBatches(library, [&](HObject* at, HObject* record) {
        // Held by value, so that the same key serves the main index and the creator copy while
        // both are being changed.
        const HValue ctime = record->GetProperty("CTime");
        AddOrRaise(at->GetObject("CreateTimeIndex"), ctime, record);
        UpdateCreatorIndexCopy(at, record, "CreateTime", true, HValue(), ctime);
    });
    library.fetchInner()->RemoveProperty(kCreateTimeIndexRebuilding);
}

void RebuildCreatorIndex(const HDBLibraryAccess& library, int32_t fid) {
    HObject* inner = library.fetchInner();
    // Tested before the mark is set, so that this early return, or the exception for a field that
    // is gone, does not leave the library marked as rebuilding.
    if (fid != 0 && !HasFieldIndex(IndexedFieldOrRaise(inner, fid))) return;
    // The creators' lists read nothing from the index until its last batch is in.
    inner->SetProperty(kCreatorIndexRebuilding, LongValue(1));
    // There is one mark for the whole creator index, so rebuilding a single field's copies also
    // holds back the other lists until the walk is done.
    if (fid != 0) {
        const std::string copy = std::to_string(fid);
        RemoveCreatorCopies(inner, copy.c_str());
        WalkRecordsInBatches(library, [&](HObject* at, HObject* record) {
            UpdateCreatorIndexCopy(at, record, copy.c_str(), true, HValue(), AsRecord(record)->GetValue(fid));
        });
        library.fetchInner()->RemoveProperty(kCreatorIndexRebuilding);
        return;
    }
    // Emptying the index drops each creator's map with all its copies, so the walk has to restore
    // every kind: the record list, "WhatsNew", "CreateTime" and one per indexed field. A new kind
    // of copy must be added to this walk too.
    EmptyIndexMap(GetOrCreateChild(inner, "CreatorIndex", "DWordMap"));
    WalkRecordsInBatches(library, [&](HObject* at, HObject* record) {
        AddToCreatorRecordsIndex(at, record);
        HValue time = record->GetProperty("MTime");
        // A record without a modification time is listed under its creation time, so that it still
        // has a place in "WhatsNew".
        if (time.IsEmpty()) time = record->GetProperty("CTime");
        UpdateCreatorIndexCopy(at, record, "WhatsNew", true, HValue(), time);
        if (HasCreateTimeIndex(at))
            UpdateCreatorIndexCopy(at, record, "CreateTime", true, HValue(), record->GetProperty("CTime"));
        // Listed anew for each record, since field objects from an earlier batch are void after
        // its flush.
        for (HDBField* field : ListFields(at)) {
            if (!HasFieldIndex(field)) continue;
            const int32_t id = static_cast<int32_t>(field->GetID());
            UpdateCreatorIndexCopy(at, record, std::to_string(id).c_str(), true, HValue(), AsRecord(record)->GetValue(id));
        }
    });
    library.fetchInner()->RemoveProperty(kCreatorIndexRebuilding);
}

void RepairFieldIndexes(const HDBLibraryAccess& library) {
    // The numbers are collected before the first rebuild, because a rebuild may flush and void
    // both inner and the fields being listed.
    std::vector<int32_t> broken;
    HObject* inner = library.fetchInner();
    for (HDBField* field : ListFields(inner))
        if (!IsFieldIndexComplete(inner, field)) broken.push_back(static_cast<int32_t>(field->GetID()));
    for (int32_t fid : broken) RebuildFieldIndex(library, fid);
}

void RepairCreatorIndex(const HDBLibraryAccess& library) {
    // One failing field is enough to rebuild the whole creator index, not just that field's
    // copies.
    if (!AreCreatorFieldIndexesComplete(library.fetchInner())) RebuildCreatorIndex(library, 0);
}

void RepairCreateTimeIndex(const HDBLibraryAccess& library) {
    // Unlike the two repairs above, this one does not ask whether the index is complete; an
    // existing index is rebuilt every time.
    if (HasCreateTimeIndex(library.fetchInner())) RebuildCreateTimeIndex(library);
}

void UpdateFieldSortIndex(const HDBLibraryAccess& library, int32_t fid, bool sortWanted, FieldType formerType) {
    HDBField* field = IndexedFieldOrRaise(library.fetchInner(), fid);
    // Copied out now, because field may be void after a rebuild.
    const FieldType type = field->GetType();
    const bool typeChanged = type != formerType;
    // The order of the branches matters. A field changed from number to date that keeps an index
    // is rebuilt once here, and "Sort" follows sortWanted. Without an index it falls to the next
    // branch, which builds one and sets "Sort" even when sortWanted is false.
    if (typeChanged && HasFieldIndex(field)) {
        RebuildFieldIndex(library, fid);
        // The same form may switch sorting on or off: the rebuild must not swallow that.
        field = IndexedFieldOrRaise(library.fetchInner(), fid);
        if (sortWanted)
            field->SetProperty("Sort", LongValue(1));
        else
            field->RemoveProperty("Sort");
    } else if ((sortWanted && !HasSortFlag(field)) || type == FieldType::kCalc ||
               (typeChanged && (type == FieldType::kNumber || formerType == FieldType::kNumber))) {
        RebuildFieldSortIndex(library, fid);
    } else if (HasSortFlag(field) && !sortWanted) {
        // Only the flag goes; the index and its entries are left as they are.
        field->RemoveProperty("Sort");
    }
}

void ApplyFieldSortFlags(const HDBLibraryAccess& library, const std::vector<int32_t>& fids, bool flag) {
    for (size_t i = 0; i < fids.size(); ++i) {
        // Looked up in each round, because the rebuild of the field before may have flushed the
        // store.
        HDBField* field = IndexedFieldOrRaise(library.fetchInner(), fids[i]);
        // With fields 7 and 9, flag false and "Sort" set on 9 only, field 7 loses its flag while 9
        // is rebuilt and keeps its own.
        const bool wanted = i == 0 ? flag : HasSortFlag(field);
        if (wanted)
            RebuildFieldSortIndex(library, fids[i]);
        else
            field->RemoveProperty("Sort");
    }
}

void ToggleFieldSortFlags(const HDBLibraryAccess& library, const std::vector<int32_t>& fids) {
    for (int32_t fid : fids) {
        HDBField* field = IndexedFieldOrRaise(library.fetchInner(), fid);
        // The flag is read when the field's turn comes, so a number listed twice is switched and
        // then switched back.
        if (HasSortFlag(field))
            field->RemoveProperty("Sort");
        else
            RebuildFieldSortIndex(library, fid);
    }
}
