// Deleting records in bulk, in batches with a commit between.
#include "model/bulk_deletion.h"

#include <functional>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/record_selection.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/user_directory.h"
#include "model/library_services.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "tktools/exceptions.h"

namespace {

// Takes the record out of every index and copy, queues the deletion of its attachments, and
// removes it from "Records", which deletes it.
void DeleteRecordCore(int32_t library, HObject* inner, HObject* record, HDBLibraryServices& services) {
    RemoveRecordFromIndexes(inner, record);
    const int32_t number = record->GetProperty("RNumber").AsInt();
    for (HDBField* field : ListFields(inner)) {
        if (field->GetType() != FieldType::kFile) continue;
        const int32_t fid = static_cast<int32_t>(field->GetID());
        if (AsRecord(record)->GetValue(fid).IsEmpty()) continue;
        std::vector<std::string> components;
        AppendAttachmentPath(components, library, fid, number);
        services.QueueFileDeletion(components);
    }
    AsDWordMap(inner->GetObject("Records"))->RemoveKey(LongValue(number));
}

}  // namespace

namespace {

// The records this request deleted; total, when given, gets those of the whole deletion (its
// stopped runs' too).
int32_t DeleteSelectedRecordsLogging(int32_t library, const char* searchText, const char* draftKey, int32_t queryId,
                                     const std::function<void()>& firstCommitted, int32_t* total = nullptr,
                                     const std::string& formKey = std::string()) {
    HObject* inner = GetDatabaseInner(library, false);
    if (inner->GetObject("Fields") == nullptr) return 0;
    const int32_t scope = RecordRightScope(inner, library, kRightDelete);
    if (scope < 0) return 0;
    const int32_t user = HDBUserDirectory::Require().GetCurrentUserId();
    // A guest owns no records, not the ones that nobody owns.
    if (scope == 0 && user == 0) return 0;
    HRecordSelection selection(library, searchText, draftKey, queryId);
    if (!selection.Prepare()) return 0;
    HDBLibraryServices& services = HDBLibraryServices::Require();
    // Picked records go when their batch ends: a record deleted under the walk would be freed
    // while the walk still holds it.
    std::vector<int32_t> picked;
    int32_t deleted = 0;
    auto deletePicked = [&](HObject* at) {
        for (int32_t number : picked) {
            HObject* record = GetRecord(at, number);
            if (record == nullptr) continue;
            DeleteRecordCore(library, at, record, services);
            ++deleted;
        }
        picked.clear();
    };
    // The run's mark, written with each batch: a deletion stopped part way says so, with the
    // records it deleted; the same deletion sent again takes the rest and ends the mark.
    // A stopped deletion of the same selection over another reach keeps its own mark: its
    // deleted records are gone, and its mark ends when this one covers what it had left.
    HDBWalkRun run;
    run.kind = kDeleteRun;
    run.selection = selection.Identity();
    run.key = formKey;
    run.own = scope == 0 ? user : 0;
    ContinueWalkRun(inner, run);
    const std::vector<HDBWalkRun> others = OtherWalkRuns(inner, run);
    const int32_t before = run.count;
    bool logged = false;
    HDBLibraryAccess access;
    access.fetchInner = [library] { return GetDatabaseInner(library, false); };
    access.flush = [&] {
        HObject* at = access.fetchInner();
        deletePicked(at);
        selection.Release();
        run.count = before + deleted;
        MarkWalkRun(at, run);
        // The log has its line before the first deleted records go to the file, not only when
        // the walk ends: a deletion stopped at any point after that commit leaves its line.
        if (!logged && deleted > 0 && firstCommitted) firstCommitted();
        logged = logged || deleted > 0;
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
        // The deleted records' files went with the commit (joined to it); anything else queued
        // may go now rather than at the request's end.
        services.RunQueuedFileDeletions();
    };
    WalkRecordsInBatches(access, [&](HObject* at, HObject* record) {
        if (scope == 0 && record->GetProperty("UID").AsInt() != user) return;
        if (selection.Picks(at, record)) picked.push_back(record->GetProperty("RNumber").AsInt());
    });
    HObject* at = access.fetchInner();
    deletePicked(at);
    std::vector<std::string> endedKeys;
    const int32_t settled = SettleOtherWalkRuns(at, run, others, &endedKeys);
    EndWalkRun(at, run);
    NoteEndedWalkKey(at, kDeleteRun, formKey, deleted);
    endedKeys.push_back(run.key);
    for (const std::string& key : endedKeys) NoteEndedWalkKey(at, kDeleteRun, key, deleted);
    if (total != nullptr) *total = before + deleted + settled;
    return deleted;
}

}  // namespace

int32_t DeleteSelectedRecords(int32_t library, const char* searchText, const char* draftKey, int32_t queryId) {
    return DeleteSelectedRecordsLogging(library, searchText, draftKey, queryId, nullptr);
}

int32_t DeleteAllRecords(int32_t library, const char* searchText, const char* draftKey, int32_t queryId,
                         const char* runKey) {
    // Asked first: a missing service must stop the request before any batch is committed.
    HDBNotifier& notifier = HDBNotifier::Require();
    HDBOperationLog& operationLog = HDBOperationLog::Require();
    HObject* inner = GetDatabaseInner(library, false);
    // The confirming form posted again once its deletion ended: nothing more goes.
    const std::string formKey = WalkKeyText(runKey);
    int32_t answered = 0;
    if (FindEndedWalkKey(inner, kDeleteRun, formKey, answered)) return answered;
    const bool selected = IsGiven(searchText) || IsGiven(draftKey) || queryId != 0;
    const char* logged = queryId != 0 || !IsGiven(searchText) ? "" : searchText;
    int32_t total = 0;
    int32_t deleted = 0;
    if (selected || (GetAccess(inner) != nullptr && !CanDelete(inner))) {
        deleted = DeleteSelectedRecordsLogging(
            library, searchText, draftKey, queryId, [&] { operationLog.WriteDeleteAll(library, queryId, logged, -1); },
            &total, formKey);
    } else {
        HObject* records = inner->GetObject("Records");
        total = records != nullptr ? records->GetProperty("Count").AsInt() : 0;
        deleted = total;
        ClearRecords(library, true);
        NoteEndedWalkKey(GetDatabaseInner(library, false), kDeleteRun, formKey, deleted);
    }
    notifier.SendDeleteAllNotification(library);
    operationLog.WriteDeleteAll(library, queryId, logged, total);
    return deleted;
}
