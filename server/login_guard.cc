// The wrong-password counts shared by the request processes (see login_guard.h).
#include "server/login_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/replace_file.h"

namespace {

// Keeps wrong-password counts and refusals as one list of entries, which each operation loads from
// the text file and filters in memory. IsRefused only reads. CountFailure and Forget take
// ChangeLock, read the list again under it and write it back whole, so two processes cannot
// overwrite each other's changes. The kind decides what time means: the moment of the failure for
// 'F', the end of the refusal for 'R'.
struct Entry {
    char kind;  // 'F' a wrong password, 'R' a refusal
    std::string key;
    int64_t time;
};

// A file that cannot be opened gives an empty list, the normal state before the first failure is
// written.
std::vector<Entry> ReadEntries(const std::string& path) {
    std::vector<Entry> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, key;
        int64_t time = 0;
        if (!(fields >> kind >> key >> time) || (kind != "F" && kind != "R")) continue;
        entries.push_back({kind[0], key, time});
    }
    return entries;
}

bool WriteEntries(const std::string& path, const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) text += std::string(1, e.kind) + " " + e.key + " " + std::to_string(e.time) + "\n";
    return platform::ReplaceFileContent(path, text, platform::ReplacementMode(path)) == 0;
}

// The file's lock for one change; a holder is one short read and rewrite, so a few seconds of
// trying are plenty. Not held: nothing is changed.
class ChangeLock {
public:
    explicit ChangeLock(const std::string& path) {
        // The lock sits on a companion file because a rewrite replaces the data file: a lock on
        // the data file would stay with the old one while the next process locked the new.
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        // 300 tries with 10 ms between them give up after about 3 seconds.
        for (int tries = 0; tries < 300; ++tries) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ChangeLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool IsHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

std::string Key(const char* prefix, const std::string& text) {
    // Empty text gives an empty key without the prefix, which the callers take as nothing to check
    // or count.
    return text.empty() ? std::string() : prefix + HLoginGuard::KeyText(text);
}

bool IsRefusedKey(const std::vector<Entry>& entries, const std::string& key, int64_t now) {
    if (key.empty()) return false;
    // A refusal is over at its end time: one until 1600 still holds at 1599, not at 1600.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.kind == 'R' && e.key == key && e.time > now; });
}

}  // namespace

std::string HLoginGuard::KeyText(const std::string& address) {
    std::string key = address;
    for (char& c : key) {
        // IPv4 and IPv6 addresses pass unchanged ("::1"); a space or newline becomes '_', which
        // ReadEntries needs to split the fields.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == ':' || c == '-';
        if (!kept) c = '_';
    }
    return key;
}

bool HLoginGuard::IsRefused(const std::string& account, const std::string& address, int64_t now) const {
    const std::vector<Entry> entries = ReadEntries(m_path);
    return IsRefusedKey(entries, Key("a:", account), now) || IsRefusedKey(entries, Key("i:", address), now);
}

bool HLoginGuard::CountFailure(const std::string& account, const std::string& address, int64_t now) {
    ChangeLock lock(m_path);
    if (!lock.IsHeld()) return false;
    std::vector<Entry> entries = ReadEntries(m_path);
    // What no longer counts goes first: old wrong passwords and ended refusals.
    std::erase_if(entries, [&](const Entry& e) {
        // With now at 1000 and the window of 600, a wrong password at 400 goes and one at 401
        // stays. One dated after now, as when the clock was set back, goes too.
        return e.kind == 'F' ? e.time <= now - kWindowSeconds || e.time > now : e.time <= now;
    });
    bool started = false;
    const struct {
        std::string key;
        int32_t limit;
    } counted[] = {{Key("a:", account), kAccountLimit}, {Key("i:", address), kAddressLimit}};
    for (const auto& c : counted) {
        // A key already refused gets no new entry, so its refusal is neither prolonged nor
        // reported again.
        if (c.key.empty() || IsRefusedKey(entries, c.key, now)) continue;
        entries.push_back({'F', c.key, now});
        const auto failures =
            std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.kind == 'F' && e.key == c.key; });
        // The new failure is included, so an account's fifth within the window reaches the limit
        // of 5.
        if (failures < c.limit) continue;
        // The refusal replaces the failures that led to it, so counting starts from nothing once
        // it has ended.
        std::erase_if(entries, [&](const Entry& e) { return e.kind == 'F' && e.key == c.key; });
        entries.push_back({'R', c.key, now + kRefusalSeconds});
        started = true;
    }
    // The oldest wrong passwords go past the bound; refusals always stay.
    size_t failures = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.kind == 'F'; }));
    // New entries are appended, so erasing from the front removes the oldest failures.
    for (auto it = entries.begin(); failures > kMaxEntries && it != entries.end();) {
        if (it->kind == 'F') {
            it = entries.erase(it);
            --failures;
        } else {
            ++it;
        }
    }
    // The write comes first in the condition because failures below the limit must be stored too.
    return WriteEntries(m_path, entries) && started;
}

void HLoginGuard::Forget(const std::string& account) {
    const std::string key = Key("a:", account);
    if (key.empty()) return;
    // Only failures match: a refusal in force stays, and so does the count of the address.
    auto isAccount = [&](const Entry& e) { return e.kind == 'F' && e.key == key; };
    // Most logins have nothing to forget: they neither lock nor write.
    {
        const std::vector<Entry> entries = ReadEntries(m_path);
        if (std::none_of(entries.begin(), entries.end(), isAccount)) return;
    }
    ChangeLock lock(m_path);
    if (!lock.IsHeld()) return;
    // Read again under the lock: a rewrite from the earlier list would lose what other processes
    // added in between.
    std::vector<Entry> entries = ReadEntries(m_path);
    if (std::erase_if(entries, isAccount) > 0) WriteEntries(m_path, entries);
}
