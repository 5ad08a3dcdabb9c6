// Installation record files: any bytes give a record whose values stay within the limit.
#include "fuzz/fuzz_target.h"
#include "platform/install_records.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

FUZZ_TARGET(install_record) {
    platform::InstallRecord r = platform::ParseInstallRecord(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.display_name.size() > platform::kMaxRecordValue || r.uninstall_command.size() > platform::kMaxRecordValue)
        abort();
    return 0;
}
