// One record edit through `db` as a CGI program in a library whose ten notification conditions
// all match it (ten mails to Exim on loopback), beside the same edit in a library with
// notification off, and beside python3's smtplib sending ten mails of the same size to the same
// Exim.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "bench/python_reference.h"
#include "bench/result_lines.h"
#include "bench/scratch_folder.h"
#include "mail/mail_server_settings.h"
#include "mail/notification_conditions.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "tests/support/mail_servers.h"

namespace {

constexpr int kConditions = 10;

// The program directory with two libraries of one String field and one record: "On" mails its
// ten conditions on every edit, "Off" has the same conditions with notification off.
struct NotifyWorld {
    NotifyWorld() {
        // Exim starts first because its port goes into the saved SMTP settings further down. A
        // failure is kept as text for EditRounds to report.
        failure = exim.Start();
        program = ScratchFolder("bench_notification_mail");
        // The store and page files are created inside these folders later, and opening a file for
        // writing does not create its folder. Paths are joined by plain concatenation, so program
        // has to end in a slash.
        for (const char* sub : {"tva/page", "tva/data", "tva/file", "tva/session", "tva/tmp", "data/admin"})
            std::filesystem::create_directories(program + sub);
        std::filesystem::create_symlink(WEBDB_DB_PATH, program + "db");
        {
            // The block ends the life of this database object before HProcess opens the stores in
            // the same directory.
            HOdbDatabase main(0x10000, 4096);
            HFileException status;
            main.Create((program + "tva/data/db.odb").c_str(), kStoreReadWrite, &status);
            HPersist* db = main.CreateObject("Object");
            db->SetProperty("Version", "8.0");  // this version's data: no conversion first
            main.SetRootChild("DB", db);
            main.Commit(1);
        }
        HProcess process;
        process.server.SetProgramDirectory(program);
        process.system.Attach(process.server);
        process.system.OpenForWriting(StoreWriteSlot::DB);
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        // Goes through the members by address, so one body fills in both IDs, and comparing with
        // &on tells which library is being built.
        for (int32_t* library : {&on, &off}) {
            HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
            entry->SetProperty("Name", library == &on ? "On" : "Off");
            CreateDatabaseInner(entry);
            *library = static_cast<int32_t>(entry->GetID());
            HObject* inner = WriteInner(*library);
            const int32_t field = static_cast<int32_t>(CreateField(inner, FieldType::kString)->GetID());
            // Kept because the posted form names its value by the field's ID, which differs from
            // library to library.
            fields[*library] = field;
            CreateRecordInDatabase(inner, 1)->SetValue(field, TextValue("first"));
            // The switch is off when its text is empty (a stored 0 still reads as set).
            if (library == &on) GetOrCreateChild(inner, "Notification", "Object")->SetProperty("Exec", 1);
            // Both libraries get the same ten conditions, so they differ in the Exec switch and
            // not in the amount of stored data.
            for (int i = 0; i < kConditions; ++i) {
                HDBNotificationCondition* condition = GetOrCreateConditionsOfDatabase(*library)->AddNew();
                condition->SetType(static_cast<int32_t>(NotificationConditionType::kEdited));
                // The field's ID is put into the template: for field 5 the subject is "[%L] %E
                // No.%R %5F".
                condition->SetSubject(("[%L] %E No.%R %" + std::to_string(field) + "F").c_str());
                // Calls the three setters through member pointers, each with 1.
                for (auto set : {&HDBNotificationCondition::SetEvent, &HDBNotificationCondition::SetURL,
                                 &HDBNotificationCondition::SetRecord})
                    (condition->*set)(1);
                condition->AddFieldId(field);
                // Each condition has its own recipient, to0 to to9.
                condition->AddAddress(("to" + std::to_string(i) + "@example.com").c_str());
            }
        }
        SaveSmtpSettings("notice@example.com", "127.0.0.1", std::to_string(exim.Port()));
        // Committed and closed before the first Run below, because db is a separate process that
        // reads these stores from disk.
        process.system.Commit();
        process.system.Close();
        // The square brackets mark where the ticket starts and ends in the answer, for the parsing
        // below.
        std::ofstream(program + "tva/page/NKey.html", std::ios::binary) << "[$System.MakeCSRFKey]\n";
        // Locks record 1 for the session and saves the posted value, as the record form does.
        std::ofstream(program + "tva/page/NEdit.html", std::ios::binary)
            << "'$System.ContentType\n'set $rs = $Command.Record.GetRowSet $DID\n'for each $r in $rs\n"
               "'if $r.RNumber = 1\n'$x = $Command.Record.Lock $r\n'endif\n'next\n'$x = $Command.Record.Modify\n"
               "[saved]\n";
        const std::string key = Run("GET", "page=NKey", "", "");
        // Collects the name=value part of each Set-Cookie header, up to the semicolon; 12 is the
        // length of "Set-Cookie: ". The headers "Set-Cookie: a=1; path=/" and "Set-Cookie: b=2;
        // path=/" give "a=1; b=2", the form a Cookie header has.
        for (size_t at = key.find("Set-Cookie: "); at != std::string::npos; at = key.find("Set-Cookie: ", at + 1))
            cookie += (cookie.empty() ? "" : "; ") + key.substr(at + 12, key.find(';', at) - at - 12);
        // Takes what lies between the first [ and the last ], so "[abc]" gives "abc". Nothing else
        // in the answer, headers included, may hold square brackets.
        ticket = key.substr(key.find('[') + 1, key.rfind(']') - key.find('[') - 1);
    }

