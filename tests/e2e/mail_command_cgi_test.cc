// "Mail" in `db` run as a CGI program over real stores: the password masks, the draft condition
// along its life and its refusals, the stored conditions with their checks, and the previews.
// These call the methods below the pages through small templates; the stores they run over are
// made through the pages from an empty program directory (tests/e2e/page_setups_http.py), as in
// notification_pages_http.py, which walks what users do on the pages themselves.
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "model/library_root.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/support/mail_servers.h"

namespace {

namespace fs = std::filesystem;

// The UTF-8 text in Shift_JIS, by the C library's converter (not the program's).
std::string MailCgiSjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    const size_t result = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return "<not convertible>";
    out.resize(out.size() - room);
    return out;
}

class MailCgi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Start()) << "lighttpd did not start";
        // boss's library "Shop": record 1 "<b>tea</b>" with "a & b", record 2 "cake".
        const auto shop = dir.Make("shop");
        library = e2e::NumberOf(shop, "library");
        item = e2e::NumberOf(shop, "item");
        note = e2e::NumberOf(shop, "note");
        ASSERT_NE(note, 0);
        Page("Key", "[$System.MakeCSRFKey]\n");
        Page("MCodes", "'$p = $Command.Mail.GetCode\n'$s = $Command.Mail.GetSMTPCode\n[$p|$s]\n");
        Page("MServer", "'$Command.Mail.SetServer\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MServerShow", "'set $m = $System.DB.MailServer\n'set $n = $System.DB.MailNotifyURL\n"
                            "[$m.Address|$m.SMTP|$m.SMTPPORT|$m.SMTPAuth|$m.SMTPType|$m.SMTPAccount|$m.POPBeforeSMTP|"
                            "$m.POP3|$n.NotifyURL|$n.NotifyURLString]\n");
        Page("MDraft", "'$r = $Command.Mail.MakeDraft $Key $NoValue\n'$System.Redirect \"answer?r=[$r]\"\n");
        for (const char* method : {"AddUser", "RemoveAddress", "AddField", "RemoveField"})
            Page(std::string("M") + method,
                 std::string("'$Command.Mail.") + method + " $Key\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MAddAddress", "'$Command.Mail.AddAddress $Key $Addr\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MShowDraft", "'set $d = $Command.GetDraft\n'set $c = $d.Cond\n[$c.Name|$c.Subject|\n"
                           "'for each $u in $c.UIDs\n$u,\n'next\n|\n'for each $a in $c.Addresses\n$a,\n'next\n|\n"
                           "'for each $f in $c.FIDs\n$f,\n'next\n]\n");
        Page("MAdd", "'$r = $Command.Mail.AddCondition\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("MModify", "'$Command.Mail.ModifyCondition $CID\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MDelete", "'$Command.Mail.DeleteCondition $CID\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MCheckName", "'$Command.Mail.CheckConditionName $Name $CID\n'$System.Redirect \"answer?r=[done]\"\n");
        // The checks a form runs before it stores leave the library writable for the store.
        Page("MCheckThenAdd", "'$Command.Mail.CheckDuplicateCondition 0\n'$Command.Mail.CheckConditionName $Name 0\n"
                              "'$r = $Command.Mail.AddCondition\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("MCheckDup", "'$Command.Mail.CheckDuplicateCondition $CID\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MList", "'set $l = $System.DB.Databases.$DID.InnerRead.Notification.Conditions\n[\n"
                      "'for each $c in $l\n$c.Name:$c.Type:$c.Subject,\n'next\n]\n");
        // The previews are answered on a POST page, so that db decodes the form's escapes.
        Page("MPreview",
             "'set $rec = $System.DB.Databases.$DID.InnerRead.Records.$RID\n"
             "'if $Text\n'set $rec = $Text\n'endif\n"
             "'set $d = $Command.GetDraft\n"
             "'$s = $Command.Mail.PreviewSubject\n'$b = $Command.Mail.PreviewMail $rec $d.Cond.FIDs\n"
             "'$e = $Command.Mail.PreviewEvent $rec\n'$u = $Command.Mail.PreviewURL $rec\n"
             "'$c = $Command.Mail.PreviewComment $rec\n'$System.ContentType\n"
             "[$_s|$_b|$_e|$_u|$_c]\n");
        ticket = Answer(Send("GET", "page=Key"));
        const e2e::Result login = Send("POST", "page=Key", "_System=Login&_Login=1&CSRFTicket=" + ticket +
                                                               "&_Account=boss&Password=pw");
        ASSERT_NE(login.out.find("X-Torvik-User: "), std::string::npos) << login.out;
        ticket = Answer(Send("GET", "page=Key"));
    }

    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Send(const std::string& method, const std::string& query, const std::string& body = "") {
        return e2e::SendWithCookies(dir.Program(), jar, method, query, body);
    }
    // The manager's form on the page with his form key; the library's stores open for writing.
    std::string Post(const std::string& page, const std::string& form) {
        return Answer(Send("POST", "", "page=" + page + "&rw=di&DID=" + std::to_string(library) + form +
                                           "&CSRFTicket=" + ticket));
    }
    std::string Get(const std::string& query) {
        return Answer(Send("GET", query + "&DID=" + std::to_string(library)));
    }
    static std::string Answer(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    std::map<std::string, std::string> Stores() { return e2e::MainAndLibraryStoreBytes(dir.Root()); }
    std::string Fid(int32_t fid) const { return std::to_string(fid); }
    std::string PasswordMaskShown() { return Get("page=MCodes").substr(16); }

    e2e::PagesMadeProgram dir;
    e2e::CookieJar jar;
    std::string ticket;
    int32_t library = 0;
    int32_t item = 0;
    int32_t note = 0;
};

