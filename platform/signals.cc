// Ignoring SIGTERM while stores commit.
#include "platform/signals.h"

#include <csignal>

namespace platform {

void IgnoreTerminationSignal() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTERM, &ignore, nullptr);
}

bool IsTerminationSignalIgnored() {
    struct sigaction current{};
    // A null new action makes sigaction only report the current one, so asking changes nothing; a
    // query that fails counts as not ignored.
    return ::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace platform
