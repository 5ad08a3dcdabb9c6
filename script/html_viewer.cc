// The HTML viewer, the plain-text conversion of rich text, and the "RichText" object.
#include "script/html_viewer.h"

#include <cstring>
#include <string_view>

#include "script/html_sanitizer.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "tktools/args.h"
#include "tktools/char_class.h"
#include "tktools/cfxregex.h"
#include "tktools/string_iterator.h"

namespace {

std::string_view Bytes(const HBaseString& s) { return {s.GetText(), static_cast<size_t>(s.GetLength())}; }

// The page output of the request the interpreter runs for.
void PutPageText(std::string_view text) { GetScript().Output().PutPageText(text); }

// Inline elements: removed by the plain-text conversion without a line break.
const char* const kInlineTagNames[] = {
    "TT",     "I",     "B",      "U",       "S",      "STRIKE", "BIG",    "SMALL",  "EM",     "STRONG",
    "DFN",    "CODE",  "SAMP",   "KBD",     "VAR",    "CITE",   "ABBR",   "ACRONYM", "A",     "IMG",
    "APPLET", "OBJECT", "FONT",  "BASEFONT", "SCRIPT", "MAP",   "Q",      "SUB",    "SUP",    "SPAN",
    "BDO",    "IFRAME", "INPUT", "SELECT",  "TEXTAREA", "LABEL", "BUTTON", "BLINK", "EMBED",  "LAYER",
    "ILAYER", "NOLAYER", "NOBR", "WBR",     "RUBY",   "RB",     "RP",     "RT",     "SPACER"};
// Block elements, in the order their line breaks are worked out.
const char* const kBlockTagNames[] = {"P",  "H1",  "H2",  "H3",  "H4",  "H5",       "H6",         "OL",
                                      "UL", "DIR", "MENU", "DL", "LI",  "DT",       "DD",         "PRE",
                                      "DIV", "NOSCRIPT", "TABLE", "FIELDSET", "ADDRESS", "CENTER"};
constexpr int32_t kBlockCount = sizeof kBlockTagNames / sizeof kBlockTagNames[0];

// The rest of a start tag: white space and anything up to ">", or ">" at once.
#define TAG_REST "((\\s+[^>]*>)|(\\s*>))"

// A compiled expression of the process; the patterns are fixed, so a failure is a bug.
class HPattern {
public:
    explicit HPattern(const HString& pattern) { m_regex.Compile(pattern.GetText()); }
    HRegex& operator*() { return m_regex; }

private:
    HRegex m_regex;
};

// Rewrites each match (letters without case) by what edit appends in its place: edit gets the
// match and the output. Matches of these patterns are never empty.
template <class Edit>
void RewriteMatches(HString& text, HRegex& regex, Edit edit) {
    const char* t = text.GetText();
    const char* from = t;
    const char *s = nullptr, *e = nullptr;
    HString out;
    bool changed = false;
    while (*from && regex.SearchFrom(t, from, &s, &e, 0)) {
        out.Append(from, static_cast<int32_t>(s - from));
        edit(s, e, out);
        changed = true;
        from = e > s ? e : s + 1;
    }
    if (!changed) return;
    out.Append(from);
    text = out;
}

void ReplaceMatches(HString& text, HRegex& regex, const char* replacement) {
    RewriteMatches(text, regex, [&](const char*, const char*, HString& out) { out.Append(replacement); });
}

bool IsInlineTagName(const char* name, int32_t length) {
    for (const char* n : kInlineTagNames)
        if (static_cast<int32_t>(std::strlen(n)) == length && StrCompareNoCaseN(name, n, length) == 0) return true;
    return false;
}

// The four expressions of one block name N.
struct BlockPatterns {
    HPattern empty;       // <N ...> white space </N>
    HPattern startAfter;  // a character other than "<", ">", white space, then <N ...>
    HPattern endBefore;   // </N> then a character other than "<" and white space
    HPattern endStart;    // </N> then a start tag
    explicit BlockPatterns(const char* n)
        : empty(Format("<%s" TAG_REST "\\s*</%s\\s*>", n, n)),
          startAfter(Format("[^<>\\s]<%s" TAG_REST, n, n)),
          endBefore(Format("</%s\\s*>[^<\\s]", n, n)),
          endStart(Format("</%s\\s*><[a-zA-Z]", n, n)) {}
    static HString Format(const char* pattern, const char* a, const char* b) {
        HString s;
        s.Format(pattern, a, b);
        return s;
    }
};

BlockPatterns& PatternsOf(int32_t block) {
    static BlockPatterns* patterns[kBlockCount] = {};
    if (!patterns[block]) patterns[block] = new BlockPatterns(kBlockTagNames[block]);
    return *patterns[block];
}

// A line break of the source is white space between words, as a browser shows it; between two
// double-byte characters it joins them, as it does in Japanese text.
void LineBreaksToSpaces(HString& text) {
    const char* t = text.GetText();
    const int32_t n = text.GetLength();
    HString out;
    bool afterDouble = false;
    for (int32_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '\r' || c == '\n') {
            while (i < n && (t[i] == '\r' || t[i] == '\n')) ++i;
            const bool beforeDouble = i + 1 < n && IsSjisLeadByte(static_cast<unsigned char>(t[i]));
            if (!(afterDouble && beforeDouble)) out.AppendChar(' ');
            afterDouble = false;
            continue;
        }
        const int32_t width = IsSjisLeadByte(c) && i + 1 < n ? 2 : 1;
        out.Append(t + i, width);
        afterDouble = width == 2;
        i += width;
    }
    text = out;
}

