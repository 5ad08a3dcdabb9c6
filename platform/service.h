// The web server's service as systemd runs it: its restart policy and its current state.
// Service names are systemd unit names; a name without ".service" gets it appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// States in the numbering the setup program understands.
enum ServiceState : int32_t {
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

// When set, names the folder that receives the "<unit>.d" drop-in folders instead of
// /etc/systemd/system, and systemd is not asked to reload (for staging and tests).
inline constexpr char kUnitFolderVariable[] = "SVCPROBE_UNIT_DIR";

// The drop-in file written into "<unit>.d".
inline constexpr char kRestartDropInName[] = "restart-on-failure.conf";

// Returned by QueryServiceState when no systemd manager runs on this machine.
inline constexpr int kNoServiceManager = -1;

// The unit file name for a service name; "" when the name cannot be a unit name.
std::string UnitNameFor(std::string_view service);

// Whether systemd is the running service manager.
bool SystemdRuns();

// Makes the service restart after a failure, after the given delay, through a drop-in
// written atomically into the unit's drop-in folder, then has systemd reload its units
// where it runs. Returns 0 or an errno (EINVAL for a bad name or delay, ENOENT for a unit
// that systemd does not know, EIO when the reload failed).
int SetRestartOnFailure(std::string_view service, int32_t minutes);

// The state number for a unit's ActiveState; 0 when the text is not a known state.
int32_t ServiceStateFromActiveState(std::string_view active_state);

// Reads "systemctl show" output holding LoadState and ActiveState. Returns 0 with *state
// set, ENOENT for a unit that does not exist, EPROTO for output it cannot read.
int ParseUnitProperties(std::string_view text, int32_t* state);

// The service's current state. Returns 0 with *state set, kNoServiceManager when systemd
// does not run, or an errno when the unit cannot be found or queried.
int QueryServiceState(std::string_view service, int32_t* state);

}  // namespace platform
