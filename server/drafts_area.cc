// The drafts area of a request: where draft objects live and which of them the request's key
// names.
#include "server/drafts_area.h"

#include <cstdlib>
#include <string>

#include "server/db_system.h"
#include "server/request.h"
#include "server/server_global.h"
#include "tktools/directory.h"

DraftContext& HDraftsArea::GetDraftContext() {
    m_context.programDirectory = m_system.m_server ? m_system.m_server->GetProgramDirectory() : std::string();
    m_context.requestTime = m_system.GetRequestTime();
    m_context.loginUserId = m_system.GetLoggedInUserId();
    const char* address = std::getenv("REMOTE_ADDR");
    m_context.remoteAddr = address ? address : "";
    m_context.purgeFolder = [this](const std::string& folder) { m_system.GetStores().QueueFolderRemoval(folder); };
    return m_context;
}

HObject* HDraftsArea::GetDraftRoot() {
    if (m_system.GetLoggedInUserId() != 0) {
        HObject* profile = m_system.GetObject("Profile");
        return profile ? GetChildObject(profile, "Draft", 0, "Object") : nullptr;
    }
    HRequestStores& stores = m_system.GetStores();
    StoreSlot& slot = stores.m_users;
    if (slot.store.GetMode() == kStoreClosed) {
        slot.name = "users/anon";
        if (!stores.OpenStoreSlot(slot, 0, nullptr, true, kStoreWaitSeconds)) {
            // The guests' store is made for the drafts that go into it.
            m_system.OpenForWriting(StoreWriteSlot::Users);
            if (!m_system.GetDataStores().CreateUserStore(0)) return nullptr;
        }
    }
    HPersist* root = slot.store.GetRoot();
    return root ? GetChildObject(root, "Profile", 0, "Object") : nullptr;
}

HObject* HDraftsArea::GetDraftObject(const char* keyText) {
    HObject* root = GetDraftRoot();
    if (!root) return nullptr;
    DraftContext& context = GetDraftContext();
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0 || key.GetKeyText().empty()) return nullptr;
    HObject* slotObject = GetChildObject(root, std::to_string(key.GetSlot()).c_str(), 0, "Object");
    HObject* draft = GetChildObject(slotObject, key.GetKeyText().c_str(), 0, "Object");
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
    return draft;
}

void HDraftsArea::RemoveDraftObject(const char* keyText) {
    DraftContext& context = GetDraftContext();
    DraftKey key(context, keyText);
    if (key.GetSlot() < 0) return;
    HObject* root = GetDraftRoot();
    if (!root) return;
    if (HObject* slotObject = root->GetObject(std::to_string(key.GetSlot()).c_str()))
        slotObject->RemoveObject(key.GetKeyText().c_str());
    if (key.GetSlot() == context.GetCurrentSlot())
        root->RemoveObject(std::to_string(NextDraftSlot(key.GetSlot())).c_str());
}

HObject* HDraftsArea::GetRequestDraft() {
    std::string key = m_system.GetDraftKeyArgument().AsString();
    return key.empty() ? nullptr : GetDraftObject(key.c_str());
}

void HDraftsArea::RemoveRequestDraft() {
    std::string key = m_system.GetDraftKeyArgument().AsString();
    if (!key.empty()) RemoveDraftObject(key.c_str());
}
