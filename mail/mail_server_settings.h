// The installation's mail-server settings ("DB" → "MailServer"), which notification mail is
// sent with and the mail settings page saves and tests, and the base address of notification
// links ("DB" → "MailNotifyURL"). The savers check every text before they write anything; the
// tests connect to the servers after the settings were written. Errors leave as
// HServerException with the application code; nothing here commits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail/mail_error.h"
#include "tktools/error_codes.h"

class HObject;

// A copy of the stored settings, read by GetMailServer. Texts are empty where nothing is set.
class HDBMailServer {
public:
    const std::string& GetAddress() const { return m_address; }
    const std::string& GetSmtpHost() const { return m_smtpHost; }
    uint16_t GetSmtpPort() const { return m_smtpPort; }
    bool GetPopBeforeSmtp() const { return m_popBeforeSmtp; }
    bool GetApop() const { return m_apop; }
    // As stored: a negative value is possible and means no wait.
    int32_t GetWaitingTime() const { return m_waitingTime; }
    const std::string& GetPop3Host() const { return m_pop3Host; }
    uint16_t GetPop3Port() const { return m_pop3Port; }
    const std::string& GetPop3Account() const { return m_pop3Account; }
    const std::string& GetPop3Password() const { return m_pop3Password; }
    bool GetSmtpAuth() const { return m_smtpAuth; }
    int32_t GetSmtpAuthType() const { return m_smtpAuthType; }
    const std::string& GetSmtpAccount() const { return m_smtpAccount; }
    const std::string& GetSmtpPassword() const { return m_smtpPassword; }

    void SetAddress(std::string text) { m_address = std::move(text); }
    void SetSmtpHost(std::string text) { m_smtpHost = std::move(text); }
    void SetSmtpPort(uint16_t port) { m_smtpPort = port; }
    void SetPopBeforeSmtp(bool on) { m_popBeforeSmtp = on; }
    void SetApop(bool on) { m_apop = on; }
    void SetWaitingTime(int32_t milliseconds) { m_waitingTime = milliseconds; }
    void SetPop3Host(std::string text) { m_pop3Host = std::move(text); }
    void SetPop3Port(uint16_t port) { m_pop3Port = port; }
    void SetPop3Account(std::string text) { m_pop3Account = std::move(text); }
    void SetPop3Password(std::string text) { m_pop3Password = std::move(text); }
    void SetSmtpAuth(bool on) { m_smtpAuth = on; }
    void SetSmtpAuthType(int32_t type) { m_smtpAuthType = type; }
    void SetSmtpAccount(std::string text) { m_smtpAccount = std::move(text); }
    void SetSmtpPassword(std::string text) { m_smtpPassword = std::move(text); }

private:
    std::string m_address;
    std::string m_smtpHost;
    uint16_t m_smtpPort = 0;
    bool m_popBeforeSmtp = false;
    bool m_apop = false;
    int32_t m_waitingTime = 0;
    std::string m_pop3Host;
    uint16_t m_pop3Port = 0;
    std::string m_pop3Account;
    std::string m_pop3Password;
    bool m_smtpAuth = false;
    int32_t m_smtpAuthType = 0;
    std::string m_smtpAccount;
    std::string m_smtpPassword;
};

// The settings as stored now (each call reads them again). Without an SMTP host every other
// field but the address stays empty or zero: nothing is sent then. A port missing or not a
// stored port number reads as 25 resp. 110. Raises what reading "DB" raises (501).
HDBMailServer GetMailServer();

// The three set-ups. Each checks, in this order, the sender address and the SMTP host (trimmed;
// empty: kNameEmpty; holding a control byte or a blank: kInputInvalid), the SMTP port text
// (empty: kNameEmpty; anything but the digits of 1 to 65535: kInputInvalid), then what the set-up
// adds; only then lets go of the main store (committing what the request changed in it before)
// and tests the servers with no store held, and writes "MailServer" (made when missing, the
// main store taken again) only after they passed: a refusal stores nothing.
// Plain SMTP: the POP and SMTP-auth keys are removed; TestSmtpConnection.
void SaveSmtpSettings(std::string_view address, std::string_view smtpHost, std::string_view portText);
// POP before SMTP: the POP3 account and host (trimmed; kNameEmpty; the host as the SMTP host)
// and port (as the SMTP port). The password is kept when passwordMask is not empty and equals
// password byte for byte (the page sent back the mask it showed). The SMTP-auth keys are
// removed; TestSmtpConnection and TestPop3Connection.
void SavePopBeforeSmtpSettings(std::string_view address, std::string_view smtpHost, std::string_view smtpPortText,
                               int32_t waitingMilliseconds, std::string_view pop3Host, std::string_view pop3PortText,
                               int32_t apop, std::string_view passwordMask, std::string_view account,
                               std::string_view password);
// SMTP authentication: the type (1 LOGIN, 2 PLAIN, 3 CRAM-MD5; another: kInputInvalid), the
// account (trimmed; kNameEmpty) and the password kept under the mask as above. The POP keys are
// removed; TestSmtpConnection, then a log-in with the stored password: refused accounts raise
// kSmtpAuthRefused, other failures kSmtpLoginTestFailed, each with "ReplyString" set to the
// server's last reply.
void SaveSmtpAuthSettings(std::string_view address, std::string_view smtpHost, std::string_view portText,
                          int32_t authType, std::string_view passwordMask, std::string_view account,
                          std::string_view password);
// Removes the sender, the servers and the POP log-in from "MailServer" (made when missing); the
// APOP switch and the SMTP-auth keys stay.
void ClearMailServerSettings();

// "MailNotifyURL": "NotifyURL" 1 and "NotifyURLString" the trimmed text (kNameEmpty when
// nothing is left); Clear sets "NotifyURL" 0 and removes the text.
void SetMailNotifyURL(std::string_view text);
void ClearMailNotifyURL();

// A TCP connection to the SMTP host and port, closed at once. Nothing without a host;
// kSmtpUnreachable when the connection fails, kMailHostUnknown for an unknown host,
// kInvalidArgument otherwise. The caller holds no store.
void TestSmtpConnection(const std::string& host, uint16_t port);
// The POP3 server must greet (kInvalidArgument without a host; kMailHostUnknown for an unknown
// host, kPop3Unreachable otherwise), then PopBeforeSmtpLogin with the account, password and APOP
// switch must succeed (its code raised). The caller holds no store.
void TestPop3Connection(const std::string& host, uint16_t port, const std::string& account,
                        const std::string& password, bool apop);

// Logs in to the POP3 server and quits. 0, or kPop3LoginRefused's number. With a deadline,
// every wait ends by it.
int32_t PopBeforeSmtpLogin(const char* account, const char* password, const char* host, uint16_t port, bool apop,
                           std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// Raises the application error for a failed mail log-in test: kSmtpLoginTestFailed for the
// network errors (3, 16, 17), kSmtpAuthRefused for a refused log-in (39), defaultCode otherwise.
[[noreturn]] void RaiseMailError(MailLibError error, HErrorCode defaultCode);

// The server's last reply as the request argument "ReplyString" (replacing one set before), for
// the error page. Nothing for a null text.
void SetReplyString(const char* text);
