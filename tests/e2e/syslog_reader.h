// What a whole-program test reads back after `db` ran: the system log's last entry. It only
// reads the store, so tests of user flows made through the pages use it too.
#pragma once

#include <functional>
#include <string>

#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/odb_database.h"
#include "tests/e2e/program_dir.h"
#include "tktools/value.h"

namespace e2e {

// Calls fn with every system-log entry from "TopNumber" to "LastNumber", in order; nothing when
// the log cannot be read.
inline void ForEachSyslogEntry(const fs::path& root, const std::function<void(HObject*)>& fn) {
    HOdbDatabase store(0x20000, 4096);
    HFileException status;
    if (!store.Open((root / "tva/data/syslog.odb").c_str(), kStoreReadOnly, &status, 0, 0)) return;
    HObject* syslog = store.GetRootChild("Syslog");
    HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
    if (logs == nullptr) return;
    int32_t last = syslog->GetProperty("LastNumber").AsInt();
    for (int32_t n = syslog->GetProperty("TopNumber").AsInt(); n >= 1 && n <= last; ++n)
        if (HObject* entry = logs->Get(LongValue(n))) fn(entry);
}

// The last system-log entry: "number:operation:error code", or "none".
inline std::string LastSyslogEntry(const fs::path& root) {
    HOdbDatabase store(0x20000, 4096);
    HFileException status;
    if (!store.Open((root / "tva/data/syslog.odb").c_str(), kStoreReadOnly, &status, 0, 0)) return "none";
    HObject* syslog = store.GetRootChild("Syslog");
    HMap* logs = AsDWordMap(syslog != nullptr ? syslog->GetObject("Logs") : nullptr);
    if (logs == nullptr) return "none";
    int32_t last = syslog->GetProperty("LastNumber").AsInt();
    HObject* entry = logs->Get(LongValue(last));
    if (entry == nullptr) return "none";
    // Value texts share one buffer: each is copied before the next is asked for.
    std::string operation = entry->GetProperty("Operation").AsString();
    std::string code = entry->GetProperty("ErrorCode").AsString();
    return std::to_string(last) + ":" + operation + ":" + code;
}

}  // namespace e2e
