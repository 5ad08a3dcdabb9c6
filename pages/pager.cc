// "x", the page helper: properties and methods that every page template uses.
#include <cstdlib>
#include <string>

#include "pages/date_selects.h"
#include "pages/page_objects.h"
#include "records/date_time_printer.h"
#include "records/time_span_writer.h"
#include "script/html_writer.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/encoding.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

// Ends inside the open quote of bgcolor: the user appends a colour and the closing quote. kBodyEnd
// and kInit each begin with a space and leave the tag open, so the ">" comes last.
constexpr const char* kBodyStart = "<body link=\"#0000ff\" vlink=\"#0000ff\" bgcolor=\"";
constexpr const char* kBodyEnd = " topmargin=\"0\" marginheight=\"0\"";
constexpr const char* kInit = " onLoad=\"init()\"";

// The product marks (Shift_JIS).
constexpr const char* kTorvik = "\x83\x67\x83\x8B\x83\x94\x83\x42\x83\x4E";  // トルヴィク
constexpr const char* kVarnix = "\x83\x67\x83\x8B\x83\x94\x83\x40";          // トルヴァ

bool IsStringOrLong(const HValue& value) { return value.GetType() == kValueString || value.GetType() == kValueLong; }

// The position of the first "/" after "://", or npos.
size_t PathStart(const std::string& url) {
    size_t scheme = url.find("://");
    return scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
}

std::string Trim(std::string text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: first would be npos, and substr throws for a start beyond the
    // end.
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReplaceRemoteURL(const std::string& url, const char* remoteHost, const char* productHosts) {
    if (remoteHost == nullptr || productHosts == nullptr) return url;
    std::string list = productHosts;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        // The last entry has no comma after it, so the end of the list stands in. start then
        // becomes size + 1, which ends the loop.
        if (comma == std::string::npos) comma = list.size();
        std::string host = Trim(list.substr(start, comma - start));
        while (!host.empty() && host.back() == '/') host.pop_back();
        // The comparison is with scheme and host alone, so a url that goes on with a path does not
        // match.
        if (IsName(url.c_str(), ("http://" + host).c_str()) || IsName(url.c_str(), ("https://" + host).c_str()))
            return std::string("https://") + remoteHost;
        start = comma + 1;
    }
    return url;
}

HRequest& HDBPager::Request() {
    // Methods that need the request or the page go through here, so without a system they raise
    // kNotWired instead of following a null pointer.
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    return m_system->GetRequest();
}

#define PAGER_ROW(name, fn) {name, &HDBPager::fn},
// The list is expanded twice: with PAGER_ROW into the look-up table of GetProperty and with
// ROW_NAME into PropertyNames. A property added here appears in both, in the same order.
// PAGER_METHOD_ROWS does the same for Call and MethodNames.
#define PAGER_PROPERTY_ROWS(X)                \
    X("Body", BodyProperty)                   \
    X("BodyInit", BodyInitProperty)           \
    X("BodyAdmin", BodyAdminProperty)         \
    X("BodyAdminInit", BodyAdminInitProperty) \
    X("Torvik", TorvikProperty)               \
    X("TorvikSup", TorvikSupProperty)         \
    X("Varnix", VarnixProperty)               \
    X("VarnixSup", VarnixSupProperty)         \
    X("HomeURL", HomeURLProperty)             \
    X("RootURL", RootURLProperty)             \
    X("ScriptPath", ScriptPathProperty)

const HValue& HDBPager::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBPager> kRows[] = {PAGER_PROPERTY_ROWS(PAGER_ROW)};
    // The row holds a member pointer, hence the call through this. A name without a row goes on to
    // HObject.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HObject::GetProperty(name);
}

std::span<const char* const> HDBPager::PropertyNames() {
    static constexpr const char* kNames[] = {PAGER_PROPERTY_ROWS(ROW_NAME)};
    return kNames;
}

