// The system object's base level: properties, child objects and methods of "System", and the
// small template objects "Cookie", "Env" and "Perf".
#include "server/system.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "objstore/database.h"
#include "platform/clock.h"
#include "server/cgi_env.h"
#include "server/cgi_text.h"
#include "server/request.h"
#include "server/server.h"
#include "server/session.h"
#include "server/template_engine.h"
#include "tktools/args.h"
#include "tktools/cfx.h"
#include "tktools/cfxfile.h"
#include "tktools/char_class.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

// Answers what templates ask of "System" and its small child objects. A name is looked up in a
// constant table of member functions, and the function found fills the object's own answer slot
// and returns a reference to it; names a table lacks go on to the environment, the registered
// objects or the base class, depending on the lookup. The request and the frame are reached
// through HSystem, so Attach has to come before anything that reads the request. The file
// responses at the end first empty and stop the buffered output, then write header and bytes
// straight to the stream.
extern char** environ;

namespace {
// Both switches belong to the process, not to a system object. BeginChildRequest leaves them
// alone, so a child starts with the values its parent had.
bool g_csvOutput = false;
bool g_fileOutput = false;
// Not owned. The constructor sets it and the destructor clears it.
HSystem* g_system = nullptr;
// Not owned, and null until SetTemplateEngine is called; code that cannot do without it goes
// through RequireTemplateEngine.
HTemplateEngine* g_engine = nullptr;

// Text with the three characters that could leave an attribute or open a tag replaced.
std::string EscapeAngleAndQuote(const char* text) {
    // The text must not be null, so callers turn a missing value into "" first. An ampersand
    // passes unchanged: a=1&b=2 comes out as it went in.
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

// Turns a missing engine into an HServerException, so that callers can use the reference without a
// test of their own.
HTemplateEngine& RequireTemplateEngine() {
    if (g_engine == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *g_engine;
}

bool IsCsvOutput() { return g_csvOutput; }
bool IsFileOutput() { return g_fileOutput; }
void SetCsvOutput(bool on) { g_csvOutput = on; }
void SetFileOutput(bool on) { g_fileOutput = on; }

bool IsSafeRelativePath(const char* text) {
    // A null text holds no step and passes. The search is for the bare characters, so "a../b" is
    // refused as well, although "a.." is an ordinary folder name.
    if (text == nullptr) return true;
    return std::strstr(text, "../") == nullptr && std::strstr(text, "..\\") == nullptr;
}

MimeType& GetFileLinkMimeType() {
    // Built on the first call and then shared. FileLink overwrites it whenever it has to work out
    // a type from a file name, so it keeps the last type found that way.
    static MimeType type;
    return type;
}

HSystem* GetSystem() { return g_system; }

// The time zone is read first, so that any local time worked out from the new request time goes by
// the request's zone. The session manager must exist by now, since its pointer is used without a
// test.
void BeginChildRequest(HSystem& system) {
    ::tzset();
    ForgetRandomSeed();
    system.SetRequestTime(platform::Now());
    // Sessions expire by the request clock, as everything else of the request does.
    GetSessionManager()->now = static_cast<int32_t>(platform::Now());
}

// ---- Cookie

// Any name is a cookie's name.
const HValue& HCookieObject::GetProperty(const char* name) {
    // Raises HInvalidArgumentException through GetRequest when no request is attached yet.
    return m_answer(m_system.GetRequest().GetCookies().GetTypedCookie(name));
}

void HCookieObject::SetProperty(const char* name, const char* text) {
    m_system.GetRequest().GetCookies().AssignCookie(name, text);
}

// A typed value is reduced to its text here, so both overloads end in the same AssignCookie call.
void HCookieObject::SetProperty(const char* name, const HValue& value) { SetProperty(name, value.AsString()); }

// ---- Env

const HValue& HEnv::GetProperty(const char* name) {
    // The table is searched before the environment. QUERY_STRING and HTTP_REFERER are environment
    // variables too, and have rows so that they are answered with escaping instead of by the plain
    // getenv below; removing a row would change what pages show.
    static constexpr HPropertyRow<HEnv> kRows[] = {
        {"DocumentRoot", &HEnv::DocumentRootProperty},
        {"IsMSIE", &HEnv::BrowserProperty<&IsMSIE>},
        {"IsMSIE50", &HEnv::BrowserProperty<&IsMSIE50>},
        {"IsMSIE6", &HEnv::BrowserProperty<&IsMSIE6>},
        {"IsMSIE7", &HEnv::BrowserProperty<&IsMSIE7>},
        {"IsFF", &HEnv::BrowserProperty<&IsFirefox>},
        {"IsFF2", &HEnv::BrowserProperty<&IsFirefox2>},
        {"IsMacFF", &HEnv::BrowserProperty<&IsMacFirefox>},
        {"IsClientMacNN", &HEnv::BrowserProperty<&IsMacNetscape>},
        {"IsSafari", &HEnv::BrowserProperty<&IsSafari>},
        {"IsNS6", &HEnv::BrowserProperty<&IsNetscape6>},
        {"IsNS4", &HEnv::BrowserProperty<&IsNetscape4>},
        {"IsMac", &HEnv::BrowserProperty<&IsMac>},
        {"All", &HEnv::AllProperty},
        {"Dir", &HEnv::DirProperty},
        {"AppDataDir", &HEnv::AppDataDirProperty},
        {"QUERY_STRING", &HEnv::QueryStringProperty},
        {"HTTP_REFERER", &HEnv::RefererProperty},
    };
    // This has to come before getenv, which may not be given a null name.
    if (name == nullptr) return HValue::Empty();
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    // Any other name is an environment variable.
    const char* value = std::getenv(name);
    // A variable that is not set reads as empty text, just like one set to nothing.
    return m_answer(value ? value : "");
}

const HValue& HEnv::DocumentRootProperty() {
    std::string root;
    return GetDocumentRoot(root) ? m_answer(root.c_str()) : HValue::Empty();
}

// The test is a template argument, not a parameter, so each browser row gets a function of its own
// with the signature the table needs.
template <bool (*Test)()>
const HValue& HEnv::BrowserProperty() {
    return m_answer.TrueOrEmpty(Test());
}

const HValue& HEnv::AllProperty() {
    std::string all;
    // The environment pointer itself may be null, for instance after clearenv, hence the first
    // test. Each entry is a "NAME=value" string and gets a line feed, the last one too.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        all += *e;
        all += '\n';
    }
    return m_answer(all.c_str());
}

const HValue& HEnv::DirProperty() {
    HServer* server = m_system.m_server;
    return m_answer(server ? server->GetProgramDirectory().c_str() : "");
}

const HValue& HEnv::AppDataDirProperty() {
    HServer* server = m_system.m_server;
    // The program directory already ends in a separator, so "/srv/app/" gives "/srv/app/tva/".
    // Without a frame the folder is relative to the current directory.
    return m_answer(server ? (server->GetProgramDirectory() + "tva/").c_str() : "tva/");
}

// The browser sends these two: they are shown on pages, so nothing in them may open a tag or
// leave an attribute.
const HValue& HEnv::EscapedVariableProperty(const char* name) {
    const char* value = std::getenv(name);
    return m_answer(EscapeAngleAndQuote(value ? value : "").c_str());
}

// ---- Perf

const HValue& HPerfObject::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HPerfObject> kRows[] = {
        {"Start", &HPerfObject::StartMethod},
        {"Update", &HPerfObject::UpdateMethod},
        {"Elapse", &HPerfObject::ElapseMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

const HValue& HPerfObject::StartMethod(HArgs&) {
    m_start.Start();
    // All three marks start at the same moment, so an Elapse straight after Start gives 0.
    m_last = m_previous = m_start;
    return HValue::Empty();
}

const HValue& HPerfObject::UpdateMethod(HArgs&) {
    // The old mark must be saved before m_last is restarted, or the difference would be lost. With
    // Start at 0 s and updates at 2 s and 5 s, the answers are 2 and then 3.
    m_previous = m_last;
    m_last.Start();
    m_answer.Value().SetDouble(m_last.SecondsSince(m_previous));
    return m_answer.Value();
}

const HValue& HPerfObject::ElapseMethod(HArgs&) {
    // The clock is not read here: the span ends at the last Update. With Start at 0 s and updates
    // at 2 s and 5 s, a call at 9 s still answers 5.
    m_answer.Value().SetDouble(m_last.SecondsSince(m_start));
    return m_answer.Value();
}

// ---- System

HSystem::HSystem() {
    // With several systems alive the last one built is the one GetSystem answers.
    g_system = this;
    SetRequestTime(platform::Now());
}

HSystem::~HSystem() {
    // Only the current system clears the pointer, so destroying an older one leaves a newer one in
    // place. An older system does not become current again when the newer one goes.
    if (g_system == this) g_system = nullptr;
}

void HSystem::Attach(HServer& server) {
    // Both pointers are borrowed, so the server and its request must outlive their use through
    // this object.
    m_server = &server;
    m_request = &server.GetRequest();
}

HRequest& HSystem::GetRequest() {
    if (m_request == nullptr) throw HInvalidArgumentException("System", __LINE__);
    return *m_request;
}

const std::string& HSystem::GetProgramDirectory() const {
    // The result is a reference, so the empty answer needs a string that outlives the call.
    static const std::string kNone;
    return m_server != nullptr ? m_server->GetProgramDirectory() : kNone;
}

void HSystem::SetRequestTime(time_t t) {
    // The two forms of the request time are set together, so that "TimeStamp" and "DateTime" speak
    // of the same moment.
    m_requestTime = t;
    m_requestDateTime.SetFromTime(t);
}

void HSystem::AddNamedObject(const char* name, HObject* object) {
    // The name is copied but the object is only pointed to, and must live as long as lookups can
    // reach it. Of two entries with the same name the earlier one is found, and the names in
    // FindOwnObject's table come before both.
    m_namedObjects.push_back(NamedObject{name, object});
}

const HValue& HSystem::GetProperty(const char* name) {
    static constexpr HPropertyRow<HSystem> kRows[] = {
        {"TimeStamp", &HSystem::TimeStampProperty},
        {"DateTime", &HSystem::DateTimeProperty},
        {"IsPost", &HSystem::IsPostProperty},
        {"Server", &HSystem::ServerProperty},
        {"Error", &HSystem::ErrorProperty},
        {"ErrorLine", &HSystem::ErrorLineProperty},
        {"Version", &HSystem::VersionProperty},
        {"Build", &HSystem::BuildProperty},
        {"Release", &HSystem::ReleaseProperty},
        {"DiskFreeSpace", &HSystem::DiskFreeSpaceProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HObject::GetProperty(name);
}

const HValue& HSystem::TimeStampProperty() {
    // Answers the stored request time, not the clock, so repeated reads within a request agree.
    m_answer.Value().SetTimeStamp(m_requestTime);
    return m_answer.Value();
}

const HValue& HSystem::DateTimeProperty() {
    m_answer.Value().SetDateTime(m_requestDateTime);
    return m_answer.Value();
}

const HValue& HSystem::IsPostProperty() { return m_answer(m_server != nullptr && m_server->IsPost() ? 1 : 0); }

const HValue& HSystem::ServerProperty() { return m_answer(m_server != nullptr ? m_server->GetProgramFileName() : ""); }

const HValue& HSystem::DiskFreeSpaceProperty() {
    int32_t free = 0;
    return GetDiskFreeSpace(free) ? m_answer(free) : HValue::Empty();
}

namespace {
// A settable property's text as a number, as the templates write them.
int32_t TextNumber(const HValue& value) { return static_cast<int32_t>(std::atol(value.AsString())); }
}  // namespace

void HSystem::SetProperty(const char* name, const char* text) {
    static constexpr HSetterRow<HSystem> kRows[] = {
        {"Holiday", &HSystem::SetHolidayProperty},
        {"CSV", &HSystem::SetCsvProperty},
        {"Charset", &HSystem::SetCharsetProperty},
        {"File", &HSystem::SetFileProperty},
        {"Error", &HSystem::SetErrorProperty},
    };
    auto* row = FindRow(kRows, name);
    // An unknown name is dropped silently; unlike GetProperty, this does not pass it to the base
    // class.
    if (row == nullptr) return;
    HValue value;
    // Null becomes empty text, which the numeric setters read as 0.
    value.SetString(text != nullptr ? text : "");
    (this->*row->fn)(value);
}

// The value travels as text and is wrapped again by the other overload, so the setters receive a
// string value whatever type the template assigned.
void HSystem::SetProperty(const char* name, const HValue& value) { SetProperty(name, value.AsString()); }

void HSystem::SetHolidayProperty(const HValue& value) { m_holiday = TextNumber(value); }
void HSystem::SetCsvProperty(const HValue& value) { g_csvOutput = TextNumber(value) != 0; }
void HSystem::SetCharsetProperty(const HValue& value) {
    // The request is asked for only when the charset matches, so other values are ignored even
    // with no request attached.
    if (EqualsNoCase(value.AsString(), "UTF-8")) GetRequest().GetResponse().BeginUtf8Body();
}
void HSystem::SetFileProperty(const HValue& value) { g_fileOutput = TextNumber(value) != 0; }
void HSystem::SetErrorProperty(const HValue& value) { m_error = TextNumber(value); }

HObject* HSystem::GetObject(const char* name) {
    bool found = false;
    return FindOwnObject(name, found);
}

// The order is fixed names, then registered objects, then the base class. The "Session" row calls
// a virtual function that may answer null, which is why found is reported separately: a null with
// found set means a known name without an object.
HObject* HSystem::FindOwnObject(const char* name, bool& found) {
    static constexpr HObjectRow<HSystem> kRows[] = {
        {"Cookie", &HSystem::ChildObject<&HSystem::m_cookie>},
        {"Env", &HSystem::ChildObject<&HSystem::m_env>},
        {"Week", &HSystem::ChildObject<&HSystem::m_weekObject>},
        {"Month", &HSystem::ChildObject<&HSystem::m_monthObject>},
        {"Year", &HSystem::ChildObject<&HSystem::m_yearObject>},
        {"Perf", &HSystem::ChildObject<&HSystem::m_perf>},
        {"Session", &HSystem::GetSessionObject},
    };
    found = true;
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    // As FindRow does: a first byte that differs by more than the letter case bit passes by.
    const unsigned first = name != nullptr ? static_cast<unsigned char>(*name) : 0u;
    // The first byte is a cheap filter before the full comparison: 'c' (0x63) and 'C' (0x43)
    // differ by 0x20, which the mask removes, so they go on to IsName, while 'c' and 'd' stop
    // here.
    for (const NamedObject& named : m_namedObjects)
        if (((first ^ static_cast<unsigned char>(named.name[0])) & ~0x20u) == 0 && IsName(name, named.name.c_str()))
            return named.object;
    found = false;
    return HObject::GetObject(name);
}

const HValue& HSystem::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HSystem> kRows[] = {
        {"Redirect", &HSystem::RedirectMethod},
        {"FileLink", &HSystem::FileLink},
        {"ContentType", &HSystem::ContentTypeMethod},
        {"CreateObject", &HSystem::CreateObjectMethod},
        {"GetObject", &HSystem::GetObjectMethod},
        {"GetParameter", &HSystem::GetParameterMethod},
        {"SetParameter", &HSystem::SetParameterMethod},
        {"TimeColor", &HSystem::TimeColorMethod},
        {"TimeSpan", &HSystem::TimeSpanMethod},
        {"DateTimeAdjust", &HSystem::DateTimeAdjustMethod},
        {"ContentDisposition", &HSystem::ContentDispositionMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

const HValue& HSystem::RedirectMethod(HArgs& args) {
    if (args.GetCount() >= 1 && m_server != nullptr) m_server->SetRedirectTarget(args.GetAt(0).AsString());
    return HValue::Empty();
}

const HValue& HSystem::ContentTypeMethod(HArgs& args) {
    // A missing argument is passed on as null, not as empty text, so PrintHeaders can tell the two
    // apart.
    if (m_server != nullptr) m_server->PrintHeaders(args.GetCount() >= 1 ? args.GetAt(0).AsString() : nullptr);
    return HValue::Empty();
}

const HValue& HSystem::CreateObjectMethod(HArgs& args) {
    if (args.GetCount() < 2) return HValue::Empty();
    HString tag(args.GetAt(0).AsString());
    HString store(args.GetAt(1).AsString());
    // A virtual call that answers null at this level; a derived system has to override it before
    // this method can answer an object.
    HObject* object = CreateObjectInStore(tag.GetText(), store.GetText());
    if (object == nullptr) return HValue::Empty();
    m_answer.Value().SetPointer(object);
    return m_answer.Value();
}

const HValue& HSystem::GetObjectMethod(HArgs& args) {
    int32_t count = args.GetCount();
    if (count < 2) return HValue::Empty();
    uint32_t id = static_cast<uint32_t>(args.GetAt(0).AsInt());
    HString store(args.GetAt(1).AsString());
    int32_t number = count >= 3 ? args.GetAt(2).AsInt() : 0;
    HObject* object = GetObjectById(id, store.GetText(), number);
    if (object == nullptr) return HValue::Empty();
    m_answer.Value().SetPointer(object);
    return m_answer.Value();
}

const HValue& HSystem::GetParameterMethod(HArgs& args) {
    if (args.GetCount() < 1) return HValue::Empty();
    HString path(args.GetAt(0).AsString());
    // The argument count is checked first, so a call without arguments answers the empty value
    // even with no engine, while a proper call then raises.
    return m_answer(RequireTemplateEngine().GetValue(path.GetText()));
}

const HValue& HSystem::SetParameterMethod(HArgs& args) {
    if (args.GetCount() >= 2) {
        HString variable(args.GetAt(0).AsString());
        RequireTemplateEngine().SetVariable(variable.GetText(), args.GetAt(1));
    }
    return HValue::Empty();
}

const HValue& HSystem::TimeColorMethod(HArgs& args) {
    // A missing hour counts as 0. Traced at the borders: 5 gives #ccccff, 6 gives #ffffcc, 12
    // gives #ffcc99 and 18 gives #ccccff again.
    int32_t hour = args.GetCount() >= 1 ? args.GetAt(0).AsInt() : 0;
    if (hour < 6 || hour >= 18) return m_answer("#ccccff");
    return m_answer(hour < 12 ? "#ffffcc" : "#ffcc99");
}

const HValue& HSystem::TimeSpanMethod(HArgs& args) {
    int32_t minutes = args.GetCount() >= 1 ? args.GetAt(0).AsInt() : 0;
    // Whole-number division: 15 gives 4, 45 gives 1 and 90 gives 0. A missing, zero or negative
    // argument gives 2, which also keeps the division away from zero.
    return m_answer(minutes > 0 ? 60 / minutes : 2);
}

const HValue& HSystem::DateTimeAdjustMethod(HArgs& args) {
    if (args.GetCount() < 1) {
        m_answer.Value().SetDateTime(m_requestDateTime);
        return m_answer.Value();
    }
    const HValue& arg = args.GetAt(0);
    // Text is accepted as well as a number, so "-3600" means one hour back.
    int32_t seconds = arg.GetType() == kValueLong ? arg.AsInt() : static_cast<int32_t>(std::atol(arg.AsString()));
    HDateTime adjusted{};
    // The offset counts from the clock at this moment, whereas the call without an argument
    // answers the stored request time.
    adjusted.SetFromTime(platform::Now() + seconds);
    m_answer.Value().SetDateTime(adjusted);
    return m_answer.Value();
}

const HValue& HSystem::ContentDispositionMethod(HArgs& args) {
    if (m_server != nullptr) m_server->PrintContentDisposition(args.GetCount() >= 1 ? args.GetAt(0).AsString() : nullptr);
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
            // The byte is split into its two hex digits: a space (0x20) becomes %20 and an
            // ampersand (0x26) becomes %26, so it cannot start another URL parameter.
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
    // The pointer is cast without a type check, so the template must pass a value that holds an
    // HObject.
    HObject* file = static_cast<HObject*>(fileArg.GetPointer());
    if (file == nullptr) return HValue::Empty();
    // The second argument is only the start of the page name: "File" leads to the page
    // "FileDownload".
    std::string page = std::string(args.GetAt(1).AsString()) + "Download";
    int32_t imageFlag = count >= 3 ? args.GetAt(2).AsInt() : 0;
    int32_t noTypeFlag = count >= 4 ? args.GetAt(3).AsInt() : 0;
    std::string key = count >= 5 ? args.GetAt(4).AsString() : "";
    // Each text is copied before the next property is read, because an object may reuse one answer
    // slot for all its properties.
    std::string fileName = file->GetProperty("FileName").AsString();
    std::string type = file->GetProperty("Type").AsString();
    std::string subType = file->GetProperty("SubType").AsString();
    std::string server = m_server != nullptr ? m_server->GetProgramFileName() : "";
    int32_t id = static_cast<int32_t>(file->GetID());
    HString link;
    // Only these three subtypes are shown in place, compared with exact case; another image type
    // gets an ordinary link below. This branch answers the empty value, not a type text.
    if (imageFlag != 0 && type == "image" && (subType == "gif" || subType == "jpeg" || subType == "pjpeg")) {
        link.Format("<img src=\"%s?page=%s&type=%s&subtype=%s&id=%d&aid=%s&ct=1\">", LinkPart(server).c_str(),
                    LinkPart(page).c_str(), LinkPart(type).c_str(), LinkPart(subType).c_str(), id,
                    LinkPart(key).c_str());
        GetRequest().GetResponse().PutPageText(std::string_view(link.GetText(), static_cast<size_t>(link.GetLength())));
        return HValue::Empty();
    }
    // A missing or unspecific type is replaced by one worked out from the file name, with
    // application/octet-stream when that fails. Both variables change, so the link, the visible
    // text and the answer agree.
    if (type.empty() || subType == "richtext" || subType == "octet-stream") {
        MimeType& mime = GetFileLinkMimeType();
        mime.SetFromFileName(fileName.c_str());
        type = mime.IsValid() ? mime.mainType.GetText() : "application";
        subType = mime.IsValid() ? mime.subType.GetText() : "octet-stream";
    }
    // The file name appears three times: as the last path part and as the filename parameter, both
    // through LinkPart, and as the visible text through PageText. The two encodings must not be
    // swapped.
    link.Format("<a href=\"%s/%s?page=%s&type=%s&subtype=%s&id=%d&aid=%s&ct=1&filename=%s\" target=\"_top\">%s</a>",
                LinkPart(server).c_str(), LinkPart(fileName).c_str(), LinkPart(page).c_str(), LinkPart(type).c_str(),
                LinkPart(subType).c_str(), id, LinkPart(key).c_str(), LinkPart(fileName).c_str(),
                PageText(fileName).c_str());
    std::string typeText = type + "/" + subType;
    HResponse& output = GetRequest().GetResponse();
    output.PutPageText(std::string_view(link.GetText(), static_cast<size_t>(link.GetLength())));
    // The flag hides only the visible type; the method still answers it.
    if (noTypeFlag == 0) output.PutPageText(" (" + PageText(typeText) + ")");
    return m_answer(typeText.c_str());
}

int32_t HSystem::FilterObject(HObject* object, const char* word) {
    // Only the word "Group" filters anything; for another word, or without an object, the answer
    // is to keep.
    if (!object || !IsName(word, "Group")) return 1;
    if (object->GetProperty("Private").AsInt() == 0) return 1;
    // At this level the membership test is always false, so private objects are dropped until a
    // derived system overrides it.
    return IsUserInGroup(object->GetProperty("GID").AsInt()) ? 1 : 0;
}

// ---- file responses

bool IsSafePathPart(const std::string& part) {
    if (part.empty() || part == "." || part.find("..") != std::string::npos) return false;
    for (size_t i = 0; i < part.size(); ++i) {
        auto c = static_cast<unsigned char>(part[i]);
        // A trail byte may be a backslash, which names no folder here; '/' is never a trail byte.
        if (IsSjisLeadByte(c) && i + 1 < part.size()) {
            // Only a valid trail byte is skipped with its lead. The bytes 0x83 0x5C pass as one
            // character, but in 0x83 0x2F the second is no trail byte, so the next round sees the
            // '/' and refuses the part.
            auto trail = static_cast<unsigned char>(part[i + 1]);
            if (trail >= 0x40 && trail != 0x7F && trail <= 0xFC) {
                ++i;
                continue;
            }
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool BuildPathBelow(const std::string& folder, const std::vector<std::string>& parts, std::string& out) {
    // The path grows in a local string, so a refused part leaves out untouched. The folder "d"
    // with the parts "12" and "a.gif" gives "d/12/a.gif"; no parts give the folder itself.
    std::string path = folder;
    for (const std::string& part : parts) {
        if (!IsSafePathPart(part)) return false;
        path += "/" + part;
    }
    out = std::move(path);
    return true;
}

bool IsFileBelow(const std::string& path, const std::string& folder) {
    char resolvedFolder[PATH_MAX], resolvedPath[PATH_MAX];
    // realpath follows links and ".." steps and fails for a path that does not exist, so a missing
    // file answers false here.
    if (::realpath(folder.c_str(), resolvedFolder) == nullptr || ::realpath(path.c_str(), resolvedPath) == nullptr)
        return false;
    // The added slash makes the comparison end at a folder border: without it "/d/file2/x" would
    // count as below "/d/file".
    std::string prefix = std::string(resolvedFolder) + "/";
    struct stat st {};
    // The type is checked on the resolved path, so a folder or a device below the folder is
    // refused too.
    return std::strncmp(resolvedPath, prefix.c_str(), prefix.size()) == 0 && ::stat(resolvedPath, &st) == 0 &&
           S_ISREG(st.st_mode);
}

namespace {

// The file's bytes from the start in blocks; a read that fails ends the file where it failed,
// since the header is out already.
void CopyFileToOutput(HFile& file, platform::TextModeOutput& out) {
    char block[4096];
    try {
        // The last block is usually shorter than the buffer, so n bytes are written, not the
        // buffer's size.
        for (uint32_t n; (n = file.Read(block, sizeof block)) > 0;) out.Write(block, n);
    } catch (const HFileException&) {
    }
}

}  // namespace

platform::TextModeOutput& HSystem::BeginFileResponse() {
    HResponse& response = GetRequest().GetResponse();
    // The order matters: text already buffered has to leave before the file's bytes, and buffering
    // ends so that later writes do not collect in memory. Binary mode comes last, so the earlier
    // text still goes out in text mode.
    response.FlushOutput();
    response.BeginOutputBuffering(false, 0);
    if (m_server != nullptr) m_server->SetHeadersWritten();
    platform::TextModeOutput& out = response.OutputStream();
    out.SetBinary(true);
    return out;
}

void HSystem::WriteFileResponse(const std::string& contentType, HFile& file) {
    if (m_server != nullptr) {
        // These two lines must come before BeginFileResponse, which flushes the output and marks
        // the headers as written.
        m_server->PrintNoSniffHeader(nullptr);
        m_server->PrintFrameOptionsHeader();
    }
    platform::TextModeOutput& out = BeginFileResponse();
    // The extra line feed is the blank line that ends the header; after it everything is body.
    out.Write(FormatHeaderLine("Content-Type", contentType.empty() || !file.IsOpen() ? "text/plain" : contentType) + "\n");
    if (file.IsOpen()) {
        CopyFileToOutput(file, out);
        file.Close();
    }
    // Flushed before the mode changes back, so that no byte of the file still waiting is written
    // in text mode.
    out.Flush();
    out.SetBinary(false);
}

void HSystem::StreamDataFile(const std::string& mainType, const std::string& subType, const std::string& first,
                             const std::string& second, const std::string& third) {
    // Checked before anything is sent, so this case leaves the response and its buffering as they
    // were.
    if (second.empty() && third.empty()) return;
    platform::TextModeOutput& out = BeginFileResponse();
    // "image" with "gif" gives "image/gif", and "image" alone stays "image". Without a main type
    // the subtype is ignored and the result is "text/plain".
    std::string type = mainType.empty() ? "text/plain" : subType.empty() ? mainType : mainType + "/" + subType;
    std::string header = FormatHeaderLine("Content-Type", type) + FormatHeaderLine("X-Content-Type-Options", "nosniff") +
                         FormatHeaderLine("Cache-Control", kNoStore) + "\n";
    out.Write(header);
    // The first part is added even when empty; BuildPathBelow then refuses it and only the header
    // goes out.
    std::vector<std::string> parts{first};
    if (!second.empty()) parts.push_back(second);
    if (!third.empty()) parts.push_back(third);
    std::string folder = GetProgramDirectory() + "tva/file";
    std::string path;
    HFile file;
    HFileException status;
    // The tests run from left to right and stop at the first failure: the parts are checked before
    // a path exists, and links are resolved before the file is opened. The header is out by now,
    // so a failure simply leaves the body empty.
    if (BuildPathBelow(folder, parts, path) && IsFileBelow(path, folder) && file.Open(path.c_str(), OpenRead | OpenBinary | ShareDenyWrite, &status)) {
        CopyFileToOutput(file, out);
        file.Close();
    }
    out.Flush();
    out.SetBinary(false);
}
