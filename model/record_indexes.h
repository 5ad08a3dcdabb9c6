// Keeping a library's record indexes in step with its records: "WhatsNew", "CreateTimeIndex",
// the fields' value indexes, and the per-creator copies under "CreatorIndex". Every failed add
// or re-key raises HServerException kInvalidArgument (101); nothing is half-entered silently.
#pragma once

#include <cstdint>

#include "tktools/value.h"

class HObject;
class HDBField;

// Whether the field keeps a value index ("Sort", else "ValidIndex").
bool HasFieldIndex(HDBField* field);
// Whether the Inner has "CreateTimeIndex".
bool HasCreateTimeIndex(HObject* inner);

// The marks of an index being rebuilt, set in the rebuild's first commit and removed with its
// last: a field's ("IndexRebuilding" on the field), the creation-time index's and the creator
// index's (on the content root). A field whose values are being converted to another type
// (kTypeChanging, model/type_change.h) keeps an index that no longer matches them either.
inline constexpr char kIndexRebuilding[] = "IndexRebuilding";
inline constexpr char kCreateTimeIndexRebuilding[] = "CreateTimeIndexRebuilding";
inline constexpr char kCreatorIndexRebuilding[] = "CreatorIndexRebuilding";
inline constexpr char kTypeChanging[] = "TypeChanging";
// Whether the field's index may be read to sort, search or total: it keeps one (HasFieldIndex,
// which the upkeep of records follows) and neither a rebuild nor a type change is under way.
bool IsFieldIndexReady(HDBField* field);
// The same for "CreateTimeIndex" and for the creator index with its copies.
bool IsCreateTimeIndexReady(HObject* inner);
bool IsCreatorIndexReady(HObject* inner);
// The mark a content root carries once its "CreateTimeIndex" is repaired (model/index_repair.h).
inline constexpr char kRepairedCreateTimeIndex[] = "RepairedCreateTimeIndex";
// The repair of a template's content root, where the index is only emptied (a template keeps no
// records): the mark goes to 0, the index is emptied, the mark goes to 1; answers 1. With
// skipRepaired, a root whose mark is set is left alone and the mark answered.
int32_t RepairTemplateCreateTimeIndex(HObject* inner, bool skipRepaired);

// Enters the record under newTime in whatsNew (new when oldTime is empty, else re-keyed from
// it), then in its creator's "WhatsNew" copy.
void UpdateWhatsNewIndex(HObject* inner, HObject* whatsNew, HObject* record, const HValue& oldTime,
                         const HValue& newTime);
// Enters the record under its "CTime" in "CreateTimeIndex" (kObjectMissing when absent), then in
// its creator's "CreateTime" copy.
void UpdateCreateTimeIndex(HObject* inner, HObject* record, const HValue& oldKey, bool isNew);
// A new record: UpdateCreateTimeIndex when the Inner keeps "CreateTimeIndex", else nothing.
void EnterNewInCreateTimeIndex(HObject* inner, HObject* record);
// Enters the record under its value of the field in the field's "Index" (kObjectMissing when
// absent), then in its creator's copy named by the field id.
void UpdateFieldIndex(HObject* inner, HDBField* field, HObject* record, const HValue& oldValue, bool isNew);
// Files the record under its "RNumber" in its creator's "Records" copy; one already there is
// refused (101). Nothing without creator rights or without a "UID".
void AddToCreatorRecordsIndex(HObject* inner, HObject* record);
// Keeps one creator copy for the record (made with "CreatorIndex", the creator's map and the copy
// object when missing). Nothing without creator rights or without a "UID".
void UpdateCreatorIndexCopy(HObject* inner, HObject* record, const char* copyName, bool isNew,
                            const HValue& oldKey, const HValue& newKey);
// Moves the record's entries from the former creator's copies ("Records", "WhatsNew",
// "CreateTime", field copies) to the present creator's, and re-keys "WhatsNew" from the former
// time key to "MTime". Nothing without creator rights or when the creator did not change.
void MoveRecordToCreator(HObject* inner, HObject* record, int32_t formerUid, const HValue& formerTimeKey);
// Takes the record out of the field's "Index" and its creator's copy of the field, under its
// present value; entries that are not there are passed over.
void RemoveFromFieldIndex(HObject* inner, HDBField* field, HObject* record);
// Takes the record out of every index of the library and of its creator's copies; entries that
// are not there are passed over. Called before the record leaves "Records".
void RemoveRecordFromIndexes(HObject* inner, HObject* record);

// The logged-in user's map in "CreatorIndex"; null for a guest, without "CreatorIndex" or while
// it is being rebuilt (IsCreatorIndexReady).
HObject* GetMyCreatorRecords(HObject* inner);
// With mineOnly: whether the logged-in user's map holds the copy named by the field id;
// without: whether any creator's map does.
bool HasCreatorFieldIndex(HObject* inner, int32_t fid, bool mineOnly);
// The map of a creator copy ("Records", "WhatsNew", "CreateTime" or a field id) in a creator's
// map; null when missing.
HObject* GetCreatorCopyIndex(HObject* creatorMap, const char* copyName);
