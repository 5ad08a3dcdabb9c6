// The application's system object as far as the request cycle needs it without stores and
// sessions: the per-request store access modes that "rw" and "backup" declare, restore mode,
// and the switches the server sets while it reads the request. The stores layer builds on
// these slots; until it does, no store is opened and nothing is committed.
#pragma once

#include <cstdint>

#include "server/db_server.h"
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

    // The stores of the request, the file queues and the session.
    void Commit() override;
    void Close() override;
    void SaveSession() override;
    void CloseSession() override;
    HSession* GetSession() override;
    HSession* GetOrCreateSession() override;
    void DropSession(int32_t deleteFlag) override;
    HObject* GetSessionObject() override;
    void SweepSessions() override;
    void PurgeTemporaryFiles() override;

    // The request's stores, told the request's switches and access modes first.
    HRequestStores& GetStores();
    HFileQueues& GetFileQueues();

    StoreAccessMode GetAccessMode(StoreWriteSlot slot) const { return m_access[static_cast<int>(slot)]; }
    int32_t IsNoFooter() const { return m_noFooter; }

private:
    // Libraries, DB, Users, Ombrel: the main store "DB" is read unless a request says "rw".
    StoreAccessMode m_access[4] = {kAccessByMethod, kAccessRead, kAccessByMethod, kAccessByMethod};
    int32_t m_noFooter = 0;
    HRequestStores m_stores;
    HFileQueues m_files;
    HSession* m_session = nullptr;
};
