// Whole-index work: completeness checks and the rebuilds of a field index, the creation-time
// index and the creator copies, walking the records in batches of 1000 with a commit between.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/field_types.h"

class HObject;
class HDBField;

// How a walk reaches its library across batches: flush commits the library's store and drops
// its cached objects (every pointer into it is void afterwards); fetchInner answers the content
// root anew. Both must be set.
struct HDBLibraryAccess {
    std::function<void()> flush;
    std::function<HObject*()> fetchInner;
};

// The access to an open library by number: FlushDatabase and GetDatabaseInner (for writing).
// A flush that does not commit (the store is not open for writing, or the commit fails) raises
// kStoreCommitFailed.
HDBLibraryAccess LibraryAccessOf(int32_t library);
// The same with FlushDatabaseLettingOthersIn: between batches the requests waiting for the
// library get their turn, and the walk goes on from where it stopped over what they left.
HDBLibraryAccess LibraryAccessLettingOthersIn(int32_t library);
// The access through the store that holds inner, for a content root found by its object rather
// than by a library number: when inner is its store's root "Database", FlushDatabaseStore
// (kStoreCommitFailed when it does not commit) and that root fetched again; any other content
// root (a test's) is walked in one go.
HDBLibraryAccess StoreAccessOf(HObject* inner);

inline constexpr int32_t kRecordBatchSize = 1000;

// Visits every record of "Records" (class "DBRecords") in ascending record number, 1000 to a
// batch, flushing and fetching the content root anew between batches; records loaded for the
// walk are unloaded again. Answers the number of flushes. Nothing without such a map. Before the
// first flush SIGTERM is ignored for the rest of the process: a commit is never cut short.
int32_t WalkRecordsInBatches(const HDBLibraryAccess& library,
                             const std::function<void(HObject* inner, HObject* record)>& visit);
// The same walk from record number start on; before each flush atBatchEnd (when set) is given
// the batch's content root and the number of the record visited last, so that what it writes
// there (a run's mark) goes to disk with that batch.
int32_t WalkRecordsFrom(const HDBLibraryAccess& library, int32_t start,
                        const std::function<void(HObject* inner, HObject* record)>& visit,
                        const std::function<void(HObject* inner, int32_t last)>& atBatchEnd);
// The same walk over only the records of the object ids, in the order given (record numbers
// ascending, for a walk like the one above), 1000 visited to a batch with a flush between
// batches while ids remain. An id that names no record is passed over.
int32_t WalkListedRecordsInBatches(const HDBLibraryAccess& library, const std::vector<uint32_t>& ids,
                                   const std::function<void(HObject* inner, HObject* record)>& visit);

// 1 without "Records", for a field without an index, or when the counts agree; else 0.
int32_t IsFieldIndexComplete(HObject* inner, HDBField* field);
int32_t AreFieldIndexesComplete(HObject* inner);
// 1 without "CreateTimeIndex" or "Records"; 0 when the counts differ; else whether the first
// entry's object is a "DBRecord" (an empty index passes).
int32_t IsCreateTimeIndexComplete(HObject* inner);
// 1 for a record without "UID"; else whether the creator's copy of the field holds it.
int32_t IsRecordInCreatorFieldIndex(HObject* inner, HDBField* field, HObject* record);
int32_t IsCreatorFieldIndexComplete(HObject* inner, HDBField* field);
int32_t AreCreatorFieldIndexesComplete(HObject* inner);

// Empties the field's "Index" (made when missing) and its creator copies, enters every record
// again and sets "ValidIndex" to 1. kObjectMissing when the field is gone.
void RebuildFieldIndex(const HDBLibraryAccess& library, int32_t fid);
// RebuildFieldIndex, then "Sort" = 1.
void RebuildFieldSortIndex(const HDBLibraryAccess& library, int32_t fid);
// Empties "CreateTimeIndex" (made when missing) and every creator copy "CreateTime", and enters
// every record again under its "CTime".
void RebuildCreateTimeIndex(const HDBLibraryAccess& library);
// fid 0: empties "CreatorIndex" (made when missing) and rebuilds every creator copy; else only
// that field's copies (nothing for a field without an index).
void RebuildCreatorIndex(const HDBLibraryAccess& library, int32_t fid);
// Rebuilds the index of every field that fails IsFieldIndexComplete.
void RepairFieldIndexes(const HDBLibraryAccess& library);
// RebuildCreatorIndex(library, 0) when AreCreatorFieldIndexesComplete fails.
void RepairCreatorIndex(const HDBLibraryAccess& library);
// RebuildCreateTimeIndex when the library has "CreateTimeIndex"; nothing otherwise.
void RepairCreateTimeIndex(const HDBLibraryAccess& library);

// Removes the copies of field fid's index from every creator's map (a deleted field keeps none).
void RemoveFieldCreatorCopies(HObject* inner, int32_t fid);

// Index upkeep after the field's definition changed (its "Type" is the new one already):
// a changed type rebuilds an index the field keeps, "Sort" then following sortWanted; else
// sorting wanted but not set, a calculated field, or a type changed from or to a number
// rebuilds it as a sort index; else a "Sort" no longer wanted is removed. kObjectMissing when
// the field is gone.
void UpdateFieldSortIndex(const HDBLibraryAccess& library, int32_t fid, bool sortWanted, FieldType formerType);
// The first field takes flag, every other field its own "Sort": set rebuilds the field's index
// and sets "Sort" to 1, clear removes "Sort" (the index stays while "ValidIndex" holds).
// kObjectMissing for a field that is gone; the fields before it keep what was done.
void ApplyFieldSortFlags(const HDBLibraryAccess& library, const std::vector<int32_t>& fids, bool flag);
// A field without "Sort" gets RebuildFieldSortIndex, one with it loses "Sort".
void ToggleFieldSortFlags(const HDBLibraryAccess& library, const std::vector<int32_t>& fids);
