// The rich-text object: "View" writes stored rich text with links in its text, "ViewAs" writes
// a text as it is, "Sanitize" answers the filtered text, "GetText" the plain text; and the object
// reached from a template as $Command.RichText.
#include "script/html_viewer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pages/page_objects.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "tests/script/test_system.h"
#include "tests/support/temp_folder.h"
#include "tktools/args.h"

namespace {

struct Answer {
    std::string written;
    int32_t type;
    std::string text;
};

// The page output of the interpreter's request.
HResponse& Page() { return GetScript().Output(); }

// Calls the method with the arguments and takes what it wrote out of the page buffer.
Answer Call(const char* method, const std::vector<std::string>& arguments) {
    Page().ResetOutput();
    Page().BeginOutputBuffering(true, 0);
    HArgs args;
    for (const std::string& a : arguments) {
        HValue v;
        v.SetString(a.data(), static_cast<int32_t>(a.size()));
        args.Add(v);
    }
    const HValue& result = GetRichTextCommand().Call(method, args);
    Answer answer{Page().GetPageText(), result.GetType(), result.AsString()};
    Page().ResetOutput();
    return answer;
}

class RichText : public ::testing::Test {
protected:
    // The object writes to the page of the request the interpreter runs for: this server's.
    void SetUp() override {
        GetScript().m_system = nullptr;
        GetScript().m_server = &server;
        server.SetProgramFileName("db");
        SetSpaceAsNbsp(true);
    }
    void TearDown() override { GetScript().m_server = nullptr; }
    HServer server;
};

const std::string kNbsp = "&nbsp;";

}  // namespace

TEST_F(RichText, View) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"<p>see http://example.com/x?a=1&b=2 now</p>",
         "<p>see <a href=\"http://example.com/x?a=1&b=2\">http://example.com/x?a=1&b=2</a> now</p>"},
        {"<a href=\"http://example.com/\">http://example.com/</a>", "<a href=\"http://example.com/\">http://example.com/</a>"},
        {"<A HREF=\"#\">in <b>http://a/</b></A> http://b/",
         "<A HREF=\"#\">in <b>http://a/</b></A> <a href=\"http://b/\">http://b/</a>"},
        {"write to a@example.com.", "write to <a href=\"mailto:a@example.com.\">a@example.com.</a>"},
        {"a  b", "a  b"},                                   // blanks stay blanks
        {"a\tb", "a" + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + "b"},  // tabs expand
        {"a\r\nb\nc", "abc"},                                // line feeds are left out
        {"1 > 0 \"q\" &amp; &lt;", "1 &gt; 0 &quot;q&quot; &amp; &lt;"},
        {"<input checked title='say \"hi\"'>", "<input checked=\"checked\" title=\"say &quot;hi&quot;\">"},
        {"<br/>", "<br></br>"},
        {"<a title=\"\x82\"x\">y</a>", "<a title=\"\x82&quot;x\">y</a>"},
        {"<!--c--><!DOCTYPE x><?xml version=\"1\"?><![CDATA[d]]>t", "t"},
        {"</a>http://x/", "</a><a href=\"http://x/\">http://x/</a>"},
        // Malformed: what comes before the fault is written, and the answer is still true.
        {"<b>x</b><!x>y", "<b>x</b>"},
        // No filtering: stored text must have been sanitized.
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
    };
    for (const auto& c : cases) {
        Answer a = Call("View", {c.text});
        EXPECT_EQ(a.written, c.written) << c.text;
        EXPECT_EQ(a.type, kValueLong) << c.text;
        EXPECT_EQ(a.text, "1") << c.text;
        EXPECT_TRUE(GetSpaceAsNbsp());
    }
    Answer empty = Call("view", {""});
    EXPECT_EQ(empty.written, "<br>\n");
    EXPECT_EQ(empty.type, kValueUndef);
}

