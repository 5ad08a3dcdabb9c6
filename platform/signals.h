// The signals that end a request before its end: the web server's request to stop (SIGTERM),
// which is ignored once a commit of a store has begun, since that commit must run to its end;
// and the request's own time limit, which ends it whatever it is doing.
#pragma once

#include <csignal>

namespace platform {

// The signal that a request's timer sends when its time runs out. Its default action ends the
// process; a handler that tidies up first ends the process by the same signal.
inline constexpr int kTimeLimitSignal = SIGALRM;

// Ignores SIGTERM for the rest of the process (also one already pending is dropped); a second
// call changes nothing. Handlers installed for SIGTERM before are replaced. The time limit's
// signal is left as it is.
void IgnoreTerminationSignal();

// Whether SIGTERM is ignored now.
bool IsTerminationSignalIgnored();

}  // namespace platform