// The page gets the masks of the stored passwords, never the passwords. The administrator's page
// keeps one of them at a time: the POP password of POP before SMTP, whose first byte ('t') is
// even, or the SMTP password of authentication, whose first byte ('s') is odd; a password not
// stored is masked as an odd one.
TEST_F(MailCgi, PasswordMasks) {
    mail_servers::Exim exim;
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(exim.Start(), "");
    ASSERT_EQ(dovecot.Start(false), "");
    const std::string smtp = std::to_string(exim.Port());
    dir.Make("mail_server", {smtp, std::to_string(dovecot.Port()), mail_servers::Dovecot::kAccount,
                             mail_servers::Dovecot::kPassword});
    e2e::Result r = Send("GET", "page=MCodes");
    EXPECT_EQ(Answer(r), "---------------|***************");
    EXPECT_EQ(r.out.find(mail_servers::Dovecot::kPassword), std::string::npos);
    dir.Make("mail_server", {smtp, "", "", "", "", mail_servers::Exim::kAccount, mail_servers::Exim::kPassword});
    r = Send("GET", "page=MCodes");
    EXPECT_EQ(Answer(r), "***************|***************");
    EXPECT_EQ(r.out.find(mail_servers::Exim::kPassword), std::string::npos);
}

// The stored SMTP password, read past the pages.
std::string StoredSmtpPassword(const fs::path& root) {
    std::string password = "<none>";
    e2e::WithModel(root, false, [&] {
        if (HObject* server = GetDBRoot()->GetObject("MailServer")) {
            const HValue& stored = server->GetProperty("_SMTPPassword");
            password = stored.IsEmpty() ? "" : stored.AsString();
        }
    });
    return password;
}

