// The HTML writing functions against golden bytes written out by hand: the escaping flags, CSV
// cells with and without the system's line break, attributes, input words and options, texts
// with automatic links (line breaks, URLs, mail addresses, the program's own address, blanks
// and tabs, the old browser that keeps them) and the lightbox script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "script/html_writer.h"
#include "script/script.h"
#include "server/server.h"
#include "server/system.h"
#include "tests/script/fresh_run.h"
#include "tktools/cfxstring.h"

namespace {

const std::string kNbspEntity = "&nbsp;";

// Repeats the entity so that an expected text can give a tab's width as a number: a tab at column
// 3 runs to column 8, which is Nbsp(5).
std::string Nbsp(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += kNbspEntity;
    return s;
}

// The page output of the interpreter's request.
HResponse& Out() { return GetScript().Output(); }

// Gives each test its own HServer and sets up the state that the writing functions read from
// outside their arguments: the script's server and system pointers, the blank setting and a
// buffered page. SetUp has to put all of it in place before a body prints, because no writer is
// handed a page.
class HtmlWriter : public ::testing::Test {
protected:
    // The writers write to the page of the request the interpreter runs for: this server's.
    void SetUp() override {
        // Tests start with no system object. The "no system" CSV case depends on this.
        GetScript().m_system = nullptr;
        GetScript().m_server = &server;
        // The name that text links take as the program's own address: "db?page=DBView&did=3"
        // becomes a link because of it, while "db is here" lacks the question mark and stays text.
        server.SetProgramFileName("db");
        SetSpaceAsNbsp(true);
        Out().BeginOutputBuffering(true, 0);
    }
    // The blank setting outlives the fixture, so a test that turned it off must not pass that on
    // to the next one. The server is a member and dies with the fixture, so the script must not
    // keep its pointer.
    void TearDown() override {
        SetSpaceAsNbsp(true);
        GetScript().m_server = nullptr;
    }

    // The page text written by the body, taken out of the buffer.
    static std::string Written(const std::function<void()>& body) {
        // Drops whatever an earlier body left, so that the answer holds this body's text alone.
        Out().ResetOutput();
        Out().BeginOutputBuffering(true, 0);
        body();
        // The text is copied out before the reset below empties the page. Buffering is then
        // started again so that the test can go on printing.
        std::string page = Out().GetPageText();
        Out().ResetOutput();
        Out().BeginOutputBuffering(true, 0);
        return page;
    }

    HServer server;
};

// One call and the bytes it must write. The label serves only the failure message. The body runs
// inside ExpectAll, before that returns, so a lambda may capture the test's locals by reference.
struct WriteCase {
    const char* what;
    std::function<void()> body;
    std::string expected;
};

void ExpectAll(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
        // Each case starts on an empty page, so its expected text never includes the case before
        // it. The last case's output stays in the buffer until the next reset.
        Out().ResetOutput();
        Out().BeginOutputBuffering(true, 0);
        c.body();
        EXPECT_EQ(Out().GetPageText(), c.expected) << c.what;
    }
}

TEST_F(HtmlWriter, EscapingFlagsAndRawText) {
    // Holds each character the flags could touch, then a CR LF pair and a lone CR. Escaping drops
    // the CR of the pair and keeps the lone one, giving "\n\r", while raw text loses both CRs. For
    // this text the first flag makes no difference, and the second turns the apostrophe into
    // &#39;.
    const std::string text = "<a href=\"x\">&'\r\n\rz";
    ExpectAll({
        {"neither", [&] { Out().PrintEscaped(text, false, false); }, "&lt;a href=&quot;x&quot;&gt;&amp;'\n\rz"},
        {"ampersand", [&] { Out().PrintEscaped(text, true, false); }, "&lt;a href=&quot;x&quot;&gt;&amp;'\n\rz"},
        {"apostrophe", [&] { Out().PrintEscaped(text, false, true); }, "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\n\rz"},
        {"both", [&] { Out().PrintEscaped(text, true, true); }, "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\n\rz"},
        {"raw", [&] { PrintRawText(text); }, "<a href=\"x\">&'\nz"},
    });
    // The old content must be gone afterwards: the function replaces its target and does not
    // append. Its result equals PrintEscaped with both flags off.
    HString target("old");
    HtmlEscapeToString(text, target);
    EXPECT_STREQ(target.GetText(), "&lt;a href=&quot;x&quot;&gt;&amp;'\n\rz");
}

