// The HTML writing functions. Each builds its text locally and hands it to the page
// output in one call.
#include "script/html_writer.h"

#include <charconv>
#include <cstring>
#include <string>

#include "script/script.h"
#include "script/string_command.h"
#include "server/cgi_env.h"
#include "server/server.h"
#include "server/system.h"
#include "tktools/cfxstring.h"
#include "tktools/char_class.h"
#include "tktools/url_coding.h"

namespace {

// Process-wide switch read by PrintTextSegment when it writes a blank; tabs do not look at it.
// HHtmlViewer::OnText clears it around its call of PrintTextWithLinks and sets it to true again in
// a destructor.
bool g_spaceAsNbsp = true;

// The page output of the request the interpreter runs for.
HResponse& Page() { return GetScript().Output(); }

void Put(const std::string& text) { Page().PutPageText(text); }

std::string IntText(int32_t n) {
    char buffer[16];
    // The longest int32_t, -2147483648, takes 11 characters, so 16 bytes always suffice and the
    // error result can stay unread. to_chars writes no terminating zero, hence the string is built
    // from the two pointers.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, end);
}

// The program's own address as links in texts write it: the program's file name followed by
// "?". Read on each call from the server object, which keeps it for the process. Without a name
// there is no own address: a bare "?" would make every question mark start a link.
std::string_view OwnAddressName() {
    HServer* server = GetScript().m_server;
    const char* name = server != nullptr ? server->GetProgramFileName() : nullptr;
    return name != nullptr ? std::string_view(name) : std::string_view();
}

bool StartsWith(const char* text, int32_t length, std::string_view prefix) {
    // The length test must come first: it keeps memcmp from reading beyond the text when fewer
    // bytes are left than the prefix has.
    return static_cast<size_t>(length) >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// The first URL start within length bytes, on a character (a second byte never begins one):
// "http://", "https://" or the own address and "?"; a scheme wins over the own address at the
// same place. Sets the prefix length; -1 when none.
int32_t FindUrlStart(const char* text, int32_t length, int32_t& prefixLength) {
    const std::string_view own = OwnAddressName();
    // Stepping two bytes over a double-byte character keeps its second byte from being compared. A
    // lead byte at the very end moves i past length, which ends the loop.
    for (int32_t i = 0; i < length; i += IsSjisLeadByte(text[i]) ? 2 : 1) {
        const char* p = text + i;
        const int32_t left = length - i;
        if (*p == 'h') {
            if (StartsWith(p, left, "http://")) {
                prefixLength = 7;
                return i;
            }
            if (StartsWith(p, left, "https://")) {
                prefixLength = 8;
                return i;
            }
        }
        // The length must exceed the name, not just equal it, because the byte after the name is
        // read to find the "?". A name of 5 bytes gives a prefix length of 6.
        if (!own.empty() && *p == own[0] && StartsWith(p, left, own) &&
            static_cast<size_t>(left) > own.size() && p[own.size()] == '?') {
            prefixLength = static_cast<int32_t>(own.size()) + 1;
            return i;
        }
    }
    return -1;
}

bool IsLinkIdChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Writes the inside of a CSV field; the enclosing quotes are not added here. Quotes are doubled,
// CRs dropped, and each line feed ends the current piece. For a"b, CR, LF, c the page gets a""b,
// then the chunk is flushed, then c follows.
void PrintCsvValue(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\r') {
            continue;
        } else if (c == '\n') {
            // The text so far must be in the page before the system object cuts the chunk.
            Put(out);
            out.clear();
            HSystem* system = GetSystem();
            // The reference stands in for the line feed only when there is no system object or the
            // flush answers 0. It opens the next piece, since out was just emptied.
            if (system == nullptr || system->FlushPageChunk() == 0) out += "&#010;";
        } else {
            out.push_back(c);
        }
    }
    Put(out);
}

void PrintRawText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out.push_back(c);
    Put(out);
}

void PrintSubstitution(std::string_view text) {
    // CSV is asked first, so it wins if both output kinds are on. Only page output goes through
    // HTML escaping.
    if (IsCsvOutput()) PrintCsvValue(text);
    else if (IsFileOutput()) PrintRawText(text);
    else Page().PrintEscaped(text, false, true);
}

void PrintUrlSubstitution(std::string_view text) {
    if (IsCsvOutput()) PrintCsvValue(text);
    else if (IsFileOutput()) PrintRawText(text);
    else Page().PrintEscaped(text, true, true);
}

void PrintAttributeStart(const char* name) { Put(std::string(" ") + name + "=\""); }

void PrintQuote() { Page().PutPageText("\""); }

void PrintAttribute(const char* name, std::string_view value) {
    std::string out = std::string(" ") + name + "=\"";
    AppendHtmlEscaped(out, value, false, false);
    out.push_back('"');
    Put(out);
}