// Line breaks where blocks begin and end, inline markup removed, rows on lines of their own.
// White space next to the markup that is left goes; next to inline markup it separates words.
void NormalizeRichText(HString& text) {
    static HPattern spaceBeforeTag("\\s{1,}<");
    static HPattern spaceAfterTag(">\\s{1,}");
    static HPattern anyTag("</?[a-zA-Z]+" TAG_REST);
    static HPattern rowBreak("</TR\\s*><TR" TAG_REST);
    static HPattern cellBreak("</T[DH]\\s*><T[DH]" TAG_REST);
    LineBreaksToSpaces(text);
    RewriteMatches(text, *anyTag, [](const char* s, const char* e, HString& out) {
        const char* name = s + (s[1] == '/' ? 2 : 1);
        int32_t length = 0;
        while (IsAsciiLetter(static_cast<uint8_t>(name[length]))) ++length;
        if (!IsInlineTagName(name, length)) out.Append(s, static_cast<int32_t>(e - s));
    });
    ReplaceMatches(text, *spaceBeforeTag, "<");
    ReplaceMatches(text, *spaceAfterTag, ">");
    for (int32_t b = 0; b < kBlockCount; ++b) {
        if (text.FindNoCase(kBlockTagNames[b]) < 0) continue;
        BlockPatterns& p = PatternsOf(b);
        ReplaceMatches(text, *p.empty, "");
        RewriteMatches(text, *p.startAfter, [](const char* s, const char* e, HString& out) {
            out.AppendChar(*s);
            out.AppendChar('\n');
            out.Append(s + 1, static_cast<int32_t>(e - s - 1));
        });
        RewriteMatches(text, *p.endBefore, [](const char* s, const char* e, HString& out) {
            out.Append(s, static_cast<int32_t>(e - s - 1));
            out.AppendChar('\n');
            out.AppendChar(e[-1]);
        });
        RewriteMatches(text, *p.endStart, [](const char* s, const char* e, HString& out) {
            out.Append(s, static_cast<int32_t>(e - s - 2));
            out.AppendChar('\n');
            out.Append(e - 2, 2);
        });
    }
    if (text.FindNoCase("TABLE") >= 0) {
        ReplaceMatches(text, *rowBreak, "\n");
        ReplaceMatches(text, *cellBreak, " ");
    }
}

HString FirstArgument(HArgs& args) { return HString(args.GetAt(0).AsString()); }

}  // namespace

int32_t HHtmlViewer::View(const HString& text) {
    m_linkDepth = 0;
    HHtmlParser parser;
    parser.SetAllHandlers(this);
    HStringInputIterator input(text);
    try {
        parser.Parse(text.GetText(), input);
    } catch (const HServerException&) {
        return 0;
    }
    return 1;
}