#define PAGER_METHOD_ROWS(X)                      \
    X("Date", DateMethod)                         \
    X("Time", TimeMethod)                         \
    X("DateTime", DateTimeMethod)                 \
    X("ChangeEntity", ChangeEntityMethod)         \
    X("DateValue", DateValueMethod)               \
    X("TimeValue", TimeValueMethod)               \
    X("DateTimeValue", DateTimeValueMethod)       \
    X("TimeSpanValue", TimeSpanValueMethod)       \
    X("ConvertUTF8", ConvertUTF8Method)           \
    X("GetDefault", GetDefaultMethod)             \
    X("HtmlEncode", HtmlEncodeMethod)             \
    X("ReplaceRemoteURL", ReplaceRemoteURLMethod)

const HValue& HDBPager::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBPager> kRows[] = {PAGER_METHOD_ROWS(PAGER_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBPager::MethodNames() {
    static constexpr const char* kNames[] = {PAGER_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// ---- properties ----

const HValue& HDBPager::BodyTag(bool init) {
    // The colours come from the request: escaped, so that they cannot close the attribute.
    HCGIArgs& args = Request().GetArgs();
    std::string bgcolor = ValueText(ArgumentValue(args, "bgcolor"));
    std::string background = ValueText(ArgumentValue(args, "background"));
    std::string tag = kBodyStart;
    // White stands in when the request names no colour. Both branches leave the attribute open for
    // the quote added next.
    if (bgcolor.empty()) tag += "#ffffff";
    else AppendHtmlEscaped(tag, bgcolor, true, true);
    tag += "\"";
    // Without a background the attribute is left out altogether, not written empty.
    if (!background.empty()) {
        tag += " background=\"";
        AppendHtmlEscaped(tag, background, true, true);
        tag += "\"";
    }
    tag += kBodyEnd;
    if (init) tag += kInit;
    tag += ">";
    return m_answer(tag.c_str());
}

// The colour is fixed and the request is not read, so there is nothing to escape and no system is
// needed.
const HValue& HDBPager::BodyAdminProperty() {
    return m_answer((std::string(kBodyStart) + "#ffffcc\"" + kBodyEnd + ">").c_str());
}

const HValue& HDBPager::BodyAdminInitProperty() {
    return m_answer((std::string(kBodyStart) + "#ffffcc\"" + kBodyEnd + kInit + ">").c_str());
}

const HValue& HDBPager::TorvikProperty() { return m_answer((std::string(kTorvik) + "(R)").c_str()); }
const HValue& HDBPager::TorvikSupProperty() { return m_answer((std::string(kTorvik) + "<sup>(R)</sup>").c_str()); }
const HValue& HDBPager::VarnixProperty() { return m_answer((std::string(kVarnix) + "(R)").c_str()); }
const HValue& HDBPager::VarnixSupProperty() { return m_answer((std::string(kVarnix) + "<sup>(R)</sup>").c_str()); }

std::string HDBPager::HomeURL() {
    // Called only for its check: it raises kNotWired before m_system is used on the next line.
    Request();
    HServer* server = m_system->m_server;
    std::string base;
    // Drops whatever a failed GetBaseURL may have left in base, so the answer is then the program
    // file name alone.
    if (server == nullptr || !server->GetBaseURL(base)) base.clear();
    return base + (server != nullptr ? server->GetProgramFileName() : "");
}

const HValue& HDBPager::HomeURLProperty() { return m_answer(HomeURL().c_str()); }

const HValue& HDBPager::RootURLProperty() {
    std::string url = HomeURL();
    size_t path = PathStart(url);
    return m_answer((path == std::string::npos ? url : url.substr(0, path)).c_str());
}

const HValue& HDBPager::ScriptPathProperty() {
    std::string url = HomeURL();
    size_t path = PathStart(url);
    return m_answer((path == std::string::npos ? url : url.substr(path)).c_str());
}

// ---- methods ----

namespace {

// The arguments the select-list helpers share: a base name (text or number) first, then the
// value, the switches, an optional text after the lists at textAt and an optional onChange
// script (a text) at textAt + 1. False when they are fewer than minCount or the script is no
// text.
struct SelectArgs {
    std::string base;
    std::string onChange;
    // Keeps a script given as empty text apart from none at all: Change answers null only for the
    // latter.
    bool hasOnChange = false;

    bool Read(HArgs& args, int32_t minCount, int32_t textAt) {
        int32_t count = args.GetCount();
        if (count < minCount || !IsStringOrLong(args.GetAt(0))) return false;
        // Arguments go by position, so a script can only be given together with the text before
        // it. With textAt 5 the script is argument 6 and count must be at least 7.
        hasOnChange = count > textAt + 1;
        if (hasOnChange && args.GetAt(textAt + 1).GetType() != kValueString) return false;
        base = args.GetAt(0).AsString();
        if (hasOnChange) onChange = args.GetAt(textAt + 1).AsString();
        return true;
    }
    // Points into onChange, so it is good only while this object lives and onChange is unchanged.
    const char* Change() const { return hasOnChange ? onChange.c_str() : nullptr; }
};

// The text written after the lists, when given.
void PutTextAfter(HResponse& page, HArgs& args, int32_t textAt) {
    if (args.GetCount() > textAt) page.PutPageText(ValueText(args.GetAt(textAt)));
}

}  // namespace

const HValue& HDBPager::DateMethod(HArgs& args) {
    SelectArgs select;
    // Arguments 0 to 4 are required and the text and script follow at 5 and 6. With too few,
    // nothing is written to the page.
    if (!select.Read(args, 5, 5)) return HValue::Empty();
    HResponse& page = Request().GetResponse();
    WriteDateSelects(page, select.base.c_str(), ValueToDateTime(args.GetAt(1)).date, args.GetAt(2).AsInt() != 0,
                     args.GetAt(3).AsInt(), args.GetAt(4).AsInt(), select.Change());
    PutTextAfter(page, args, 5);
    return HValue::Empty();
}

const HValue& HDBPager::TimeMethod(HArgs& args) {
    SelectArgs select;
    if (!select.Read(args, 5, 5)) return HValue::Empty();
    HResponse& page = Request().GetResponse();
    // Argument 7, after the text and the script, is one more switch that Date does not have.
    WriteTimeSelects(page, select.base.c_str(), ValueToDateTime(args.GetAt(1)).time, args.GetAt(2).AsInt() != 0,
                     args.GetAt(3).AsInt() != 0, args.GetAt(4).AsInt(), select.Change(), args.GetAt(7).AsInt() != 0);
    PutTextAfter(page, args, 5);
    return HValue::Empty();
}

const HValue& HDBPager::DateTimeMethod(HArgs& args) {
    SelectArgs select;
    // Eight arguments are required here, which moves the text to 8 and the script to 9.
    if (!select.Read(args, 8, 8)) return HValue::Empty();
    HResponse& page = Request().GetResponse();
    HDateTime value = ValueToDateTime(args.GetAt(1));
    // The date lists take switch 2 and numbers 6 and 7, the time lists 3 to 5. Both get the same
    // base name and script.
    WriteDateSelects(page, select.base.c_str(), value.date, args.GetAt(2).AsInt() != 0, args.GetAt(6).AsInt(),
                     args.GetAt(7).AsInt(), select.Change());
    // The final switch is fixed at false: argument 7, which sets it in Time, belongs to the date
    // lists here.
    WriteTimeSelects(page, select.base.c_str(), value.time, args.GetAt(3).AsInt() != 0, args.GetAt(4).AsInt() != 0,
                     args.GetAt(5).AsInt(), select.Change(), false);
    PutTextAfter(page, args, 8);
    return HValue::Empty();
}

const HValue& HDBPager::ChangeEntityMethod(HArgs& args) {
    bool xml = ArgumentValue(Request().GetArgs(), "ViewXML").AsInt() != 0;
    std::string out;
    // Working byte by byte does not split Shift_JIS characters: their second bytes start at 0x40,
    // above all five characters tested. An ampersand that already begins an entity is escaped
    // again.
    for (char c : ValueText(args.GetAt(0))) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // The apostrophe entity is predefined in XML but not in HTML 4, so it is used only
            // when the request's ViewXML is not 0.
            case '\'': out += xml ? "&apos;" : "'"; break;
            default: out += c;
        }
    }
    return m_answer(out.c_str());
}

const HValue& HDBPager::DateValueMethod(HArgs& args) {
    std::string code = ValueText(args.GetAt(1));
    // The printer writes straight into the response, so the method itself answers empty. The time,
    // date-time and time-span methods work the same way.
    GetDateTimePrinter().PrintDate(Request().GetResponse(), args.GetAt(0).AsDate(), code.c_str());
    return HValue::Empty();
}

const HValue& HDBPager::TimeValueMethod(HArgs& args) {
    std::string code = ValueText(args.GetAt(1));
    GetDateTimePrinter().PrintTime(Request().GetResponse(), args.GetAt(0).AsTime(), code.c_str(), args.GetAt(2).AsInt());
    return HValue::Empty();
}

const HValue& HDBPager::DateTimeValueMethod(HArgs& args) {
    std::string code = ValueText(args.GetAt(1));
    GetDateTimePrinter().PrintDateTime(Request().GetResponse(), args.GetAt(0).AsDateTime(), code.c_str(),
                                       args.GetAt(2).AsInt());
    return HValue::Empty();
}

const HValue& HDBPager::TimeSpanValueMethod(HArgs& args) {
    std::string style = ValueText(args.GetAt(1));
    // The value is handed over unconverted, unlike the date and time methods, which turn it into
    // their type first.
    WriteTimeSpan(Request().GetResponse(), args.GetAt(0), style.c_str(), args.GetAt(2).AsInt(), args.GetAt(3).AsInt(),
                  args.GetAt(4).AsInt(), args.GetAt(5).AsInt());
    return HValue::Empty();
}

const HValue& HDBPager::ConvertUTF8Method(HArgs& args) {
    const HValue& text = args.GetAt(0);
    // An empty value becomes an empty text here, not an empty value.
    if (text.IsEmpty()) return m_answer("");
    // AsString steps in where GetString gives null, since a std::string must not be built from a
    // null pointer.
    std::string in = text.GetString() != nullptr ? std::string(text.GetString()) : std::string(text.AsString());
    std::string out = SjisToUtf8Replacing(in);
    m_answer.Value().SetString(out.data(), static_cast<int32_t>(out.size()));
    return m_answer.Value();
}

const HValue& HDBPager::GetDefaultMethod(HArgs& args) {
    // Without a second argument the answer is empty, even if the first one has a value.
    if (args.GetCount() < 2) return HValue::Empty();
    return m_answer(args.GetAt(0).IsEmpty() ? args.GetAt(1) : args.GetAt(0));
}

const HValue& HDBPager::HtmlEncodeMethod(HArgs& args) {
    HString out;
    HtmlEscapeToString(ValueText(args.GetAt(0)), out);
    m_answer.Value().SetString(out);
    return m_answer.Value();
}

const HValue& HDBPager::ReplaceRemoteURLMethod(HArgs& args) {
    std::string url = ValueText(args.GetAt(0));
    // Under CGI, a request header arrives as an environment variable with the prefix HTTP_. getenv
    // gives null for one that is not set, and ReplaceRemoteURL then returns the url as it came.
    const char* remote = std::getenv("HTTP_X_TORVIK_REMOTE_HOST");
    const char* hosts = std::getenv("HTTP_X_TORVIK_PRODUCT_HOSTS");
    std::string out = ReplaceRemoteURL(url, remote, hosts);
    // An unchanged url answers the argument itself rather than the text made from it.
    if (out == url) return m_answer(args.GetAt(0));
    return m_answer(out.c_str());
}