void PrintUrlAttribute(const char* name, std::string_view url) {
    std::string out = std::string(" ") + name + "=\"";
    AppendHtmlEscaped(out, url, true, false);
    out.push_back('"');
    Put(out);
}

// Zero and negative numbers write nothing at all, so PrintInputTagIntName gives no name for them.
// PrintIntValueAttribute, in contrast, writes every number, 0 included.
void PrintIntAttribute(const char* name, int32_t n) {
    if (n <= 0) return;
    Put(std::string(" ") + name + "=\"" + IntText(n) + "\"");
}

void PrintValueAttribute(std::string_view text) { PrintAttribute("value", text); }

void PrintIntValueAttribute(int32_t n) { Put(" value=\"" + IntText(n) + "\""); }

void PrintChecked(int32_t flag) {
    if (flag != 0) Page().PutPageText(" checked");
}

void PrintTagOpen(const char* tag) { Put(std::string("<") + tag); }

void PrintTagClose() { Page().PutPageText(">"); }

void PrintEndTag(const char* tag) { Put(std::string("</") + tag + ">"); }

// Leaves the tag open so that attributes can follow; the caller must end it, for example with
// PrintTagClose. A kind without a case of its own becomes a text field.
void PrintInputTypeWord(int32_t kind) {
    const char* word = "text";
    switch (kind) {
        case kInputCheckbox: word = "checkbox"; break;
        case kInputRadio: word = "radio"; break;
        case kInputImage: word = "image"; break;
        case kInputFile: word = "file"; break;
        case kInputButton: word = "button"; break;
        default: break;
    }
    Put(std::string("<input type=") + word);
}

void PrintInputTag(int32_t kind, std::string_view name) {
    PrintInputTypeWord(kind);
    PrintAttribute("name", name);
}

void PrintInputTagIntName(int32_t kind, int32_t n) {
    PrintInputTypeWord(kind);
    PrintIntAttribute("name", n);
}

// With a text, value goes into the attribute and text is shown. With a null text, value itself is
// shown and no value attribute is written; a browser then submits the shown text.
void PrintOption(std::string_view value, const char* text, int32_t selected) {
    std::string out;
    if (text != nullptr) {
        out = "<option value=\"";
        AppendHtmlEscaped(out, value, false, false);
        out += selected ? "\" selected>" : "\">";
        AppendHtmlEscaped(out, text, false, false);
    } else {
        out = selected ? "<option selected>" : "<option>";
        AppendHtmlEscaped(out, value, false, false);
    }
    out.push_back('\n');
    Put(out);
}

void HtmlEscapeToString(std::string_view text, HBaseString& target) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendHtmlEscaped(out, text, true, false);
    // The result is complete before target is assigned, so text may be a view of target's own
    // characters.
    target.Assign(out.data(), static_cast<int32_t>(out.size()));
}

// Blanks, quotes, angle brackets and bytes from 0x80 up are outside the set, so a link ends before
// them and before a double-byte character. PrintLineWithLinks relies on this when it puts a link
// into the markup without escaping.
bool IsLinkChar(unsigned char c) {
    return (c >= 0x2B && c <= 0x3B) || (c >= 0x3F && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) ||
           (c >= 0x23 && c <= 0x25) || c == '&' || c == '=' || c == '\\' || c == '_' || c == '|' || c == '~';
}

int32_t FindLink(const char* text, int32_t length, int32_t& position, int32_t& prefixLength) {
    prefixLength = 7;
    position = FindUrlStart(text, length, prefixLength);
    int32_t result = position >= 0 ? kLinkUrl : kLinkNone;
    // The mail scan: a run of link characters directly before an at sign.
    int32_t run = -1;
    for (int32_t i = 0; i < length;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c)) {
            run = -1;
            i += 2;
            continue;
        }
        // Tested before IsLinkChar, which accepts the at sign too. One without a run before it is
        // passed over and starts no run.
        if (c == '@') {
            if (run >= 0) {
                if (position < 0 || run < position) {
                    position = run;
                    prefixLength = i - run + 1;
                    result = kLinkMail;
                }
                break;
            }
        } else if (IsLinkChar(c)) {
            if (run < 0) run = i;
        } else {
            run = -1;
        }
        ++i;
    }
    return result;
}

