// The system object's base level: properties, child objects and methods of "System", and the
// small template objects "Cookie", "Env" and "Perf".
#include "server/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "objstore/database.h"
#include "server/cgi_env.h"
#include "server/request.h"
#include "server/server.h"
#include "server/template_engine.h"
#include "tktools/args.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

extern char** environ;

namespace {
bool g_csvOutput = false;
bool g_fileOutput = false;
HSystem* g_system = nullptr;
HTemplateEngine* g_engine = nullptr;

bool Is(const char* name, const char* literal) { return name && ::strcasecmp(name, literal) == 0; }

// Answers are one shared value that the caller copies at once.
HValue& Shared() {
    static HValue result;
    return result;
}

const HValue& Answer(int32_t v) {
    Shared().SetLong(v);
    return Shared();
}

const HValue& Answer(const char* text) {
    Shared().SetString(text);
    return Shared();
}

const HValue& AnswerTrueOrEmpty(bool on) { return on ? Answer(1) : HValue::Empty(); }

// Text with the three characters that could leave an attribute or open a tag replaced.
std::string EscapeAngleAndQuote(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '<') out += "&lt;";
        else if (*p == '>') out += "&gt;";
        else if (*p == '"') out += "&quot;";
        else out.push_back(*p);
    }
    return out;
}

}  // namespace

HTemplateEngine* GetTemplateEngine() { return g_engine; }
void SetTemplateEngine(HTemplateEngine* engine) { g_engine = engine; }

bool IsCsvOutput() { return g_csvOutput; }
bool IsFileOutput() { return g_fileOutput; }
void SetCsvOutput(bool on) { g_csvOutput = on; }
void SetFileOutput(bool on) { g_fileOutput = on; }

bool IsSafeRelativePath(const char* text) {
    if (text == nullptr) return true;
    return std::strstr(text, "../") == nullptr && std::strstr(text, "..\\") == nullptr;
}

MimeType& GetFileLinkMimeType() {
    static MimeType type;
    return type;
}

HSystem* GetSystem() { return g_system; }

// ---- Cookie

const HValue& HCookieObject::GetProperty(const char* name) {
    Shared() = m_system.GetRequest().GetCookies().GetTypedCookie(name);
    return Shared();
}

void HCookieObject::SetProperty(const char* name, const char* text) {
    m_system.GetRequest().GetCookies().AssignCookie(name, text);
}

void HCookieObject::SetProperty(const char* name, const HValue& value) { SetProperty(name, value.AsString()); }

// ---- Env

const HValue& HEnv::GetProperty(const char* name) {
    if (name == nullptr) return HValue::Empty();
    if (Is(name, "DocumentRoot")) {
        std::string root;
        return GetDocumentRoot(root) ? Answer(root.c_str()) : HValue::Empty();
    }
    if (Is(name, "IsMSIE")) return AnswerTrueOrEmpty(IsMSIE());
    if (Is(name, "IsMSIE50")) return AnswerTrueOrEmpty(IsMSIE50());
    if (Is(name, "IsMSIE6")) return AnswerTrueOrEmpty(IsMSIE6());
    if (Is(name, "IsMSIE7")) return AnswerTrueOrEmpty(IsMSIE7());
    if (Is(name, "IsFF")) return AnswerTrueOrEmpty(IsFirefox());
    if (Is(name, "IsFF2")) return AnswerTrueOrEmpty(IsFirefox2());
    if (Is(name, "IsMacFF")) return AnswerTrueOrEmpty(IsMacFirefox());
    if (Is(name, "IsClientMacNN")) return AnswerTrueOrEmpty(IsMacNetscape());
    if (Is(name, "IsSafari")) return AnswerTrueOrEmpty(IsSafari());
    if (Is(name, "IsNS6")) return AnswerTrueOrEmpty(IsNetscape6());
    if (Is(name, "IsNS4")) return AnswerTrueOrEmpty(IsNetscape4());
    if (Is(name, "IsMac")) return AnswerTrueOrEmpty(IsMac());
    if (Is(name, "All")) {
        std::string all;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            all += *e;
            all += '\n';
        }
        return Answer(all.c_str());
    }
    HServer* server = m_system.m_server;
    if (Is(name, "Dir")) return Answer(server ? server->GetProgramDirectory().c_str() : "");
    if (Is(name, "AppDataDir")) return Answer(server ? (server->GetProgramDirectory() + "tva/").c_str() : "tva/");
    const char* value = std::getenv(name);
    if (Is(name, "QUERY_STRING") || Is(name, "HTTP_REFERER"))
        return Answer(EscapeAngleAndQuote(value ? value : "").c_str());
    return Answer(value ? value : "");
}

// ---- Perf

const HValue& HPerfObject::Call(const char* name, HArgs& args) {
    if (Is(name, "Start")) {
        m_start.Start();
        m_last = m_previous = m_start;
        return HValue::Empty();
    }
    if (Is(name, "Update")) {
        m_previous = m_last;
        m_last.Start();
        Shared().SetDouble(m_last.SecondsSince(m_previous));
        return Shared();
    }
    if (Is(name, "Elapse")) {
        Shared().SetDouble(m_last.SecondsSince(m_start));
        return Shared();
    }
    return HValue::Empty();
}

