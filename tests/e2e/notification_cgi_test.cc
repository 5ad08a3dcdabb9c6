// Notification mail from `db` run as a CGI program, through Exim on loopback: records added,
// commented, edited, replaced, deleted, deleted all, merged from a CSV file and looked up again
// through "Command", each change mailing its condition; the mails read back by python3's email
// package (tests/e2e/notification_mails.py).
// A value holding a line break, "Bcc:" and "%5F" adds no field and no recipient. With the server
// stopped the change is still stored and the failure is in the system log.
// These test the senders of every kind of change below the pages, through small templates; the
// libraries, conditions and mail settings they run over are made through the pages from an empty
// program directory (tests/e2e/page_setups_http.py). What users do on the pages themselves (the
// mail server set, a condition built and switched on, a record edited, the mail read) is walked
// in notification_pages_http.py and the browser's mail stage (ui_road_mail.py).
#include <iconv.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mail/notification_conditions.h"
#include "model/library_store.h"
#include "model/records.h"
#include "server/data_stores.h"
#include "server/installation_keys.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/support/mail_servers.h"
#include "tktools/value.h"

namespace {

using e2e::CgiEnv;

// The UTF-8 text in Shift_JIS, by the C library's iconv.
std::string NoticeSjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

// Every byte but letters and digits as %XX.
std::string NoticeUrlEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A JSON string of UTF-8 text.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

class NotificationCgi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(exim.Start(), "");
        ASSERT_TRUE(dir.Start()) << "lighttpd did not start";
        // The library "顧客", made by a user and then everybody's (guests manage it), with "氏名",
        // comments on, and a condition of each kind below, switched on; the mail server Exim, and
        // the link base https://db.example/app/db?.
        const auto made = dir.Make("customers", {std::to_string(exim.Port())});
        library = e2e::NumberOf(made, "library");
        name = e2e::NumberOf(made, "name");
        using C = NotificationConditionType;
        for (const auto& [label, type] : {std::pair{"added", C::kAdded}, std::pair{"edited", C::kEdited},
                                          std::pair{"deleted", C::kDeleted}, std::pair{"comment", C::kComment}}) {
            conditions[type] = e2e::NumberOf(made, label);
            ASSERT_NE(conditions[type], 0) << label;
        }
        installation = GetInstallationId(MakeDataRootPath(dir.Root().string() + "/"));
        ASSERT_FALSE(installation.empty());
    }
    // A page answers a POST itself (not with the redirect after a POST) once it writes its header.
    void Page(const std::string& page, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + page + ".html", std::ios::binary) << "'$System.ContentType\n" << text;
    }
    // The text the page wrote between brackets; "error N" for an error page. The page is named
    // in the query; the values go in a form body, which `db` decodes as a browser's.
    // Posted as a browser posts a form: with its session's cookie and form key.
    std::string Shown(const std::string& page, const std::string& values = "") {
        if (cookie.empty()) Browse();
        return Posted(page, "application/x-www-form-urlencoded",
                      "CSRFTicket=" + ticket + (values.empty() ? "" : "&" + values));
    }
    // A file posted as a browser uploads it, in the field "File".
    std::string Uploaded(const std::string& page, const std::string& fileName, const std::string& bytes) {
        if (cookie.empty()) Browse();
        const std::string boundary = "NoticeBoundary42";
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"CSRFTicket\"\r\n\r\n" +
                                 ticket + "\r\n--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + fileName +
                                 "\"\r\nContent-Type: text/csv\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
        return Posted(page, "multipart/form-data; boundary=" + boundary, body);
    }
    std::string Posted(const std::string& page, const std::string& type, const std::string& form) {
        auto env = CgiEnv("POST", "page=" + page + "&rw=in&DID=" + std::to_string(library));
        env["CONTENT_TYPE"] = type;
        env["CONTENT_LENGTH"] = std::to_string(form.size());
        env.erase(e2e::kSessionless);
        env["HTTP_COOKIE"] = cookie;
        const e2e::Result r = e2e::Run(dir.Program(), {}, env, form);
        last = r.out;
        const size_t code = r.out.find("<p class=\"code\">");
        if (code != std::string::npos) {
            const size_t end = r.out.find("</p>", code);
            return "error " + r.out.substr(r.out.find_last_not_of("0123456789", end - 1) + 1,
                                           end - r.out.find_last_not_of("0123456789", end - 1) - 1);
        }
        const size_t open = r.out.find('['), close = r.out.rfind(']');
        return open == std::string::npos || close < open ? "?" + r.out : r.out.substr(open + 1, close - open - 1);
    }
    // A session of its own and its form key.
    void Browse() {
        Page("NKey", "[$System.MakeCSRFKey]\n");
        auto env = CgiEnv("GET", "page=NKey");
        env.erase(e2e::kSessionless);
        const e2e::Result key = e2e::Run(dir.Program(), {}, env);
        for (size_t at = key.out.find("Set-Cookie: "); at != std::string::npos; at = key.out.find("Set-Cookie: ", at + 1))
            cookie += (cookie.empty() ? "" : "; ") + key.out.substr(at + 12, key.out.find(';', at) - at - 12);
        ticket = key.out.substr(key.out.find('[') + 1, key.out.rfind(']') - key.out.find('[') - 1);
    }
    std::string Id4(int32_t record, NotificationConditionType type, int event) {
        return installation + "-" + std::to_string(library) + "-" + std::to_string(record) + "-" +
               std::to_string(conditions[type]) + "-" + std::to_string(event);
    }
    std::string Id(NotificationConditionType type, int event) {
        return installation + "-" + std::to_string(library) + "-" + std::to_string(conditions[type]) + "-" +
               std::to_string(event);
    }

    // What one mail must be: its identifier, subject and body as UTF-8 text.
    struct Want {
        std::string id, subject, body;
    };
    // Every mail Exim kept, read back by python3 (one copy per recipient), against the wanted
    // ones; and Exim asked for the two addresses only, in every mail.
    void ExpectMails(const std::vector<Want>& wants) {
        std::string json = "[";
        for (const Want& w : wants)
            json += std::string(json.size() > 1 ? "," : "") + "{\"id\":" + Json(w.id) +
                    ",\"to\":[\"a@example.com\",\"b@example.com\"],\"subject\":" + Json(w.subject) +
                    ",\"body\":" + Json(w.body) + "}";
        json += "]";
        const std::string expected = (dir.Root() / "expected.json").string();
        std::ofstream(expected, std::ios::binary) << json;
        auto run = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/notification_mails.py",
                             (exim.Folder() / "delivered" / "new").string(), expected},
                            {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(run.out, "ok\n");
        const std::string log = exim.Log();
        size_t received = 0;
        for (size_t at = log.find(" <= "); at != std::string::npos; at = log.find(" <= ", at + 1)) {
            ++received;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_EQ(line.substr(line.size() - 32), " for a@example.com b@example.com") << line;
        }
        EXPECT_EQ(received, wants.size());
    }

    mail_servers::Exim exim;
    e2e::PagesMadeProgram dir;
    int32_t library = 0, name = 0;
    std::map<NotificationConditionType, int32_t> conditions;
    std::string installation, last, cookie, ticket;
};

