// Two libraries for record copies through `db` run as a CGI program (or through the door that a
// fixture sets), laid out with the model: "Src" (a title, a code, an amount, a day, an attachment
// and a note; twelve records, each with an attached file, made by ann or boss) and "Dst" (a
// title, an amount, a day, an attachment, a Text field with a default and a Numbering field; two
// records already). boss manages both; ann manages "Src" and "Hidden", a library in a folder only
// boss may read. Small templates call the methods of "RecordCopy" and "Record" and write their
// answers between brackets.
// These test the methods below the pages, so the libraries are laid out with the model; what
// users do through the pages starts from an empty program directory in the page tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mail/notification_conditions.h"
#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/map.h"
#include "objstore/record.h"
#include "query/stored_queries.h"
#include "server/drafts.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"
#include "tests/support/mail_servers.h"
#include "tktools/collection.h"

namespace e2e {

// One record of "Dst" as stored: its number and the values a test compares, as texts.
struct CopiedRecord {
    int32_t number = 0;
    std::string title, amount, day, doc, note, seq;
    int32_t uid = 0, mid = 0;
    std::string creater, modifier;
    time_t ctime = 0;
};

class RecordCopyWorld : public ::testing::Test, public HRelationLibraries {
protected:
    static constexpr int kSourceRecords = 12;
    static constexpr int kOldRecords = 2;

    void SetUp() override {
        const std::vector<uint32_t> ids = MakeUsers(dir.Root(), {{"boss", "pw"}, {"ann", "pw"}});
        boss = static_cast<int32_t>(ids[0]);
        ann = static_cast<int32_t>(ids[1]);
        LayOutWithModel(dir.Root(), [&] {
            src = MakeLibrary("Src");
            dst = MakeLibrary("Dst");
            HDBFolder* closed = CreateFolder(static_cast<int32_t>(GetRootFolder()->GetID()), "Closed", "", "");
            GetOrCreateAccess(closed)->SetEntry(LongValue(boss), kRightsFull);
            HDBDatabase* entry = CreateDatabaseEntry(closed);
            entry->SetProperty("Name", "Hidden");
            CreateDatabaseInner(entry);
            hidden = static_cast<int32_t>(entry->GetID());
            for (int32_t library : {src, dst, hidden}) {
                HDBAccess* edit = GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess");
                edit->SetEntry(LongValue(boss), kRightsFull);
                if (library != dst) edit->SetEntry(LongValue(ann), kRightsFull);
            }
            title = AddField(src, FieldType::kString);
            code = AddField(src, FieldType::kString);
            amount = AddField(src, FieldType::kNumber);
            day = AddField(src, FieldType::kDate);
            doc = AddField(src, FieldType::kFile);
            memo = AddField(src, FieldType::kText);
            dTitle = AddField(dst, FieldType::kString);
            dAmount = AddField(dst, FieldType::kNumber);
            dDay = AddField(dst, FieldType::kDate);
            dDoc = AddField(dst, FieldType::kFile);
            dNote = AddField(dst, FieldType::kText);
            GetFieldById(Inner(dst), dNote)->SetProperty("Default", TextValue("fallback"));
            dSeq = AddField(dst, FieldType::kNumbering);
            GetFieldById(Inner(dst), dSeq)->SetProperty("NextNumber", LongValue(1));
            AddField(hidden, FieldType::kString);
            for (int n = 1; n <= kOldRecords; ++n)
                CreateRecordInDatabase(Inner(dst), 0)->SetValue(dTitle, TextValue(("old " + std::to_string(n)).c_str()));
            AddSourceRecords(1, kSourceRecords);
            HDBQuery* gammas = GetOrCreateQueries(Inner(src))->NewQuery();
            HObject* item = gammas->AddConditionItem(1);
            item->SetProperty("FID", LongValue(title));
            item->SetProperty("Text", TextValue("gamma"));
            item->SetProperty("Expr", TextValue("EQ"));
            query = static_cast<int32_t>(gammas->GetID());
        });
        Page("RcKey", "[$System.MakeCSRFKey]\n");
        Page("RcAdd", "'$r = $Command.RecordCopy.Add\n[$r]\n");
        Page("RcModify", "'$r = $Command.RecordCopy.Modify $RCID\n[modified]\n");
        Page("RcCopy", "'$r = $Command.RecordCopy.Copy $RCID\n[$r]\n");
        Page("RcDelete", "'$r = $Command.RecordCopy.Delete $RCID\n[deleted]\n");
        Page("RcExec", "'$r = $Command.RecordCopy.Exec $RCID $Head $HID $Count\n[$r|$Count|$Head|$HID|$Dropped]\n");
        // The query number made a text first.
        Page("RcExecText", "'$QID = $Command.String.StrReplace $QID \"x\" \"x\"\n"
                           "'$r = $Command.RecordCopy.Exec $RCID $Head $HID $Count\n[$r|$Count|$Head|$HID|$Dropped]\n");
        // Each definition of the library as "name/destination/enabled/alive:source>destination,...;".
        Page("RcList", "[\n'for each $c in $System.DB.Databases.$DID.InnerRead.RecordCopiers\n"
                       "$c.Name/$c.DID/$c.EnableCopy/$c.CheckAlive:\n'for each $p in $c.FIDs\n$p.SrcFID>$p.DestFID,\n"
                       "'next\n;\n'next\n]\n");
        Page("RcDraft", "'$r = $Command.Relation.MakeSearchLookupDraft $Key $FID $Text\n[saved]\n");
        Page("RcAddRecord", "'$r = $Command.Record.Add\n[$r]\n");
    }

