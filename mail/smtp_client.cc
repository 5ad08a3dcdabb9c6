// The SMTP client: address parsing, the session, log-ins and the message text.
#include "mail/smtp_client.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "mail/mail_date.h"
#include "mail/mail_text.h"
#include "platform/network.h"
#include "tktools/char_class.h"
#include "tktools/digest.h"

namespace {

// "MAIL FROM:<" and ">\r\n" around the address proper, in a command line with its NUL.
constexpr size_t kMaxAddressText = CSmtpClient::kCommandRoom - 1 - 14;

bool IsBlankOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

// A byte of 0x80 or above outside half-width katakana takes the next byte with it.
bool StartsDoubleByte(unsigned char c) { return c >= 0x80 && !(c >= 0xA1 && c <= 0xDF); }

// Decides in this file whether a display name needs encoding and whether a body needs conversion.
bool HoldsHighByte(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// Control bytes but TAB become blanks: caller text must never break a header line.
std::string BlankControls(const char* text, size_t length) {
    // A null text gives an empty string whatever the length says.
    std::string out(text ? text : "", text ? length : 0);
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) ch = ' ';
    }
    return out;
}

// Printable ASCII but the colon, which would end the header name early.
bool IsHeaderNameByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }

}  // namespace

// Reads one entry of a comma-separated list into out, with a non-ASCII display name encoded, and
// records where the bare address lies as offsets into that result. Transaction cuts the address
// for its commands from these offsets, while WriteHeader prints the whole text.
int ParseMailAddress(CMailBuffer& out, const char** cursor, int headerEncoding, int charsetMode) {
    out.Clear();
    out.m_addressStart = out.m_addressEnd = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(*cursor);
    // The extent: up to the next comma outside double quotes.
    size_t extent = 0;
    bool quoted = false;
    while (text[extent]) {
        unsigned char c = text[extent];
        if (StartsDoubleByte(c)) {
            // Steps over both bytes of a character, but never past the closing NUL when the text
            // ends after a lead byte.
            extent += text[extent + 1] ? 2 : 1;
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) break;
        ++extent;
    }
    *cursor += extent;
    // The cursor has moved to the comma or the end by now, even if the entry is refused below;
    // AddList depends on that to go on with the next entry.
    size_t begin = 0, end = extent;
    while (begin < end && IsBlankOrTab(text[begin])) ++begin;
    while (end > begin && IsBlankOrTab(text[end - 1])) --end;
    auto refuse = [&out] {
        out.Clear();
        out.SetError(MailLibError::kBadArgument);
        return 0;
    };
    // The limit covers the trimmed entry with its display name, so the address inside it fits a
    // command line as well.
    if (begin == end || end - begin > kMaxAddressText) return refuse();
    // A CR or LF in here would end the header or command line the entry is put into. Tabs around
    // the entry are trimmed already, while one inside it is refused.
    for (size_t i = begin; i < end; ++i)
        if (text[i] < 0x20 || text[i] == 0x7F) return refuse();

    const size_t npos = static_cast<size_t>(-1);
    // Positions of the first quoted text, angle bracket pair, comment and '@'. Each closing
    // position is set whenever its opening one is, since an entry with something left open is
    // refused after the loop.
    size_t quoteOpen = npos, quoteClose = npos, angleOpen = npos, angleClose = npos;
    size_t commentOpen = npos, commentClose = npos, at = npos;
    bool inQuote = false, inAngle = false, inComment = false;
    for (size_t i = begin; i < end;) {
        unsigned char c = text[i];
        // The second byte of a Shift_JIS character can be 0x40, the code of '@', as in 0x83 0x40.
        // Taken alone, it would be mistaken for the one in the address.
        if (StartsDoubleByte(c)) {
            i += i + 1 < end ? 2 : 1;
            continue;
        }
        if (inQuote) {
            if (c == '"') {
                inQuote = false;
                if (quoteClose == npos) quoteClose = i;
            }
        } else if (inComment) {
            if (c == ')') {
                inComment = false;
                if (commentClose == npos) commentClose = i;
            }
        } else if (inAngle) {
            if (c == '>') {
                inAngle = false;
                if (angleClose == npos) angleClose = i;
            }
        } else if (c == '"') {
            inQuote = true;
            if (quoteOpen == npos) quoteOpen = i;
        } else if (c == '<') {
            inAngle = true;
            if (angleOpen == npos) angleOpen = i;
        } else if (c == '(' && at != npos) {
            // A parenthesis opens a comment only after an '@' seen outside quotes and angle
            // brackets; before that it is plain text.
            inComment = true;
            if (commentOpen == npos) commentOpen = i;
        } else if (c == '@' && at == npos) {
            at = i;
        }
        ++i;
    }
    if (inQuote || inAngle || inComment) return refuse();

    size_t properStart, properEnd;
    if (angleOpen != npos) {
        properStart = angleOpen + 1;
        properEnd = angleClose;
    } else {
        size_t anchor = at != npos ? at : begin;
        properStart = anchor;
        while (properStart > begin && text[properStart - 1] != ' ' && text[properStart - 1] != '<' &&
               text[properStart - 1] != ')')
            --properStart;
        properEnd = anchor;
        while (properEnd < end && text[properEnd] != ' ' && text[properEnd] != '>' && text[properEnd] != '(' &&
               text[properEnd] != ',')
            ++properEnd;
    }

    // The display name to encode: a quoted name with its quotes, else a name before '<', else
    // the inside of a comment after the address.
    const char* base = reinterpret_cast<const char*>(text);
    size_t nameStart = npos, nameEnd = npos;
    size_t quotes = 0;  // a quoted name is replaced with its quotes, but only its inside is encoded
    // A quoted name is encoded only when it holds a high byte; a plain ASCII one stays as written,
    // quotes included.
    if (quoteOpen != npos && HoldsHighByte(base + quoteOpen, quoteClose + 1 - quoteOpen)) {
        nameStart = quoteOpen;
        nameEnd = quoteClose + 1;
        // Mail standards do not allow an encoded word inside a quoted string, so the quotes have
        // to go.
        quotes = 1;
    } else if (angleOpen != npos && angleOpen > begin) {
        size_t last = angleOpen;
        while (last > begin && IsBlankOrTab(text[last - 1])) --last;
        if (last > begin && HoldsHighByte(base + begin, last - begin)) {
            nameStart = begin;
            nameEnd = last;
        }
    }
    // Tried only when no name before the address needs encoding; the parentheses themselves stay
    // around the encoded text.
    if (nameStart == npos && commentOpen != npos && commentOpen >= properEnd &&
        HoldsHighByte(base + commentOpen + 1, commentClose - commentOpen - 1)) {
        nameStart = commentOpen + 1;
        nameEnd = commentClose;
    }
    // A name that would overlap the address proper is not a display name.
    if (nameStart != npos && nameStart < properEnd && properStart < nameEnd) nameStart = npos;

    // Nothing to encode: the trimmed entry is taken as it is, and the offsets only lose the blanks
    // cut from its front.
    if (nameStart == npos) {
        if (!out.AppendText(base + begin, end - begin)) return 0;
        out.m_addressStart = properStart - begin;
        out.m_addressEnd = properEnd - begin;
        return 1;
    }
    // The result is put together from three pieces: the text before the name, the encoded name,
    // and the rest of the entry.
    if (!out.Append(base + begin, nameStart - begin)) return 0;
    if (!AppendEncodedWord(out, headerEncoding, charsetMode, base + nameStart + quotes,
                           nameEnd - nameStart - 2 * quotes))
        return 0;
    size_t encodedEnd = out.GetLength();
    if (!out.AppendText(base + nameEnd, end - nameEnd)) return 0;
    // Behind the name, the address moves by the change in length. If the name ended at 6, the
    // address began at 8 and the encoded text ends at 30, the address now begins at 8 - 6 + 30 =
    // 32.
    if (properStart >= nameEnd) {
        out.m_addressStart = properStart - nameEnd + encodedEnd;
        out.m_addressEnd = properEnd - nameEnd + encodedEnd;
    } else {
        // The name is a comment behind the address, so nothing in front of the address has
        // changed.
        out.m_addressStart = properStart - begin;
        out.m_addressEnd = properEnd - begin;
    }
    return 1;
}

