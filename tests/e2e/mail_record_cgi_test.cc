// "MailRecord" in `db` run as a CGI program over real stores: the refusals before any connection,
// the password masks, the checks of the forms (ports, repeated fields, the row count, keys and
// ids of others or of nothing, each leaving every store as it was), the draft's initial values,
// the numbering of the mails to delete, and an import against Dovecot with its over-size list
// and the deletion on the server, and the server form tested with no store held. The methods are
// called through small templates; the libraries and their settings are made through the pages
// from an empty program directory (tests/e2e/page_setups_http.py), as in
// mail_record_pages_http.py, which walks the pages.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mail/mail_record_conf.h"
#include "server/data_stores.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/lighttpd_fixture.h"
#include "tests/e2e/stores.h"
#include "tests/support/mail_servers.h"

namespace {

namespace fs = std::filesystem;

class MailRecordCgi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Start()) << "lighttpd did not start";
        {
            // Settings that exist but were never switched on, with a server nobody listens at
            // once this one has stopped.
            mail_servers::Dovecot dovecot;
            ASSERT_EQ(dovecot.Start(false), "");
            const auto made = dir.Make("inbox", {std::to_string(dovecot.Port()), mail_servers::Dovecot::kAccount,
                                                 mail_servers::Dovecot::kPassword});
            library = e2e::NumberOf(made, "library");
            bare = e2e::NumberOf(made, "bare");
            from = e2e::NumberOf(made, "from");
            subject = e2e::NumberOf(made, "subject");
            body = e2e::NumberOf(made, "body");
            note = e2e::NumberOf(made, "note");
            count = e2e::NumberOf(made, "count");
            ASSERT_NE(count, 0);
        }
        Page("Key", "[$System.MakeCSRFKey]\n");
        Page("MRDraft", "'$r = $Command.MailRecord.MakeDraft\n'$System.Redirect \"answer?r=[$r]\"\n");
        for (const char* method : {"SetServerConfToDraft", "SetHeaderConfToDraft", "SetContentConfToDraft",
                                   "SetAdmitConfToDraft", "SetMailRecordConf", "EditHeaderConf", "EditAdmitConf",
                                   "AddUser", "RemoveAdmitted"})
            Page(std::string("MR") + method,
                 std::string("'$Command.MailRecord.") + method + " $Key\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MREditServerConf", "'$Command.MailRecord.EditServerConf\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MRAddAddress", "'$Command.MailRecord.AddAddress $Key $Addr\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("MRDelete", "'$Command.MailRecord.DeleteMailRecord $DID\n'$System.Redirect \"answer?r=[done]\"\n");
        // The draft switched on as the settings page does, by assignment.
        Page("MRValid", "'set $d = $Command.GetDraft\n'set $c = $d.MailRecord\n'$c.IsValid = 1\n"
                        "'$System.Redirect \"answer?r=[done]\"\n");
        Page("MRCodes", "'$p = $Command.MailRecord.GetCode $Key\n'$s = $Command.MailRecord.GetSMTPCode $Key\n[$p|$s]\n");
        const std::string fields =
            "$c.IsValid|$c.POP3Server|$c.POP3Port|$c.POP3Account|$c.APOP|$c.LimittedMailSize|$c.NotDeleteServerMail|"
            "$c.ReceiveAdmittedAddress|$c.DeleteServerMailNotAdmitted|$c.FromFieldID|$c.SubjectFieldID|"
            "$c.ContentFieldID|\n'for each $h in $c.FieldHeaders\n$h.FID:$h.Header,\n'next\n|\n"
            "'for each $e in $c.Admitted\n$e.Address,\n'next\n";
        Page("MRShowDraft", "'set $d = $Command.GetDraft\n'set $c = $d.MailRecord\n[" + fields + "]\n");
        Page("MRShowConf", "'set $c = $System.DB.Databases.$DID.InnerRead.MailRecord\n[" + fields + "]\n");
        // Pages rendered from the POST, as the receiving page is.
        Page("MRReceive", "'$r = $Command.MailRecord.ReceiveMail\n'$System.ContentType\n"
                          "[$r|$OverMailCount|$OverSizeCount|$OverSizeUID1|$OverSize1|$_OverSizeFrom1|"
                          "$_OverSizeSubject1|$OverSizeDate1|$NotAdmittedCount|$MovedAsideCount]\n");
        Page("MRPreRemove", "'$r = $Command.MailRecord.PreRemoveMail\n'$System.ContentType\n"
                            "[$r|$RemoveUID1|$RemoveUID2|$RemoveUID3]\n");
        Page("MRRemove", "'$r = $Command.MailRecord.RemoveMail\n'$System.ContentType\n[$r]\n");
        ticket = Answer(Send("GET", "page=Key"));
        const e2e::Result login =
            Send("POST", "page=Key", "_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=boss&Password=pw");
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
    std::string Post(const std::string& page, const std::string& form, int32_t did = 0) {
        return Answer(Send("POST", "", "page=" + page + "&rw=di&DID=" + std::to_string(did != 0 ? did : library) +
                                           form + "&CSRFTicket=" + ticket));
    }
    std::string Get(const std::string& query) { return Answer(Send("GET", query + "&DID=" + std::to_string(library))); }
    static std::string Answer(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    std::string NewDraft(int32_t did = 0) { return Post("MRDraft", "", did); }
    std::string Draft(const std::string& key) { return Get("page=MRShowDraft&SSID=" + key); }
    // The bytes of every store: the main store, the libraries', the users' (their drafts).
    std::map<std::string, std::string> Stores() {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Root() / "tva/data"))
            if (entry.is_regular_file() && entry.path().filename() != "syslog.odb")
                bytes[entry.path().string()] = e2e::ReadAll(entry.path());
        return bytes;
    }
    std::string StoredPassword() {
        std::string password = "<none>";
        e2e::WithModel(dir.Root(), false, [&] {
            if (HDBMailRecordConf* conf = GetMailRecordConf(library)) password = conf->GetPOP3Password();
        });
        return password;
    }
    std::string Fid(int32_t fid) const { return std::to_string(fid); }
    static std::vector<std::string> Fields(const std::string& answer) {
        std::vector<std::string> fields(1);
        for (char c : answer) {
            if (c == '|')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        return fields;
    }

    e2e::PagesMadeProgram dir;
    e2e::CookieJar jar;
    std::string ticket;
    int32_t library = 0;
    int32_t bare = 0;
    int32_t from = 0, subject = 0, body = 0, note = 0, count = 0;
};

