// The notification senders of the wired process against Exim and Dovecot on loopback: which
// condition each event mails and with which identifier, recipients told once per change, what
// sends nothing, failures as "MailError" entries with the change committed all the same, POP
// before SMTP, the one time budget of a request's sending, and no mail talked while the request
// holds a store: the senders compose, the request's end sends.
#include "mail/mail_notifier.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mail/mail_data.h"
#include "mail/mail_text.h"
#include "model/library_root.h"
#include "model/record_comments.h"
#include "objstore/map.h"
#include "server/data_stores.h"
#include "tests/mail/notify/notify_fixture.h"
#include "tests/mail/smtp_peer.h"
#include "tests/server/test_env.h"
#include "tests/support/mail_servers.h"

namespace notifytest {
namespace {

using mail_servers::Dovecot;
using mail_servers::Exim;
using C = NotificationConditionType;

// A server that accepts every connection and never says a word; it counts the connections.
class SilentServer {
public:
    SilentServer() {
        m_fd = mail_servers::ListenOnLoopback(16, m_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 20) != 1) continue;
                int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                m_accepted.push_back(c);
                ++m_count;
            }
        });
    }
    ~SilentServer() {
        m_stop = true;
        m_thread.join();
        for (int c : m_accepted) close(c);
        close(m_fd);
    }
    uint16_t Port() const { return m_port; }
    int Connections() const { return m_count; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<int> m_accepted;
    std::thread m_thread;
};

// One delivered message as a reader sees it.
struct Mail {
    std::string to, subject, id, body;
};

class NotifierTest : public NotifyTest {
protected:
    void SetUp() override {
        NotifyTest::SetUp();
        record = 12;
        CreateRecordInDatabase(Inner(), record)->SetProperty("UID", ids["suzuki"]);
        GetOrCreateChild(Inner(), "Notification", "Object")->SetProperty("Exec", 1);
    }
    void TearDown() override {
        SetMailSendBudgetForTesting(std::nullopt);
        NotifyTest::TearDown();
    }
    HObject* Settings() { return GetOrCreateChild(GetDBRoot(), "MailServer", "Object"); }
    void UseServer(uint16_t port) {
        HObject* settings = Settings();
        settings->SetProperty("Address", "notice@example.com");
        settings->SetProperty("SMTP", "127.0.0.1");
        settings->SetProperty("SMTPPORT", std::to_string(port).c_str());
    }
    // A condition of the kind mailing the addresses, subject "[%L] %E No.%R"; its id.
    int32_t AddCondition(C type, const std::vector<std::string>& addresses, const char* subject = "[%L] %E No.%R") {
        HDBNotificationCondition* condition = Condition(type);
        condition->SetSubject(subject);
        for (const std::string& address : addresses) condition->AddAddress(address.c_str());
        return Id(condition);
    }
    HDBNotifier& Notifier() { return HDBNotifier::Require(); }
    // The request's end as the frame runs it after the stores closed: the composed mails go.
    void Deliver() { process.server.RunAfterStoresClosed(); }

    // "MailError/Factor" of every system-log entry, oldest first, once the request's end sent
    // what was composed.
    std::vector<std::string> MailErrors() {
        Deliver();
        std::vector<std::string> out;
        // Opened as the senders open it: a log opened for reading here would refuse their entries.
        process.system.GetDataStores().SetSyslogWriteMode(true);
        HObject* root = process.system.GetDataStores().GetSyslogRoot();
        HCalendar* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
        if (logs == nullptr) return out;
        for (int32_t n = 1; n <= root->GetProperty("LastNumber").AsInt(); ++n) {
            HObject* e = logs->Get(LongValue(n));
            if (e == nullptr) continue;
            EXPECT_EQ(e->GetProperty("Operation").AsInt(), 13);
            EXPECT_EQ(e->GetProperty("DID").AsInt(), library);
            const HValue& factor = e->GetProperty("Factor");
            out.push_back(std::string(e->GetProperty("MailError").AsString()) + "/" +
                          (factor.IsEmpty() ? "" : factor.AsString()));
        }
        return out;
    }
    // The messages Exim delivered since the last call, once the request's end sent them.
    std::vector<Mail> NewMail(const Exim& exim, size_t expected) {
        Deliver();
        std::vector<Mail> out;
        for (const std::string& path : exim.Delivered(m_seen.size() + expected)) {
            if (!m_seen.insert(path).second) continue;
            std::string stored = ReadFileBytes(path), text;
            for (char c : stored) {
                if (c == '\n') text += '\r';
                text += c;
            }
            CMailData data;
            EXPECT_EQ(data.SetSource(text.data(), text.size(), kMailModeSjis), 1);
            auto field = [&](const char* name) {
                CMailBuffer value;
                data.GetDecodedHeader(name, value);
                return std::string(value.GetText() != nullptr ? value.GetText() : "");
            };
            CMailBuffer body;
            data.GetBodyText(body, false);
            out.push_back({field("To"), field("Subject"), field("X-Torvik-Notify-App-UniqueID"),
                           std::string(body.GetText() != nullptr ? body.GetText() : "")});
        }
        return out;
    }
    // Records of the library as its store file holds them: the store is closed without a commit
    // first, so that only what the sender committed counts.
    int32_t CommittedRecords() {
        process.system.GetDataStores().CloseDatabaseStore(library);
        return ReadStoreRecordCount(GetStoreFilePath(library).c_str());
    }
    std::string Installation() { return process.system.GetInstallationId(); }