CSmtpClient::CSmtpClient() = default;

CSmtpClient::~CSmtpClient() {
    // An open session is ended politely, which means that destroying the client can wait for the
    // server's reply.
    if (m_connection) Quit();
}

int CSmtpClient::SetServer(const char* host, uint16_t port) {
    m_host = host ? host : "";
    m_port = port;
    return 1;
}

// Takes the first entry of the text and ignores what follows a comma. The slot is replaced only on
// success, so a bad address leaves the previous one in place. The encoding settings are used now,
// so they have to be chosen before the address is set.
int CSmtpClient::ParseOne(std::unique_ptr<CMailBuffer>& slot, const char* text) {
    if (!text) return Fail(MailLibError::kBadArgument);
    while (IsBlankOrTab(static_cast<unsigned char>(*text))) ++text;
    auto parsed = std::unique_ptr<CMailBuffer>(new (std::nothrow) CMailBuffer);
    if (!parsed) return Fail(MailLibError::kNoMemory);
    const char* cursor = text;
    if (!ParseMailAddress(*parsed, &cursor, m_headerEncoding, m_charsetMode)) {
        // The parser can fail without an error code of its own, and the caller still needs a
        // reason.
        MailLibError error = parsed->GetError();
        return Fail(error == MailLibError::kNone ? MailLibError::kBadArgument : error);
    }
    slot = std::move(parsed);
    return 1;
}

