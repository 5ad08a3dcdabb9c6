// The notification mail writer against Shift_JIS texts written out here: the subject's tokens,
// cut values and literal percent signs, every event sentence and every operator sentence, the
// body's parts, and the header fields with their cut, encoding, digest and date.
#include "mail/notification_mail_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mail/mail_data.h"
#include "mail/mail_text.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/record_comments.h"
#include "model/relations.h"
#include "tests/mail/notify/notify_fixture.h"
#include "tests/server/test_env.h"
#include "tests/support/python_oracle.h"

namespace notifytest {
namespace {

using T = FieldType;
using C = NotificationConditionType;
using E = NotificationEvent;

// Gives each writer test one library with three fields and record 12, in which only name and
// amount have values. A test builds a condition and a writer for an event, hands the writer the
// ids, and compares its Shift_JIS text through the three helpers. The request time and the
// logged-in user feed the who-line, so changing either here or in the base changes most expected
// sentences.
class WriterTest : public NotifyTest {
protected:
    // The base runs first because it opens the store for writing and makes the library that
    // Field() and Inner() use. The record's number is fixed at 12 because the expected texts spell
    // it out.
    void SetUp() override {
        NotifyTest::SetUp();
        name = Id(Field(T::kString, Sjis("氏名")));
        amount = Id(Field(T::kNumber, Sjis("金額"), {{"Unit", Text(Sjis("円"))}}));
        check = Id(Field(T::kBoolean, Sjis("確認")));
        HRecord* record = CreateRecordInDatabase(Inner(), 12);
        record->SetValue(name, Text(Sjis("山田")));
        record->SetValue(amount, LongValue(1200));
        LogIn("sato");
    }
    // The who-line of the request: its date and time and sato.
    std::string Who() { return "2026/12/14 12:34" + Sjis(" に ") + "sato" + Sjis(" さんが") + "\n"; }
    // The result is copied into a std::string before the local HString is destroyed, so callers
    // may keep it.
    std::string Subject(HDBNotificationMailWriter& writer) {
        HString out;
        return writer.MakeSubject(out).GetText();
    }
    std::string Body(HDBNotificationMailWriter& writer) {
        HString out;
        return writer.MakeBody(out).GetText();
    }
    // Only the who-line and the event sentence, without the link, values, comment and footer that
    // MakeBody can add.
    std::string Block(HDBNotificationMailWriter& writer) {
        HString out;
        return writer.GetEventText(out).GetText();
    }

