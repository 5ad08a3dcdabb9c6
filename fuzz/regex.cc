// Fuzz target: compile any pattern and match it against any text, both ways of case.
// Input: flags byte, then the pattern up to the first NUL, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tktools/cfxregex.h"

FUZZ_TARGET(regex) {
    if (size < 1) return 0;
    int caseSensitive = data[0] & 1;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    size_t restSize = size - 1;
    const char* nul = static_cast<const char*>(std::memchr(rest, 0, restSize));
    std::string pattern(rest, nul ? size_t(nul - rest) : restSize);
    std::string text = nul ? std::string(nul + 1, restSize - (nul + 1 - rest)) : std::string("abc\n<b>x</b>");
    text = text.c_str();  // the engine reads texts up to their NUL

    HRegex re;
    if (!re.Compile(pattern.c_str())) {
        if (re.Search(text.c_str(), nullptr, nullptr, caseSensitive)) std::abort();
        return 0;
    }
    const char* t = text.c_str();
    const char *s = nullptr, *e = nullptr;
    if (re.Search(t, &s, &e, caseSensitive)) {
        if (s < t || e < s || e > t + text.size()) std::abort();
        // A later start finds nothing before the first match.
        const char *s2, *e2;
        if (re.SearchFrom(t, s, &s2, &e2, caseSensitive) != 1 || s2 != s || e2 != e) std::abort();
    } else if (!text.empty()) {
        if (re.SearchFrom(t, t + text.size() / 2, &s, &e, caseSensitive)) std::abort();
    }
    HString out;
    int32_t count = re.ReplaceAll(t, "<>", out, caseSensitive);
    if (count < 0 || (count == 0 && out.Compare(t) != 0)) std::abort();
    return 0;
}