int CSmtpClient::SetFrom(const char* text) { return ParseOne(m_from, text); }
int CSmtpClient::SetSender(const char* text) { return ParseOne(m_sender, text); }

int CSmtpClient::AddList(AddressList& list, const char* text) {
    if (!text) return Fail(MailLibError::kBadArgument);
    bool added = false;
    MailLibError last = MailLibError::kBadArgument;
    const char* cursor = text;
    for (;;) {
        auto parsed = std::unique_ptr<CMailBuffer>(new (std::nothrow) CMailBuffer);
        if (!parsed) return Fail(MailLibError::kNoMemory);
        if (ParseMailAddress(*parsed, &cursor, m_headerEncoding, m_charsetMode)) {
            list.push_back(std::move(parsed));
            added = true;
        } else if (parsed->GetError() == MailLibError::kNoMemory) {
            // Entries added before memory ran out stay in the list.
            return Fail(MailLibError::kNoMemory);
        } else {
            last = parsed->GetError();
        }
        // The parser stops only at a comma outside quotes or at the end of the text, so anything
        // else here means the list is done.
        if (*cursor != ',') break;
        ++cursor;
    }
    return added ? 1 : Fail(last);
}

int CSmtpClient::AddTo(const char* text) { return AddList(m_to, text); }
int CSmtpClient::AddCc(const char* text) { return AddList(m_cc, text); }
int CSmtpClient::AddBcc(const char* text) { return AddList(m_bcc, text); }

// Null or empty text removes the header. Otherwise the value is encoded at once with the current
// settings, so a later change of charset or header encoding does not reach it. A failure keeps the
// old value.
int CSmtpClient::SetEncoded(std::unique_ptr<CMailBuffer>& slot, const char* text) {
    if (!text || !*text) {
        slot.reset();
        return 1;
    }
    auto encoded = std::unique_ptr<CMailBuffer>(new (std::nothrow) CMailBuffer);
    if (!encoded) return Fail(MailLibError::kNoMemory);
    if (!EncodeHeaderValue(*encoded, m_headerEncoding, m_charsetMode, text, std::strlen(text)))
        return Fail(encoded->GetError() == MailLibError::kNone ? MailLibError::kNoMemory : encoded->GetError());
    slot = std::move(encoded);
    return 1;
}

int CSmtpClient::SetSubject(const char* text) { return SetEncoded(m_subject, text); }
int CSmtpClient::SetComments(const char* text) { return SetEncoded(m_comments, text); }
int CSmtpClient::SetMailer(const char* text) { return SetEncoded(m_mailer, text); }
int CSmtpClient::SetReferences(const char* text) { return SetEncoded(m_references, text); }
int CSmtpClient::SetInReplyTo(const char* text) { return SetEncoded(m_inReplyTo, text); }

// Adds to the list on each call, so the same name twice gives two header lines. The "X-" is put in
// front here and should not be part of name.
int CSmtpClient::AddHeader(const char* name, const char* value) {
    if (!name || !*name) return Fail(MailLibError::kBadArgument);
    // One bad byte refuses the whole header, whereas control bytes in the value are merely
    // blanked.
    for (const char* p = name; *p; ++p)
        if (!IsHeaderNameByte(static_cast<unsigned char>(*p))) return Fail(MailLibError::kBadArgument);
    std::string entry = "X-";
    entry += name;
    entry += ": ";
    entry += BlankControls(value, value ? std::strlen(value) : 0);
    m_extraHeaders.push_back(std::move(entry));
    return 1;
}

int CSmtpClient::SetBody(const char* text, const char* contentType) {
    return SetBody(text, text ? std::strlen(text) : 0, contentType);
}

