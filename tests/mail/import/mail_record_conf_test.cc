// The mail-import settings: checked field ids, header mappings, copies in both directions,
// admitted senders, kept UIDs, reset, where the settings live, and the log-in test against
// Dovecot on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "mail/mail_record_conf.h"
#include "objstore/class_registry.h"
#include "tests/mail/import/import_fixture.h"
#include "tests/support/mail_servers.h"

namespace importtest {
namespace {

using Setter = void (HDBMailRecordConf::*)(int32_t);
using Getter = int32_t (HDBMailRecordConf::*)();

// One row drives the whole check of a setter. The first entry of allowed doubles as the value the
// field is put back to between tries, so the list must not be empty.
struct SetterCase {
    const char* name;
    Setter set;
    Getter get;
    std::vector<FieldType> allowed;
    HErrorCode refusal;
};

// The name is more than a label: the test appends "FieldID" to it and reads the property of that
// name, so "From" has to lead to "FromFieldID". Date is the only row with two types. File and
// MailSource take the same type and are told apart by their refusal codes.
const std::vector<SetterCase> kSetters = {
    {"From", &HDBMailRecordConf::SetFromFieldID, &HDBMailRecordConf::GetFromFieldID, {FieldType::kString},
     HErrorCode::kMailFromFieldType},
    {"Subject", &HDBMailRecordConf::SetSubjectFieldID, &HDBMailRecordConf::GetSubjectFieldID, {FieldType::kString},
     HErrorCode::kMailSubjectFieldType},
    {"Date", &HDBMailRecordConf::SetDateFieldID, &HDBMailRecordConf::GetDateFieldID,
     {FieldType::kString, FieldType::kDateTime}, HErrorCode::kMailDateFieldType},
    {"Content", &HDBMailRecordConf::SetContentFieldID, &HDBMailRecordConf::GetContentFieldID, {FieldType::kText},
     HErrorCode::kMailContentFieldType},
    {"File", &HDBMailRecordConf::SetFileFieldID, &HDBMailRecordConf::GetFileFieldID, {FieldType::kFile},
     HErrorCode::kMailFileFieldType},
    {"MailSource", &HDBMailRecordConf::SetMailSourceFieldID, &HDBMailRecordConf::GetMailSourceFieldID,
     {FieldType::kFile}, HErrorCode::kMailSourceFieldType},
};

using MailRecordConfTest = ImportTest;

// Every setter against every type that matters: the allowed ones are stored, the others refused
// with the setter's code leaving the value set before, 0 removes, a missing field is 501.
TEST_F(MailRecordConfTest, CheckedSettersTakeOnlyTheirFieldTypes) {
    // kDate and kNumber are here to be refused: no row allows them, and even the Date setter takes
    // a DateTime or a String but no plain Date field.
    const std::vector<FieldType> types = {FieldType::kString, FieldType::kText, FieldType::kDate,
                                          FieldType::kDateTime, FieldType::kFile, FieldType::kNumber};
    // One field per type is shared by all rows. The ids differ, so the getter shows exactly which
    // field was stored.
    std::map<FieldType, int32_t> fields;
    for (FieldType type : types) fields[type] = Field(type);
    HDBMailRecordConf* conf = Conf();
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        (conf->*c.set)(fields[c.allowed.front()]);
        // Each round starts from the first allowed field. For the Date row that is the String
        // field: trying DateTime stores it, and the last line of the round puts String back, so
        // the refusal of the File field that follows must leave the String id in place.
        for (FieldType type : types) {
            bool allowed = std::find(c.allowed.begin(), c.allowed.end(), type) != c.allowed.end();
            int32_t code = RaisedCode([&] { (conf->*c.set)(fields[type]); });
            EXPECT_EQ(code, allowed ? 0 : Code(c.refusal)) << static_cast<int32_t>(type);
            EXPECT_EQ((conf->*c.get)(), allowed ? fields[type] : fields[c.allowed.front()]);
            (conf->*c.set)(fields[c.allowed.front()]);
        }
        // No field has the id 9999. The refusal comes as a missing object, not as a wrong type,
        // and the value set before survives here too.
        EXPECT_EQ(RaisedCode([&] { (conf->*c.set)(9999); }), Code(HErrorCode::kObjectMissing));
        EXPECT_EQ((conf->*c.get)(), fields[c.allowed.front()]);
        (conf->*c.set)(0);
        EXPECT_EQ((conf->*c.get)(), 0);
        // The qualified call reads the stored property itself and not what the settings class may
        // answer for that name. It shows that 0 takes the property away and is not kept as a
        // stored zero.
        EXPECT_TRUE(conf->HTarget::GetProperty((std::string(c.name) + "FieldID").c_str()).IsEmpty());
    }
    // By now every row has ended with 0, so no role has a field and the property reports it with a
    // value that is not empty.
    EXPECT_FALSE(conf->GetProperty("NoField").IsEmpty());
}

// Any one configured field is enough, be it a header mapping or a role such as From. As a property
// the answer is a non-empty value for yes and an empty one for no, and the name is found whatever
// its capitals.
TEST_F(MailRecordConfTest, NoFieldUntilAConfiguredFieldExists) {
    int32_t text = Field(FieldType::kText);
    int32_t string = Field(FieldType::kString);
    HDBMailRecordConf* conf = Conf();
    EXPECT_TRUE(conf->HasNoField());
    EXPECT_FALSE(conf->GetProperty("nofield").IsEmpty());
    conf->AddFieldHeader(text, "X-Mailer");
    EXPECT_FALSE(conf->HasNoField());
    EXPECT_TRUE(conf->GetProperty("NoField").IsEmpty());
    // The mappings have to go first, otherwise the From field set next would not be the only
    // reason for the answer.
    conf->ClearFieldHeaders();
    conf->SetFromFieldID(string);
    EXPECT_FALSE(conf->HasNoField());
    // A field deleted after it was chosen no longer counts.
    DeleteField(string);
    EXPECT_TRUE(conf->HasNoField());
}

// The two classes treat unfinished rows differently. The library settings drop a mapping without a
// field or header and raise nothing, while the draft keeps it so that it can be completed later. A
// field of the wrong type is refused by both.
TEST_F(MailRecordConfTest, HeaderMappingsOfSettingsAndDraft) {
    int32_t string = Field(FieldType::kString);
    int32_t text = Field(FieldType::kText);
    int32_t number = Field(FieldType::kNumber);
    HDBMailRecordConf* conf = Conf();
    // These three calls raise nothing and add nothing; the list compared below holds only the
    // three complete mappings.
    conf->AddFieldHeader(0, "X-A");
    conf->AddFieldHeader(string, nullptr);
    conf->AddFieldHeader(string, "");
    EXPECT_EQ(RaisedCode([&] { conf->AddFieldHeader(9999, "X-A"); }), Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { conf->AddFieldHeader(number, "X-A"); }), Code(HErrorCode::kMailHeaderFieldType));
    conf->AddFieldHeader(string, "X-Priority");
    conf->AddFieldHeader(text, "Received");
    conf->AddFieldHeader(string, "X-Other");
    // Headers writes each mapping as id, colon, header and a bar, in the order of adding. One
    // field may appear more than once, as the String field does here.
    EXPECT_EQ(Headers(conf), std::to_string(string) + ":X-Priority|" + std::to_string(text) + ":Received|" +
                                 std::to_string(string) + ":X-Other|");
    // With two mappings for the field, X-Priority and X-Other, the one added first is returned. A
    // field without a mapping gives a null pointer, not an empty string.
    EXPECT_STREQ(conf->GetHeaderOfField(string), "X-Priority");
    EXPECT_EQ(conf->GetHeaderOfField(number), nullptr);