    ScopedCgiEnv env{{"SCRIPT_NAME", "/cgi/db"}, {"SERVER_NAME", "host"}, {"SERVER_PORT", "80"}};
    // Ids only: making a relation or a comment commits the library, and its objects are gone.
    int32_t name = 0;
    int32_t amount = 0;
    // Record 12 has no value for this field, which lets BodyParts show how an unset field is
    // listed.
    int32_t check = 0;
};

// One condition serves all rounds, and each round replaces its subject. The first table covers the
// library, event and record tokens, the second the field tokens, and the last check the library
// name.
TEST_F(WriterTest, SubjectTokens) {
    HDBNotificationCondition* condition = Condition(C::kEdited);
    const std::string libraryName = Sjis("顧客");
    struct Case {
        const char* subject;
        E event;
        int32_t record;
        std::string expected;
    };
    const std::string nameToken = "%" + std::to_string(name) + "F";
    const std::string amountToken = "%" + std::to_string(amount) + "F";
    // Record number 0 makes %R empty, so "No.%R" ends as "No.". There is no escape for a percent
    // sign: in "%%L 100%" the first sign stands as it is, the %L after it is replaced, and the
    // sign at the end stays. An unknown token such as %X is also left alone.
    const std::vector<Case> cases = {
        {"[%L] %E No.%R", E::kEdited, 12, "[" + libraryName + "] " + Sjis("レコード編集") + " No.12"},
        {"[%L] %E No.%R", E::kAllDeleted, 0, "[" + libraryName + "] " + Sjis("レコード一括削除") + " No."},
        {"%%L 100%", E::kEdited, 12, "%" + libraryName + " 100%"},
        {"%X%", E::kEdited, 12, "%X%"},
        {"", E::kEdited, 12, ""},
    };
    for (const Case& c : cases) {
        condition->SetDraft(true);
        condition->SetSubject(c.subject);
        HDBNotificationMailWriter writer(c.event, *condition);
        writer.SetDatabaseId(library);
        writer.SetRecordNumber(c.record);
        EXPECT_EQ(Subject(writer), c.expected) << c.subject;
    }

    // Field tokens: the value cut to 20 bytes and "...", a double-byte character at the cut kept
    // whole, nothing without a record, a token of no field kept, and a value or library name
    // holding a token written as it is.
    struct Token {
        HValue value;
        std::string subject;
        int32_t record;
        std::string expected;
    };
    // 25 letters, five over the limit: the cut leaves a to t and appends the dots.
    const std::string long25 = "abcdefghijklmnopqrstuvwxy";
    // 19 + 2 + 2 = 23 bytes. Byte 20 is the first half of the first wide character, so the cut
    // moves to 21 bytes to keep it whole, and the second wide character is dropped.
    const std::string wide = std::string(19, 'a') + Sjis("あい");
    // A field id with a leading zero is not a token, so "%0" before the id stays as written. In
    // the fifth row the name's value is itself the amount token: it must come out literally while
    // the real amount token behind the slash becomes 1200 with its unit, which proves that
    // inserted text is not scanned again.
    const std::vector<Token> tokens = {
        {Text(long25), "<" + nameToken + ">", 12, "<abcdefghijklmnopqrst...>"},
        {Text(wide), nameToken, 12, std::string(19, 'a') + Sjis("あ") + "..."},
        {Text(long25), nameToken, 0, ""},
        {Text(long25), "%0" + std::to_string(name) + "F %999F", 12, "%0" + std::to_string(name) + "F %999F"},
        {Text(amountToken), nameToken + "/" + amountToken, 12, amountToken + "/1200" + Sjis("円")},
        {Text("x"), "%" + nameToken, 12, "%x"},
        {Text(std::string(1 << 20, 'y')), nameToken, 12, std::string(20, 'y') + "..."},
        {Text("abc\x82"), nameToken, 12, "abc\x82"},  // a lead byte at the end stays one byte
    };
    for (const Token& t : tokens) {
        // The record is looked up again and given this round's value before the writer is asked,
        // and the value remains there for the rounds and checks that follow.
        AsRecord(GetRecord(Inner(), 12))->SetValue(name, t.value);
        condition->SetSubject(t.subject.c_str());
        HDBNotificationMailWriter writer(E::kEdited, *condition);
        writer.SetDatabaseId(library);
        writer.SetRecordNumber(t.record);
        EXPECT_EQ(Subject(writer), t.expected) << t.subject;
    }
    // The record number is set below so that the token inside the name could be resolved. If %L
    // were expanded before the field tokens in a second pass, the value left by the last round
    // would appear here.
    GetDatabaseEntry(library)->SetProperty("Name", ("Sales " + nameToken).c_str());
    condition->SetSubject("%L");
    HDBNotificationMailWriter renamed(E::kEdited, *condition);
    renamed.SetDatabaseId(library);
    renamed.SetRecordNumber(12);
    EXPECT_EQ(Subject(renamed), "Sales " + nameToken) << "a token in the library name stays";
}

// The relation and the comment are made before any condition, since both commit the library and a
// condition pointer taken earlier would be dangling. Ids survive that, so the table and its
// lambdas hold nothing else.
TEST_F(WriterTest, EventSentences) {
    const int32_t other = MakeLibrary(Sjis("仕入先").c_str());
    const int32_t key = Id(Field(T::kString, "Key"));
    const int32_t otherKey = Id(Field(T::kString, "Key", {}, other));
    // The two Key fields exist only to give the relation its ends; the re-lookup sentence shows
    // the relation's name, not theirs.
    const int32_t relation = CreateFieldRelation(Sjis("取引先").c_str(), library, key, other, otherKey, 0, 0, 0);
    ToggleRecordComments(library);
    const int32_t comment = AddRecordComment(library, 12, Sjis("至急").c_str());
    struct Case {
        const char* what;
        E event;
        C type;
        // Applies the settings that only this event needs; nullptr where the library and record
        // number are enough.
        std::function<void(HDBNotificationMailWriter&)> set;
        std::string sentence;  // without the who-line; "" for an empty block
    };
    // A replacement has three wordings: value mode 1 with a field names only the new text, a field
    // without that mode names old and new text, and no field at all means every field. An id that
    // finds no field, relation or comment empties the block. In the "field updated" row the event
    // is a plain edit, so the sentence there comes from the condition's type.
    const std::vector<Case> cases = {
        {"added", E::kAdded, C::kAdded, nullptr, Sjis("「顧客」にレコード(No.12)を追加しました")},
        {"edited", E::kEdited, C::kEdited, nullptr, Sjis("「顧客」のレコード(No.12)を編集しました")},
        {"deleted", E::kDeleted, C::kDeleted, nullptr, Sjis("「顧客」のレコード(No.12)を削除しました")},
        {"all deleted", E::kAllDeleted, C::kDeleted, nullptr, Sjis("「顧客」のレコードを一括削除しました")},
        {"set to a value", E::kReplaced, C::kEdited,
         [&](HDBNotificationMailWriter& w) {
             w.SetFieldId(name);
             w.SetValueMode(1);
             w.SetNewText("B");
             w.SetCount(3);
         },
         Sjis("「顧客」の「氏名」フィールドで「B」に 3 個変更しました")},
        {"replaced in a field", E::kReplaced, C::kEdited,
         [&](HDBNotificationMailWriter& w) {
             w.SetFieldId(name);
             w.SetOldText("A");
             w.SetNewText("B");
             w.SetCount(4);
         },
         Sjis("「顧客」の「氏名」フィールドで「A」を「B」に 4 個置換しました")},
        {"replaced everywhere", E::kReplaced, C::kEdited,
         [&](HDBNotificationMailWriter& w) {
             w.SetOldText("A");
             w.SetNewText("B");
             w.SetCount(5);
         },
         Sjis("「顧客」の全フィールドで「A」を「B」に 5 個置換しました")},
        {"replaced in a deleted field", E::kReplaced, C::kEdited,
         [&](HDBNotificationMailWriter& w) { w.SetFieldId(987654); }, ""},
        {"re-lookup", E::kReLookup, C::kEdited, [&](HDBNotificationMailWriter& w) { w.SetRelationId(relation); },
         Sjis("「顧客」で再ルックアップ「取引先」を実行しました")},
        {"re-lookup of no relation", E::kReLookup, C::kEdited,
         [&](HDBNotificationMailWriter& w) { w.SetRelationId(987654); }, ""},
        {"CSV import", E::kCsvImport, C::kAdded, [&](HDBNotificationMailWriter& w) { w.SetCount(7); },
         Sjis("「顧客」へ CSV ファイルを読み込みました(7 レコード)")},
        {"copy", E::kCopy, C::kAdded,
         [&](HDBNotificationMailWriter& w) {
             w.SetOtherDatabaseId(other);
             w.SetCount(2);
         },
         Sjis("「仕入先」から「顧客」へレコードをコピーしました(2 レコード)")},
        {"mail import", E::kMailImport, C::kAdded, [&](HDBNotificationMailWriter& w) { w.SetCount(1); },
         Sjis("「顧客」へメールを読み込みました(1 レコード)")},
        {"field updated", E::kEdited, C::kFieldUpdated, nullptr,
         Sjis("「顧客」:レコード(No.12)の\nフィールド「氏名」を更新しました")},
        {"comment", E::kComment, C::kComment, [&](HDBNotificationMailWriter& w) { w.SetCommentNumber(comment); },
         Sjis("「顧客」のレコード(No.12)にコメント(No.1)を追加しました")},
        {"comment gone", E::kComment, C::kComment, [&](HDBNotificationMailWriter& w) { w.SetCommentNumber(99); }, ""},
    };
    for (const Case& c : cases) {
        // The id given here is the condition's own field, which the "field updated" sentence
        // names. It is separate from the writer's SetFieldId, which the replacement rows set.
        HDBNotificationCondition* condition = Condition(c.type, name);
        HDBNotificationMailWriter writer(c.event, *condition);
        writer.SetDatabaseId(library);
        // Events that concern one record get number 12, the others 0. The comparison depends on
        // the enum's order: an event inserted before kDeleted would also be given a record.
        writer.SetRecordNumber(c.event <= E::kDeleted || c.event == E::kComment ? 12 : 0);
        // An empty std::function throws when called, so rows without settings are skipped.
        if (c.set) c.set(writer);
        EXPECT_EQ(Block(writer), c.sentence.empty() ? "" : Who() + c.sentence + "\n") << c.what;
    }

    // The field of a kind-9 condition deleted: the whole block, who-line included, is empty.
    HDBNotificationCondition* gone = Condition(C::kFieldUpdated, 987654);
    HDBNotificationMailWriter writer(E::kEdited, *gone);
    writer.SetDatabaseId(library);
    writer.SetRecordNumber(12);
    EXPECT_EQ(Block(writer), "");
}

// Twelve operators, each under an added and an edited record. The number field is used for all of
// them, even the date and check-box operators, because the wording follows the operator and not
// the field's type.
TEST_F(WriterTest, FieldValueSentenceForEveryOperator) {
    const std::string head = Sjis("「顧客」:レコード(No.12)の\nフィールド「金額」");
    // The comparison value 1200 is shown the way the field shows it, with its unit.
    const std::string value = Sjis("「1200円」");
    struct Case {
        const char* expr;
        std::string tail;
    };
    // The last two operators take no value: their sentences leave it out although the loop sets
    // one on the condition.
    const std::vector<Case> cases = {
        {"CO", Sjis("に") + value + Sjis("を含む値を設定しました")},
        {"NC", Sjis("に") + value + Sjis("を含まない値を設定しました")},
        {"EQ", Sjis("に") + value + Sjis("と同じ値を設定しました")},
        {"NE", Sjis("に") + value + Sjis("と異なる値を設定しました")},
        {"AE", Sjis("に") + value + Sjis("以降の値を設定しました")},
        {"BE", Sjis("に") + value + Sjis("以前の値を設定しました")},
        {"GR", Sjis("に") + value + Sjis("より大きい値を設定しました")},
        {"GE", Sjis("に") + value + Sjis("以上の値を設定しました")},
        {"LT", Sjis("に") + value + Sjis("より小さい値を設定しました")},
        {"LE", Sjis("に") + value + Sjis("以下の値を設定しました")},
        {"ON", Sjis("をチェック済みにしました")},
        {"NO", Sjis("を未チェックにしました")},
    };
    // Both events must give the same sentence, as a field-value condition reports the value that
    // was set and not whether the record was added or edited.
    for (E event : {E::kAdded, E::kEdited}) {
        for (const Case& c : cases) {
            HDBNotificationCondition* condition = Condition(C::kFieldValue, amount);
            condition->SetExpr(c.expr);
            condition->SetValue(LongValue(1200));
            HDBNotificationMailWriter writer(event, *condition);
            writer.SetDatabaseId(library);
            writer.SetRecordNumber(12);
            EXPECT_EQ(Block(writer), Who() + head + c.tail + "\n") << c.expr;
            HString subject;
            // The subject is changed after the writer was built, so this also relies on the writer
            // reading the condition when MakeSubject runs. For this type %E is the same phrase
            // under both events.
            condition->SetSubject("%E");
            EXPECT_EQ(std::string(writer.MakeSubject(subject).GetText()), Sjis("指定レコード値"));
        }
    }
    // A day span is written as its count and unit.
    HDBField* due = Field(T::kDate, Sjis("期日"));
    HDBNotificationCondition* span = Condition(C::kFieldValue, Id(due));
    // The text "DaySpan" marks the value as a span and does not appear in the sentence itself. The
    // count 3 with "DB" is written as 3日前, and "BE" then adds its usual ending.
    span->SetValue(Text("DaySpan"));
    span->SetDaySpanValue(3);
    span->SetDaySpanExpr("DB");
    span->SetExpr("BE");
    HDBNotificationMailWriter writer(E::kAdded, *span);
    writer.SetDatabaseId(library);
    writer.SetRecordNumber(12);
    EXPECT_EQ(Block(writer), Who() + Sjis("「顧客」:レコード(No.12)の\nフィールド「期日」に「3日前」以前の値を設定しました\n"));
}

// First a condition with every part switched off, then one with all four on, and last the same
// condition for an event that has no single record.
TEST_F(WriterTest, BodyParts) {
    // The base address of the links is kept under the root object. It ends in "?", so the writer's
    // query string follows it directly.
    GetOrCreateChild(GetDBRoot(), "MailNotifyURL", "Object")->SetProperty("NotifyURL", 1);
    GetDBRoot()->GetObject("MailNotifyURL")->SetProperty("NotifyURLString", "https://mail.example/db?");
    HDBNotificationCondition* condition = Condition(C::kComment);
    condition->SetFooter("-- footer");
    HDBNotificationMailWriter none(E::kComment, *condition);
    none.SetDatabaseId(library);
    none.SetRecordNumber(12);
    EXPECT_EQ(Body(none), "\n-- footer") << "no switch set";

    condition->SetEvent(1);
    condition->SetURL(1);
    condition->SetRecord(1);
    condition->SetRecordComment(1);
    // The body lists fields in the order they are added here, amount before name, and not in the
    // order they were created.
    condition->AddFieldId(amount);
    condition->AddFieldId(987654);  // deleted: left out
    condition->AddFieldId(name);
    condition->AddFieldId(check);
    // Taken before the comment is added, because the pointer cannot be used afterwards.
    const int32_t conditionId = Id(condition);
    ToggleRecordComments(library);
    const int32_t comment = AddRecordComment(library, 12, Sjis("至急\n確認").c_str());
    // Adding the comment notified and released the library: the condition is fetched again.
    condition = Conditions()->GetCondition(conditionId);
    // The writer below dereferences the condition, so a failed lookup must end the test here.
    ASSERT_NE(condition, nullptr);
    HDBNotificationMailWriter all(E::kComment, *condition);
    all.SetDatabaseId(library);
    all.SetRecordNumber(12);
    all.SetCommentNumber(comment);
    const std::string url = "https://mail.example/db?page=DBRecord&did=" + std::to_string(library) + "&rid=12";
    // Each field is its name in brackets, its value, a line end and an empty line. The unset check
    // field therefore gives "]" followed by three line ends, and one more comes before the comment
    // heading. The line break inside the comment is kept, and the footer starts on a new line.
    EXPECT_EQ(Body(all), Who() + Sjis("「顧客」のレコード(No.12)にコメント(No.1)を追加しました") + "\n" + url + "\n" + "\n" + Sjis("レコード内容:") + "\n[" +
                             Sjis("金額") + "]\n1200" + Sjis("円") + "\n\n[" + Sjis("氏名") + "]\n" + Sjis("山田") +
                             "\n\n[" + Sjis("確認") + "]\n\n\n" + "\n" + Sjis("コメント内容:") + "\n" +
                             Sjis("至急\n確認") + "\n-- footer");

    // Events about many records link the library and list no values; a guest is named.
    process.system.SetLoginUser(nullptr, "");
    // All four switches are still on and the condition is still of the comment type, yet the
    // sentence follows the event. Without a record number the link opens the DBView page and has
    // no rid.
    HDBNotificationMailWriter many(E::kAllDeleted, *condition);
    many.SetDatabaseId(library);
    EXPECT_EQ(Body(many), "2026/12/14 12:34" + Sjis(" に ログイン前ユーザー さんが") + "\n" +
                              Sjis("「顧客」のレコードを一括削除しました") + "\n" +
                              "https://mail.example/db?page=DBView&did=" + std::to_string(library) + "\n" +
                              "\n-- footer");
}

// ---- Header fields ----

// What the message was given, in order.
class RecordedMessage : public HMailHeaderTarget {
public:
    // Adds the "X-" itself, so the tests look fields up under the prefixed name. The value is
    // stored exactly as the creator passed it, after cutting and encoding.
    int AddHeader(const char* name, const char* value) override {
        fields.emplace_back(std::string("X-") + name, value);
        return 1;
    }
    int GetHeaderEncoding() override { return kMailHeaderJis; }
    // The same mode that Decoded reads with, so a value can be compared after a round trip.
    int GetCharsetMode() override { return kMailModeSjis; }
    std::vector<std::pair<std::string, std::string>> fields;
};

// The value of a header field as a mail reader decodes it back into Shift_JIS.
std::string Decoded(const std::string& name, const std::string& value) {
    // A whole message reduced to one header field; the empty line ends the header so that the
    // parser finds the field complete.
    std::string text = name + ": " + value + "\r\n\r\n";
    CMailData mail;
    mail.SetSource(text.data(), text.size(), kMailModeSjis);
    CMailBuffer out;
    mail.GetDecodedHeader(name.c_str(), out);
    return out.GetText();
}

using HeaderTest = ::testing::Test;

// Follows values through the creator: line breaks become spaces, the value is cut to 128 bytes,
// the result joins the running text, and 8-bit text is encoded for the message. The digest is
// added last because it covers the running text collected so far.
TEST_F(HeaderTest, CutEncodedAndDigested) {
    RecordedMessage message;
    HMailHeaderCreator creator(message);
    // 127 + 2 + 1 = 130 bytes, with the wide character across the 128-byte limit. Unlike the
    // subject's cut, which runs over to finish a character, this one stops short at 127.
    const std::string wide = std::string(127, 'a') + Sjis("あ") + "b";
    // CR and LF each become one space, so "Bcc:" stays inside the value instead of starting a
    // header field. The two leading spaces must survive the encoding.
    const std::string name = "  " + Sjis("山田") + "\r\nBcc: x@y";
    EXPECT_EQ(creator.AddHeader("Torvik-Notify-App-Name", "Torvik Tolva"), 1);
    EXPECT_EQ(creator.AddHeader("Long", std::string(200, 'z').c_str()), 1);
    EXPECT_EQ(creator.AddHeader("Wide", wide.c_str()), 1);
    // Returning 0 means nothing was added: an empty value, a null value and an empty name leave
    // neither a field nor a separator in the running text.
    EXPECT_EQ(creator.AddHeader("Empty", ""), 0);
    EXPECT_EQ(creator.AddHeader("Null", nullptr), 0);
    EXPECT_EQ(creator.AddHeader("", "x"), 0);
    EXPECT_EQ(creator.AddHeader("Torvik-Notify-Name", name.c_str()), 1);
    EXPECT_EQ(creator.AddDigestHeader(), 1);
    // Hostile sizes and broken Shift_JIS: one field each, cut, never a line of its own.
    RecordedMessage hostile;
    HMailHeaderCreator second(hostile);
    EXPECT_EQ(second.AddHeader("Huge", std::string(1 << 20, '\r').c_str()), 1);
    EXPECT_EQ(second.AddHeader("Broken", "ab\x82"), 1);
    // Ends the test before the indexes below could run past the vector.
    ASSERT_EQ(hostile.fields.size(), 2u);
    EXPECT_EQ(hostile.fields[0].second, std::string(128, ' '));
    EXPECT_EQ(hostile.fields[1].second.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(hostile.fields[1].second.find("=?"), std::string::npos);

    ASSERT_EQ(message.fields.size(), 5u) << "the empty value added nothing";
    EXPECT_EQ(message.fields[0], (std::pair<std::string, std::string>{"X-Torvik-Notify-App-Name", "Torvik Tolva"}));
    EXPECT_EQ(message.fields[1].second, std::string(128, 'z'));
    EXPECT_EQ(message.fields[2].second, std::string(127, 'a')) << "a lead byte at 127 stops the cut before it";
    const std::string& encoded = message.fields[3].second;
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(encoded.find("=?"), std::string::npos) << "8-bit text goes out as encoded words";
    EXPECT_EQ(Decoded("X-Torvik-Notify-Name", encoded), "  " + Sjis("山田") + "  Bcc: x@y");
    // Each value stands here after cutting and replacing line breaks but before encoding, followed
    // by "-". The digest's own value is not part of it, although the text is read after the digest
    // was added.
    const std::string running = "Torvik Tolva-" + std::string(128, 'z') + "-" + std::string(127, 'a') + "-" +
                                Sjis("山田") + "  Bcc: x@y-";
    EXPECT_EQ(creator.GetRunningText(), running);

    // The digest recomputed by python's hashlib over the running text and the key.
    std::string hex;
    // The loop variable is unsigned so that bytes from 0x80 up print as two digits; a negative
    // char would be widened to a longer number and cut short by the buffer.
    for (unsigned char c : running + HMailHeaderCreator::kDigestKey) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // Passed as hex digits so that Shift_JIS bytes and spaces reach python unchanged by the
    // command line.
    auto rows = oracle::Rows("-c \"import hashlib,sys; print(hashlib.md5(bytes.fromhex(sys.argv[1])).hexdigest())\" " + hex);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(message.fields[4], (std::pair<std::string, std::string>{"X-Torvik-Notify-Digest", rows[0][0]}));
}

// AddNotificationHeaders adds all fields, the digest included, so its order fixes the running
// text. This fixture has no zone of its own, hence the one set here for the date.
TEST_F(HeaderTest, NotificationFieldsInOrder) {
    ScopedZone zone("JST-9");
    struct Case {
        const char* link;
        const char* user;
        std::vector<std::string> names;
        std::string running;
    };
    const std::string date = "Mon, 14 Dec 2026 12:34:56 +0900";
    // An empty link drops the App-URL field and its part of the running text, while a null user
    // still gives a Name field, holding the guest's name.
    const std::vector<Case> cases = {
        {"http://host/db?page=DBView&did=1", "sato",
         {"App-Name", "App-Ver", "App-URL", "App-UniqueID", "Date", "Name", "Digest"},
         "Torvik Tolva-8.1.2-http://host/db?page=DBView&did=1-0123abcd-" + date + "-sato-"},
        {"", nullptr,
         {"App-Name", "App-Ver", "App-UniqueID", "Date", "Name", "Digest"},
         "Torvik Tolva-8.1.2-0123abcd-" + date + "-" + Sjis("ログイン前ユーザー") + "-"},
    };
    for (const Case& c : cases) {
        RecordedMessage message;
        HMailHeaderCreator creator(message);
        AddNotificationHeaders(creator, c.link, "0123abcd", kNotifyNow, c.user);
        std::vector<std::string> names;
        // Leaves just the part that differs; substr throws if a field name is shorter than the
        // prefix.
        for (const auto& field : message.fields) names.push_back(field.first.substr(std::strlen("X-Torvik-Notify-")));
        EXPECT_EQ(names, c.names) << c.link;
        EXPECT_EQ(creator.GetRunningText(), c.running);
        EXPECT_EQ(message.fields[1].second, "8.1.2");
    }
}

// The offset must be the one valid at the given moment, not the zone's standard offset or today's.
TEST_F(HeaderTest, DateInTheZoneOfTheMoment) {
    struct Case {
        const char* zone;
        time_t when;
        const char* text;
    };
    // In these zone strings the sign is reversed: "JST-9" is nine hours ahead, +0900. 160 days
    // before the fixed time is 7 July 03:34:56 UTC, when daylight time applies, so the New York
    // rule gives -0400 and the evening of 6 July. The half-hour zones check the minutes on both
    // sides of zero, as in 03:34:56 less 3:30 giving 00:04:56.
    const Case cases[] = {
        {"JST-9", kNotifyNow, "Mon, 14 Dec 2026 12:34:56 +0900"},
        {"UTC0", kNotifyNow, "Mon, 14 Dec 2026 03:34:56 +0000"},
        {"EST5EDT,M3.2.0,M11.1.0", kNotifyNow, "Sun, 13 Dec 2026 22:34:56 -0500"},
        {"EST5EDT,M3.2.0,M11.1.0", kNotifyNow - 160 * 86400, "Mon, 06 Jul 2026 23:34:56 -0400"},
        {"IST-5:30", kNotifyNow, "Mon, 14 Dec 2026 09:04:56 +0530"},
        {"NST3:30", kNotifyNow, "Mon, 14 Dec 2026 00:04:56 -0330"},
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        RecordedMessage message;
        HMailHeaderCreator creator(message);
        EXPECT_EQ(creator.AddDateHeader(c.when), 1);
        ASSERT_EQ(message.fields.size(), 1u);
        EXPECT_EQ(message.fields[0].first, "X-Torvik-Notify-Date");
        EXPECT_EQ(message.fields[0].second, c.text) << c.zone;
        // The date joins the running text like any other value, so a digest added later covers it.
        EXPECT_EQ(creator.GetRunningText(), std::string(c.text) + "-");
    }
}

}  // namespace
}  // namespace notifytest