int CSmtpClient::SetBody(const char* data, size_t length, const char* contentType) {
    // The bytes are copied, so the caller may release its buffer; null data gives an empty body.
    m_body.assign(data ? data : "", data ? length : 0);
    m_hasBody = true;
    m_contentType = contentType ? BlankControls(contentType, std::strlen(contentType)) : std::string();
    // High bytes make WriteBodyLine convert each line, and make WriteHeader state a charset.
    m_body8Bit = HoldsHighByte(m_body.data(), m_body.size());
    // True only for a given type without "text/plain" anywhere in it, in any case; no type counts
    // as plain text.
    m_notTextPlain = !m_contentType.empty() && !FindNoCase(m_contentType.c_str(), "text/plain");
    return 1;
}

// Copies the data and encodes the file name right away with the current settings. The attachment
// joins the list only after the name was encoded, so a failure adds nothing.
int CSmtpClient::AddAttachment(const char* data, size_t length, const char* contentType, const char* fileName,
                               bool isInline) {
    Attachment a;
    a.data.assign(data ? data : "", data ? length : 0);
    a.contentType = contentType && *contentType ? BlankControls(contentType, std::strlen(contentType))
                                                : std::string("application/x-unknown");
    if (fileName && *fileName) {
        CMailBuffer encoded;
        if (!EncodeHeaderValue(encoded, m_headerEncoding, m_charsetMode, fileName, std::strlen(fileName)))
            return Fail(encoded.GetError() == MailLibError::kNone ? MailLibError::kNoMemory : encoded.GetError());
        // A quote would end the parameter early.
        a.fileName = encoded.GetText();
        for (char& ch : a.fileName)
            if (ch == '"') ch = '\'';
    }
    a.isInline = isInline;
    m_attachments.push_back(std::move(a));
    return 1;
}

// An unknown name leaves the current mode in force. Addresses, header texts and file names set
// earlier keep their encoding, but the body is converted while sending and follows the mode valid
// then.
int CSmtpClient::SetCharset(const char* name) {
    int mode = MailCharsetMode(name);
    if (!mode) return Fail(MailLibError::kBadArgument);
    m_charsetMode = mode;
    return 1;
}

// Besides the headers, this selects the encoding the body is converted to and the charset named
// for it. The name only has to appear somewhere in the text.
int CSmtpClient::SetHeaderEncoding(const char* name) {
    if (name && FindNoCase(name, "us-ascii")) {
        m_headerEncoding = kMailHeaderAscii;
        return 1;
    }
    if (name && FindNoCase(name, "iso-2022-jp")) {
        m_headerEncoding = kMailHeaderJis;
        return 1;
    }
    return Fail(MailLibError::kBadArgument);
}

int CSmtpClient::SetPriority(int priority) {
    if (priority < 1 || priority > 5) return Fail(MailLibError::kBadArgument);
    m_priority = priority;
    return 1;
}

// Returns the accepted type, not 1. A type out of range switches log-ins off without setting an
// error. Null and empty accounts are told apart, because the log-in methods refuse only a missing
// one.
int CSmtpClient::SetAuth(int type, const char* account, const char* password) {
    if (type < kAuthLogin || type > kAuthCramMd5) {
        m_authType = kAuthNone;
        return 0;
    }
    m_authType = type;
    m_hasAccount = account != nullptr;
    m_account = account ? account : "";
    m_hasPassword = password != nullptr;
    m_password = password ? password : "";
    return type;
}

// Turns the connection's state into this client's error and keeps whatever reply arrived, so it
// has to run before CloseConnection.
int CSmtpClient::FailNetwork() {
    MailLibError error = MailLibError::kTransferFailed;
    if (m_connection) {
        error = m_connection->GetError();
        if (m_connection->GetBuffer() && m_connection->GetBufferLength())
            m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
    }
    return Fail(error == MailLibError::kNone ? MailLibError::kTransferFailed : error);
}

// Sends one line and waits for its reply, which stays in the connection's buffer for the log-in
// steps to read. The line has to bring its own CR LF, and a connection has to exist.
int CSmtpClient::Command(const char* line, size_t length) {
    if (!m_connection->Write(line, length) || !m_connection->Flush()) return FailNetwork();
    if (!m_connection->ReadReply()) return FailNetwork();
    m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
    return 1;
}

void CSmtpClient::CloseConnection() { m_connection.reset(); }

// Quit overwrites both the error and the last reply, so those of the real failure are saved first
// and put back afterwards.
int CSmtpClient::Abandon() {
    MailLibError error = m_error;
    std::string reply = m_lastReply;
    Quit();
    m_lastReply = reply;
    return Fail(error);
}

