// The POP3 client: logs in (USER/PASS or APOP), counts, lists and identifies the messages,
// fetches whole messages or their headers, streams one into a file and deletes. It throws
// nothing: an operation answers 0 (or null) and leaves a MailLibError in the client, with the
// server's last reply kept. Every answer is read within a byte ceiling; server text that breaks
// the protocol closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_data.h"
#include "mail/mail_error.h"
#include "mail/mail_socket.h"

class CPop3Client {
public:
    static constexpr int64_t kProbeTimeoutMs = 60000;
    static constexpr int64_t kSessionTimeoutMs = 300000;
    static constexpr size_t kLoginRoom = 1196;   // USER, PASS and APOP lines with their NUL
    static constexpr size_t kDeleteRoom = 1024;  // a DELE line with its NUL
    // A STAT count above this is refused before anything is sized by it.
    static constexpr uint32_t kMaxMessages = 1u << 20;
    // LIST and UIDL answers: at most this many bytes per message.
    static constexpr size_t kListBytesPerMessage = 1024;
    // RETR and TOP: at most the LIST size plus this, or kMaxMessageBytes without a size.
    static constexpr size_t kMessageSlack = 64 * 1024;
    static constexpr size_t kMaxMessageBytes = 64 * 1024 * 1024;
    static constexpr size_t kMaxStreamGrowStep = 524288;

    CPop3Client() = default;
    ~CPop3Client();
    CPop3Client(const CPop3Client&) = delete;
    CPop3Client& operator=(const CPop3Client&) = delete;

    // Drops the size and id arrays and copies the texts (null: not set). 1.
    int SetAccount(const char* account, const char* password, const char* server, uint16_t port);
    // "sjis"/"pck" select Shift_JIS, "euc" EUC-JP (anywhere in the name, without case); others
    // 0 with error 3.
    int SetCharset(const char* name);
    // Reads the greeting of a temporary connection: 3 when it offers APOP (a time stamp in angle
    // brackets), 1 for another positive greeting, 0 on failure (error and last reply kept).
    int ProbeServer(const char* host, uint16_t port);
    // A log-in test: logs in on a new connection and quits whatever the result. 1, or 0 with
    // the log-in's error (3 missing or unusable account data, 16/17 network, 64/65 status, 66
    // user refused, 67 password or digest refused, 68 no APOP time stamp).
    int Connect(bool apop);
    // Logs in on a new connection and counts the messages; the session stays open. The count,
    // or 0: with error 0 for an empty mailbox (session open), else with the error after a QUIT
    // (1 for a count above kMaxMessages, 64 for a status without a count).
    uint32_t Stat(bool apop);
    // Sizes by message index, count + 1 entries (the last 0); a message the answer did not name
    // has size 0. Null with the error: 2 no session, 65 refused, 16 network, 1 over the ceiling.
    const uint32_t* List();
    // Unique ids by message index, count + 1 entries ending with null; a message the answer did
    // not name has an empty id. Null with the error as for List.
    const char* const* Uidl();
    // Fetches message index (0-based) into data, the whole message or (headersOnly) its header
    // block. 1, or 0 with the error: 2 no session, 3 index not below the count (nothing sent),
    // 65 refused, 16 network, 1 over the ceiling.
    int Retrieve(uint32_t index, CMailData& data, bool headersOnly);
    // Streams message index into the open file fd: the message without the terminating line,
    // dot-unstuffed after the header block. The header block becomes data's source, and with
    // keepHead the first 512 bytes of the body its head. 1 when the terminating line was seen;
    // 0 with the error as for Retrieve (16 also for a failed write), and the caller removes the
    // partial file.
    int RetrieveToFile(uint32_t index, int fd, CMailData& data, bool keepHead);
    // Deletes the messages of the indexes in order. 1 when all were deleted; 0 with error 2 (no
    // session) or 64 at the first refusal (the ones before it stay deleted).
    int Delete(const uint32_t* indexes, size_t count);
    // Sends QUIT, reads the status (whatever it says) and closes. 0 when there was no session.
    int Quit();

    const char* GetLastReply() const { return m_lastReply.empty() ? nullptr : m_lastReply.c_str(); }
    MailLibError GetError() const { return m_error; }
    uint32_t GetCount() const { return m_count; }
    bool IsConnected() const { return m_connection != nullptr; }
    // Talks to source (not owned) instead of a server: for tests and fuzz targets.
    void SetByteSource(CMailByteSource* source) { m_source = source; }
    // Every wait of later connections also ends by this moment (CMailSocket::SetDeadline).
    void SetDeadline(CMailSocket::Deadline deadline) { m_deadline = deadline, m_hasDeadline = true; }

private:
    int Fail(MailLibError error) {
        m_error = error;
        return 0;
    }
    // Fails with the connection's error and keeps its buffer as the last reply.
    int FailFromConnection();
    // Fails with error, closing the connection: the server's text cannot be trusted further.
    int Drop(MailLibError error);
    void KeepReply();
    int Open(const char* host, uint16_t port, int64_t timeoutMs);
    void CloseConnection();
    int LogIn(bool apop);
    // SendCommand and ReadStatus; 1 when positive.
    int Status(const char* line, size_t length);
    void DropArrays();
    // Runs LIST when the sizes are missing.
    int NeedSizes();
    size_t MessageCeiling(uint32_t index) const;
    // The lines of a LIST or UIDL answer after its status line, by message number.
    template <class Fill>
    int ReadListing(const char* command, Fill fill);

    std::string m_account, m_password, m_server;
    bool m_hasAccount = false, m_hasPassword = false, m_hasServer = false;
    uint16_t m_port = 110;
    int m_charsetMode = 3;
    MailLibError m_error = MailLibError::kNone;
    std::unique_ptr<CMailSocket> m_connection;
    uint32_t m_count = 0;
    std::vector<uint32_t> m_sizes;  // empty until LIST
    std::vector<bool> m_sizeKnown;
    std::vector<std::string> m_idTexts;  // empty until UIDL
    std::vector<const char*> m_ids;
    std::string m_lastReply;
    CMailByteSource* m_source = nullptr;
    CMailSocket::Deadline m_deadline{};
    bool m_hasDeadline = false;
};