// Without valid settings nothing connects: the import and a deletion with UIDs are refused with
// 13680 (the library's server is a closed port, which would give a connection error), a deletion
// without UIDs answers empty, and the bare library is refused too.
TEST_F(MailRecordCgi, NothingConnectsWithoutValidSettings) {
    EXPECT_EQ(Post("MRReceive", ""), "E13680");
    EXPECT_EQ(Post("MRReceive", "", bare), "E13680");
    EXPECT_EQ(Post("MRRemove", "&RemoveUID=abc"), "E13680");
    EXPECT_EQ(Post("MRRemove", "&RemoveUID=abc", bare), "E13680");
    EXPECT_EQ(Post("MRRemove", ""), "");
    EXPECT_EQ(Post("MRRemove", "&RemoveUID=&RemoveUID="), "");
    // An id naming no library.
    EXPECT_EQ(Post("MRReceive", "", 9999), "E501");
}

// The page gets masks of the stored passwords, of the library or of a draft copied from it;
// without settings it gets nothing. The POP3 password's first byte ('t') is even; the SMTP
// password, which no page stores, is masked as an odd one.
TEST_F(MailRecordCgi, PasswordMasks) {
    const e2e::Result r = Send("GET", "page=MRCodes&DID=" + std::to_string(library));
    EXPECT_EQ(Answer(r), "---------------|***************");
    EXPECT_EQ(r.out.find(mail_servers::Dovecot::kPassword), std::string::npos);
    EXPECT_EQ(Get("page=MRCodes&DID=" + std::to_string(bare) + "&x=1").substr(0, 1), "|");
    const std::string key = NewDraft();
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(Get("page=MRCodes&Key=" + key), "---------------|***************");
}

