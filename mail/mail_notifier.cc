// The notification senders and the sending of one notification mail.
#include "mail/mail_notifier.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "mail/mail_record_conf.h"
#include "mail/notification_mail_writer.h"
#include "mail/smtp_client.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/record_comments.h"
#include "model/records.h"
#include "model/user_directory.h"
#include "objstore/object.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/store_open.h"
#include "server/system_log.h"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<int64_t> g_budgetForTesting;

int64_t BudgetMilliseconds() { return g_budgetForTesting.value_or(kMailSendBudgetMs); }

// The time budget of one request's sending, kept with the request's objects so that it ends with
// the request.
class HMailSendBudget : public HObject {
public:
    // Whether the budget was started and has run out.
    bool IsUsedUp() const { return m_started && Clock::now() >= m_deadline; }
    // Starts the budget at the first connection; the moment every wait ends by.
    Clock::time_point Start() {
        if (!m_started) {
            m_deadline = Clock::now() + std::chrono::milliseconds(BudgetMilliseconds());
            m_started = true;
        }
        return m_deadline;
    }

private:
    bool m_started = false;
    Clock::time_point m_deadline{};
};

HMailSendBudget& RequestBudget() {
    HCreatedObjects& created = RequireDBSystem().GetRequest().GetCreatedObjects();
    if (HMailSendBudget* budget = created.Find<HMailSendBudget>()) return *budget;
    return *created.Add(std::make_unique<HMailSendBudget>());
}

// The wait after the POP3 log-in: none when negative, and never past the budget.
void WaitBeforeSmtp(int32_t milliseconds, Clock::time_point deadline) {
    if (milliseconds <= 0) return;
    Clock::time_point until = std::min(Clock::now() + std::chrono::milliseconds(milliseconds), deadline);
    std::this_thread::sleep_until(until);
}

void LogCause(int32_t library, MailErrorCause cause, const std::string& factor) {
    LogMailError(library, cause, factor.empty() ? nullptr : factor.c_str());
}

MailErrorCause SendFailureCause(MailLibError error) {
    switch (error) {
        case MailLibError::kBadArgument:
        case MailLibError::kTransferFailed:
        case MailLibError::kHostNotFound: return MailErrorCause::kNoConnection;
        case MailLibError::kStorageExceeded: return MailErrorCause::kTooLarge;
        case MailLibError::kMailboxRefused: return MailErrorCause::kRecipientRefused;
        default: return MailErrorCause::kSendFailed;
    }
}

// One change of records as the senders hand it on.
struct HRecordChange {
    NotificationEvent event;
    int32_t record = 0;
    int32_t creator = 0;  // event 2: the deleted record's creator
    const HDWordArray* changedFields = nullptr;
    int32_t field = 0;
    const char* oldText = nullptr;
    const char* newText = nullptr;
    int32_t count = 0;
    int32_t setValueMode = 0;
    int32_t relation = 0;
    int32_t otherLibrary = 0;
    int32_t comment = 0;
};

bool ConditionMatches(HDBNotificationCondition& condition, const HRecordChange& change, HObject* record) {
    switch (change.event) {
        case NotificationEvent::kAdded: return condition.MatchAdded(record);
        case NotificationEvent::kEdited: return condition.MatchEdited(record, *change.changedFields);
        default: return condition.MatchEvent(change.event);
    }
}

void FillWriter(HDBNotificationMailWriter& writer, int32_t library, const HRecordChange& change) {
    writer.SetDatabaseId(library);
    writer.SetRecordNumber(change.record);
    writer.SetFieldId(change.field);
    writer.SetOldText(change.oldText);
    writer.SetNewText(change.newText);
    writer.SetValueMode(change.setValueMode);
    writer.SetCount(change.count);
    writer.SetRelationId(change.relation);
    writer.SetOtherDatabaseId(change.otherLibrary);
    writer.SetCommentNumber(change.comment);
}

// A library store the sender had to open for itself is closed again at the end, so that the
// caller's next look-up opens it in the request's own mode.
class HStoreOpenedHere {
public:
    explicit HStoreOpenedHere(int32_t library)
        : m_library(library), m_opened(RequireDBSystem().GetStores().FindLibraryEntry(library) == nullptr) {}
    ~HStoreOpenedHere() {
        if (!m_opened) return;
        try {
            ReleaseDatabaseStore(m_library);
        } catch (...) {
            // A store open for reading commits nothing: closing it cannot lose anything.
        }
    }
    HStoreOpenedHere(const HStoreOpenedHere&) = delete;
    HStoreOpenedHere& operator=(const HStoreOpenedHere&) = delete;

private:
    int32_t m_library;
    bool m_opened;
};

