// The notification senders and the sending of one notification mail.
#include "mail/mail_notifier.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "mail/mail_record_conf.h"
#include "mail/notification_mail_writer.h"
#include "mail/smtp_client.h"
#include "model/library_entries.h"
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
#include "tktools/exceptions.h"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<int64_t> g_budgetForTesting;

int64_t BudgetMilliseconds() { return g_budgetForTesting.value_or(kMailSendBudgetMs); }

// The time budget of one request's sending: started at its first connection.
class HMailSendBudget {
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

// The wait after the POP3 log-in: none when negative, and never past the budget.
void WaitBeforeSmtp(int32_t milliseconds, Clock::time_point deadline) {
    if (milliseconds <= 0) return;
    Clock::time_point until = std::min(Clock::now() + std::chrono::milliseconds(milliseconds), deadline);
    std::this_thread::sleep_until(until);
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

// One mail composed while the change was made, waiting for the request to let go of its stores.
struct HQueuedMail {
    std::vector<std::string> recipients;
    HString subject;
    HString body;
    HString link;
    HString identifier;
};

// The mails of one change, with what their log entries name.
struct HQueuedChange {
    int32_t library = 0;
    HValue libraryName;
    HDBMailServer settings;
    std::vector<HQueuedMail> mails;
};

// A sending problem, logged after the sending.
struct HMailFailure {
    int32_t library = 0;
    HValue libraryName;
    MailErrorCause cause = MailErrorCause::kNoNetwork;
    std::string factor;  // empty: no "Factor"
};

// The mails of one request, sent together after its last commit with no store held, within one
// time budget.
class HNotificationOutbox {
public:
    // The user the mails and entries name, read while the request still has the users' store.
    void NoteUser() {
        HDBUserDirectory* users = HDBUserDirectory::Get();
        HObject* user = users != nullptr ? users->GetCurrentUser() : nullptr;
        m_hasUser = user != nullptr;
        if (user != nullptr) m_userName = HString(user->GetProperty("Name").AsString());
        if (HObject* login = RequireDBSystem().GetLoginUser()) {
            m_hasLogin = true;
            m_loginId = static_cast<int32_t>(login->GetID());
            m_loginName = login->GetProperty("Name");
            m_loginAccount = login->GetProperty("Account");
        }
    }
    void Add(HQueuedChange change) { m_changes.push_back(std::move(change)); }
    bool IsSent() const { return m_sent; }

    // Every mail in the order the changes made them; then one short commit of the log for the
    // failures.
    void SendAll() {
        m_sent = true;
        for (const HQueuedChange& change : m_changes) {
            int32_t skipped = 0;
            for (const HQueuedMail& mail : change.mails)
                if (!Send(change, mail)) ++skipped;
            if (skipped > 0) Fail(change, MailErrorCause::kTimeBudgetUsedUp, std::to_string(skipped));
        }
        m_changes.clear();
        if (m_failures.empty()) return;
        RequireDBSystem().WriteSystemLogAfterStores([this](HObject* root, time_t requestTime) {
            for (const HMailFailure& failure : m_failures) {
                // The login user's store is closed by now: his properties were noted before.
                HObject* entry = AddSystemLog(root, kSyslogMailError, {requestTime, nullptr});
                if (m_hasLogin) {
                    entry->SetProperty("UID", m_loginId);
                    entry->SetProperty("User", m_loginName);
                    entry->SetProperty("Account", m_loginAccount);
                }
                entry->SetProperty("DID", failure.library);
                entry->SetProperty("DatabaseName", failure.libraryName);
                entry->SetProperty("MailError", static_cast<int32_t>(failure.cause));
                if (!failure.factor.empty()) entry->SetProperty("Factor", failure.factor.c_str());
            }
        });
        m_failures.clear();
    }

private:
    void Fail(const HQueuedChange& change, MailErrorCause cause, std::string factor) {
        m_failures.push_back({change.library, change.libraryName, cause, std::move(factor)});
    }

    // One mail to its recipients (all in To) with the notification header fields. Nothing
    // without a sender address; every failure is one entry. With POP before SMTP the log-in comes
    // first, then the settings' wait (none when negative). The budget bounds every wait; false
    // when it was already used up (nothing tried), true otherwise, whether or not the mail went.
    bool Send(const HQueuedChange& change, const HQueuedMail& mail) {
        const HDBMailServer& settings = change.settings;
        if (m_budget.IsUsedUp()) return false;
        CSmtpClient client;
        if (!client.SetServer(settings.GetSmtpHost().c_str(), settings.GetSmtpPort())) {
            Fail(change, MailErrorCause::kServerNotSet, settings.GetSmtpHost());
            return true;
        }
        if (settings.GetAddress().empty()) return true;
        if (!client.SetFrom(settings.GetAddress().c_str())) {
            Fail(change, MailErrorCause::kSenderRefused, settings.GetAddress());
            return true;
        }
        for (const std::string& to : mail.recipients) {
            if (!client.AddTo(to.c_str())) {
                Fail(change, MailErrorCause::kRecipientRefused, to);
                return true;
            }
        }
        if (!client.SetSubject(mail.subject.GetText())) {
            Fail(change, MailErrorCause::kSubjectNotSet, mail.subject.GetText());
            return true;
        }
        if (!client.SetBody(mail.body.GetText(), "text/plain")) {
            Fail(change, MailErrorCause::kBodyNotSet, mail.body.GetText());
            return true;
        }
        HString mailer;
        mailer.Format("%s %s", kNotifyAppName, kNotifyAppVersion);
        client.SetMailer(mailer.GetText());
        HSmtpHeaderTarget target(client);
        HMailHeaderCreator creator(target);
        AddNotificationHeaders(creator, mail.link.GetText(), mail.identifier.GetText(),
                               RequireDBSystem().GetRequestTime(), m_hasUser ? m_userName.GetText() : nullptr);

        const Clock::time_point deadline = m_budget.Start();
        if (settings.GetPopBeforeSmtp()) {
            if (PopBeforeSmtpLogin(settings.GetPop3Account().c_str(), settings.GetPop3Password().c_str(),
                                   settings.GetPop3Host().c_str(), settings.GetPop3Port(), settings.GetApop(),
                                   deadline) != 0) {
                Fail(change, MailErrorCause::kPopLoginFailed, "");
                return true;
            }
            WaitBeforeSmtp(settings.GetWaitingTime(), deadline);
            // A wait that used the budget up leaves this mail unsent, counted with the skipped ones.
            if (m_budget.IsUsedUp()) return false;
        }
        if (settings.GetSmtpAuth())
            client.SetAuth(settings.GetSmtpAuthType(), settings.GetSmtpAccount().c_str(),
                           settings.GetSmtpPassword().c_str());
        client.SetDeadline(deadline);
        if (!client.Send()) {
            const char* reply = client.GetLastReply();
            Fail(change, SendFailureCause(client.GetError()), reply != nullptr ? reply : "");
        }
        return true;
    }

    std::vector<HQueuedChange> m_changes;
    std::vector<HMailFailure> m_failures;
    HMailSendBudget m_budget;
    bool m_sent = false;
    bool m_hasUser = false;
    HString m_userName;
    bool m_hasLogin = false;
    int32_t m_loginId = 0;
    HValue m_loginName;
    HValue m_loginAccount;
};

// The request's outbox, kept with its objects; the first change that mails hands the sending to
// the request's end.
class HOutboxHandle : public HObject {
public:
    std::shared_ptr<HNotificationOutbox> outbox = std::make_shared<HNotificationOutbox>();
};

HNotificationOutbox& RequestOutbox() {
    HRequest& request = RequireDBSystem().GetRequest();
    HCreatedObjects& created = request.GetCreatedObjects();
    HOutboxHandle* handle = created.Find<HOutboxHandle>();
    if (handle == nullptr) handle = created.Add(std::make_unique<HOutboxHandle>());
    // A frame that already ran the request's end (a test's second request on one process)
    // starts a new outbox.
    if (handle->outbox->IsSent()) handle->outbox = std::make_shared<HNotificationOutbox>();
    if (handle->outbox.use_count() == 1) {
        std::shared_ptr<HNotificationOutbox> outbox = handle->outbox;
        outbox->NoteUser();
        request.AddAfterStoresClosed([outbox] { outbox->SendAll(); });
    }
    return *handle->outbox;
}

HValue LibraryName(int32_t library) {
    try {
        return GetDatabaseEntry(library)->GetProperty("Name");
    } catch (const HException&) {
        // A library already deleted keeps its number alone.
        return HValue();
    }
}

void Notify(int32_t library, const HRecordChange& change) {
    // The change is durable before any mail is tried, and the mails go only after the request
    // let go of its stores. The store stays open: closing it would free the library's objects
    // that the running template and the caller still hold.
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
    HQueuedChange queued;
    queued.settings = GetMailServer();
    if (queued.settings.GetSmtpHost().empty()) return;
    HDBNotificationConditionList* conditions = GetNotificationConditions(inner);
    if (conditions == nullptr) return;

    HDBStringBinarySearchTree sent(true);
    HString link;
    if (oneRecord) {
        BuildRecordURL(library, change.record, link);
    } else {
        BuildDatabaseURL(library, link);
    }
    for (int32_t id : MemberIds(conditions)) {
        HDBNotificationCondition* condition = conditions->GetCondition(id);
        if (condition == nullptr || !condition->IsValid() || !ConditionMatches(*condition, change, record)) continue;
        HQueuedMail mail;
        condition->CollectRecipients(creator, mail.recipients, sent);
        if (mail.recipients.empty()) continue;
        HDBNotificationMailWriter writer(change.event, *condition);
        FillWriter(writer, library, change);
        writer.MakeSubject(mail.subject);
        if (mail.subject.GetLength() == 0) continue;
        writer.MakeBody(mail.body);
        mail.link = link;
        mail.identifier = change.event == NotificationEvent::kDeleted || oneRecord
                              ? MakeMessageId4(library, change.record, id, change.event)
                              : MakeMessageId(library, id, change.event);
        queued.mails.push_back(std::move(mail));
    }
    if (queued.mails.empty()) return;
    queued.library = library;
    queued.libraryName = LibraryName(library);
    RequestOutbox().Add(std::move(queued));
}

// The events that tell only how many records came in.
void NotifyCount(int32_t library, NotificationEvent event, int32_t count) {
    HRecordChange change{event};
    change.count = count;
    Notify(library, change);
}

}  // namespace

void SetMailSendBudgetForTesting(std::optional<int64_t> milliseconds) { g_budgetForTesting = milliseconds; }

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
