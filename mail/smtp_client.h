// The SMTP client: composes one message (Shift_JIS in, iso-2022-jp and encoded words out) and
// delivers it to one server, with PLAIN, LOGIN or CRAM-MD5 log-in. Like the whole mail library it
// throws nothing: an operation answers 0 and leaves a MailLibError in the client, and the
// server's last reply is kept for the caller's log. One object per message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_buffer.h"
#include "mail/mail_error.h"
#include "mail/mail_socket.h"

// Parses one address of a list, from *cursor up to the next comma outside double quotes (or the
// end), into out: the text as it goes into a header, with a display name holding a byte of 0x80
// or above replaced by one encoded word, and out.m_addressStart/m_addressEnd spanning the address
// proper (what MAIL FROM and RCPT TO carry). *cursor is left at that comma or the end. 1, or 0
// with error 3 in out: an empty address, a quote, angle bracket or comment left open, a byte
// below 0x20 or 0x7F (so no line break of the caller's reaches a command or a header), or an
// address that would not fit a command line; error 15 or 1 from the name's conversion.
int ParseMailAddress(CMailBuffer& out, const char** cursor, int headerEncoding, int charsetMode);

class CSmtpClient {
public:
    static constexpr size_t kCommandRoom = 2052;  // a command line with its NUL
    static constexpr int64_t kSessionTimeoutMs = 60000;
    static constexpr const char* kBoundary = "------------Y11GN3442D5OFG70IU93F981";
    static constexpr size_t kMaxLineBytes = 511;  // a body line longer than this is broken
    static constexpr size_t kAttachmentLineBytes = 54;  // 72 base64 characters

    enum AuthType { kAuthNone = 0, kAuthLogin = 1, kAuthPlain = 2, kAuthCramMd5 = 3 };

    CSmtpClient();
    ~CSmtpClient();
    CSmtpClient(const CSmtpClient&) = delete;
    CSmtpClient& operator=(const CSmtpClient&) = delete;

    // Copies the host. 1, or 0 with error 1.
    int SetServer(const char* host, uint16_t port);
    // Blanks and TABs before it are skipped and one address is parsed; the rest is ignored.
    // 1, or 0 with the parser's error (3).
    int SetFrom(const char* text);
    int SetSender(const char* text);
    // A comma-separated list: each address that parses is appended, the others skipped. 1 when at
    // least one was appended; 0 otherwise (error 3 from the last refusal, or 1).
    int AddTo(const char* text);
    int AddCc(const char* text);
    int AddBcc(const char* text);
    // Store the encoded header value (control bytes but TAB blanked); an empty text removes the
    // field. 1, or 0 with error 15 or 1.
    int SetSubject(const char* text);
    int SetComments(const char* text);
    int SetMailer(const char* text);
    int SetReferences(const char* text);
    int SetInReplyTo(const char* text);
    // Appends the field "X-" name ": " value. 0 with error 3 for a name that is empty or holds a
    // byte that no header name may hold (controls, blanks, ':', 0x7F and above); CR, LF and the
    // other control bytes but TAB in the value become blanks. Error 1 for memory.
    int AddHeader(const char* name, const char* value);
    // Copies the body and its content type (none: text/plain). 1, or 0 with error 1.
    int SetBody(const char* text, const char* contentType);
    int SetBody(const char* data, size_t length, const char* contentType);
    // Copies one attachment; an empty type becomes "application/x-unknown", the file name is
    // encoded as a header value. 1, or 0 with error 15 or 1.
    int AddAttachment(const char* data, size_t length, const char* contentType, const char* fileName,
                      bool isInline);
    // "sjis"/"pck" select Shift_JIS, "euc" EUC-JP (anywhere in the name, without case); others
    // 0 with error 3.
    int SetCharset(const char* name);
    // "us-ascii" or "iso-2022-jp"; others 0 with error 3.
    int SetHeaderEncoding(const char* name);
    // 1 to 5; others 0 with error 3.
    int SetPriority(int priority);
    // Types 1-3 store copies of account and password and answer the type; any other type
    // switches authentication off and answers 0; -1 with error 1 for memory.
    int SetAuth(int type, const char* account, const char* password);