int CSmtpClient::Connect() {
    // An open session is used again, with neither a new greeting nor a new log-in.
    if (m_connection) return 1;
    if (m_host.empty()) return Fail(MailLibError::kServiceClosing);
    m_connection.reset(new (std::nothrow) CMailConnection);
    if (!m_connection || !m_connection->GetWriteBuffer()) {
        CloseConnection();
        return Fail(MailLibError::kServiceClosing);
    }
    m_connection->SetTimeout(kSessionTimeoutMs);
    if (m_hasDeadline) m_connection->SetDeadline(m_deadline);
    if (!m_connection->Connect(m_host.c_str(), m_port)) {
        // No session exists yet, so the connection is simply dropped; the failures further down go
        // through Abandon, which sends QUIT.
        FailNetwork();
        CloseConnection();
        return 0;
    }
    // The server speaks first in SMTP: its greeting has to be read before a command goes out, or
    // it would be taken for the reply to that command.
    if (!m_connection->ReadReply()) {
        FailNetwork();
        return Abandon();
    }
    m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
    // The 8 bytes are "HELO " or "EHLO ", the CR LF and a closing NUL. The name is kept, as
    // WriteHeader uses it in the Message-ID.
    if (!platform::LocalHostName(&m_hostName) || m_hostName.size() >= kCommandRoom - 8) {
        Fail(MailLibError::kHostNotFound);
        return Abandon();
    }
    // Log-ins belong to extended SMTP, which a client enters with EHLO; without one the older HELO
    // is enough.
    std::string line = (m_authType != kAuthNone ? "EHLO " : "HELO ") + m_hostName + "\r\n";
    if (!Command(line.data(), line.size()) || !Authenticate()) return Abandon();
    return 1;
}

int CSmtpClient::Authenticate() {
    switch (m_authType) {
        case kAuthNone: return 1;
        case kAuthPlain: return AuthPlain();
        case kAuthLogin: return AuthLogin();
        default: return AuthCramMd5();
    }
}

namespace {

// Base64 of the bytes as a std::string.
std::string Base64Of(const std::string& bytes) {
    // Empty input gives an empty text, so AuthLogin answers for an empty password with a bare CR
    // LF.
    if (bytes.empty()) return {};
    CMailBuffer out;
    if (!Base64Encode(out, bytes.data(), bytes.size())) return {};
    return out.GetText();
}

// The decoded text of a "334 <base64>" challenge: after the first four bytes up to CR LF.
std::string ChallengeOf(const char* reply, size_t length) {
    // Skips the three-digit code and the blank after it; a shorter reply holds no challenge.
    if (length < 4) return {};
    const char* from = reply + 4;
    // The search is bounded by the length, so it does not depend on a NUL after the reply.
    const char* end = static_cast<const char*>(memmem(from, length - 4, "\r\n", 2));
    size_t n = end ? static_cast<size_t>(end - from) : length - 4;
    CMailBuffer out;
    if (n && !Base64Decode(out, from, n)) return {};
    return std::string(out.GetText(), out.GetLength());
}

// Strictly less, which leaves room for a NUL behind the command.
bool FitsCommand(size_t length) { return length < CSmtpClient::kCommandRoom; }

}  // namespace

int CSmtpClient::AuthPlain() {
    if (!m_hasAccount) return Fail(MailLibError::kBadArgument);
    // PLAIN joins three fields with NUL bytes: the identity to act as, the account and the
    // password. The account serves for the first two.
    std::string token = m_account;
    token += '\0';
    token += m_account;
    token += '\0';
    token += m_password;
    std::string line = "AUTH PLAIN " + Base64Of(token) + "\r\n";
    if (!FitsCommand(line.size())) return Fail(MailLibError::kBadArgument);
    return Command(line.data(), line.size());
}

int CSmtpClient::AuthLogin() {
    if (!m_hasAccount) return Fail(MailLibError::kBadArgument);
    // Both answers are built and measured before the first command, so one that is too long fails
    // before the exchange has begun.
    std::string user = Base64Of(m_account) + "\r\n";
    std::string pass = (m_hasPassword ? Base64Of(m_password) : std::string()) + "\r\n";
    if (!FitsCommand(user.size()) || !FitsCommand(pass.size())) return Fail(MailLibError::kBadArgument);
    if (!Command("AUTH LOGIN\r\n", 12)) return 0;
    // The server's prompt decides which answer goes out, so either order works. Only the first
    // eight letters are compared, in any case, so "Username:" matches; any other prompt ends the
    // log-in.
    for (int step = 0; step < 2; ++step) {
        std::string challenge = ChallengeOf(m_connection->GetBuffer(), m_connection->GetBufferLength());
        const std::string* answer = nullptr;
        if (strncasecmp(challenge.c_str(), "username", 8) == 0)
            answer = &user;
        else if (strncasecmp(challenge.c_str(), "password", 8) == 0)
            answer = &pass;
        else
            return Fail(MailLibError::kReplyMalformed);
        // The reply to the first answer is the next prompt, read at the top of the loop; the reply
        // to the second closes the log-in.
        if (!Command(answer->data(), answer->size())) return 0;
    }
    return 1;
}

