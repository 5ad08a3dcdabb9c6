// Record comments: numbered comments under each record (newest first), the library's switch and
// rights ("RecordCommentConfig"), the index of records by latest comment time
// ("CommentTimeIndex") and each user's last look at a record's comments. Adding and deleting
// write their log lines through HDBOperationLog; adding sends SendCommentNotification through
// HDBNotifier, which commits and releases the library's store: nothing fetched before it is used
// after it.
#pragma once

#include <cstdint>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/large_record.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/value.h"

class HValue;

// One comment. Stored: "Number" (from 1 within its record), "UID" and "Creator" (absent for a
// guest), "CTime" (timestamp), "Comment" (text). Its comment id is its object identifier.
class HDBRecordComment : public HTarget {
public:
    static constexpr const char* kClassTag = "HDBRecordComment";
    explicit HDBRecordComment(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

protected:
    ~HDBRecordComment() override = default;
};

// A record's "Comments": its comments, the newest at the front.
class HDBRecordComments : public HContainerList {
public:
    static constexpr const char* kClassTag = "HDBRecordComments";
    explicit HDBRecordComments(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "LatestComment" (without case); every other name null.
    HObject* GetObject(const char* name) override;

    // A new comment with "Number" and "Comment" at the front; its comment id. Raises
    // kObjectNotCreated when the list refuses it.
    virtual int32_t AddComment(int32_t number, const char* text);
    // Removes and deletes the comment when the list holds it; false otherwise.
    virtual bool RemoveComment(int32_t id);
    // The newest comment (the first); null for an empty list.
    virtual HObject* GetLatestComment();

protected:
    ~HDBRecordComments() override = default;
};

struct HDBRecordCommentRegistrars {
    HObjectRegister<HDBRecordComment> comment;
    HObjectRegister<HDBRecordComments> comments;
    // The users' last looks at comments, one "LargeRecord" per library.
    HObjectRegister<HBTreeRecord> largeRecord;
    HObjectRegister<HBTreeRecordNode> largeRecordNode;
};

// Adds and deletes the comments of one record; looks the library and the record up by number
// each time, so it holds nothing of the store.
class HDBRecordCommentEditor {
public:
    HDBRecordCommentEditor(int32_t library, int32_t record) : m_library(library), m_record(record) {}
    virtual ~HDBRecordCommentEditor() = default;

    // Adds the comment as the logged-in user (or a guest) at the request time, moves the record
    // in "CommentTimeIndex", raises "NextCommentNumber", writes the log line and sends the
    // notification; answers the comment id. Raises kObjectMissing without the record,
    // kInvalidArgument when the index refuses it. The library's store is released on return.
    int32_t Add(const char* text);
    // Deletes the comment; the record's latest comment time follows the newest remaining one,
    // or with none left the record leaves the index and numbering starts at 1 again. Writes the
    // log line. Raises kObjectMissing without the record, its list or the comment.
    void Delete(int32_t id);

private:
    int32_t m_library;
    int32_t m_record;
};

// 1 when the content root's "RecordCommentConfig" exists and its "IsValid" is not empty.
int32_t IsRecordCommentEnabled(HObject* inner);
// CanRead of the "RecordCommentConfig" (everything allowed without one or without rights).
int32_t CanReadRecordComments(HObject* inner);
// The library's "RecordCommentConfig", made as "Object" when missing. Raises kObjectMissing for
// an unknown library.
HObject* GetRecordCommentConfig(int32_t library);
// Switches comments on ("IsValid" true) when off, off (removed) when on. Stored comments stay.
void ToggleRecordComments(int32_t library);
// Every user or group of users (the form's repeated "UID") gets read and write (3) on comments.
void AddRecordCommentAccessUsers(int32_t library, const std::vector<HValue>& users);
// One entry ("All", "User", "Guest" or a user or group id) of the comment rights: 3 with write,
// 1 with read only, removed with neither. The rights object is made with "All" 3 when missing.
void SetRecordCommentAccessEntry(int32_t library, const HValue& who, bool read, bool write);
void RemoveRecordCommentAccessEntry(int32_t library, const HValue& who);

// The record's "Comments" when of class "HDBRecordComments"; else null.
HDBRecordComments* GetRecordComments(HObject* record);
// The same, made when missing; kObjectMissing when "Comments" is of another class.
HDBRecordComments* GetOrCreateRecordComments(HObject* record);
// The comment; null when the record, its list or the comment is missing.
HObject* FindRecordComment(HObject* inner, int32_t record, int32_t id);

// Adds a comment and answers its id. Raises kNameEmpty (10204) for an empty text,
// kCommentsDisabled (13739) when comments are off, kCommentWriteDenied (13736) without the write
// right on comments, kObjectMissing (501) when the record is missing or the user may not read it
// (the library's record rights, his own records by the creator rights). The library's store is
// released on return (see the header comment).
int32_t AddRecordComment(int32_t library, int32_t record, const char* text);
// Deletes a comment. Raises kCommentsDisabled when comments are off, kObjectMissing without the
// comment, kCommentDeleteDenied (13738) when the user may not edit the library and is not the
// logged-in author.
void DeleteRecordComment(int32_t library, int32_t record, int32_t id);
// For a logged-in user in a library with comments on: the request time under the record number
// in his profile's "CommentAccessTime" child for the library (made when missing). Nothing for a
// guest or with comments off.
void StampCommentAccessTime(int32_t library, int32_t record);

// Whether the content root has "CommentTimeIndex".
bool HasCommentTimeIndex(HObject* inner);
// "CommentTimeIndex", made as "DBIndexMap" when missing (raises as GetChildObject).
HObject* GetOrCreateCommentTimeIndex(HObject* inner);
// Files the record under time in the index (moved from its former "LatestCommentTime" when the
// index holds it there, else added) and sets "LatestCommentTime". kInvalidArgument when the
// index refuses it.
void SetLatestCommentTime(HObject* inner, HObject* record, const HValue& time);
// The comment's "CTime" as seconds; 0 when it is not a timestamp.
int32_t GetCommentCTimeStamp(HObject* comment);
