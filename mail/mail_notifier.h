// Notification mail sent when records change: the senders of the ten events, which match a
// library's conditions against the change and send one mail per condition, and what they share
// (one mail through the SMTP client, the mail identifiers, the "MailError" system-log entries
// and the time budget of one request's sending). Nothing here fails the change it reports:
// sending problems become system-log entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_server_settings.h"
#include "mail/notification_conditions.h"
#include "model/notification.h"
#include "tktools/cfxstring.h"

// The causes a "MailError" system-log entry names, with the factor each gives.
enum class MailErrorCause : int32_t {
    kNoNetwork = 0,            // none
    kSendFailed = 1,           // the server's last reply
    kServerNotSet = 2,         // the SMTP host
    kSenderRefused = 4,        // the address
    kRecipientRefused = 5,     // the address, or the last reply
    kSubjectNotSet = 6,        // the subject
    kBodyNotSet = 7,           // the body
    kTooLarge = 8,             // the last reply
    kNoConnection = 9,         // the last reply
    kPopLoginFailed = 10,      // none
    kTimeBudgetUsedUp = 11,    // the number of mails not sent
};

// All sending of one request together may take this long from its first connection; every wait
// of the mail clients ends by then, and what is not sent by then is skipped.
inline constexpr int64_t kMailSendBudgetMs = 30000;
// Tests shorten the budget here (milliseconds; nullopt: the constant again).
void SetMailSendBudgetForTesting(std::optional<int64_t> milliseconds);

// The identifiers a notification mail carries: installation identifier, library, condition and
// event, with the record for the events about one record (MakeMessageId4).
HString MakeMessageId(int32_t library, int32_t conditionId, NotificationEvent event);
HString MakeMessageId4(int32_t library, int32_t record, int32_t conditionId, NotificationEvent event);

// The senders compose their mails while the change is made (the library is read then) and hand
// them to the request, which sends them once it has committed and let go of every store
// (HRequest::AddAfterStoresClosed): a slow mail server holds up the request that sends, never
// another that waits for the library or the main store. Every failure then is an entry of
// system-log operation 13 naming the library ("DID", "DatabaseName") with "MailError" the cause
// and, when given, "Factor", written by the log's own short commit after the sending.
class HDBMailNotifier : public HDBNotifier {
public:
    void SendAddNotification(int32_t library, int32_t record) override;
    void SendEditNotification(int32_t library, int32_t record, const HDWordArray& changedFields) override;
    void SendDeleteNotification(int32_t library, int32_t record, int32_t creatorId) override;
    void SendDeleteAllNotification(int32_t library) override;
    void SendReplaceNotification(int32_t library, int32_t field, const char* oldText, const char* newText,
                                 int32_t count, int32_t replaceType) override;
    void SendReLookupNotification(int32_t library, int32_t relation) override;
    void SendCopyNotification(int32_t destination, int32_t source, int32_t count) override;
    void SendCommentNotification(int32_t library, int32_t record, int32_t comment) override;
    void SendImportNotification(int32_t library, int32_t count) override;
    void SendMailImportNotification(int32_t library, int32_t count) override;
    void RemoveNotificationConf(HObject* inner) override;
    void RemoveMailRecordConf(HObject* inner) override;
};
