// Choosing the map and window that a list page reads (row sets over the records map and the
// indexes), and the operations over every record of a library.
#pragma once

#include <cstdint>

class HObject;

// The row set of the map for the order (null: record number, "m" last change, "c" creation
// time, else a field id as text), limited to the user's own records when only the creator
// rights allow the right (1 read, 2 write, 8 delete, 15 no check). Null when the right is not
// granted, there is no such map or "Fields" is missing. A stored query is searched record by
// record (no index route yet). startRecord 0: from the beginning.
HObject* OpenRecordRowSet(HObject* inner, int32_t library, const char* order, bool ascending, int32_t startRecord,
                          uint32_t startItemId, HObject* condition, const char* searchText, int32_t right, bool scan);
// "Rows" from the logged-in user's "Profile" → "DB" when it lies in 1-100; else 20.
void ApplyUserRowCount(HObject* rowSet);
// Whether a stored query can be answered by a field's value index: not before the index search
// exists, so always false.
bool CanUseIndexForQuery(HObject* inner, HObject* query);
// Empties "CreateTimeIndex", "WhatsNew", "CommentTimeIndex", every field's index, the creator
// copies ("CreatorIndex") and "Records"; with resetNumbering every Numbering field's
// "NextNumber" becomes its "Start". "LastNumber" is removed.
void ClearRecordsCore(int32_t library, HObject* inner, bool resetNumbering);