// ---- System

HSystem::HSystem() {
    g_system = this;
    SetRequestTime(std::time(nullptr));
}

HSystem::~HSystem() {
    if (g_system == this) g_system = nullptr;
}

void HSystem::Attach(HServer& server) {
    m_server = &server;
    m_request = &server.GetRequest();
}

HRequest& HSystem::GetRequest() {
    if (m_request == nullptr) throw HInvalidArgumentException("System", __LINE__);
    return *m_request;
}

void HSystem::SetRequestTime(time_t t) {
    m_requestTime = t;
    m_requestDateTime.SetFromTime(t);
}

void HSystem::AddNamedObject(const char* name, HObject* object) {
    m_namedObjects.push_back(NamedObject{name, object});
}

const HValue& HSystem::GetProperty(const char* name) {
    if (Is(name, "TimeStamp")) {
        Shared().SetTimeStamp(m_requestTime);
        return Shared();
    }
    if (Is(name, "DateTime")) {
        Shared().SetDateTime(m_requestDateTime);
        return Shared();
    }
    if (Is(name, "IsPost")) return Answer(m_server != nullptr && m_server->IsPost() ? 1 : 0);
    if (Is(name, "Server")) return Answer(m_server != nullptr ? m_server->GetProgramFileName() : "");
    if (Is(name, "Error")) return Answer(m_error);
    if (Is(name, "ErrorLine")) return Answer(m_errorLine);
    if (Is(name, "Version")) return Answer(m_version);
    if (Is(name, "Build")) return Answer(m_build);
    if (Is(name, "Release")) return Answer(1);
    if (Is(name, "DiskFreeSpace")) {
        int32_t free = 0;
        return GetDiskFreeSpace(free) ? Answer(free) : HValue::Empty();
    }
    return HValue::Empty();
}

void HSystem::SetProperty(const char* name, const char* text) {
    int32_t n = text ? static_cast<int32_t>(std::atol(text)) : 0;
    if (Is(name, "Holiday")) m_holiday = n;
    else if (Is(name, "CSV")) g_csvOutput = n != 0;
    else if (Is(name, "File")) g_fileOutput = n != 0;
    else if (Is(name, "Error")) m_error = n;
}

void HSystem::SetProperty(const char* name, const HValue& value) { SetProperty(name, value.AsString()); }

HObject* HSystem::GetObject(const char* name) {
    static HPerfObject perf;
    if (Is(name, "Cookie")) return &m_cookie;
    if (Is(name, "Env")) return &m_env;
    if (Is(name, "Week")) return &m_weekObject;
    if (Is(name, "Month")) return &m_monthObject;
    if (Is(name, "Year")) return &m_yearObject;
    if (Is(name, "Perf")) return &perf;
    if (Is(name, "Session")) return GetSessionObject();
    for (const NamedObject& named : m_namedObjects)
        if (Is(name, named.name.c_str())) return named.object;
    return nullptr;
}

const HValue& HSystem::Call(const char* name, HArgs& args) {
    int32_t count = args.GetCount();
    if (Is(name, "Redirect")) {
        if (count >= 1 && m_server != nullptr) m_server->SetRedirectTarget(args.GetAt(0).AsString());
        return HValue::Empty();
    }
    if (Is(name, "FileLink")) return FileLink(args);
    if (Is(name, "ContentType")) {
        if (m_server != nullptr) m_server->PrintHeaders(count >= 1 ? args.GetAt(0).AsString() : nullptr);
        return HValue::Empty();
    }
    if (Is(name, "CreateObject")) {
        if (count < 2) return HValue::Empty();
        HString tag(args.GetAt(0).AsString());
        HString store(args.GetAt(1).AsString());
        HObject* object = CreateObjectInStore(tag.GetText(), store.GetText());
        if (object == nullptr) return HValue::Empty();
        Shared().SetPointer(object);
        return Shared();
    }
    if (Is(name, "GetObject")) {
        if (count < 2) return HValue::Empty();
        uint32_t id = static_cast<uint32_t>(args.GetAt(0).AsInt());
        HString store(args.GetAt(1).AsString());
        int32_t number = count >= 3 ? args.GetAt(2).AsInt() : 0;
        HObject* object = GetObjectById(id, store.GetText(), number);
        if (object == nullptr) return HValue::Empty();
        Shared().SetPointer(object);
        return Shared();
    }
    if (Is(name, "GetParameter")) {
        if (count < 1 || g_engine == nullptr) return HValue::Empty();
        HString path(args.GetAt(0).AsString());
        Shared() = g_engine->GetValue(path.GetText());
        return Shared();
    }
    if (Is(name, "SetParameter")) {
        if (count >= 2 && g_engine != nullptr) {
            HString variable(args.GetAt(0).AsString());
            g_engine->SetVariable(variable.GetText(), args.GetAt(1));
        }
        return HValue::Empty();
    }
    if (Is(name, "TimeColor")) {
        int32_t hour = count >= 1 ? args.GetAt(0).AsInt() : 0;
        if (hour < 6 || hour >= 18) return Answer("#ccccff");
        return Answer(hour < 12 ? "#ffffcc" : "#ffcc99");
    }
    if (Is(name, "TimeSpan")) {
        int32_t minutes = count >= 1 ? args.GetAt(0).AsInt() : 0;
        return Answer(minutes > 0 ? 60 / minutes : 2);
    }
    if (Is(name, "DateTimeAdjust")) {
        if (count < 1) {
            Shared().SetDateTime(m_requestDateTime);
            return Shared();
        }
        const HValue& arg = args.GetAt(0);
        int32_t seconds = arg.GetType() == kValueLong ? arg.AsInt() : static_cast<int32_t>(std::atol(arg.AsString()));
        HDateTime adjusted{};
        adjusted.SetFromTime(std::time(nullptr) + seconds);
        Shared().SetDateTime(adjusted);
        return Shared();
    }
    if (Is(name, "ContentDisposition")) {
        if (m_server != nullptr) m_server->PrintContentDisposition(count >= 1 ? args.GetAt(0).AsString() : nullptr);
        return HValue::Empty();
    }
    return HValue::Empty();
}

