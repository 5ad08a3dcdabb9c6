// The maintenance window of the whole system, as the system object hands it to the request
// frame. The maintenance subsystem (a layer above) implements it and the process wiring (app/)
// installs its factory; until then HDBBaseSystem::GetMaintenance raises kNotWired, and no page
// of this program reaches it.
#pragma once

#include <memory>
#include <string>

#include "tktools/date_time.h"

class HMaintenance {
public:
    virtual ~HMaintenance() = default;
    // The key text whose cookie "maint" lets its holder through the window; empty when none.
    virtual const std::string& GetKeyText() = 0;
    // True when a window with valid start and end and a key is set and now's hour and minute lie
    // between its start and end, both included.
    virtual bool IsInMaintenanceTime(const HDateTime& now) = 0;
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
