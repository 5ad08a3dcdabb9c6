// Fuzz target: arbitrary bytes as the "TK_API" cookie and as a product token are decoded without
// fault and never pass (only the holder of the secret can make a digest that does); an expiry and
// a caller's text signed here come back as they went in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "pages/tkapi_command.h"

FUZZ_TARGET(tkapi_token) {
    static const std::string secret(32, '\x5a');
    static const std::string id = "00112233445566778899aabbccddeeff";
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int64_t expiry = 0;
    std::string expiryText, caller;
    if (ReadApiCookie(text, id, secret, expiry)) std::abort();
    if (ReadProductToken(text, secret, expiry, expiryText, caller)) std::abort();
    ApiBase64Decode(text);

    // The bytes as a caller's text: what survives the coding (7 bits, no ':' or zero byte) is kept.
    std::string plain;
    for (char c : text)
        if (c != ':' && (c & 0x7F) != 0) plain.push_back(static_cast<char>(c & 0x7F));
    const std::string token = ApiEncode("1700000600:" + ApiTokenDigest("1700000600", secret) + ":" + plain);
    if (!ReadProductToken(token, secret, expiry, expiryText, caller) || expiry != 1700000600 || caller != plain)
        std::abort();
    return 0;
}