TEST_F(NotificationCgi, RecordChangesMailTheirConditions) {
    using C = NotificationConditionType;
    const std::string fid = std::to_string(name);
    Page("NAdd", "'$n = $Command.Record.Add\n[$n]\n");
    Page("NComment", "'$n = $Command.RecordComment.AddComment\n[$n]\n");
    Page("NLock", "'set $rs = $Command.Record.GetRowSet $DID\n'for each $r in $rs\n'if $r.RNumber = $RID\n"
                  "'$x = $Command.Record.Lock $r\n[locked]\n'endif\n'next\n");
    Page("NModify", "'$x = $Command.Record.Modify\n[saved]\n");
    Page("NReplace", "'$n = $Command.Record.Replace\n[$n]\n");
    Page("NDelete", "'$x = $Command.Record.Delete\n[deleted]\n");
    Page("NDeleteAll", "'$x = $Command.Record.DeleteAll\n[done]\n");

    // A value that tries a header line of its own and holds another field's token.
    const std::string value = "山田\r\nBcc: x@y %5F";
    ASSERT_EQ(Shown("NAdd", fid + "=" + NoticeUrlEncoded(NoticeSjis(value))), "1") << last;
    const std::string comment = Shown("NComment", "RID=1&NewComment=" + NoticeUrlEncoded(NoticeSjis("至急\nBcc: y@z")));
    ASSERT_TRUE(!comment.empty() && comment.find_first_not_of("0123456789") == std::string::npos) << last;
    // Record 1 locked and saved under the session's lock.
    const std::string form = "RID=1&SSID=same";
    ASSERT_EQ(Shown("NLock", form), "locked") << last;
    ASSERT_EQ(Shown("NModify", form + "&" + fid + "=" + NoticeUrlEncoded(NoticeSjis("佐藤"))), "saved")
        << last;
    ASSERT_EQ(Shown("NReplace", "FID=" + fid + "&ReplaceType=0&OldStr=" + NoticeUrlEncoded(NoticeSjis("佐藤")) +
                    "&NewStr=" + NoticeUrlEncoded(NoticeSjis("鈴木"))),
              "1")
        << last;
    ASSERT_EQ(Shown("NAdd", fid + "=two"), "2") << last;
    ASSERT_EQ(Shown("NDelete", "RID=2"), "deleted") << last;
    ASSERT_EQ(Shown("NDeleteAll"), "done") << last;

    // Seven mails, each to both addresses and kept once per recipient.
    ASSERT_EQ(exim.Delivered(14).size(), 14u) << exim.Log();
    const std::string record1 = "https://db.example/app/db?page=DBRecord&did=" + std::to_string(library) + "&rid=1";
    const std::string view = "https://db.example/app/db?page=DBView&did=" + std::to_string(library);
    const std::string contents = "\n\nレコード内容:\n[氏名]\n";
    const std::string shownValue = "山田\nBcc: x@y %5F";
    const std::vector<Want> wants = {
        {Id4(1, C::kAdded, 0), "[顧客] レコード追加 No.1 山田  Bcc: x@y %5F",
         "{who}\n「顧客」にレコード(No.1)を追加しました\n" + record1 + contents + shownValue + "\n\n\n--"},
        {Id4(1, C::kComment, 9), "[顧客] レコードコメント書き込み No.1 山田  Bcc: x@y %5F",
         "{who}\n「顧客」のレコード(No.1)にコメント(No.1)を追加しました\n" + record1 + contents + shownValue +
             "\n\n\nコメント内容:\n至急\nBcc: y@z\n--"},
        {Id4(1, C::kEdited, 1), "[顧客] レコード編集 No.1 佐藤",
         "{who}\n「顧客」のレコード(No.1)を編集しました\n" + record1 + contents + "佐藤\n\n\n--"},
        {Id(C::kEdited, 4), "[顧客] レコード一括編集 No. ",
         "{who}\n「顧客」の「氏名」フィールドで「佐藤」を「鈴木」に 1 個置換しました\n" + view + "\n\n--"},
        {Id4(2, C::kAdded, 0), "[顧客] レコード追加 No.2 two",
         "{who}\n「顧客」にレコード(No.2)を追加しました\n" + record1.substr(0, record1.size() - 1) + "2" + contents +
             "two\n\n\n--"},
        {Id4(2, C::kDeleted, 2), "[顧客] レコード削除 No.2 ", "{who}\n「顧客」のレコード(No.2)を削除しました\n" + view + "\n\n--"},
        {Id(C::kDeleted, 3), "[顧客] レコード一括削除 No. ", "{who}\n「顧客」のレコードを一括削除しました\n" + view + "\n\n--"},
    };
    ExpectMails(wants);
}

