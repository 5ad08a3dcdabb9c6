// The notification events that record changes raise, as the library model sees them.
// Direction: the mail layer implements HDBNotifier; app/ installs it (HUpwardSlot).
// Every sender first commits the library's store, so that the change is durable whatever the
// sending does; the store stays open and the objects fetched before the call stay valid. Callers
// written to fetch them again afterwards lose nothing by it. A sender only composes its mails:
// they go at the request's end, once it has let go of every store, so no caller waits here on a
// mail server.
#pragma once

#include <cstdint>

#include "model/upward_slot.h"
#include "tktools/cfxcoll.h"

class HDBNotifier : public HUpwardSlot<HDBNotifier> {
public:
    virtual ~HDBNotifier() = default;
    // None answers anything and none raises a mail failure; each does nothing when notification
    // is off for the library, no mail server is set or no condition matches.
    virtual void SendAddNotification(int32_t library, int32_t record) = 0;
    // changedFields: the ids of the fields whose values changed.
    virtual void SendEditNotification(int32_t library, int32_t record, const HDWordArray& changedFields) = 0;
    // The record is already gone; creatorId is its creator's user id.
    virtual void SendDeleteNotification(int32_t library, int32_t record, int32_t creatorId) = 0;
    virtual void SendDeleteAllNotification(int32_t library) = 0;
    // field 0: every field.
    virtual void SendReplaceNotification(int32_t library, int32_t field, const char* oldText, const char* newText,
                                         int32_t count, int32_t replaceType) = 0;
    virtual void SendReLookupNotification(int32_t library, int32_t relation) = 0;
    virtual void SendCopyNotification(int32_t destination, int32_t source, int32_t count) = 0;
    virtual void SendCommentNotification(int32_t library, int32_t record, int32_t comment) = 0;
    // count records of a CSV file were merged into the library (event 6).
    virtual void SendImportNotification(int32_t library, int32_t count) = 0;
    // count records were made from received mail (event 8).
    virtual void SendMailImportNotification(int32_t library, int32_t count) = 0;
    // Delete the content root's child "Notification" / "MailRecord" (nothing when absent).
    virtual void RemoveNotificationConf(class HObject* inner) = 0;
    virtual void RemoveMailRecordConf(class HObject* inner) = 0;
};
