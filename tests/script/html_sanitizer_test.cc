// The rich-text sanitizer: what it keeps, drops and repairs, URLs read as a browser reads them,
// end tags that cannot reach the page's own elements, and a second pass that changes nothing.
#include "script/html_sanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The filtered text, or "!" when Sanitize answered 0 (the output is then empty).
std::string Filter(HHtmlSanitizer& sanitizer, const std::string& html) {
    HString text(html.data(), static_cast<int32_t>(html.size()));
    int32_t ok = sanitizer.Sanitize(text);
    const HString& out = sanitizer.GetOutput();
    if (!ok) return out.IsEmpty() ? "!" : "! with output " + std::string(out.GetText());
    return std::string(out.GetText(), static_cast<size_t>(out.GetLength()));
}

std::string Filter(const std::string& html) {
    HHtmlSanitizer sanitizer;
    return Filter(sanitizer, html);
}

struct SanitizeCase {
    std::string input;
    std::string output;
};

// Each case, and its output filtered again, which must give the output unchanged.
void RunSanitizeCases(const std::vector<SanitizeCase>& cases) {
    for (const SanitizeCase& c : cases) {
        std::string once = Filter(c.input);
        EXPECT_EQ(once, c.output) << "input: " << c.input;
        if (once != "!" && !once.empty()) {
            EXPECT_EQ(Filter(once), once) << "second pass of: " << c.input;
        }
    }
}

std::string Link(const std::string& href) { return "<a href=\"" + href + "\">x</a>"; }

}  // namespace

TEST(HtmlSanitizer, ElementsKeptAndDropped) {
    RunSanitizeCases({
        {"<script>alert(1)</script>after", "after"},
        {"before<script>alert(1)", "before"},
        {"<SCRIPT>a</script>b", "b"},
        {"<object><object>x</object>y</object>z", "z"},
        {"<img src=\"x.png\">a<input type=\"text\">b<link rel=\"x\">c<meta name=\"y\">d", "abcd"},
        {"<iframe src=\"x\"></iframe><style>b{}</style><svg><b>s</b></svg>t", "t"},
        {"<foo/>x", "x"},
        {"<br/>", "<br></br>"},
        {"<br>", "<br>"},
        {"<p align=center>a<B>b</B></p>", "<p align=\"center\">a<B>b</B></p>"},
        {"<div><b><i>x", "<div><b><i>x</i></b></div>"},
        {"a < b", "a &lt; b"},
        {"<a title=\"x < y\">t</a>", "<a title=\"x &lt; y\">t</a>"},
        {"<!-- c --><![CDATA[d]]><!DOCTYPE html><?xml version=\"1.0\"?>e", "e"},
        {"<table><td nowrap=\"NOWRAP\">x</td></table>", "<table><td nowrap>x</td></table>"},
        {"<p foo>x</p>", "<p foo=\"\">x</p>"},
    });
}

TEST(HtmlSanitizer, AttributeNames) {
    RunSanitizeCases({
        {"<b onclick=\"x()\" ONMOUSEOVER=y id=\"i\" name=\"n\" data-x=\"1\" dynsrc=\"d\" xml:lang=\"ja\" "
         "XML:LANG=\"en\" xlink:href=\"y\" class=\"c\">t</b>",
         "<b xml:lang=\"ja\" XML:LANG=\"en\" class=\"c\">t</b>"},
    });
}