    HDBMailRecordConfDraft* draft = Draft();
    draft->AddFieldHeader(0, "X-Zero");
    draft->AddFieldHeader(string, "");
    EXPECT_EQ(RaisedCode([&] { draft->AddFieldHeader(number, "X-A"); }), Code(HErrorCode::kMailHeaderFieldType));
    EXPECT_EQ(Headers(draft), "0:X-Zero|" + std::to_string(string) + ":|");
}

// Draft to library: the rows with id 0 or without a header are dropped, user entries go only
// while they count, the options and the mailbox arrive.
TEST_F(MailRecordConfTest, CopyFromDraftIntoTheLibrary) {
    int32_t from = Field(FieldType::kString);
    int32_t date = Field(FieldType::kDateTime);
    int32_t memo = Field(FieldType::kText);
    HDBMailRecordConfDraft* draft = Draft();
    draft->SetValid(true);
    draft->SetPOP3Server("pop.example.com");
    draft->SetPOP3Port("995");
    draft->SetPOP3Account("box");
    draft->SetPOP3Password("secret");
    draft->SetAPOP(true);
    draft->SetFromFieldID(from);
    draft->SetDateFieldID(date);
    draft->SetReceiveAdmittedAddress(true);
    draft->SetLimittedMailSize(10);
    draft->SetNotDeleteServerMail(true);
    draft->SetDeleteServerMailNotAdmitted(true);
    draft->AddFieldHeader(0, "X-Zero");
    draft->AddFieldHeader(memo, "");
    draft->AddFieldHeader(memo, "Received");
    draft->AddAdmittedAddress("@example.com");
    draft->AddAdmittedUser(ids["suzuki"]);

    HDBMailRecordConf* conf = Conf();
    conf->CopyFrom(*draft);
    EXPECT_TRUE(conf->IsValid());
    EXPECT_STREQ(conf->GetPOP3Server(), "pop.example.com");
    EXPECT_STREQ(conf->GetPOP3Port(), "995");
    EXPECT_STREQ(conf->GetPOP3Account(), "box");
    EXPECT_STREQ(conf->GetPOP3Password(), "secret");
    EXPECT_TRUE(conf->IsAPOP());
    EXPECT_EQ(conf->GetFromFieldID(), from);
    EXPECT_EQ(conf->GetDateFieldID(), date);
    // The draft never had a Subject field, and the copy passes that on as 0 without raising,
    // although 0 names no field.
    EXPECT_EQ(conf->GetSubjectFieldID(), 0);
    EXPECT_TRUE(conf->IsReceiveAdmittedAddress());
    EXPECT_EQ(conf->GetLimittedMailSize(), 10);
    EXPECT_TRUE(conf->IsNotDeleteServerMail());
    EXPECT_TRUE(conf->IsDeleteServerMailNotAdmitted());
    EXPECT_EQ(Headers(conf), std::to_string(memo) + ":Received|");
    EXPECT_EQ(Admitted(conf), "a@example.com|u" + std::to_string(ids["suzuki"]) + "|");

    // A draft whose user entries predate the last connection of the user source hands over
    // its addresses only.
    HDBMailRecordConfDraft* stale = dynamic_cast<HDBMailRecordConfDraft*>(
        GetChildObject(settings, "StaleDraft", 0, HDBMailRecordConfDraft::kClassTag));
    // The entries are built by hand from their class tag, one holding "UID" and one "Address", so
    // nothing on the way checks them or stamps the list. The first letter of the key decides which
    // kind of value is set.
    for (const char* key : {"UID", "Address"}) {
        auto* entry =
            dynamic_cast<HDBMailRecordAdmitted*>(CreateObjectOfClass("DBMailRecordAdmitted", stale->GetAdmitted()));
        ASSERT_TRUE(stale->GetAdmitted()->AddTail(entry));
        if (key[0] == 'U')
            entry->SetProperty(key, ids["suzuki"]);
        else
            entry->SetProperty(key, "b@example.org");
    }
    // The stamp has to come before the connection. The user entry counts only while the list is
    // newer than the last connection of the user source, and this order makes it older.
    StampMTime(stale);
    ConnectAt(60);
    conf->CopyFrom(*stale);
    EXPECT_EQ(Admitted(conf), "ab@example.org|");
}

