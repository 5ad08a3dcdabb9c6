// The notification mail: its subject and plain-text body, composed from one condition and one
// change of records, and the notification header fields with their digest. Texts are Shift_JIS;
// line breaks in the body are bare LF, which the transport sends as CR LF.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_text.h"
#include "mail/notification_conditions.h"
#include "mail/smtp_client.h"
#include "query/search_dates.h"
#include "tktools/cfxstring.h"

class HDBField;
class HObject;

// Added, edited and comment written: the events whose record still exists, whose mail names it
// and links to its page.
bool IsAboutOneRecord(NotificationEvent event);

// What a mail writer needs to know about the change is asked through the pure operations; the
// others compose. A library that does not exist raises kObjectMissing from the first look-up
// of its name; a missing field, relation, record or comment only empties the part that needs it.
class HDBMailWriter {
public:
    virtual ~HDBMailWriter() = default;

    // The subject from the template: "%L" the library name, "%R" the record number (1 to
    // 999999999, nothing otherwise), "%E" the event name, "%<field id>F" the record's value of
    // that field cut to 20 bytes and "..." (nothing without a record); '%' before anything else
    // is written as it stands. Only the template's own text is read for tokens, so a value or a
    // name holding "%5F" is written as it is. An empty result skips the condition.
    virtual HString& MakeSubject(HString& out);
    // The event block, the address, the record's listed values and the comment as the switches
    // ask, then a line break and the footer.
    virtual HString& MakeBody(HString& out);
    virtual HString& GetEventText(HString& out) { return WriteEventSentence(out); }
    virtual HString& GetURLText(HString& out) { return MakeURL(out); }
    virtual HString& GetCommentText(HString& out) { return MakeCommentContents(out); }

    virtual const char* GetSubjectTemplate() = 0;
    virtual int32_t IncludeEvent() = 0;
    virtual int32_t IncludeURL() = 0;
    virtual int32_t IncludeRecord() = 0;
    virtual int32_t IncludeComment() = 0;
    virtual std::vector<int32_t> GetListedFieldIds() = 0;
    virtual const char* GetFooter() = 0;
    virtual int32_t GetDatabaseId() = 0;
    virtual int32_t GetRecordNumber() = 0;
    virtual int32_t GetFieldId() = 0;
    virtual int32_t GetRelationId() = 0;
    virtual int32_t GetOtherDatabaseId() = 0;
    virtual int32_t GetCount() = 0;
    virtual const char* GetOldText() = 0;
    virtual const char* GetNewText() = 0;
    // The condition's value as its sentence names it; null when there is none.
    virtual const char* GetConditionValueText() = 0;
    virtual SearchOperator GetOperator() = 0;
    virtual int32_t IsSetValueMode() = 0;
    virtual int32_t GetCommentNumber() = 0;
    virtual NotificationEvent GetEvent() = 0;
    virtual int32_t GetConditionType() = 0;

