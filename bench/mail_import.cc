// Received mail into records: 100 mails, each with a 100 KB attachment, imported from a Dovecot
// mailbox into a library (fetched into the mail folder, one record each with sender, subject,
// date, text and the attachment, the messages deleted, the library committed; two runs, as one
// stops after 10 MB), beside python3's
// poplib and email fetching, parsing and deleting the same mails and writing each attachment
// into a file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/request_world.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "mail/mail_import_run.h"
#include "mail/mail_record_conf.h"
#include "model/fields.h"
#include "tests/support/mail_servers.h"
#include "tests/support/quiet_services.h"

namespace {

constexpr int kMails = 100;
constexpr size_t kAttachmentBytes = 100 * 1024;

const std::string& Folder() { return ScratchFolder("mail-import-bench"); }

// One mail: a short Japanese-free text part and an attachment of 100 KB in base64 lines.
const std::string& MailText() {
    static const std::string text = [] {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string base64;
        uint32_t seed = 12345;
        for (size_t i = 0; i < kAttachmentBytes / 3 * 4; ++i) {
            seed = seed * 1103515245 + 12345;
            base64 += kDigits[(seed >> 16) % 64];
            if (i % 76 == 75) base64 += "\r\n";
        }
        return "From: \"Sender\" <sender@example.com>\r\nTo: box@example.com\r\nSubject: report\r\n"
               "Date: Mon, 14 Dec 2026 09:00:00 +0900\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe report is attached.\r\n--b1\r\n"
               "Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"report.bin\"\r\n\r\n" +
               base64 + "\r\n--b1--\r\n";
    }();
    return text;
}

mail_servers::Dovecot& SharedDovecot() {
    static mail_servers::Dovecot dovecot;
    static const std::string failure = dovecot.Start(false);
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    return dovecot;
}

void FillMailbox() {
    for (int i = 0; i < kMails; ++i) SharedDovecot().AddMessage(MailText());
}

// A library with the mapped fields, its settings pointing at the shared Dovecot.
struct ImportWorld {
    ImportWorld() {
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        library = world.MakeLibrary("Inbox");
        HObject* inner = GetDatabaseInner(library, false);
        HDBMailRecordConf* conf = GetOrCreateMailRecordConf(inner);
        conf->SetValid(true);
        conf->SetPOP3Server("127.0.0.1");
        conf->SetPOP3Port(std::to_string(SharedDovecot().Port()).c_str());
        conf->SetPOP3Account(mail_servers::Dovecot::kAccount);
        conf->SetPOP3Password(mail_servers::Dovecot::kPassword);
        conf->SetLimittedMailSize(0);
        conf->SetFromFieldID(static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID()));
        conf->SetSubjectFieldID(static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID()));
        conf->SetDateFieldID(static_cast<int32_t>(CreateField(inner, FieldType::kDateTime)->GetID()));
        conf->SetContentFieldID(static_cast<int32_t>(CreateField(inner, FieldType::kText)->GetID()));
        conf->SetFileFieldID(static_cast<int32_t>(CreateField(inner, FieldType::kFile)->GetID()));
        ReleaseDatabase(library);
    }
    // Import requests until the mailbox is empty (a run stops after 10 MB of mail): receiver,
    // writer, the library committed and its files moved. The records added.
    int32_t Import(int iteration) {
        int32_t total = 0;
        for (int run = 0; run < 10; ++run) {
            HDBMailRecordConf* conf = GetMailRecordConf(GetDatabaseInner(library, false));
            HDBMailRecordReceiver receiver(library, *conf);
            int32_t received = receiver.Run(("B" + std::to_string(iteration) + "x" + std::to_string(run)).c_str());
            HDBMailRecordWriter writer(library, *conf);
            total += writer.Run();
            ReleaseDatabase(library);
            if (received == 0) break;
        }
        return total;
    }

    HBenchRequestWorld world{Folder()};
    HDBMailRecordRegistrars registrars;
    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    int32_t library = 0;
};

void BM_MailImport100(benchmark::State& state) {
    static ImportWorld* world = new ImportWorld;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillMailbox();
        state.ResumeTiming();
        if (world->Import(++iteration) != kMails) {
            state.SkipWithError("the import did not take every mail");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_MailImport100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PythonPoplibEmail100(benchmark::State& state) {
    mail_servers::Dovecot& dovecot = SharedDovecot();
    const std::string out = Folder() + "python-attachments/";
    const std::string command =
        std::string("/usr/bin/python3 -c '") +
        "import sys, os, time, poplib, email, email.policy, email.utils\n"
        "out = sys.argv[2]; os.makedirs(out, exist_ok=True)\n"
        "t = time.perf_counter()\n"
        "p = poplib.POP3(\"127.0.0.1\", int(sys.argv[1])); p.user(\"mrose\"); p.pass_(\"tanstaaf\")\n"
        "n = p.stat()[0]; p.list(); p.uidl()\n"
        "for i in range(1, n + 1):\n"
        "    p.top(i, 0)\n"
        "    m = email.message_from_bytes(b\"\\r\\n\".join(p.retr(i)[1]), policy=email.policy.default)\n"
        "    sender = email.utils.parseaddr(m[\"From\"]); subject = str(m[\"Subject\"])\n"
        "    when = email.utils.parsedate_tz(m[\"Date\"]); text = m.get_body((\"plain\",)).get_content()\n"
        "    for part in m.iter_attachments():\n"
        "        open(os.path.join(out, str(i) + part.get_filename()), \"wb\").write(part.get_payload(decode=True))\n"
        "        break\n"
        "    p.dele(i)\n"
        "p.quit()\n"
        "print(time.perf_counter() - t)' " +
        std::to_string(dovecot.Port()) + " " + out;
    for (auto _ : state) {
        FillMailbox();
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python3");
        if (p) pclose(p);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonPoplibEmail100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

WEBDB_BENCH_COMPARE("100 mails with a 100 KB attachment imported from Dovecot", "BM_MailImport100",
                    "BM_PythonPoplibEmail100", 0, 0);