// A field whose type changed since the draft was made stops the copy with the setter's code;
// what came before it stays set.
TEST_F(MailRecordConfTest, CopyFromStopsAtAFieldOfAnotherType) {
    int32_t from = Field(FieldType::kString);
    int32_t subject = Field(FieldType::kString);
    HDBMailRecordConfDraft* draft = Draft();
    draft->SetPOP3Server("pop.example.com");
    draft->SetFromFieldID(from);
    draft->SetSubjectFieldID(subject);
    draft->SetLimittedMailSize(7);
    // The type changes only after the draft has accepted the field. Set earlier, the draft's own
    // setter could have stopped the test before the copy was reached.
    RetypeField(subject, FieldType::kNumber);
    HDBMailRecordConf* conf = Conf();
    EXPECT_EQ(RaisedCode([&] { conf->CopyFrom(*draft); }), Code(HErrorCode::kMailSubjectFieldType));
    // The copy is not undone when it raises. Server and From come before Subject and are already
    // set, Subject keeps 0, and the size limit comes later and never receives the draft's 7. A
    // caller that catches the code holds half-copied settings.
    EXPECT_STREQ(conf->GetPOP3Server(), "pop.example.com");
    EXPECT_EQ(conf->GetFromFieldID(), from);
    EXPECT_EQ(conf->GetSubjectFieldID(), 0);
    EXPECT_NE(conf->GetLimittedMailSize(), 7);
}

