// The system administrator and the database administrators: their password files, cookies,
// logins and the "DBAdmin" template object.
#include "server/administrators.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

#include "objstore/relation.h"
#include "objstore/target.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "server/cgi_text.h"
#include "server/login_site.h"
#include "server/request.h"
#include "server/server.h"
#include "server/system.h"
#include "tktools/digest.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/scramble.h"

namespace {

// 16 random bytes become 32 hex characters in the cookie. The check reads whatever stands before
// the first colon as the nonce, so a changed length leaves cookies already issued valid.
constexpr size_t kNonceBytes = 16;
constexpr int64_t kSecondsPerDay = 86400;

// The signature of an administrator cookie: HMAC-SHA-256 of "<cookie name>:<nonce>" under the
// stored digest, as hex. The name keeps one kind's cookie from passing as the other's.
std::string AdminCookieSignature(const char* cookieName, std::string_view nonce, const HString& digest) {
    std::string message = std::string(cookieName) + ":" + std::string(nonce);
    uint8_t mac[32];
    // The stored digest is the key, so a changed password invalidates the cookies signed under the
    // old one without any list of sessions.
    HmacSha256(message.data(), message.size(), digest.GetText(), static_cast<size_t>(digest.GetLength()), mac);
    return BytesToLowerHex(mac, sizeof mac);
}

// The password digest of a request argument, compared with the stored one in constant time.
// A missing argument or no stored password never matches.
bool PasswordArgumentMatches(HSystem& system, const HString& digest) {
    // A missing argument raises the same error that both logins raise for a false result, so the
    // two cases look alike to the requester.
    HValue* password = system.GetRequest().GetArgs().FindValue("Password");
    if (password == nullptr) throw HServerException(HErrorCode::kAdminPasswordWrong);
    HString given;
    MD5Hex(given, password->AsString(), -1);
    return !digest.IsEmpty() && ConstantTimeEqual(given.GetText(), digest.GetText());
}

// Without a server the result is empty. Callers append the file name directly, so the separator
// has to come from one of the two parts.
std::string ProgramDirectoryOf(HSystem& system) {
    return system.m_server != nullptr ? system.m_server->GetProgramDirectory() : std::string();
}

// The lines of a password file: LF ends a line, one CR before it is dropped, and a last line
// without LF counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The lines are views into text, which must outlive them. "a\r\nb" gives "a" and "b", "a\n"
    // gives just "a", and "\n\n" gives two empty lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // On the last line without LF, lf is npos and lf + 1 would wrap to 0; nothing would be
        // removed and the loop would not end.
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// An empty view may point past its text, which HString would still read a byte of.
HString ToHString(std::string_view text) {
    return text.empty() ? HString() : HString(text.data(), static_cast<int32_t>(text.size()));
}

bool IsAllDigits(std::string_view text) {
    // An empty line must not count as a number, or it could be taken for the time line of a
    // password file.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The identifier a line of digits names: 0 for zero, and for a number above 32 bits, which
// names nothing.
uint32_t ParseId(std::string_view digits) {
    // Ten digits is the length of 4294967295, so strtoull cannot overflow. 4294967296 passes this
    // test and becomes 0 at the range check below; leading zeros count towards the ten.
    if (!IsAllDigits(digits) || digits.size() > 10) return 0;
    uint64_t id = std::strtoull(std::string(digits).c_str(), nullptr, 10);
    return id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}

// A decimal time as the file stores it ("%ld"), read as atol does: what follows the digits is
// ignored.
int64_t ParseSeconds(std::string_view text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }

}  // namespace

// ---- cookies and helpers

std::string MakeAdminCookieValue(const char* cookieName, const HString& digest) {
    // With no password there is no key to sign with. The empty value returned here is one that
    // IsAdminCookieValid rejects.
    if (digest.IsEmpty()) return std::string();
    uint8_t raw[kNonceBytes];
    platform::SecureRandomBytes(raw, sizeof raw);
    std::string nonce = BytesToLowerHex(raw, sizeof raw);
    // The plain text is nonce, colon, signature: 32 + 1 + 64 = 97 characters before scrambling.
    // The fresh nonce makes two cookies under the same password differ.
    std::string text = nonce + ":" + AdminCookieSignature(cookieName, nonce, digest);
    HString scrambled;
    if (!EncodeScrambledHex(scrambled, text.c_str(), -1)) throw HServerException(HErrorCode::kInvalidArgument);
    return std::string(scrambled.GetText(), static_cast<size_t>(scrambled.GetLength()));
}

bool IsAdminCookieValid(const char* cookieName, std::string_view value, const HString& digest) {
    // The value is decoded through c_str(), which ends at the first NUL, so a value containing one
    // is refused rather than judged by its front part.
    if (digest.IsEmpty() || value.empty() || value.find('\0') != std::string_view::npos) return false;
    HString text;
    int32_t start = 0;
    if (!DecodeScrambledHex(text, std::string(value).c_str(), &start)) return false;
    std::string_view plain(text.GetText(), static_cast<size_t>(text.GetLength()));
    // The nonce is hex and holds no colon, so the first colon is the separator; an empty part on
    // either side of it is refused.
    size_t colon = plain.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == plain.size()) return false;
    // Nothing is stored per cookie: the signature is computed again from the received nonce and
    // the current digest, then compared in constant time.
    return ConstantTimeEqual(plain.substr(colon + 1), AdminCookieSignature(cookieName, plain.substr(0, colon), digest));
}