TEST(HtmlSanitizer, StyleValues) {
    RunSanitizeCases({
        {"<span style=\"color:red\">x</span>", "<span style=\"color:red\">x</span>"},
        {"<span style=\"width:expression(alert(1))\">x</span>", "<span>x</span>"},
        {"<span style=\"background:url(x.png)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:URL(x.png)\">x</span>", "<span>x</span>"},
        {"<span style=\"ex/**/pression(1)\">x</span>", "<span>x</span>"},
        {"<span style=\"ex/*\n*/pression(1)\">x</span>", "<span>x</span>"},
        {"<span style=\"ur//**/*x*/l(x)\">x</span>", "<span>x</span>"},  // comments meet after a removal
        {"<span style=\"ex\\pression(1)\">x</span>", "<span>x</span>"},
        {"<span style=\"ex\x01pression(1)\">x</span>", "<span>x</span>"},
        // "ｅｘｐｒｅｓｓｉｏｎ" and "ＵＲＬ" in full-width letters
        {"<span style=\"width:\x82\x85\x82\x98\x82\x90\x82\x92\x82\x85\x82\x93\x82\x93\x82\x89\x82\x8f\x82\x8e(1)\">x</span>",
         "<span>x</span>"},
        {"<span style=\"\x82\x74\x82\x71\x82\x6b(x)\">x</span>", "<span>x</span>"},
        {"<span style=\"position:fixed\">x</span>", "<span>x</span>"},
        {"<span style=\"-moz-binding:x\">x</span>", "<span>x</span>"},
        {"<span style=\"a:javascript:x\">x</span>", "<span>x</span>"},
        {"<span style=\"color:red/*c*/;b:c\">x</span>", "<span style=\"color:red;b:c\">x</span>"},
        // Every "&" reaches the CSS as written; quotes and angle brackets as references.
        {"<span style='font-family:\"MS\"; a:b&c &amp;d &lt;'>x</span>",
         "<span style=\"font-family:&quot;MS&quot;; a:b&amp;c &amp;d &lt;\">x</span>"},
        {"<span style=\"a:u&#114;l(x)\">x</span>", "<span style=\"a:u&amp;#114;l(x)\">x</span>"},
        // The functions that fetch an image without "url", in any case, prefixed, split by a
        // comment or an escape; a word that only looks alike stays.
        {"<span style=\"background-image:image-set(&quot;//ev.il/a.png&quot; 1x)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:-webkit-image-set('//ev.il/a.png' 1x)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:IMAGE-SET('a' 1x)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:cross-fade('//ev.il/a', 'b' 50%)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:-webkit-cross-fade('a','b',50%)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:-moz-element(#secret)\">x</span>", "<span>x</span>"},
        {"<span style=\"background:ele/**/ment(#secret)\">x</span>", "<span>x</span>"},
        {"<span style=\"list-style:image('//ev.il/a.png')\">x</span>", "<span>x</span>"},
        {"<span style=\"list-style:im\\age('a')\">x</span>", "<span>x</span>"},
        {"<span style=\"background:src('//ev.il/a.png')\">x</span>", "<span>x</span>"},
        {"<span style=\"font-family:element; list-style-image:none\">x</span>",
         "<span style=\"font-family:element; list-style-image:none\">x</span>"},
    });
}