// A CSV file merged into the library mails its added condition with the count; a re-lookup of a
// relation mails the edited one with the relation's name.
TEST_F(NotificationCgi, CsvImportAndReLookupMailTheirConditions) {
    using C = NotificationConditionType;
    // "取引先" with the record A1 東洋商事; "code" and "looked" of this library, and the relation
    // "取引先参照" that looks the company up by its code.
    const auto made = dir.Make("partners", {std::to_string(library)});
    const int32_t code = e2e::NumberOf(made, "code"), looked = e2e::NumberOf(made, "looked");
    const int32_t relation = e2e::NumberOf(made, "relation");
    ASSERT_NE(relation, 0);
    Page("NUpload", "'$k = $Command.Database.UploadCSV\n[$k]\n");
    Page("NMerge", "'$Command.Database.CheckCSVCols $SSID 2 0\n'$Command.Database.AddImportCSVField $DID $SSID\n"
                   "'$n = $Command.Database.MargeCSV $DID $SSID 0\n[$n]\n");
    Page("NReLookup", "'$x = $Command.Record.ReLookup\n[done]\n");

    const std::string key = Uploaded("NUpload", "people.csv", NoticeSjis("山田,A1\r\n佐藤,B2\r\n"));
    ASSERT_FALSE(key.empty() || key.find_first_of("<[ ") != std::string::npos) << last;
    ASSERT_EQ(Shown("NMerge", "SSID=" + key + "&AID=" + std::to_string(name) + "&AID=" + std::to_string(code)), "2")
        << last;
    ASSERT_EQ(Shown("NReLookup", "RLID=" + std::to_string(relation)), "done") << last;

    ASSERT_EQ(exim.Delivered(4).size(), 4u) << exim.Log();
    const std::string view = "https://db.example/app/db?page=DBView&did=" + std::to_string(library);
    ExpectMails({
        {Id(C::kAdded, 6), "[顧客] CSV読み込み No. ",
         "{who}\n「顧客」へ CSV ファイルを読み込みました(2 レコード)\n" + view + "\n\n--"},
        {Id(C::kEdited, 5), "[顧客] 再ルックアップ No. ",
         "{who}\n「顧客」で再ルックアップ「取引先参照」を実行しました\n" + view + "\n\n--"},
    });
    // The mails tell of changes that were stored: both rows merged, the known code looked up.
    std::vector<std::vector<std::string>> stored;
    e2e::WithModel(dir.Root(), false, [&] {
        HObject* inner = ReadInner(library);
        for (int32_t number : {1, 2}) {
            HRecord* record = AsRecord(GetRecord(inner, number));
            if (record == nullptr) continue;
            std::vector<std::string>& row = stored.emplace_back();
            for (int32_t fid : {name, code, looked}) {
                const HValue& v = record->GetValue(fid);
                row.emplace_back(v.IsEmpty() ? "" : v.AsString());
            }
        }
    });
    EXPECT_EQ(stored, (std::vector<std::vector<std::string>>{{NoticeSjis("山田"), "A1", NoticeSjis("東洋商事")},
                                                             {NoticeSjis("佐藤"), "B2", ""}}));
}