// Writes text without links, starting at the given column of its line. The result is how many
// columns tabs added beyond one per byte; the caller adds it to the byte count to keep later tab
// stops right.
int32_t PrintTextSegment(std::string_view text, int32_t column) {
    const bool netscape3 = IsNetscape3();
    std::string out;
    out.reserve(text.size() + 16);
    int32_t extra = 0;
    size_t runStart = 0;
    // Ordinary bytes wait in a run and are escaped together. Cutting at blanks and tabs cannot
    // split a double-byte character, as neither value occurs as a Shift-JIS second byte.
    auto flushRun = [&](size_t end) {
        AppendHtmlEscaped(out, text.substr(runStart, end - runStart), false, false);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') {
            flushRun(i);
            runStart = i + 1;
            bool nextBlank = i + 1 < text.size() && text[i + 1] == ' ';
            // In a row of blanks all but the last become fixed, so the line can still wrap there:
            // two blanks give "&nbsp;" and " ". A blank at column 0 is fixed because a browser
            // would swallow it.
            out += (g_spaceAsNbsp && !netscape3 && (nextBlank || column == 0)) ? "&nbsp;" : " ";
            ++column;
        } else if (c == '\t' && !netscape3) {
            flushRun(i);
            runStart = i + 1;
            // Tab stops lie every 8 columns: a tab at column 3 writes 5 blanks, moves to column 8
            // and adds 4 to extra.
            int32_t stop = 8 - column % 8;
            for (int32_t k = 0; k < stop; ++k) out += "&nbsp;";
            column += stop;
            extra += stop - 1;
        } else {
            ++column;
        }
    }
    flushRun(text.size());
    Put(out);
    return extra;
}

void PrintLineWithLinks(std::string_view line, int32_t noBreak) {
    int32_t column = 0;
    const char* text = line.data();
    int32_t length = static_cast<int32_t>(line.size());
    int32_t position = -1, prefix = 0;
    for (int32_t kind; length > 0 && (kind = FindLink(text, length, position, prefix)) != kLinkNone;) {
        int32_t extra = position > 0 ? PrintTextSegment(std::string_view(text, static_cast<size_t>(position)), column) : 0;
        int32_t end = position + prefix;
        while (end < length && IsLinkChar(static_cast<unsigned char>(text[end]))) ++end;
        std::string link(text + position, static_cast<size_t>(end - position));
        Put(kind == kLinkMail ? "<a href=\"mailto:" + link + "\">" + link + "</a>"
                              : "<a href=\"" + link + "\">" + link + "</a>");
        column += end + extra;
        text += end;
        length -= end;
    }
    if (length > 0) PrintTextSegment(std::string_view(text, static_cast<size_t>(length)), column);
    if (noBreak == 0) Page().PutPageText("<br>\n");
}

// An empty text writes a break even when noBreak is set.
void PrintTextWithLinks(std::string_view text, int32_t noBreak) {
    if (text.empty()) {
        Page().PutPageText("<br>\n");
        return;
    }
    // One line feed anywhere makes line feeds the only separator; "&#010;" is then ordinary text.
    const bool byLineFeed = text.find('\n') != std::string_view::npos;
    const std::string_view separator = byLineFeed ? std::string_view("\n") : std::string_view("&#010;");
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos;) {
        std::string_view line = text.substr(start, at - start);
        // A CR directly before the line feed is dropped with it.
        if (byLineFeed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        PrintLineWithLinks(line, noBreak);
        start = at + separator.size();
        // A separator at the very end opens no further line: with noBreak 0, "a" and a line feed
        // give a single break.
        if (start == text.size()) return;
    }
    // The last line never gets a break, whatever noBreak says.
    PrintLineWithLinks(text.substr(start), 1);
}

bool GetSpaceAsNbsp() { return g_spaceAsNbsp; }

void SetSpaceAsNbsp(bool on) { g_spaceAsNbsp = on; }

bool IsLightboxEnabled() { return !GetScript().GetValue("tva_js_load_Lightbox.js").IsEmpty(); }

// Returns linkId's own characters on every path, so the pointer lives only as long as the caller's
// string. The script is skipped when the lightbox is off, the URL is null or empty, or the id has
// a character other than ASCII letters, digits and underscore, because the id becomes part of
// script names.
const char* PrintLightboxScript(const char* url, const char* title, const HString& linkId) {
    if (!IsLightboxEnabled() || url == nullptr || *url == '\0') return linkId.GetText();
    for (const char* p = linkId.GetText(); *p; ++p)
        if (!IsLinkIdChar(static_cast<unsigned char>(*p))) return linkId.GetText();
    // EscapeForScript changes its argument in place, so it works on copies; both end up inside
    // single-quoted script strings.
    HString escapedUrl(url), escapedTitle(title != nullptr ? title : "");
    EscapeForScript(escapedUrl);
    EscapeForScript(escapedTitle);
    const std::string id = linkId.GetText();
    const std::string init = "tv_initLightBox" + id;
    const std::string variable = "var tv_lightBox" + id;
    std::string out = "\n<script language=\"JavaScript\" type=\"text/javascript\">\n<!--\n";
    out += init + " = function(){\n";
    out += variable + " = new tv_Lightbox({\n";
    out += "id: '" + variable + "',\n";
    out += "dataSource: {tv_img" + id + ":{url:'" + escapedUrl.GetText() + "', title:'" + escapedTitle.GetText() + "'}}\n";
    out += "});\n}\n";
    out += "YAHOO.util.Event.on(window, 'load', " + init + ");\n";
    out += "// -->\n</script>\n";
    Put(out);
    return linkId.GetText();
}
