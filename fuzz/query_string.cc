// Fuzzes the query-string and form-body parsers and the URL and base64 decoders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "server/cgi_args.h"
#include "server/server.h"
#include "tktools/base64.h"
#include "tktools/url_coding.h"

// Passes one input through the request parser by way of the environment, then through the
// decoders, aborting if the request read returns nonzero, URL decoding lengthens the text or a
// round trip changes it.
FUZZ_TARGET(query_string) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // An environment value ends at its first NUL, so the query is cut there; the decoders below
    // get every byte.
    std::string query = text.substr(0, text.find('\0'));
    setenv("QUERY_STRING", query.c_str(), 1);
    setenv("REQUEST_METHOD", "GET", 1);
    {
        HServer server;
        HCGIArgs& args = server.GetRequest().GetArgs();
        args.SetSortedMode((size & 1) != 0);
        if (server.ReadRequestForResponse() != 0) std::abort();
        server.GetPage();
        args.SetNameFilter("a");
        while (args.HasNextNamed()) args.NextNamed();
    }

    std::string decoded = text;
    UrlDecodeString(decoded);
    // An escape such as %41 shrinks from three bytes to one.
    if (decoded.size() > text.size()) std::abort();
    std::string encoded = text;
    UrlEncodeString(encoded);
    UrlDecodeString(encoded);
    if (encoded != text) std::abort();
    std::string b64 = text;
    Base64EncodeString(b64);
    Base64DecodeString(b64);
    if (b64 != text) std::abort();
    std::string raw = text;
    // Input that need not be valid base64; the result goes unchecked.
    Base64DecodeString(raw);
    return 0;
}
