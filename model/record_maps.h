// Choosing the map and window that a list page reads (row sets over the records map and the
// indexes), and the operations over every record of a library (deletion in bulk is in
// model/bulk_deletion.h).
// Direction: the search drafts (issue of the search pages) implement HDBSearchDraftSource;
// app/ installs it. A deletion by a draft key without one raises kNotWired.
#pragma once

#include <cstdint>

#include "model/upward_slot.h"

class HObject;
struct HDBLibraryAccess;

// For right 1 read, 2 write, 8 delete, 15 no check: 1 all records, 0 only the user's own
// (creator rights), -1 none.
int32_t RecordRightScope(HObject* inner, int32_t library, int32_t right);

// The row set of the map for the order (null: record number, "m" last change, "c" creation
// time, "k" latest comment (only records that have comments; none under creator rights), else
// a field id as text), limited to the user's own records when only the creator
// rights allow the right (1 read, 2 write, 8 delete, 15 no check). Null when the right is not
// granted, there is no such map or "Fields" is missing. A stored query that CanUseIndexForQuery
// accepts is answered from its field's value index as a sorted result collection (rawNumbering:
// the search text of a Numbering field is the displayed text, not the bare number); any other
// is searched record by record. startRecord 0: from the beginning. The rows run largest first
// unless ascending is set (smallest first: texts A to Z, although the indexes keep them in
// descending order); reverse sets the largest-first walk again after an ascending use in the
// same request. The index route's collection follows the same directions. scan: the row set
// walks every row at once (no page), unloading records behind it.
HObject* OpenRecordRowSet(HObject* inner, int32_t library, const char* order, bool ascending, int32_t startRecord,
                          uint32_t startItemId, HObject* condition, const char* searchText, int32_t right, bool scan,
                          bool rawNumbering = false, bool reverse = false);
// Turns a paged row set of OpenRecordRowSet (library content root inner, the same order) forward
// by up to pages pages, page by page along its "Next" and "NID" as the list's "next" links do,
// and stops on its last page. Answers the pages turned (0 when it already shows the last page
// or pages <= 0). Reads records and index entries only; changes no store.
int32_t TurnRecordRowSetPages(HObject* inner, HObject* rowSet, const char* order, int32_t pages);
// The map that OpenRecordRowSet walks for the order and right without a stored query: the
// library's map, or the user's creator copy of it when only the creator rights allow. Null when
// the right is not granted, there is no such map or "Fields" is missing. Nothing is changed.
HObject* GetRecordMap(HObject* inner, int32_t library, const char* order, int32_t right);
// "Rows" from the logged-in user's "Profile" → "DB" when it lies in 1-100; else 20.
void ApplyUserRowCount(HObject* rowSet);
// Whether a stored query can be answered by a field's value index: no "Conditions2" items, one
// item of "Conditions" with "Expr" EQ and a non-empty "Text", on a field that keeps an index and
// whose type keys the text exactly: a Date with a plain date, a Time with "Second" set, a
// DateTime with both, or a type that is not a date or time (a TimeCalc field by its result
// kind) nor a User field (found by the user's present name, not the name a record stored).
bool CanUseIndexForQuery(HObject* inner, HObject* query);
// The same test of one condition item, whatever holds it.
bool CanUseIndexForCondition(HObject* inner, HObject* item);
// Empties "CreateTimeIndex", "WhatsNew", "CommentTimeIndex", every field's index, the creator
// copies ("CreatorIndex") and "Records"; with resetNumbering every Numbering field's
// "NextNumber" becomes its "Start". "LastNumber" is removed. The library's attachment folder
// is queued for removal after the request's commit (kNotWired without the system object).
void ClearRecordsCore(int32_t library, HObject* inner, bool resetNumbering);
// ClearRecordsCore on the library's content root (opened for writing; 501/401 as
// GetDatabaseInner).
void ClearRecords(int32_t library, bool resetNumbering);

// The search draft that a draft key names, as the library model sees it.
class HDBSearchDraftSource : public HUpwardSlot<HDBSearchDraftSource> {
public:
    virtual ~HDBSearchDraftSource() = default;
    // The search of the draft file at path (which exists) as an object that the condition
    // factory's CreateFromQuery takes; null when the file holds no search. The object stays
    // valid for the rest of the request.
    virtual HObject* LoadSearchDraft(int32_t library, const char* path) = 0;
};

// Numbers every record in ascending record number with the Numbering field (AssignNextNumber),
// stamps each as changed (TouchRecord) and keeps the field's index in step; batches of 1000
// with a commit between. Nothing when the field is missing. Raises kNextNumberLimit past
// 999999999 (the batches before stay committed). A numbering stopped part way (its run mark) goes
// on after the last record it numbered; a record made after the numbering began keeps the number
// it got when it was made, so that no number once given changes and none is given twice.
void NumberExistingRecords(const HDBLibraryAccess& library, int32_t fid);
void NumberExistingRecords(int32_t library, int32_t fid);
// Removes from every record the value of each URL field whose address IsAllowedUrlScheme
// refuses (the extra list included); batches of 1000 with a commit between.
void RemoveDisallowedUrlValues(const HDBLibraryAccess& library);