// Quotes are doubled, and CR LF counts as one break, just as a lone LF does. The quotes around the
// cell are not written by PrintCsvValue; the caller adds them.
TEST_F(HtmlWriter, CsvValueWithoutASystemLineBreak) {
    // No system object at all, and one that has no line break of its own: the encoded one.
    ExpectAll({{"no system", [] { PrintCsvValue("say \"hi\"\r\nnext\n"); }, "say \"\"hi\"\"&#010;next&#010;"}});
    // Keeps HSystem's own FlushPageChunk, and the outcome must be the same as with no system at
    // all.
    HSystem plain;
    ExpectAll({{"system without", [] { PrintCsvValue("a\nb"); }, "a&#010;b"}});
}

// The application's system object ends the body chunk at each line break.
class ChunkingSystem : public HSystem {
public:
    // Closes the chunk that has been gathered so far and answers 1. With that answer no &#010; is
    // written for the break, as the chunks expected in the next test show.
    int32_t FlushPageChunk() override {
        Out().FlushBodyChunk();
        return 1;
    }
};

TEST_F(HtmlWriter, CsvValueWithTheSystemLineBreak) {
    ChunkingSystem system;
    // The opening quote is printed first and so lands in the first chunk. The three breaks then
    // close "one", "two" and an empty line, which makes three chunks. "three" and the closing
    // quote follow the last break, so they are still in the page text.
    Out().PutPageText("\"");
    PrintCsvValue("one \"x\"\r\ntwo\n\nthree");
    Out().PutPageText("\"");
    const HResponse& response = Out();
    // An assertion that stops the test, because the lines below index the chunks and would read
    // past the end if there were fewer.
    ASSERT_EQ(response.GetBodyChunks().size(), 3u);
    EXPECT_EQ(response.GetBodyChunks()[0], "\"one \"\"x\"\"");
    EXPECT_EQ(response.GetBodyChunks()[1], "two");
    EXPECT_EQ(response.GetBodyChunks()[2], "");
    EXPECT_EQ(response.GetPageText(), "three\"");
}

// The two integer writers differ at zero and below: PrintIntAttribute leaves the attribute out,
// whereas PrintIntValueAttribute writes 0 and -7 as values. An apostrophe may stay as it is
// because the values stand in double quotes. PrintChecked takes a nonzero number such as 2 as
// true.
TEST_F(HtmlWriter, AttributesAndTags) {
    ExpectAll({
        {"attribute", [] { PrintAttribute("title", "a<\"&'>"); }, " title=\"a&lt;&quot;&amp;'&gt;\""},
        {"attribute start and quote", [] { PrintAttributeStart("class"); PrintQuote(); }, " class=\"\""},
        {"int 12", [] { PrintIntAttribute("size", 12); }, " size=\"12\""},
        {"int 0", [] { PrintIntAttribute("size", 0); }, ""},
        {"int -3", [] { PrintIntAttribute("size", -3); }, ""},
        {"value", [] { PrintValueAttribute("x>y"); }, " value=\"x&gt;y\""},
        {"int value 0", [] { PrintIntValueAttribute(0); }, " value=\"0\""},
        {"int value -7", [] { PrintIntValueAttribute(-7); }, " value=\"-7\""},
        {"int value max", [] { PrintIntValueAttribute(2147483647); }, " value=\"2147483647\""},
        {"checked 0", [] { PrintChecked(0); }, ""},
        {"checked 2", [] { PrintChecked(2); }, " checked"},
        {"tags", [] { PrintTagOpen("td"); PrintTagClose(); PrintEndTag("td"); }, "<td></td>"},
    });
}