int32_t PasswordDaysLeft(int64_t secondsLeft) {
    // Rounded up for every sign: an expired password never shows a day left.
    int64_t days = secondsLeft / kSecondsPerDay;
    // Division truncates towards zero, so just a positive remainder needs the extra day: 1 second
    // gives 1, 86400 gives 1, 86401 gives 2, while -1 gives 0 and -86401 gives -1.
    if (secondsLeft % kSecondsPerDay > 0) ++days;
    return static_cast<int32_t>(days);
}

// False means that the file does not exist, which callers treat as no password set. Other failures
// raise kFileFailed, so an unreadable file is not mistaken for a missing one.
bool ReadAdminFile(const std::string& path, std::string& out) {
    out.clear();
    platform::HFileIO& io = platform::FileIO();
    int fd = io.Open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw HServerException(HErrorCode::kFileFailed);
    }
    struct stat st;
    // A directory can be opened read-only too, so the type is checked before reading.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok) {
        ssize_t n = io.Read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // Zero is the end of the file and leaves ok true; a read error has just cleared it. Both
        // leave the loop, so the descriptor is closed before the error is raised.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    io.Close(fd);
    if (!ok) throw HServerException(HErrorCode::kFileFailed);
    return true;
}

// The digest is what follows "_md5=" on the second line, up to its end: a second line
// "abc_md5=12ab" gives "12ab". The first line is ignored, and a file without such a second line
// counts as having no password.
HString ParseSystemAdminText(std::string_view text) {
    std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < 2) return HString();
    std::string_view line = lines[1];
    size_t at = line.find("_md5=");
    if (at == std::string_view::npos) return HString();
    return ToHString(line.substr(at + 5));
}

// ---- SystemAdmin

const HString& SystemAdmin::LoadDigest() {
    if (!m_digestLoaded) {
        std::string text;
        if (ReadAdminFile(ProgramDirectoryOf(m_system) + kFileName, text))
            m_digest = ParseSystemAdminText(text);
        else
            m_digest = "";
        // Set after the read, so if reading throws, the next call tries the file again.
        m_digestLoaded = true;
    }
    return m_digest;
}

// The answer is worked out once and kept in m_state. A missing password is reported before the
// cookie is looked at, as no cookie could be valid then.
HAdminLogin SystemAdmin::IsLoggedIn() {
    if (m_state != HAdminLogin::kUnknown) return m_state;
    const HString& digest = LoadDigest();
    if (digest.IsEmpty()) return m_state = HAdminLogin::kNoPassword;
    std::string value;
    bool valid = GetRequestCookie(kCookieName, value) && IsAdminCookieValid(kCookieName, value, digest);
    return m_state = valid ? HAdminLogin::kLoggedIn : HAdminLogin::kLoggedOut;
}