void Notify(int32_t library, const HRecordChange& change) {
    // The change is durable before any mail is tried. The store stays open: closing it would free
    // the library's objects that the running template and the caller still hold.
    CommitDatabaseKeepingObjects(library);
    HStoreOpenedHere openedHere(library);
    HObject* inner = ReadInner(library);

    const bool oneRecord = IsAboutOneRecord(change.event);
    HObject* record = nullptr;
    int32_t creator = change.event == NotificationEvent::kDeleted ? change.creator : 0;
    if (oneRecord) {
        record = GetRecord(inner, change.record);
        if (record == nullptr) return;
        if (change.event == NotificationEvent::kComment &&
            FindRecordComment(inner, change.record, change.comment) == nullptr)
            return;
        creator = record->GetProperty("UID").AsInt();
    }
    if (!IsNotificationEnabled(inner)) return;
    const HDBMailServer settings = GetMailServer();
    if (settings.GetSmtpHost().empty()) return;
    HDBNotificationConditionList* conditions = GetNotificationConditions(inner);
    if (conditions == nullptr) return;

    HDBStringBinarySearchTree sent(true);
    HString link;
    if (oneRecord) {
        BuildRecordURL(library, change.record, link);
    } else {
        BuildDatabaseURL(library, link);
    }
    int32_t skipped = 0;
    for (int32_t id : MemberIds(conditions)) {
        HDBNotificationCondition* condition = conditions->GetCondition(id);
        if (condition == nullptr || !condition->IsValid() || !ConditionMatches(*condition, change, record)) continue;
        std::vector<std::string> recipients;
        condition->CollectRecipients(creator, recipients, sent);
        if (recipients.empty()) continue;
        HDBNotificationMailWriter writer(change.event, *condition);
        FillWriter(writer, library, change);
        HString subject;
        writer.MakeSubject(subject);
        if (subject.GetLength() == 0) continue;
        HString body;
        writer.MakeBody(body);
        const HString identifier = change.event == NotificationEvent::kDeleted || oneRecord
                                       ? MakeMessageId4(library, change.record, id, change.event)
                                       : MakeMessageId(library, id, change.event);
        if (!SendNotificationMail(library, settings, recipients, subject.GetText(), body.GetText(), link.GetText(),
                                  identifier.GetText()))
            ++skipped;
    }
    if (skipped > 0) LogCause(library, MailErrorCause::kTimeBudgetUsedUp, std::to_string(skipped));
}

// The events that tell only how many records came in.
void NotifyCount(int32_t library, NotificationEvent event, int32_t count) {
    HRecordChange change{event};
    change.count = count;
    Notify(library, change);
}

}  // namespace

void SetMailSendBudgetForTesting(std::optional<int64_t> milliseconds) { g_budgetForTesting = milliseconds; }

void LogMailError(int32_t library, MailErrorCause cause, const char* factor) {
    HObject* entry = WriteLibrarySystemLog(kSyslogMailError, library);
    if (entry == nullptr) return;
    entry->SetProperty("MailError", static_cast<int32_t>(cause));
    if (factor != nullptr) entry->SetProperty("Factor", factor);
}

HString MakeMessageId(int32_t library, int32_t conditionId, NotificationEvent event) {
    HString id;
    id.Format("%s-%d-%d-%d", RequireDBSystem().GetInstallationId().c_str(), library, conditionId,
              static_cast<int32_t>(event));
    return id;
}

HString MakeMessageId4(int32_t library, int32_t record, int32_t conditionId, NotificationEvent event) {
    HString id;
    id.Format("%s-%d-%d-%d-%d", RequireDBSystem().GetInstallationId().c_str(), library, record, conditionId,
              static_cast<int32_t>(event));
    return id;
}