// Input tags are left without their ">" so that further attributes can follow. Numbers outside the
// listed kinds, here 6 and -1, fall back to text, and a numeric name of 0 writes no name. An
// option with a null text shows its value as the text and then has no value attribute.
TEST_F(HtmlWriter, InputWordsAndOptions) {
    ExpectAll({
        {"kind 0", [] { PrintInputTypeWord(kInputText); }, "<input type=text"},
        {"kind 1", [] { PrintInputTypeWord(kInputCheckbox); }, "<input type=checkbox"},
        {"kind 2", [] { PrintInputTypeWord(kInputRadio); }, "<input type=radio"},
        {"kind 3", [] { PrintInputTypeWord(kInputImage); }, "<input type=image"},
        {"kind 4", [] { PrintInputTypeWord(kInputFile); }, "<input type=file"},
        {"kind 5", [] { PrintInputTypeWord(kInputButton); }, "<input type=button"},
        {"kind 6", [] { PrintInputTypeWord(6); }, "<input type=text"},
        {"kind -1", [] { PrintInputTypeWord(-1); }, "<input type=text"},
        {"named", [] { PrintInputTag(kInputRadio, "r<\"1"); }, "<input type=radio name=\"r&lt;&quot;1\""},
        {"numbered", [] { PrintInputTagIntName(kInputFile, 17); }, "<input type=file name=\"17\""},
        {"numbered 0", [] { PrintInputTagIntName(kInputCheckbox, 0); }, "<input type=checkbox"},
        {"option", [] { PrintOption("v\"1", "A&B<", 1); }, "<option value=\"v&quot;1\" selected>A&amp;B&lt;\n"},
        {"option off", [] { PrintOption("v", "t", 0); }, "<option value=\"v\">t\n"},
        {"option no text", [] { PrintOption("x<", nullptr, 1); }, "<option selected>x&lt;\n"},
        {"option no text off", [] { PrintOption("x", nullptr, 0); }, "<option>x\n"},
    });
}

// The last argument set to 1 removes line breaks instead of writing <br>, but an empty text still
// gives one. The encoded break counts only in a text without any line feed, and a lone CR is never
// a break.
TEST_F(HtmlWriter, TextWithLinksLineBreaks) {
    ExpectAll({
        {"CR LF", [] { PrintTextWithLinks("one\r\ntwo", 0); }, "one<br>\ntwo"},
        {"encoded", [] { PrintTextWithLinks("one&#010;two&#010;three", 0); }, "one<br>\ntwo<br>\nthree"},
        // With a line feed present the encoded break is text.
        {"both", [] { PrintTextWithLinks("a&#010;b\r\nc", 0); }, "a&#010;b<br>\nc"},
        {"ends with a break", [] { PrintTextWithLinks("a\nb\n", 0); }, "a<br>\nb<br>\n"},
        {"empty lines", [] { PrintTextWithLinks("\n\nx", 0); }, "<br>\n<br>\nx"},
        {"no break", [] { PrintTextWithLinks("a\r\nb\nc", 1); }, "abc"},
        {"empty", [] { PrintTextWithLinks("", 1); }, "<br>\n"},
        {"one line", [] { PrintLineWithLinks("x", 0); }, "x<br>\n"},
        {"a lone CR", [] { PrintTextWithLinks("a\rb", 0); }, "a\rb"},
    });
}

TEST_F(HtmlWriter, TextWithLinksFindsUrlsAndMail) {
    ExpectAll({
        {"query with ampersand",
         [] { PrintTextWithLinks("see http://h.example/p?a=1&b=2 now", 0); },
         "see <a href=\"http://h.example/p?a=1&b=2\">http://h.example/p?a=1&b=2</a> now"},
        {"https in parentheses",
         [] { PrintTextWithLinks("(https://x.example/~u/)<b>", 0); },
         "(<a href=\"https://x.example/~u/\">https://x.example/~u/</a>)&lt;b&gt;"},
        {"mail at the end of a sentence",
         [] { PrintTextWithLinks("Write to info@example.com.", 0); },
         "Write to <a href=\"mailto:info@example.com.\">info@example.com.</a>"},
        {"mail before a URL",
         [] { PrintTextWithLinks("a@b.jp, http://c.jp", 0); },
         "<a href=\"mailto:a@b.jp,\">a@b.jp,</a> <a href=\"http://c.jp\">http://c.jp</a>"},
        {"user in a URL",
         [] { PrintTextWithLinks("http://u@h.jp", 0); },
         "<a href=\"http://u@h.jp\">http://u@h.jp</a>"},
        // 0x93 0xFA and 0x83 0x5C: a double-byte character right before the at sign, the
        // second one with a backslash as its second byte, which must not start a run.
        {"at sign after a double-byte character",
         [] { PrintTextWithLinks("\x93\xfa@example.com \x83\x5c@x.jp", 0); },
         "\x93\xfa@example.com \x83\x5c@x.jp"},
        {"scheme split by a double-byte character",
         [] { PrintTextWithLinks("\x82\x68ttp://x", 0); },
         "\x82\x68ttp://x"},
        {"own address",
         [] { PrintTextWithLinks("open db?page=DBView&did=3 please", 0); },
         "open <a href=\"db?page=DBView&did=3\">db?page=DBView&did=3</a> please"},
        {"own address without a question mark", [] { PrintTextWithLinks("db is here", 0); }, "db is here"},
        {"own address inside a URL",
         [] { PrintTextWithLinks("http://h/db?x", 0); },
         "<a href=\"http://h/db?x\">http://h/db?x</a>"},
        {"two links on two lines",
         [] { PrintTextWithLinks("http://a\nhttp://b", 0); },
         "<a href=\"http://a\">http://a</a><br>\n<a href=\"http://b\">http://b</a>"},
    });
}