// The server gone: the record is stored all the same and the failure is one system-log entry.
TEST_F(NotificationCgi, ServerStoppedLeavesTheChangeAndAnEntry) {
    exim.Stop();
    Page("NAdd", "'$n = $Command.Record.Add\n[$n]\n");
    ASSERT_EQ(Shown("NAdd", std::to_string(name) + "=x"), "1") << last;
    int32_t records = 0;
    e2e::WithModel(dir.Root(), false, [&] {
        records = ReadStoreRecordCount(GetStoreFilePath(library).c_str());
    });
    EXPECT_EQ(records, 1);
    HOdbDatabase store(0x20000, 4096);
    HFileException status;
    ASSERT_EQ(store.Open((dir.Root() / "tva/data/syslog.odb").c_str(), kStoreReadOnly, &status, 0, 0), 1);
    HObject* syslog = store.GetRootChild("Syslog");
    HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
    ASSERT_NE(logs, nullptr);
    HObject* entry = logs->Get(LongValue(syslog->GetProperty("LastNumber").AsInt()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetProperty("Operation").AsInt(), 13);
    EXPECT_EQ(entry->GetProperty("MailError").AsInt(), 9);
    EXPECT_EQ(entry->GetProperty("DID").AsInt(), library);
}

}  // namespace