    // `db` run once as a CGI program; what it wrote.
    std::string Run(const std::string& method, const std::string& query, const std::string& body,
                    const std::string& cookies) {
        // The first pipe feeds the program's standard input, the second carries its standard
        // output back.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return "";
        // This is the program's whole environment, since execve passes on nothing else from this
        // process.
        std::vector<std::string> env = {"REQUEST_METHOD=" + method, "QUERY_STRING=" + query, "SCRIPT_NAME=/app/db",
                                        "SERVER_NAME=127.0.0.1", "SERVER_PORT=8080", "REMOTE_ADDR=127.0.0.1",
                                        "GATEWAY_INTERFACE=CGI/1.1", "HTTP_COOKIE=" + cookies,
                                        "CONTENT_TYPE=application/x-www-form-urlencoded",
                                        "CONTENT_LENGTH=" + std::to_string(body.size())};
        std::vector<char*> envp;
        // The pointers lead into the strings of env, so env must not change from here until
        // execve. The null entry marks the end of the list.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string path = program + "db";
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // After dup2 the child needs none of the four original descriptors. If it kept in[1]
            // open, its own standard input would not reach its end.
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            if (chdir(program.c_str()) != 0) _exit(126);
            char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
            execve(path.c_str(), argv, envp.data());
            // Reached when execve fails. _exit skips the exit handlers and buffered output that
            // the child copied from the benchmark process.
            _exit(127);
        }
        close(in[0]);
        // As long as the parent holds this write end, the read loop below can't see the end of the
        // output and would wait forever.
        close(out[1]);
        // A form body fits the pipe's buffer: written whole before the answer is read.
        const ssize_t written = write(in[1], body.data(), body.size());
        (void)written;
        // Signals the end of the body to a program that reads its input to the end.
        close(in[1]);
        std::string answer;
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        // Reaps the child, so finished processes don't pile up over the rounds. The exit status is
        // not looked at; a failed run shows as an answer without the expected text.
        waitpid(pid, &status, 0);
        return answer;
    }
    // The edit of record 1 in the library; true when it was saved.
    bool Edit(int32_t library, int round) {
        // For field 5 in round 3 the body ends in "&5=value3". The value changes with every round,
        // so each post really edits the record.
        const std::string body = "CSRFTicket=" + ticket + "&RID=1&SSID=bench&" + std::to_string(fields[library]) +
                                 "=value" + std::to_string(round);
        return Run("POST", "page=NEdit&rw=in&DID=" + std::to_string(library), body, cookie).find("[saved]") !=
               std::string::npos;
    }