void SystemAdmin::Login() {
    const HString& digest = LoadDigest();
    if (!PasswordArgumentMatches(m_system, digest)) throw HServerException(HErrorCode::kAdminPasswordWrong);
    WriteCookie(digest);
    // m_state may already hold kLoggedOut from an earlier question in this request, so it is
    // overwritten instead of being worked out again.
    m_state = HAdminLogin::kLoggedIn;
}

void SystemAdmin::WriteCookie(const HString& digest) {
    m_system.GetRequest().GetCookies().SetCookie(kCookieName, MakeAdminCookieValue(kCookieName, digest), 0, nullptr,
                                                 nullptr, true);
}

// ---- HDBAdminIDs

int32_t HDBAdminIDs::GetCount() { return m_admin.GetIds().GetSize(); }

const HValue& HDBAdminIDs::GetAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return HValue::Empty();
    return m_answer(static_cast<int32_t>(m_admin.GetIds().GetAt(index)));
}

HVectorIterator* HDBAdminIDs::GetIterator() {
    // The object is its own iterator with a single position, so asking for another iterator
    // restarts a walk already under way.
    m_position = 0;
    return this;
}

const HValue& HDBAdminIDs::Next() {
    // Walking past the end raises an error, unlike GetAt, which answers an index out of range with
    // the empty value.
    if (m_position >= GetCount()) throw HInvalidArgumentException("DBAdmin", __LINE__);
    return m_answer(static_cast<int32_t>(m_admin.GetIds().GetAt(m_position++)));
}

// ---- HDBAdmin: the file

std::string HDBAdmin::FilePath() const { return ProgramDirectoryOf(m_system) + kFileName; }

void HDBAdmin::Load() {
    if (m_loaded) return;
    std::string text;
    bool exists = ReadAdminFile(FilePath(), text);
    // Cleared after the read has succeeded, so a failed read changes nothing. A missing file
    // leaves these values: no password and nobody admitted by name or flag.
    m_all = m_user = m_guest = false;
    m_idList.RemoveAll();
    m_digest = "";
    m_passwordTime = 0;
    if (exists) ParseText(text);
    m_loaded = true;
}

// Two layouts are read. After a "[tolva7]" line come the digest and an optional time on lines of
// their own; otherwise the first line is "digest:time". The lines that follow list who is
// admitted. FormatText writes the second layout, so saving converts the first.
void HDBAdmin::ParseText(std::string_view text) {
    std::vector<std::string_view> lines = SplitLines(text);
    size_t next = 0;
    if (!lines.empty() && lines[0] == "[tolva7]") {
        if (lines.size() > 1) m_digest = ToHString(lines[1]);
        next = 2;
        // A third line such as "All" is left for the loop below, whereas a line of digits in this
        // place is the time and not an identifier.
        if (lines.size() > 2 && IsAllDigits(lines[2])) {
            m_passwordTime = ParseSeconds(lines[2]);
            next = 3;
        }
    } else if (!lines.empty()) {
        std::string_view head = lines[0];
        size_t colon = head.find(':');
        // "ab12:1700000000" gives digest "ab12" and time 1700000000. Without a colon the whole
        // line is the digest and the time stays at the 0 set by Load.
        m_digest = ToHString(head.substr(0, colon));
        if (colon != std::string_view::npos) m_passwordTime = ParseSeconds(head.substr(colon + 1));
        next = 1;
    }
    for (size_t i = next; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (IsAllDigits(line)) {
            // ParseId's 0 stands for no identifier and is not listed. Lines matching none of these
            // forms are skipped, and so are gone after the next Save.
            if (uint32_t id = ParseId(line)) m_idList.Add(id);
        } else if (EqualsNoCase(line, "All")) {
            m_all = true;
        } else if (EqualsNoCase(line, "User")) {
            m_user = true;
        } else if (EqualsNoCase(line, "Guest")) {
            m_guest = true;
        }
    }
}

