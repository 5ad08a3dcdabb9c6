// The mail-server settings: reading, checking and saving them, and the connection tests.
#include "mail/mail_server_settings.h"

#include <string>

#include "mail/mail_socket.h"
#include "mail/pop3_client.h"
#include "mail/smtp_client.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/object.h"
#include "server/db_system.h"
#include "tktools/exceptions.h"

namespace {

// Checks, tests, stores and reads back the way notification mail reaches its servers. Each saver
// runs the same path: it turns its arguments into checked copies, reads a kept password, lets go
// of the main store, talks to the servers and only then fetches the settings object and writes.
// The checks and tests report failure by throwing, so reaching the write step is itself the proof
// that they passed. GetMailServer is the lenient counterpart: it replaces unusable stored ports
// with defaults instead of raising.
constexpr uint16_t kDefaultSmtpPort = 25;
constexpr uint16_t kDefaultPop3Port = 110;

// The keys each set-up removes: what belongs to the other two.
constexpr const char* kPopKeys[] = {"POPBeforeSMTP", "WaitingTimeBeforeSMTP", "POP3", "POP3PORT",
                                    "APOP",          "Account",               "_Password"};
// The sender, SMTP host and SMTP port are in neither list, because every set-up writes them. The
// password keys are, so a set-up that removes a group also drops its stored password, and a later
// mask finds nothing to keep.
constexpr const char* kSmtpAuthKeys[] = {"SMTPAuth", "SMTPType", "SMTPAccount", "_SMTPPassword"};

[[noreturn]] void Raise(HErrorCode code) { throw HServerException(code); }

// The text trimmed as names are; kNameEmpty when nothing is left.
std::string Trimmed(std::string_view text) {
    HString out(text.data(), static_cast<int32_t>(text.size()));
    TrimBlanks(out);
    if (out.GetLength() == 0) Raise(HErrorCode::kNameEmpty);
    return std::string(out.GetText(), static_cast<size_t>(out.GetLength()));
}

// A host name or an address goes into a command line and a header as it stands: a control byte
// or a blank in it would start another line or another word there.
std::string CheckedHostText(std::string_view text) {
    // Trimming comes first, so blanks around the text are accepted and dropped, while one left
    // inside it is refused: " a " passes as "a", "a b" raises.
    std::string trimmed = Trimmed(text);
    // Read as unsigned, since a signed char would make bytes from 0x80 up negative and refuse them
    // as control bytes.
    for (unsigned char c : trimmed)
        if (c <= 0x20 || c == 0x7F) Raise(HErrorCode::kInputInvalid);
    return trimmed;
}

// The port as its decimal text without leading zeros: digits only, 1 to 65535.
uint16_t CheckedPort(std::string_view text) {
    // The text is not trimmed here, so " 25" is refused at its first character.
    if (text.empty()) Raise(HErrorCode::kNameEmpty);
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') Raise(HErrorCode::kInputInvalid);
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Tested after every digit, not once at the end: the value entering a step is at most
        // 65535, so the next is at most 655359 and cannot overflow however long the text is.
        // "65536" goes 6, 65, 655, 6553, 65536 and is refused at its last digit.
        if (value > 65535) Raise(HErrorCode::kInputInvalid);
    }
    // Only zeros get here, such as "0" or "000"; "0025" has already become 25.
    if (value < 1) Raise(HErrorCode::kInputInvalid);
    return static_cast<uint16_t>(value);
}

// A stored port text; the default for none or anything that is no port.
uint16_t StoredPort(const HValue& value, uint16_t fallback) {
    // Follows the rules of CheckedPort but never raises for a bad number: "70000" or "25x" gives
    // the fallback, so settings with a damaged port can still be read.
    const char* text = value.AsString();
    if (text == nullptr || *text == '\0') return fallback;
    uint32_t port = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        port = port * 10 + static_cast<uint32_t>(*p - '0');
        if (port > 65535) return fallback;
    }
    return port >= 1 ? static_cast<uint16_t>(port) : fallback;
}

