// The process's answer to the web server's request to stop (SIGTERM): once a commit of a store
// has begun it must run to its end, so from then on the request is ignored.
#pragma once

namespace platform {

// Ignores SIGTERM for the rest of the process (also one already pending is dropped); a second
// call changes nothing. Handlers installed for SIGTERM before are replaced.
void IgnoreTerminationSignal();

// Whether SIGTERM is ignored now.
bool IsTerminationSignalIgnored();

}  // namespace platform