// A new draft of a library without settings holds the initial values: no server, everything off,
// the size limit 3072 KB. A draft of the library holds its settings.
TEST_F(MailRecordCgi, NewDraftValues) {
    const std::string key = NewDraft(bare);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(Answer(Send("GET", "page=MRShowDraft&DID=" + std::to_string(bare) + "&SSID=" + key)),
              "0||||0|3072|0|0|0|||||");
    const std::string own = NewDraft();
    EXPECT_EQ(Draft(own).substr(0, 12), "0|127.0.0.1|");
}

// Ports out of range or not digits, and an empty one, are refused before anything is set or any
// connection is tried; every store stays as it was.
TEST_F(MailRecordCgi, PortsRefused) {
    const std::string key = NewDraft();
    const auto before = Stores();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "E10204"},      {"0", "E10201"},     {"65536", "E10201"}, {"-1", "E10201"},
        {"abc", "E10201"},   {"%20110", "E10201"}, {"2147483648", "E10201"},
        {"99999999999999999999999", "E10201"}, {"1e3", "E10201"}};
    for (const auto& [port, code] : cases) {
        EXPECT_EQ(Post("MRSetServerConfToDraft", "&Key=" + key + "&POP3Server=evil&POP3port=" + port), code) << port;
        EXPECT_EQ(Post("MREditServerConf", "&POP3Server=evil&POP3port=" + port), code) << port;
    }
    EXPECT_EQ(Stores(), before);
}

// The header form: a field chosen twice is refused (13679), two empty rows are not; field types
// and fields that do not exist are refused by their codes; a row count below 0, above 1000 or
// past a long is refused before the draft changes. Every refusal leaves the stores as they were.
TEST_F(MailRecordCgi, HeaderForm) {
    const std::string key = NewDraft();
    const std::string base = "&Key=" + key + "&FromFID=" + Fid(from) + "&SubjectFID=" + Fid(subject);
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", base + "&Count=2&HeaderFID1=0&HeaderName1=&HeaderFID2=0&HeaderName2="),
              "done");
    EXPECT_EQ(Draft(key).substr(Draft(key).find("|" + Fid(from) + "|")), "|" + Fid(from) + "|" + Fid(subject) + "||0:,0:,|");
    const auto before = Stores();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&Count=2&HeaderFID1=" + Fid(note) + "&HeaderName1=X-A&HeaderFID2=" + Fid(note) + "&HeaderName2=X-B", "E13679"},
        {"&Count=1&HeaderFID1=" + Fid(from) + "&HeaderName1=X-A", "E13679"},
        {"&Count=1&HeaderFID1=" + Fid(count) + "&HeaderName1=X-A", "E13684"},
        {"&Count=1&HeaderFID1=9999&HeaderName1=X-A", "E501"},
        {"&Count=-1", "E10201"},
        {"&Count=1001", "E10201"},
        {"&Count=2147483648", "E10201"},
        {"&Count=99999999999999999999", "E10201"},
    };
    for (const auto& [form, code] : cases) EXPECT_EQ(Post("MRSetHeaderConfToDraft", base + form), code) << form;
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", "&Key=" + key + "&FromFID=" + Fid(from) + "&SubjectFID=" + Fid(from)),
              "E13679");
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", "&Key=" + key + "&FromFID=" + Fid(body)), "E13681");
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", "&Key=" + key + "&FromFID=9999"), "E501");
    // The content fields against what the draft maps already.
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", base + "&Count=1&HeaderFID1=" + Fid(note) + "&HeaderName1=X-Note"), "done");
    const auto mapped = Stores();
    EXPECT_EQ(Post("MRSetContentConfToDraft", "&Key=" + key + "&ContentFID=" + Fid(note)), "E13679");
    EXPECT_EQ(Post("MRSetContentConfToDraft", "&Key=" + key + "&ContentFID=" + Fid(from)), "E13685");
    EXPECT_EQ(Post("MRSetContentConfToDraft", "&Key=" + key + "&FileFID=" + Fid(body)), "E13686");
    EXPECT_EQ(Stores(), mapped);
    EXPECT_NE(mapped, before);
    EXPECT_EQ(Post("MRSetContentConfToDraft", "&Key=" + key + "&ContentFID=" + Fid(body)), "done");
}

