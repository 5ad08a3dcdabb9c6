// The rich-text tokenizer: events of well-formed and malformed markup, every error code, Shift_JIS
// and half-width katakana in values, handlers that end the walk, deep input without recursion,
// and well-formed documents against python3's html.parser.
#include "script/html_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/script/html_events.h"
#include "tests/support/temp_folder.h"

using namespace std::string_literals;

namespace {

struct ParseCase {
    std::string input;
    std::string events;
};

void RunParseCases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) EXPECT_EQ(TokenizeToEvents(c.input), c.events) << "input: " << c.input;
}

}  // namespace

TEST(HtmlParser, Pieces) {
    RunParseCases({
        {"plain text", "{T[plain text]}"},
        {"a<b>c</b>", "{T[a]S[b]T[c]E[b]}"},
        {"", "{}"},
        {"a\0b"s, "{T[a\0b]}"s},
        {"<br/>", "{S[br]E[br]}"},
        {"<br />", "{S[br]E[br]}"},
        {"<P CLASS=x>", "{S[P|CLASS=x]}"},  // names as written
        {"<input checked foo>", "{S[input|checked=checked|foo=]}"},
        {"<a x=\"1\" y=2 x='3'>", "{S[a|x=3|y=2]}"},  // the first place, the last value
        {"<a t=\" padded\t\">", "{S[a|t=padded]}"},
        {"<a t = \"v\" >", "{S[a|t=v]}"},
        {"<a t=>", "{S[a|t=]}"},
        {"<a t=#ff0000 u=+1 w=100 v=a:b.c-d_e>", "{S[a|t=#ff0000|u=+1|w=100|v=a:b.c-d_e]}"},
        {"<a title=\"1 > 0\">", "{S[a|title=1 > 0]}"},
        {"<!---->", "{C[]}"},
        {"<!-- a - > b -->", "{C[ a - > b ]}"},
        {"<!--x--->", "{C[x-]}"},
        {"<![CDATA[a <b> ]]]>", "{D[a <b> ]]}"},
        {"<![CDATA[x]]y]]>", "{D[x]]y]}"},
        {"<!DOCTYPE html>", "{DT[html||]}"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
         "{DT[html|HTML|\"-//W3C//DTD]}"},  // words split at blanks, quotes or not
        {"<!DOCTYPE note SYSTEM 'note.dtd'>", "{DT[note|'note.dtd'|]}"},
        {"<!DOCTYPE note [<!ENTITY a \"]>\"> [nested [twice]] ']' ] >x", "{DT[note||]T[x]}"},
        {"<?xml version='1.0' encoding=\"Shift_JIS\" standalone=yes?>", "{X[1.0|Shift_JIS|yes]}"},
        {"<?xml version=\"1.0\" checked?>", "{X[1.0||]}"},  // a boolean word needs no value
    });
}

// Markup as browsers' editors and pasted pages write it, read as a browser reads it: unquoted
// values up to a blank or ">" (slashes, parentheses and quotes in them), names of any bytes, a
// stray "/" passed over, attributes of end tags ignored, DOCTYPE in any case.
TEST(HtmlParser, AsBrowsersReadIt) {
    RunParseCases({
        {"<a href=http://x/a?b=1&c=(2) title=a(1)>t</a>", "{S[a|href=http://x/a?b=1&c=(2)|title=a(1)]T[t]E[a]}"},
        {"<img src=x onerror=alert(1)>", "{S[img|src=x|onerror=alert(1)]}"},
        {"<a href=x/>", "{S[a|href=x/]}"},  // the "/" belongs to the value
        {"<a href=/x>", "{S[a|href=/x]}"},
        {"<a t=a'b\"c<d=e>", "{S[a|t=a'b\"c<d=e]}"},
        {"<a b/>", "{S[a|b=]E[a]}"},
        {"<hr noshade/>", "{S[hr|noshade=]E[hr]}"},
        {"<a b='x'/c>", "{S[a|b=x|c=]}"},
        {"<br/ >", "{S[br]}"},
        {"<a 1b=2 (click)=f() @x=y g\"=1>", "{S[a|1b=2|(click)=f()|@x=y|g\"=1]}"},
        {"<p>x</p >", "{S[p]T[x]E[p]}"},
        {"<p>x</p class=\"a>b\">", "{S[p]T[x]E[p]}"},
        {"</a/>", "{E[a]}"},
        {"<!doctype html>", "{DT[html||]}"},
    });
}

