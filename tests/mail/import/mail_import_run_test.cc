// Imports of received mail, each run as a request of its own against Dovecot or a scripted
// server: what becomes records, what stays on the server, what the folder holds between the
// halves, the failures of the server, and no store held while the mailbox talks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <fstream>

#include "server/data_stores.h"

#include "tests/mail/import/import_run_fixture.h"
#include "tests/mail/import/scripted_pop3.h"

namespace importtest {
namespace {

std::vector<std::string> SubjectsFrom(int first, int count) {
    std::vector<std::string> subjects;
    for (int i = first; i < first + count; ++i) subjects.push_back("subject " + std::to_string(i));
    return subjects;
}

using MailImportTest = DovecotImportTest;

TEST_F(MailImportTest, EmptyMailboxMakesNothing) {
    ImportOutcome run = Import();
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.received, 0);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.notified, 0);
    EXPECT_TRUE(Subjects().empty());
    EXPECT_TRUE(FilesIn("mail").empty());
}

// At most 100 mails a run; the rest waits on the server for the next run.
TEST_F(MailImportTest, HundredFiftyMailsInTwoRuns) {
    AddMails(150);
    ImportOutcome first = Import();
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.received, 100);
    EXPECT_EQ(first.written, 100);
    EXPECT_TRUE(first.overMailCount);
    EXPECT_EQ(first.notified, 100);
    EXPECT_EQ(dovecot.MessagesLeft(), 50u);
    EXPECT_TRUE(FilesIn("mail").empty());
    ImportOutcome second = Import();
    EXPECT_EQ(second.received, 50);
    EXPECT_FALSE(second.overMailCount);
    EXPECT_EQ(second.notified, 50);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
    EXPECT_EQ(Subjects(), SubjectsFrom(0, 150));
    std::vector<std::string> froms = Values(from);
    ASSERT_EQ(froms.size(), 150u);
    EXPECT_EQ(froms[149], "sender149@example.com");
}

// A mail listed at exactly the limit is taken; one byte more is reported with its size in KB
// and stays on the server.
TEST_F(MailImportTest, SizeLimitAtItsByte) {
    const size_t limit = 3072 * 1024;
    for (size_t size : {limit, limit + 1}) {
        std::string mail = SmallMail("big@example.com", "size " + std::to_string(size), "");
        mail.resize(size - 2, 'x');
        mail += "\r\n";
        dovecot.AddMessage(mail);
    }
    ImportOutcome run = Import();
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.received, 1);
    EXPECT_EQ(run.overSize, 1);
    EXPECT_EQ(run.overSizeFirst.substr(run.overSizeFirst.find(' ') + 1), "3072");
    EXPECT_EQ(Subjects(), std::vector<std::string>{"size " + std::to_string(limit)});
    EXPECT_EQ(dovecot.MessagesLeft(), 1u);
    // Without a limit it comes in.
    Configure([](HDBMailRecordConf& conf) { conf.SetLimittedMailSize(0); });
    EXPECT_EQ(Import().received, 1);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

// Admitted senders: an entry typed with capitals still admits its sender; mail of others (and
// mail without From) stays on the server, or goes when asked to.
TEST_F(MailImportTest, OnlyAdmittedSendersWithAndWithoutDeletion) {
    Configure([](HDBMailRecordConf& conf) {
        conf.SetReceiveAdmittedAddress(true);
        conf.AddAdmittedAddress("Tanaka@Example.COM");
    });
    dovecot.AddMessage(SmallMail("\"Tanaka\" <TANAKA@example.com>", "welcome", "hi"));
    dovecot.AddMessage(SmallMail("stranger@example.org", "spam", "buy"));
    dovecot.AddMessage(SmallMail("", "anonymous", "who"));
    ImportOutcome run = Import();
    EXPECT_EQ(run.received, 1);
    EXPECT_EQ(run.notAdmitted, 2);
    EXPECT_EQ(run.deletedNotAdmitted, 0);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"welcome"});
    EXPECT_EQ(dovecot.MessagesLeft(), 2u);

    Configure([](HDBMailRecordConf& conf) { conf.SetDeleteServerMailNotAdmitted(true); });
    run = Import();
    EXPECT_EQ(run.received, 0);
    EXPECT_EQ(run.deletedNotAdmitted, 2);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"welcome"});
}