// Library to draft: ids and mappings of fields that vanished become 0 or are dropped.
TEST_F(MailRecordConfTest, CopyFromLibraryIntoTheDraft) {
    int32_t from = Field(FieldType::kString);
    int32_t gone = Field(FieldType::kText);
    int32_t kept = Field(FieldType::kText);
    HDBMailRecordConf* conf = Conf();
    conf->SetPOP3Account("box");
    conf->SetFromFieldID(from);
    conf->SetContentFieldID(gone);
    conf->AddFieldHeader(gone, "X-Gone");
    conf->AddFieldHeader(kept, "X-Kept");
    conf->AddAdmittedAddress("a@example.com");
    // The field must vanish after it was chosen and mapped, because the setters refuse an id
    // without a field.
    DeleteField(gone);
    HDBMailRecordConfDraft* draft = Draft();
    // The draft starts with a valid Content field on purpose. Finding 0 afterwards proves that the
    // copy overwrote it and did not just skip the vanished field.
    draft->SetContentFieldID(kept);
    draft->CopyFrom(*conf);
    EXPECT_STREQ(draft->GetPOP3Account(), "box");
    EXPECT_EQ(draft->GetFromFieldID(), from);
    EXPECT_EQ(draft->GetContentFieldID(), 0);
    EXPECT_EQ(Headers(draft), std::to_string(kept) + ":X-Kept|");
    EXPECT_EQ(Admitted(draft), "aa@example.com|");
}

TEST_F(MailRecordConfTest, AdmittedAddressesAndUsers) {
    HDBMailRecordConf* conf = Conf();
    // Null and blanks are ignored completely: even "MTime" stays unset, so a call that adds
    // nothing does not count as a change of the list.
    conf->AddAdmittedAddress(nullptr);
    conf->AddAdmittedAddress("   ");
    EXPECT_TRUE(conf->HTarget::GetProperty("MTime").IsEmpty());
    // Blanks around an address are cut off and its capitals are kept as typed. Comparison ignores
    // case, so the next spelling is a duplicate and is not added.
    conf->AddAdmittedAddress("  Tanaka@Example.COM ");
    conf->AddAdmittedAddress("tanaka@example.com");  // the same entry in another spelling
    conf->AddAdmittedAddress("@Partner.example");
    conf->AddAdmittedUser(ids["suzuki"]);
    conf->AddAdmittedUser(ids["suzuki"]);
    conf->AddAdmittedUser(ids["nomail"]);  // a blank "Mail" admits nobody
    // No user has this id, and nothing is added for it. With the repeated suzuki and the user
    // without mail also left out, four entries remain of the eight calls from here and above that
    // passed a usable value.
    conf->AddAdmittedUser(4242);
    conf->AddAdmittedUser(ids["sato"]);
    EXPECT_EQ(Admitted(conf), "aTanaka@Example.COM|a@Partner.example|u" + std::to_string(ids["suzuki"]) + "|u" +
                                  std::to_string(ids["sato"]) + "|");
    // The stamp is the time of the request. It is what user entries are later measured against
    // when the user source is connected again.
    EXPECT_EQ(conf->HTarget::GetProperty("MTime").AsInt(), kImportNow);

    struct Case {
        const char* address;
        bool admitted;
    };
    // The import hands the sender over in lower case; capitals in an entry still match.
    for (const Case& c : std::vector<Case>{{"tanaka@example.com", true},
                                           {"x.tanaka@example.com.evil", true},  // a substring match
                                           {"someone@partner.example", true},
                                           {"suzuki@example.com", true},
                                           {"sato@example.com", true},
                                           {"tanaka@example.org", false},
                                           {"", false}}) {
        EXPECT_EQ(conf->IsAdmitted(c.address), c.admitted) << c.address;
    }
    EXPECT_FALSE(conf->IsAdmitted(nullptr));

    HDBMailRecordAdmittedList* list = conf->GetAdmitted();
    // The argument is the id of the entry within the list, not a user id. Entry 0 is the Tanaka
    // address, and since no other entry matches that sender, the next check turns false.
    conf->RemoveAdmitted(static_cast<int32_t>(list->GetIDAt(0)));
    EXPECT_FALSE(conf->IsAdmitted("tanaka@example.com"));
    conf->ClearAdmitted();
    EXPECT_EQ(Admitted(conf), "");
}