// Relative addresses and listed schemes stay. The scheme is read as a browser reads it:
// references of every form decoded, tab, CR and LF removed anywhere, leading blanks and control
// bytes dropped.
TEST(HtmlSanitizer, UrlSchemes) {
    struct UrlCase {
        std::string href;
        bool kept;
    } cases[] = {
        {"http://example.com/?a=1&b=2", true},
        {"HTTPS://example.com/", true},
        {"mailto:a@example.com", true},
        {"ftp://x/", true},
        {"wais://x/", true},
        {"page.html", true},
        {"//example.com/x", true},
        {"&#x68;ttp://example.com/", true},
        {"http://x/&#x0;", true},                 // after the scheme
        {"javascript&amp;colon;alert(1)", true},  // decoded once: "&colon;" stays text
        {"page.html?t=12:00", false},             // the text before the first ":" is no scheme
        {"javascript:alert(1)", false},
        {"JaVaScRiPt:alert(1)", false},
        {" javascript:alert(1)", false},
        {"&nbsp;javascript:alert(1)", false},
        {"\x01\x02 javascript:alert(1)", false},
        {"&#1;javascript:alert(1)", false},
        {"&#32;javascript:alert(1)", false},
        {"jav&#97;script:alert(1)", false},
        {"&#106;avascript:alert(1)", false},
        {"&#106avascript:alert(1)", false},
        {"&#0000106;avascript:alert(1)", false},
        {"&#x6A;avascript:alert(1)", false},
        {"&#X6a;avascript:alert(1)", false},
        {"&#x6aavascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"java&#9;script:alert(1)", false},
        {"java&#x0A;script:alert(1)", false},
        {"java&#13script:alert(1)", false},
        {"java&Tab;script:alert(1)", false},
        {"java&NewLine;script:alert(1)", false},
        {"javascript&colon;alert(1)", false},
        {"javascript&#58;alert(1)", false},
        {"javascript&#x3a;alert(1)", false},
        {"javascript&#58alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ht&#x0;tp://example.com/", false},        // a reference no browser reads as ASCII
        {"ht&#99999999999;tp://example.com/", false},
        {"&unknown;http://example.com/", false},
    };
    for (const UrlCase& c : cases) {
        std::string out = Filter(Link(c.href));
        if (c.kept)
            EXPECT_NE(out, "<a>x</a>") << c.href;
        else
            EXPECT_EQ(out, "<a>x</a>") << c.href;
    }
    RunSanitizeCases({
        {"<a href=\"http://x/?a=<b>\">x</a>", "<a href=\"http://x/?a=&lt;b&gt;\">x</a>"},
        {"<table><td background=\"javascript:x\">c</td></table>", "<table><td>c</td></table>"},
        {"<blockquote cite=\"vbscript:x\" CITE=\"http://x/\">q</blockquote>",
         "<blockquote CITE=\"http://x/\">q</blockquote>"},
        {"<a href=\"http://ok/\" HREF=\"javascript:x\">x</a>", "<a href=\"http://ok/\">x</a>"},
    });
}

// A value cannot end a raw-text element (NOSCRIPT, NOFRAMES) early, nor leave its quotes.
TEST(HtmlSanitizer, AttributeValuesStayInside) {
    RunSanitizeCases({
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>",
         "<noscript><p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></p></noscript>"},
        {"<noframes><b title='</noframes><script>alert(1)</script>'>x</b></noframes>",
         "<noframes><b title=\"&lt;/noframes&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">x</b></noframes>"},
        {"<a title='\"onmouseover=\"alert(1)'>x</a>", "<a title=\"&quot;onmouseover=&quot;alert(1)\">x</a>"},
        // A lead byte before a quote takes it, and the value is written whole between quotes.
        {"<a title=\"\x82\">x\" href=\"javascript:y\">z</a>",
         "<a title=\"\x82&quot;&gt;x\">z</a>"},
        // The value keeps the byte after a lead byte, so the written quote ends it again.
        {"<a title=\"x\xeb\n\n\">y</a>", "<a title=\"x\xeb\n\">y</a>"},
        {"<span style=\"a:b\x82/**/*/\">x</span>", "<span style=\"a:b\x82/**/*/\">x</span>"},
    });
}

// End tags reach only what the text itself opened.
TEST(HtmlSanitizer, EndTags) {
    RunSanitizeCases({
        {"</div></td></table>x", "x"},
        {"<b>x</i>y</b>", "<b>xy</b>"},
        {"<div><b>x</div>y", "<div><b>x</b></div>y"},
        {"<div><span><b>x</DIV>", "<div><span><b>x</b></span></DIV>"},
        {"<p>a</p></p>", "<p>a</p>"},
        {"</p>x", "x"},
        {"<ul><li>a</li></li></ul></ul>", "<ul><li>a</li></ul>"},
        {"<p>a<p>b</p></p></p>", "<p>a<p>b</p></p>"},
        {"<table><td>x</td></td>", "<table><td>x</td></table>"},
        {"<table><tr><td>x</table>", "<table><tr><td>x</td></table>"},
        {"<br></br></img>", "<br></br>"},
        {"<b><script></b></script>c</b>", "<b>c</b>"},
    });
}

TEST(HtmlSanitizer, EmptyCellsArePadded) {
    RunSanitizeCases({
        {"<table><tr><td></td><th> \n</th></tr></table>",
         "<table><tr><td>&nbsp;</td><th>&nbsp;</th></tr></table>"},
        {"<table><td><br></td>", "<table><td><br></td></table>"},
        {"<table><td><b></b></td>", "<table><td><b></b></td></table>"},
        // untracked elements are no children
        {"<table><td><p></p></td>", "<table><td><p></p>&nbsp;</td></table>"},
        {"<table><td><script>x</script></td>", "<table><td>&nbsp;</td></table>"},
        {"<table><td>x</td>", "<table><td>x</td></table>"},
        {"<table><tr><td>", "<table><tr><td>&nbsp;</td></table>"},  // also when closed at the end
    });
}

// Markup as pasted pages and browsers' editors write it is read as a browser reads it and
// filtered, not refused: unquoted values with parentheses and slashes, bare attributes, names
// of other bytes (dropped), stray slashes, attributes of end tags, DOCTYPE in any case.
TEST(HtmlSanitizer, ReadAsBrowsersReadIt) {
    RunSanitizeCases({
        {"<p>f</p><a href=x title=a(1)>t</a>", "<p>f</p><a href=\"x\" title=\"a(1)\">t</a>"},
        {"<img src=x onerror=alert(1)>after", "after"},
        {"<b onmouseover=alert(1)>x</b>", "<b>x</b>"},
        {"<a href=javascript:alert(1)>x</a>", "<a>x</a>"},
        {"<a href=http://ok/a?b=1&c=2>x</a>", "<a href=\"http://ok/a?b=1&c=2\">x</a>"},
        {"<a href=x/>y</a>", "<a href=\"x/\">y</a>"},
        {"<a title=a\"b<c>x</a>", "<a title=\"a&quot;b&lt;c\">x</a>"},
        {"<table><td nowrap><hr noshade/>", "<table><td nowrap><hr noshade=\"\"></hr></td></table>"},
        {"<b (click)=f() @x=y title=t>x</b>", "<b title=\"t\">x</b>"},
        {"<i/ >x</i >", "<i>x</i>"},
        {"<!doctype html><p>x</p class=y>", "<p>x</p>"},
    });
}

// Table parts reach no table but one the text opened: outside it they are dropped, content kept.
TEST(HtmlSanitizer, TablePartsOnlyInsideATable) {
    RunSanitizeCases({
        {"a</td><td>b<tr><th>c", "abc"},
        {"<caption>x</caption><col><colgroup><tbody><thead><tfoot>y", "xy"},
        {"<table><tr><td>a</td></tr></table><td>b</td>", "<table><tr><td>a</td></tr></table>b"},
        {"<table><tr><td><table><td>x</table><td>y", "<table><tr><td><table><td>x</td></table><td>y</td></td></table>"},
    });
}

TEST(HtmlSanitizer, MalformedOrEmptyGivesNothing) {
    RunSanitizeCases({
        {"", "!"},
        {"<!-- unterminated", "!"},
        {"x<b y='z>", "!"},
        {"<%= x %>", "!"},
        {"<b>ok</b><!x>", "!"},
    });
}

TEST(HtmlSanitizer, EachCallStartsAnew) {
    HHtmlSanitizer sanitizer;
    EXPECT_EQ(Filter(sanitizer, "<div><script>x"), "<div></div>");
    EXPECT_EQ(Filter(sanitizer, "<b>y</b>"), "<b>y</b>");
    EXPECT_EQ(Filter(sanitizer, "<!--"), "!");
    EXPECT_EQ(Filter(sanitizer, "<p>z</p></p>"), "<p>z</p>");
}

// Linear in the input: many end tags of names not open, and deep nesting closed at the end.
TEST(HtmlSanitizer, LargeInputs) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "<b>";
    for (int i = 0; i < 100000; ++i) many += "</i>";
    std::string out = Filter(many);
    EXPECT_EQ(out.size(), 100000u * 7u);
    EXPECT_EQ(out.substr(out.size() - 8), "</b></b>");
}

// What was wrong, for the words beside a refused field.
TEST(HtmlSanitizer, RefusalKeepsTheTokenizersCode) {
    const struct {
        const char* html;
        HErrorCode code;
    } cases[] = {{"x<b y='z>", HErrorCode::kHtmlAttribute},
                 {"<!-- open", HErrorCode::kHtmlComment},
                 {"<?php x ?>", HErrorCode::kHtmlProcessingInstruction},
                 {"<b", HErrorCode::kHtmlTag},
                 {"", HErrorCode::kHtmlTag}};
    HHtmlSanitizer sanitizer;
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizer.Sanitize(c.html), 0) << c.html;
        EXPECT_EQ(sanitizer.GetError(), c.code) << c.html;
    }
}