    // ---- layout

    // The title of source record n: one "alpha", two "beta", three "gamma", the rest "delta".
    static std::string TitleOf(int n) { return n == 1 ? "alpha" : n <= 3 ? "beta" : n <= 6 ? "gamma" : "delta"; }
    // Every fourth code is no number: the copy into a Number field leaves it empty.
    static std::string CodeOf(int n) { return n % 4 == 0 ? "12abc" : std::to_string(n * 10); }
    static std::string DocOf(int n) { return "f" + std::to_string(n) + ".bin"; }
    // The attachment's bytes: different for every record, and not all alike within one.
    static std::string BytesOf(int n) {
        std::string bytes;
        for (int i = 0; i < 200 + n * 37; ++i) bytes += static_cast<char>((i * 31 + n * 7) % 256);
        return bytes;
    }
    fs::path AttachmentPath(int32_t library, int32_t fid, int32_t record) const {
        return dir.Root() / "tva/file/DB" / std::to_string(library) / std::to_string(fid) / std::to_string(record);
    }
    // Source records first..last (numbered so) with their attachments; odd ones made by ann,
    // even ones by boss. Runs inside a layout with the model.
    void AddSourceRecords(int first, int last) {
        for (int n = first; n <= last; ++n) {
            HRecord* record = CreateRecordInDatabase(Inner(src), 0);
            record->SetValue(title, TextValue(TitleOf(n).c_str()));
            record->SetValue(code, TextValue(CodeOf(n).c_str()));
            HValue number;
            number.SetDouble(n * 1.5);
            record->SetValue(amount, number);
            HValue date;
            date.SetDate(HDate{2024, 1, static_cast<int8_t>(n % 28 + 1)});
            record->SetValue(day, date);
            record->SetValue(doc, TextValue(DocOf(n).c_str()));
            record->SetValue(memo, TextValue(("memo " + std::to_string(n)).c_str()));
            record->SetProperty("UID", LongValue(n % 2 ? ann : boss));
            record->SetProperty("Creater", TextValue(n % 2 ? "ann" : "boss"));
            sourceIds[n] = static_cast<int32_t>(record->GetID());
            const fs::path file = AttachmentPath(src, doc, record->GetProperty("RNumber").AsInt());
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << BytesOf(n);
        }
    }

    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }

    // ---- requests