// Returns a copy, so the text can be used after the store is let go. A text value is taken with
// its stored length; a value of another kind, such as a number, goes through its text form, and an
// empty value gives an empty string.
std::string StoredText(HObject* settings, const char* key) {
    const HValue& value = settings->GetProperty(key);
    const char* text = value.GetString();
    if (text == nullptr) return value.IsEmpty() ? std::string() : std::string(value.AsString());
    return std::string(text, static_cast<size_t>(value.GetStringLength()));
}

// Every number but 0 counts as on. SavePopBeforeSmtpSettings relies on this, as it stores the APOP
// argument unchanged.
bool StoredFlag(HObject* settings, const char* key) { return settings->GetProperty(key).AsInt() != 0; }

// Makes the object when it is missing, so it belongs to the writing paths. The reading paths use
// GetObject and handle null, and so create nothing.
HObject* SettingsObject() { return GetOrCreateChild(GetDBRoot(), "MailServer", "Object"); }

// The length goes along because a string_view need not end in a NUL.
void SetText(HObject* settings, const char* key, std::string_view text) {
    settings->SetProperty(key, text.data(), static_cast<int32_t>(text.size()));
}

// What every set-up stores first: sender, SMTP host and port (already checked).
struct SmtpBasics {
    std::string address;
    std::string host;
    uint16_t port;
};

SmtpBasics CheckSmtpBasics(std::string_view address, std::string_view host, std::string_view portText) {
    SmtpBasics basics;
    basics.address = CheckedHostText(address);
    basics.host = CheckedHostText(host);
    basics.port = CheckedPort(portText);
    return basics;
}

// Fetches the settings object itself and returns it for the set-up's further keys, so a saver
// needs no object pointer from before the store was let go. The port is stored as text, 25 as
// "25", which is what StoredPort parses.
HObject* WriteSmtpBasics(const SmtpBasics& basics) {
    HObject* settings = SettingsObject();
    SetText(settings, "Address", basics.address);
    SetText(settings, "SMTP", basics.host);
    SetText(settings, "SMTPPORT", std::to_string(basics.port));
    return settings;
}

template <size_t N>
void RemoveKeys(HObject* settings, const char* const (&keys)[N]) {
    for (const char* key : keys) settings->RemoveProperty(key);
}

// The page sent its mask back unchanged: the stored password stays.
bool KeepsStoredPassword(std::string_view mask, std::string_view password) {
    // An empty mask never matches; otherwise an empty password sent with an empty mask would count
    // as unchanged instead of as a new, empty one.
    return !mask.empty() && mask == password;
}

}  // namespace

HDBMailServer GetMailServer() {
    HDBMailServer server;
    HObject* settings = GetDBRoot()->GetObject("MailServer");
    if (settings == nullptr) return server;
    server.SetAddress(StoredText(settings, "Address"));
    server.SetSmtpHost(StoredText(settings, "SMTP"));
    // Returns before the default ports are applied, so without a host the SMTP port is 0 and not
    // 25.
    if (server.GetSmtpHost().empty()) return server;
    server.SetSmtpPort(StoredPort(settings->GetProperty("SMTPPORT"), kDefaultSmtpPort));
    server.SetPopBeforeSmtp(StoredFlag(settings, "POPBeforeSMTP"));
    server.SetApop(StoredFlag(settings, "APOP"));
    server.SetWaitingTime(settings->GetProperty("WaitingTimeBeforeSMTP").AsInt());
    server.SetPop3Host(StoredText(settings, "POP3"));
    server.SetPop3Port(StoredPort(settings->GetProperty("POP3PORT"), kDefaultPop3Port));
    server.SetPop3Account(StoredText(settings, "Account"));
    server.SetPop3Password(StoredText(settings, "_Password"));
    server.SetSmtpAuth(StoredFlag(settings, "SMTPAuth"));
    server.SetSmtpAuthType(settings->GetProperty("SMTPType").AsInt());
    server.SetSmtpAccount(StoredText(settings, "SMTPAccount"));
    server.SetSmtpPassword(StoredText(settings, "_SMTPPassword"));
    return server;
}

namespace {

// A stored text of the settings as they stand, before this request changes them ("" when none).
std::string StoredBefore(const char* key) {
    // Has to run before LetGoOfStoresForTests, while the store is still held; the copy it returns
    // then serves the log-in test.
    HObject* settings = GetDBRoot()->GetObject("MailServer");
    return settings != nullptr ? StoredText(settings, key) : std::string();
}

// The servers are tested with no store held: a slow or silent server then delays this request
// alone, not every request behind the main store. Nothing of the settings is written yet.
void LetGoOfStoresForTests() { CommitAndLetGoOfMainStore(); }

}  // namespace

