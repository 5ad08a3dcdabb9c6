// Deleting records in bulk: the records a selection picks (model/record_selection.h), or every
// record of a library, with the delete-all notification and log line.
#pragma once

#include <cstdint>

// Deletes the records that the user may delete (right 8 of OpenRecordRowSet: all, or only his
// own under creator rights; none without either) and that the selection picks: the search text
// when not empty, else the search draft of the draft key when not empty (nothing when the key
// names no draft file), else the stored query of "Queries" by id when not 0 (kObjectMissing
// when there is none), else every record. Each goes from every index and creator copy and
// from "Records", its attachments queued for deletion. The records are walked in batches of
// 1000; between batches the store is committed and the deleted records' files removed at once.
// A selection whose condition cannot be built raises kNotWired (nothing of that batch is
// deleted). Answers the number of records deleted.
int32_t DeleteSelectedRecords(int32_t library, const char* searchText, const char* draftKey, int32_t queryId);
// With a selection, or when the library's "Access" denies the user delete:
// DeleteSelectedRecords; else ClearRecords with numbering reset. Then the delete-all
// notification and the log line (with the query id, else the search text) and the records
// deleted in all, those of a stopped run of the same deletion included; a line without the
// count is written before it, just before the first batch of deleted records is committed.
// kNotWired, before anything is deleted, when the notifier or the log is not installed.
// runKey (when given) is the confirming form's one-time key: the form posted again once its
// deletion ended deletes nothing more, sends and logs nothing, and answers what that deletion
// answered. A stopped deletion is found again by what it was asked for (the search text, the
// search's conditions, the query) and the reach of the user who sends it. Answers the records
// this request deleted.
int32_t DeleteAllRecords(int32_t library, const char* searchText, const char* draftKey, int32_t queryId,
                         const char* runKey = nullptr);
