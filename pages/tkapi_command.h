// "TKApi": the page object of the templates that other products call instead of a browser:
// response headers and content type, logins from call arguments, the short-lived API cookie
// "TK_API" that a product obtains with a signed product token, a version check, XML escaping and
// the server's address.
//
// The cookie and the token carry an expiry and a digest, shifted, base64- and URL-encoded. The
// digests are HMAC-SHA-256 in lower-case hex keyed with the installation secret
// (server/installation_keys.h), so only the server and the products given the secret file can
// make them; a digest is compared in constant time. "Access" makes the two files on the first
// call of the API, so that they exist before a product is given the secret. No method throws to the page: a failed
// login or a bad token answers false or empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HDBSystem;
class HCGIArgs;

// The API text coding, byte by byte. Encode: each byte doubled modulo 256, standard base64,
// then every byte but an ASCII letter or digit as "%XX" (a space as '+'). Decode: '%XX' and '+'
// undone, base64 in groups of four characters (an incomplete last group ignored; each group
// gives its bytes up to its first zero byte), then each byte halved.
std::string ApiEncode(std::string_view plain);
std::string ApiDecode(std::string_view text);
// The base64 step of ApiDecode alone.
std::string ApiBase64Decode(std::string_view text);

// The digest of the API cookie for the expiry (seconds since 1970) and of the product token
// for the expiry text: 64 lower-case hex digits of HMAC-SHA-256 under the secret of
// "<expiry>:<installation id>:Wd3kP8" and "<expiry>:Wd3kP8". Empty when the secret or (for the
// cookie) the identifier is empty: nothing then passes.
std::string ApiCookieDigest(int64_t expiry, const std::string& installationId, const std::string& secret);
std::string ApiTokenDigest(std::string_view expiry, const std::string& secret);

// An API cookie's value whose digest passes: its expiry. False for anything else.
bool ReadApiCookie(std::string_view value, const std::string& installationId, const std::string& secret,
                   int64_t& expiry);
// A product token whose digest passes: its expiry and the caller's text. False for anything else.
bool ReadProductToken(std::string_view token, const std::string& secret, int64_t& expiry, std::string& expiryText,
                      std::string& callerText);

class HTKApiCommand : public HDBBaseCommand {
public:
    // The API cookie's lifetime; one within half of it of its end is renewed by "Access".
    static constexpr int64_t kWindowSeconds = 600;

    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();
    // The header block once per response: the forward line off, "X-Content-Type-Options",
    // "X-Frame-Options", then the type's "Content-Type" (null: the page's HTML type). The
    // request frame writes no headers of its own afterwards.
    virtual void WriteHeaders(const char* contentType);

private:
    // Writes the API cookie expiring at expiry; false when no digest can be made.
    bool WriteApiCookie(int64_t expiry);

    const HValue& AccessMethod(HArgs& args);
    const HValue& ProductAuthMethod(HArgs& args);
    const HValue& AdminLoginMethod(HArgs& args);
    const HValue& UserLoginMethod(HArgs& args);
    const HValue& HideCopyrightMethod(HArgs& args);
    const HValue& GetDateMethod(HArgs& args);
    const HValue& IsAdminPasswordMethod(HArgs& args);
    const HValue& GetScriptPathMethod(HArgs& args);
    const HValue& GetScriptSuffixMethod(HArgs& args);
    const HValue& GetDocRootMethod(HArgs& args);
    const HValue& EncodeXMLMethod(HArgs& args);
    const HValue& ContentTypeMethod(HArgs& args);
    const HValue& CheckVersionMethod(HArgs& args);

    int32_t m_headersWritten = 0;
    int32_t m_defaultTypeWritten = 0;
    int32_t m_noSniffWritten = 0;
};
