// Fuzzes the reader of the maintenance window's file: any bytes read as far as they go, and a
// window they give, saved and read again, comes back equal whatever its message and key hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/maintenance_window.h"
#include "fuzz/fuzz_target.h"

FUZZ_TARGET(maint_file) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    HMaintenanceWindow window = ParseMaintenanceFile(bytes);
    HTime noon{12, 0, 0, 0};
    bool inForce = IsInMaintenanceWindow(window, noon);
    if (inForce && window.key.empty()) std::abort();
    // Only valid times are ever saved; the times as read are what a save writes.
    if (!window.start.IsValid() || !window.end.IsValid()) return 0;
    std::string text = FormatMaintenanceFile(window);
    HMaintenanceWindow back = ParseMaintenanceFile(text);
    if (back.start.Compare(window.start) != 0 || back.end.Compare(window.end) != 0) std::abort();
    // CR and LF became blanks: the line count stays four, and nothing else changed.
    std::string key = window.key, message = window.message;
    for (std::string* s : {&key, &message})
        for (char& c : *s)
            if (c == '\r' || c == '\n') c = ' ';
    if (back.key != key || back.message != message) std::abort();
    if (IsInMaintenanceWindow(back, noon) != inForce) std::abort();
    return 0;
}