TEST_F(HtmlWriter, ALoneQuestionMarkIsNoLinkWithoutAProgramName) {
    // With an empty name the own-address pattern would shrink to the question mark alone, and
    // "why?" would match it.
    server.SetProgramFileName("");
    ExpectAll({{"no name", [] { PrintTextWithLinks("why? because", 0); }, "why? because"}});
}

TEST_F(HtmlWriter, BlanksAndTabsByColumn) {
    ExpectAll({
        {"blank at column 0", [] { PrintTextWithLinks(" a", 0); }, "&nbsp;a"},
        {"single blank", [] { PrintTextWithLinks("a b", 0); }, "a b"},
        {"two blanks", [] { PrintTextWithLinks("a  b", 0); }, "a&nbsp; b"},
        {"three blanks", [] { PrintTextWithLinks("a   b", 0); }, "a&nbsp;&nbsp; b"},
        {"trailing blank", [] { PrintTextWithLinks("a ", 0); }, "a "},
        {"tab at 0", [] { PrintTextWithLinks("\ta", 0); }, Nbsp(8) + "a"},
        {"tab at 1", [] { PrintTextWithLinks("a\tb", 0); }, "a" + Nbsp(7) + "b"},
        {"tab at 3", [] { PrintTextWithLinks("abc\td", 0); }, "abc" + Nbsp(5) + "d"},
        {"tab at 7", [] { PrintTextWithLinks("abcdefg\th", 0); }, "abcdefg" + Nbsp(1) + "h"},
        {"tab at 8", [] { PrintTextWithLinks("abcdefgh\ti", 0); }, "abcdefgh" + Nbsp(8) + "i"},
        {"two tabs", [] { PrintTextWithLinks("a\t\tb", 0); }, "a" + Nbsp(7) + Nbsp(8) + "b"},
        // After a tab the column is 8: a single blank there stays a blank.
        {"blank after a tab", [] { PrintTextWithLinks("\t x", 0); }, Nbsp(8) + " x"},
        // Columns go on across links: the tab after "http://ab" stands at column 9, and after a
        // tab and an 8-byte link at column 16.
        {"tab after a link", [] { PrintTextWithLinks("http://ab\tc", 0); },
         "<a href=\"http://ab\">http://ab</a>" + Nbsp(7) + "c"},
        {"tab, link, tab", [] { PrintTextWithLinks("\thttp://a\tb", 0); },
         Nbsp(8) + "<a href=\"http://a\">http://a</a>" + Nbsp(8) + "b"},
        {"each line starts at column 0", [] { PrintTextWithLinks("ab\n cd", 0); }, "ab<br>\n&nbsp;cd"},
        {"escaping", [] { PrintTextWithLinks("<b>\"&'", 0); }, "&lt;b&gt;&quot;&amp;'"},
    });
}

TEST_F(HtmlWriter, BlanksStayWhenTheViewerTurnsThemOff) {
    // The setting covers blanks only. Tabs are still expanded: " a  b" takes 5 columns, which
    // leaves 3 entities up to column 8.
    SetSpaceAsNbsp(false);
    ExpectAll({{"off", [] { PrintTextWithLinks(" a  b\tc", 0); }, " a  b" + Nbsp(3) + "c"}});
}