    ScopedCgiEnv env{{"SCRIPT_NAME", "/cgi/db"}, {"SERVER_NAME", "host"}, {"SERVER_PORT", "80"}};
    int32_t record = 0;

private:
    std::set<std::string> m_seen;
};

// Each event mails the condition of its kind, with the identifier of its form.
TEST_F(NotifierTest, EveryEventMailsTheConditionOfItsKind) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    UseServer(exim.Port());
    const int32_t other = MakeLibrary("Other");
    const int32_t added = AddCondition(C::kAdded, {"added@example.com"});
    const int32_t edited = AddCondition(C::kEdited, {"edited@example.com"});
    const int32_t deleted = AddCondition(C::kDeleted, {"deleted@example.com"});
    const int32_t commented = AddCondition(C::kComment, {"comment@example.com"});
    ToggleRecordComments(library);
    LogIn("sato");
    const std::string lib = std::to_string(library);
    const std::string four = Installation() + "-" + lib + "-12-";
    const std::string two = Installation() + "-" + lib + "-";
    HDWordArray none;
    struct Case {
        std::function<void()> send;
        std::string to, id;
    };
    const std::vector<Case> cases = {
        {[&] { Notifier().SendAddNotification(library, record); }, "added@example.com",
         four + std::to_string(added) + "-0"},
        {[&] { Notifier().SendEditNotification(library, record, none); }, "edited@example.com",
         four + std::to_string(edited) + "-1"},
        {[&] { Notifier().SendDeleteNotification(library, record, ids["suzuki"]); }, "deleted@example.com",
         four + std::to_string(deleted) + "-2"},
        {[&] { Notifier().SendDeleteAllNotification(library); }, "deleted@example.com",
         two + std::to_string(deleted) + "-3"},
        {[&] { Notifier().SendReplaceNotification(library, 0, "a", "b", 3, 0); }, "edited@example.com",
         two + std::to_string(edited) + "-4"},
        {[&] { Notifier().SendReLookupNotification(library, 7); }, "edited@example.com",
         two + std::to_string(edited) + "-5"},
        {[&] { Notifier().SendImportNotification(library, 3); }, "added@example.com",
         two + std::to_string(added) + "-6"},
        {[&] { Notifier().SendCopyNotification(library, other, 2); }, "added@example.com",
         two + std::to_string(added) + "-7"},
        {[&] { Notifier().SendMailImportNotification(library, 4); }, "added@example.com",
         two + std::to_string(added) + "-8"},
        {[&] { HDBRecordCommentEditor(library, record).Add("hello"); }, "comment@example.com",
         four + std::to_string(commented) + "-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        c.send();
        std::vector<Mail> mail = NewMail(exim, 1);
        ASSERT_EQ(mail.size(), 1u) << exim.Log();
        EXPECT_EQ(mail[0].to, c.to);
        EXPECT_EQ(mail[0].id, c.id);
    }
    EXPECT_EQ(MailErrors(), std::vector<std::string>{});

    // The subject of the first: the library, the event and the record.
    Notifier().SendAddNotification(library, record);
    std::vector<Mail> mail = NewMail(exim, 1);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].subject, "[" + Sjis("顧客") + "] " + Sjis("レコード追加") + " No.12");
    // A record or comment that is gone sends nothing.
    Notifier().SendAddNotification(library, 99);
    Notifier().SendCommentNotification(library, record, 424242);
    EXPECT_EQ(NewMail(exim, 0).size(), 0u);
}

