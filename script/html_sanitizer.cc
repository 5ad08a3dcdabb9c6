// The rich-text filter. Its output is read by browsers, so every check looks at a value the way
// a browser will (references decoded, ignored bytes removed) and everything it writes is quoted
// and escaped so that a browser finds exactly the elements and attributes written here.
#include "script/html_sanitizer.h"

#include <cstring>
#include <vector>

#include "tktools/char_class.h"
#include "tktools/exceptions.h"
#include "tktools/string_iterator.h"

namespace {

const char* const kAllowedSchemes[] = {"file:", "ftp:",  "gopher:", "http:",  "https:",  "irc:",  "mailto:",
                                       "news:", "nntp:", "telnet:", "webcal:", "xmpp:", "callto:", "wais:"};
const char* const kBlockedSchemes[] = {
    "about:",     "chrome:",   "data:",   "disk:",  "hcp:",      "help:",   "javascript:", "livescript:",
    "lynxcgi:",   "lynxexec:", "ms-help:", "ms-its:", "mhtml:",  "mocha:",  "opera:",      "res:",
    "resource:",  "shell:",    "vbscript:", "view-source:", "vnd.ms.radio:", "wysiwyg:"};
const char* const kAllowedTags[] = {
    "A",     "ABBR",   "ACRONYM",  "ADDRESS", "B",       "BDO",  "BIG",    "BLOCKQUOTE", "BR",     "CAPTION",
    "CENTER", "CITE",  "CODE",     "COL",     "COLGROUP", "DD",  "DEL",    "DFN",        "DIR",    "DIV",
    "DL",    "DT",     "EM",       "FIELDSET", "FONT",   "H1",   "H2",     "H3",         "H4",     "H5",
    "H6",    "HR",     "I",        "INS",     "KBD",     "LEGEND", "LI",   "MENU",       "NOBR",   "NOFRAMES",
    "NOSCRIPT", "OL",  "P",        "PRE",     "Q",       "RB",   "RP",     "RT",         "RUBY",   "S",
    "SAMP",  "SMALL",  "SPAN",     "STRIKE",  "STRONG",  "SUB",  "SUP",    "TABLE",      "TBODY",  "TD",
    "TFOOT", "TH",     "THEAD",    "TR",      "TT",      "U",    "UL",     "VAR",        "WBR"};
const char* const kEmptyElements[] = {"AREA", "BASE",  "BASEFONT", "BR",   "COL",   "FRAME", "HR",
                                      "IMG",  "INPUT", "ISINDEX",  "LINK", "META",  "PARAM", "WBR"};
const char* const kOptionalEndTags[] = {"COLGROUP", "DD", "DT", "LI", "P", "TBODY", "TD", "TFOOT", "TH", "THEAD", "TR"};
const char* const kUrlAttributes[] = {"background", "href", "usemap",  "action", "src",    "classid", "codebase",
                                      "data",       "longdesc", "cite", "profile", "dynsrc", "lowsrc"};
// "url" and the functions that take an image or an address (with their prefixed forms) would
// make every reader's browser fetch what the writer chose.
const char* const kBlockedCssWords[] = {"absolute",   "behavior",    "bahaviour",   "content",  "expression",
                                        "fixed",      "include-source", "moz-binding", "url",   "image-set(",
                                        "cross-fade(", "element(",   "image(",      "src("};

// Named references whose text holds ASCII: only these can change what scheme a browser sees.
// Any other reference gives a character that cannot be part of a scheme, as does an "&" that a
// browser leaves as it is. The six without ";" are decoded by browsers without it as well.
struct NamedReference {
    const char* name;
    const char* text;  // 0x80 stands for the non-ASCII character that follows
};
const NamedReference kNamedReferences[] = {
    {"Tab;", "\t"},     {"NewLine;", "\n"},  {"excl;", "!"},        {"QUOT;", "\""},     {"quot;", "\""},
    {"num;", "#"},      {"dollar;", "$"},    {"percnt;", "%"},      {"AMP;", "&"},       {"amp;", "&"},
    {"apos;", "'"},     {"lpar;", "("},      {"rpar;", ")"},        {"ast;", "*"},       {"midast;", "*"},
    {"plus;", "+"},     {"comma;", ","},     {"period;", "."},      {"sol;", "/"},       {"colon;", ":"},
    {"semi;", ";"},     {"LT;", "<"},        {"lt;", "<"},          {"nvlt;", "<\x80"},  {"equals;", "="},
    {"bne;", "=\x80"},  {"GT;", ">"},        {"gt;", ">"},          {"nvgt;", ">\x80"},  {"quest;", "?"},
    {"commat;", "@"},   {"lbrack;", "["},    {"lsqb;", "["},        {"bsol;", "\\"},     {"rbrack;", "]"},
    {"rsqb;", "]"},     {"Hat;", "^"},       {"UnderBar;", "_"},    {"lowbar;", "_"},    {"DiacriticalGrave;", "`"},
    {"grave;", "`"},    {"fjlig;", "fj"},    {"lbrace;", "{"},      {"lcub;", "{"},      {"VerticalLine;", "|"},
    {"verbar;", "|"},   {"vert;", "|"},      {"rbrace;", "}"},      {"rcub;", "}"},      {"nbsp;", " "},
    {"QUOT", "\""},     {"quot", "\""},      {"AMP", "&"},          {"amp", "&"},        {"LT", "<"},
    {"lt", "<"},        {"GT", ">"},         {"gt", ">"}};
constexpr char kNonAscii = '\x80';

template <size_t N>
void FillKeys(HHashMapStringToString& map, const char* const (&keys)[N], bool caseSensitive) {
    map.SetCaseSensitive(caseSensitive ? 1 : 0);
    for (const char* k : keys) map.SetAt(k, "");
}

bool IsSpace(uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int32_t HexValue(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void LowerAscii(HString& text) {
    char* p = text.GetBuffer(text.GetLength());
    for (int32_t i = 0; i < text.GetLength(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
    text.ReleaseBuffer(text.GetLength());
}

// A numeric reference at text[i] ("&#"): appends what a browser reads and returns the bytes
// taken, or 0 when no digits follow (the "&" then stands as it is). A browser reads 0, a
// surrogate or a value beyond U+10FFFF as the replacement character, and the characters it
// cannot reach as ASCII stand here as one non-ASCII byte.
int32_t DecodeNumericReference(const char* text, int32_t length, int32_t i, HString& out) {
    int32_t p = i + 2;
    bool hex = p < length && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    int32_t digits = p;
    uint32_t value = 0;
    while (p < length && (hex ? IsHexDigit(text[p]) : (text[p] >= '0' && text[p] <= '9'))) {
        uint32_t d = hex ? HexValue(text[p]) : static_cast<uint32_t>(text[p] - '0');
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
        ++p;
    }
    if (p == digits) return 0;
    if (p < length && text[p] == ';') ++p;
    if (value >= 1 && value < 0x80) out.AppendChar(static_cast<char>(value));
    else out.AppendChar(kNonAscii);
    return p - i;
}

// A named reference at text[i]: appends its text and returns the bytes taken, or 0 when it is
// none of the table's (the "&" then stands as it is).
int32_t DecodeNamedReference(const char* text, int32_t length, int32_t i, HString& out) {
    int32_t p = i + 1;
    while (p < length && IsAsciiAlnum(static_cast<uint8_t>(text[p]))) ++p;
    int32_t run = p - i - 1;
    if (run == 0) return 0;
    bool semicolon = p < length && text[p] == ';';
    // Without ";" a browser leaves a reference in an attribute as it is before "=".
    if (!semicolon && p < length && text[p] == '=') return 0;
    for (const NamedReference& r : kNamedReferences) {
        int32_t n = static_cast<int32_t>(std::strlen(r.name));
        bool withSemicolon = r.name[n - 1] == ';';
        if (withSemicolon != semicolon || n - (withSemicolon ? 1 : 0) != run) continue;
        if (std::memcmp(text + i + 1, r.name, static_cast<size_t>(run)) != 0) continue;
        out.Append(r.text);
        return run + 1 + (semicolon ? 1 : 0);
    }
    return 0;
}

// The URL of an attribute as a browser hands it to its URL parser and that parser looks for the
// scheme: references decoded, tab, CR and LF removed anywhere, then leading blanks and control
// bytes dropped.
HString DecodeUrlForCheck(const HString& value) {
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    HString decoded;
    for (int32_t i = 0; i < length;) {
        int32_t taken = 0;
        if (text[i] == '&')
            taken = i + 1 < length && text[i + 1] == '#' ? DecodeNumericReference(text, length, i, decoded)
                                                          : DecodeNamedReference(text, length, i, decoded);
        if (taken == 0) {
            decoded.AppendChar(text[i]);
            taken = 1;
        }
        i += taken;
    }
    HString url;
    for (int32_t i = 0; i < decoded.GetLength(); ++i) {
        uint8_t c = static_cast<uint8_t>(decoded.GetText()[i]);
        if (c == '\t' || c == '\r' || c == '\n') continue;
        if (url.IsEmpty() && c <= 0x20) continue;
        url.AppendChar(static_cast<char>(c));
    }
    return url;
}

// Removes every CSS comment, also across lines and also one that the removal of another brings
// together ("/" + "*"), in one pass. An unclosed comment stays. A lead byte and the byte after
// it stay together, as the tokenizer read them.
HString RemoveCssComments(const HString& value) {
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    HString out;
    std::vector<bool> trail;  // per byte written: the second byte of a character
    int32_t i = 0;
    while (i < length) {
        if (IsSjisLeadByte(text[i]) && i + 1 < length) {
            out.Append(text + i, 2);
            trail.push_back(false);
            trail.push_back(true);
            i += 2;
            continue;
        }
        bool opensHere = text[i] == '/' && i + 1 < length && text[i + 1] == '*';
        bool joins = text[i] == '*' && !trail.empty() && !trail.back() && out.GetText()[out.GetLength() - 1] == '/';
        if (opensHere || joins) {
            const char* close = nullptr;
            for (int32_t k = opensHere ? i + 2 : i + 1; k + 1 < length; ++k)
                if (text[k] == '*' && text[k + 1] == '/') {
                    close = text + k;
                    break;
                }
            if (close) {
                if (joins) {
                    out.Truncate(out.GetLength() - 1);
                    trail.pop_back();
                }
                i = static_cast<int32_t>(close - text) + 2;
                continue;
            }
            out.Append(text + i, length - i);
            break;
        }
        out.AppendChar(text[i++]);
        trail.push_back(false);
    }
    return out;
}

// Reads the references a browser would read in the markup of a style value ("&amp;", "&quot;",
// "&lt;", "&gt;", once), then writes every "&" as "&amp;": the browser hands the CSS parser
// exactly this text, with no reference left to decode into something the checks did not see.
// Filtering the written value again gives the same value.
HString NormaliseStyleAmpersands(const HString& value) {
    static const struct {
        const char* reference;
        char c;
    } kReferences[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    HString out;
    for (int32_t i = 0; i < length;) {
        char c = text[i];
        int32_t taken = 1;
        if (c == '&')
            for (const auto& r : kReferences) {
                int32_t n = static_cast<int32_t>(std::strlen(r.reference));
                if (length - i >= n && std::memcmp(text + i, r.reference, static_cast<size_t>(n)) == 0) {
                    c = r.c;
                    taken = n;
                    break;
                }
            }
        if (c == '&') out.Append("&amp;");
        else out.AppendChar(c);
        i += taken;
    }
    return out;
}

// The style value for the checks: Shift_JIS full-width digits and Latin letters as ASCII,
// control bytes removed, letters in lower case.
HString StyleCheckCopy(const HString& value) {
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    HString out;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (IsSjisLeadByte(c) && i + 1 < length) {
            uint8_t t = static_cast<uint8_t>(text[i + 1]);
            ++i;
            if (c == 0x82 && t >= 0x4F && t <= 0x58) out.AppendChar(static_cast<char>('0' + t - 0x4F));
            else if (c == 0x82 && t >= 0x60 && t <= 0x79) out.AppendChar(static_cast<char>('a' + t - 0x60));
            else if (c == 0x82 && t >= 0x81 && t <= 0x9A) out.AppendChar(static_cast<char>('a' + t - 0x81));
            else {
                out.AppendChar(static_cast<char>(c));
                out.AppendChar(static_cast<char>(t));
            }
            continue;
        }
        if (c <= 0x1F) continue;
        out.AppendChar(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    return out;
}

bool Contains(const HString& text, const char* word) {
    size_t n = std::strlen(word);
    const char* p = text.GetText();
    size_t length = static_cast<size_t>(text.GetLength());
    for (size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(p + i, word, n) == 0) return true;
    return false;
}

// Letters, digits and "-_.:", a letter first: the tokenizer reads any other byte into a name
// as a browser would, and such a name is dropped rather than written.
bool IsPlainAttributeName(const HString& name) {
    const char* text = name.GetText();
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        bool ok = IsAsciiLetter(c) || (i > 0 && (IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == ':'));
        if (!ok) return false;
    }
    return name.GetLength() > 0;
}

bool IsAllowedAttributeName(const HString& name) {
    if (!IsPlainAttributeName(name)) return false;
    HString lower(name);
    LowerAscii(lower);
    if (lower.Left(2) == "on" || lower.Left(4) == "data") return false;
    if (lower == "dynsrc" || lower == "id" || lower == "name") return false;
    return lower.Find(':') < 0 || lower == "xml:lang";
}

bool IsCell(const HString& name) { return name.CompareNoCase("TD") == 0 || name.CompareNoCase("TH") == 0; }

// The parts of a table. Outside a table the user opened, a browser reading the page would take
// them to the page's own table around the text (a list's cell), so there they are dropped, as
// a browser drops them outside any table; their content stays.
bool IsTablePart(const HString& name) {
    static const char* const kParts[] = {"CAPTION", "COL", "COLGROUP", "TBODY", "TD", "TFOOT", "TH", "THEAD", "TR"};
    for (const char* part : kParts)
        if (name.CompareNoCase(part) == 0) return true;
    return false;
}

// Every "<" that cannot open markup becomes "&lt;": a letter, "/", "!", "?" or "%" must follow.
HString EscapeStrayLessThan(const HString& html) {
    const char* text = html.GetText();
    int32_t length = html.GetLength();
    HString out;
    int32_t from = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != '<') continue;
        uint8_t next = i + 1 < length ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?' || next == '%') continue;
        out.Append(text + from, i - from);
        out.Append("&lt;");
        from = i + 1;
    }
    out.Append(text + from, length - from);
    return out;
}

}  // namespace

HString UrlAsBrowserReads(const HString& value) { return DecodeUrlForCheck(value); }

HHtmlSanitizer::HHtmlSanitizer() {
    FillKeys(m_allowedSchemes, kAllowedSchemes, true);
    FillKeys(m_blockedSchemes, kBlockedSchemes, true);
    FillKeys(m_allowedTags, kAllowedTags, false);
    FillKeys(m_emptyElements, kEmptyElements, false);
    FillKeys(m_optionalEndTags, kOptionalEndTags, false);
    FillKeys(m_urlAttributes, kUrlAttributes, false);
    m_openCounts.SetCaseSensitive(0);
    m_optionalOpen.SetCaseSensitive(0);
}

void HHtmlSanitizer::Reset() {
    m_openTags.RemoveAll();
    m_childCounts.SetSize(0);
    m_openCounts.RemoveAll();
    m_optionalOpen.RemoveAll();
    m_output.Truncate(0);
    m_skipDepth = 0;
    m_skipName.Truncate(0);
}

int32_t HHtmlSanitizer::Sanitize(const HString& html) {
    Reset();
    m_error = HErrorCode::kHtmlTag;
    if (html.IsEmpty()) return 0;
    try {
        HString escaped = EscapeStrayLessThan(html);
        HStringInputIterator input(escaped);
        HHtmlParser parser;
        parser.SetAllHandlers(this);
        parser.Parse(escaped.GetText(), input);
    } catch (const HServerException& e) {
        Reset();
        m_error = static_cast<HErrorCode>(e.GetCode());
        return 0;
    } catch (...) {
        Reset();
        return 0;
    }
    return 1;
}

bool HHtmlSanitizer::IsUntrackedOptional(const HString& name) const {
    return m_optionalEndTags.FindNode(name) != nullptr && !IsCell(name);
}

int32_t HHtmlSanitizer::OnText(HHtmlParser&, const HString& text) {
    if (m_skipDepth == 0) m_output.Append(text);
    return 1;
}

int32_t HHtmlSanitizer::OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) {
    if (m_skipDepth > 0) {
        if (name.CompareNoCase(m_skipName) == 0) ++m_skipDepth;
        return 1;
    }
    if (IsAllowedTag(name)) {
        if (IsTablePart(name) && OpenCount("TABLE") == 0) return 1;
        m_output.AppendChar('<');
        m_output.Append(name);
        WriteAttributes(attributes);
        m_output.AppendChar('>');
        if (IsEmptyElement(name)) {
            CountChild();
        } else if (IsUntrackedOptional(name)) {
            HValue& open = m_optionalOpen[name];
            open.SetLong(open.AsLong() + 1);
        } else {
            PushTag(name);
        }
        return 1;
    }
    if (!IsEmptyElement(name)) {
        m_skipName = name;
        m_skipDepth = 1;
    }
    return 1;
}

// An end tag closes only what the user's own text opened: an open element together with those
// opened inside it, or an untracked optional-end-tag element while more were opened than
// closed. Any other end tag is dropped, so user text cannot close the page's elements.
int32_t HHtmlSanitizer::OnEndTag(HHtmlParser&, const HString& name) {
    if (m_skipDepth > 0) {
        if (name.CompareNoCase(m_skipName) == 0) --m_skipDepth;
        return 1;
    }
    if (IsEmptyElement(name)) {
        if (IsAllowedTag(name)) {
            m_output.Append("</");
            m_output.Append(name);
            m_output.AppendChar('>');
        }
        return 1;
    }
    if (OpenCount(name) > 0) {
        while (m_openTags.GetTail().CompareNoCase(name) != 0) CloseInnermost(HString(m_openTags.GetTail()));
        CloseInnermost(name);
        return 1;
    }
    if (IsUntrackedOptional(name)) {
        HValue* open = nullptr;
        if (auto* node = m_optionalOpen.FindNode(name)) open = &node->value;
        if (open && open->AsLong() > 0) {
            open->SetLong(open->AsLong() - 1);
            m_output.Append("</");
            m_output.Append(name);
            m_output.AppendChar('>');
        }
    }
    return 1;
}

void HHtmlSanitizer::OnDocumentEnd(HHtmlParser&) {
    while (!m_openTags.IsEmpty()) CloseInnermost(HString(m_openTags.GetTail()));
}

void HHtmlSanitizer::CountChild() {
    int32_t n = m_childCounts.GetSize();
    if (n > 0) ++m_childCounts.At(n - 1);
}

void HHtmlSanitizer::PushTag(const HString& name) {
    CountChild();
    m_openTags.AddTail(name);
    m_childCounts.Add(0);
    HValue& count = m_openCounts[name];
    count.SetLong(count.AsLong() + 1);
}

int32_t HHtmlSanitizer::OpenCount(const HString& name) const {
    auto* node = m_openCounts.FindNode(name);
    return node ? node->value.AsLong() : 0;
}

void HHtmlSanitizer::CloseInnermost(const HString& endName) {
    int32_t last = m_childCounts.GetSize() - 1;
    // A cell with no child element and nothing but white space after the last ">" gets a
    // no-break space, so that browsers draw its border. The same pad at the end of the text,
    // so that filtering the output again changes nothing.
    if (IsCell(m_openTags.GetTail()) && m_childCounts.GetAt(last) == 0) {
        int32_t end = m_output.GetLength();
        while (end > 0 && IsSpace(static_cast<uint8_t>(m_output.GetText()[end - 1]))) --end;
        if (end > 0 && m_output.GetText()[end - 1] == '>') {
            m_output.Truncate(end);
            m_output.Append("&nbsp;");
        }
    }
    m_output.Append("</");
    m_output.Append(endName);
    m_output.AppendChar('>');
    HValue& count = m_openCounts[m_openTags.GetTail()];
    count.SetLong(count.AsLong() - 1);
    m_openTags.RemoveAt(m_openTags.GetTailPosition());
    m_childCounts.SetSize(last);
}

void HHtmlSanitizer::WriteAttributes(const HHashMapStringToString& attributes) {
    HString name, value;
    for (auto* node = attributes.GetStartPosition(); node;) {
        attributes.GetNextAssoc(node, name, value);
        if (!IsAllowedAttributeName(name)) continue;
        if (name.CompareNoCase("style") == 0 && !FilterStyle(value)) continue;
        if (m_urlAttributes.FindNode(name) && !IsAllowedUrl(value)) continue;
        m_output.AppendChar(' ');
        m_output.Append(name);
        if (IsBooleanAttributeName(name.GetText()) && value.CompareNoCase(name) == 0) continue;
        m_output.Append("=\"");
        WriteAttributeValue(value);
        m_output.AppendChar('"');
    }
}

// The value between double quotes. "<" and ">" are written as references too: a browser reads
// the same value, and no value can end a NOSCRIPT or NOFRAMES element, which browsers read as
// raw text, before its end tag.
void HHtmlSanitizer::WriteAttributeValue(const HString& value) {
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    int32_t from = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char* reference = text[i] == '"' ? "&quot;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
        if (!reference) continue;
        m_output.Append(text + from, i - from);
        m_output.Append(reference);
        from = i + 1;
    }
    m_output.Append(text + from, length - from);
}

bool HHtmlSanitizer::FilterStyle(HString& value) const {
    HString css(value);
    css.RemoveChar('\\');
    css = NormaliseStyleAmpersands(RemoveCssComments(css));
    HString check = StyleCheckCopy(css);
    for (const char* word : kBlockedCssWords)
        if (Contains(check, word)) return false;
    if (Contains(check, ":"))
        for (const char* scheme : kBlockedSchemes)
            if (Contains(check, scheme)) return false;
    value = css;
    return true;
}

// Allowed: no ":" at all (a relative address), or a listed scheme before the first ":". A
// reference that is not decoded here, or one that a browser reads as a character outside
// ASCII, stands before the ":" as a byte no scheme holds, so such a URL is dropped.
bool HHtmlSanitizer::IsAllowedUrl(const HString& value) const {
    HString url = DecodeUrlForCheck(value);
    // Byte by byte: a browser never reads ":" as the second byte of a character.
    const void* colon = std::memchr(url.GetText(), ':', static_cast<size_t>(url.GetLength()));
    if (!colon) return true;
    HString scheme = url.Left(static_cast<int32_t>(static_cast<const char*>(colon) - url.GetText()) + 1);
    LowerAscii(scheme);
    return m_allowedSchemes.FindNode(scheme) != nullptr;
}
