// Reading the request into the argument store, and the header writers.
#include "server/server.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "server/cgi_args.h"
#include "server/cgi_env.h"
#include "server/cgi_text.h"
#include "server/multipart.h"
#include "server/request_body.h"
#include "server/response_buffer.h"
#include "server/sjis_text.h"
#include "tktools/char_class.h"
#include "tktools/config_file.h"
#include "tktools/encoding.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

// Fills the argument store from the CGI environment and the request body, turns exceptions into
// error codes, and writes the response headers through the output buffer. ReadRequest takes the
// query string first and then a POST body; form fields and query arguments share one store, whose
// string values ConvertArgs brings to Shift_JIS. The header writers keep flags so that the
// standard lines go out once, and PrintHeaders ends the header block, so other header lines must
// come before it. The URL functions derive the program's own address from a referer on the same
// server or, failing that, from SCRIPT_NAME.
bool NamesEqual(std::string_view a, std::string_view b) { return CompareArgNames(a, b) == 0; }

}  // namespace

HServer::HServer(HSystem* system) : m_system(system) {}

HServer::~HServer() = default;

// ---- reading the request

void HServer::StoreArgument(HProperty& arg, const char* text, int32_t length) {
    arg.GetValue().Parse(text, length);
}

void HServer::StoreQueryArgument(HProperty& arg, const std::string& text) {
    arg.GetValue().Parse(text.data(), static_cast<int32_t>(text.size()));
}