void SaveSmtpSettings(std::string_view address, std::string_view smtpHost, std::string_view portText) {
    SmtpBasics basics = CheckSmtpBasics(address, smtpHost, portText);
    LetGoOfStoresForTests();
    TestSmtpConnection(basics.host, basics.port);
    // Reached only when the connection test did not throw. The keys of the other set-ups go last,
    // once the new basics are in place.
    HObject* settings = WriteSmtpBasics(basics);
    RemoveKeys(settings, kPopKeys);
    RemoveKeys(settings, kSmtpAuthKeys);
}

void SavePopBeforeSmtpSettings(std::string_view address, std::string_view smtpHost, std::string_view smtpPortText,
                               int32_t waitingMilliseconds, std::string_view pop3Host, std::string_view pop3PortText,
                               int32_t apop, std::string_view passwordMask, std::string_view account,
                               std::string_view password) {
    SmtpBasics basics = CheckSmtpBasics(address, smtpHost, smtpPortText);
    std::string trimmedAccount = Trimmed(account);
    std::string host = CheckedHostText(pop3Host);
    uint16_t port = CheckedPort(pop3PortText);
    const bool keepPassword = KeepsStoredPassword(passwordMask, password);
    // A kept password is read from the store so that the log-in test uses the real one; the
    // argument holds only the mask in that case.
    const std::string usedPassword = keepPassword ? StoredBefore("_Password") : std::string(password);

    LetGoOfStoresForTests();
    TestSmtpConnection(basics.host, basics.port);
    // Runs after the SMTP test, so an SMTP failure is the one reported when both servers are down.
    TestPop3Connection(host, port, trimmedAccount, usedPassword, apop != 0);

    HObject* settings = WriteSmtpBasics(basics);
    settings->SetProperty("POPBeforeSMTP", 1);
    SetText(settings, "Account", trimmedAccount);
    SetText(settings, "POP3", host);
    SetText(settings, "POP3PORT", std::to_string(port));
    settings->SetProperty("APOP", apop);
    settings->SetProperty("WaitingTimeBeforeSMTP", waitingMilliseconds);
    // With a kept password the argument is the mask, and writing it would replace the real
    // password.
    if (!keepPassword) SetText(settings, "_Password", password);
    RemoveKeys(settings, kSmtpAuthKeys);
}

void SaveSmtpAuthSettings(std::string_view address, std::string_view smtpHost, std::string_view portText,
                          int32_t authType, std::string_view passwordMask, std::string_view account,
                          std::string_view password) {
    SmtpBasics basics = CheckSmtpBasics(address, smtpHost, portText);
    // Another type would store authentication as on and then send without it.
    if (authType < CSmtpClient::kAuthLogin || authType > CSmtpClient::kAuthCramMd5) Raise(HErrorCode::kInputInvalid);
    std::string trimmedAccount = Trimmed(account);
    const bool keepPassword = KeepsStoredPassword(passwordMask, password);
    const std::string usedPassword = keepPassword ? StoredBefore("_SMTPPassword") : std::string(password);

    LetGoOfStoresForTests();
    // Done before the log-in because RaiseMailError turns both an unknown host and a failed
    // transfer into kSmtpLoginTestFailed; this test still reports the two apart.
    TestSmtpConnection(basics.host, basics.port);
    CSmtpClient client;
    if (!client.SetServer(basics.host.c_str(), basics.port) ||
        client.SetAuth(authType, trimmedAccount.c_str(), usedPassword.c_str()) < 0)
        throw HToolsException(HToolsCode::kNoMemory);
    if (!client.Connect()) {
        // Must come before RaiseMailError, which does not return.
        SetReplyString(client.GetLastReply());
        RaiseMailError(client.GetError(), HErrorCode::kSmtpLoginTestFailed);
    }
    // The session ends before the store is taken again for writing, and its outcome does not
    // affect the save.
    client.Quit();

    HObject* settings = WriteSmtpBasics(basics);
    settings->SetProperty("SMTPAuth", 1);
    settings->SetProperty("SMTPType", authType);
    SetText(settings, "SMTPAccount", trimmedAccount);
    if (!keepPassword) SetText(settings, "_SMTPPassword", password);
    RemoveKeys(settings, kPopKeys);
}

