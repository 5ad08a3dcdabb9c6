// Draft keys, their slots and their folders.
#include "server/drafts.h"

#include <cstdio>
#include <cstdlib>

#include "platform/random.h"
#include "tktools/directory.h"

namespace {
constexpr size_t kMaxDraftKeyLength = 64;

// Neither a dot nor a slash is accepted, so a key cannot lead to another folder.
bool IsKeyByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The second test covers another process making the folder between the first test and the attempt.
bool EnsureDraftFolder(const std::string& path) {
    return IsDirectory(path.c_str()) || MakeDirectory(path.c_str(), 0) || IsDirectory(path.c_str());
}
}  // namespace

int32_t GetDraftSlotOfTime(time_t t) {
    int64_t secondsOfDay = static_cast<int64_t>(t) % 86400;
    // The remainder is negative for times before 1970; this brings it back into the day.
    if (secondsOfDay < 0) secondsOfDay += 86400;
    // At 14:30 UTC 52200 seconds give hour 14, remainder 2 and slot 3; at 15:00 the slot is 1. As
    // 24 is a multiple of 3, the rotation runs on unbroken over midnight.
    return static_cast<int32_t>(secondsOfDay / 3600 % 3) + 1;
}

int32_t NextDraftSlot(int32_t slot) { return slot == 3 ? 1 : slot + 1; }

bool IsValidDraftKeyText(std::string_view text) {
    if (text.size() > kMaxDraftKeyLength) return false;
    for (char c : text)
        if (!IsKeyByte(c)) return false;
    return true;
}

std::string DraftContext::GetDraftFileFolder() const { return programDirectory + filesFolder + "/DB/File"; }

std::string DraftContext::GetSlotFolder(int32_t slot) const {
    return GetDraftFileFolder() + "/" + std::to_string(slot);
}

// The context is kept by reference and must outlive the key. Null is tested first because the text
// check builds a string view, which null does not allow.
DraftKey::DraftKey(const DraftContext& context, const char* text) : m_context(context) {
    if (text == nullptr) {
        m_slot = context.GetCurrentSlot();
        int32_t timePart = static_cast<int32_t>(static_cast<int64_t>(context.requestTime) % 3600);
        // The number a process id held once: drawn from the system's random source, so that a
        // key of another browser cannot be guessed.
        int32_t unique = static_cast<int32_t>(platform::SecureRandomBelow(0x7FFFFFFF));
        // With positive numbers the longest key has 29 characters, well within this buffer and the
        // limit for key texts.
        char buffer[80];
        if (context.loginUserId != 0) {
            snprintf(buffer, sizeof buffer, "%d-%d-%d-u%d", m_slot, timePart, unique, context.loginUserId);
        } else {
            // A guest's key ends in the last dotted part of the address: ".17" gives "g17", an
            // address without dots "g0".
            size_t dot = context.remoteAddr.rfind('.');
            int32_t last = dot == std::string::npos ? 0 : atoi(context.remoteAddr.c_str() + dot + 1);
            snprintf(buffer, sizeof buffer, "%d-%d-%d-g%d", m_slot, timePart, unique, last);
        }
        m_key = buffer;
    } else if (!IsValidDraftKeyText(text)) {
        m_slot = -1;
    } else if (*text != '\0') {
        // Digits above 3 are taken as they stand; they never equal the current slot, so they cause
        // no purge.
        m_slot = (*text >= '0' && *text <= '9') ? *text - '0' : 0;
        m_key = text;
    }
    NotePurgeFolder();
}

void DraftKey::NotePurgeFolder() {
    // With current slot 2 the folder of slot 3 is named, the one that was current longest ago.
    if (m_slot == -1 || m_slot != m_context.GetCurrentSlot()) return;
    if (m_context.purgeFolder) m_context.purgeFolder(m_context.GetSlotFolder(NextDraftSlot(m_slot)));
}

bool DraftKey::GetSlotFolder(std::string& out) const {
    if (m_slot <= 0) return false;
    out = m_context.GetSlotFolder(m_slot);
    return true;
}

bool DraftKey::GetFilePath(std::string& out) const {
    if (m_key.empty() || !GetSlotFolder(out)) return false;
    out += "/" + m_key;
    return true;
}

bool DraftKey::GetOwnFilePath(std::string& out) const { return IsOwnedByRequest() && GetFilePath(out); }

bool DraftKey::EnsureFolders() const {
    std::string slotFolder;
    if (!GetSlotFolder(slotFolder)) return false;
    std::string files = m_context.programDirectory + m_context.filesFolder;
    // Parents come before children, and the first failure ends the chain.
    return EnsureDraftFolder(files + "/DB") && EnsureDraftFolder(files + "/DB/File") && EnsureDraftFolder(slotFolder);
}

namespace {
// The part after the key's last '-' when it is the tag followed by one or more digits.
bool KeyOwnerTag(const std::string& key, char tag, std::string& digits) {
    // For the tag 'u', "2-1800-555-u42" yields "42"; a key ending in "-u" is refused by the length
    // test.
    const size_t dash = key.rfind('-');
    if (dash == std::string::npos || dash + 2 >= key.size() || key[dash + 1] != tag) return false;
    digits = key.substr(dash + 2);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

bool DraftKey::IsOwnedByRequest() const {
    if (m_slot <= 0 || m_key.empty()) return false;
    std::string digits;
    if (m_context.loginUserId != 0)
        return KeyOwnerTag(m_key, 'u', digits) && digits == std::to_string(m_context.loginUserId);
    // The number after "g" proves nothing by itself, as guests can share it; the session's list
    // decides.
    return KeyOwnerTag(m_key, 'g', digits) && m_context.isGuestKeyOfSession && m_context.isGuestKeyOfSession(m_key);
}

// Needed after making a guest's key, or a later request of that guest is refused it.
void DraftKey::RememberForGuest() const {
    if (m_context.loginUserId == 0 && !m_key.empty() && m_context.rememberGuestKey) m_context.rememberGuestKey(m_key);
}
