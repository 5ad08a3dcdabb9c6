// Rendered pages of the template files in pages/ (golden text written out by hand), the body
// and footer rules across two loads, the depth limits and parse errors with their lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/script/test_system.h"

namespace {

std::string PagesFolder() {
    const char* root = std::getenv("WEBDB_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/script/pages/";
}

struct TemplateArg {
    const char* name;
    const char* value;
    bool asString;  // kept as a string value instead of the parsed text form
};

struct PageCase {
    const char* page;
    std::vector<TemplateArg> args;
    const char* expected;
    int32_t error;
    int32_t errorLine;
};

class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsys::ResetTemplateState(server);
        server.SetHtmlPage(true);
    }
    void TearDown() override {
        testsys::ResetTemplateState(server);
        GetScript().m_server = nullptr;
    }

    testsys::RunResult Run(const PageCase& c) {
        for (const TemplateArg& a : c.args) {
            HValue& v = server.GetRequest().GetArgs().Add(a.name).GetValue();
            if (a.asString) v.SetString(a.value);
            else v.Parse(a.value, static_cast<int32_t>(std::strlen(a.value)));
        }
        return testsys::RunPage(server, system, PagesFolder(), c.page);
    }

    testsys::TestServer server;
    testsys::TestSystem system;
};

TEST_F(TemplateTest, RendersGoldenPages) {
    const PageCase cases[] = {
        {"comments.html", {}, "<p>text</p>\nend\n[footer]", 0, -1},
        {"joined.html", {}, "abcdef\nx first!\n[footer]", 0, -1},
        {"substitute.html", {},
         "Price: 3 yen\n&lt;b&gt;&quot;bold&quot; &amp; &#39;q&#39;&lt;/b&gt;|<b>\"bold\" & 'q'</b>\n"
         "cost $ 5 and $5\n 3\n[footer]",
         0, -1},
        // The include of inc_$p$.html reads its file once: the second pass reuses inc_a.html.
        // Missing, unclosed and unsafe names (.., a root, an empty folder, a variable holding a
        // folder) include nothing; the files form lists in name order, and inside an included
        // file it is plain text.
        {"include_main.html", {},
         "[A]\n[A]\n[ma]\n<!--#include files=\"multi/*.html\"-->\n[mb]\n[ma]\n"
         "<!--#include files=\"multi/*.html\"-->\ndone\n[footer]",
         0, -1},
        {"for.html", {}, "1,2,3,|\n\n13after\n2147483646 2147483647 |\n[footer]", 0, -1},
        {"foreach.html", {{"tag", "one", false}, {"tag", "two", false}},
         "red green blue |\nalpha/10 beta/11 gamma/12 |\nalpha gamma |\none two |\nalpha [footer]", 0, -1},
        {"if.html", {}, "one\ntwo\nthree\nother\nyes\n[footer]", 0, -1},
        // A long 2 runs the second case; the string "2" matches no case (types differ).
        {"select.html", {{"s", "2", true}}, "two\ndefault\nend\n[footer]", 0, -1},
        {"subs.html", {},
         "hi bob//global\nhi bob/dog/global\nouter\nhi ann//global\nhi //global\nx|y\nbefore\n", 303, -1},
        // "</body" inside the include does not place the footer; the literal line does.
        {"footer.html", {{"tag", "</body>", false}},
         "<html><body>\nin </body> include\n&lt;/body&gt;\n[footer]<p>x</p></body></html>\ntail\n", 0, -1},
        {"nofooter.html", {}, "no closing tag\n[footer]", 0, -1},
        // Shift_JIS: a backslash that is the second byte of a character does not join lines,
        // and a "$" that is the second byte of a character begins no substitution.
        {"sjis.html", {},
         "\x96\xbc\x91\x4f: first\n"  // 名前: first
         "\x95\x5c\x5c\n"              // 表 and one backslash
         "\x95\x5c\x83\x5cx\n"          // 表 and ソ joined to x
         "\x81$Obj.Name\n\x81\x81" "first\n\x81\x81\x81$Obj.Name\n[footer]",
         0, -1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.page);
        testsys::ResetTemplateState(server);
        testsys::RunResult r = Run(c);
        EXPECT_EQ(r.page, c.expected);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(system.GetErrorLine(), c.errorLine);
        system.SetErrorLine(-1);
    }
}

TEST_F(TemplateTest, LimitsAndParseErrorsReportTheirLine) {
    std::string sixteen;
    for (int i = 0; i < 17; ++i) sixteen += "x\n";
    const PageCase cases[] = {
        {"self_include.html", {}, "", 301, -1},
        {"recurse.html", {}, "", 301, -1},
        {"error_elif.html", {}, "", 301, 6},
        {"error_for.html", {}, "", 301, 3},
        {"error_next.html", {}, "", 301, 2},
        {"error_expr.html", {}, "", 301, 4},
        {"error_deep.html", {}, "", 301, kMaxBlockDepth},
        // An error inside an included file leaves the error line alone.
        {"error_include.html", {}, "x\n", 301, -1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.page);
        testsys::ResetTemplateState(server);
        testsys::RunResult r = Run(c);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(system.GetErrorLine(), c.errorLine);
        system.SetErrorLine(-1);
        if (std::string(c.page) == "self_include.html") {
            EXPECT_EQ(r.page, sixteen);
        }
        if (std::string(c.page) == "recurse.html") {
            EXPECT_EQ(r.page, std::string(kMaxSubCallDepth, '.'));
        }
        if (*c.expected) {
            EXPECT_EQ(r.page, c.expected);
        }
        EXPECT_EQ(GetScript().m_includeDepth, 0);
        EXPECT_EQ(GetScript().m_subCallDepth, 0);
        EXPECT_EQ(GetScript().m_runDepth, 0);
        EXPECT_EQ(GetScript().m_scope.Innermost(), nullptr);
    }
}

TEST_F(TemplateTest, ErrorPageSkipsItsHeadOnceTheBodyBegan) {
    PageCase main{"footer.html", {}, "", 0, -1};
    testsys::RunResult first = Run(main);
    ASSERT_EQ(first.error, 0);
    EXPECT_EQ(GetScript().m_bodyBegun, 1);
    // A second load in the same process: the items up to the body tag are skipped and the
    // footer, once written, is not written again.
    server.GetRequest().GetResponse().ResetOutput();
    testsys::RunResult second = testsys::RunPage(server, system, PagesFolder(), "footer.html");
    EXPECT_EQ(second.page, "in </body> include\n\n<p>x</p></body></html>\ntail\n");
}

TEST_F(TemplateTest, TemplatesWithTheirOwnHeadersGetNoFooter) {
    server.SetHtmlPage(false);
    testsys::RunResult r = Run({"nofooter.html", {}, "", 0, -1});
    EXPECT_EQ(r.page, "no closing tag\n");
}

TEST_F(TemplateTest, ALoopBeyondThePassLimitStops) {
    // Loops are bounded by their ranges only; the pass limit is how tests and fuzzing cut a
    // long one short.
    GetScript().SetLoopPassLimit(1000);
    testsys::RunResult r = Run({"loop.html", {}, "", 0, -1});
    EXPECT_EQ(r.error, 101);
}

}  // namespace