// Kept on the server: later runs skip the kept mails; switching the option off deletes them, and
// the run after it, finding them gone from the server, empties the kept list.
TEST_F(MailImportTest, NotDeleteServerMailOnThenOff) {
    Configure([](HDBMailRecordConf& conf) { conf.SetNotDeleteServerMail(true); });
    AddMails(2);
    EXPECT_EQ(Import().received, 2);
    EXPECT_EQ(dovecot.MessagesLeft(), 2u);
    std::string kept = Kept();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '|'), 2);
    EXPECT_EQ(Import().received, 0);
    AddMails(1, 2);
    EXPECT_EQ(Import().received, 1);
    Configure([](HDBMailRecordConf& conf) { conf.SetNotDeleteServerMail(false); });
    EXPECT_EQ(Import().received, 0);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
    EXPECT_EQ(Import().received, 0);
    EXPECT_EQ(Kept(), "");
    EXPECT_EQ(Subjects(), SubjectsFrom(0, 3));
}

// Files left by a request that failed are imported before anything is fetched; a transfer that
// never finished is not imported and is removed.
TEST_F(MailImportTest, PendingFilesComeFirstAndUnfinishedOnesGo) {
    std::filesystem::create_directories(LibraryFolder() + "/mail");
    for (int i = 0; i < 3; ++i)
        std::ofstream(LibraryFolder() + "/mail/20261214000000-OLD-" + std::to_string(i), std::ios::binary)
            << SmallMail("old@example.com", "old " + std::to_string(i), "kept");
    std::ofstream(LibraryFolder() + "/mail/20261214000000-OLD-3.part", std::ios::binary) << "From: half\r\nSubj";
    AddMails(1);
    ImportOutcome run = Import();
    EXPECT_EQ(run.received, 3);
    EXPECT_EQ(run.written, 3);
    EXPECT_EQ(dovecot.MessagesLeft(), 1u);
    EXPECT_TRUE(FilesIn("mail").empty());
    EXPECT_EQ(Import().received, 1);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"old 0", "old 1", "old 2", "subject 0"}));
}

TEST_F(MailImportTest, HeaderOnlyMailStillMakesItsRecord) {
    dovecot.AddMessage("From: short@example.com\r\nSubject: only a header\r\n");
    EXPECT_EQ(Import().received, 1);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"only a header"});
}

// With the notifier `db` installs, the notification releases the library's store, which commits
// the records and runs the deletions of their files at once; the request's own commit follows.
TEST_F(MailImportTest, TheMailNotifierReleasesTheLibrary) {
    countNotifications = false;
    AddMails(2);
    ImportOutcome run = Import();
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.written, 2);
    EXPECT_EQ(Subjects(), SubjectsFrom(0, 2));
    EXPECT_TRUE(FilesIn("mail").empty());
}

// The stores an import must not hold while it talks to the mailbox, and what was seen of them
// at each step of that talk (the steps inside a fetch and around the DELEs).
std::vector<std::string> g_storePaths;
std::string g_heldAt;
int g_talkSteps = 0;

void NoteHeldStores(const char* step) {
    static const std::set<std::string> kTalk = {"mail-part-open", "mail-part-written", "mail-before-dele",
                                                "mail-after-dele"};
    if (!kTalk.count(step)) return;
    ++g_talkSteps;
    for (const std::string& path : g_storePaths)
        if (!mail_servers::FreeToWrite(path)) g_heldAt += std::string(step) + ": " + path.substr(path.rfind('/') + 1) + "\n";
}

