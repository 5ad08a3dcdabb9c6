// The mail clients against real servers on loopback: 200 notification-sized Japanese messages
// sent to Exim, one connection each, beside python3's smtplib doing the same; 500 messages
// fetched from a Dovecot mailbox (STAT, LIST, RETR of each), beside python3's poplib.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/python_reference.h"
#include "bench/result_lines.h"
#include "mail/pop3_client.h"
#include "mail/smtp_client.h"
#include "tests/support/mail_servers.h"

namespace {

// The C++ loop uses this count and the Python script has it spliced into its text, so both sides
// send the same number.
constexpr int kMessagesSent = 200;
// Fills the mailbox and is then checked against what STAT reports. The Python side takes its count
// from STAT instead.
constexpr int kMessagesFetched = 500;

// A notification's text in Shift_JIS: who changed what, and the record's values.
const std::string& NotificationBody() {
    // Built on the first call and kept, so later sends pay for no string building and the Python
    // side gets the same bytes.
    static const std::string body = [] {
        std::string text;
        // 「蔵書」:レコード(No.%d)を編集しました
        const std::string sentence = "\x81\x75\x91\xa0\x8f\x91\x81\x76\x81\x46\x83\x8c\x83\x52\x81\x5b\x83\x68"
                                     "(No.12)\x82\xf0\x95\xd2\x8f\x57\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
        text += "2026/12/14 9:05 \x82\xc9 Yamada \x82\xb3\x82\xf1\x82\xaa\n";  // に / さんが
        text += sentence;
        // Twelve lines with values from 0 to 407 (11 * 37) give the body a realistic length.
        for (int i = 0; i < 12; ++i)
            text += "\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68" + std::to_string(i) +  // フィールド
                    ": \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x92\x6c value " + std::to_string(i * 37) + "\n";  // 日本語の値
        text += "http://127.0.0.1:8080/db?page=DBRecord&lib=1&rec=12\n";
        return text;
    }();
    return body;
}

// Raw Shift_JIS bytes. It must hold no line break, because the Python script takes everything up
// to the first newline as the subject.
const char* const kSubject = "\x81\x79\x91\xa0\x8f\x91\x81\x7a\x83\x8c\x83\x52\x81\x5b\x83\x68\x82\xcc\x95\xd2\x8f\x57";

mail_servers::Exim& SharedExim() {
    static mail_servers::Exim exim;
    // Both statics are initialized once, so the benchmarks that use Exim share one server and a
    // failed start is printed once. The server is returned even then, and the failure shows up in
    // the benchmark as a failed send.
    static const std::string failure = exim.Start();
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    return exim;
}

mail_servers::Dovecot& SharedDovecot() {
    static mail_servers::Dovecot dovecot;
    static const std::string failure = [] {
        // Start comes before the messages are added. Filling the mailbox inside the initializer
        // keeps it to one time; a second filling would leave 1000 messages and fail the count
        // check in BM_Pop3Fetch500.
        std::string f = dovecot.Start(false);
        std::string message = "Subject: notification\r\nFrom: a@example.com\r\nTo: b@example.com\r\n"
                              "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n";
        // ESC $ B switches to two-byte JIS and ESC ( B back to ASCII, so each line is in ASCII
        // again before its CRLF, as iso-2022-jp requires.
        for (int i = 0; i < 30; ++i) message += "\x1b$BF|K\\8l\x1b(B line " + std::to_string(i) + "\r\n";
        for (int i = 0; i < kMessagesFetched; ++i) dovecot.AddMessage(message);
        return f;
    }();
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    return dovecot;
}

void BM_SmtpSend200(benchmark::State& state) {
    mail_servers::Exim& exim = SharedExim();
    for (auto _ : state) {
        // One iteration is the whole batch, so the reported time is for 200 mails. A new client
        // for each mail makes connecting part of the cost, as in the Python loop.
        for (int i = 0; i < kMessagesSent; ++i) {
            CSmtpClient client;
            client.SetServer("127.0.0.1", exim.Port());
            client.SetFrom("notify@example.com");
            client.AddTo("b@example.com");
            client.SetSubject(kSubject);
            client.AddHeader("Notify-Library", "1");
            client.SetBody(NotificationBody().c_str(), nullptr);
            if (!client.Send()) {
                state.SkipWithError("send failed");
                return;
            }
        }
    }
}
// Wall-clock time, because much of a send is spent waiting for the server, which the CPU time of
// this process would leave out.
BENCHMARK(BM_SmtpSend200)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PythonSmtplib200(benchmark::State& state) {
    mail_servers::Exim& exim = SharedExim();
    const char* path = "/tmp/bench_mail_clients_body.txt";
    {
        // The subject is the first line and the body the rest; Python splits once, so the body
        // keeps its own newlines. The block closes the stream, which puts the text on disk before
        // the script opens it.
        std::ofstream out(path, std::ios::binary);
        out << kSubject << '\n' << NotificationBody();
    }
    // The shell passes the script in single quotes, so the Python text may use double quotes only.
    // Its clock starts after the imports and the reading of the file, leaving interpreter start-up
    // out.
    const std::string command =
        std::string("/usr/bin/python3 -c '") +
        "import sys, time, smtplib\n"
        "from email.mime.text import MIMEText\n"
        "from email.header import Header\n"
        "raw = open(sys.argv[1], \"rb\").read().decode(\"cp932\"); subject, body = raw.split(\"\\n\", 1)\n"
        "t = time.perf_counter()\n"
        "for i in range(" + std::to_string(kMessagesSent) + "):\n"
        "    m = MIMEText(body, \"plain\", \"iso-2022-jp\"); m[\"Subject\"] = Header(subject, \"iso-2022-jp\")\n"
        "    m[\"From\"] = \"notify@example.com\"; m[\"To\"] = \"b@example.com\"; m[\"X-Notify-Library\"] = \"1\"\n"
        "    s = smtplib.SMTP(\"127.0.0.1\", int(sys.argv[2])); s.sendmail(\"notify@example.com\", [\"b@example.com\"], "
        "m.as_bytes()); s.quit()\n"
        "print(time.perf_counter() - t)' " +
        path + " " + std::to_string(exim.Port());
    TimePythonReference(state, command);
    // Removed after the timing call, since the script opens this path when it runs.
    std::remove(path);
}
BENCHMARK(BM_PythonSmtplib200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Pop3Fetch500(benchmark::State& state) {
    mail_servers::Dovecot& dovecot = SharedDovecot();
    for (auto _ : state) {
        CPop3Client client;
        client.SetAccount(mail_servers::Dovecot::kAccount, mail_servers::Dovecot::kPassword, "127.0.0.1",
                          dovecot.Port());
        uint32_t count = client.Stat(false);
        // Any other count would mean a different amount of work than intended, so the run is given
        // up. All 500 messages must still be there in every iteration, so no step here may remove
        // one.
        if (count != kMessagesFetched || !client.List()) {
            state.SkipWithError("STAT or LIST failed");
            return;
        }
        size_t bytes = 0;
        // Retrieve counts messages from 0, here 0 to 499, while poplib's retr below counts the
        // same messages from 1 to 500.
        for (uint32_t i = 0; i < count; ++i) {
            CMailData data;
            if (!client.Retrieve(i, data, false)) {
                state.SkipWithError("RETR failed");
                return;
            }
            bytes += data.GetLength();
        }
        // Using the total keeps the compiler from treating the fetched lengths as unneeded.
        benchmark::DoNotOptimize(bytes);
        client.Quit();
    }
}
BENCHMARK(BM_Pop3Fetch500)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PythonPoplib500(benchmark::State& state) {
    mail_servers::Dovecot& dovecot = SharedDovecot();
    // Like the C++ loop, the timed part covers connecting, logging in, STAT, LIST, one RETR for
    // each message and QUIT.
    const std::string command =
        std::string("/usr/bin/python3 -c '") +
        "import sys, time, poplib\n"
        "t = time.perf_counter()\n"
        "p = poplib.POP3(\"127.0.0.1\", int(sys.argv[1])); p.user(\"mrose\"); p.pass_(\"tanstaaf\")\n"
        "n = p.stat()[0]; p.list()\n"
        "for i in range(1, n + 1): p.retr(i)\n"
        "p.quit()\n"
        "print(time.perf_counter() - t)' " +
        std::to_string(dovecot.Port());
    TimePythonReference(state, command);
}
BENCHMARK(BM_PythonPoplib500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The strings repeat the benchmark functions' names, so renaming a function means changing them
// here too.
WEBDB_BENCH_COMPARE("200 notification mails sent to Exim", "BM_SmtpSend200", "BM_PythonSmtplib200", 0, 0);
WEBDB_BENCH_COMPARE("500 mails fetched from Dovecot", "BM_Pop3Fetch500", "BM_PythonPoplib500", 0, 0);
