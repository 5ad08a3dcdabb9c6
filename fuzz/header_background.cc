// Fuzzes the address of a library's header background: the page receives the one fixed rule
// around an address that cannot leave the url() token, or nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "pages/customize_command.h"
#include "server/response_buffer.h"

FUZZ_TARGET(header_background) {
    const std::string address(reinterpret_cast<const char*>(data), size);
    HResponse page;
    page.BeginOutputBuffering(true, 0);
    WriteHeaderBackgroundRule(page, address);
    const std::string& out = page.GetPageText();
    if (out.empty()) return 0;
    constexpr std::string_view kHead = ".tv_headbar{background-image: url(", kTail = ");}\n";
    if (out != std::string(kHead) + address + std::string(kTail)) std::abort();
    // What sits inside url( ) is one token: nothing that ends it, quotes it, escapes or breaks it.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\' || c == '<' ||
            c == '>')
            std::abort();
    // And no scheme the links refuse.
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
        std::string scheme = address.substr(0, colon + 1);
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (scheme != "http:" && scheme != "https:" && scheme != "ftp:" && scheme != "file:" && scheme != "mailto:")
            std::abort();
    }
    return 0;
}
