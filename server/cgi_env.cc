// CGI environment readers and browser tests.
#include "server/cgi_env.h"

#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include "tktools/char_class.h"

namespace {

// Answers questions about the current request and its host from CGI environment variables, statvfs
// and uname. The browser tests look for case-sensitive pieces of HTTP_USER_AGENT, and an absent
// variable makes them false. Some go through Cached, whose slots start at -1 and then hold 0 or 1
// until ForgetBrowserTests resets them; the others read the environment at each call. The disk
// query gives its byte count as two 32-bit halves, which ReduceDiskFreeSpace folds into one signed
// number.
const char* Env(const char* name) { return std::getenv(name); }

bool AgentHas(const char* text) {
    const char* agent = Env("HTTP_USER_AGENT");
    return agent != nullptr && std::strstr(agent, text) != nullptr;
}


// A cached test: computed on the first call of the process.
template <typename F>
bool Cached(int& slot, F test) {
    if (slot < 0) slot = test() ? 1 : 0;
    return slot == 1;
}

}  // namespace

bool GetDocumentRoot(std::string& out) {
    out.clear();
    const char* info = Env("PATH_INFO");
    const char* translated = Env("PATH_TRANSLATED");
    if (translated != nullptr) {
        size_t len = std::strlen(translated);
        // Only the length of PATH_INFO is used, its text is not compared: "/var/www/db/x" with
        // "/db/x" loses 5 characters and leaves "/var/www".
        size_t cut = (info != nullptr) ? std::strlen(info) : 0;
        // A virtual path longer than the physical one cannot be cut off: no root from it.
        if (cut <= len) out.assign(translated, len - cut);
    }
    if (out.empty()) {
        const char* root = Env("DOCUMENT_ROOT");
        if (root != nullptr) out = root;
    }
    if (out.empty()) return false;
    // Blanks are dropped only when they stood before a trailing separator. A root of "/" ends up
    // empty and still answers true.
    if (out.back() == '/' || out.back() == '\\') {
        out.pop_back();
        while (!out.empty() && IsSpaceChar(static_cast<unsigned char>(out.back()))) out.pop_back();
    }
    return true;
}

bool GetScriptDirectory(std::string& out) {
    const char* script = Env("SCRIPT_NAME");
    if (script == nullptr) return false;
    const char* slash = std::strrchr(script, '/');
    if (slash == nullptr) return false;
    // The last slash is left out: "/cgi-bin/db" gives "/cgi-bin", and "/db" gives an empty text
    // with true. On false, out keeps its old content.
    out.assign(script, static_cast<size_t>(slash - script));
    return true;
}

bool IsApacheServer() {
    const char* software = Env("SERVER_SOFTWARE");
    return software != nullptr && std::strstr(software, "Apache") != nullptr;
}

namespace {
int g_mac = -1, g_ns3 = -1, g_ns4 = -1, g_ns6 = -1, g_safari = -1, g_nsBrowser = -1,
    g_macFirefox = -1, g_msie55 = -1, g_macNetscape = -1;
}  // namespace

bool IsMac() { return Cached(g_mac, [] { return AgentHas("Mac"); }); }
bool IsMSIE() { return AgentHas("MSIE"); }
bool IsMSIE50() { return AgentHas("MSIE 5.0"); }
bool IsNetscape3() { return Cached(g_ns3, [] { return AgentHas("Mozilla/3") && !AgentHas("MSIE"); }); }
// Internet Explorer also calls itself Mozilla/4, hence the second condition.
bool IsNetscape4() { return Cached(g_ns4, [] { return AgentHas("Mozilla/4") && !AgentHas("MSIE"); }); }
bool IsNetscape6() { return Cached(g_ns6, [] { return AgentHas("Mozilla/5") && !AgentHas("MSIE"); }); }
bool IsSafari() { return Cached(g_safari, [] { return AgentHas("Safari/"); }); }
bool IsNetscapeBrowser() { return Cached(g_nsBrowser, [] { return AgentHas("Netscape/"); }); }
bool IsMSIE7() { return AgentHas("MSIE 7"); }
bool IsFirefox2() { return AgentHas("Firefox/2"); }
bool IsMacFirefox() {
    return Cached(g_macFirefox, [] { return AgentHas("Macintosh") && AgentHas("Firefox"); });
}
bool IsMSIE55() { return Cached(g_msie55, [] { return AgentHas("Mozilla/4.0") && AgentHas("MSIE 5.5"); }); }
bool IsMacNetscape() {
    return Cached(g_macNetscape, [] { return AgentHas("Macintosh") && AgentHas("Netscape/"); });
}
bool IsMSIE6() { return AgentHas("MSIE 6"); }
void ForgetBrowserTests() {
    // A new cached test needs its slot in this list, or its old answer outlives the reset.
    for (int* slot : {&g_mac, &g_ns3, &g_ns4, &g_ns6, &g_safari, &g_nsBrowser, &g_macFirefox, &g_msie55, &g_macNetscape})
        *slot = -1;
}
bool IsFirefox() { return AgentHas("Firefox"); }

bool LoadGetDiskFreeSpaceEx(uint32_t& high, uint32_t& low) {
    struct statvfs st;
    if (statvfs(".", &st) != 0) return false;
    // Both factors are widened first, so the product is formed in 64 bits.
    uint64_t bytes = uint64_t{st.f_bavail} * uint64_t{st.f_frsize};
    high = static_cast<uint32_t>(bytes >> 32);
    low = static_cast<uint32_t>(bytes & 0xFFFFFFFFu);
    return true;
}

int32_t ReduceDiskFreeSpace(uint32_t high, uint32_t low) {
    // The high half must be tested too: exactly 4 GB arrives as high 1, low 0 and would otherwise
    // read as 0 bytes free.
    if (high == 0 && low <= 2147483647u) return static_cast<int32_t>(low);
    return -1;
}

bool GetDiskFreeSpace(int32_t& out) {
    uint32_t high = 0, low = 0;
    // A failed query answers false and leaves out alone, so -1 with true means too much space to
    // express, not an error.
    if (!LoadGetDiskFreeSpaceEx(high, low)) return false;
    out = ReduceDiskFreeSpace(high, low);
    return true;
}

const std::string& GetServerOSText() {
    // The text is rebuilt at each call, so a reference kept from an earlier call sees the new
    // content.
    static std::string text;
    struct utsname u;
    if (uname(&u) == 0) {
        text = std::string(u.sysname) + " " + u.release;
    } else {
        text.clear();
    }
    return text;
}
