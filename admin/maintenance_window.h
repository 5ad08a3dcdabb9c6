// The maintenance window of the whole installation, kept in the small text file "maint" of the
// data folder: the start and end times of day, the key whose "maint" cookie lets its holder
// work during the window, and the message everybody else is shown.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/maintenance.h"

// The file's text for a window: four lines ending in CR LF (title, key, times, message). CR and
// LF inside the key or the message become blanks, so that neither can end its line early.
std::string FormatMaintenanceFile(const HMaintenanceWindow& window);
// The window a file's bytes describe, read as far as they go (CR LF or LF line ends; a NUL ends
// its line's text; a missing tag counts 0; a time whose parts do not fit is left invalid).
HMaintenanceWindow ParseMaintenanceFile(std::string_view bytes);
// True when the window holds a key and valid times and now's hour and minute lie in it, both
// ends included; a window whose end is not after its start runs across midnight.
bool IsInMaintenanceWindow(const HMaintenanceWindow& window, const HTime& now);

class HDBMaintenance : public HMaintenance {
public:
    // Reads the file at path when it can be opened; a missing file leaves no window.
    explicit HDBMaintenance(std::string path);

    const std::string& GetKeyText() override { return m_window.key; }
    bool IsInMaintenanceTime(const HDateTime& now) override;
    HMaintenanceWindow GetWindow() override { return m_window; }
    // 10405 invalid start, 10404 invalid end, 10414 end not after start: nothing written or
    // logged. The file is replaced whole (the old or the new one survives a crash); a file that
    // cannot be written raises HToolsException 3. Then system-log entry 17 with "StartTime" and
    // "EndTime".
    void Save(const HMaintenanceWindow& window) override;
    // Removes the file, present or not, and writes system-log entry 18.
    void Cancel() override;

private:
    std::string m_path;
    HMaintenanceWindow m_window;
};

class HDBMaintenanceFactory : public HMaintenanceFactory {
public:
    std::unique_ptr<HMaintenance> Create(const std::string& path) override;
};
