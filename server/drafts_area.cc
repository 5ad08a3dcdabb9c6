// The drafts area of a request: where draft objects live and which of them the request's key
// names.
#include "server/drafts_area.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "objstore/object_lookups.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/session.h"
#include "tktools/directory.h"

namespace {
// The session's property holding the draft keys its guest made, separated by blanks.
constexpr const char* kGuestDraftKeys = "GuestDraftKeys";
// The oldest keys beyond this number are forgotten, and with them the guest's claim to those
// drafts.
constexpr size_t kGuestDraftKeysKept = 16;

// Key texts contain no blanks, so the separator is unambiguous. Null gives an empty list and
// repeated blanks give no empty keys; the end of the text takes the same branch as a blank so that
// the last key is not lost.
std::vector<std::string> SplitGuestDraftKeys(const char* text) {
    std::vector<std::string> keys;
    std::string current;
    for (const char* p = text != nullptr ? text : ""; ; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!current.empty()) keys.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return keys;
}
}  // namespace

// Refills the one member and returns a reference to it, so a DraftKey made earlier sees the new
// values too. The callbacks capture this area and must not be used after it is gone.
DraftContext& HDraftsArea::GetDraftContext() {
    m_context.programDirectory = m_system.m_server ? m_system.m_server->GetProgramDirectory() : std::string();
    m_context.requestTime = m_system.GetRequestTime();
    m_context.loginUserId = m_system.GetLoggedInUserId();
    const char* address = std::getenv("REMOTE_ADDR");
    m_context.remoteAddr = address ? address : "";
    // The folder is only queued here, not deleted while the request is still working.
    m_context.purgeFolder = [this](const std::string& folder) { m_system.GetStores().QueueFolderRemoval(folder); };
    m_context.rememberGuestKey = [this](const std::string& key) {
        // A guest without a session gets one now, since the key must be found again by the next
        // request.
        HSession* session = m_system.GetOrCreateSession();
        HObject* root = session != nullptr ? session->GetRoot() : nullptr;
        if (root == nullptr) return;
        // The latest keys only: a guest works with few drafts at once, and they expire anyway.
        std::string kept = root->GetProperty(kGuestDraftKeys).AsString();
        std::vector<std::string> keys = SplitGuestDraftKeys(kept.c_str());
        keys.push_back(key);
        // The new key is already at the end, so with 17 keys the first is erased and 16 remain.
        if (keys.size() > kGuestDraftKeysKept) keys.erase(keys.begin(), keys.end() - kGuestDraftKeysKept);
        std::string joined;
        for (const std::string& each : keys) joined += (joined.empty() ? "" : " ") + each;
        root->SetProperty(kGuestDraftKeys, joined.c_str());
    };
    m_context.isGuestKeyOfSession = [this](const std::string& key) {
        HObject* root = m_system.GetSessionObject();
        if (root == nullptr) return false;
        // Whole keys are compared, so part of a remembered key does not match.
        for (const std::string& each : SplitGuestDraftKeys(root->GetProperty(kGuestDraftKeys).AsString()))
            if (each == key) return true;
        return false;
    };
    return m_context;
}

HObject* HDraftsArea::GetDraftRoot() {
    // A login user's drafts hang below his own profile; without a profile there is no root.
    if (m_system.GetLoggedInUserId() != 0) {
        HObject* profile = m_system.GetObject("Profile");
        return profile ? GetChildObject(profile, "Draft", 0, "Object") : nullptr;
    }
    HRequestStores& stores = m_system.GetStores();
    StoreSlot& slot = stores.m_users;
    // Only the first call in a request opens the store; later calls find the slot open and go
    // straight to its root.
    if (slot.store.GetMode() == kStoreClosed) {
        slot.name = "users/anon";
        if (!stores.OpenStoreSlot(slot, 0, nullptr, true, kStoreWaitSeconds)) {
            // The guests' store is made for the drafts that go into it.
            m_system.OpenForWriting(StoreWriteSlot::Users);
            // The users' slot is opened for writing before the store is made; if that fails the
            // caller gets null.
            if (!m_system.GetDataStores().CreateUserStore(0)) return nullptr;
        }
    }
    HPersist* root = slot.store.GetRoot();
    return root ? GetChildObject(root, "Profile", 0, "Object") : nullptr;
}

// Looking a draft up also makes it and its slot object when missing, so a non-null result does not
// show that the draft existed before.
HObject* HDraftsArea::GetDraftObject(const char* keyText) {
    HObject* root = GetDraftRoot();
    if (!root) return nullptr;
    DraftContext& context = GetDraftContext();
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0 || key.GetKeyText().empty()) return nullptr;
    HObject* slotObject = GetChildObject(root, std::to_string(key.GetSlot()).c_str(), 0, "Object");
    HObject* draft = GetChildObject(slotObject, key.GetKeyText().c_str(), 0, "Object");
    // Does for the objects what DraftKey does for the files: using a key of current slot 3 removes
    // the object "1" with all its drafts.
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
    return draft;
}

void HDraftsArea::RemoveDraftObject(const char* keyText) {
    DraftContext& context = GetDraftContext();
    // Constructing the key may already queue the next slot's folder for removal, even if no root
    // is found below.
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0) return;
    HObject* root = GetDraftRoot();
    if (!root) return;
    // GetObject, unlike the GetChildObject used for lookups, makes nothing, so removing an unknown
    // draft leaves no empty slot object.
    if (HObject* slotObject = root->GetObject(std::to_string(key.GetSlot()).c_str()))
        slotObject->RemoveObject(key.GetKeyText().c_str());
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
}

HObject* HDraftsArea::GetRequestDraft() {
    std::string key = m_system.GetDraftKeyArgument().AsString();
    // The text passed on is never null, so DraftKey does not invent a new key here.
    return key.empty() ? nullptr : GetDraftObject(key.c_str());
}

void HDraftsArea::RemoveRequestDraft() {
    std::string key = m_system.GetDraftKeyArgument().AsString();
    if (!key.empty()) RemoveDraftObject(key.c_str());
}