TEST_F(MailCgi, ServerSettingsSavedTestedOrLeftAlone) {
    mail_servers::Exim exim;
    ASSERT_EQ(exim.Start(), "");
    const std::string port = std::to_string(exim.Port());
    const std::string server = "&Address=notice%40example.com&SMTP=127.0.0.1&SMTPPORT=" + port;
    const std::string auth = "&SMTPAuth=1&SMTPType=2&SMTPAccount=user&SMTPCode=" + std::string(15, '-');
    // Both switches: authentication is what is saved, and tested with the password given.
    EXPECT_EQ(Post("MServer", server + auth + "&SMTPPassword=secret&POPBeforeSMTP=1&POP3=pop.example.com&Account=a"
                                              "&NotifyURL=1&NotifyURLString=%20http%3A%2F%2Ffront%2Fdb%20"),
              "done");
    const std::string saved = "notice@example.com|127.0.0.1|" + port + "|1|2|user|||1|http://front/db";
    EXPECT_EQ(Get("page=MServerShow"), saved);
    EXPECT_EQ(StoredSmtpPassword(dir.Root()), "secret");

    // The mask the page got back keeps the stored password, which the log-in test then uses.
    const std::string mask = PasswordMaskShown();
    EXPECT_EQ(Post("MServer", server + "&SMTPAuth=1&SMTPType=3&SMTPAccount=user&SMTPCode=" + mask +
                                  "&SMTPPassword=" + mask + "&NotifyURL=1&NotifyURLString=http%3A%2F%2Ffront%2Fdb"),
              "done");
    EXPECT_EQ(StoredSmtpPassword(dir.Root()), "secret");

    // Refusals leave every store as it was.
    const auto before = Stores();
    struct Refusal {
        std::string form;
        const char* code;
    };
    const std::vector<Refusal> refused = {
        {"&Address=a%40b&SMTP=127.0.0.1&SMTPPORT=0", "E10201"},
        {"&Address=a%40b&SMTP=127.0.0.1&SMTPPORT=65536", "E10201"},
        {"&Address=a%40b&SMTP=127.0.0.1&SMTPPORT=2147483648", "E10201"},
        {"&Address=a%40b&SMTP=127.0.0.1&SMTPPORT=25x", "E10201"},
        {"&Address=a%40b&SMTP=127.0.0.1&SMTPPORT=", "E10204"},
        {"&Address=&SMTP=127.0.0.1&SMTPPORT=25", "E10204"},
        {server + auth + "&SMTPPassword=wrong", "E12112"},
        {server + "&SMTPAuth=1&SMTPType=2&SMTPAccount=%20&SMTPPassword=x", "E10204"},
        {server + "&POPBeforeSMTP=1&POP3=127.0.0.1&POP3port=99999&Account=a&Password=p", "E10201"},
        {server + "&NotifyURL=1&NotifyURLString=%20%20", "E10204"},
    };
    for (const Refusal& r : refused) EXPECT_EQ(Post("MServer", r.form), r.code) << r.form;
    EXPECT_EQ(Stores(), before);

    // No SMTP host: the server settings go whatever else the form holds, and the link base
    // follows its own switch (the authentication set-up stays for later).
    EXPECT_EQ(Post("MServer", "&Address=x%40y&SMTP=&SMTPPORT=25&POPBeforeSMTP=1&NotifyURL=&NotifyURLString=http%3A%2F%2Fz"),
              "done");
    EXPECT_EQ(Get("page=MServerShow"), "|||1|3|user|||0|");
}

TEST_F(MailCgi, DraftConditionAlongItsLife) {
    // A draft takes a form without name or subject; a stored condition does not.
    const std::string form = "&Name=&Subject=&Type=1&UID=7&Address=x%40example.com&NFID=" + Fid(item);
    const std::string key = Post("MDraft", form + "&NoValue=1");
    ASSERT_FALSE(key.empty());
    ASSERT_NE(key[0], 'E') << key;
    EXPECT_EQ(Post("MAdd", form), "E10204");
    const std::string k = "&Key=" + key;
    EXPECT_EQ(Get("page=MShowDraft&SSID=" + key), "||7,|x@example.com,|" + Fid(item) + ",");

    struct Step {
        const char* page;
        std::string form;
        const char* answer;
    };
    const std::vector<Step> steps = {
        {"MAddAddress", "&Addr=", "done"},
        {"MAddAddress", "&Addr=12345", "E13891"},
        {"MAddAddress", "&Addr=y%40example.com", "done"},
        {"MAddAddress", "&Addr=y%40example.com", "done"},  // listed once
        {"MAddUser", "&AddUID=3&AddUID=&AddUID=5&AddUID=3", "done"},
        {"MAddUser", "&AddUID=9&AddUID=abc", "E10201"},  // refused whole: 9 stays out
        {"MAddUser", "&AddUID=9&AddUID=-1", "E10201"},
        {"MAddUser", "&AddUID=9&AddUID=4294967297", "E10201"},
        {"MRemoveAddress", "&RemoveAddress=7&RemoveAddress=x%40example.com&RemoveAddress=absent", "done"},
        {"MAddField", "&AFID=" + Fid(note) + "&AFID=" + Fid(item) + "&AFID=" + Fid(note), "done"},
        {"MAddField", "&AFID=" + Fid(note) + "&AFID=..%2F1", "E10201"},
        {"MRemoveField", "&RFID=" + Fid(item), "done"},
        {"MAddUser", "", "done"},  // nothing to add: the draft is not even looked up
    };
    for (const Step& s : steps) EXPECT_EQ(Post(s.page, k + s.form), s.answer) << s.page << s.form;
    EXPECT_EQ(Get("page=MShowDraft&SSID=" + key), "||3,5,|y@example.com,|" + Fid(note) + ",");

    // MakeDraft again on the same key fills it from the form anew.
    EXPECT_EQ(Post("MDraft", k + "&Name=n&Subject=s&Type=2&NoValue=1"), key);
    EXPECT_EQ(Get("page=MShowDraft&SSID=" + key), "n|s|||");
}