// Draft keys that are not the manager's own, or that could name a path, reach no draft (502);
// ids naming nothing and values that are no ids are refused (501, 10201). Nothing changes.
TEST_F(MailRecordCgi, ForeignKeysAndIdsChangeNothing) {
    const std::string key = NewDraft();
    EXPECT_EQ(Post("MRAddAddress", "&Key=" + key + "&Addr=kept@example.com"), "done");
    const auto before = Stores();
    for (const std::string& other : {std::string("..%2F..%2Fdb"), std::string("1-abcdef-u9999"),
                                     std::string("1-abcdef-g1"), std::string("%2Fetc")}) {
        EXPECT_EQ(Post("MRSetAdmitConfToDraft", "&Key=" + other + "&ReceiveAdmittedAddress=1"), "E502") << other;
        EXPECT_EQ(Post("MRAddAddress", "&Key=" + other + "&Addr=a@b"), "E502") << other;
        EXPECT_EQ(Post("MRSetMailRecordConf", "&Key=" + other), "E502") << other;
    }
    EXPECT_EQ(Post("MRAddUser", "&Key=" + key + "&AddUID=9999"), "E501");
    EXPECT_EQ(Post("MRAddUser", "&Key=" + key + "&AddUID=1x"), "E10201");
    EXPECT_EQ(Post("MRRemoveAdmitted", "&Key=" + key + "&RemoveAdmitted=1"), "E501");
    EXPECT_EQ(Post("MRRemoveAdmitted", "&Key=" + key + "&RemoveAdmitted=..%2F1"), "E10201");
    EXPECT_EQ(Post("MRDelete", "", 9999), "E501");
    EXPECT_EQ(Post("MRDraft", "", 9999), "E501");
    EXPECT_EQ(Stores(), before);
    // Nothing to add or remove changes nothing either, and the draft still holds its address.
    EXPECT_EQ(Post("MRAddAddress", "&Key=" + key + "&Addr="), "done");
    EXPECT_EQ(Draft(key).substr(Draft(key).rfind('|')), "|kept@example.com,");
}

// A section saved straight into the library's settings: the draft's mapping (its empty rows
// dropped) with the form's text field, refused when that field repeats a mapped one; the
// draft's admitted senders with their two switches. Other sections stay as they were.
TEST_F(MailRecordCgi, SectionsSavedDirectly) {
    const std::vector<std::string> stored = Fields(Get("page=MRShowConf"));
    ASSERT_EQ(stored.size(), 14u);
    EXPECT_EQ(stored[7] + stored[8] + stored[13], "00") << "the pages saved the admitted senders switched off";
    const std::string key = NewDraft();
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", "&Key=" + key + "&FromFID=" + Fid(from) + "&Count=3&HeaderFID1=" +
                                                 Fid(note) + "&HeaderName1=X-Note&HeaderFID2=0&HeaderName2=X-None" +
                                                 "&HeaderFID3=" + Fid(subject) + "&HeaderName3="),
              "done");
    EXPECT_EQ(Post("MRAddAddress", "&Key=" + key + "&Addr=%20Friend@Example.com%20"), "done");
    EXPECT_EQ(Post("MRAddAddress", "&Key=" + key + "&Addr=friend@example.COM"), "done");
    EXPECT_EQ(Post("MRSetAdmitConfToDraft", "&Key=" + key + "&ReceiveAdmittedAddress=1&DeleteServerMailNotAdmitted=1"),
              "done");
    const auto before = Stores();
    EXPECT_EQ(Post("MREditHeaderConf", "&Key=" + key + "&ContentFID=" + Fid(note)), "E13679");
    EXPECT_EQ(Stores(), before);
    EXPECT_EQ(Post("MREditHeaderConf", "&Key=" + key + "&ContentFID=" + Fid(body)), "done");
    std::vector<std::string> saved = Fields(Get("page=MRShowConf"));
    ASSERT_EQ(saved.size(), 14u);
    EXPECT_EQ(saved[1], "127.0.0.1") << "the server section stays";
    EXPECT_EQ(saved[9] + "|" + saved[10] + "|" + saved[11] + "|" + saved[12], Fid(from) + "||" + Fid(body) + "|" +
                                                                               Fid(note) + ":X-Note,");
    EXPECT_EQ(saved[7] + saved[8] + saved[13], stored[7] + stored[8] + stored[13])
        << "the admitted senders are another section";
    EXPECT_EQ(Post("MREditAdmitConf", "&Key=" + key), "done");
    saved = Fields(Get("page=MRShowConf"));
    ASSERT_EQ(saved.size(), 14u);
    EXPECT_EQ(saved[7], "1");
    EXPECT_EQ(saved[8], "1");
    EXPECT_EQ(saved[12], Fid(note) + ":X-Note,");
    EXPECT_EQ(saved[13], "Friend@Example.com,") << "one entry, trimmed, as first typed";
    // Saving the whole draft removes it.
    EXPECT_EQ(Post("MRSetMailRecordConf", "&Key=" + key), "done");
    EXPECT_EQ(Draft(key), std::string(13, '|'));
}