// The mailbox is talked to with no store held: at every mail fetched and around the DELEs the
// library's store, the main store and the importing user's own store are free to another writer;
// the library is taken only to write the records, each mail one record.
TEST_F(MailImportTest, NoStoreIsHeldWhileTheMailboxTalks) {
    AddMails(3);
    g_storePaths = {GetStoreFilePath(library), MakeMainStorePath(program), MakeUserStorePath(program, ids["sato"])};
    const std::string seen = AnswerFromChild([&] {
        process.system.SetLoginUser(User("sato"), Digest("pw"));
        SetCommitStepHook(NoteHeldStores);
        const std::string answer = ImportInChild("K", "", nullptr);
        SetCommitStepHook(nullptr);
        return std::to_string(g_talkSteps) + " " + answer.substr(0, answer.find(' ')) + "\n" + g_heldAt;
    });
    // Three mails fetched (two steps each) and the two steps around the DELEs.
    EXPECT_EQ(seen, "8 0\n");
    EXPECT_EQ(Subjects(), SubjectsFrom(0, 3));
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

// The writer commits in batches that let others take the library between them: killed in the
// commit after the first batch, the import leaves that batch's records, and the runs after it make
// the rest, each mail one record, and empty the box.
TEST_F(MailImportTest, KilledBetweenBatchesEachMailOnce) {
    AddMails(HDBMailRecordWriter::kMailsPerBatch + 2);
    SetBatchesHeldAtMost(1);
    EXPECT_EQ(Import("file-action").error, -1);
    SetBatchesHeldAtMost(0);
    EXPECT_EQ(Subjects(), SubjectsFrom(0, HDBMailRecordWriter::kMailsPerBatch));
    for (int run = 0; run < 3; ++run) EXPECT_EQ(Import().error, 0) << "run " << run;
    std::vector<std::string> subjects = Subjects();
    std::sort(subjects.begin(), subjects.end());
    std::vector<std::string> expected = SubjectsFrom(0, HDBMailRecordWriter::kMailsPerBatch + 2);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(subjects, expected);
    EXPECT_TRUE(FilesIn("mail").empty());
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
}

// Two imports of one library at once: the later waits for the first's claim (or gives up with
// 102), and every mail becomes one record.
TEST_F(MailImportTest, TwoImportsAtOnceImportEachMailOnce) {
    AddMails(20);
    Running one = StartImport();
    Running two = StartImport();
    ImportOutcome a = FinishImport(one), b = FinishImport(two);
    for (const ImportOutcome& run : {a, b}) EXPECT_TRUE(run.error == 0 || run.error == Code(HErrorCode::kStoreBusy)) << run.error;
    EXPECT_EQ(a.received + b.received, 20);
    EXPECT_EQ(Subjects().size(), 20u);
    std::vector<std::string> subjects = Subjects();
    std::sort(subjects.begin(), subjects.end());
    std::vector<std::string> expected = SubjectsFrom(0, 20);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(subjects, expected);
}

// The remover deletes by UID and leaves the rest, whatever the settings keep.
TEST_F(MailImportTest, RemoverDeletesChosenUids) {
    AddMails(3);
    std::vector<std::string> uids;
    {
        CPop3Client client;
        client.SetAccount(mail_servers::Dovecot::kAccount, mail_servers::Dovecot::kPassword, "127.0.0.1",
                          dovecot.Port());
        ASSERT_EQ(client.Stat(false), 3u);
        const char* const* ids = client.Uidl();
        ASSERT_NE(ids, nullptr);
        for (int i = 0; i < 3; ++i) uids.emplace_back(ids[i]);
        client.Quit();
    }
    std::string removed = AnswerFromChild([&] {
        HDBMailRecordRemover remover(library, HMailFetchSettings::Of(*GetMailRecordConf(library)));
        LetGoOfStoresForMail(library);
        std::string out = std::to_string(remover.Run({uids[0], uids[2], "no-such-uid"}));
        process.system.Close();
        return out;
    });
    EXPECT_EQ(removed, "2");
    EXPECT_EQ(dovecot.MessagesLeft(), 1u);
    EXPECT_EQ(Import().received, 1);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"subject 1"});
}