TEST_F(MailCgi, DraftMethodsNeedAKeyOfTheirOwn) {
    const std::string key = Post("MDraft", "&Name=mine");
    ASSERT_NE(key[0], 'E') << key;
    // Another user's key, one that could leave the draft folder, and none at all.
    std::string foreign = key.substr(0, key.rfind("-u")) + "-u99";
    for (const std::string& bad : {std::string(""), std::string("..%2F..%2Fx"), std::string("1-2-3-u1%2F.."), foreign}) {
        if (!bad.empty()) {
            EXPECT_EQ(Post("MDraft", "&Key=" + bad + "&Name=x"), "E502") << bad;
        }
        EXPECT_EQ(Post("MAddAddress", "&Key=" + bad + "&Addr=z%40example.com"), "E501") << bad;
        EXPECT_EQ(Post("MAddUser", "&Key=" + bad + "&AddUID=1"), "E501") << bad;
        EXPECT_EQ(Post("MRemoveAddress", "&Key=" + bad + "&RemoveAddress=1"), "E501") << bad;
        EXPECT_EQ(Post("MAddField", "&Key=" + bad + "&AFID=1"), "E501") << bad;
        EXPECT_EQ(Post("MRemoveField", "&Key=" + bad + "&RFID=1"), "E501") << bad;
    }
    EXPECT_EQ(Get("page=MShowDraft&SSID=" + key), "mine||||");
}

TEST_F(MailCgi, StoredConditionsAndTheirChecks) {
    const auto empty = Stores();
    // Refusals change nothing.
    struct Refusal {
        const char* page;
        std::string form;
        const char* code;
    };
    const std::vector<Refusal> refused = {
        {"MAdd", "&Name=%20%20&Subject=s&Type=1", "E10204"},
        {"MAdd", "&Name=a&Subject=&Type=1", "E13897"},
        {"MModify", "&CID=1&Name=a&Subject=s&Type=1", "E501"},  // no list yet
        {"MDelete", "&CID=1", "E501"},
    };
    for (const Refusal& c : refused) EXPECT_EQ(Post(c.page, c.form), c.code) << c.page << c.form;
    EXPECT_EQ(Stores(), empty) << "a refused change was stored";

    const std::string added = Post("MAdd", "&Name=%20Added%20&Subject=New%20%25R&Type=1&UID=1");
    ASSERT_FALSE(added.empty());
    ASSERT_NE(added[0], 'E') << added;
    const std::string edited = Post("MAdd", "&Name=Edited&Subject=s&Type=2&UID=1");
    ASSERT_NE(edited[0], 'E') << edited;
    EXPECT_EQ(Get("page=MList"), "Added:1:New %R,Edited:2:s,");

    const auto two = Stores();
    const std::vector<Refusal> conflicts = {
        {"MAdd", "&Name=Added&Subject=s&Type=3", "E13895"},
        {"MAdd", "&Name=Other&Subject=s&Type=1", "E13896"},
        {"MModify", "&CID=" + edited + "&Name=Added&Subject=s&Type=2", "E13895"},
        {"MModify", "&CID=" + edited + "&Name=Edited&Subject=s&Type=1", "E13896"},
        {"MModify", "&CID=99999&Name=Z&Subject=s&Type=3", "E501"},
        {"MModify", "&CID=abc&Name=Z&Subject=s&Type=3", "E501"},
        {"MDelete", "&CID=99999", "E501"},
        {"MCheckName", "&Name=added&CID=0", "done"},  // names compare as they are
        {"MCheckName", "&Name=Added&CID=0", "E13895"},
        {"MCheckName", "&Name=Added&CID=" + added, "done"},
        {"MCheckName", "&Name=&CID=0", "E10204"},
        {"MCheckDup", "&CID=0&Type=2", "E13896"},
        {"MCheckDup", "&CID=" + edited + "&Type=2", "done"},
        {"MCheckDup", "&CID=0&Type=3", "done"},
    };
    for (const Refusal& c : conflicts) EXPECT_EQ(Post(c.page, c.form), c.code) << c.page << c.form;
    EXPECT_EQ(Stores(), two) << "a refused or checking call changed a store";

    const std::string checked = Post("MCheckThenAdd", "&Name=Checked&Subject=c&Type=10&UID=1");
    ASSERT_NE(checked[0], 'E') << checked;
    EXPECT_EQ(Post("MDelete", "&CID=" + checked), "done");
    EXPECT_EQ(Post("MModify", "&CID=" + edited + "&Name=Deleted&Subject=gone&Type=3&UID=1"), "done");
    EXPECT_EQ(Post("MDelete", "&CID=" + added), "done");
    EXPECT_EQ(Get("page=MList"), "Deleted:3:gone,");
    EXPECT_EQ(Post("MDelete", "&CID=" + added), "E501") << "deleted twice";
}