// One change tells an address once: the second condition mails only who is left, a condition
// left with nobody and one whose subject comes out empty send nothing; the creator is asked
// for through the record.
TEST_F(NotifierTest, OneChangeTellsEachAddressOnce) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    UseServer(exim.Port());
    HDBNotificationCondition* first = Condition(C::kEdited);
    first->SetSubject("first");
    first->SetCreator(1);
    first->AddUserId(ids["sato"]);
    first->AddAddress("x@example.com");
    AddCondition(C::kEdited, {"x@example.com", "y@example.com"}, "second");
    AddCondition(C::kEdited, {"y@example.com", "suzuki@example.com"}, "third");
    // The record has no value of the field: the subject comes out empty.
    const std::string emptyValue = "%" + std::to_string(Id(Field(FieldType::kString, "memo"))) + "F";
    AddCondition(C::kEdited, {"z@example.com"}, emptyValue.c_str());
    HDWordArray none;
    Notifier().SendEditNotification(library, record, none);
    // Exim keeps one file per recipient: three of the first mail, one of the second.
    std::vector<Mail> mail = NewMail(exim, 4);
    ASSERT_EQ(mail.size(), 4u) << exim.Log();
    std::set<std::string> got;
    for (const Mail& m : mail) got.insert(m.subject + ": " + m.to);
    EXPECT_EQ(got, (std::set<std::string>{"first: suzuki@example.com, sato@example.com, x@example.com",
                                          "second: y@example.com"}));
    EXPECT_EQ(MailErrors(), std::vector<std::string>{});
}

// A sender commits the library and leaves its objects as they were: a template or a caller that
// holds the content root or a record goes on using it, and the store is still open for writing.
// A store the sender had to open for itself is closed again, so the next look-up may write.
TEST_F(NotifierTest, ObjectsFetchedBeforeASenderStayValid) {
    UseServer(mail_servers::FreePort());
    AddCondition(C::kEdited, {"x@example.com"});
    HObject* inner = Inner();
    inner->SetProperty("Memo", "kept");
    HObject* held = GetRecord(inner, record);
    HDWordArray none;
    Notifier().SendEditNotification(library, record, none);
    EXPECT_EQ(held->GetProperty("RNumber").AsInt(), record);
    EXPECT_STREQ(inner->GetProperty("Memo").AsString(), "kept");
    EXPECT_NE(CreateRecordInDatabase(inner, 20), nullptr);
    EXPECT_EQ(CommittedRecords(), 1) << "record 20 came after the sender's commit";

    Notifier().SendEditNotification(library, record, none);
    EXPECT_NE(CreateRecordInDatabase(Inner(), 21), nullptr);
    EXPECT_EQ(MailErrors().size(), 2u);
}

// What must be there before anything is tried: the switch, a server and conditions. Nothing is
// tried (no entry for the closed port) without any of them.
TEST_F(NotifierTest, NothingIsTriedWithoutSwitchServerOrConditions) {
    UseServer(mail_servers::FreePort());
    HDWordArray none;
    // No conditions yet.
    Notifier().SendEditNotification(library, record, none);
    AddCondition(C::kEdited, {"x@example.com"});
    GetOrCreateChild(Inner(), "Notification", "Object")->SetProperty("Exec", "");
    Notifier().SendEditNotification(library, record, none);
    GetOrCreateChild(Inner(), "Notification", "Object")->SetProperty("Exec", 1);
    Settings()->RemoveProperty("SMTP");
    Notifier().SendEditNotification(library, record, none);
    EXPECT_EQ(MailErrors(), std::vector<std::string>{});
    // With all three the closed port is tried.
    UseServer(mail_servers::FreePort());
    Notifier().SendEditNotification(library, record, none);
    ASSERT_EQ(MailErrors().size(), 1u);
    EXPECT_EQ(MailErrors()[0].substr(0, 2), "9/");
}

