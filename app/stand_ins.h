// Stand-ins for the upward services of the library model and the request frame whose layers
// (mail, logs, maintenance, the user synchronisation) are not built yet; the notifier and the
// operation log are the quiet ones of model/quiet_services.h. Each does what the service does
// when it has nothing configured, so that a request runs as it would on an installation
// without notification, logs or old data.
#pragma once

#include "model/library_log.h"
#include "model/maintenance.h"
#include "model/quiet_services.h"
#include "server/maintenance.h"
#include "tktools/exceptions.h"

// The log files are not written yet, so their deletion is refused rather than reported done.
class HDBLibraryLogFilesStandIn : public HDBLibraryLogFiles {
public:
    void DeleteLogFilesThrough(const HDate&) override { throw HServerException(HErrorCode::kNotBuilt); }
};

// Compacting is not available yet: the store file stays as it is.
class HDBOptimizerStandIn : public HDBOptimizer {
public:
    void OptimizeLibrary(int32_t, int32_t) override {}
};

// Every store is of the current version: nothing to convert, and no conversion runs anywhere.
class HDBLibraryConverterStandIn : public HDBLibraryConverter, public HDataConverterStatus {
public:
    void ConvertLibrary(HObject*) override {}
    bool IsBusyElsewhere() override { return false; }
};

// No maintenance window is ever set: no key, never in the window, an empty window to show.
// Setting or cancelling one raises kNotBuilt until the maintenance layer keeps the file.
class HDBMaintenanceStandIn : public HMaintenance {
public:
    const std::string& GetKeyText() override { return m_key; }
    bool IsInMaintenanceTime(const HDateTime&) override { return false; }
    HMaintenanceWindow GetWindow() override { return {}; }
    void Save(const HMaintenanceWindow&) override { throw HServerException(HErrorCode::kNotBuilt); }
    void Cancel() override { throw HServerException(HErrorCode::kNotBuilt); }

private:
    std::string m_key;
};

class HDBMaintenanceFactoryStandIn : public HMaintenanceFactory {
public:
    std::unique_ptr<HMaintenance> Create(const std::string&) override { return std::make_unique<HDBMaintenanceStandIn>(); }
};

// The user-sync page object is not built: the message is kept for whoever asks, and the XML
// error page reports the code alone.
class HDBUserSyncPageStandIn : public HUserSyncPage {
public:
    void SetErrorMessage(const std::string& pageName) override { m_message = pageName; }
    const std::string& GetErrorMessage() const { return m_message; }

private:
    std::string m_message;
};