// Values in Shift_JIS: a lead byte takes the byte after it, so a quote or ">" there does not end
// the value; half-width katakana stand alone.
TEST(HtmlParser, ShiftJisValues) {
    RunParseCases({
        // "日本" in a quoted value and in text
        {"<a t=\"\x93\xfa\x96\x7b\">\x93\xfa</a>", "{S[a|t=\x93\xfa\x96\x7b]T[\x93\xfa]E[a]}"},
        // "ソ表" end in the byte 0x5C, a backslash on its own
        {"<a t='\x83\x5c\x95\x5c'>", "{S[a|t=\x83\x5c\x95\x5c]}"},
        {"<a t=\"\x82\">x\">", "{S[a|t=\x82\">x]}"},
        {"<a t='\x82'x'>", "{S[a|t=\x82'x]}"},
        {"<a t=\x82\x60z>", "{S[a|t=\x82\x60z]}"},  // "Ａz" unquoted
        {"<a t=\x82>x>", "{S[a|t=\x82>x]}"},
        {"<a t=\xb1\xb2\xb3 u='\xb6\xb7'>", "{S[a|t=\xb1\xb2\xb3|u=\xb6\xb7]}"},
        {"<a t=\"\x82", "{!11105"},
        // Trimming never splits a character: a blank after a lead byte is its second byte.
        {"<a t=\" x\x82 \t\">", "{S[a|t=x\x82 ]}"},
        {"<a t=\x82 >", "{S[a|t=\x82 ]}"},
        // Text is read byte by byte: a "<" after a lead byte still opens markup.
        {"\x82<b>", "{T[\x82]S[b]}"},
    });
}

TEST(HtmlParser, EveryErrorCode) {
    RunParseCases({
        {"a<", "{T[a]!11104"},
        {"<", "{!11104"},
        {"<a", "{!11104"},
        {"<a ", "{!11104"},
        {"<1a>", "{!11104"},
        {"<a\x82>", "{!11104"},
        {"</>", "{!11104"},
        {"x</a", "{T[x]!11104"},
        {"<a b=x", "{!11104"},
        {"<a b='x>", "{!11105"},
        {"<a b", "{!11105"},
        {"<a b=", "{!11105"},
        {"<a =x>", "{!11105"},
        {"</b c='>", "{!11105"},
        {"</b c", "{!11105"},
        {"<?xml version='1.0?>", "{!11105"},
        {"<?php echo 1 ?>", "{!11106"},
        {"<?XML version='1.0'?>", "{!11106"},
        {"<?", "{!11106"},
        {"<!ELEMENT x>", "{!11107"},
        {"<!>", "{!11107"},
        {"<!", "{!11107"},
        {"<!-x-->", "{!11108"},
        {"<!-- never closed", "{!11108"},
        {"<!-- one dash - >", "{!11108"},
        {"<![CDATA[never closed]]", "{!11109"},
        {"<![CDATX[x]]>", "{!11109"},
        {"<![ CDATA [x]]>", "{!11109"},
        {"<![CDATA", "{!11109"},
        {"<!DOCTYPE>", "{!11110"},
        {"<!DOCTYPE html", "{!11110"},
        {"<!DOCTYPE html \"unclosed>", "{!11110"},
        {"<!DOCTYPE html [ <!ENTITY x 'y'>", "{!11110"},
        {"<!DOCTYPE html [] x>", "{!11110"},
        {"<?xml version='1.0'>", "{!11111"},
        {"<?xml version='1.0'? >", "{!11111"},
        {"<?xml version='1.0' foo?>", "{!11111"},
        {"<?xml version=?>", "{!11111"},
        {"<?xml ?>", "{!11112"},
        {"<?xml encoding='x'?>", "{!11112"},
        {"<?xml version=''?>", "{!11112"},
        // Events before the fault stay sent; the document end is not.
        {"<b>x</b><!x>", "{S[b]T[x]E[b]!11107"},
    });
}

TEST(HtmlParser, AZeroAnswerEndsTheWalk) {
    struct StopCase {
        std::string input;
        int32_t stopAt;
        std::string events;
    } cases[] = {
        {"a<b>c", 1, "{"},               // document start: nothing more, not even the end
        {"a<b>c", 2, "{T[a]}"},          // text: the rest is not read
        {"a<b>c", 3, "{T[a]S[b]}"},      // start tag
        {"<br/>x", 2, "{S[br]}"},        // a self-closing tag sends no end tag then
        {"<br/>x", 3, "{S[br]E[br]}"},
        {"<!--c-->x", 2, "{C[c]}"},
        {"<![CDATA[c]]>x", 2, "{D[c]}"},
        {"<!DOCTYPE h>x", 2, "{DT[h||]}"},
        {"<?xml version='1'?>x", 2, "{X[1||]}"},
    };
    for (const StopCase& c : cases) EXPECT_EQ(TokenizeToEvents(c.input, c.stopAt), c.events) << c.input;
}

