// The system log: administrative events of the whole installation, one stored object per entry
// in the map "Logs" of the "Syslog" store's root, keyed by a running number. The caller opens
// the store for writing (HDataStores) and adds its own properties to the entry it gets; the
// entries are saved with the store's commit.
#pragma once

#include <cstdint>
#include <ctime>

#include "tktools/date_time.h"
#include "tktools/system_log_codes.h"

class HObject;

// Who and when an entry records.
struct SystemLogContext {
    time_t requestTime = 0;        // "Date"
    HObject* loginUser = nullptr;  // "UID", "User" and "Account"; null: not set
};

// A new entry numbered one above "LastNumber", with "Date", "Operation", "IPAddr" (REMOTE_ADDR,
// empty when unset) and the user's properties. Raises what the store's look-ups raise (501, 502).
HObject* AddSystemLog(HObject* syslogRoot, int32_t operation, const SystemLogContext& context);
// Removes the entries from "TopNumber" on whose local date is not later than date, stopping at
// the first later or missing one; "TopNumber" becomes the first kept. Then writes the entry of
// operation 14 with "DeleteDate". Nothing without "Logs".
void PruneSystemLog(HObject* syslogRoot, const HDate& date, const SystemLogContext& context);
