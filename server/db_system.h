// The application's system object: the per-request store access modes that "rw" and "backup"
// declare, restore mode, the switches the server sets while it reads the request, and the
// services it composes on them: the request's stores, file queues, session and drafts area,
// each reached through its accessor.
#pragma once

#include <cstdint>

#include "server/db_server.h"
#include "server/drafts.h"
#include "server/file_actions.h"
#include "server/session.h"
#include "server/store_open.h"
#include "server/system.h"

class HDBSystem : public HSystem, public HRequestSystem {
public:
    HDBSystem();

    // HRequestSystem
    void GetRequestDate(int32_t& year, int32_t& month, int32_t& day) override;
    void SetReadOnly() override { m_readOnly = 1; }
    void SetRestoreMode() override { m_restoreMode = 1; }
    void OpenForWriting(StoreWriteSlot slot) override;
    bool IsConnectOmbrelSet() override { return false; }
    void SetNoFooter() override { m_noFooter = 1; }

    bool HasCommandLineJob() override;
    // "Draft" is the request's draft object; other names go to the base.
    HObject* GetObject(const char* name) override;
    HObject* GetSessionObject() override;

    // The commit of the request, in its one order (see db_system.cc). Raises; nothing after a
    // failure is done.
    void Commit() override;
    // The end of every request: every store and the session closed without committing.
    void Close() override;

    // The services. The request's stores, told the request's switches and access modes first.
    HRequestStores& GetStores();
    HFileQueues& GetFileQueues();
    HRequestSession& GetSessions();

    // The drafts area: a guest's drafts live in the guests' store "users/anon", a login user's
    // in the child "Draft" of the profile. The draft object of a key is created when missing;
    // using a key of the current slot empties the next slot. A refused key has no draft.
    // The login layer answers the user; without it every request is a guest's.
    virtual int32_t GetLoginUserId() { return 0; }
    DraftContext& GetDraftContext();
    HObject* GetDraftRoot();
    HObject* GetDraftObject(const char* keyText);
    void RemoveDraftObject(const char* keyText);
    // Of the argument "SSID"; nothing when it is empty.
    HObject* GetRequestDraft();
    void RemoveRequestDraft();

    StoreAccessMode GetAccessMode(StoreWriteSlot slot) const { return m_access[static_cast<int>(slot)]; }
    int32_t IsNoFooter() const { return m_noFooter; }

private:
    // The guests' store made so that two requests creating it at once both end with one store.
    bool CreateGuestStore();

    // Libraries, DB, Users, Ombrel: the main store "DB" is read unless a request says "rw".
    StoreAccessMode m_access[4] = {kAccessByMethod, kAccessRead, kAccessByMethod, kAccessByMethod};
    int32_t m_noFooter = 0;
    HRequestStores m_stores;
    HFileQueues m_files;
    HRequestSession m_sessions;
    DraftContext m_draftContext;
};