    // Lives as long as the world, so it serves the edits and the smtplib benchmark alike.
    mail_servers::Exim exim;
    std::string failure, program, cookie, ticket;
    int32_t on = 0, off = 0;
    std::map<int32_t, int32_t> fields;  // the String field by library
};

NotifyWorld& World() {
    // Built on the first call and shared. The callers ask for it before their timing loops, so the
    // set-up is not measured.
    static NotifyWorld world;
    return world;
}

void EditRounds(benchmark::State& state, bool notify) {
    NotifyWorld& world = World();
    if (!world.failure.empty()) {
        state.SkipWithError(world.failure.c_str());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // One iteration is a complete CGI request: starting db, the edit, and any mail sent before
        // its output closes and it exits. That makes the two libraries directly comparable.
        if (!world.Edit(notify ? world.on : world.off, ++round)) {
            state.SkipWithError("the edit was not saved");
            return;
        }
    }
}

void BM_EditMailingTenConditions(benchmark::State& state) { EditRounds(state, true); }
// Wall-clock time, because the work is done in the db process and in Exim, outside this process's
// CPU time.
BENCHMARK(BM_EditMailingTenConditions)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EditNotificationOff(benchmark::State& state) { EditRounds(state, false); }
BENCHMARK(BM_EditNotificationOff)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ten mails of a notification's size, one connection each, as the edit sends them.
void BM_PythonSmtplibTenMails(benchmark::State& state) {
    NotifyWorld& world = World();
    const std::string command =
        std::string("/usr/bin/python3 -c '") +
        "import sys, time, smtplib\n"
        "from email.mime.text import MIMEText\n"
        "from email.header import Header\n"
        "body = \"2026/12/14 9:05 \\u306b Yamada \\u3055\\u3093\\u304c\\n\" * 4 + \"http://127.0.0.1/db?page=DBRecord\\n\"\n"
        "t = time.perf_counter()\n"
        "for i in range(" + std::to_string(kConditions) + "):\n"
        "    m = MIMEText(body, \"plain\", \"iso-2022-jp\"); m[\"Subject\"] = Header(\"[On] edit No.1\", \"iso-2022-jp\")\n"
        "    m[\"From\"] = \"notice@example.com\"; m[\"To\"] = \"to%d@example.com\" % i\n"
        "    for n in (\"Name\", \"Ver\", \"URL\", \"UniqueID\", \"Date\", \"User\", \"Digest\"): m[\"X-Notify-\" + n] = n\n"
        "    s = smtplib.SMTP(\"127.0.0.1\", int(sys.argv[1])); s.sendmail(\"notice@example.com\", [m[\"To\"]], "
        "m.as_bytes()); s.quit()\n"
        "print(time.perf_counter() - t)' " +
        std::to_string(world.exim.Port());
    TimePythonReference(state, command);
}
BENCHMARK(BM_PythonSmtplibTenMails)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

// The mailing edit stands in both comparisons. This one shows what ten matching conditions add to
// an otherwise equal edit.
WEBDB_BENCH_COMPARE("record edit through db mailing ten conditions, against the same edit without notification",
                    "BM_EditMailingTenConditions", "BM_EditNotificationOff", 0, 0);
// Here the C++ side also includes starting db and saving the record, while the Python time covers
// just building and sending the ten mails.
WEBDB_BENCH_COMPARE("record edit through db mailing ten conditions, against smtplib sending ten mails",
                    "BM_EditMailingTenConditions", "BM_PythonSmtplibTenMails", 0, 0);