// ---- The scripted server ----

class ScriptedImportTest : public ImportRunTest {
protected:
    void Serve(std::vector<std::string> mails, ScriptedPop3::Faults faults) {
        server = std::make_unique<ScriptedPop3>(std::move(mails), faults);
        ASSERT_NE(server->Port(), 0);
        UsePort(server->Port());
    }
    std::unique_ptr<ScriptedPop3> server;
};

// Without UIDs nothing can be kept or limited: every run takes the same mails again.
TEST_F(ScriptedImportTest, WithoutUidlNothingIsKeptOrLimited) {
    std::string big = SmallMail("a@example.com", "big", std::string(3000, 'b'));
    Serve({SmallMail("a@example.com", "one", "1"), big}, {.noUidl = true});
    Configure([](HDBMailRecordConf& conf) {
        conf.SetNotDeleteServerMail(true);
        conf.SetLimittedMailSize(1);
    });
    EXPECT_EQ(Import().received, 2);
    EXPECT_EQ(Import().received, 2);
    EXPECT_EQ(Kept(), "");
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "big", "one", "big"}));
}

// The DELEs come after the records' commit: a refused DELE fails the request with 1104 with
// each mail already one record and no file left waiting; the next run, refused again, makes no
// record twice.
TEST_F(ScriptedImportTest, RefusedDeleteComesAfterTheRecords) {
    Serve({SmallMail("a@example.com", "one", "1"), SmallMail("a@example.com", "two", "2")}, {.refuseDele = true});
    ImportOutcome run = Import();
    EXPECT_EQ(run.error, Code(HErrorCode::kMailDeleteRefused));
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(FilesIn("mail").empty());
    run = Import();
    EXPECT_EQ(run.error, Code(HErrorCode::kMailDeleteRefused));
    EXPECT_EQ(run.received, 0);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two"}));
}

// A connection dropped in the middle of a RETR: 1103, and nothing of that mail in the folder;
// the mail before it is stored whole and imported next time.
TEST_F(ScriptedImportTest, DropMidTransferLeavesNoPartialFile) {
    Serve({SmallMail("a@example.com", "one", "1"), SmallMail("a@example.com", "two", std::string(5000, 't'))},
          {.dropInRetr = 1});
    ImportOutcome run = Import();
    EXPECT_EQ(run.error, Code(HErrorCode::kMailFetchFailed));
    std::vector<std::string> files = FilesIn("mail");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 2), "-0");
    EXPECT_TRUE(Subjects().empty());
}

// A first run that fails or is killed part way, then two more runs, deleting and keeping the
// mails on the server: every mail is a record exactly once, and a deleting run empties the box.
struct FailedRun {
    const char* name;
    ScriptedPop3::Faults faults;
    const char* killAt;
    int32_t deleting, keeping;  // the first run's error code in either mode (-1: killed)
};

const FailedRun kFailedRuns[] = {
    {"DELE refused", {.refuseDele = true, .faultySessions = 1}, "", Code(HErrorCode::kMailDeleteRefused), 0},
    {"cut at DELE", {.dropAtDele = true, .faultySessions = 1}, "", Code(HErrorCode::kMailDeleteRefused), 0},
    {"cut at the last RETR", {.dropInRetr = 2, .faultySessions = 1}, "", Code(HErrorCode::kMailFetchFailed),
     Code(HErrorCode::kMailFetchFailed)},
    {"killed after the first file", {}, "mail-renamed", -1, -1},
    {"killed before the commit", {}, "before-commit", -1, -1},
    {"killed after the commit", {}, "file-action", -1, -1},
};

class FailedRunTest : public ScriptedImportTest, public ::testing::WithParamInterface<std::tuple<FailedRun, bool>> {};