    CookieJar& Browser(const std::string& account) {
        auto found = browsers.find(account);
        if (found != browsers.end()) return found->second;
        const int32_t id = account == "boss" ? boss : ann;
        return browsers[account] = LoggedInBrowser(door, "RcKey", account, "pw", id);
    }
    // The text between the page's brackets, or "E<n>" for the error page's number; as boss
    // unless another account is named ("" a guest).
    std::string Ask(const std::string& query, const std::string& account = "boss") {
        return BracketedAnswer(Send(query, account));
    }
    Result Send(const std::string& query, const std::string& account = "boss") {
        if (account.empty()) return e2e::Send(door, CgiEnv("GET", query));
        CookieJar jar = Browser(account);
        return SendWithCookies(door, jar, "GET", query);
    }
    // A request to ask: its arguments, whose browser, and whether they are posted as a form
    // (URL-decoded, with the browser's form key) rather than given in the query string.
    struct Asked {
        std::string query;
        std::string account = "boss";
        bool post = false;
    };
    // The answers of the requests, several run at once as several browsers would send them.
    std::vector<std::string> AskAll(const std::vector<Asked>& asks) {
        std::map<std::string, std::string> tickets;
        for (const Asked& a : asks)
            if (a.post && !tickets.count(a.account)) tickets[a.account] = Ask("page=RcKey", a.account);
        std::vector<std::string> answers;
        constexpr size_t kAtOnce = 4;
        const Door target = door;
        for (size_t start = 0; start < asks.size(); start += kAtOnce) {
            std::vector<std::future<std::string>> running;
            for (size_t i = start; i < std::min(asks.size(), start + kAtOnce); ++i) {
                const Asked& a = asks[i];
                if (a.account.empty()) {
                    running.push_back(std::async(std::launch::async, [target, a] {
                        return BracketedAnswer(e2e::Send(target, CgiEnv("GET", a.query)));
                    }));
                    continue;
                }
                CookieJar jar = Browser(a.account);
                const std::string body = a.post ? a.query + "&CSRFTicket=" + tickets[a.account] : "";
                running.push_back(std::async(std::launch::async, [target, jar, a, body]() mutable {
                    return BracketedAnswer(a.post ? SendWithCookies(target, jar, "POST", "", body)
                                                  : SendWithCookies(target, jar, "GET", a.query));
                }));
            }
            for (auto& answer : running) answers.push_back(answer.get());
        }
        return answers;
    }
    static std::string Num(const char* name, int32_t value) { return std::string("&") + name + "=" + std::to_string(value); }
    // The form of a definition named name from "Src" into destination with these pairs.
    std::string Form(const std::string& name, int32_t destination, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
        std::string form = "rw=in" + Num("DID", src) + "&Name=" + name + Num("DestDID", destination) +
                           Num("CC", static_cast<int32_t>(pairs.size()));
        for (size_t i = 0; i < pairs.size(); ++i) {
            form += Num(("SrcFID" + std::to_string(i + 1)).c_str(), pairs[i].first);
            form += Num(("DestFID" + std::to_string(i + 1)).c_str(), pairs[i].second);
        }
        return form;
    }
    // The usual pairs: title, code into the amount, day and attachment.
    std::vector<std::pair<int32_t, int32_t>> UsualPairs() const {
        return {{title, dTitle}, {code, dAmount}, {day, dDay}, {doc, dDoc}};
    }
    // A new definition of the usual pairs made through "Add"; its number.
    int32_t AddUsual(const std::string& name = "Usual") {
        const std::string id = Ask("page=RcAdd&" + Form(name, dst, UsualPairs()));
        EXPECT_FALSE(id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) << id;
        return std::atoi(id.c_str());
    }
    // One step of a run: "more|Count|Head|HID|Dropped".
    std::string Step(int32_t definition, const std::string& args = "", const std::string& account = "boss",
                     const std::string& page = "RcExec") {
        return Ask("page=" + page + "&rw=in" + Num("DID", src) + Num("RCID", definition) + args, account);
    }
    // Steps from the start until the run answers that it is finished (at most limit); each
    // step's answer.
    std::vector<std::string> RunToEnd(int32_t definition, const std::string& selection = "", int limit = 10) {
        std::vector<std::string> answers;
        std::string carried;
        for (int i = 0; i < limit; ++i) {
            answers.push_back(Step(definition, selection + carried));
            std::vector<std::string> parts = Split(answers.back());
            if (parts.size() != 5 || parts[0].empty()) break;
            carried = "&Count=" + parts[1] + "&Head=" + parts[2] + "&HID=" + parts[3] + "&Dropped=" + parts[4];
        }
        return answers;
    }
    static std::vector<std::string> Split(const std::string& text, char by = '|') {
        std::vector<std::string> parts(1);
        for (char c : text) {
            if (c == by)
                parts.emplace_back();
            else
                parts.back() += c;
        }
        return parts;
    }
    std::string Draft(int32_t fid, const std::string& text) {
        // boss's key: a search draft is its maker's only.
        const std::string key = std::to_string(GetDraftSlotOfTime(std::time(nullptr))) + "-77-u" + std::to_string(boss);
        EXPECT_EQ(Ask("page=RcDraft&Key=" + key + Num("FID", fid) + "&Text=" + text + Num("DID", src)), "saved");
        return key;
    }

    // ---- what is stored