// The ticked UIDs that are not empty are numbered from 1 in their order.
TEST_F(MailRecordCgi, PreRemoveNumbering) {
    EXPECT_EQ(Post("MRPreRemove", "&RemoveUID=first&RemoveUID=&RemoveUID=third"), "2|first|third|");
    EXPECT_EQ(Post("MRPreRemove", ""), "0|||");
}

// The whole road against Dovecot: the server form with its log-in test (a wrong password refused
// with 12102), the mask keeping the password and an empty input clearing it, the mapping, the
// admitted senders and the save; then an import with one mail too large, listed with its UID,
// sender and subject as the mail gave them, and removed on the server by its UID.
TEST_F(MailRecordCgi, ImportAgainstDovecot) {
    mail_servers::Dovecot dovecot;
    ASSERT_EQ(dovecot.Start(false), "");
    const std::string port = std::to_string(dovecot.Port());
    const std::string key = NewDraft();
    const std::string server = "&Key=" + key + "&POP3Server=127.0.0.1&POP3port=" + port +
                               "&POP3Account=" + mail_servers::Dovecot::kAccount + "&LimittedMailSize=1";
    EXPECT_EQ(Post("MRSetServerConfToDraft", server + "&code=&POP3Password=wrong"), "E12102");
    EXPECT_EQ(Post("MRSetServerConfToDraft", server + "&code=&POP3Password=" + mail_servers::Dovecot::kPassword),
              "done");
    EXPECT_EQ(Post("MRValid", "&SSID=" + key), "done");
    EXPECT_EQ(Post("MRSetHeaderConfToDraft", "&Key=" + key + "&FromFID=" + Fid(from) + "&SubjectFID=" + Fid(subject)),
              "done");
    EXPECT_EQ(Post("MRSetContentConfToDraft", "&Key=" + key + "&ContentFID=" + Fid(body)), "done");
    EXPECT_EQ(Post("MRSetMailRecordConf", "&Key=" + key), "done");
    EXPECT_EQ(Get("page=MRShowConf").substr(0, 31 + port.size()),
              "1|127.0.0.1|" + port + "|mrose|0|1|0|0|0|" + Fid(from) + "|");
    EXPECT_EQ(StoredPassword(), mail_servers::Dovecot::kPassword);
    // The library's settings edited directly: the mask keeps the password.
    const std::string mask = Get("page=MRCodes").substr(0, 15);
    const std::string direct = "&POP3Server=127.0.0.1&POP3port=" + port + "&POP3Account=mrose&LimittedMailSize=1";
    EXPECT_EQ(Post("MREditServerConf", direct + "&code=" + mask + "&POP3Password=" + mask), "done");
    EXPECT_EQ(StoredPassword(), mail_servers::Dovecot::kPassword);

    dovecot.AddMessage("From: Small <small@example.com>\r\nSubject: hello\r\n\r\nbody text\r\n");
    dovecot.AddMessage("From: Big <big&bad@example.com>\r\nSubject: <b>large</b>\r\n"
                       "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\n\r\n" + std::string(3000, 'x') + "\r\n");
    const std::vector<std::string> received = Fields(Post("MRReceive", ""));
    ASSERT_EQ(received.size(), 10u);
    EXPECT_EQ(received[0], "1") << "records added";
    EXPECT_EQ(received[1], "") << "over the mail count";
    EXPECT_EQ(received[2], "1") << "over-size count";
    const std::string uid = received[3];
    EXPECT_FALSE(uid.empty());
    EXPECT_EQ(received[4], "3") << "size in KB";
    EXPECT_EQ(received[5], "Big <big&bad@example.com>");
    EXPECT_EQ(received[6], "<b>large</b>");
    EXPECT_NE(received[7].find("2026"), std::string::npos) << received[7];
    EXPECT_EQ(received[8], "0") << "not admitted";
    EXPECT_EQ(received[9], "0") << "moved aside";
    EXPECT_EQ(dovecot.MessagesLeft(), 1u);
    // The large mail is removed by its UID; others are not named.
    EXPECT_EQ(Post("MRRemove", "&RemoveUID=no-such-uid"), "0");
    EXPECT_EQ(Post("MRRemove", "&RemoveUID=" + uid), "1");
    EXPECT_EQ(dovecot.MessagesLeft(), 0u);
    // Clearing the password input stores an empty password; the log-in then fails.
    EXPECT_EQ(Post("MREditServerConf", direct + "&code=" + mask + "&POP3Password="), "E12102");
    EXPECT_EQ(StoredPassword(), mail_servers::Dovecot::kPassword) << "a failed test commits nothing";
    // The settings are removed.
    EXPECT_EQ(Post("MRDelete", ""), "done");
    EXPECT_EQ(Post("MRReceive", ""), "E13680");
}