// Values that try a header line of their own, hold broken Shift_JIS or a megabyte of text: the
// subject stays one field, Exim is asked for the condition's address alone, and the mail too
// large for the server is one entry.
TEST_F(NotifierTest, HostileValuesAddNoFieldAndNoRecipient) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    UseServer(exim.Port());
    const int32_t name = Id(Field(FieldType::kString, "name"));
    const int32_t note = Id(Field(FieldType::kText, "note"));
    HRecord* changed = CreateRecordInDatabase(Inner(), 13);
    changed->SetValue(name, Text("\x82\r\nBcc: x@y\r\nTo: z@y\x81"));
    changed->SetValue(note, Text(std::string(1 << 20, 'n') + "\r\n.\r\nRCPT TO:<w@y>"));
    AddCondition(C::kAdded, {"one@example.com"}, ("%" + std::to_string(name) + "F %L").c_str());
    HDBNotificationCondition* large = Condition(C::kAdded);
    large->SetSubject("large");
    large->SetRecord(1);
    large->AddFieldId(note);
    large->AddAddress("two@example.com");
    Notifier().SendAddNotification(library, 13);

    std::vector<Mail> mail = NewMail(exim, 1);
    ASSERT_EQ(mail.size(), 1u) << exim.Log();
    EXPECT_EQ(mail[0].to, "one@example.com");
    const std::string log = exim.Log();
    EXPECT_NE(log.find(" for one@example.com\n"), std::string::npos) << log;
    for (const char* stranger : {"x@y", "z@y", "w@y"}) EXPECT_EQ(log.find(stranger), std::string::npos) << stranger;
    const std::string stored = ReadFileBytes(exim.Delivered(1)[0]);
    const std::string head = stored.substr(0, stored.find("\n\n") + 1);
    EXPECT_EQ(head.find("\nBcc:"), std::string::npos) << head;
    size_t subjects = 0;
    for (size_t at = head.find("\nSubject:"); at != std::string::npos; at = head.find("\nSubject:", at + 1)) ++subjects;
    EXPECT_EQ(subjects, 1u) << head;
    std::vector<std::string> errors = MailErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].substr(0, 6), "8/552 ") << errors[0];
}

// Refused recipient (5), a message too large (8), the server gone (9): one entry each, and the
// change that raised it is in the store file.
TEST_F(NotifierTest, FailuresAreLoggedAndTheChangeStaysCommitted) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    UseServer(exim.Port());
    AddCondition(C::kAdded, {"refuse550@example.com"}, "refused");
    HDBNotificationCondition* large = Condition(C::kAdded);
    large->SetSubject("large");
    large->AddAddress("big@example.com");
    large->SetFooter(std::string(30000, 'x').c_str());

    CreateRecordInDatabase(Inner(), 13);
    Notifier().SendAddNotification(library, 13);
    EXPECT_EQ(CommittedRecords(), 2);
    std::vector<std::string> errors = MailErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].substr(0, 6), "5/550 ") << errors[0];
    EXPECT_EQ(errors[1].substr(0, 6), "8/552 ") << errors[1];

    exim.Stop();
    CreateRecordInDatabase(Inner(), 14);
    Notifier().SendAddNotification(library, 14);
    EXPECT_EQ(CommittedRecords(), 3);
    errors = MailErrors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[2], "9/");
    EXPECT_EQ(errors[3], "9/");
}