// After the user source was connected anew, stored user entries admit nobody and the next change
// of the list drops them; entries added after that count again.
TEST_F(MailRecordConfTest, UserEntriesLapseAfterTheUserSourceChanged) {
    HDBMailRecordConf* conf = Conf();
    conf->AddAdmittedUser(ids["suzuki"]);
    conf->AddAdmittedAddress("a@example.com");
    // The times are what matters: the first entries are stamped at kImportNow, the connection
    // follows them, and the request time of 120 seconds later lies after the connection. Changes
    // made from here on are therefore newer than the connection and count.
    process.system.SetRequestTime(kImportNow + 120);
    ConnectAt(60);
    conf = ReloadedConf();
    EXPECT_FALSE(conf->IsValidAdmittedUser());
    EXPECT_TRUE(conf->GetProperty("IsValidAdmittedUser").IsEmpty());
    EXPECT_FALSE(conf->IsAdmitted("suzuki@example.com"));
    // Lapsed entries are still listed. Only their effect is gone until the list is changed.
    EXPECT_EQ(Admitted(conf), "u" + std::to_string(ids["suzuki"]) + "|aa@example.com|");
    // This call first drops the lapsed suzuki entry and then adds sato. The address stays because
    // it does not depend on the user source. Adding suzuki again now makes a fresh entry, which is
    // why it stands behind sato.
    conf->AddAdmittedUser(ids["sato"]);
    conf->AddAdmittedUser(ids["suzuki"]);
    conf->AddAdmittedAddress("b@example.com");
    EXPECT_EQ(Admitted(conf), "aa@example.com|u" + std::to_string(ids["sato"]) + "|u" +
                                  std::to_string(ids["suzuki"]) + "|ab@example.com|");
    EXPECT_TRUE(conf->IsAdmitted("suzuki@example.com"));
}

TEST_F(MailRecordConfTest, KeptUIDsStaySortedByByteValue) {
    HDBMailRecordConf* conf = Conf();
    for (const char* uid : {"9", "10", "abc", "ABC", "10", "100"}) conf->AddKeptUID(uid);
    // Text order, not number order: "10" is a prefix of "100" and comes first, both sort before
    // "9" because '1' is less than '9', and capitals sort before small letters. The second "10" is
    // not stored again.
    EXPECT_EQ(KeptUIDs(conf), "10|100|9|ABC|abc|");
    EXPECT_TRUE(conf->IsKeptUID("100"));
    // Only a whole UID matches. "1" begins two of the kept entries and is still unknown.
    EXPECT_FALSE(conf->IsKeptUID("1"));
    conf->RemoveKeptUID("9");
    conf->RemoveKeptUID("nothing");
    EXPECT_EQ(KeptUIDs(conf), "10|100|ABC|abc|");
    conf->ClearKeptUIDs();
    EXPECT_EQ(KeptUIDs(conf), "");
    EXPECT_FALSE(conf->IsKeptUID("10"));
}

TEST_F(MailRecordConfTest, ResetAndThePortNumber) {
    int32_t from = Field(FieldType::kString);
    HDBMailRecordConf* conf = Conf();
    conf->SetValid(true);
    conf->SetPOP3Server("pop");
    conf->SetSMTPPassword("smtp");
    conf->SetFromFieldID(from);
    conf->SetLimittedMailSize(5);
    conf->AddFieldHeader(from, "X-A");
    conf->AddAdmittedAddress("a@example.com");
    conf->AddKeptUID("1");
    conf->Reset();
    EXPECT_FALSE(conf->IsValid());
    EXPECT_STREQ(conf->GetPOP3Server(), "");
    // The SMTP password survives, while the POP3 server, the field ids and the three lists are
    // cleared. The size limit goes back to 3072, not to 0.
    EXPECT_STREQ(conf->GetSMTPPassword(), "smtp");
    EXPECT_EQ(conf->GetFromFieldID(), 0);
    EXPECT_TRUE(conf->HTarget::GetProperty("FromFieldID").IsEmpty());
    EXPECT_EQ(conf->GetLimittedMailSize(), 3072);
    EXPECT_EQ(Headers(conf) + Admitted(conf) + KeptUIDs(conf), "");

    struct Port {
        const char* text;
        uint16_t number;
    };
    // The results follow from keeping the low 16 bits of the number and using 110 when they are 0.
    // 65536 leaves 0 and so gives 110, 65646 is 65536 + 110, 65537 leaves 1, and -1 becomes 65535.
    // Text without a number counts as 0.
    for (const Port& p : std::vector<Port>{{"", 110}, {"0", 110}, {"abc", 110}, {"995", 995}, {"65536", 110},
                                           {"65646", 110}, {"65537", 1}, {"-1", 65535}}) {
        conf->SetPOP3Port(p.text);
        EXPECT_EQ(conf->GetPOP3PortNumber(), p.number) << p.text;
    }
}

