// Record comments: the comment classes, adding and deleting with numbering, the comment-time
// index, the switch and rights, and the users' last looks.
#include "model/record_comments.h"

#include <algorithm>
#include <string>

#include "model/access.h"
#include "model/index_map.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/records.h"
#include "model/user_directory.h"
#include "objstore/btree_maps.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"

namespace {

// Adds, deletes and dates the comments of records and keeps an index of records by the time of
// their latest comment. The free functions test the library's switch and the user's rights, then
// hand over to HDBRecordCommentEditor, which tests no rights itself. The editor changes the
// comment list, the record's "NextCommentNumber" and "LatestCommentTime" and the index together;
// the time on the record is also the key of its index entry, so the two must change as a pair.
// Adding ends with the notification, after which no object fetched earlier may be used.
constexpr const char* kConfigName = "RecordCommentConfig";
constexpr const char* kIndexName = "CommentTimeIndex";

// Answers 0 for a guest; the callers below test for that before they use the id.
int32_t CommenterId() { return HDBUserDirectory::Require().GetCurrentUserId(); }

HObject* GetOrCreateConfig(HObject* inner) { return GetOrCreateChild(inner, kConfigName, "Object"); }

// Makes the index when it is missing, so callers can file a first comment without preparing
// anything. A child that is no such map raises kInvalidArgument.
HCalendar* CommentTimeIndex(HObject* inner) {
    HCalendar* index = AsDWordMap(GetOrCreateCommentTimeIndex(inner));
    if (index == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    return index;
}

}  // namespace

// ---- The comment list ----

HObject* HDBRecordComments::GetObject(const char* name) {
    return IsName(name, "LatestComment") ? GetLatestComment() : nullptr;
}

int32_t HDBRecordComments::AddComment(int32_t number, const char* text) {
    HObject* comment = CreateObjectOfClass(HDBRecordComment::kClassTag, this);
    // New comments go to the front because GetLatestComment takes the head as the newest; adding
    // at the tail would make it answer the oldest.
    if (!AddHead(comment)) throw HServerException(HErrorCode::kObjectNotCreated);
    comment->SetProperty("Number", number);
    comment->SetProperty("Comment", text != nullptr ? text : "");
    return static_cast<int32_t>(comment->GetID());
}

bool HDBRecordComments::RemoveComment(int32_t id) { return ContainsID(id) && RemoveByID(id); }

HObject* HDBRecordComments::GetLatestComment() { return IsEmpty() ? nullptr : GetHead(); }

// ---- The editor ----

int32_t HDBRecordCommentEditor::Add(const char* text) {
    HObject* inner = WriteInner(m_library);
    HObject* record = GetRecord(inner, m_record);
    if (record == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBRecordComments* list = GetRecordComments(record);
    // A new list starts at 1 whatever the record holds. With a list present and
    // "NextCommentNumber" 4, the comment gets number 4 and 5 is stored for the next one.
    int32_t number = 1;
    if (list != nullptr) {
        // Absent reads as 0: numbering starts at 1.
        number = std::max(record->GetProperty("NextCommentNumber").AsInt(), 1);
    } else {
        list = GetOrCreateRecordComments(record);
    }
    const int32_t id = list->AddComment(number, text);
    HObject* comment = list->GetByID(id);
    StampUser(comment, "UID", "Creator");
    StampMTime(comment, "CTime");
    // Uses the time just stamped on the comment, so the index key, the record's property and the
    // comment's "CTime" agree.
    SetLatestCommentTime(inner, record, HValue(comment->GetProperty("CTime")));
    // Deleting does not lower this while comments remain, so numbers are not reused: after
    // comments 1, 2 and 3, deleting 3 still makes the next one 4.
    record->SetProperty("NextCommentNumber", number + 1);
    HDBOperationLog::Require().WriteAddRecordComment(m_library, m_record, number);
    // The sender commits and releases the library's store: inner, record, list and comment are
    // gone from here on.
    HDBNotifier::Require().SendCommentNotification(m_library, m_record, id);
    // The id is a plain number and so outlives the release of the store.
    return id;
}

void HDBRecordCommentEditor::Delete(int32_t id) {
    HObject* inner = WriteInner(m_library);
    HObject* record = GetRecord(inner, m_record);
    HDBRecordComments* list = record != nullptr ? GetRecordComments(record) : nullptr;
    HObject* comment = list != nullptr ? list->GetByID(id) : nullptr;
    if (comment == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Read before RemoveComment deletes the object, because the log line at the end needs the
    // number.
    const int32_t number = comment->GetProperty("Number").AsInt();
    list->RemoveComment(id);
    if (list->IsEmpty()) {
        const HValue latest(record->GetProperty("LatestCommentTime"));
        HCalendar* index = CommentTimeIndex(inner);
        // The entry is found by time and record id together, so "LatestCommentTime" must still be
        // there at this point; it is removed only afterwards.
        if (!latest.IsEmpty() && index->ContainsEntry(latest, record->GetID())) index->Remove(latest, record->GetID());
        record->SetProperty("NextCommentNumber", 1);
        record->RemoveProperty("LatestCommentTime");
    } else {
        HValue newest;
        // With comments at times 100, 200 and 300, deleting the last files the record under 200.
        // Deleting the one at 100 leaves 300 as the newest, and the record is filed under the same
        // time again.
        newest.SetTimeStamp(GetCommentCTimeStamp(list->GetLatestComment()));
        SetLatestCommentTime(inner, record, newest);
    }
    HDBOperationLog::Require().WriteDeleteRecordComment(m_library, m_record, number);
}

// ---- Switch and rights ----

int32_t IsRecordCommentEnabled(HObject* inner) {
    // Only looks and does not create the configuration, so a library without one counts as
    // switched off.
    HObject* config = inner->GetObject(kConfigName);
    return config != nullptr && !config->GetProperty("IsValid").IsEmpty() ? 1 : 0;
}

int32_t CanReadRecordComments(HObject* inner) { return CanRead(inner->GetObject(kConfigName)); }

HObject* GetRecordCommentConfig(int32_t library) { return GetOrCreateConfig(WriteInner(library)); }

void ToggleRecordComments(int32_t library) {
    HObject* config = GetRecordCommentConfig(library);
    // Off is stored as an absent property, because IsRecordCommentEnabled tests for emptiness and
    // not for a number.
    if (config->GetProperty("IsValid").IsEmpty())
        config->SetProperty("IsValid", 1);
    else
        config->RemoveProperty("IsValid");
}

void AddRecordCommentAccessUsers(int32_t library, const std::vector<HValue>& users) {
    HObject* inner = WriteInner(library);
    HObject* config = GetOrCreateConfig(inner);
    for (const HValue& who : users) SetObjectAccessEntry(config, inner, who, true, true);
}

void SetRecordCommentAccessEntry(int32_t library, const HValue& who, bool read, bool write) {
    HObject* inner = WriteInner(library);
    SetObjectAccessEntry(GetOrCreateConfig(inner), inner, who, read, write);
}

void RemoveRecordCommentAccessEntry(int32_t library, const HValue& who) {
    // Removing is the same write with neither right given.
    SetRecordCommentAccessEntry(library, who, false, false);
}

// ---- Lookups ----

HDBRecordComments* GetRecordComments(HObject* record) {
    return dynamic_cast<HDBRecordComments*>(GetChildOfClass(record, "Comments", HDBRecordComments::kClassTag));
}

HDBRecordComments* GetOrCreateRecordComments(HObject* record) {
    auto* list = dynamic_cast<HDBRecordComments*>(GetOrCreateChild(record, "Comments", HDBRecordComments::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

HObject* FindRecordComment(HObject* inner, int32_t record, int32_t id) {
    HObject* target = GetRecord(inner, record);
    // The record is tested first, so GetRecordComments is not called with null.
    HDBRecordComments* list = target != nullptr ? GetRecordComments(target) : nullptr;
    return list != nullptr ? list->GetByID(id) : nullptr;
}

// ---- Adding, deleting, looking ----

int32_t AddRecordComment(int32_t library, int32_t record, const char* text) {
    // Tested before the store is touched: an empty text does not even create the configuration
    // object.
    if (text == nullptr || *text == '\0') throw HServerException(HErrorCode::kNameEmpty);
    HObject* inner = WriteInner(library);
    HObject* config = GetOrCreateConfig(inner);
    if (config->GetProperty("IsValid").AsInt() == 0) throw HServerException(HErrorCode::kCommentsDisabled);
    if (CanWrite(config) == 0) throw HServerException(HErrorCode::kCommentWriteDenied);
    // A record the user may not read is not there for him: no comment on it, no notification
    // about it.
    HObject* target = GetRecord(inner, record);
    if (target == nullptr || !CanReadRecordOf(library, inner, target)) throw HServerException(HErrorCode::kObjectMissing);
    // The editor fetches library and record again by number. Since Add releases the store, inner,
    // config and target must not be used after this call.
    return HDBRecordCommentEditor(library, record).Add(text);
}

void DeleteRecordComment(int32_t library, int32_t record, int32_t id) {
    HObject* inner = WriteInner(library);
    if (IsRecordCommentEnabled(inner) == 0) throw HServerException(HErrorCode::kCommentsDisabled);
    HObject* comment = FindRecordComment(inner, record, id);
    if (comment == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Whoever may edit the library can delete any comment; the author test applies only to other
    // users.
    if (CanEditDatabaseById(library) == 0) {
        const int32_t uid = CommenterId();
        // A guest's comment has no "UID", which reads as 0. Without the test for 0, a guest's own
        // id 0 would match it, and one guest could delete another's comment.
        if (uid == 0 || comment->GetProperty("UID").AsInt() != uid)
            throw HServerException(HErrorCode::kCommentDeleteDenied);
    }
    HDBRecordCommentEditor(library, record).Delete(id);
}

void StampCommentAccessTime(int32_t library, int32_t record) {
    if (CommenterId() == 0) return;
    if (IsRecordCommentEnabled(GetDatabaseInner(library, true)) == 0) return;
    HObject* looks = GetOrCreateChild(GetUserDBProfile(), "CommentAccessTime", "Object");
    // The looks are nested by library, then record: for library 12 and record 345 the time is
    // stored under key 345 in the child named "12".
    HRecord* ofLibrary = AsRecord(GetOrCreateChild(looks, std::to_string(library).c_str(), HBTreeRecord::kClassTag));
    if (ofLibrary == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HValue now;
    now.SetTimeStamp(HDBLibraryServices::Require().GetRequestTime());
    ofLibrary->SetValue(record, now);
}

// ---- The comment-time index ----

bool HasCommentTimeIndex(HObject* inner) { return inner->GetObject(kIndexName) != nullptr; }

HObject* GetOrCreateCommentTimeIndex(HObject* inner) {
    return GetOrCreateChild(inner, kIndexName, HDBIndexMap::kClassTag);
}

void SetLatestCommentTime(HObject* inner, HObject* record, const HValue& time) {
    HCalendar* index = CommentTimeIndex(inner);
    // The former time is the key of the record's present entry, so it is read before the property
    // is overwritten at the end.
    const HValue former(record->GetProperty("LatestCommentTime"));
    int32_t done;
    // Moving the entry keeps the record in the index once: with a former time of 100 and a new one
    // of 200, the entry under 100 becomes one under 200. Adding instead would leave the old entry
    // behind.
    if (!former.IsEmpty() && index->ContainsEntry(former, record->GetID()))
        done = index->ChangeKey(former, record->GetID(), time);
    else
        done = index->Add(time, record);
    // Raised before the property is set, so the record does not claim a time under which the index
    // has no entry.
    if (!done) throw HServerException(HErrorCode::kInvalidArgument);
    record->SetProperty("LatestCommentTime", time);
}

int32_t GetCommentCTimeStamp(HObject* comment) {
    return comment != nullptr ? HTimeStampItem::StampOf(comment->GetProperty("CTime")) : 0;
}