    // Each sentence writes the who-line, a line break, its sentence and a line break into out
    // (replacing it); one that cannot find what it names leaves out empty.
    virtual HString& WriteSimpleSentence(HString& out, const char* format);
    virtual HString& WriteEventSentence(HString& out);
    virtual HString& WriteAddedSentence(HString& out);
    virtual HString& WriteEditedSentence(HString& out);
    virtual HString& WriteDeletedSentence(HString& out);
    virtual HString& WriteAllDeletedSentence(HString& out);
    virtual HString& WriteReplacedSentence(HString& out);
    virtual HString& WriteReLookupSentence(HString& out);
    virtual HString& WriteImportSentence(HString& out);
    virtual HString& WriteCopySentence(HString& out);
    virtual HString& WriteMailImportSentence(HString& out);
    virtual HString& WriteFieldValueSentence(HString& out);
    virtual HString& WriteFieldUpdatedSentence(HString& out);
    virtual HString& WriteCommentSentence(HString& out);
    // The library entry's "Name", read once (kObjectMissing without the entry).
    virtual const char* GetDatabaseName();
    // "<request date and time> に <user name> さんが"; a guest is named ログイン前ユーザー.
    virtual HString& WriteWhoLine(HString& out);
    // The event's name for the subject; null for an unknown event.
    virtual const char* GetEventName();
    // The record page for events about one record (added, edited, comment), else the library.
    virtual HString& MakeURL(HString& out);
    virtual HString& MakeRecordURL(HString& out);
    virtual HString& MakeDatabaseURL(HString& out);
    // "[name]", a line break, the value, two line breaks; appended to out.
    virtual HString& WriteFieldBlock(HObject* inner, HObject* record, HDBField& field, HString& out);
    // A line break, "レコード内容:", a line break and a block per listed field that exists;
    // empty without the record.
    virtual HString& MakeRecordContents(HString& out);
    // A line break, "コメント内容:", a line break and the comment; empty without it.
    virtual HString& MakeCommentContents(HString& out);

protected:
    // The library's content root, read-only; its record of GetRecordNumber (null when none).
    HObject* Inner();
    HObject* Record();
    // The comment sentence of comment number (who-line and line breaks as the others).
    HString& WriteCommentSentenceOf(HString& out, int32_t comment);
    // The record contents of record (out emptied; nothing more without a record) and the
    // comment contents of the text.
    HString& WriteRecordContentsOf(HObject* record, HString& out);
    HString& WriteCommentContentsOf(const char* comment, HString& out);

private:
    // out = who-line, line break, sentence, line break.
    HString& WithWhoLine(HString& out, const HString& sentence);
    bool m_nameRead = false;
    HString m_databaseName;
};

// The writer of a real notification: the condition's texts and switches, and the change as the
// sender gives it (all zero or empty unless set).
class HDBNotificationMailWriter : public HDBMailWriter {
public:
    HDBNotificationMailWriter(NotificationEvent event, HDBNotificationCondition& condition)
        : m_event(event), m_condition(condition) {}

    void SetDatabaseId(int32_t library) { m_library = library; }
    void SetRecordNumber(int32_t record) { m_record = record; }
    void SetFieldId(int32_t fid) { m_field = fid; }
    void SetRelationId(int32_t relation) { m_relation = relation; }
    void SetOtherDatabaseId(int32_t library) { m_otherLibrary = library; }
    void SetCount(int32_t count) { m_count = count; }
    void SetOldText(const char* text) { m_oldText = text != nullptr ? text : ""; }
    void SetNewText(const char* text) { m_newText = text != nullptr ? text : ""; }
    void SetValueMode(int32_t on) { m_setValueMode = on; }
    void SetCommentNumber(int32_t comment) { m_comment = comment; }

    const char* GetSubjectTemplate() override { return m_condition.GetSubject(); }
    int32_t IncludeEvent() override { return m_condition.GetEvent(); }
    int32_t IncludeURL() override { return m_condition.GetURL(); }
    // The record's values only for events about one record.
    int32_t IncludeRecord() override;
    int32_t IncludeComment() override;
    std::vector<int32_t> GetListedFieldIds() override;
    const char* GetFooter() override { return m_condition.GetFooter(); }
    int32_t GetDatabaseId() override { return m_library; }
    int32_t GetRecordNumber() override { return m_record; }
    // The condition's field for kinds 8 and 9; else the sender's (bulk replace).
    int32_t GetFieldId() override;
    int32_t GetRelationId() override { return m_relation; }
    int32_t GetOtherDatabaseId() override { return m_otherLibrary; }
    int32_t GetCount() override { return m_count; }
    const char* GetOldText() override { return m_oldText.GetText(); }
    const char* GetNewText() override { return m_newText.GetText(); }
    const char* GetConditionValueText() override;
    SearchOperator GetOperator() override { return m_condition.GetOperator(); }
    int32_t IsSetValueMode() override { return m_setValueMode; }
    int32_t GetCommentNumber() override { return m_comment; }
    NotificationEvent GetEvent() override { return m_event; }
    int32_t GetConditionType() override { return m_condition.GetType(); }

private:
    NotificationEvent m_event;
    HDBNotificationCondition& m_condition;
    int32_t m_library = 0;
    int32_t m_record = 0;
    int32_t m_field = 0;
    int32_t m_relation = 0;
    int32_t m_otherLibrary = 0;
    int32_t m_count = 0;
    HString m_oldText;
    HString m_newText;
    int32_t m_setValueMode = 0;
    int32_t m_comment = 0;
    bool m_valueTextMade = false;
    bool m_hasValueText = false;
    HString m_valueText;
};

