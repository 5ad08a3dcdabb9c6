// The application's system object: the per-request store access modes that "rw" and "backup"
// declare, restore mode, the switches the server sets while it reads the request, and the
// services it composes on them: the request's stores, file queues, session and drafts area,
// each reached through its accessor.
#pragma once

#include <cstdint>

#include "server/db_server.h"
#include "server/drafts_area.h"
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

    // The services, each told what it needs of the request first. The request's stores, with
    // the request's switches and access modes:
    HRequestStores& GetStores();
    HFileQueues& GetFileQueues();
    HRequestSession& GetSessions();
    HDraftsArea& GetDrafts();

    // The login layer answers the user; without it every request is a guest's.
    virtual int32_t GetLoginUserId() { return 0; }

    StoreAccessMode GetAccessMode(StoreWriteSlot slot) const { return m_access[static_cast<int>(slot)]; }
    int32_t IsNoFooter() const { return m_noFooter; }

private:
    // Libraries, DB, Users, Ombrel: the main store "DB" is read unless a request says "rw".
    StoreAccessMode m_access[4] = {kAccessByMethod, kAccessRead, kAccessByMethod, kAccessByMethod};
    int32_t m_noFooter = 0;
    HRequestStores m_stores;
    HFileQueues m_files;
    HRequestSession m_sessions;
    HDraftsArea m_drafts{*this};
};