int CSmtpClient::AuthCramMd5() {
    if (!m_hasAccount) return Fail(MailLibError::kBadArgument);
    if (!Command("AUTH CRAM-MD5\r\n", 15)) return 0;
    std::string challenge = ChallengeOf(m_connection->GetBuffer(), m_connection->GetBufferLength());
    uint8_t mac[16];
    // The password is the key and the challenge is the message, so the password itself is never
    // sent. The answer is the account, a blank and the 32 hex digits of the 16-byte result, all in
    // Base64.
    HmacMd5(challenge.data(), challenge.size(), m_password.data(), m_password.size(), mac);
    std::string line = Base64Of(m_account + " " + BytesToLowerHex(mac, sizeof mac)) + "\r\n";
    if (!FitsCommand(line.size())) return Fail(MailLibError::kBadArgument);
    return Command(line.data(), line.size());
}

// Closes the connection whether or not the server answers; without a connection there is nothing
// to do and the result is 1.
int CSmtpClient::Quit() {
    if (!m_connection) return 1;
    int ok = 0;
    if (m_connection->Write("QUIT\r\n", 6) && m_connection->Flush() && m_connection->ReadReply()) {
        m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
        ok = 1;
    } else {
        FailNetwork();
    }
    CloseConnection();
    return ok;
}

// Header, body and attachments go through here, which keeps the caller's copy in step with what is
// sent. Commands do not, so they stay out of the copy.
int CSmtpClient::Out(const char* text, size_t length) {
    if (length == 0) return 1;
    if (!m_connection->Write(text, length)) return FailNetwork();
    if (m_copy && !m_copy->Append(text, length)) return Fail(MailLibError::kNoMemory);
    return 1;
}

int CSmtpClient::Send(CMailBuffer* copy) {
    // Whatever the copy held is dropped before the first check, so a refused call leaves no old
    // message in it.
    if (copy) copy->Truncate(copy->GetLength());
    if (m_to.empty() && m_cc.empty() && m_bcc.empty()) return Fail(MailLibError::kNoRecipient);
    if (!m_from) return Fail(MailLibError::kNoSender);
    if (!Connect()) {
        if (copy) copy->Clear();
        return 0;
    }
    // Lent only for the transaction; the pointer is cleared right after it, so the client does not
    // hold on to the caller's buffer.
    m_copy = copy;
    int accepted = Transaction();
    m_copy = nullptr;
    if (!accepted) {
        if (copy) copy->Clear();
        return Abandon();
    }
    // The server took the message: a QUIT that fails now only closes the connection.
    std::string reply = m_lastReply;
    // Quit replaces the last reply and may set an error, so the reply to the message is put back
    // and the error reset: the caller sees how the message fared, not the goodbye.
    Quit();
    m_lastReply = reply;
    m_error = MailLibError::kNone;
    if (copy && copy->GetData()) copy->Terminate();
    return 1;
}

// Runs the SMTP dialogue in its fixed order: the sender, each recipient, DATA, the text, and the
// closing dot. It returns at the first failure, and Send then abandons the session.
int CSmtpClient::Transaction() {
    auto proper = [](const CMailBuffer& a) {
        return std::string(a.GetText() + a.m_addressStart, a.m_addressEnd - a.m_addressStart);
    };
    std::string line = "MAIL FROM:<" + proper(*m_from) + ">\r\n";
    if (!FitsCommand(line.size())) return Fail(MailLibError::kBadArgument);
    if (!Command(line.data(), line.size())) return 0;
    // Bcc addresses are named to the server here like the others, but WriteHeader does not list
    // them. An address in two lists is named twice.
    for (const AddressList* list : {&m_to, &m_cc, &m_bcc}) {
        for (const auto& address : *list) {
            line = "RCPT TO:<" + proper(*address) + ">\r\n";
            if (!FitsCommand(line.size())) return Fail(MailLibError::kBadArgument);
            if (!Command(line.data(), line.size())) return 0;
        }
    }
    if (!Command("DATA\r\n", 6)) return 0;
    if (!WriteHeader() || !WriteBody() || !WriteAttachments()) return 0;
    m_copy = nullptr;
    // The dot ends the text only at the start of a line. That holds because the header, each body
    // line and the attachments all end in CR LF.
    if (!m_connection->Write(".\r\n", 3) || !m_connection->Flush()) return FailNetwork();
    if (!m_connection->ReadReply()) return FailNetwork();
    m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
    return 1;
}

