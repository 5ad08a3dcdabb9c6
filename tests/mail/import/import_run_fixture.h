// Imports run as the page runs them, each in a request of its own: a forked process reads the
// library's settings, lets go of its stores, runs the receiver, takes the library again for the
// writer, commits, and deletes on the server, as one `db` process would.
// The library has String fields for From and Subject and a Text field for the body; its
// settings point at a mail server the test starts. The parent reads what the requests left.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mail/mail_import_run.h"
#include "mail/mail_record_conf.h"
#include "model/records.h"
#include "objstore/commit_log.h"
#include "tests/mail/import/import_fixture.h"
#include "tests/support/child_answer.h"
#include "tests/support/mail_servers.h"
#include "tests/support/power_loss_io.h"
#include "tests/support/quiet_services.h"

namespace importtest {

// What one import request reported: its error code (0 when it committed) and the counts of the
// receiver and the writer.
struct ImportOutcome {
    int32_t error = -1;  // -1: the request was killed
    int32_t received = 0;
    int32_t written = 0;
    bool overMailCount = false;
    int32_t overSize = 0;
    int32_t notAdmitted = 0;
    int32_t deletedNotAdmitted = 0;
    int32_t movedAside = 0;
    int32_t notified = 0;  // the records told by the mail-import notification
    std::string overSizeFirst;  // "<uid> <size KB>" of the first over-size mail
};

// A small mail "From: sender, Subject: subject" with a body, in CR LF lines.
inline std::string SmallMail(const std::string& from, const std::string& subject, const std::string& body) {
    std::string mail;
    if (!from.empty()) mail += "From: " + from + "\r\n";
    mail += "Subject: " + subject + "\r\nDate: Mon, 14 Dec 2026 09:00:00 +0900\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
    return mail;
}

class ImportRunTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        from = Field(FieldType::kString);
        subject = Field(FieldType::kString);
        content = Field(FieldType::kText);
        HDBMailRecordConf* conf = Conf();
        conf->SetValid(true);
        conf->SetPOP3Server("127.0.0.1");
        conf->SetPOP3Account(mail_servers::Dovecot::kAccount);
        conf->SetPOP3Password(mail_servers::Dovecot::kPassword);
        conf->SetLimittedMailSize(HDBMailRecordConf::kDefaultMailSizeKB);
        conf->SetFromFieldID(from);
        conf->SetSubjectFieldID(subject);
        conf->SetContentFieldID(content);
        EndRequest();
    }
    void TearDown() override {
        SetCommitStepHook(nullptr);
        ImportTest::TearDown();
    }
    // Commits what the test's own request changed and closes every store.
    void EndRequest() {
        process.system.Commit();
        process.system.Close();
    }
    // Changes the settings in a request of the test's own.
    void Configure(const std::function<void(HDBMailRecordConf&)>& change) {
        change(*Conf());
        EndRequest();
    }
    void UsePort(uint16_t port) {
        Configure([port](HDBMailRecordConf& conf) { conf.SetPOP3Port(std::to_string(port).c_str()); });
    }

    // One import request in a child process. The writer is made by makeWriter (the real one by
    // default); killAt names a step at which the child kills itself ("" never).
    using WriterMaker = std::function<std::unique_ptr<HDBMailRecordWriter>(int32_t, HDBMailRecordConf&)>;
    // A running import request: the child and the pipe it answers on.
    struct Running {
        pid_t pid = -1;
        int answer = -1;
    };
    Running StartImport(const std::string& killAt = "", WriterMaker makeWriter = nullptr) {
        const std::string key = "K" + std::to_string(++m_requests);
        int pipes[2];
        if (pipe(pipes) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            close(pipes[0]);
            std::string answer = ImportInChild(key, killAt, makeWriter);
            (void)!write(pipes[1], answer.data(), answer.size());
            _exit(0);
        }
        close(pipes[1]);
        return {pid, pipes[0]};
    }
    ImportOutcome FinishImport(Running running) {
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = read(running.answer, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        close(running.answer);
        waitpid(running.pid, nullptr, 0);
        ImportOutcome out;
        if (answer.empty()) return out;
        int overMailCount = 0;
        std::sscanf(answer.c_str(), "%d %d %d %d %d %d %d %d %d", &out.error, &out.received, &out.written,
                    &overMailCount, &out.overSize, &out.notAdmitted, &out.deletedNotAdmitted, &out.movedAside,
                    &out.notified);
        out.overMailCount = overMailCount != 0;
        out.overSizeFirst = answer.substr(answer.find('\n') + 1);
        return out;
    }
    // One import request in a child process. The writer is made by makeWriter (the real one by
    // default); killAt names a step at which the child kills itself ("" never).
    ImportOutcome Import(const std::string& killAt = "", WriterMaker makeWriter = nullptr) {
        return FinishImport(StartImport(killAt, makeWriter));
    }

    // The records' values of a field, by record number, read in a request of the test's own.
    std::vector<std::string> Values(int32_t fid) {
        std::vector<std::string> values;
        HObject* inner = GetDatabaseInner(library, true);
        const int32_t last = inner->GetProperty("LastNumber").AsInt();
        for (int32_t number = 1; number <= last; ++number)
            if (HRecord* record = AsRecord(GetRecord(inner, number))) {
                const HValue& value = record->GetValue(fid);
                values.push_back(value.IsEmpty() ? "" : value.AsString());
            }
        process.system.Close();
        return values;
    }
    std::vector<std::string> Subjects() { return Values(subject); }
    // The settings' kept UIDs, read in a request of the test's own.
    std::string Kept() {
        std::string kept = KeptUIDs(Conf());
        process.system.Close();
        return kept;
    }

    std::string LibraryFolder() { return program + "tva/file/DB/" + std::to_string(library); }
    // The names in a folder of the library ("mail", "mail-failed", "mail-tries"), sorted.
    std::vector<std::string> FilesIn(const std::string& name) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(LibraryFolder() + "/" + name, ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The request of an import, run in the child: its outcome as one line of numbers, then the
    // first over-size mail.
    std::string ImportInChild(const std::string& key, const std::string& killAt, const WriterMaker& makeWriter) {
        s_killAt = killAt;
        if (!killAt.empty()) SetCommitStepHook(KillHook);
        // With a power cut, the mail folder keeps only what was synced when the process dies.
        std::unique_ptr<HPowerLossScope> power;
        if (s_powerCut) {
            HDBMailFolder folder(library);
            folder.MakeMailFolder();
            power = std::make_unique<HPowerLossScope>(std::vector<std::string>{folder.GetMailFolderPath()});
            s_power = &power->io();
        }
        // Counts the mail-import notifications instead of sending them.
        struct Counting : HDBQuietNotifier {
            void SendMailImportNotification(int32_t, int32_t count) override { total += count; }
            int32_t total = 0;
        } notifier;
        if (countNotifications) HDBNotifier::Install(&notifier);
        ImportOutcome out;
        try {
            // As the page runs it: the settings read, every store let go of before the mailbox.
            HDBMailRecordReceiver receiver(library, HMailFetchSettings::Of(*GetOrCreateMailRecordConf(library)));
            LetGoOfStoresForMail(library);
            out.received = receiver.Run(key.c_str());
            out.overMailCount = receiver.IsOverMailCount();
            out.overSize = static_cast<int32_t>(receiver.GetOverSizeList().size());
            out.notAdmitted = static_cast<int32_t>(receiver.GetNotAdmittedList().size());
            if (out.overSize > 0) {
                HDBMailRecordNotReceived& first = *receiver.GetOverSizeList().front();
                out.overSizeFirst = std::string(first.GetUID()) + " " + std::to_string(first.GetSizeKB());
            }
            out.written = WriteReceivedMail(library, receiver, [&](HDBMailRecordConf& conf) {
                std::unique_ptr<HDBMailRecordWriter> writer =
                    makeWriter ? makeWriter(library, conf) : std::make_unique<HDBMailRecordWriter>(library, conf);
                const int32_t written = writer->Run();
                out.movedAside = writer->GetMovedAsideCount();
                KillHook("before-commit");
                return written;
            });
            // The DELEs came after the writer's commit.
            out.deletedNotAdmitted = receiver.GetDeletedNotAdmittedCount();
            process.system.Commit();
            out.error = 0;
        } catch (const HToolsException& e) {
            out.error = e.GetCode();
        }
        process.system.Close();
        return std::to_string(out.error) + " " + std::to_string(out.received) + " " + std::to_string(out.written) +
               " " + std::to_string(out.overMailCount) + " " + std::to_string(out.overSize) + " " +
               std::to_string(out.notAdmitted) + " " + std::to_string(out.deletedNotAdmitted) + " " +
               std::to_string(out.movedAside) + " " + std::to_string(notifier.total) + "\n" + out.overSizeFirst;
    }

    static void KillHook(const char* step) {
        if (s_killAt.empty() || s_killAt != step) return;
        if (s_power != nullptr) s_power->PowerCut();
        raise(SIGKILL);
    }
    static inline std::string s_killAt;
    // Whether a kill also cuts the power of the mail folder.
    static inline bool s_powerCut = false;
    static inline HPowerLossFileIO* s_power = nullptr;

    int32_t from = 0, subject = 0, content = 0;
    // Off: the process's own notifier (the mail notifier of `db`) is told instead of a counter.
    bool countNotifications = true;

private:
    int m_requests = 0;
};

// The Dovecot mailbox the import reads, started for the test.
class DovecotImportTest : public ImportRunTest {
protected:
    void SetUp() override {
        ImportRunTest::SetUp();
        ASSERT_EQ(dovecot.Start(), "");
        UsePort(dovecot.Port());
    }
    // count small mails "subject <first + i>" from "sender<i>@example.com".
    void AddMails(int count, int first = 0) {
        for (int i = first; i < first + count; ++i)
            dovecot.AddMessage(SmallMail("sender" + std::to_string(i) + "@example.com", "subject " + std::to_string(i),
                                         "body " + std::to_string(i)));
    }

    mail_servers::Dovecot dovecot;
};

}  // namespace importtest