// Once the SMTP host is gone, GetMailServer returns early, so the keys left here are not read
// again until a host is stored.
void ClearMailServerSettings() {
    HObject* settings = SettingsObject();
    for (const char* key : {"Address", "SMTP", "SMTPPORT", "POPBeforeSMTP", "WaitingTimeBeforeSMTP", "POP3",
                            "POP3PORT", "Account", "_Password"})
        settings->RemoveProperty(key);
}

void SetMailNotifyURL(std::string_view text) {
    // Trimmed raises before the object is fetched, so a blank text neither creates nor changes
    // anything.
    std::string url = Trimmed(text);
    HObject* notify = GetOrCreateChild(GetDBRoot(), "MailNotifyURL", "Object");
    notify->SetProperty("NotifyURL", 1);
    SetText(notify, "NotifyURLString", url);
}

void ClearMailNotifyURL() {
    HObject* notify = GetOrCreateChild(GetDBRoot(), "MailNotifyURL", "Object");
    notify->SetProperty("NotifyURL", 0);
    notify->RemoveProperty("NotifyURLString");
}

void TestSmtpConnection(const std::string& host, uint16_t port) {
    // No host means there is nothing to test here, whereas TestPop3Connection treats a missing
    // host as an error.
    if (host.empty()) return;
    CMailSocket socket;
    // Set before Connect, which takes its time limit from this value.
    socket.SetTimeout(CSmtpClient::kSessionTimeoutMs);
    if (socket.Connect(host.c_str(), port)) {
        socket.Close();
        return;
    }
    // Raise does not return, so no case falls through to the next.
    switch (socket.GetError()) {
        case MailLibError::kTransferFailed: Raise(HErrorCode::kSmtpUnreachable);
        case MailLibError::kHostNotFound: Raise(HErrorCode::kMailHostUnknown);
        default: Raise(HErrorCode::kInvalidArgument);
    }
}

void TestPop3Connection(const std::string& host, uint16_t port, const std::string& account,
                        const std::string& password, bool apop) {
    if (host.empty()) Raise(HErrorCode::kInvalidArgument);
    // The probe only shows whether the server answers. Without it an unknown or silent host would
    // come out of PopBeforeSmtpLogin as a refused log-in, its only failure code.
    CPop3Client probe;
    if (!probe.ProbeServer(host.c_str(), port))
        Raise(probe.GetError() == MailLibError::kHostNotFound ? HErrorCode::kMailHostUnknown
                                                               : HErrorCode::kPop3Unreachable);
    int32_t code = PopBeforeSmtpLogin(account.c_str(), password.c_str(), host.c_str(), port, apop);
    if (code != 0) throw HServerException(code);
}

int32_t PopBeforeSmtpLogin(const char* account, const char* password, const char* host, uint16_t port, bool apop,
                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    CPop3Client client;
    client.SetAccount(account, password, host, port);
    // Set before Connect, where the waiting happens.
    if (deadline) client.SetDeadline(*deadline);
    return client.Connect(apop) ? 0 : ToInt(HErrorCode::kPop3LoginRefused);
}

void RaiseMailError(MailLibError error, HErrorCode defaultCode) {
    switch (error) {
        case MailLibError::kBadArgument:
        case MailLibError::kTransferFailed:
        case MailLibError::kHostNotFound: Raise(HErrorCode::kSmtpLoginTestFailed);
        case MailLibError::kAuthRequired: Raise(HErrorCode::kSmtpAuthRefused);
        default: Raise(defaultCode);
    }
}

void SetReplyString(const char* text) {
    if (text == nullptr) return;
    HCGIArgs& args = RequireDBSystem().GetRequest().GetArgs();
    HProperty* reply = args.FindByName("ReplyString");
    // An argument already there is reused, so a second failure in the same request replaces the
    // text instead of adding another "ReplyString".
    if (reply == nullptr) reply = &args.Add("ReplyString");
    reply->GetValue().SetString(text);
}
