// Adding entries to the system log and pruning it.
#include "server/system_log.h"

#include <cstdlib>

#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"

namespace {

// (ペラムユーザー情報連携): the name the user synchronisation's entries carry.
constexpr char kUserSyncName[] =
    "\x28\x83\x79\x83\x89\x83\x80\x83\x86\x81\x5B\x83\x55\x81\x5B\x8F\xEE\x95\xF1\x98\x41\x8C\x67\x29";
constexpr char kUserSyncAccount[] = "ca_igulexb";

}  // namespace

// syslogRoot must not be null here, unlike in PruneSystemLog. The entry is already in "Logs" when
// it is returned, so a caller just sets further properties on it, as PruneSystemLog does with
// "DeleteDate".
HObject* AddSystemLog(HObject* syslogRoot, int32_t operation, const SystemLogContext& context) {
    HObject* logs = GetChildObject(syslogRoot, "Logs", kKindMap, "DWordMap");
    HObject* entry = CreateObjectOfClass("Object", logs);
    int32_t number = syslogRoot->GetProperty("LastNumber").AsInt() + 1;
    AsDWordMap(logs)->Add(LongValue(number), entry);
    syslogRoot->SetProperty("LastNumber", LongValue(number));
    // Set with the first entry only; from then on PruneSystemLog alone moves it forward.
    if (number == 1) syslogRoot->SetProperty("TopNumber", LongValue(1));
    HValue date;
    date.SetTimeStamp(context.requestTime);
    entry->SetProperty("Date", date);
    entry->SetProperty("Operation", LongValue(operation));
    const char* address = std::getenv("REMOTE_ADDR");
    entry->SetProperty("IPAddr", TextValue(address != nullptr ? address : ""));
    // Tested before loginUser, so a synchronisation is recorded under the fixed name and account
    // with UID -1 even when a user is logged in.
    if (operation == kSyslogUserSync || operation == kSyslogGroupSync) {
        entry->SetProperty("UID", LongValue(-1));
        entry->SetProperty("User", TextValue(kUserSyncName));
        entry->SetProperty("Account", TextValue(kUserSyncAccount));
    } else if (context.loginUser != nullptr) {
        entry->SetProperty("UID", LongValue(static_cast<int32_t>(context.loginUser->GetID())));
        entry->SetProperty("User", context.loginUser->GetProperty("Name"));
        entry->SetProperty("Account", context.loginUser->GetProperty("Account"));
    }
    return entry;
}

void PruneSystemLog(HObject* syslogRoot, const HDate& date, const SystemLogContext& context) {
    HMap* logs = AsDWordMap(syslogRoot != nullptr ? syslogRoot->GetObject("Logs") : nullptr);
    if (logs == nullptr) return;
    int32_t number = syslogRoot->GetProperty("TopNumber").AsInt();
    int32_t last = syslogRoot->GetProperty("LastNumber").AsInt();
    if (number == 0 || last < number) return;
    for (; number <= last; ++number) {
        HObject* entry = logs->Get(LongValue(number));
        // The loop counts on dates rising with the numbers: an older entry behind a later one
        // stays.
        if (entry == nullptr || entry->GetProperty("Date").AsDate().Compare(date) > 0) break;
        logs->Remove(LongValue(number), entry->GetID());
    }
    // With entries 1 to 7 all old enough, the loop ends at 8 and "TopNumber" becomes 8, one above
    // "LastNumber"; the entry added below then takes number 8, so the two agree again.
    syslogRoot->SetProperty("TopNumber", LongValue(number));
    HValue deleteDate;
    deleteDate.SetDate(date);
    // Added after the loop, so this record is not itself removed when date is today or later.
    AddSystemLog(syslogRoot, kSyslogPruned, context)->SetProperty("DeleteDate", deleteDate);
}