bool SendNotificationMail(int32_t library, const HDBMailServer& settings, const std::vector<std::string>& recipients,
                          const char* subject, const char* body, const char* link, const char* identifier) {
    if (settings.GetSmtpHost().empty()) return true;
    HMailSendBudget& budget = RequestBudget();
    if (budget.IsUsedUp()) return false;

    CSmtpClient client;
    if (!client.SetServer(settings.GetSmtpHost().c_str(), settings.GetSmtpPort())) {
        LogCause(library, MailErrorCause::kServerNotSet, settings.GetSmtpHost());
        return true;
    }
    if (settings.GetAddress().empty()) return true;
    if (!client.SetFrom(settings.GetAddress().c_str())) {
        LogCause(library, MailErrorCause::kSenderRefused, settings.GetAddress());
        return true;
    }
    for (const std::string& to : recipients) {
        if (!client.AddTo(to.c_str())) {
            LogCause(library, MailErrorCause::kRecipientRefused, to);
            return true;
        }
    }
    if (!client.SetSubject(subject)) {
        LogCause(library, MailErrorCause::kSubjectNotSet, subject != nullptr ? subject : "");
        return true;
    }
    if (!client.SetBody(body, "text/plain")) {
        LogCause(library, MailErrorCause::kBodyNotSet, body != nullptr ? body : "");
        return true;
    }
    HString mailer;
    mailer.Format("%s %s", kNotifyAppName, kNotifyAppVersion);
    client.SetMailer(mailer.GetText());
    HSmtpHeaderTarget target(client);
    HMailHeaderCreator creator(target);
    HDBUserDirectory* users = HDBUserDirectory::Get();
    HObject* user = users != nullptr ? users->GetCurrentUser() : nullptr;
    HString userName(user != nullptr ? user->GetProperty("Name").AsString() : "");
    AddNotificationHeaders(creator, link, identifier, RequireDBSystem().GetRequestTime(),
                           user != nullptr ? userName.GetText() : nullptr);

    const Clock::time_point deadline = budget.Start();
    if (settings.GetPopBeforeSmtp()) {
        if (PopBeforeSmtpLogin(settings.GetPop3Account().c_str(), settings.GetPop3Password().c_str(),
                               settings.GetPop3Host().c_str(), settings.GetPop3Port(), settings.GetApop(),
                               deadline) != 0) {
            LogMailError(library, MailErrorCause::kPopLoginFailed, nullptr);
            return true;
        }
        WaitBeforeSmtp(settings.GetWaitingTime(), deadline);
        // A wait that used the budget up leaves this mail unsent, counted with the skipped ones.
        if (budget.IsUsedUp()) return false;
    }
    if (settings.GetSmtpAuth())
        client.SetAuth(settings.GetSmtpAuthType(), settings.GetSmtpAccount().c_str(),
                       settings.GetSmtpPassword().c_str());
    client.SetDeadline(deadline);
    if (!client.Send()) {
        const char* reply = client.GetLastReply();
        LogCause(library, SendFailureCause(client.GetError()), reply != nullptr ? reply : "");
    }
    return true;
}

void HDBMailNotifier::SendAddNotification(int32_t library, int32_t record) {
    HRecordChange change{NotificationEvent::kAdded};
    change.record = record;
    Notify(library, change);
}

void HDBMailNotifier::SendEditNotification(int32_t library, int32_t record, const HDWordArray& changedFields) {
    HRecordChange change{NotificationEvent::kEdited};
    change.record = record;
    change.changedFields = &changedFields;
    Notify(library, change);
}

void HDBMailNotifier::SendDeleteNotification(int32_t library, int32_t record, int32_t creatorId) {
    HRecordChange change{NotificationEvent::kDeleted};
    change.record = record;
    change.creator = creatorId;
    Notify(library, change);
}

void HDBMailNotifier::SendDeleteAllNotification(int32_t library) {
    Notify(library, HRecordChange{NotificationEvent::kAllDeleted});
}

void HDBMailNotifier::SendReplaceNotification(int32_t library, int32_t field, const char* oldText, const char* newText,
                                              int32_t count, int32_t replaceType) {
    HRecordChange change{NotificationEvent::kReplaced};
    change.field = field;
    change.oldText = oldText;
    change.newText = newText;
    change.count = count;
    change.setValueMode = replaceType;
    Notify(library, change);
}

void HDBMailNotifier::SendReLookupNotification(int32_t library, int32_t relation) {
    HRecordChange change{NotificationEvent::kReLookup};
    change.relation = relation;
    Notify(library, change);
}

void HDBMailNotifier::SendCopyNotification(int32_t destination, int32_t source, int32_t count) {
    HRecordChange change{NotificationEvent::kCopy};
    change.otherLibrary = source;
    change.count = count;
    Notify(destination, change);
}

void HDBMailNotifier::SendCommentNotification(int32_t library, int32_t record, int32_t comment) {
    HRecordChange change{NotificationEvent::kComment};
    change.record = record;
    change.comment = comment;
    Notify(library, change);
}

void HDBMailNotifier::SendImportNotification(int32_t library, int32_t count) {
    NotifyCount(library, NotificationEvent::kCsvImport, count);
}

void HDBMailNotifier::SendMailImportNotification(int32_t library, int32_t count) {
    NotifyCount(library, NotificationEvent::kMailImport, count);
}

void HDBMailNotifier::RemoveNotificationConf(HObject* inner) {
    if (inner != nullptr) inner->RemoveObject("Notification");
}

void HDBMailNotifier::RemoveMailRecordConf(HObject* inner) { ::RemoveMailRecordConf(inner); }