// The browser test keeps its first answer for the process: the old browser is tried in a fresh
// run that starts with its user agent.
TEST_F(HtmlWriter, TheOldBrowserKeepsBlanksAndTabs) {
    // The first process only starts the second one, checks that it answered 0 and leaves. Without
    // the return it would go on to the expectation below with its own browser answer, which need
    // not be the old browser's.
    if (!IsFreshRun()) {
        EXPECT_EQ(RunTestFreshly({{"HTTP_USER_AGENT", "Mozilla/3.01 (Win95; I)"}}), 0);
        return;
    }
    // Neither the leading blanks nor the tabs are converted, yet the URL still becomes a link.
    ExpectAll({{"old browser", [] { PrintTextWithLinks("  a\tb http://x\ty", 0); },
                "  a\tb <a href=\"http://x\">http://x</a>\ty"}});
}

// The id is returned whether or not a script is written, so a caller can use the answer in either
// case.
TEST_F(HtmlWriter, LightboxScript) {
    HString id("img_12");
    // Off until the page asks for the lightbox script.
    EXPECT_EQ(Written([&] { EXPECT_STREQ(PrintLightboxScript("http://h/a.png", "t", id), "img_12"); }), "");
    // The request argument that switches the script on. It stays set for the rest of the test, so
    // the check for the switched-off state has to come before it.
    server.GetRequest().GetArgs().Add("tva_js_load_Lightbox.js").GetValue().SetLong(1);
    // An empty or null address writes nothing even when the script is switched on.
    EXPECT_EQ(Written([&] { PrintLightboxScript("", "t", id); }), "");
    EXPECT_EQ(Written([&] { PrintLightboxScript(nullptr, "t", id); }), "");
    // Both values go into JavaScript strings in single quotes, so they are escaped for JavaScript
    // and not for HTML: "&" stays, quotes and the backslash get a backslash, and CR LF becomes a
    // single \n. The "<" of "</script>" is written as \x3c, because the browser would otherwise
    // end the script element inside the title.
    EXPECT_EQ(Written([&] { PrintLightboxScript("http://h/p.png?a=1&b='2'", "Say \"hi\"\\\r\n</script>", id); }),
              "\n"
              "<script language=\"JavaScript\" type=\"text/javascript\">\n"
              "<!--\n"
              "tv_initLightBoximg_12 = function(){\n"
              "var tv_lightBoximg_12 = new tv_Lightbox({\n"
              "id: 'var tv_lightBoximg_12',\n"
              "dataSource: {tv_imgimg_12:{url:'http://h/p.png?a=1&b=\\'2\\'', "
              "title:'Say \\\"hi\\\"\\\\\\n\\x3c/script>'}}\n"
              "});\n"
              "}\n"
              "YAHOO.util.Event.on(window, 'load', tv_initLightBoximg_12);\n"
              "// -->\n"
              "</script>\n");
    // A null title becomes an empty string, and an id of digits alone is accepted because it only
    // ever follows a prefix, as in tv_lightBox7.
    EXPECT_EQ(Written([&] { PrintLightboxScript("u", nullptr, HString("7")); }),
              "\n<script language=\"JavaScript\" type=\"text/javascript\">\n<!--\n"
              "tv_initLightBox7 = function(){\nvar tv_lightBox7 = new tv_Lightbox({\nid: 'var tv_lightBox7',\n"
              "dataSource: {tv_img7:{url:'u', title:''}}\n});\n}\n"
              "YAHOO.util.Event.on(window, 'load', tv_initLightBox7);\n// -->\n</script>\n");
    // An id that could end the script or the statement writes no script at all.
    for (const char* bad : {"1');alert(1);//", "a b", "</script>", "x-y", "\x93\xfa"}) {
        // The id is also part of bare variable and function names, where no escaping could help:
        // "x-y" would read as a subtraction. The refused id still comes back unchanged.
        HString badId(bad);
        EXPECT_EQ(Written([&] { EXPECT_STREQ(PrintLightboxScript("http://h/a.png", "t", badId), bad); }), "") << bad;
    }
}

}  // namespace