void HServer::ParseQueryString() {
    const char* query = std::getenv("QUERY_STRING");
    if (query == nullptr) return;
    std::string_view text(query);
    size_t pos = 0;
    // An argument needs an '=' before the next '&' and a value that is not empty: "a=1&b&c=" adds
    // only a.
    while (pos < text.size()) {
        size_t amp = text.find('&', pos);
        size_t eq = text.find('=', pos);
        if (eq != std::string_view::npos && (amp == std::string_view::npos || eq < amp)) {
            std::string_view name = text.substr(pos, eq - pos);
            size_t end = amp == std::string_view::npos ? text.size() : amp;
            std::string_view value = text.substr(eq + 1, end - eq - 1);
            if (!value.empty()) {
                // This one argument is decoded here and stored as a string without going through
                // Parse.
                if (NamesEqual(name, "text")) {
                    std::string decoded(value);
                    UrlDecodeString(decoded);
                    Args().Add(name).GetValue().SetString(decoded.data(), static_cast<int32_t>(decoded.size()));
                } else {
                    // The value keeps its URL encoding; raw bytes a URL cannot hold are encoded.
                    std::string kept(value);
                    // Keeping '%' leaves existing escapes alone: "%41" stays "%41" and does not
                    // become "%2541".
                    UrlEncodeKeeping(kept, "-._~+%");
                    StoreQueryArgument(Args().Add(name), kept);
                }
            }
        }
        // Without this exit, npos + 1 would wrap to 0 and the scan would start over forever.
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
}

namespace {

// Splits an URL-encoded body into arguments; values are decoded, names stay as they are.
void SplitFormBody(HServer& server, std::string& body) {
    // A leading '?' is skipped so that it does not become part of the first name.
    size_t pos = (!body.empty() && body[0] == '?') ? 1 : 0;
    while (pos < body.size()) {
        size_t amp = body.find('&', pos);
        size_t eq = body.find('=', pos);
        if (eq != std::string::npos && (amp == std::string::npos || eq < amp)) {
            std::string name = body.substr(pos, eq - pos);
            size_t end = amp == std::string::npos ? body.size() : amp;
            // The value is decoded inside the body's own buffer. The positions of '&' were found
            // beforehand, so the scan goes on correctly although the decoded text may be shorter.
            // Unlike in the query string, an empty value still adds its argument.
            char* value = body.data() + eq + 1;
            int32_t length = UrlDecodeBuffer(value, static_cast<int32_t>(end - eq - 1));
            HProperty& arg = server.GetRequest().GetArgs().Add(name);
            // Both fields bypass Parse, so they are kept as strings exactly as decoded.
            if (NamesEqual(name, "Password") || NamesEqual(name, "Retype")) {
                arg.GetValue().SetString(value, length);
            } else {
                server.StoreArgument(arg, value, length);
            }
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
}

}  // namespace

void HServer::ReadRequest() {
    // Runs for every method, so a POST has its query arguments in the store ahead of the body's
    // fields.
    ParseQueryString();
    const char* method = std::getenv("REQUEST_METHOD");
    if (method != nullptr && StartsWithNoCase(method, "post")) {
        m_isPost = 1;
        std::string boundary;
        const char* type = std::getenv("CONTENT_TYPE");
        if (StartsWithNoCase(type, "multipart/form-data")) {
            m_multipart = 1;
            const char* at = std::strstr(type, "boundary=");
            // Without a boundary the body cannot be divided, so it is left unread and the request
            // keeps its query arguments.
            if (at == nullptr) return;
            // 9 is the length of "boundary=". The parameter runs to the next comma, or to the end
            // when there is none.
            std::string_view param(at + 9);
            param = param.substr(0, param.find(','));
            // A quoted parameter is allowed by the form-data rules; the quotes are not part of it.
            if (param.size() >= 2 && param.front() == '"' && param.back() == '"')
                param = param.substr(1, param.size() - 2);
            // Delimiter lines in the body carry two more hyphens than the parameter: boundary=abc
            // is searched for as "--abc".
            boundary = "--" + std::string(param);
        }
        int64_t length = GetContentLength();
        if (length <= 0) return;
        if (m_multipart) {
            // The upload reader consumes the input itself, so nothing is left for the form path
            // below.
            m_request.GetUploads().Read(length, boundary);
            return;
        }
        // The buffer grows with the bytes that really arrive, never with the declared length.
        HRequestBody input(GetRequestInput(), length);
        std::string body;
        try {
            char chunk[65536];
            size_t n;
            while ((n = input.Read(chunk, sizeof chunk)) > 0) body.append(chunk, n);
        } catch (const std::bad_alloc&) {
            // Rethrown as the tools' own exception, so AppErrorCodeFor returns the code it
            // carries.
            throw HToolsException(HToolsCode::kNoMemory);
        }
        SplitFormBody(*this, body);
        ConvertArgs();
        return;
    }
    if (method != nullptr && !StartsWithNoCase(method, "get")) m_isGet = 0;
    ConvertArgs();
}

void HServer::ConvertArgs() {
    HCGIArgs& args = Args();
    HValue* encoding = args.FindValue("encoding");
    // Decided once before the loop, because the loop also rewrites the encoding argument. A
    // missing argument or any other value selects ConvertTextToSjis.
    bool utf8 = encoding != nullptr && encoding->GetType() == kValueString && EqualsNoCase(encoding->AsString(), "utf-8");
    for (size_t i = 0; i < args.GetCount(); ++i) {
        HValue& value = args.GetAt(i).GetValue();
        // Parse can store values that are not strings; they hold no text to convert.
        if (value.GetType() != kValueString) continue;
        std::string text = value.GetString();
        if (utf8) {
            ConvertArgUtf8ToSjis(text);
        } else {
            ConvertTextToSjis(text);
        }
        value.SetString(text.data(), static_cast<int32_t>(text.size()));
    }
}

// Needs the arguments already read. A missing page, or one that is not a string, leaves m_pageName
// as it was.
void HServer::GetPage() {
    HValue* page = Args().FindValue("page");
    if (page != nullptr && page->GetType() == kValueString) m_pageName = page->GetString();
}

int32_t HServer::ReadRequestForResponse() {
    try {
        ReadRequest();
        return 0;
    } catch (...) {
        int32_t code = AppErrorCodeFor(std::current_exception(), nullptr);
        // With no place for a page name, a thrown page name yields 0, which the caller would take
        // for success; it is reported as an invalid argument instead.
        return code != 0 ? code : ToInt(HErrorCode::kInvalidArgument);
    }
}

// Rethrows the stored exception so that one list of handlers can sort it; error must not be null.
// A result of 0 means that a page name was thrown, and it is copied to pageName when that is
// given. Handlers are tried in order, so the general ones must stay below the specific ones.
int32_t AppErrorCodeFor(std::exception_ptr error, std::string* pageName) {
    try {
        std::rethrow_exception(error);
    } catch (const HMemoryException&) {
        return ToInt(HErrorCode::kNoMemory);
    } catch (const HBadAllocException&) {
        // This is also what passing the page bound of the response raises, and it gets a different
        // code from std::bad_alloc below.
        return ToInt(HErrorCode::kInvalidArgument);
    } catch (const HInvalidArgumentException&) {
        return ToInt(HErrorCode::kInvalidArgument);
    } catch (const HFileException& e) {
        return ToInt(e.GetCause() == kFileCauseBadSeek ? HErrorCode::kFileReadOrSeek : HErrorCode::kFileFailed);
    } catch (const HToolsException& e) {
        return e.GetCode();
    } catch (const HException&) {
        return ToInt(HErrorCode::kInvalidArgument);
    } catch (int code) {
        return code;
    } catch (long code) {
        return static_cast<int32_t>(code);
    } catch (const char* page) {
        if (pageName != nullptr) *pageName = page != nullptr ? page : "";
        return 0;
    } catch (const std::string& page) {
        if (pageName != nullptr) *pageName = page;
        return 0;
    } catch (const std::bad_alloc&) {
        return ToInt(HErrorCode::kNoMemory);
    } catch (...) {
        return ToInt(HErrorCode::kInvalidArgument);
    }
}

// ---- headers

void HServer::PrintFooter() {
    Output().PutPageText("<div class=\"footer\">8.1.2</div>\n");
}

// Only the first call has an effect. A null contentType means an HTML page, whose headers are
// ordinary page text; any other type is written as a raw block.
void HServer::PrintHeaders(const char* contentType) {
    if (m_headersWritten) return;
    PrintNoSniffHeader(nullptr);
    PrintFrameOptionsHeader();
    if (contentType != nullptr) {
        // The two header writers above put their lines into the page text, and a flush writes raw
        // blocks before page text. Without flushing here, the Content-Type block with its closing
        // empty line would go out first and those lines would land in the body.
        Output().FlushOutput();
        // FormatHeaderLine ends the line itself; the extra line feed is the empty line that closes
        // the headers.
        Output().PutPageBlock(FormatHeaderLine("Content-Type", contentType) + "\n");
        // Matches anywhere in the type, so "text/xml" and "application/rss+xml" both switch the
        // filter on for the page text that follows.
        if (StrFindNoCase(contentType, "xml") >= 0) Output().BeginXmlBody();
    } else {
        m_htmlPage = 1;
        Output().PutPageText(FormatHeaderLine("Content-Type", "text/html; charset=Shift_JIS"));
        Output().PutPageText("\n");
    }
    m_headersWritten = 1;
}

// The first call wins: a page that needs its own value must call this before PrintHeaders, whose
// call then does nothing. Null or empty text gives "nosniff", and the result tells whether a line
// was written.
bool HServer::PrintNoSniffHeader(const char* value) {
    if (m_nosniffWritten) return false;
    m_nosniffWritten = 1;
    Output().PutPageText(FormatHeaderLine("X-Content-Type-Options", value != nullptr && *value != '\0' ? value : "nosniff"));
    return true;
}

void HServer::PrintFrameOptionsHeader() {
    // One flag covers both lines. An empty m_frameOptions leaves out X-Frame-Options, but
    // Cache-Control is still written.
    if (m_frameOptionsWritten) return;
    m_frameOptionsWritten = 1;
    if (!m_frameOptions.empty()) Output().PutPageText(FormatHeaderLine("X-Frame-Options", m_frameOptions));
    // Every page and file of the program may show a user's data: a shared computer's browser
    // or a proxy must not keep a copy for the next person.
    Output().PutPageText(FormatHeaderLine("Cache-Control", kNoStore));
}

// Must be called before PrintHeaders when that is given a content type, since the block written
// there closes the headers. Without a file name the line is just "attachment;".
void HServer::PrintContentDisposition(const char* fileName) {
    if (IsMSIE55()) return;
    std::string block = "attachment;";
    if (fileName != nullptr && *fileName != '\0') {
        // A quote or ';' would end the name and let the rest of it pose as parameters of the
        // disposition; neither can be part of a Shift_JIS character.
        block += " filename=";
        for (const char* p = fileName; *p != '\0'; ++p) block.push_back(*p == '"' || *p == ';' ? '_' : *p);
        // Browsers read a name in Shift_JIS bytes as their own guess; the UTF-8 form beside it
        // names the file the same everywhere and is preferred by those that know it.
        static const char kHex[] = "0123456789ABCDEF";
        static const char kKept[] = "!#$&+-.^_`|~";
        block += "; filename*=UTF-8''";
        // Built from the original name, not from the one with underscores: "a;b.csv" gives
        // filename=a_b.csv and filename*=UTF-8''a%3Bb.csv.
        for (const char c : SjisToUtf8Replacing(fileName)) {
            const auto byte = static_cast<unsigned char>(c);
            // strchr also finds the terminating zero of its string, so a zero byte has to be ruled
            // out first.
            if (IsAsciiAlnum(byte) || (byte != 0 && std::strchr(kKept, byte) != nullptr)) {
                block.push_back(c);
                continue;
            }
            block.push_back('%');
            // The high four bits come first: a space, 0x20, becomes "%20".
            block.push_back(kHex[byte >> 4]);
            block.push_back(kHex[byte & 15]);
        }
    }
    Output().PutPageBlock(FormatHeaderLine("Content-Disposition", block));
}

namespace {

// The path part of a referer whose scheme, host and port are this server's own; null for a
// referer from anywhere else, which must never choose where a redirect goes.
const char* SameServerPath(const char* referer) {
    const char* host = std::getenv("SERVER_NAME");
    if (host == nullptr || *host == '\0') return nullptr;
    std::string_view ref(referer);
    std::string_view scheme;
    if (StartsWithNoCase(referer, "http://")) scheme = "http";
    else if (StartsWithNoCase(referer, "https://")) scheme = "https";
    else return nullptr;
    size_t hostStart = scheme.size() + 3;
    size_t pathStart = ref.find_first_of("/?#", hostStart);
    // A referer with no path yields an empty string, not null, because the result then points at
    // its terminating zero.
    if (pathStart == std::string_view::npos) pathStart = ref.size();
    std::string_view authority = ref.substr(hostStart, pathStart - hostStart);
    if (authority.find('@') != std::string_view::npos) return nullptr;
    std::string_view refHost = authority;
    std::string refPort = scheme == "https" ? "443" : "80";
    size_t colon = authority.rfind(':');
    // A colon with a ']' after it belongs to an IPv6 address: "[::1]" has no port, while
    // "[::1]:8080" is split at its last colon.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        refHost = authority.substr(0, colon);
        refPort = std::string(authority.substr(colon + 1));
    }
    const char* port = std::getenv("SERVER_PORT");
    // When the server names no port, the referer's own is used, so the host alone decides.
    std::string serverPort = port != nullptr && *port != '\0' ? port : refPort;
    if (!EqualsNoCase(refHost, host) || refPort != serverPort) return nullptr;
    // The result points into referer itself, which lets GetBaseURL measure lengths from the start
    // of the referer.
    return referer + pathStart;
}

}  // namespace

// The scheme follows from the port alone: 443 gives https, anything else http, with the port
// written out unless it is 80, 443 or unset. There is no slash at the end, so a path starting with
// '/' can follow. Without a server name the result is empty.
std::string ServerRootURL() {
    const char* host = std::getenv("SERVER_NAME");
    if (host == nullptr || *host == '\0') return std::string();
    const char* port = std::getenv("SERVER_PORT");
    if (port == nullptr || *port == '\0' || std::strcmp(port, "80") == 0) return std::string("http://") + host;
    if (std::strcmp(port, "443") == 0) return std::string("https://") + host;
    return std::string("http://") + host + ":" + port;
}

bool HServer::GetBaseURL(std::string& out) const {
    const char* referer = std::getenv("HTTP_REFERER");
    if (referer != nullptr && m_programFileName != nullptr && *m_programFileName != '\0') {
        // Only the path is searched for the program's name: a host may contain it too.
        const char* path = SameServerPath(referer);
        const char* at = path != nullptr ? std::strstr(path, m_programFileName) : nullptr;
        if (at != nullptr) {
            out.assign(referer, static_cast<size_t>(at - referer));
            return true;
        }
    }
    const char* script = std::getenv("SCRIPT_NAME");
    if (script == nullptr) return false;
    const char* slash = std::strrchr(script, '/');
    if (slash == nullptr) return false;
    out = ServerRootURL();
    // The + 1 keeps the slash: "/cgi/prog" adds "/cgi/". If ServerRootURL returned nothing, out
    // holds this path alone.
    out.append(script, static_cast<size_t>(slash - script) + 1);
    return true;
}

// Works like GetBaseURL but leaves out scheme, host and port, so the same referer gives "/cgi/".
bool HServer::GetBasePath(std::string& out) const {
    const char* referer = std::getenv("HTTP_REFERER");
    if (referer != nullptr && m_programFileName != nullptr && *m_programFileName != '\0') {
        const char* path = SameServerPath(referer);
        // "//host" or "/\\host" would be read by a browser as another server.
        if (path != nullptr && (path[0] != '/' || path[1] == '/' || path[1] == '\\')) path = nullptr;
        const char* at = path != nullptr ? std::strstr(path, m_programFileName) : nullptr;
        if (at != nullptr) {
            out.assign(path, static_cast<size_t>(at - path));
            return true;
        }
    }
    const char* script = std::getenv("SCRIPT_NAME");
    // The tests run left to right, so script[1] is read only after script[0] is known to be '/'.
    // That first slash also guarantees that strrchr below finds one.
    if (script == nullptr || script[0] != '/' || script[1] == '/' || script[1] == '\\') return false;
    const char* slash = std::strrchr(script, '/');
    out.assign(script, static_cast<size_t>(slash - script) + 1);
    return true;
}

// Has to run before PrintFrameOptionsHeader to have any effect on the response.
void HServer::ReadDebugIni(const std::string& programDirectory) {
    std::string path = programDirectory;
    // An empty directory gets no slash, which would turn the name into a path from the root;
    // "debug.ini" is then looked up in the current directory.
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += "debug.ini";
    // Read as any INI file of the system (quotes, comments); a file that is missing or cannot
    // be read keeps the default.
    try {
        HConfigFile ini;
        HFileException status;
        // The section is tested for first, because it is fetched below as one that must exist.
        if (!ini.Load(path.c_str(), &status) || !ini.HasSection("Server")) return;
        HConfigSection& section = ini.GetExistingSection("Server");
        for (auto* node = section.GetStartPosition(); node != nullptr; node = node->next) {
            std::string_view key(node->key.GetText(), static_cast<size_t>(node->key.GetLength()));
            // The key matches in any letter case, and a later match replaces an earlier one. A
            // value that is blank after trimming turns the X-Frame-Options line off.
            if (EqualsNoCase(key, "XFrameOptions")) m_frameOptions = TrimBlanks(node->value.AsString());
        }
    } catch (...) {
        // Every failure while reading the file leaves the header as it was.
    }
}