// Writes the header lines and the blank line after them. With attachments it also opens the first
// part, so that what WriteBody sends next lands inside that part.
int CSmtpClient::WriteHeader() {
    using namespace std::chrono;
    system_clock::time_point now = m_timeSet ? m_messageTime : system_clock::now();
    auto since = duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(since / 1000);
    std::string date = FormatMailDate(seconds);
    // A date that cannot be formatted leaves the header line out instead of stopping the mail.
    if (!date.empty() && !(OutText("Date: ") && OutText(date.c_str()) && Out("\r\n", 2))) return 0;
    if (!(OutText("From: ") && OutText(m_from->GetText()) && Out("\r\n", 2))) return 0;
    if (m_sender && !(OutText("Sender: ") && OutText(m_sender->GetText()) && Out("\r\n", 2))) return 0;
    const std::pair<const char*, const AddressList*> lists[] = {{"To: ", &m_to}, {"Cc: ", &m_cc}};
    for (const auto& [name, list] : lists) {
        if (list->empty()) continue;
        if (!OutText(name)) return 0;
        for (size_t i = 0; i < list->size(); ++i) {
            // Each further address goes on a line of its own; the blank at its start marks it as a
            // continuation of the same header.
            if (i && !Out(",\r\n ", 4)) return 0;
            if (!OutText((*list)[i]->GetText())) return 0;
        }
        if (!Out("\r\n", 2)) return 0;
    }
    char id[64];
    // Seconds, milliseconds and process number make the left side of the identifier: 1700000000
    // and 7 ms begin it with "1700000000007". The prefix, 10 + 3 + 8 digits and the '@' stay well
    // below the 64 bytes.
    std::snprintf(id, sizeof id, "Message-ID: <%u%03u%08x@", static_cast<unsigned>(since / 1000),
                  static_cast<unsigned>(since % 1000), static_cast<unsigned>(getpid()));
    if (!(OutText(id) && OutText(m_hostName.c_str()) && Out(">\r\n", 3))) return 0;
    const std::pair<const char*, const CMailBuffer*> fields[] = {
        {"References: ", m_references.get()}, {"In-Reply-To: ", m_inReplyTo.get()}, {"Subject: ", m_subject.get()},
        {"Comments: ", m_comments.get()},     {"X-Mailer: ", m_mailer.get()},
    };
    for (const auto& [name, value] : fields)
        if (value && value->GetLength() && !(OutText(name) && OutText(value->GetText()) && Out("\r\n", 2))) return 0;
    // Zero means that no priority was set, and the line is left out.
    if (m_priority) {
        char priority[32];
        std::snprintf(priority, sizeof priority, "X-Priority: %u\r\n", static_cast<unsigned>(m_priority));
        if (!OutText(priority)) return 0;
    }
    for (const std::string& entry : m_extraHeaders)
        if (!(Out(entry.data(), entry.size()) && Out("\r\n", 2))) return 0;
    bool typed = !m_contentType.empty();
    // A 7-bit body without a type or attachments is sent as a plain message with no MIME headers
    // at all.
    if (m_body8Bit || m_notTextPlain || !m_attachments.empty() || typed) {
        if (!OutText("Mime-Version: 1.0\r\n")) return 0;
        if (!m_attachments.empty()) {
            // The blank line ends the header of the message, and the first boundary follows at
            // once. The type lines written below then describe the body part rather than the whole
            // message.
            std::string lines = std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"\r\n\r\n--" +
                                kBoundary + "\r\n";
            if (!Out(lines.data(), lines.size())) return 0;
        }
        std::string type = typed ? m_contentType : std::string("text/plain");
        std::string lines;
        // Only a given type can be other than plain text, so type is the caller's own here. It
        // goes out unchanged, without a charset.
        if (!m_body8Bit && m_notTextPlain)
            lines = "Content-Type: " + type + "\r\n";
        else
            lines = "Content-Type: " + type + "; charset=" + kMailCharsetNames[m_headerEncoding] +
                    "\r\nContent-Transfer-Encoding: 7bit\r\n";
        if (!Out(lines.data(), lines.size())) return 0;
    }
    // This blank line closes the message header, or the header of the first part when there are
    // attachments.
    return Out("\r\n", 2);
}