// Must stay readable by ParseText. Digest "ab12", time 1700000000, All and identifier 7 give
// "ab12:1700000000", "All" and "7", each ended by CR LF; without a password the first line starts
// with the colon.
std::string HDBAdmin::FormatText() const {
    std::string text(m_digest.GetText(), static_cast<size_t>(m_digest.GetLength()));
    text += ":" + std::to_string(m_passwordTime) + "\r\n";
    if (m_all) text += "All\r\n";
    if (m_user) text += "User\r\n";
    if (m_guest) text += "Guest\r\n";
    for (int32_t i = 0; i < m_idList.GetSize(); ++i) text += std::to_string(m_idList.GetAt(i)) + "\r\n";
    return text;
}

// Writes the members as they stand and does not call Load, so the digest and time to be kept must
// have been loaded before. With updateTime false the password keeps its old time.
void HDBAdmin::Save(bool updateTime) {
    if (updateTime) m_passwordTime = static_cast<int64_t>(m_system.GetRequestTime());
    // The whole file or nothing: a crash while writing leaves the old setting, never an empty
    // file that would mean "no password".
    std::string path = FilePath();
    if (platform::ReplaceFileContent(path, FormatText(), platform::ReplacementMode(path)) != 0)
        throw HToolsException(HErrorCode::kFileFailed);
}

void HDBAdmin::Reset() {
    m_all = m_user = m_guest = false;
    m_idList.RemoveAll();
    m_loginState = HAdminLogin::kUnknown;
    m_validState = -1;
    // Marks the cleared setting as current, so a later Load does not bring the file's flags and
    // identifiers back. Digest and password time are left alone.
    m_loaded = true;
}

void HDBAdmin::SetFlags(bool all, bool user, bool guest) {
    m_all = all;
    m_user = user;
    m_guest = guest;
    // IsValid caches a verdict that depends on the flags and identifiers, so changing either sets
    // it back to -1, not yet decided.
    m_validState = -1;
}

void HDBAdmin::AddId(uint32_t id) {
    if (id != 0) m_idList.Add(id);
    m_validState = -1;
}

void HDBAdmin::ClearIds() {
    m_idList.RemoveAll();
    m_validState = -1;
    m_loginState = HAdminLogin::kUnknown;
}

bool HDBAdmin::ContainsId(uint32_t id) const {
    for (int32_t i = 0; i < m_idList.GetSize(); ++i)
        if (m_idList.GetAt(i) == id) return true;
    return false;
}

// ---- HDBAdmin: who is an administrator

bool HDBAdmin::IsValid() {
    if (m_validState >= 0) return m_validState != 0;
    Load();
    auto decide = [this]() {
        // All and Guest can admit someone without a login, so they make the setting usable even
        // where no users exist.
        if (m_all || m_guest) return true;
        HCollection* users = AsCollection(m_site.GetUserList());
        HCollection* groups = AsCollection(m_site.GetGroupList());
        if (users == nullptr || groups == nullptr || users->GetCount() == 0) return false;
        if (m_user) return true;
        for (int32_t i = 0; i < m_idList.GetSize(); ++i) {
            int32_t id = static_cast<int32_t>(m_idList.GetAt(i));
            // A listed identifier counts if it names an existing user, or below, a group with at
            // least one member. A list of deleted users or empty groups leaves the setting
            // unusable.
            if (users->ContainsID(id)) return true;
            HTarget* group = AsTarget(groups->ContainsID(id) ? groups->GetByID(id) : nullptr);
            HCollection* members = AsCollection(group ? group->FindRelation("Users", RelationKind::PeerList) : nullptr);
            if (members != nullptr && members->GetCount() > 0) return true;
        }
        return false;
    };
    m_validState = decide() ? 1 : 0;
    return m_validState != 0;
}

bool HDBAdmin::IsDenied() {
    // An unusable setting denies nobody; otherwise a list naming just deleted users would lock
    // everyone out.
    if (!IsValid() || m_all) return false;
    HObject* user = m_site.GetLoginUser();
    // Guest admits a request with no user logged in. It does not admit a logged-in user, who needs
    // User, his own identifier or one of his groups on the list.
    if (user == nullptr) return !m_guest;
    if (m_user || ContainsId(user->GetID())) return false;
    HTarget* target = AsTarget(user);
    HCollection* groups = AsCollection(target ? target->FindRelation("Groups", RelationKind::PeerList) : nullptr);
    if (groups == nullptr) return true;
    for (HIterator* it = groups->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* group = it->Next();
        if (group != nullptr && ContainsId(group->GetID())) return false;
    }
    return true;
}

