// What the request frame asks of the maintenance and integration layer (a layer above): the
// maintenance window, whether a data conversion runs in another process, and the error message
// of the user-sync page. That layer implements the interfaces and the process wiring (app/)
// installs them; a request that meets an empty slot raises kNotWired.
#pragma once

#include <memory>
#include <string>

#include "tktools/date_time.h"
#include "tktools/value.h"

// A maintenance window as it is stored: the start and end times of day (hour and minute count),
// the key whose cookie "maint" lets its holder work during it, and the message shown to others.
// A window that was never set has invalid times.
struct HMaintenanceWindow {
    HTime start{-1, -1, 0, 0};
    HTime end{-1, -1, 0, 0};
    std::string key;
    std::string message;
};

class HMaintenance {
public:
    virtual ~HMaintenance() = default;
    // The key text whose cookie "maint" lets its holder through the window; empty when none.
    virtual const std::string& GetKeyText() = 0;
    // True when a window with valid start and end and a key is set and now's hour and minute lie
    // between its start and end, both included.
    virtual bool IsInMaintenanceTime(const HDateTime& now) = 0;
    // The stored window; invalid times when none is set. Raises the file's read failures.
    virtual HMaintenanceWindow GetWindow() = 0;
    // Checks and stores the window and writes system-log entry 17: HServerException 10405 for an
    // invalid start, 10404 for an invalid end, 10414 for an end not after the start; nothing is
    // stored after an error.
    virtual void Save(const HMaintenanceWindow& window) = 0;
    // Removes the stored window (its file) and writes system-log entry 18.
    virtual void Cancel() = 0;
};

class HMaintenanceFactory {
public:
    virtual ~HMaintenanceFactory() = default;
    // The window kept in the file at path (the data folder's "maint"); never null.
    virtual std::unique_ptr<HMaintenance> Create(const std::string& path) = 0;
};

// The process's factory (null: none installed).
void SetMaintenanceFactory(HMaintenanceFactory* factory);
HMaintenanceFactory* GetMaintenanceFactory();

// Whether a store's "Version" is that of this build's data (8.0 or later); a missing version is
// an earlier one.
bool IsCurrentDataVersion(const HValue& version);

// The data converter of the newest version step, as the request's authentication asks it.
class HDataConverterStatus {
public:
    virtual ~HDataConverterStatus() = default;
    // True while another process converts the data (the request then shows "DBConvertBusy").
    // Never raises.
    virtual bool IsBusyElsewhere() = 0;
    // One slice of the conversion from the resume number (0 starts one); the number to resume
    // at, or 0 when everything is converted. Throws the page name "DBConvertBusy" when another
    // session converts or this request has no session to convert in.
    virtual int32_t ConvertAll(int32_t resume) = 0;
};

// The user-sync page object ("PellamUserSync"), whose error message the XML error page reports.
class HUserSyncPage {
public:
    virtual ~HUserSyncPage() = default;
    // Sets the error message: the name of the page that the user-sync request would have shown.
    virtual void SetErrorMessage(const std::string& pageName) = 0;
};

// The process's converter status and user-sync page (null: none installed). The Require forms
// raise HServerException kNotWired when the slot is empty.
void SetDataConverterStatus(HDataConverterStatus* status);
HDataConverterStatus* GetDataConverterStatus();
HDataConverterStatus& RequireDataConverterStatus();
void SetUserSyncPage(HUserSyncPage* page);
HUserSyncPage* GetUserSyncPage();
HUserSyncPage& RequireUserSyncPage();
