// Draft keys of multi-step pages: which hourly slot a key belongs to, where its files lie below
// the files folder, and which slot's folder is emptied next. Abandoned drafts are never deleted
// one by one: the three slots rotate, so a draft lives between one and three hours.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// The slot of a time: the hour of the day (UTC) modulo 3, plus 1.
int32_t GetDraftSlotOfTime(time_t t);
// 1 after 3, else slot + 1.
int32_t NextDraftSlot(int32_t slot);

// A key text comes from the argument "SSID" and becomes an object name and a file name: only
// ASCII letters, digits and hyphens, at most 64 bytes.
bool IsValidDraftKeyText(std::string_view text);

// What a draft key needs to know of the request.
struct DraftContext {
    std::string programDirectory;  // ends with a separator
    std::string filesFolder = "tva/file";
    time_t requestTime = 0;
    int32_t loginUserId = 0;  // 0 for a guest
    std::string remoteAddr;
    // Receives the folder to delete at the commit (the next slot's draft folder).
    std::function<void(const std::string&)> purgeFolder;
    // A guest's keys are his only in the session that made them: the first notes a key in the
    // request's session, the second tells whether the session holds it. Unset: a guest owns no
    // key.
    std::function<void(const std::string&)> rememberGuestKey;
    std::function<bool(const std::string&)> isGuestKeyOfSession;

    int32_t GetCurrentSlot() const { return GetDraftSlotOfTime(requestTime); }
    // program directory + files folder + "/DB/File".
    std::string GetDraftFileFolder() const;
    std::string GetSlotFolder(int32_t slot) const;
};

class DraftKey {
public:
    // Null text: a new key of the current slot. A valid text: the slot is the digit it begins
    // with (0 for a non-digit). An empty text: slot 0 and no key. A text that could name
    // something outside the draft folder: slot -1 and no key. Every construction notes the
    // purge of the next slot's folder when the key is of the current slot.
    DraftKey(const DraftContext& context, const char* text);

    void NotePurgeFolder();
    // False for a slot below 1.
    bool GetSlotFolder(std::string& out) const;
    // The slot folder + "/" + key text; false without slot or key text.
    bool GetFilePath(std::string& out) const;
    // GetFilePath for a key the request owns (IsOwnedByRequest); false for another user's key,
    // whose draft file is neither read nor written.
    bool GetOwnFilePath(std::string& out) const;
    // Makes "<files>/DB", "<files>/DB/File" and the slot's folder where missing.
    bool EnsureFolders() const;

    // Whether the key belongs to the request: a logged-in user's key ends in "-u" and his id, a
    // guest's ends in "-g" and a number and is held by the guest's session. False without a key.
    bool IsOwnedByRequest() const;
    // For a guest: notes the key in the session, so that IsOwnedByRequest accepts it there.
    // Nothing for a logged-in user or without a key.
    void RememberForGuest() const;

    int32_t GetSlot() const { return m_slot; }
    const std::string& GetKeyText() const { return m_key; }

private:
    const DraftContext& m_context;
    int32_t m_slot = 0;
    std::string m_key;
};
