// A whole notification mail as it leaves for the server: the writer's subject and body and the
// notification fields put into an SMTP message, sent to a scripted server, and read back as a
// mail reader reads it (fields in order, the digest, the Japanese subject and body through
// iso-2022-jp), with hostile values that must add no field and no recipient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mail_data.h"
#include "mail/notification_mail_writer.h"
#include "model/library_entries.h"
#include "tests/mail/notify/notify_fixture.h"
#include "tests/mail/smtp_peer.h"
#include "tests/server/test_env.h"
#include "tktools/digest.h"

namespace notifytest {
namespace {

using T = FieldType;

class MailTextTest : public NotifyTest {
protected:
    ScopedCgiEnv env{{"SCRIPT_NAME", "/cgi/db"}, {"SERVER_NAME", "host"}, {"SERVER_PORT", "80"}};
};

// The decoded value of a field of the mail text.
std::string DecodedField(CMailData& mail, const char* name) {
    CMailBuffer out;
    mail.GetDecodedHeader(name, out);
    return out.GetText();
}

TEST_F(MailTextTest, SentAsAReaderReadsIt) {
    const int32_t name = Id(Field(T::kString, Sjis("氏名")));
    const int32_t note = Id(Field(T::kText, Sjis("備考")));
    HRecord* record = CreateRecordInDatabase(Inner(), 12);
    // Values that try to start header fields of their own, and a token of another field.
    record->SetValue(name, Text(Sjis("山田") + "\r\nBcc: x@y %" + std::to_string(note) + "F"));
    record->SetValue(note, Text(Sjis("一行目") + "\r\nBcc: evil@example.com\n" + Sjis("二行目")));
    LogIn("sato");
    HDBNotificationCondition* condition = Condition(NotificationConditionType::kEdited);
    condition->SetSubject(("[%L] %E No.%R %" + std::to_string(name) + "F").c_str());
    condition->SetEvent(1);
    condition->SetRecord(1);
    condition->AddFieldId(note);
    condition->SetFooter(Sjis("配信停止は管理者へ").c_str());

    HDBNotificationMailWriter writer(NotificationEvent::kEdited, *condition);
    writer.SetDatabaseId(library);
    writer.SetRecordNumber(12);
    HString subject, body, link;
    writer.MakeSubject(subject);
    writer.MakeBody(body);
    writer.MakeURL(link);

    SmtpPeer peer;
    CSmtpClient client;
    ASSERT_EQ(client.SetServer("127.0.0.1", peer.Port()), 1);
    ASSERT_EQ(client.SetFrom("notify@example.com"), 1);
    for (const char* to : {"a@example.com", "b@example.com"}) ASSERT_EQ(client.AddTo(to), 1);
    ASSERT_EQ(client.SetSubject(subject.GetText()), 1);
    ASSERT_EQ(client.SetBody(body.GetText(), "text/plain"), 1);
    ASSERT_EQ(client.SetMailer("Torvik Tolva 8.1"), 1);
    HSmtpHeaderTarget target(client);
    HMailHeaderCreator creator(target);
    AddNotificationHeaders(creator, link.GetText(), "0123abcd", kNotifyNow, Sjis("佐藤\r\nBcc: y@z").c_str());
    CMailBuffer copy;
    ASSERT_EQ(client.Send(&copy), 1);
    const std::string heard = peer.Heard();
    const std::string text(copy.GetText(), copy.GetLength());

    // Two recipients, both in To, and no other envelope recipient.
    size_t rcpt = 0;
    for (size_t at = heard.find("RCPT TO:"); at != std::string::npos; at = heard.find("RCPT TO:", at + 1)) ++rcpt;
    EXPECT_EQ(rcpt, 2u) << heard;
    const size_t headEnd = text.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = text.substr(0, headEnd + 2);
    EXPECT_EQ(head.find("\r\nBcc:"), std::string::npos) << head;
    EXPECT_EQ(head.find("\nBcc:"), std::string::npos);
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1))
        EXPECT_EQ(head[at - 1], '\r') << "a bare LF in the header at " << at;

    // The notification fields in their order, each once.
    size_t last = 0;
    for (const char* field : {"X-Torvik-Notify-App-Name: Torvik Tolva\r\n", "X-Torvik-Notify-App-Ver: 8.1.2\r\n",
                              "X-Torvik-Notify-App-URL: http://host/cgi/db?page=DBRecord&did=",
                              "X-Torvik-Notify-App-UniqueID: 0123abcd\r\n",
                              "X-Torvik-Notify-Date: Mon, 14 Dec 2026 12:34:56 +0900\r\n", "X-Torvik-Notify-Name: ",
                              "X-Torvik-Notify-Digest: "}) {
        size_t at = head.find(field);
        ASSERT_NE(at, std::string::npos) << field << "\n" << head;
        EXPECT_GT(at, last) << field;
        EXPECT_EQ(head.find(field, at + 1), std::string::npos) << field;
        last = at;
    }

    CMailData mail;
    ASSERT_EQ(mail.SetSource(text.data(), text.size(), kMailModeSjis), 1);
    // The digest over the values as they went out, the name with its line break made blanks.
    const std::string running = "Torvik Tolva-8.1.2-" + std::string(link.GetText()) + "-0123abcd-" +
                                "Mon, 14 Dec 2026 12:34:56 +0900-" + Sjis("佐藤") + "  Bcc: y@z-";
    EXPECT_EQ(creator.GetRunningText(), running);
    HString digest;
    const std::string keyed = running + HMailHeaderCreator::kDigestKey;
    MD5Hex(digest, keyed.data(), static_cast<int32_t>(keyed.size()));
    EXPECT_EQ(DecodedField(mail, "X-Torvik-Notify-Digest"), digest.GetText());
    EXPECT_EQ(DecodedField(mail, "X-Torvik-Notify-Name"), Sjis("佐藤") + "  Bcc: y@z");

    // The subject is one field: the library, the event, the number and the value, whose own
    // token is not replaced and whose line break became blanks.
    const std::string expectedSubject = "[" + Sjis("顧客") + "] " + Sjis("レコード編集") + " No.12 " + Sjis("山田") +
                                         "  Bcc: x@y %" + std::to_string(note) + "F";
    EXPECT_EQ(DecodedField(mail, "Subject"), expectedSubject);
    CMailBuffer type;
    mail.GetHeaderParameter("Content-Type", "charset", type);
    EXPECT_STREQ(type.GetText(), "iso-2022-jp");
    CMailBuffer decoded;
    ASSERT_EQ(mail.GetBodyText(decoded, false), 1);
    const std::string who = "2026/12/14 12:34" + Sjis(" に ") + "sato" + Sjis(" さんが");
    EXPECT_EQ(std::string(decoded.GetText(), decoded.GetLength()),
              who + "\r\n" + Sjis("「顧客」のレコード(No.12)を編集しました") + "\r\n\r\n" + Sjis("レコード内容:") +
                  "\r\n[" + Sjis("備考") + "]\r\n" + Sjis("一行目") + "\r\nBcc: evil@example.com\r\n" +
                  Sjis("二行目") + "\r\n\r\n\r\n" + Sjis("配信停止は管理者へ"));
}

}  // namespace
}  // namespace notifytest