// ---- HDBAdmin: password and login

HAdminLogin HDBAdmin::IsLoggedIn() {
    if (m_loginState != HAdminLogin::kUnknown) return m_loginState;
    Load();
    if (m_digest.IsEmpty()) return m_loginState = HAdminLogin::kNoPassword;
    std::string value;
    bool valid = m_system.GetRequest().GetCookies().GetCookie(kCookieName, value) &&
                 IsAdminCookieValid(kCookieName, value, m_digest);
    return m_loginState = valid ? HAdminLogin::kLoggedIn : HAdminLogin::kLoggedOut;
}

// Returns 0 when the digest cannot be made or, with refuseSame, when the password is unchanged; 1
// when it was set. The change is in memory until Save writes it.
int32_t HDBAdmin::SetPassword(const char* password, const char* repetition, bool refuseSame) {
    Load();
    HString digest;
    if (!m_site.MakePasswordDigest(digest, password, repetition)) return 0;
    if (refuseSame && ConstantTimeEqual(digest.GetText(), m_digest.GetText())) return 0;
    m_digest = digest;
    // The administrator's present cookie was signed under the old digest and would fail against
    // the new one, so a new cookie goes out with the change.
    WriteCookie(m_digest);
    m_loginState = HAdminLogin::kLoggedIn;
    return 1;
}

void HDBAdmin::Login() {
    Load();
    // Checked before the password, so a user who is not admitted gets kNotDatabaseAdmin even with
    // the right password.
    if (IsDenied()) throw HServerException(HErrorCode::kNotDatabaseAdmin);
    if (!PasswordArgumentMatches(m_system, m_digest)) throw HServerException(HErrorCode::kAdminPasswordWrong);
    WriteCookie(m_digest);
    m_loginState = HAdminLogin::kLoggedIn;
}

void HDBAdmin::WriteCookie(const HString& digest) {
    m_system.GetRequest().GetCookies().SetCookie(kCookieName, MakeAdminCookieValue(kCookieName, digest), 0, nullptr,
                                                 nullptr, true);
}

// ---- HDBAdmin: template names

const HValue& HDBAdmin::SetOrEmpty(bool on) { return on ? m_answer(15) : HValue::Empty(); }

const HValue& HDBAdmin::AllProperty() {
    Load();
    return SetOrEmpty(m_all);
}

const HValue& HDBAdmin::UserProperty() {
    Load();
    return SetOrEmpty(m_user);
}

const HValue& HDBAdmin::GuestProperty() {
    Load();
    return SetOrEmpty(m_guest);
}

const HValue& HDBAdmin::GetProperty(const char* name) {
    // Whether a password is set at all: a fresh installation has none.
    if (IsName(name, "HasPassword")) {
        Load();
        return SetOrEmpty(!m_digest.IsEmpty());
    }
    static constexpr HPropertyRow<HDBAdmin> kRows[] = {
        {"Deny", &HDBAdmin::DenyProperty},
        {"IsValid", &HDBAdmin::IsValidProperty},
        {"CheckPassword", &HDBAdmin::CheckPasswordProperty},
        {"All", &HDBAdmin::AllProperty},
        {"User", &HDBAdmin::UserProperty},
        {"Guest", &HDBAdmin::GuestProperty},
    };
    // Named properties are tried first. The flag handlers call Load themselves, so a template may
    // ask for them in any order.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    // A name of digits only asks whether that user or group is listed.
    if (name != nullptr && IsAllDigits(name)) {
        Load();
        uint32_t id = ParseId(name);
        // "42" answers 15 when 42 is listed and empty otherwise. "0" and numbers above 32 bits
        // parse to 0 and answer empty.
        return SetOrEmpty(id != 0 && ContainsId(id));
    }
    return HValue::Empty();
}

HObject* HDBAdmin::GetObject(const char* name) {
    static constexpr HObjectRow<HDBAdmin> kRows[] = {{"IDs", &HDBAdmin::IDsObject}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return nullptr;
}