    // Every file below the library stores and the attachments, with its bytes: a request that
    // is refused leaves this as it was.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const char* folder : {"tva/data/db", "tva/file"}) {
            if (!fs::exists(dir.Root() / folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(dir.Root() / folder))
                if (entry.is_regular_file()) files[entry.path().string()] = ReadAll(entry.path());
        }
        return files;
    }
    // The records of "Dst" in number order. Also checks that every record lies under its own
    // number and that the list's count is the records found.
    std::vector<CopiedRecord> DstRecords() {
        std::vector<CopiedRecord> out;
        WithModel(dir.Root(), false, [&] {
            HObject* inner = Inner(dst);
            const int32_t last = inner->GetProperty("LastNumber").AsInt();
            auto text = [](HObject* record, int32_t fid) {
                const HValue& v = AsRecord(record)->GetValue(fid);
                return std::string(v.IsEmpty() ? "" : v.AsString());
            };
            auto prop = [](HObject* record, const char* name) {
                const HValue& v = record->GetProperty(name);
                return std::string(v.IsEmpty() ? "" : v.AsString());
            };
            for (int32_t n = 1; n <= last; ++n) {
                HObject* record = GetRecord(inner, n);
                if (record == nullptr) continue;
                EXPECT_EQ(record->GetProperty("RNumber").AsInt(), n);
                CopiedRecord r;
                r.number = n;
                r.title = text(record, dTitle);
                r.amount = text(record, dAmount);
                r.day = text(record, dDay);
                r.doc = text(record, dDoc);
                r.note = text(record, dNote);
                r.seq = text(record, dSeq);
                r.uid = record->GetProperty("UID").AsInt();
                r.mid = record->GetProperty("MID").AsInt();
                r.creater = prop(record, "Creater");
                r.modifier = prop(record, "Modifier");
                r.ctime = record->GetProperty("CTime").AsInt();
                out.push_back(r);
            }
            HObject* records = inner->GetObject("Records");
            EXPECT_EQ(records != nullptr ? records->GetProperty("Count").AsInt() : 0, static_cast<int32_t>(out.size()));
        });
        return out;
    }
    // Copy notifications of "Dst" mailed to an Exim of the test's own: a condition of "Dst" for
    // added records and the mail server set. Without it nothing is mailed.
    void MailCopyNotifications() {
        ASSERT_EQ(exim.Start(), "");
        WithModel(dir.Root(), true, [&] {
            GetOrCreateChild(Inner(dst), "Notification", "Object")->SetProperty("Exec", LongValue(1));
            HDBNotificationCondition* condition = GetOrCreateConditionsOfDatabase(dst)->AddNew();
            condition->SetType(static_cast<int32_t>(NotificationConditionType::kAdded));
            condition->SetSubject("%E");
            condition->AddAddress("copies@example.com");
            notifyCondition = static_cast<int32_t>(condition->GetID());
            HObject* server = GetOrCreateChild(GetDBRoot(), "MailServer", "Object");
            server->SetProperty("Address", TextValue("notice@example.com"));
            server->SetProperty("SMTP", TextValue("127.0.0.1"));
            server->SetProperty("SMTPPORT", TextValue(std::to_string(exim.Port()).c_str()));
        });
    }
    // How many copy notifications (event 7) of "Dst" reached Exim, once Exim has stored every
    // message it took.
    int CopyNotifications() {
        for (int i = 0; i < 200; ++i) {
            const std::string log = exim.Log();
            size_t taken = 0, done = 0;
            for (size_t at = log.find(" <= "); at != std::string::npos; at = log.find(" <= ", at + 1)) ++taken;
            for (size_t at = log.find(" Completed"); at != std::string::npos; at = log.find(" Completed", at + 1)) ++done;
            if (done >= taken) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string id = "-" + std::to_string(dst) + "-" + std::to_string(notifyCondition) + "-7\n";
        int found = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(exim.Folder() / "delivered" / "new", ignored))
            found += ReadAll(entry.path()).find(id) != std::string::npos;
        return found;
    }
    // The source record number n whose attachment name a copied record carries; 0 for none.
    static int SourceOf(const CopiedRecord& r) {
        return r.doc.size() > 5 && r.doc[0] == 'f' ? std::atoi(r.doc.c_str() + 1) : 0;
    }

    ProgramDir dir;
    // Where the requests go: the program run as a CGI process unless a fixture serves dir.
    Door door{dir.Program(), ""};
    mail_servers::Exim exim;
    int32_t notifyCondition = 0;
    std::map<std::string, CookieJar> browsers;
    int32_t boss = 0, ann = 0;
    int32_t src = 0, dst = 0, hidden = 0, query = 0;
    int32_t title = 0, code = 0, amount = 0, day = 0, doc = 0, memo = 0;
    int32_t dTitle = 0, dAmount = 0, dDay = 0, dDoc = 0, dNote = 0, dSeq = 0;
    std::map<int, int32_t> sourceIds;  // source record number → object identifier
};

}  // namespace e2e