// The server form's log-in is tested with no store held, on the draft's form and on the
// library's own: while the POP3 server greets each test, the main store, the library's and the
// user's own (which keeps the draft) are free to another writer. A refused log-in stores nothing
// of the form; one that passes stores it, into the draft or the library's settings.
TEST_F(MailRecordCgi, ServerFormIsTestedWithNoStoreHeld) {
    const std::string key = NewDraft();
    ASSERT_FALSE(key.empty());
    const std::string program = dir.Root().string() + "/";
    std::vector<std::string> stores = {MakeMainStorePath(program), GetStoreFilePath(program, library)};
    for (const auto& entry : fs::directory_iterator(MakeUsersFolderPath(program)))
        if (entry.path().extension() == ".odb") stores.push_back(entry.path().string());
    ASSERT_EQ(stores.size(), 3u) << "the manager's own store holds the draft";
    mail_servers::LockNotingPop3 pop3(stores, "right");
    ASSERT_NE(pop3.Port(), 0);
    const std::string form = "&POP3Server=127.0.0.1&POP3port=" + std::to_string(pop3.Port()) +
                             "&POP3Account=box&LimittedMailSize=7&code=&POP3Password=";
    const std::string draftBefore = Draft(key), confBefore = Get("page=MRShowConf");
    struct Case {
        const char* page;
        std::string extra;
        const char* password;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"MRSetServerConfToDraft", "&Key=" + key, "wrong", "E12102"},
        {"MREditServerConf", "", "wrong", "E12102"},
        {"MRSetServerConfToDraft", "&Key=" + key, "right", "done"},
        {"MREditServerConf", "", "right", "done"},
    };
    const std::string stored = "|127.0.0.1|" + std::to_string(pop3.Port()) + "|box|0|7|";
    for (const Case& c : cases) {
        EXPECT_EQ(Post(c.page, c.extra + form + c.password), c.answer) << c.page << " " << c.password;
        const bool draft = std::string(c.page) == "MRSetServerConfToDraft", passed = c.answer[0] != 'E';
        const std::string shown = draft ? Draft(key) : Get("page=MRShowConf");
        if (passed)
            EXPECT_EQ(shown.substr(1, stored.size()), stored) << c.page;
        else
            EXPECT_EQ(shown, draft ? draftBefore : confBefore) << c.page << ": a failed test stores nothing";
    }
    EXPECT_EQ(StoredPassword(), "right");
    EXPECT_EQ(pop3.Held(), 0) << pop3.HeldPaths();
    EXPECT_EQ(pop3.Free(), 4);
}

}  // namespace