namespace {
// A file's name and types come from the uploading browser: in a link each part is kept to bytes
// that can end neither the attribute nor the URL part (double-byte characters stay whole, their
// trail bytes are never one of those), everything else is percent-encoded.
std::string LinkPart(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c) && i + 1 < text.size()) {
            out.append(text, i, 2);
            ++i;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
                   std::strchr("-._~", c) != nullptr) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string PageText(const std::string& text) {
    std::string out;
    AppendHtmlEscaped(out, text, true, true);
    return out;
}
}  // namespace

const HValue& HSystem::FileLink(HArgs& args) {
    int32_t count = args.GetCount();
    if (count < 2) return HValue::Empty();
    const HValue& fileArg = args.GetAt(0);
    HObject* file = static_cast<HObject*>(fileArg.GetPointer());
    if (file == nullptr) return HValue::Empty();
    std::string page = std::string(args.GetAt(1).AsString()) + "Download";
    int32_t imageFlag = count >= 3 ? args.GetAt(2).AsInt() : 0;
    int32_t noTypeFlag = count >= 4 ? args.GetAt(3).AsInt() : 0;
    std::string key = count >= 5 ? args.GetAt(4).AsString() : "";
    std::string fileName = file->GetProperty("FileName").AsString();
    std::string type = file->GetProperty("Type").AsString();
    std::string subType = file->GetProperty("SubType").AsString();
    std::string server = m_server != nullptr ? m_server->GetProgramFileName() : "";
    int32_t id = static_cast<int32_t>(file->GetID());
    HString link;
    if (imageFlag != 0 && type == "image" && (subType == "gif" || subType == "jpeg" || subType == "pjpeg")) {
        link.Format("<img src=\"%s?page=%s&type=%s&subtype=%s&id=%d&aid=%s&ct=1\">", LinkPart(server).c_str(),
                    LinkPart(page).c_str(), LinkPart(type).c_str(), LinkPart(subType).c_str(), id,
                    LinkPart(key).c_str());
        GetRequest().GetResponse().PutPageText(std::string_view(link.GetText(), static_cast<size_t>(link.GetLength())));
        return HValue::Empty();
    }
    if (type.empty() || subType == "richtext" || subType == "octet-stream") {
        MimeType& mime = GetFileLinkMimeType();
        mime.SetFromFileName(fileName.c_str());
        type = mime.IsValid() ? mime.mainType.GetText() : "application";
        subType = mime.IsValid() ? mime.subType.GetText() : "octet-stream";
    }
    link.Format("<a href=\"%s/%s?page=%s&type=%s&subtype=%s&id=%d&aid=%s&ct=1&filename=%s\" target=\"_top\">%s</a>",
                LinkPart(server).c_str(), LinkPart(fileName).c_str(), LinkPart(page).c_str(), LinkPart(type).c_str(),
                LinkPart(subType).c_str(), id, LinkPart(key).c_str(), LinkPart(fileName).c_str(),
                PageText(fileName).c_str());
    std::string typeText = type + "/" + subType;
    HResponse& output = GetRequest().GetResponse();
    output.PutPageText(std::string_view(link.GetText(), static_cast<size_t>(link.GetLength())));
    if (noTypeFlag == 0) output.PutPageText(" (" + PageText(typeText) + ")");
    return Answer(typeText.c_str());
}

int32_t HSystem::FilterObject(HObject* object, const char* word) {
    if (!object || !Is(word, "Group")) return 1;
    if (object->GetProperty("Private").AsInt() == 0) return 1;
    return IsUserInGroup(object->GetProperty("GID").AsInt()) ? 1 : 0;
}