// Sends one line, given without its line end. The conversion comes before the dot test, so the
// test sees the bytes that are really sent, and converted has to live until they are written
// because line then points into it.
int CSmtpClient::WriteBodyLine(const char* line, size_t length) {
    CMailBuffer converted;
    if (m_body8Bit && length) {
        if (!ConvertForHeader(converted, m_headerEncoding, m_charsetMode, line, length))
            return Fail(converted.GetError() == MailLibError::kNoMemory ? MailLibError::kNoMemory
                                                                        : MailLibError::kNotConnected);
        line = converted.GetData();
        length = converted.GetLength();
    }
    // Every line that starts with a dot gets it doubled, also one made by a forced break: a lone
    // dot would end the text early and turn the rest into commands.
    if (length && line[0] == '.' && !Out(".", 1)) return 0;
    return Out(line, length) && Out("\r\n", 2);
}

// Cuts the body into lines and gives each the CR LF that SMTP asks for, whatever ends the lines in
// the source.
int CSmtpClient::WriteBody() {
    const auto* body = reinterpret_cast<const unsigned char*>(m_body.data());
    size_t n = m_body.size();
    std::string line;
    for (size_t i = 0; i < n;) {
        unsigned char c = body[i];
        // Dropped wherever it stands, so "a\r\nb" and "a\nb" are sent alike.
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            if (!WriteBodyLine(line.data(), line.size())) return 0;
            line.clear();
            ++i;
            continue;
        }
        // A double-byte character is taken whole, so a forced break cannot split it. A lead byte
        // right before a line end counts alone, or the line end would be swallowed.
        size_t unit = m_body8Bit && IsSjisLeadByte(c) && i + 1 < n && body[i + 1] != '\r' && body[i + 1] != '\n' ? 2 : 1;
        line.append(m_body, i, unit);
        i += unit;
        // Breaks an overlong line only if more of it follows. Breaking right before a line end
        // would add an empty line. The check comes after the unit is added, so a line may pass the
        // limit by one or two bytes.
        if (line.size() > kMaxLineBytes && i < n && body[i] != '\r' && body[i] != '\n') {
            if (!WriteBodyLine(line.data(), line.size())) return 0;
            line.clear();
        }
    }
    // Covers a last line without a line end; a body that ends in one has left nothing here.
    if (!line.empty() && !WriteBodyLine(line.data(), line.size())) return 0;
    return 1;
}

int CSmtpClient::WriteAttachments() {
    // WriteHeader opened no multipart in this case, so there is no boundary to close.
    if (m_attachments.empty()) return 1;
    for (const Attachment& a : m_attachments) {
        // Starts at the beginning of a line, since what was sent before it ends in CR LF. The file
        // name is given twice, because readers look for it in either header.
        std::string head = std::string("--") + kBoundary + "\r\nContent-Type: " + a.contentType;
        if (!a.fileName.empty()) head += "; name=\"" + a.fileName + "\"";
        head += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: ";
        head += a.isInline ? "inline" : "attachment";
        if (!a.fileName.empty()) head += "; filename=\"" + a.fileName + "\"";
        head += "\r\n\r\n";
        if (!Out(head.data(), head.size())) return 0;
        CMailBuffer encoded;
        size_t lines = 0;
        // Each slice becomes one line of Base64; an attachment without data sends only its header.
        for (size_t at = 0; at < a.data.size(); at += kAttachmentLineBytes) {
            size_t take = std::min(kAttachmentLineBytes, a.data.size() - at);
            // Emptied for each slice, or every line would repeat the ones before it.
            encoded.Truncate(encoded.GetLength());
            if (!Base64Encode(encoded, a.data.data() + at, take)) return Fail(MailLibError::kNoMemory);
            if (!Out(encoded.GetData(), encoded.GetLength()) || !Out("\r\n", 2)) return 0;
            // Large attachments go out as they are encoded instead of piling up in memory.
            if (lines++ % 10 == 0 && !m_connection->Flush()) return FailNetwork();
        }
        if (!m_connection->Flush()) return FailNetwork();
    }
    // The two dashes after the boundary mark the end of the whole multipart body.
    std::string end = std::string("--") + kBoundary + "--\r\n";
    return Out(end.data(), end.size());
}
