// "systemctl show" output: any bytes give a known state number or an error, never a crash.
#include "fuzz/fuzz_target.h"
#include "platform/service.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

FUZZ_TARGET(unit_properties) {
    int32_t state = 0;
    int err = platform::ParseUnitProperties(std::string_view(reinterpret_cast<const char*>(data), size), &state);
    if (err == 0 && (state < platform::kServiceStopped || state > platform::kServiceRunning)) abort();
    return 0;
}
