// The five exported entry points; the operating-system work is in platform/.
#include "svcprobe/svcprobe.h"

#include "platform/install_records.h"
#include "platform/network.h"
#include "platform/service.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

// Turns C calls into platform calls and their outcomes back into return codes and caller-owned
// buffers. Arguments are checked first, results are gathered in local strings and integers, and
// the caller's memory is filled from those. Exceptions such as a failed allocation are caught
// inside each entry point, so none unwinds into a C caller. No state is kept here between calls,
// so they need no particular order.
#define SVCPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Words looked for in a web server's reply; the result is the position plus one.
constexpr std::string_view ServerKindTable[] = {
    "microsoft-iis", "torvik-ws", "apache/2", "apache", "lotus",
};

constexpr uint16_t kHttpPort = 80;
constexpr size_t kMaxReply = 32768;
constexpr int kTimeoutMs = 10000;

// Copies text with its NUL when it fits in size bytes.
bool CopyOut(const std::string& text, char* out, size_t size) {
    // The NUL needs a byte too: a text of 5 bytes needs a size of at least 6. On refusal out is
    // untouched.
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

int32_t ServerKindOf(std::string reply) {
    // The reply is text: what follows a NUL byte is not looked at.
    reply.resize(std::strlen(reply.c_str()));
    // Only ASCII letters are folded, whatever the locale, to match the lower-case table.
    for (char& c : reply)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    int32_t kind = 0;
    size_t earliest = std::string::npos;
    for (size_t i = 0; i < std::size(ServerKindTable); ++i) {
        size_t at = reply.find(ServerKindTable[i]);
        // A missing word gives npos, which is never less than earliest. The strict comparison lets
        // the earlier entry win a tie: in "Server: Apache/2.4" both "apache/2" and "apache" are
        // found at 8, so the result stays 3. Hence the longer word must stand before its prefix.
        if (at < earliest) {
            earliest = at;
            kind = static_cast<int32_t>(i + 1);
        }
    }
    return kind;
}

}  // namespace

SVCPROBE_EXPORT int32_t set_service_restartable(const char* service, int32_t minutes, int32_t* error) {
    try {
        int err = service ? platform::SetRestartOnFailure(service, minutes) : EINVAL;
        if (err == 0) return 1;
        if (error) *error = err;
    } catch (...) {
        if (error) *error = ENOMEM;
    }
    return 0;
}

SVCPROBE_EXPORT int32_t get_service_status(const char* service, int32_t* state) {
    if (!service || !state) return 0;
    try {
        int32_t current = 0;
        int err = platform::QueryServiceState(service, &current);
        if (err == 0) {
            *state = current;
            return 1;
        }
        if (err != platform::kNoServiceManager) *state = err;
    } catch (...) {
        *state = ENOMEM;
    }
    return 0;
}

SVCPROBE_EXPORT void get_uninstall_str(const char* display_name, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    // Emptied before the search, so that no match, a command too long or an exception all leave
    // "".
    out[0] = '\0';
    if (!display_name) return;
    try {
        for (const platform::InstallRecord& r : platform::ReadInstallRecords()) {
            if (r.display_name == display_name) {
                // The first match ends the search even when its command does not fit.
                CopyOut(r.uninstall_command, out, out_size);
                return;
            }
        }
    } catch (...) {
    }
}

SVCPROBE_EXPORT int32_t get_localhost_info(char* host, size_t host_size, char* address, size_t address_size) {
    if (!host || !address) return -1;
    try {
        std::string name, dotted;
        if (!platform::LocalHostInfo(&name, &dotted)) return -1;
        // Both lengths are checked before either copy, so a short address buffer cannot leave host
        // filled alone.
        if (name.size() >= host_size || dotted.size() >= address_size) return -1;
        CopyOut(name, host, host_size);
        CopyOut(dotted, address, address_size);
        return 0;
    } catch (...) {
        return -1;
    }
}

SVCPROBE_EXPORT int32_t get_server_name(const char* host) {
    if (!host) return -1;
    try {
        in_addr address;
        if (!platform::ResolveIPv4(host, &address)) return -1;
        std::string reply;
        if (!platform::ExchangeOnce(address, kHttpPort, "HEAD / HTTP/1.0\r\n\r\n", kMaxReply, kTimeoutMs, &reply))
            return -1;
        return ServerKindOf(std::move(reply));
    } catch (...) {
        return -1;
    }
}