TEST_F(MailCgi, Previews) {
    const std::string itemToken = "%25" + Fid(item) + "F";
    struct Case {
        std::string form;
        std::vector<std::string> parts;  // subject, body, event, address, comment; "*" any
    };
    const std::vector<Case> cases = {
        // Without a record the subject names record 1, and its values raw. The comment part is
        // the record object's own comment text, which no page writes: only its heading.
        {"&RID=2&Subject=No.%25R+" + itemToken + "&Type=1&Record=0&NFID=" + Fid(item) + "&NFID=" + Fid(note) + "&NFID=999",
         {"No.1 <b>tea</b>",
          MailCgiSjis("レコード内容:") + "[Item]cake[Note]",
          "*", "*", MailCgiSjis("コメント内容:")}},
        // The body escapes what the subject does not; the form's "Record" switch is not asked.
        {"&RID=1&Subject=" + itemToken + "&Type=2&Record=0&NFID=" + Fid(note) + "&NFID=" + Fid(item),
         {"<b>tea</b>", MailCgiSjis("レコード内容:") + "[Note]a &amp; b[Item]&lt;b&gt;tea&lt;/b&gt;", "*", "*",
          MailCgiSjis("コメント内容:")}},
        // A comment condition: the record's number and comment number 1.
        {"&RID=2&Subject=c&Type=10",
         {"c", MailCgiSjis("レコード内容:"),
          "*" + MailCgiSjis("「Shop」のレコード(No.2)にコメント(No.1)を追加しました"), "*", "*"}},
        // A field-value condition on a field that is gone: no sentence.
        {"&RID=1&Subject=v&Type=8&FID=999&Expr=EQ", {"v", "*", "", "*", "*"}},
        // On a field that exists: the typed value in the sentence, escaped.
        {"&RID=1&Subject=v&Type=8&FID=" + Fid(item) + "&Expr=EQ&Value=%3Ci%3E",
         {"v", "*", "*" + MailCgiSjis("」に「&lt;i&gt;」と同じ値を設定しました"), "*", "*"}},
    };
    for (const Case& c : cases) {
        const std::string answer = Post("MPreview", c.form);
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; (bar = answer.find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(answer.substr(from, bar - from));
        parts.push_back(answer.substr(from));
        ASSERT_EQ(parts.size(), 5u) << c.form << "\n" << answer;
        for (size_t i = 0; i < 5; ++i) {
            const std::string& want = c.parts[i];
            if (want == "*") continue;
            if (want[0] == '*')
                EXPECT_NE(parts[i].find(want.substr(1)), std::string::npos) << c.form << " part " << i << ": " << parts[i];
            else
                EXPECT_EQ(parts[i], want) << c.form << " part " << i;
        }
    }
    // The address line is the record page's.
    const std::string answer = Post("MPreview", "&RID=2&Subject=s&Type=1");
    EXPECT_NE(answer.find("|http://127.0.0.1:8080/app/db?page=DBRecord&did=" + std::to_string(library) + "&rid=2|"), std::string::npos) << answer;
    // Anything but a record object previews nothing.
    EXPECT_EQ(Post("MPreview", "&RID=2&Text=abc&Subject=s&Type=1"), "s||||");
    // A draft's listed fields take the place of the form's.
    const std::string key = Post("MDraft", "&Name=d&NFID=" + Fid(note));
    ASSERT_NE(key[0], 'E') << key;
    const std::string drafted = Post("MPreview", "&SSID=" + key + "&RID=1&Subject=s&Type=1&NFID=" + Fid(item));
    EXPECT_NE(drafted.find("[Note]a &amp; b"), std::string::npos) << drafted;
    EXPECT_EQ(drafted.find("[Item]"), std::string::npos) << drafted;
}

}  // namespace