TEST(HtmlParser, HandlersBySlot) {
    HHtmlParser parser;
    HEventRecorder recorder;
    parser.SetHandler(HHtmlParser::kEndTag, &recorder);
    parser.SetHandler(HHtmlParser::kText, &recorder);
    parser.SetHandler(9, &recorder);  // outside the slots: ignored
    EXPECT_EQ(parser.GetHandler(HHtmlParser::kEndTag), &recorder);
    EXPECT_EQ(parser.GetHandler(HHtmlParser::kStartTag), nullptr);
    EXPECT_EQ(parser.GetHandler(-1), nullptr);
    EXPECT_EQ(parser.GetHandler(9), nullptr);
    HString text("<!--c--><b>x</b>");
    HStringInputIterator input(text);
    parser.Parse(nullptr, input);
    EXPECT_EQ(recorder.events, "T[x]E[b]");  // skipped events count as accepted
}

// Deep nesting costs no stack: a DOCTYPE subset of many brackets, and many open tags.
TEST(HtmlParser, DeepInputWithoutRecursion) {
    const size_t n = 200000;
    std::string subset = "<!DOCTYPE x " + std::string(n, '[') + std::string(n, ']') + ">y";
    EXPECT_EQ(TokenizeToEvents(subset), "{DT[x||]T[y]}");
    std::string unclosed = "<!DOCTYPE x " + std::string(n, '[') + ">";
    EXPECT_EQ(TokenizeToEvents(unclosed), "{!11110");
    std::string tags;
    for (size_t i = 0; i < n / 4; ++i) tags += "<b>";
    EXPECT_EQ(TokenizeToEvents(tags).size(), 2 + 4 * (n / 4));
}

// Well-formed documents give the events python3's html.parser gives.
TEST(HtmlParser, WellFormedInputMatchesPythonHtmlParser) {
    const std::vector<std::string> documents = {
        "<p>hello <b>world</b></p>",
        "<a href=\"http://example.com/?q=1\" title=\"t\">link</a> after",
        "<br/><hr />text",
        "<input type=\"checkbox\" checked disabled>",
        "<td nowrap width=\"100\">x</td>",
        "<div class=a id=b>x</div>",
        "<p title='single \"quoted\"'>x</p>",
        "<a title=\"1 > 0\">x</a>",
        "<ul><li>a</li><li>b</li></ul>",
        "<table border=\"1\"><tr><td>a</td><td>b</td></tr></table>",
        "<!-- a comment -->text<!---->",
        "<![CDATA[raw <b> text]]>after",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><html></html>",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><root/>",
        "<span title=\"\x93\xfa\x96\x7b\x8c\xea\">\x93\xfa\x96\x7b</span>",  // "日本語", "日本"
        "<p title=\"\x83\x5c\x95\x5c\">\x83\x5c</p>",                        // "ソ表", "ソ"
        "<p title=\"\xb1\xb2\xb3\">\xb6\xb7</p>",                             // half-width katakana
        "<font color=\"#ff0000\" size=\"+1\">red</font>",
        "line one\nline two<br>\n<b\nclass=\"x\">y</b>",
    };
    TempFolder folder;
    std::string list;
    static const char kHex[] = "0123456789abcdef";
    for (const std::string& d : documents) {
        for (unsigned char c : d) {
            list += kHex[c >> 4];
            list += kHex[c & 15];
        }
        list += "\n";
    }
    WriteFileBytes(folder / "documents", list);
    std::string script = std::string(std::getenv("WEBDB_SOURCE_DIR")) + "/tests/script/html_parser_oracle.py";
    FILE* p = popen(("/usr/bin/python3 " + script + " " + (folder / "documents")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> expected;
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
        std::string hex(line), bytes;
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        expected.push_back(bytes);
    }
    ASSERT_EQ(pclose(p), 0) << "python3 is needed";
    ASSERT_EQ(expected.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(TokenizeToEvents(documents[i]), expected[i]) << documents[i];
}