int32_t HHtmlViewer::OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) {
    HString tag("<");
    tag.Append(name);
    HString key, value;
    for (auto* node = attributes.GetStartPosition(); node;) {
        attributes.GetNextAssoc(node, key, value);
        tag.AppendChar(' ');
        tag.Append(key);
        tag.Append("=\"");
        // Byte by byte: a quote that the tokenizer read as the second byte of a character
        // still ends the value in a browser.
        for (int32_t i = 0; i < value.GetLength(); ++i) {
            if (value.GetText()[i] == '"') tag.Append("&quot;");
            else tag.AppendChar(value.GetText()[i]);
        }
        tag.AppendChar('"');
    }
    tag.AppendChar('>');
    PutPageText(Bytes(tag));
    if (name.CompareNoCase("A") == 0) ++m_linkDepth;
    return 1;
}

int32_t HHtmlViewer::OnEndTag(HHtmlParser&, const HString& name) {
    HString tag("</");
    tag.Append(name);
    tag.AppendChar('>');
    PutPageText(Bytes(tag));
    if (name.CompareNoCase("A") == 0) --m_linkDepth;
    return 1;
}

int32_t HHtmlViewer::OnText(HHtmlParser&, const HString& text) {
    if (m_linkDepth > 0) {
        PutPageText(Bytes(text));
        return 1;
    }
    // Blanks of rich text stay breakable: its own markup decides the layout. The flag is set
    // again also when the page output refuses the text.
    struct NbspOff {
        NbspOff() { SetSpaceAsNbsp(false); }
        ~NbspOff() { SetSpaceAsNbsp(true); }
    } off;
    PrintTextWithLinks(Bytes(text), 1);
    return 1;
}

void HtmlToText(const HString& html, HString& target) {
    static HPattern lineBreakTag("<BR" TAG_REST);
    static HPattern ruleTag("<HR" TAG_REST);
    static HPattern anyTag("<[^>]*>");
    HString text(html);
    NormalizeRichText(text);
    ReplaceMatches(text, *lineBreakTag, "\n");
    ReplaceMatches(text, *ruleTag, "\n");
    ReplaceMatches(text, *anyTag, "");
    text.Replace("&nbsp;", " ");
    text.Replace("&lt;", "<");
    text.Replace("&gt;", ">");
    text.Replace("&quot;", "\"");
    text.Replace("&amp;", "&");
    target = text;
}

HRichTextCommand& GetRichTextCommand() {
    static HRichTextCommand command;
    return command;
}

#define RICH_TEXT_METHOD_ROWS(X) \
    X("View", View)              \
    X("ViewAs", ViewAs)          \
    X("Sanitize", Sanitize)      \
    X("GetText", GetText)
#define RICH_TEXT_ROW(name, fn) {name, &HRichTextCommand::fn},

const HValue& HRichTextCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HRichTextCommand> kRows[] = {RICH_TEXT_METHOD_ROWS(RICH_TEXT_ROW)};
    const auto* row = FindRow(kRows, name);
    if (!row || args.GetCount() < 1) return HValue::Empty();
    return (this->*row->fn)(args);
}

std::span<const char* const> HRichTextCommand::MethodNames() {
    static constexpr const char* kNames[] = {RICH_TEXT_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

const HValue& HRichTextCommand::View(HArgs& args) {
    HString text = FirstArgument(args);
    if (text.IsEmpty()) {
        PutPageText("<br>\n");
        return HValue::Empty();
    }
    HHtmlViewer viewer;
    viewer.View(text);
    return m_answer.TrueOrEmpty(true);
}

const HValue& HRichTextCommand::ViewAs(HArgs& args) {
    PutPageText(args.GetAt(0).AsString());
    return HValue::Empty();
}

const HValue& HRichTextCommand::Sanitize(HArgs& args) {
    HHtmlSanitizer sanitizer;
    if (!sanitizer.Sanitize(FirstArgument(args))) return HValue::Empty();
    m_answer.Value().SetString(sanitizer.GetOutput());
    return m_answer.Value();
}

const HValue& HRichTextCommand::GetText(HArgs& args) {
    HString text;
    HtmlToText(FirstArgument(args), text);
    m_answer.Value().SetString(text);
    return m_answer.Value();
}