TEST_P(FailedRunTest, EveryMailBecomesOneRecord) {
    const auto& [c, keep] = GetParam();
    Serve({SmallMail("a@example.com", "one", "1"), SmallMail("a@example.com", "two", "2"),
           SmallMail("a@example.com", "three", "3")},
          c.faults);
    Configure([keep = keep](HDBMailRecordConf& conf) { conf.SetNotDeleteServerMail(keep); });
    EXPECT_EQ(Import(c.killAt).error, keep ? c.keeping : c.deleting);
    for (int run = 2; run <= 3; ++run) EXPECT_EQ(Import().error, 0) << "run " << run;
    std::vector<std::string> subjects = Subjects();
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_TRUE(FilesIn("mail").empty());
    CPop3Client client;
    client.SetAccount("any", "any", "127.0.0.1", server->Port());
    EXPECT_EQ(client.Stat(false), keep ? 3u : 0u);
    client.Quit();
}

INSTANTIATE_TEST_SUITE_P(Table, FailedRunTest, ::testing::Combine(::testing::ValuesIn(kFailedRuns), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) +
                                                (std::get<1>(info.param) ? "_kept" : "_deleted");
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The words of a refused DELE say that the mails were received and will be deleted again.
TEST_F(ScriptedImportTest, RefusedDeleteTellsTheWordsMailsWereReceived) {
    Serve({SmallMail("a@example.com", "one", "1")}, {.refuseDele = true});
    std::string received = AnswerFromChild([&] {
        std::string out;
        try {
            HDBMailRecordReceiver receiver(library, HMailFetchSettings::Of(*GetOrCreateMailRecordConf(library)));
            LetGoOfStoresForMail(library);
            receiver.Run("K");
            WriteReceivedMail(library, receiver, [&](HDBMailRecordConf& conf) { return HDBMailRecordWriter(library, conf).Run(); });
        } catch (const HToolsException& e) {
            out = std::to_string(e.GetCode());
        }
        HProperty* mark = process.system.GetRequest().GetArgs().FindByName("MailsReceived");
        out += mark != nullptr ? " " + std::to_string(mark->GetValue().AsInt()) : " none";
        process.system.Close();
        return out;
    });
    EXPECT_EQ(received, std::to_string(Code(HErrorCode::kMailDeleteRefused)) + " 1");
}

}  // namespace
}  // namespace importtest