// POP before SMTP: a negative wait waits not at all (the mail goes within a short budget); a
// wrong password logs 10 per condition and never reaches the SMTP server; a wait longer than the
// budget leaves the mails unsent and counted.
TEST_F(NotifierTest, PopBeforeSmtpAndItsWait) {
    Exim exim;
    ASSERT_EQ(exim.Start(), "");
    Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    UseServer(exim.Port());
    HObject* settings = Settings();
    settings->SetProperty("POPBeforeSMTP", 1);
    settings->SetProperty("POP3", "127.0.0.1");
    settings->SetProperty("POP3PORT", std::to_string(dovecot.Port()).c_str());
    settings->SetProperty("Account", Dovecot::kAccount);
    settings->SetProperty("_Password", Dovecot::kPassword);
    settings->SetProperty("WaitingTimeBeforeSMTP", -1);
    AddCondition(C::kEdited, {"a@example.com"}, "one");
    AddCondition(C::kEdited, {"b@example.com"}, "two");
    SetMailSendBudgetForTesting(5000);
    HDWordArray none;
    Notifier().SendEditNotification(library, record, none);
    EXPECT_EQ(NewMail(exim, 2).size(), 2u) << exim.Log();
    EXPECT_EQ(MailErrors(), std::vector<std::string>{});

    auto connections = [&] {
        std::string log = exim.Log();
        size_t n = 0;
        for (size_t at = log.find("SMTP connection from"); at != std::string::npos;
             at = log.find("SMTP connection from", at + 1))
            ++n;
        return n;
    };
    const size_t before = connections();
    // A new request's budget, shorter than the wait: the log-in is made, the wait is cut, and
    // both mails are left unsent.
    process.server.GetRequest().GetCreatedObjects().Clear();
    SetMailSendBudgetForTesting(300);
    Settings()->SetProperty("WaitingTimeBeforeSMTP", 3600000);
    Notifier().SendEditNotification(library, record, none);
    EXPECT_EQ(MailErrors(), (std::vector<std::string>{"11/2"}));
    EXPECT_EQ(connections(), before);

    process.server.GetRequest().GetCreatedObjects().Clear();
    SetMailSendBudgetForTesting(std::nullopt);
    Settings()->SetProperty("WaitingTimeBeforeSMTP", 0);
    Settings()->SetProperty("_Password", "wrong");
    Notifier().SendEditNotification(library, record, none);
    EXPECT_EQ(MailErrors(), (std::vector<std::string>{"11/2", "10/", "10/"}));
    EXPECT_EQ(connections(), before);
    EXPECT_EQ(NewMail(exim, 0).size(), 0u);
}

// A server that takes the connection and never answers holds the request no longer than the
// budget: the mail it holds fails, the conditions after it and every later change of the
// request are skipped with one code-11 entry each, and no second connection is made.
TEST_F(NotifierTest, ASilentServerUsesUpTheBudgetOnce) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    UseServer(silent.Port());
    for (const char* to : {"a@example.com", "b@example.com", "c@example.com"}) AddCondition(C::kEdited, {to});
    SetMailSendBudgetForTesting(300);
    HDWordArray none;
    Notifier().SendEditNotification(library, record, none);
    Notifier().SendEditNotification(library, record, none);
    std::vector<std::string> errors = MailErrors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].substr(0, 3), "11/");
    EXPECT_EQ(errors[1], "11/2");
    EXPECT_EQ(errors[2], "11/3");
    EXPECT_EQ(silent.Connections(), 1);
    EXPECT_EQ(CommittedRecords(), 1);
}

// Whether another writer could take the store file now: an exclusive lock through an open of
// its own, as a second request's write open asks for it.
bool FreeToWrite(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A change only composes its mail: no server hears anything while the request holds the library
// and the main store. The request's end, after its commit and with every store let go, sends
// it, and while the server takes the message both stores are free to another writer; the
// message is the change's.
TEST_F(NotifierTest, MailGoesOnlyOnceTheRequestLetGoOfItsStores) {
    const std::string libraryPath = GetStoreFilePath(library);
    const std::string mainPath = MakeDataRootPath(process.system.GetProgramDirectory()) + "/db.odb";
    std::atomic<int> messages{0};
    std::vector<std::string> held;  // the stores another writer could not take as a message ended
    SmtpPeer peer([&](const std::string& line) {
        if (line == ".\r\n") {
            for (const std::string* path : {&libraryPath, &mainPath})
                if (!FreeToWrite(*path)) held.push_back(*path);
            ++messages;
        }
        return SmtpPeer::Willing(line);
    });
    UseServer(peer.Port());
    AddCondition(C::kAdded, {"a@example.com"}, "added No.%R");
    LogIn("sato");
    Notifier().SendAddNotification(library, record);
    EXPECT_EQ(messages.load(), 0) << "mail talked while the request holds its stores";
    ASSERT_FALSE(FreeToWrite(libraryPath)) << "the fixture's request should hold the library here";

    process.system.Commit();
    process.system.Close();
    Deliver();
    const std::string data = peer.Data();
    EXPECT_EQ(messages.load(), 1);
    EXPECT_EQ(held, std::vector<std::string>{});
    EXPECT_NE(data.find("Subject: added No.12\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("To: a@example.com\r\n"), std::string::npos) << data;
    // The change is in the store file, whatever the mail did.
    EXPECT_EQ(ReadStoreRecordCount(libraryPath.c_str()), 1);
}

}  // namespace
}  // namespace notifytest
