// The page helper "x": body tags, the program's URLs, escaping, the UTF-8 conversion (against
// python3's cp932 codec over every two-byte code), the forwarding front server's URLs and the
// value writers.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pages/page_objects.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/python_oracle.h"
#include "tktools/encoding.h"

namespace {

using pagetest::PageTest;

// Sets environment variables for one test and restores them after.
class ScopedEnv {
public:
    // Each old value is copied into a std::string before the variable changes, because setenv and
    // unsetenv may invalidate the pointer getenv returned. A null value in the list means the
    // variable is unset during the test. List a name once only: a second entry would save the
    // value the first one set, and the restore, which runs in list order, would end on it.
    ScopedEnv(std::vector<std::pair<std::string, const char*>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            if (value != nullptr) ::setenv(name.c_str(), value, 1);
            else ::unsetenv(name.c_str());
        }
    }
    // Runs when the scope ends, also when an ASSERT returns early, so the next block or test sees
    // the environment as it was.
    ~ScopedEnv() {
        for (auto& [name, value] : m_saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt records that the variable was not set, which is not the same as set but empty: the
    // destructor then unsets it instead of leaving an empty value behind.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(PageTest, BodyTagsEscapeTheRequestsColours) {
    // Ends inside the open bgcolor attribute, so each expectation below supplies the colour and
    // the closing quote itself.
    const std::string head = "<body link=\"#0000ff\" vlink=\"#0000ff\" bgcolor=\"";
    const std::string tail = " topmargin=\"0\" marginheight=\"0\"";
    // Returns a copy, so the comparison does not depend on how long the value GetProperty answered
    // lives.
    auto property = [&](const char* name) { return std::string(process.pager.GetProperty(name).AsString()); };
    SetArgs({});
    EXPECT_EQ(property("Body"), head + "#ffffff\"" + tail + ">");
    // The name is in lower case here and "BodyInit" further down: property names are found without
    // regard to case.
    EXPECT_EQ(property("bodyinit"), head + "#ffffff\"" + tail + " onLoad=\"init()\">");
    EXPECT_EQ(property("BodyAdmin"), head + "#ffffcc\"" + tail + ">");
    EXPECT_EQ(property("BodyAdminInit"), head + "#ffffcc\"" + tail + " onLoad=\"init()\">");
    // What the request gave cannot leave its attribute.
    SetArgs({{"bgcolor", TextValue("red\" onload=\"alert(1)")}, {"background", TextValue("a.png\"><script>")}});
    EXPECT_EQ(property("Body"), head + "red&quot; onload=&quot;alert(1)\" background=\"a.png&quot;&gt;&lt;script&gt;\"" +
                                    tail + ">");
    EXPECT_EQ(property("BodyInit"), head + "red&quot; onload=&quot;alert(1)\" background=\"a.png&quot;&gt;&lt;script&gt;\"" +
                                        tail + " onLoad=\"init()\">");
    SetArgs({{"bgcolor", TextValue("red")}});
    EXPECT_EQ(property("BodyAdmin"), head + "#ffffcc\"" + tail + ">") << "no argument read";
    EXPECT_EQ(property("Torvik"), "\x83\x67\x83\x8B\x83\x94\x83\x42\x83\x4E(R)");
    EXPECT_EQ(property("VarnixSup"), "\x83\x67\x83\x8B\x83\x94\x83\x40<sup>(R)</sup>");
    // An unknown property answers an empty value and raises nothing.
    EXPECT_TRUE(process.pager.GetProperty("NoSuch").IsEmpty());
}

TEST_F(PageTest, ProgramURLs) {
    process.server.SetProgramFileName("prog.exe");
    {
        // HTTP_REFERER is unset so that a value in the environment the tests run in cannot
        // influence the URLs. The block ends before the next case, which puts the variables back.
        ScopedEnv env({{"SCRIPT_NAME", "/cgi-bin/prog.exe"}, {"SERVER_NAME", "example.test"}, {"SERVER_PORT", "8080"},
                       {"HTTP_REFERER", nullptr}});
        // HomeURL is the scheme, host, port and script path together; RootURL is its part before
        // the path, and ScriptPath the rest.
        auto r = Run("$x.HomeURL|$x.RootURL|$x.ScriptPath|\n");
        EXPECT_EQ(r.page, "http://example.test:8080/cgi-bin/prog.exe|http://example.test:8080|/cgi-bin/prog.exe|\n");
    }
    {
        // Without a host the URL has no "://": both parts are the whole URL.
        ScopedEnv env({{"SCRIPT_NAME", "/cgi-bin/prog.exe"}, {"SERVER_NAME", nullptr}, {"HTTP_REFERER", nullptr}});
        auto r = Run("$x.HomeURL|$x.RootURL|$x.ScriptPath|\n");
        EXPECT_EQ(r.page, "/cgi-bin/prog.exe|/cgi-bin/prog.exe|/cgi-bin/prog.exe|\n");
    }
}

TEST_F(PageTest, EscapingDefaultsAndValueWriters) {
    // Lines that begin with an apostrophe run a statement and add no text of their own to the
    // page, so only the writers and the bracketed line show. GetDefault answers its second
    // argument when the first is empty, the first otherwise, and here an empty value when no
    // second is given.
    auto r = Run("'$e = $x.ChangeEntity \"<a href='x'>&\\\"\"\n"
                 "'$h = $x.HtmlEncode \"<b>&\\\"'\"\n"
                 "'$g1 = $x.GetDefault \"\" \"fallback\"\n'$g2 = $x.GetDefault \"v\" \"fallback\"\n"
                 "'$g3 = $x.GetDefault \"v\"\n"
                 "[$e][$h][$g1][$g2][$g3]\n"
                 "'$s = $x.TimeSpanValue -3700 \"en\" 0 1 1 0\n"
                 "'$s = $x.Date \"d\" \"\" 0 2000\n"
                 "end\n");
    EXPECT_EQ(r.error, 0);
    // The page writes $e escaped once more; what "x" answered is checked through the object.
    HArgs args;
    args.Add(TextValue("<a href='x'>&\""));
    EXPECT_STREQ(process.pager.Call("ChangeEntity", args).AsString(), "&lt;a href='x'&gt;&amp;&quot;");
    // With ViewXML in the request the apostrophe is escaped too, as &apos;, which the call above
    // left as it was.
    SetArgs({{"ViewXML", LongValue(1)}});
    EXPECT_STREQ(process.pager.Call("changeentity", args).AsString(), "&lt;a href=&apos;x&apos;&gt;&amp;&quot;");
    HArgs html;
    html.Add(TextValue("<b>&\"'\r\nx\r"));
    // The CR of a CR LF pair is dropped, while the lone CR at the end stays; the apostrophe is not
    // escaped.
    EXPECT_STREQ(process.pager.Call("HtmlEncode", html).AsString(), "&lt;b&gt;&amp;&quot;'\nx\r");
    // -3700 seconds in hours and minutes; "Date" with four arguments writes nothing.
    EXPECT_NE(r.page.find("-1h1m"), std::string::npos) << r.page;
    EXPECT_EQ(r.page.substr(r.page.size() - 4), "end\n");
    EXPECT_NE(r.page.find("[fallback][v][]"), std::string::npos) << r.page;
}

TEST_F(PageTest, DateAndTimeSelectsThroughX) {
    auto r = Run("'$v = $Command.GetDate 2023 4 5\n'$d = $x.Date \"due\" $v 0 2023 2023 \"!\"\n", {});
    EXPECT_EQ(r.error, 0);
    // rfind with position 0 can match at the start only, so this checks that the page begins with
    // the month's select.
    EXPECT_EQ(r.page.rfind("<select name=\"due.Month\" id=\"tv_fldMonthdue\">\n", 0), 0u) << r.page;
    EXPECT_EQ(r.page.substr(r.page.size() - 10), "</select>!");
    // The onChange must be a string: a number writes nothing.
    r = Run("'$t = $x.Time \"t\" \"\" 1 1 15 \"\" 5\nend\n");
    EXPECT_EQ(r.page, "end\n");
    r = Run("'$t = $x.DateTime \"w\" \"\" 0 0 1 30 2000 2001\nend\n");
    EXPECT_NE(r.page.find("w.Year"), std::string::npos);
    EXPECT_NE(r.page.find("w.Minute"), std::string::npos);
    EXPECT_EQ(r.page.find("w.Second"), std::string::npos);
}

TEST(PagerRemoteURL, ReplaceRemoteURL) {
    const char* hosts = " intra.example:8080/ ,Other.Example//, ";
    struct Case {
        const char* url;
        const char* remote;
        const char* hosts;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"http://intra.example:8080", "front.example", hosts, "https://front.example"},
        {"HTTPS://INTRA.EXAMPLE:8080", "front.example", hosts, "https://front.example"},
        {"http://other.example", "front.example", hosts, "https://front.example"},
        {"http://intra.example:8080/cgi-bin/", "front.example", hosts, "http://intra.example:8080/cgi-bin/"},
        {"http://unknown.example", "front.example", hosts, "http://unknown.example"},
        {"http://intra.example:8080", nullptr, hosts, "http://intra.example:8080"},
        {"http://intra.example:8080", "front.example", nullptr, "http://intra.example:8080"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceRemoteURL(c.url, c.remote, c.hosts), c.out) << c.url;
}

TEST_F(PageTest, ReplaceRemoteURLReadsTheFrontServersHeaders) {
    // CGI passes a request header as a variable with HTTP_ before its name, so setting these two
    // stands for a request that came through the front server.
    ScopedEnv env({{"HTTP_X_TORVIK_REMOTE_HOST", "front.example"}, {"HTTP_X_TORVIK_PRODUCT_HOSTS", "intra.example/"}});
    auto r = Run("'$u = $x.ReplaceRemoteURL \"http://intra.example\"\n'$v = $x.ReplaceRemoteURL \"http://b\"\n$u|$v\n");
    EXPECT_EQ(r.page, "https://front.example|http://b\n");
}

// Every two-byte code against python3's cp932 codec: a code it cannot decode, and its
// user-defined rows, become U+FFFD, two bytes in, three out.
TEST(PagerConvertUTF8, EveryTwoByteCodeAgainstPython) {
    // Prints one line per code, the code and the expected UTF-8, both in hex. The ValueError sends
    // user-defined rows, and pairs that decode to more than one character, down the same path as
    // undecodable ones. Trail 0x00 is left out because NUL is not consumed with its lead byte; the
    // next test covers it.
    std::string script =
        "import sys\n"
        "out = []\n"
        "for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):\n"
        "    for trail in range(0x01, 0x100):\n"
        "        b = bytes([lead, trail])\n"
        "        try:\n"
        "            t = b.decode('cp932')\n"
        "            if len(t) != 1 or 0xF0 <= lead <= 0xF9: raise ValueError\n"
        "            u = t.encode('utf-8')\n"
        "        except (UnicodeDecodeError, ValueError):\n"
        "            u = b'\\xef\\xbf\\xbd'\n"
        "        out.append('%02x%02x\\t%s' % (lead, trail, u.hex()))\n"
        "print('\\n'.join(out))\n";
    auto rows = oracle::Rows("-", script);
    // 31 lead bytes from 0x81 and 29 from 0xE0, each with 255 trail bytes. It must stop here: a
    // short or empty answer from python would otherwise pass with no mismatches.
    ASSERT_EQ(rows.size(), 60u * 255u);
    int32_t mismatches = 0;
    for (const auto& row : rows) {
        // "82a0" becomes 0x82A0, which is split again into the bytes 0x82 and 0xA0.
        int code = std::stoi(row[0], nullptr, 16);
        std::string in = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        std::string got = oracle::Hex(SjisToUtf8Replacing(in));
        // The count goes up for each mismatch, but only the first ten are printed; the check after
        // the loop fails on the total.
        if (got != row[1] && ++mismatches <= 10) ADD_FAILURE() << row[0] << ": " << got << " expected " << row[1];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PagerConvertUTF8, SingleBytesAndCutCodes) {
    struct Case {
        std::string in, out;
    };
    // The strings with a NUL need their length given, or they would end at it. In the last case
    // each of the five bytes is replaced by itself, so five bytes give five replacement
    // characters.
    const std::vector<Case> cases = {
        {"\x82\xA0", "\xE3\x81\x82"},                      // あ
        {"\xF0\x40", "\xEF\xBF\xBD"},                      // user-defined: undefined
        {"\x81\x5F", "\xEF\xBC\xBC"},                      // U+FF3C
        {"\x81\x60", "\xEF\xBD\x9E"},                      // U+FF5E
        {"\x87\x40", "\xE2\x91\xA0"},                      // U+2460
        {"\xFA\x40", "\xE2\x85\xB0"},                      // U+2170
        {"a\xB1z", "a\xEF\xBD\xB1z"},                      // half-width katakana U+FF71
        {"\x82", "\xEF\xBF\xBD"},                          // a lead byte cut by the end
        {std::string("\x82\0x", 3), std::string("\xEF\xBF\xBD\0x", 5)},  // a lead byte before NUL
        {"\x80\xA0\xFD\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Compared as hex so that a failure shows NUL and broken bytes readably.
    for (const Case& c : cases) EXPECT_EQ(oracle::Hex(SjisToUtf8Replacing(c.in)), oracle::Hex(c.out)) << oracle::Hex(c.in);
}

TEST_F(PageTest, ConvertUTF8ThroughX) {
    auto r = Run("'$u = $x.ConvertUTF8 \"\x82\xA0\"\n'$e = $x.ConvertUTF8 \"\"\n[$u][$e]\n");
    EXPECT_EQ(r.page, "[\xE3\x81\x82][]\n");
}

}  // namespace

namespace {

using pagetest::PageTest;

// The value writers of "x" write to the page through the shared printer and span writer.
TEST_F(PageTest, ValueWritersThroughX) {
    // 93784 seconds are 86400 + 2 * 3600 + 3 * 60 + 4, so 1 day, 2 hours, 3 minutes and 4 seconds.
    // 3700 seconds are 1 hour, 1 minute and 40 seconds; with seconds switched off the 40 are
    // dropped, not rounded, and the result is 01:01.
    auto r = Run("'$d = $Command.GetDate 2009 3 5\n'$t = $Command.GetTime 9 5 7\n"
                 "'$dt = $Command.GetDateTime 2009 3 5 9 5 7\n"
                 "'$a = $x.DateValue $d \"ym\"\n|\n'$b = $x.TimeValue $t \"\" 1\n|\n"
                 "'$c = $x.DateTimeValue $dt \"\" 0\n|\n'$e = $x.TimeSpanValue 93784 \"jp\" 1 1 1 1\n|\n"
                 "'$f = $x.TimeSpanValue 3700 \"\" 0 1 1 0\n");
    EXPECT_EQ(r.error, 0);
    // The literal is split before each digit because a hex escape takes every hex digit that
    // follows: "\xFA2" would be one escape, not a byte and a "2".
    EXPECT_EQ(r.page, "2009/3|\n9:05:07|\n2009/3/5 9:05|\n1\x93\xFA" "2\x8E\x9E\x8A\xD4" "3\x95\xAA" "4\x95\x62|\n01:01");
}

}  // namespace