// Where the header creator adds its fields: the outgoing message, which writes each one as "X-"
// followed by the name. 1 when the field was added.
class HMailHeaderTarget {
public:
    virtual ~HMailHeaderTarget() = default;
    virtual int AddHeader(const char* name, const char* value) = 0;
    // The header encoding and the charset mode of the message's text (mail/mail_text.h).
    virtual int GetHeaderEncoding() = 0;
    virtual int GetCharsetMode() = 0;
};

// The SMTP message as the target of the header fields; the encoding and charset are the ones set
// on the client.
class HSmtpHeaderTarget : public HMailHeaderTarget {
public:
    explicit HSmtpHeaderTarget(CSmtpClient& client, int headerEncoding = kMailHeaderJis,
                               int charsetMode = kMailModeSjis)
        : m_client(client), m_headerEncoding(headerEncoding), m_charsetMode(charsetMode) {}
    int AddHeader(const char* name, const char* value) override { return m_client.AddHeader(name, value); }
    int GetHeaderEncoding() override { return m_headerEncoding; }
    int GetCharsetMode() override { return m_charsetMode; }

private:
    CSmtpClient& m_client;
    int m_headerEncoding;
    int m_charsetMode;
};

// The notification header fields of one message and the digest over their values.
class HMailHeaderCreator {
public:
    // The key the receiving side checks the digest with.
    static constexpr const char* kDigestKey = "1998/07/14+shared notice key values+40721";
    static constexpr int32_t kMaxValueBytes = 128;

    explicit HMailHeaderCreator(HMailHeaderTarget& message) : m_message(message) {}
    virtual ~HMailHeaderCreator() = default;

    // Nothing (0) for a null or empty name or value. CR and LF become blanks; the value is cut
    // to 128 bytes without splitting a double-byte character, encoded when it holds control or
    // 8-bit bytes, and added; the cut value without leading blanks and a "-" go into the running
    // text. 1 when added.
    virtual int AddHeader(const char* name, const char* value);
    // "Torvik-Notify-Digest": the MD5 (32 lower-case hex digits) of the running text and the key.
    int AddDigestHeader();
    // "Torvik-Notify-Date": the moment in local time with the zone's offset at that moment.
    int AddDateHeader(time_t when);

    const std::string& GetRunningText() const { return m_running; }

private:
    HMailHeaderTarget& m_message;
    std::string m_running;
};

// The program's name and version as notification mail names them (also its mailer field).
inline constexpr char kNotifyAppName[] = "Torvik Tolva";
inline constexpr char kNotifyAppVersion[] = "8.1";
inline constexpr char kNotifyAppRevision[] = "2";

// Adds the notification fields in the order the receiving side reads them: App-Name, App-Ver
// ("8.1.2"), App-URL (the link), App-UniqueID (the installation's identifier), Date (when),
// Name (the user's name, ログイン前ユーザー for null), then the digest. A field whose value is
// empty is left out and not digested.
void AddNotificationHeaders(HMailHeaderCreator& creator, const char* link, const char* identifier, time_t when,
                            const char* userName);
