// The installation's identifier and secret files: made once, atomically, never replaced.
#include "server/installation_keys.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/random.h"
#include "platform/replace_file.h"
#include "tktools/digest.h"

namespace {

constexpr size_t kIdBytes = 16;
constexpr size_t kSecretBytes = 32;

// The whole file when it is at most limit bytes; false when missing, unreadable or longer.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && out.size() <= limit;
}

bool IsLowerHexId(const std::string& text) {
    if (text.size() != kIdBytes * 2) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The file's content, made from fresh when it does not exist yet. The new file is written beside
// it and linked into place only when no file is there: a process that loses the race reads the
// winner's content, so every request of the installation sees the same value.
std::string ReadOrMake(const std::string& path, const std::string& fresh, mode_t mode, bool (*valid)(const std::string&)) {
    std::string text;
    if (!ReadSmallFile(path, fresh.size(), text)) {
        platform::HReplacingFile file;
        if (file.Open(path, mode) != 0 || file.Write(fresh.data(), fresh.size()) != 0) return std::string();
        int err = file.CommitNew();
        if (err != 0 && err != EEXIST) return std::string();
        if (!ReadSmallFile(path, fresh.size(), text)) return std::string();
    }
    return valid(text) ? text : std::string();
}

}  // namespace

std::string GetInstallationId(const std::string& dataFolder) {
    unsigned char raw[kIdBytes];
    platform::SecureRandomBytes(raw, sizeof raw);
    return ReadOrMake(dataFolder + "/installid", BytesToLowerHex(raw, sizeof raw), 0644, IsLowerHexId);
}

std::string GetInstallationSecret(const std::string& dataFolder) {
    std::string raw(kSecretBytes, '\0');
    platform::SecureRandomBytes(raw.data(), raw.size());
    return ReadOrMake(dataFolder + "/apisecret", raw, 0600,
                      [](const std::string& text) { return text.size() == kSecretBytes; });
}