TEST_F(MailRecordConfTest, WhereTheSettingsLive) {
    // Reading never creates the settings, and a null object is answered with null. Only the
    // GetOrCreate call below makes them.
    EXPECT_EQ(GetMailRecordConf(Inner()), nullptr);
    EXPECT_EQ(GetMailRecordConf(nullptr), nullptr);
    HDBMailRecordConf* conf = GetOrCreateMailRecordConf(Inner());
    ASSERT_NE(conf, nullptr);
    EXPECT_STREQ(conf->GetClassTag(), "DBMailRecordConf");
    // The settings are reached through the library's id or through its inner object, and both ways
    // lead to the same instance.
    EXPECT_EQ(GetMailRecordConf(library), conf);
    EXPECT_EQ(GetOrCreateMailRecordConf(library), conf);
    RemoveMailRecordConf(library);
    EXPECT_EQ(GetMailRecordConf(Inner()), nullptr);
    // A child of another class under the name is not taken for the settings.
    GetChildObject(Inner(), "MailRecord", 0, "Object");
    EXPECT_EQ(GetMailRecordConf(Inner()), nullptr);
    // The child of the other class is neither replaced nor returned. The call raises, so a caller
    // gets either real settings or an error.
    EXPECT_EQ(RaisedCode([&] { GetOrCreateMailRecordConf(Inner()); }), Code(HErrorCode::kObjectMissing));
    for (const char* tag : {"DBMailRecordConf", "DBMailRecordConfDraft", "DBMailRecordFieldConfList",
                            "DBMailRecordFieldConf", "DBMailRecordAdmittedList", "DBMailRecordAdmitted"})
        EXPECT_TRUE(IsClassTagRegistered(tag)) << tag;
}

// The log-in test against Dovecot, and the code of each way it fails.
TEST_F(MailRecordConfTest, TestConnectionAgainstDovecot) {
    mail_servers::Dovecot dovecot;
    // Start returns the reason of a failure as text, so an empty string means the server is up.
    // The assertion ends the test here, as every row needs its port.
    ASSERT_EQ(dovecot.Start(), "");
    HDBMailRecordConf* conf = Conf();
    struct Case {
        const char* name;
        std::string server;
        std::string port;
        const char* password;
        bool apop;
        int32_t code;
    };
    const std::string port = std::to_string(dovecot.Port());
    // A port that was free a moment ago has no listener, which gives the refused connection for
    // the "closed port" row. The password "x" is never tried there, nor for the unknown host,
    // whose ".invalid" name is reserved and does not resolve.
    const std::string closed = std::to_string(mail_servers::FreePort());
    for (const Case& c : std::vector<Case>{
             {"user and password", "127.0.0.1", port, mail_servers::Dovecot::kPassword, false, 0},
             {"apop", "127.0.0.1", port, mail_servers::Dovecot::kPassword, true, 0},
             {"wrong password", "127.0.0.1", port, "wrong", false, Code(HErrorCode::kPop3AccountRefused)},
             {"wrong apop digest", "127.0.0.1", port, "wrong", true, Code(HErrorCode::kPop3AccountRefused)},
             {"closed port", "127.0.0.1", closed, "x", false, Code(HErrorCode::kPop3Unreachable)},
             {"unknown host", "nowhere.invalid", port, "x", false, Code(HErrorCode::kMailHostUnknown)},
         }) {
        SCOPED_TRACE(c.name);
        // The same settings object serves all rows, so each round sets all five values again and
        // nothing of the row before, such as APOP, carries over.
        conf->SetPOP3Server(c.server.c_str());
        conf->SetPOP3Port(c.port.c_str());
        conf->SetPOP3Account(mail_servers::Dovecot::kAccount);
        conf->SetPOP3Password(c.password);
        conf->SetAPOP(c.apop);
        EXPECT_EQ(RaisedCode([&] { conf->TestConnection(); }), c.code);
    }
}

}  // namespace
}  // namespace importtest
