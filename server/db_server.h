// The application's layers of reading the request: the request date, read-only backups,
// the stores a request may write ("rw"), restore mode and the user-sync request. The switches
// go to the application's system object through HRequestSystem, the little it needs of that
// object while reading, so that a test can record them.
#pragma once

#include <cstdint>

#include "server/server.h"

// The store slots whose write mode a request can declare.
enum class StoreWriteSlot { Libraries, DB, Users, Ombrel };

class HRequestSystem {
public:
    virtual ~HRequestSystem() = default;
    virtual void GetRequestDate(int32_t& year, int32_t& month, int32_t& day) = 0;
    virtual void SetReadOnly() = 0;       // every store of the request opens for reading
    virtual void SetRestoreMode() = 0;    // a damaged store is restored from its mirror
    virtual void OpenForWriting(StoreWriteSlot slot) = 0;
    virtual bool IsConnectOmbrelSet() = 0;  // the main store's setting "ConnectOmbrel"
    virtual void SetNoFooter() = 0;       // the interpreter prints no page footer
};

class HDBSystem;

class HGeneralServer : public HServer {
public:
    // system: the system object of the request; switches: where the switches go (for the
    // application's system object, the same object).
    HGeneralServer(HSystem* system, HRequestSystem& switches) : HServer(system), m_switches(switches) {}
    void ReadRequest() override;

protected:
    HRequestSystem& m_switches;
};

class HDBServer : public HGeneralServer {
public:
    // The frame of the application's system object: the one wiring of server and system.
    explicit HDBServer(HDBSystem& system);
    HDBServer(HSystem* system, HRequestSystem& switches);
    void ReadRequest() override;
    const char* GetTemplateFolder() override { return "tva/page/"; }
    bool IsUserSync() const { return m_userSync != 0; }

    // Command-line jobs run inside the request: an import before any page, an export as the
    // page "DBCommandLineExport"; errors print as text instead of a page.
    void PreparePage() override;
    void AfterTemplate() override;
    void SetError(int32_t code) override;
    void ShowError() override;

private:
    void OpenOmbrelForWriting();

    int32_t m_userSync = 0;
};