    // Opens the connection, greets (EHLO with authentication, HELO without) and logs in. 1, also
    // when already connected; 0 with the error (33 no host or 421, 16/17 network, 32-39 refused,
    // 3 a log-in that cannot be made or would not fit its line), the connection closed after a
    // QUIT where the greeting had come.
    int Connect();
    // Delivers the message: MAIL FROM, RCPT TO for To, Cc and Bcc, DATA and the text. 1 once the
    // server accepted the text (a 2xx reply to the final dot), whatever QUIT gives afterwards;
    // 0 with error 48 (no recipient), 49 (no sender), Connect's or the refused command's error.
    // copy, when given, receives everything written after DATA (header and body, dots doubled
    // as on the wire, without the terminating line), NUL-terminated on success and emptied on
    // failure.
    int Send(CMailBuffer* copy = nullptr);
    // Sends QUIT, reads the reply and closes. 1 when there was no connection or a reply came.
    int Quit();

    // The server's last reply, or null when there is none.
    const char* GetLastReply() const { return m_lastReply.empty() ? nullptr : m_lastReply.c_str(); }
    MailLibError GetError() const { return m_error; }
    // The time the message carries (Date and Message-ID); the current time when never set.
    void SetMessageTime(std::chrono::system_clock::time_point when) { m_messageTime = when, m_timeSet = true; }
    // Every wait of the session also ends by this moment (CMailSocket::SetDeadline).
    void SetDeadline(CMailSocket::Deadline deadline) { m_deadline = deadline, m_hasDeadline = true; }

private:
    struct Attachment {
        std::string data;
        std::string contentType;
        std::string fileName;  // encoded
        bool isInline = false;
    };
    using AddressList = std::vector<std::unique_ptr<CMailBuffer>>;

    int Fail(MailLibError error) {
        m_error = error;
        return 0;
    }
    // Fails with the connection's error, keeping its buffer as the last reply.
    int FailNetwork();
    int ParseOne(std::unique_ptr<CMailBuffer>& slot, const char* text);
    int AddList(AddressList& list, const char* text);
    int SetEncoded(std::unique_ptr<CMailBuffer>& slot, const char* text);
    // Sends the command line (and flushes) and reads the reply; 1 when it succeeds.
    int Command(const char* line, size_t length);
    int Exchange();
    int Authenticate();
    int AuthPlain();
    int AuthLogin();
    int AuthCramMd5();
    // Writes through the connection and into the copy buffer.
    int Out(const char* text, size_t length);
    int OutText(const char* text) { return Out(text, std::char_traits<char>::length(text)); }
    int WriteHeader();
    int WriteBody();
    // One body line as it goes on the wire: converted when 8-bit, a leading dot doubled.
    int WriteBodyLine(const char* line, size_t length);
    int WriteAttachments();
    int Transaction();
    void CloseConnection();
    // After a failure with a connection: QUIT and close, keeping the failure's error and reply.
    int Abandon();

    std::string m_host;
    uint16_t m_port = 25;
    std::unique_ptr<CMailBuffer> m_from;
    std::unique_ptr<CMailBuffer> m_sender;
    AddressList m_to;
    AddressList m_cc;
    AddressList m_bcc;
    std::unique_ptr<CMailBuffer> m_subject;
    std::unique_ptr<CMailBuffer> m_comments;
    std::unique_ptr<CMailBuffer> m_mailer;
    std::unique_ptr<CMailBuffer> m_references;
    std::unique_ptr<CMailBuffer> m_inReplyTo;
    std::vector<std::string> m_extraHeaders;  // "X-" name ": " value
    std::string m_body;
    bool m_hasBody = false;
    std::string m_contentType;
    bool m_body8Bit = false;
    bool m_notTextPlain = false;
    std::vector<Attachment> m_attachments;
    int m_charsetMode = 3;
    int m_headerEncoding = 1;
    int m_priority = 0;
    int m_authType = kAuthNone;
    std::string m_account;
    std::string m_password;
    bool m_hasAccount = false;
    bool m_hasPassword = false;
    std::unique_ptr<CMailConnection> m_connection;
    std::string m_hostName;
    std::string m_lastReply;
    MailLibError m_error = MailLibError::kNone;
    CMailBuffer* m_copy = nullptr;
    std::chrono::system_clock::time_point m_messageTime;
    bool m_timeSet = false;
    CMailSocket::Deadline m_deadline{};
    bool m_hasDeadline = false;
};