namespace importtest {
namespace {

// A writer whose record editor fails for every mail with "poison" in its subject.
class FailingWriter : public HDBMailRecordWriter {
public:
    using HDBMailRecordWriter::HDBMailRecordWriter;
    void WriteFile(const char* path) override {
        std::ifstream file(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("Subject: poison") != std::string::npos) throw HServerException(HErrorCode::kRecordNumberLimit);
        HDBMailRecordWriter::WriteFile(path);
    }
};

std::unique_ptr<HDBMailRecordWriter> MakeFailingWriter(int32_t library, HDBMailRecordConf& conf) {
    return std::make_unique<FailingWriter>(library, conf);
}

// The mail-import entries (operation 13) of the system log under root, oldest first.
std::vector<HObject*> MailImportEntries(HObject* root) {
    std::vector<HObject*> entries;
    HMap* logs = AsDWordMap(root != nullptr ? root->GetObject("Logs") : nullptr);
    for (int32_t n = 1; logs != nullptr && n <= root->GetProperty("LastNumber").AsInt(); ++n)
        if (HObject* entry = logs->Get(LongValue(n)); entry != nullptr && entry->GetProperty("Operation").AsInt() == 13)
            entries.push_back(entry);
    return entries;
}

// A mail whose record cannot be added fails three imports, the messages staying on the server
// since nothing was committed; the fourth moves it into "mail-failed", logs it and imports the
// mails behind it, and the run after it deletes the three on the server.
TEST_F(MailImportTest, PoisonMailIsMovedAsideAfterThreeFailures) {
    dovecot.AddMessage(SmallMail("a@example.com", "before", "1"));
    dovecot.AddMessage(SmallMail("a@example.com", "poison", "2"));
    dovecot.AddMessage(SmallMail("a@example.com", "after", "3"));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Import("", MakeFailingWriter).error, Code(HErrorCode::kRecordNumberLimit));
        EXPECT_TRUE(Subjects().empty());
        std::vector<std::string> tries = FilesIn("mail-tries");
        ASSERT_EQ(tries.size(), 1u);
        std::ifstream count(LibraryFolder() + "/mail-tries/" + tries[0]);
        int noted = 0;
        count >> noted;
        EXPECT_EQ(noted, run);
    }
    const std::string poison = FilesIn("mail-tries")[0];
    EXPECT_EQ(dovecot.MessagesLeft(), 3u);
    ImportOutcome fourth = Import("", MakeFailingWriter);
    EXPECT_EQ(fourth.error, 0);
    EXPECT_EQ(fourth.written, 2);
    EXPECT_EQ(fourth.movedAside, 1);
    EXPECT_EQ(fourth.notified, 2);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"before", "after"}));
    EXPECT_TRUE(FilesIn("mail").empty());
    EXPECT_TRUE(FilesIn("mail-tries").empty());
    EXPECT_EQ(FilesIn("mail-failed"), std::vector<std::string>{poison});
    HObject* entry = nullptr;
    for (HObject* candidate : MailImportEntries(process.system.GetDataStores().GetSyslogRoot()))
        if (candidate->GetProperty("MailError").AsInt() == HDBMailRecordWriter::kMovedAsideError) entry = candidate;
    ASSERT_NE(entry, nullptr) << LogOperations();
    EXPECT_EQ(Prop(entry, "Factor"), poison);
    EXPECT_EQ(entry->GetProperty("DID").AsInt(), library);
    process.system.Close();
    EXPECT_EQ(Import().received, 0);
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"before", "after"}));
}

// When "mail-tries" cannot be made (a file holds its name), the failures are still counted: the
// system log says so, and the fourth import moves the mail aside and imports the rest.
TEST_F(MailImportTest, PoisonMailIsMovedAsideAlsoWithoutTheTriesFolder) {
    std::filesystem::create_directories(LibraryFolder());
    WriteFileBytes(LibraryFolder() + "/mail-tries", "a file where the folder would be");
    dovecot.AddMessage(SmallMail("a@example.com", "poison", "1"));
    dovecot.AddMessage(SmallMail("a@example.com", "after", "2"));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Import("", MakeFailingWriter).error, Code(HErrorCode::kRecordNumberLimit));
        EXPECT_TRUE(Subjects().empty());
    }
    ImportOutcome fourth = Import("", MakeFailingWriter);
    EXPECT_EQ(fourth.error, 0);
    EXPECT_EQ(fourth.written, 1);
    EXPECT_EQ(fourth.movedAside, 1);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"after"}));
    EXPECT_TRUE(FilesIn("mail").empty());
    EXPECT_EQ(FilesIn("mail-failed").size(), 1u);
    std::vector<int32_t> errors;
    for (HObject* entry : MailImportEntries(process.system.GetDataStores().GetSyslogRoot())) {
        errors.push_back(entry->GetProperty("MailError").AsInt());
        if (errors.back() == HDBMailRecordWriter::kTriesFolderError) {
            EXPECT_EQ(Prop(entry, "Factor"), "mail-tries");
        }
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), HDBMailRecordWriter::kTriesFolderError), 1) << LogOperations();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), HDBMailRecordWriter::kMovedAsideError), 1) << LogOperations();
    // No count is left behind for the mail that went.
    std::vector<std::string> counts;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(program + "tva/tmp", ignored))
        if (entry.path().filename().string().rfind("mail-tries-", 0) == 0) counts.push_back(entry.path().filename());
    EXPECT_TRUE(counts.empty()) << counts.size();
    process.system.Close();
}

}  // namespace
}  // namespace importtest
