// The records the installation keeps of installed products, read to find how to uninstall one.
// One file per product in the records folder, holding "DisplayName=" and "UninstallString="
// lines; files whose names begin with '.' (temporaries) are not records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// When set, names the records folder instead of /var/lib/webdb/installed (for tests).
inline constexpr char kInstallRecordsVariable[] = "SVCPROBE_INSTALL_RECORDS";

// Longest value kept; a longer one reads as "".
inline constexpr size_t kMaxRecordValue = 1023;

struct InstallRecord {
    std::string display_name;
    std::string uninstall_command;
};

// One record's text: "Key=Value" lines ending in LF or CR LF; other keys are ignored.
InstallRecord ParseInstallRecord(std::string_view text);

// The records with a non-empty display name, in the order of their file names (byte order),
// read afresh; an unreadable folder gives none.
std::vector<InstallRecord> ReadInstallRecords();

}  // namespace platform
