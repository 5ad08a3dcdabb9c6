// The rich-text tokenizer: a single forward walk with no recursion, so neither deep markup nor
// a nested DOCTYPE subset can exhaust the stack.
#include "script/html_parser.h"

#include <cstring>

#include "tktools/char_class.h"
#include "tktools/exceptions.h"

namespace {

// Splits rich text into runs of text and pieces of markup and passes each to the handler set for
// its kind. Parse collects text bytes until a "<", sends what it has, then lets ParseMarkup choose
// a reader by the next byte. Each reader consumes its construct through the closing ">" before it
// calls its handler, so the walk resumes on the first byte after it. A handler's 0 travels back
// through the readers to end the loop in Parse, while malformed markup leaves through Fail as an
// exception. m_attributes is shared by all tags and refilled by ReadAttributes, so its contents
// last only until the next tag.
[[noreturn]] void Fail(HErrorCode code) { throw HServerException(code); }

bool IsSpaceByte(uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Trims white space from both ends of a value without splitting a character: a lead byte and
// the byte after it, as the value was read, stay together even when that byte is a blank.
void TrimValue(HString& value) {
    const char* text = value.GetText();
    int32_t length = value.GetLength();
    int32_t begin = 0;
    while (begin < length && IsSpaceByte(static_cast<uint8_t>(text[begin]))) ++begin;
    // The end is found by walking forward, because a backward scan could not tell a blank from the
    // second byte of a character. For " a b " begin is 1 and end moves to 2 and then 4, which
    // leaves "a b". A value of blanks only keeps end equal to begin and becomes empty.
    int32_t end = begin;
    for (int32_t i = begin; i < length;) {
        // A lead byte that is the last byte of the value has no partner and counts as one byte,
        // which keeps i and end within length.
        int32_t n = IsSjisLeadByte(text[i]) && i + 1 < length ? 2 : 1;
        if (n == 2 || !IsSpaceByte(static_cast<uint8_t>(text[i]))) end = i + n;
        i += n;
    }
    // text points into value, so the assignment must come after the last read through it.
    if (begin > 0 || end < length) value = value.Mid(begin, end - begin);
}

}  // namespace

// ReadAttributes and SplitAttribute use this to give a bare name its value, and the sanitizer uses
// it to write such an attribute bare again, so a change to the list affects both reading and
// writing.
bool IsBooleanAttributeName(const char* name) {
    static const char* const kNames[] = {"disabled", "checked", "readonly", "ismap",   "multiple",
                                         "selected", "defer",   "declare",  "nohref",  "nowrap"};
    for (const char* n : kNames)
        if (StrCompareNoCase(name, n) == 0) return true;
    return false;
}

void HHtmlParser::SetHandler(int32_t index, HHtmlParseEventHandler* handler) {
    if (index >= 0 && index < kEventCount) m_handlers[index] = handler;
}

void HHtmlParser::SetAllHandlers(HHtmlParseEventHandler* handler) {
    for (auto& h : m_handlers) h = handler;
}

HHtmlParseEventHandler* HHtmlParser::GetHandler(int32_t index) const {
    return index >= 0 && index < kEventCount ? m_handlers[index] : nullptr;
}

void HHtmlParser::Parse(const char* document, HInputIterator& in) {
    // A handler that answers 0 here ends the parse before any input is read, and no document-end
    // event follows.
    if (auto* h = m_handlers[kDocumentStart]; h && !h->OnDocumentStart(*this, document)) return;
    HString text;
    bool go = true;
    while (go && in.HasMore()) {
        uint8_t c = in.GetCurrent();
        in.Next();
        if (c != '<') {
            text.AppendChar(static_cast<char>(c));
            continue;
        }
        // Pending text goes out before the markup is read, so the handler gets events in document
        // order. Empty runs are not reported: "<b></b>" gives no text event.
        if (!text.IsEmpty() && !SendText(text)) return EndDocument();
        go = ParseMarkup(in) != 0;
    }
    // After a handler has stopped the walk, text is already empty, so this sends only the run that
    // reaches the end of the input.
    if (!text.IsEmpty()) SendText(text);
    EndDocument();
}

void HHtmlParser::EndDocument() {
    if (auto* h = m_handlers[kDocumentEnd]) h->OnDocumentEnd(*this);
}

int32_t HHtmlParser::SendText(HString& text) {
    int32_t answer = 1;
    if (auto* h = m_handlers[kText]) answer = h->OnText(*this, text);
    // The caller's buffer is cleared even without a handler, since Parse goes on appending the
    // next run to it.
    text.Truncate(0);
    return answer;
}

bool HHtmlParser::IsSpace(uint8_t c) { return IsSpaceByte(c); }

bool HHtmlParser::IsNameChar(uint8_t c, bool first) {
    if (IsAsciiLetter(c)) return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

int32_t HHtmlParser::ClassifyTagNameChar(uint8_t c, bool first) {
    if (IsNameChar(c, first)) return 1;
    if (IsSpace(c) || c == '/' || c == '>') return 0;
    // Digits in first place and signs such as "=" end up here, so "<1b>" and "<a=b>" raise in
    // ReadTagName.
    return -1;
}

// As a browser reads a name: every byte up to a blank, "/", "=" or ">" ("(click)", "@x",
// "1b"). The sanitizer keeps only names of letters, digits and "-_.:".
bool HHtmlParser::EndsAttributeName(uint8_t c) { return IsSpace(c) || c == '/' || c == '=' || c == '>'; }

void HHtmlParser::SkipSpaces(HInputIterator& in) {
    while (in.HasMore() && IsSpace(in.GetCurrent())) in.Next();
}

void HHtmlParser::ReadUntilAny(HInputIterator& in, const char* stops, HString& out) {
    out.Truncate(0);
    while (in.HasMore()) {
        uint8_t c = in.GetCurrent();
        // strchr also finds the terminating zero of stops, so without the test for 0 a zero byte
        // in the input would count as a stop. The stop byte itself stays current for the caller.
        if (c != 0 && std::strchr(stops, c)) return;
        out.AppendChar(static_cast<char>(c));
        in.Next();
    }
}

void HHtmlParser::ReadName(HInputIterator& in, HString& out) {
    out.Truncate(0);
    // An empty out means the first character is being read, where only a letter is accepted; the
    // result can therefore be empty, and callers must check the name.
    while (in.HasMore() && IsNameChar(in.GetCurrent(), out.IsEmpty())) {
        out.AppendChar(static_cast<char>(in.GetCurrent()));
        in.Next();
    }
}

void HHtmlParser::ReadTagName(HInputIterator& in, HString& out) {
    out.Truncate(0);
    while (in.HasMore()) {
        int32_t kind = ClassifyTagNameChar(in.GetCurrent(), out.IsEmpty());
        if (kind == 0) return;
        if (kind < 0) Fail(HErrorCode::kHtmlTag);
        out.AppendChar(static_cast<char>(in.GetCurrent()));
        in.Next();
    }
}

void HHtmlParser::ReadAttributeName(HInputIterator& in, HString& out) {
    out.Truncate(0);
    while (in.HasMore() && !EndsAttributeName(in.GetCurrent())) {
        out.AppendChar(static_cast<char>(in.GetCurrent()));
        in.Next();
    }
}

// A Shift_JIS lead byte takes the byte after it in both forms, so a quote or ">" that is the
// second byte of a character does not end the value.
bool HHtmlParser::ReadAttributeValue(HInputIterator& in, HString& out) {
    out.Truncate(0);
    // The current byte is read at once, so the caller must have checked that input remains.
    uint8_t quote = in.GetCurrent();
    if (quote == '"' || quote == '\'') {
        in.Next();
        while (in.HasMore()) {
            uint8_t c = in.GetCurrent();
            in.Next();
            // The closing quote has been consumed at this point but is not stored. A quote of the
            // other kind is ordinary content.
            if (c == quote) return true;
            out.AppendChar(static_cast<char>(c));
            if (IsSjisLeadByte(c) && in.HasMore()) {
                out.AppendChar(static_cast<char>(in.GetCurrent()));
                in.Next();
            }
        }
        return false;
    }
    // Unquoted, as a browser reads it: every byte up to a blank or ">", so that pasted markup
    // ("href=http://x/a?b=1", "title=a(1)") keeps its value; "/" too belongs to the value.
    while (in.HasMore()) {
        uint8_t c = in.GetCurrent();
        bool lead = IsSjisLeadByte(c);
        // The stop byte is left current, because ReadAttributes needs to see the ">" itself. In
        // "<a href=x/>" the value is "x/" and the tag is not self-closing.
        if (!lead && (IsSpace(c) || c == '>')) break;
        out.AppendChar(static_cast<char>(c));
        in.Next();
        if (lead && in.HasMore()) {
            out.AppendChar(static_cast<char>(in.GetCurrent()));
            in.Next();
        }
    }
    return true;
}

int32_t HHtmlParser::ParseMarkup(HInputIterator& in) {
    // At the end of the input the 0 matches no case, so ParseStartTag finds an empty name and
    // raises kHtmlTag.
    switch (in.HasMore() ? in.GetCurrent() : 0) {
        case '!':
            in.Next();
            return ParseDeclaration(in);
        case '/':
            in.Next();
            return ParseEndTag(in);
        case '?':
            in.Next();
            return ParseProcessingInstruction(in);
        default:
            return ParseStartTag(in);
    }
}

bool HHtmlParser::ReadAttributes(HInputIterator& in) {
    m_attributes.RemoveAll();
    HString attribute, value;
    for (;;) {
        SkipSpaces(in);
        if (!in.HasMore()) Fail(HErrorCode::kHtmlTag);
        uint8_t c = in.GetCurrent();
        if (c == '>') break;
        if (c == '/') {
            // "/>" ends the tag; a "/" elsewhere is passed over, as a browser does.
            in.Next();
            // The ">" stays current here just as after the break above, so callers step over it
            // once in either case.
            if (in.HasMore() && in.GetCurrent() == '>') return true;
            continue;
        }
        ReadAttributeName(in, attribute);
        // Blanks, "/" and ">" were handled above, so the name is empty only when the tag has a "="
        // with no name before it, as in "<a =b>".
        if (attribute.IsEmpty()) Fail(HErrorCode::kHtmlAttribute);
        // Blanks may stand on both sides of "=". In "<a b c=d>" the byte after the blanks is "c",
        // so b is taken as bare and c starts the next round.
        SkipSpaces(in);
        if (!in.HasMore()) Fail(HErrorCode::kHtmlAttribute);
        if (in.GetCurrent() == '=') {
            in.Next();
            SkipSpaces(in);
            if (!in.HasMore() || !ReadAttributeValue(in, value)) Fail(HErrorCode::kHtmlAttribute);
        } else if (IsBooleanAttributeName(attribute.GetText())) {
            value = attribute;
        } else {
            value.Truncate(0);
        }
        TrimValue(value);
        m_attributes.SetAt(attribute, value);
    }
    return false;
}

int32_t HHtmlParser::ParseStartTag(HInputIterator& in) {
    HString name;
    ReadTagName(in, name);
    if (name.IsEmpty() || !in.HasMore()) Fail(HErrorCode::kHtmlTag);
    bool selfClosing = ReadAttributes(in);
    in.Next();  // the ">"
    int32_t answer = 1;
    if (auto* h = m_handlers[kStartTag]) answer = h->OnStartTag(*this, name, m_attributes);
    // A self-closing tag reports both events, so handlers see "<b/>" as "<b></b>"; a 0 from the
    // start event suppresses the end event.
    if (answer && selfClosing)
        if (auto* h = m_handlers[kEndTag]) answer = h->OnEndTag(*this, name);
    return answer;
}

int32_t HHtmlParser::ParseEndTag(HInputIterator& in) {
    HString name;
    ReadTagName(in, name);
    if (name.IsEmpty() || !in.HasMore()) Fail(HErrorCode::kHtmlTag);
    // Attributes of an end tag ("</b >", "</p class=x>") are read past and mean nothing.
    ReadAttributes(in);
    in.Next();  // the ">"
    auto* h = m_handlers[kEndTag];
    return h ? h->OnEndTag(*this, name) : 1;
}

int32_t HHtmlParser::ParseDeclaration(HInputIterator& in) {
    uint8_t c = in.HasMore() ? in.GetCurrent() : 0;
    if (c == '-') {
        in.Next();
        if (!in.HasMore() || in.GetCurrent() != '-') Fail(HErrorCode::kHtmlComment);
        in.Next();
        return ParseComment(in);
    }
    if (c == '[') {
        in.Next();
        return ParseCData(in);
    }
    HString name;
    ReadName(in, name);
    // DOCTYPE is accepted in any case. ReadName takes all name characters, so "<!DOCTYPEhtml>"
    // yields a longer name and raises.
    if (name.CompareNoCase("DOCTYPE") != 0) Fail(HErrorCode::kHtmlDeclaration);
    return ParseDoctype(in);
}

// Ends at the first ">" after two or more "-": "<!---->" is empty, and a single "-" before ">"
// does not end it.
int32_t HHtmlParser::ParseComment(HInputIterator& in) {
    HString text;
    int32_t dashes = 0;
    for (;;) {
        if (!in.HasMore()) Fail(HErrorCode::kHtmlComment);
        uint8_t c = in.GetCurrent();
        in.Next();
        // Only dashes read here count, not the two of the opening "<!--", so "<!-->" is still open
        // after its ">".
        if (c == '>' && dashes >= 2) break;
        text.AppendChar(static_cast<char>(c));
        dashes = c == '-' ? dashes + 1 : 0;
    }
    // At least two dashes were appended just before the ">", so the length cannot go negative.
    // "<!--a--->" collects "a---" and reports "a-".
    text.Truncate(text.GetLength() - 2);
    auto* h = m_handlers[kComment];
    return h ? h->OnComment(*this, text) : 1;
}

int32_t HHtmlParser::ParseCData(HInputIterator& in) {
    SkipSpaces(in);
    HString word;
    ReadUntilAny(in, "[", word);
    // The word is compared exactly as read up to "[", so lower case or a blank before the "["
    // raises.
    if (!in.HasMore() || word != "CDATA") Fail(HErrorCode::kHtmlCData);
    in.Next();
    HString content;
    for (;;) {
        if (!in.HasMore()) Fail(HErrorCode::kHtmlCData);
        char c = static_cast<char>(in.GetCurrent());
        in.Next();
        content.AppendChar(c);
        int32_t n = content.GetLength();
        // Comparing the last three bytes copes with extra brackets: "a]]]>" ends at its ">" and
        // gives "a]".
        if (c == '>' && n >= 3 && std::memcmp(content.GetText() + n - 3, "]]>", 3) == 0) break;
    }
    content.Truncate(content.GetLength() - 3);
    auto* h = m_handlers[kCData];
    return h ? h->OnCData(*this, content) : 1;
}

bool HHtmlParser::SkipBracketed(HInputIterator& in) {
    // The caller must stand on the "[", which raises depth to 1; the walk ends when a "]" brings
    // it back to 0.
    int64_t depth = 0;
    uint8_t quote = 0;    // inside a quoted run
    bool inTag = false;   // inside "<...>"
    while (in.HasMore()) {
        uint8_t c = in.GetCurrent();
        in.Next();
        // Quotes are tested before tags, so a ">" inside quotes does not end the tag. In [<!ENTITY
        // a "]>">] the quoted "]>" is passed over, the next ">" ends the tag, and the last "]"
        // returns true.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (inTag) {
            if (c == '>') inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return true;
        }
    }
    return false;
}

// Words split at white space: the root name, then "PUBLIC" with the public and system
// identifiers or "SYSTEM" with the system identifier. A quoted identifier keeps its quotes and
// is cut at its first blank.
int32_t HHtmlParser::ParseDoctype(HInputIterator& in) {
    HString declaration;
    for (;;) {
        if (!in.HasMore()) Fail(HErrorCode::kHtmlDoctype);
        uint8_t c = in.GetCurrent();
        if (c == '[' || c == '>') break;
        declaration.AppendChar(static_cast<char>(c));
        in.Next();
        // A quoted run is copied through its closing quote, so a "[" or ">" inside an identifier
        // does not end the declaration.
        if (c != '"' && c != '\'') continue;
        for (;;) {
            if (!in.HasMore()) Fail(HErrorCode::kHtmlDoctype);
            uint8_t q = in.GetCurrent();
            declaration.AppendChar(static_cast<char>(q));
            in.Next();
            if (q == c) break;
        }
    }
    HString words[4];
    int32_t count = 0;
    const char* p = declaration.GetText();
    const char* end = p + declaration.GetLength();
    while (p < end) {
        while (p < end && IsSpace(static_cast<uint8_t>(*p))) ++p;
        const char* start = p;
        while (p < end && !IsSpace(static_cast<uint8_t>(*p))) ++p;
        // Words after the fourth are counted but not stored, which keeps the index inside the
        // array.
        if (p > start && count < 4) words[count].Assign(start, static_cast<int32_t>(p - start));
        if (p > start) ++count;
    }
    if (count == 0) Fail(HErrorCode::kHtmlDoctype);
    // The loop above leaves only on a "[" or ">", so a current byte is certain here.
    if (in.GetCurrent() == '[') {
        if (!SkipBracketed(in)) Fail(HErrorCode::kHtmlDoctype);
        SkipSpaces(in);
    }
    if (!in.HasMore() || in.GetCurrent() != '>') Fail(HErrorCode::kHtmlDoctype);
    in.Next();
    HString systemId, publicId;
    // The keywords must be in upper case. With "<!DOCTYPE html>" words[1] is empty and both
    // identifiers are reported empty.
    if (words[1] == "PUBLIC") {
        publicId = words[2];
        systemId = words[3];
    } else if (words[1] == "SYSTEM") {
        systemId = words[2];
    }
    auto* h = m_handlers[kDoctype];
    return h ? h->OnDoctype(*this, words[0], systemId, publicId) : 1;
}

int32_t HHtmlParser::ParseProcessingInstruction(HInputIterator& in) {
    HString name;
    ReadName(in, name);
    // The name must be exactly "xml" in lower case. Since "-" is a name character,
    // "<?xml-stylesheet" gives another name and raises.
    if (name != "xml") Fail(HErrorCode::kHtmlProcessingInstruction);
    return ParseXmlDeclaration(in);
}

void HHtmlParser::SplitAttribute(const HString& word, HString& name, HString& value) {
    int32_t eq = word.Find('=');
    if (eq < 0) {
        if (!IsBooleanAttributeName(word.GetText())) Fail(HErrorCode::kXmlDeclarationSyntax);
        name = word;
        value = word;
        return;
    }
    // A word that ends in its first "=" raises, so value holds at least one byte when its first
    // byte is read below.
    if (eq == word.GetLength() - 1) Fail(HErrorCode::kXmlDeclarationSyntax);
    name = word.Left(eq);
    value = word.Mid(eq + 1);
    char q = value.GetAt(0);
    if (q != '"' && q != '\'') return;
    // The length test rejects a lone quote, which would otherwise match itself as its own closing
    // quote. A value of "1.0" with its quotes is 5 bytes long, and the 3 between them are kept.
    if (value.GetLength() < 2 || value.GetText()[value.GetLength() - 1] != q) Fail(HErrorCode::kHtmlAttribute);
    value = value.Mid(1, value.GetLength() - 2);
}

int32_t HHtmlParser::ParseXmlDeclaration(HInputIterator& in) {
    HString rest;
    // The first "?" ends the declaration even inside quotes, and ">" must follow it directly.
    ReadUntilAny(in, "?", rest);
    if (!in.HasMore()) Fail(HErrorCode::kXmlDeclarationSyntax);
    in.Next();
    if (!in.HasMore() || in.GetCurrent() != '>') Fail(HErrorCode::kXmlDeclarationSyntax);
    in.Next();
    HString version, encoding, standalone, word, name, value;
    int32_t words = 0;
    const char* p = rest.GetText();
    const char* end = p + rest.GetLength();
    while (p < end) {
        while (p < end && IsSpace(static_cast<uint8_t>(*p))) ++p;
        const char* start = p;
        while (p < end && !IsSpace(static_cast<uint8_t>(*p))) ++p;
        // Trailing blanks lead here with an empty word, which must not reach SplitAttribute
        // because it would raise there.
        if (p == start) break;
        ++words;
        word.Assign(start, static_cast<int32_t>(p - start));
        // Words with other names must still be well formed, though their values are dropped. A
        // repeated name keeps its last value.
        SplitAttribute(word, name, value);
        if (name == "version") version = value;
        else if (name == "encoding") encoding = value;
        else if (name == "standalone") standalone = value;
    }
    if (words == 0 || version.IsEmpty()) Fail(HErrorCode::kXmlDeclarationVersion);
    auto* h = m_handlers[kXmlDeclaration];
    return h ? h->OnXmlDeclaration(*this, version, encoding, standalone) : 1;
}