TEST_F(RichText, ViewAsSanitizeAndGetText) {
    Answer a = Call("ViewAs", {"<script>alert(1)</script>"});
    EXPECT_EQ(a.written, "<script>alert(1)</script>");
    EXPECT_EQ(a.type, kValueUndef);

    a = Call("Sanitize", {"<b onclick=\"x()\">y</b><script>z</script>"});
    EXPECT_EQ(a.written, "");
    EXPECT_EQ(a.type, kValueString);
    EXPECT_EQ(a.text, "<b>y</b>");
    EXPECT_EQ(Call("Sanitize", {"<!-- open"}).type, kValueUndef);
    EXPECT_EQ(Call("Sanitize", {""}).type, kValueUndef);

    a = Call("GetText", {"<p>a</p>"});
    EXPECT_EQ(a.type, kValueString);
    EXPECT_EQ(a.text, "a");

    for (const char* method : {"View", "ViewAs", "Sanitize", "GetText", "Other"}) {
        Answer none = Call(method, {});
        EXPECT_EQ(none.written, "") << method;
        EXPECT_EQ(none.type, kValueUndef) << method;
    }
    EXPECT_EQ(Call("Other", {"<b>x</b>"}).type, kValueUndef);
}

TEST_F(RichText, GetText) {
    struct Case {
        std::string html;
        std::string text;
    } cases[] = {
        {"<p>a</p><br><p>b</p>", "a\n\nb"},
        {"<p>a</p><p>b</p>", "a\nb"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        {"<table><tr><td>a</td></tr><tr><td>b</td></tr></table>", "a\nb"},
        {"<TABLE border=1><TR><TH>h</TH><TD>d</TD></TR></TABLE>", "h d"},
        {"&amp;lt;", "&lt;"},  // the references are read once, in their order
        {"a&nbsp;b&lt;c&gt;d&quot;e&amp;f", "a b<c>d\"e&f"},
        {"<p>a<b>b</b>c</p>", "abc"},  // inline markup leaves no line break
        {"<p>a<span class=\"x\">b</span><font\ncolor=red>c</font></p>", "abc"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"line1<br>line2<BR />line3<hr>line4<hr size=\"1\">line5", "line1\nline2\nline3\nline4\nline5"},
        // White space between words stays one, whatever markup or line break stands there.
        {"a\r\nb", "a b"},
        {"keep <b>me</b>", "keep me"},
        {"<p>keep\nme</p>", "keep me"},
        {"<i>a</i> <i>b</i>\n<span>c</span>", "a b c"},
        {"<p>\nx\n</p>", "x"},
        // A line break between two double-byte characters joins them: "日本" + "語", "日本" + "a"
        {"\x93\xfa\x96\x7b\r\n\x8c\xea", "\x93\xfa\x96\x7b\x8c\xea"},
        {"\x93\xfa\x96\x7b\na", "\x93\xfa\x96\x7b a"},
        {"<div>a</div>b", "a\nb"},
        {"x<div>a</div>", "x\na"},
        {"<p> </p>x<div>\n</div>", "x"},  // empty blocks go
        {"<h1>Title</h1>text", "Title\ntext"},
        {"<p>a <br> b</p>", "a\nb"},
        {"<unknown>x</unknown> y", "xy"},
        {"no markup", "no markup"},
        {"", ""},
        // Shift_JIS text between blocks: "日本" then "語"
        {"<p>\x93\xfa\x96\x7b</p><p>\x8c\xea</p>", "\x93\xfa\x96\x7b\n\x8c\xea"},
    };
    for (const auto& c : cases) {
        HString out;
        HtmlToText(HString(c.html.data(), static_cast<int32_t>(c.html.size())), out);
        EXPECT_EQ(std::string(out.GetText(), static_cast<size_t>(out.GetLength())), c.text) << c.html;
    }
}

TEST_F(RichText, TemplatesReachItAsCommandRichText) {
    testsys::TestServer server;
    testsys::ResetTemplateState(server);
    testsys::CommandSystem system;
    TempFolder folder;
    std::ofstream(folder / "page.html", std::ios::binary)
        << "'$s = $Command.RichText.Sanitize \"<b onmouseover=x>see http://a/</b><script>y</script>\"\n"
           "'$Command.richtext.view $s\n"
           "|\n"
           "'$t = $Command.RichText.GetText \"<p>a</p><p>b</p>\"\n"
           "$t|\n";
    testsys::RunResult r = testsys::RunPage(server, system, folder.path().string(), "page.html");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "<b>see <a href=\"http://a/\">http://a/</a></b>|\na\nb|\n");
    testsys::ResetTemplateState(server);
}
