// The POP3 client: log-in, STAT, LIST, UIDL, RETR/TOP, streaming into a file, DELE and QUIT.
#include "mail/pop3_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "mail/mail_text.h"
#include "tktools/digest.h"

namespace {

// Account data goes into command lines: a control byte would end the line early.
bool HoldsControl(const std::string& text) {
    // The cast matters where char is signed: a byte such as 0x83 would be negative there, fall
    // below 0x20 and make a non-ASCII password look like a control byte.
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// The decimal number at text, or false when no digit stands there; values past UINT32_MAX
// give UINT32_MAX.
bool ReadNumber(const char* text, const char* end, uint32_t* value, const char** after) {
    uint64_t n = 0;
    const char* p = text;
    while (p < end && *p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Pinning n just above UINT32_MAX keeps the 64-bit product from overflowing however many
        // digits follow, while the loop still runs to the end of the number so that after points
        // past it.
        if (n > UINT32_MAX) n = static_cast<uint64_t>(UINT32_MAX) + 1;
        ++p;
    }
    if (p == text) return false;
    *value = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    if (after) *after = p;
    return true;
}

// The receive grow step that lets a message of the given size arrive in few receives.
size_t GrowStepFor(size_t size, size_t most) {
    // Rounds up to whole kilobytes with room to spare: size 0 gives 2048, size 1000 gives (1256 /
    // 1024 + 2) * 1024 = 3072. The size is capped before the addition, so a huge listed size
    // cannot wrap.
    size_t step = ((std::min(size, CPop3Client::kMaxMessageBytes) + 256) / 1024 + 2) * 1024;
    return std::min(step, most);
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of 0 counts as failure, which prevents an endless loop. With length 0
// nothing is written and the answer is true.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A session still open is ended with QUIT here, which also makes the server carry out pending
// deletions. The destructor can therefore wait on the network.
CPop3Client::~CPop3Client() { Quit(); }

int CPop3Client::SetAccount(const char* account, const char* password, const char* server, uint16_t port) {
    // Sizes and ids belong to the mailbox of the former account. An open connection and m_count
    // are left as they are; the new data takes effect at the next log-in.
    DropArrays();
    m_hasAccount = account != nullptr;
    m_account = account ? account : "";
    m_hasPassword = password != nullptr;
    m_password = password ? password : "";
    // An empty server name counts as not set, whereas an empty account or password counts as
    // given.
    m_hasServer = server != nullptr && *server;
    m_server = server ? server : "";
    m_port = port;
    return 1;
}

int CPop3Client::SetCharset(const char* name) {
    // Mode 0 means the name was not recognised; the earlier mode then stays in force.
    int mode = MailCharsetMode(name);
    if (!mode) return Fail(MailLibError::kBadArgument);
    m_charsetMode = mode;
    return 1;
}

// Pointers returned earlier by List and Uidl are invalid after this. m_count is not touched, so
// Stat resets it separately.
void CPop3Client::DropArrays() {
    m_sizes.clear();
    m_sizeKnown.clear();
    m_idTexts.clear();
    m_ids.clear();
}

void CPop3Client::KeepReply() {
    // With nothing in the buffer the previous reply is kept instead of being blanked.
    if (m_connection && m_connection->GetBuffer() && m_connection->GetBufferLength())
        m_lastReply.assign(m_connection->GetBuffer(), m_connection->GetBufferLength());
}

int CPop3Client::FailFromConnection() {
    KeepReply();
    MailLibError error = m_connection ? m_connection->GetError() : MailLibError::kNothing;
    // A failure must not leave kNone behind, because Stat's callers tell an empty mailbox from an
    // error by it.
    return Fail(error == MailLibError::kNone ? MailLibError::kTransferFailed : error);
}

// The error comes by value, so callers may read it from the connection in the argument itself; it
// is fetched before the connection is destroyed.
int CPop3Client::Drop(MailLibError error) {
    CloseConnection();
    return Fail(error);
}

void CPop3Client::CloseConnection() { m_connection.reset(); }

int CPop3Client::Open(const char* host, uint16_t port, int64_t timeoutMs) {
    CloseConnection();
    m_connection.reset(new (std::nothrow) CMailSocket);
    if (!m_connection) return Fail(MailLibError::kNoMemory);
    // Source, timeout and deadline have to be in place before Connect, which already waits on the
    // network.
    m_connection->SetSource(m_source);
    m_connection->SetTimeout(timeoutMs);
    if (m_hasDeadline) m_connection->SetDeadline(m_deadline);
    if (!m_connection->Connect(host, port)) {
        // The error and reply are taken from the connection first, then it is closed, so a failed
        // Open leaves no session.
        FailFromConnection();
        CloseConnection();
        return 0;
    }
    return 1;
}

// Needs an open connection. A refusal leaves that connection open and kNegativeStatus in m_error,
// which LogIn and Delete test to tell it from a broken transfer. Success does not clear m_error.
int CPop3Client::Status(const char* line, size_t length) {
    if (!m_connection->SendCommand(line, length)) return FailFromConnection();
    if (!m_connection->ReadStatus()) return FailFromConnection();
    KeepReply();
    return 1;
}

int CPop3Client::ProbeServer(const char* host, uint16_t port) {
    // A local socket is used, so a session open in m_connection goes on undisturbed.
    CMailSocket probe;
    probe.SetSource(m_source);
    probe.SetTimeout(kProbeTimeoutMs);
    if (m_hasDeadline) probe.SetDeadline(m_deadline);
    int answer = 0;
    if (!probe.Connect(host, port)) {
        Fail(probe.GetError());
    } else if (size_t length = probe.ReadStatus()) {
        m_lastReply.assign(probe.GetBuffer(), length);
        const char* text = probe.GetBuffer();
        const char* end = static_cast<const char*>(memmem(text, length, "\r\n", 2));
        // Skips the first four characters, the length of "+OK ", or fewer when the line is
        // shorter, so that the search cannot start beyond the line end.
        const char* from = text + std::min<size_t>(4, static_cast<size_t>(end - text));
        const char* open = static_cast<const char*>(memchr(from, '<', static_cast<size_t>(end - from)));
        bool stamp = open && memchr(open, '>', static_cast<size_t>(end - open));
        m_error = MailLibError::kNone;
        answer = stamp ? 3 : 1;
    } else {
        if (probe.GetBuffer() && probe.GetBufferLength())
            m_lastReply.assign(probe.GetBuffer(), probe.GetBufferLength());
        Fail(probe.GetError());
    }
    probe.Close();
    return answer;
}

// Leaves the connection open on success and also after a refusal; Connect and Stat both call Quit
// on failure.
int CPop3Client::LogIn(bool apop) {
    if (!m_hasAccount || !m_hasPassword || !m_hasServer) return Fail(MailLibError::kBadArgument);
    // Lines that would not fit their buffer, or would carry a line break, are refused before
    // anything is sent.
    if (HoldsControl(m_account) || HoldsControl(m_password)) return Fail(MailLibError::kBadArgument);
    // The fixed parts are counted with the text: "APOP ", a space, 32 hex digits and the line
    // break make 40 bytes, "USER " or "PASS " with the line break 7. With room for the NUL an
    // account may have 1155 bytes for APOP and 1188 for USER.
    if (apop ? m_account.size() + 32 + 8 >= kLoginRoom
             : m_account.size() + 7 >= kLoginRoom || m_password.size() + 7 >= kLoginRoom)
        return Fail(MailLibError::kBadArgument);
    if (!Open(m_server.c_str(), m_port, kSessionTimeoutMs)) return 0;
    size_t length = m_connection->ReadStatus();
    if (!length) return FailFromConnection();
    KeepReply();
    std::string line;
    if (apop) {
        const char* text = m_connection->GetBuffer();
        const char* end = static_cast<const char*>(memmem(text, length, "\r\n", 2));
        // The search is limited to the greeting line; "+OK <1.2@h>" yields the stamp "<1.2@h>".
        const char* open = static_cast<const char*>(memchr(text, '<', static_cast<size_t>(end - text)));
        const char* close = open ? static_cast<const char*>(memchr(open, '>', static_cast<size_t>(end - open))) : nullptr;
        if (!close) return Fail(MailLibError::kNoApopStamp);
        // The angle brackets are part of what is hashed, hence close + 1. The digest covers the
        // stamp followed directly by the password, so the password itself is not sent.
        std::string stamp(open, static_cast<size_t>(close + 1 - open));
        if (stamp.size() + m_password.size() >= kLoginRoom) return Fail(MailLibError::kBadArgument);
        stamp += m_password;
        uint8_t digest[16];
        MD5Digest(digest, stamp.data(), stamp.size());
        line = "APOP " + m_account + " " + BytesToLowerHex(digest, sizeof digest) + "\r\n";
        // A refusal is renamed to say which step failed; network and protocol errors keep their
        // own code.
        if (!Status(line.data(), line.size()))
            return m_error == MailLibError::kNegativeStatus ? Fail(MailLibError::kPasswordRefused) : 0;
        return 1;
    }
    line = "USER " + m_account + "\r\n";
    // PASS is sent only after USER was accepted.
    if (!Status(line.data(), line.size()))
        return m_error == MailLibError::kNegativeStatus ? Fail(MailLibError::kUserRefused) : 0;
    line = "PASS " + m_password + "\r\n";
    if (!Status(line.data(), line.size()))
        return m_error == MailLibError::kNegativeStatus ? Fail(MailLibError::kPasswordRefused) : 0;
    return 1;
}

int CPop3Client::Connect(bool apop) {
    // Cleared here because a successful log-in does not reset m_error, and an old error would
    // otherwise survive.
    m_error = MailLibError::kNone;
    int ok = LogIn(apop);
    Quit();
    return ok;
}

uint32_t CPop3Client::Stat(bool apop) {
    CloseConnection();
    DropArrays();
    m_count = 0;
    m_error = MailLibError::kNone;
    // Quit does not write m_error or m_lastReply, so the caller still finds the cause of the
    // failure after the session has ended.
    auto quit = [this] {
        Quit();
        return 0u;
    };
    if (!LogIn(apop) || !Status("STAT\r\n", 6)) return quit();
    const char* text = m_connection->GetBuffer();
    const char* end = static_cast<const char*>(memmem(text, m_connection->GetBufferLength(), "\r\n", 2));
    uint32_t count = 0;
    // The number is expected right after "+OK ": "+OK 3 1200" gives 3, the total size behind it is
    // ignored. A bare "+OK" is 3 characters long and is refused before text + 4 is read.
    if (end - text < 4 || !ReadNumber(text + 4, end, &count, nullptr)) {
        Fail(MailLibError::kNoStatusLine);
        return quit();
    }
    // The count sizes the arrays of LIST and UIDL.
    if (count > kMaxMessages) {
        Fail(MailLibError::kNoMemory);
        return quit();
    }
    m_count = count;
    return count;
}

template <class Fill>
int CPop3Client::ReadListing(const char* command, Fill fill) {
    if (!m_connection) return Fail(MailLibError::kNothing);
    if (!m_connection->SendCommand(command, std::strlen(command))) {
        // FailFromConnection reads the reply and error from the connection, so it must run before
        // Drop closes it.
        FailFromConnection();
        return Drop(m_error);
    }
    CMailBuffer answer;
    // One share is added for the status line and the end, so an empty mailbox may still answer
    // with 1024 bytes; 10 messages allow 11264.
    size_t ceiling = (static_cast<size_t>(m_count) + 1) * kListBytesPerMessage;
    size_t length = m_connection->ReadMultiline(answer, ceiling);
    if (!length) {
        MailLibError error = m_connection->GetError();
        // A refusal leaves the session in step; anything else does not.
        return error == MailLibError::kNegativeStatus ? Fail(error) : Drop(error);
    }
    const char* text = answer.GetData();
    const char* end = text + length;
    const char* line = static_cast<const char*>(memchr(text, '\n', length));
    m_lastReply.assign(text, line ? static_cast<size_t>(line + 1 - text) : length);
    // An answer without a line feed is all status line, and the loop below is skipped.
    line = line ? line + 1 : end;
    while (line < end) {
        const char* next = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = next ? next : end;
        uint32_t number = 0;
        const char* after = nullptr;
        // Slots are filled by message number; numbers outside the count and repeats are ignored.
        if (ReadNumber(line, stop, &number, &after) && number >= 1 && number <= m_count && after < stop &&
            *after == ' ')
            fill(number - 1, after + 1, stop);
        line = next ? next + 1 : end;
    }
    return 1;
}

const uint32_t* CPop3Client::List() {
    // Filled in local arrays and moved into the members on success only, so a failed LIST leaves
    // the earlier sizes valid. The extra entry keeps the array non-empty for an empty mailbox,
    // where a null result would look like an error.
    std::vector<uint32_t> sizes(static_cast<size_t>(m_count) + 1, 0);
    std::vector<bool> known(static_cast<size_t>(m_count) + 1, false);
    auto fill = [&](uint32_t slot, const char* from, const char* stop) {
        uint32_t size = 0;
        // The first readable size for a message wins. A line whose size is not a number leaves the
        // slot open for a later one.
        if (!known[slot] && ReadNumber(from, stop, &size, nullptr)) {
            sizes[slot] = size;
            known[slot] = true;
        }
    };
    if (!ReadListing("LIST\r\n", fill)) return nullptr;
    m_sizes = std::move(sizes);
    m_sizeKnown = std::move(known);
    return m_sizes.data();
}

const char* const* CPop3Client::Uidl() {
    std::vector<std::string> ids(m_count);
    std::vector<bool> named(m_count, false);
    auto fill = [&](uint32_t slot, const char* from, const char* stop) {
        // A repeated number does not replace the id read first.
        if (named[slot]) return;
        const char* end = from;
        while (end < stop && *end != '\r' && *end != '\n') ++end;
        ids[slot].assign(from, static_cast<size_t>(end - from));
        named[slot] = true;
    };
    if (!ReadListing("UIDL\r\n", fill)) return nullptr;
    m_idTexts = std::move(ids);
    m_ids.clear();
    // The pointers are taken after the move because they borrow the strings in m_idTexts; they
    // hold until the next successful Uidl or DropArrays.
    for (const std::string& id : m_idTexts) m_ids.push_back(id.c_str());
    m_ids.push_back(nullptr);
    return m_ids.data();
}

int CPop3Client::NeedSizes() {
    // Dropped arrays have size 0, which can never equal m_count + 1, so this also tells "not
    // listed yet" from an empty mailbox.
    if (m_sizes.size() == static_cast<size_t>(m_count) + 1) return 1;
    return List() ? 1 : 0;
}

size_t CPop3Client::MessageCeiling(uint32_t index) const {
    if (index >= m_sizeKnown.size() || !m_sizeKnown[index]) return kMaxMessageBytes;
    // The slack tolerates a server that lists a size too small: 1000 listed bytes allow 66536. The
    // fixed maximum still applies however large the listed size is.
    return std::min(static_cast<size_t>(m_sizes[index]) + kMessageSlack, kMaxMessageBytes);
}

int CPop3Client::Retrieve(uint32_t index, CMailData& data, bool headersOnly) {
    if (!m_connection) return Fail(MailLibError::kNothing);
    if (index >= m_count) return Fail(MailLibError::kBadArgument);
    // Must come before m_sizes is indexed below, and before RETR is sent, since it may run a LIST
    // of its own on the same connection.
    if (!NeedSizes()) return 0;
    char line[64];
    // Indexes start at 0, POP3 message numbers at 1: index 0 sends "RETR 1".
    std::snprintf(line, sizeof line, headersOnly ? "TOP %u 0\r\n" : "RETR %u\r\n", index + 1);
    size_t ceiling = MessageCeiling(index);
    if (!headersOnly) m_connection->SetGrowStep(GrowStepFor(m_sizes[index], kMaxMessageBytes));
    CMailBuffer answer;
    size_t length = 0;
    bool sent = m_connection->SendCommand(line, std::strlen(line));
    // The answer includes the status line, so its greatest length is added to the message's
    // ceiling.
    if (sent) length = m_connection->ReadMultiline(answer, ceiling + CMailSocket::kMaxReplyLength);
    // Restored before the result is examined, so that a refusal, which keeps the session, does not
    // leave the large step behind.
    m_connection->SetGrowStep(CMailSocket::kDefaultGrowStep);
    if (!length) {
        MailLibError error = m_connection->GetError();
        // After a refusal the server waits for the next command and the session can go on. After
        // anything else unread message bytes could be taken for the next reply.
        return sent && error == MailLibError::kNegativeStatus ? Fail(error) : Drop(error);
    }
    const char* text = answer.GetData();
    const char* status = static_cast<const char*>(memchr(text, '\n', length));
    size_t offset = status ? static_cast<size_t>(status + 1 - text) : length;
    m_lastReply.assign(text, offset);
    if (offset == length) return 1;  // an empty message: nothing to parse
    // The buffer is handed over instead of copied; the offset lets the status line stay in front
    // of the message.
    char* owned = answer.Release();
    if (!data.AdoptSource(owned, offset, length - offset, m_charsetMode)) return Fail(data.GetError());
    return 1;
}

int CPop3Client::RetrieveToFile(uint32_t index, int fd, CMailData& data, bool keepHead) {
    if (!m_connection) return Fail(MailLibError::kNothing);
    if (index >= m_count) return Fail(MailLibError::kBadArgument);
    if (!NeedSizes()) return 0;
    char command[64];
    std::snprintf(command, sizeof command, "RETR %u\r\n", index + 1);
    const size_t ceiling = MessageCeiling(index) + CMailSocket::kMaxReplyLength;
    m_connection->SetGrowStep(GrowStepFor(m_sizes[index], kMaxStreamGrowStep));
    // Every early exit from here on goes through this, so a session that survives gets its default
    // grow step back.
    auto fail = [this](MailLibError error, bool drop) {
        if (m_connection) m_connection->SetGrowStep(CMailSocket::kDefaultGrowStep);
        return drop ? Drop(error) : Fail(error);
    };
    if (!m_connection->SendCommand(command, std::strlen(command))) return fail(m_connection->GetError(), true);
    std::string pending, header, head;
    size_t total = 0;
    bool statusRead = false, inBody = false, ended = false;
    while (!ended) {
        size_t n = m_connection->Receive(0);
        if (!n) return fail(m_connection->GetError(), true);
        total += n;
        // Counts raw bytes as received, including the status line and dots removed later, which
        // limits what a server can make this loop write to the file.
        if (total > ceiling) return fail(MailLibError::kNoMemory, true);
        size_t before = pending.size();
        pending.append(m_connection->GetBuffer(), n);
        // Only the newly added bytes are changed. NUL becomes a space, so the length stays the
        // same.
        std::replace(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end(), '\0', ' ');
        size_t start = 0;
        if (!statusRead) {
            size_t crlf = pending.find("\r\n");
            // The status line may arrive in pieces, so it is searched in the collected text;
            // without an end within kMaxReplyLength the server is given up.
            if (crlf == std::string::npos) {
                if (pending.size() > CMailSocket::kMaxReplyLength) return fail(MailLibError::kNoStatusLine, true);
                continue;
            }
            m_lastReply = pending.substr(0, crlf + 2);
            // Nothing has been written to fd yet, and the session stays open after the refusal.
            if (pending[0] != '+') return fail(MailLibError::kNegativeStatus, false);
            statusRead = true;
            start = crlf + 2;
        }
        std::string out;
        // Handles complete lines only. The step expression also runs on continue, so start is past
        // each line already dealt with.
        for (size_t lf; !ended && (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
            const char* line = pending.data() + start;
            size_t length = lf + 1 - start;
            // The terminating line ends the message also in the header block: a message without
            // a body ends there.
            if (length == 3 && std::memcmp(line, ".\r\n", 3) == 0) {
                ended = true;
                continue;
            }
            if (!inBody) {
                out.append(line, length);
                header.append(line, length);
                // The empty line closes the header block and is itself part of both the file and
                // the header. The header is parsed at once, before the body is streamed.
                if (length == 2 && line[0] == '\r') {
                    inBody = true;
                    if (!data.SetSource(header.data(), header.size(), m_charsetMode))
                        return fail(data.GetError(), true);
                }
                continue;
            }
            // A body line that begins with a dot arrives with one more in front: "..abc" is stored
            // as ".abc". This follows the terminator test, since a lone dot is the end mark and
            // not text.
            if (line[0] == '.') ++line, --length;
            out.append(line, length);
            if (keepHead && head.size() < CMailData::kMaxHead)
                head.append(line, std::min(length, CMailData::kMaxHead - head.size()));
        }
        // An unfinished line stays for the next receive: "Hel" waits until "lo" and the line feed
        // arrive. out holds copies, so the erase does not affect it.
        pending.erase(0, start);
        if (!WriteAll(fd, out.data(), out.size())) return fail(MailLibError::kTransferFailed, true);
    }
    m_connection->SetGrowStep(CMailSocket::kDefaultGrowStep);
    // Covers a message that ended before an empty line, whose header was not parsed in the loop.
    // The terminator has been read by now, so a parse failure leaves the session open.
    if (!inBody && !header.empty() && !data.SetSource(header.data(), header.size(), m_charsetMode))
        return Fail(data.GetError());
    if (keepHead) data.SetHead(head.data(), head.size());
    return 1;
}

// DELE only marks a message; the server removes the marked ones when it receives QUIT, so a
// connection that breaks earlier leaves them in the mailbox. With count 0 nothing is sent and the
// answer is 1.
int CPop3Client::Delete(const uint32_t* indexes, size_t count) {
    if (!m_connection) return Fail(MailLibError::kNothing);
    for (size_t i = 0; i < count; ++i) {
        char line[kDeleteRoom];
        std::snprintf(line, sizeof line, "DELE %u\r\n", indexes[i] + 1);
        if (!Status(line, std::strlen(line))) {
            // The connection stays open here, so a following Quit still carries out the deletions
            // accepted before.
            if (m_error == MailLibError::kNegativeStatus) return Fail(MailLibError::kNoStatusLine);
            return Drop(m_error);  // no status line: the session is out of step
        }
    }
    return 1;
}

int CPop3Client::Quit() {
    if (!m_connection) return 0;
    // The reply is awaited but its result ignored, and the connection is closed even if sending
    // fails. The answer 1 therefore means that a session existed, not that the server confirmed
    // its end.
    if (m_connection->SendCommand("QUIT\r\n", 6)) m_connection->ReadStatus();
    CloseConnection();
    return 1;
}
