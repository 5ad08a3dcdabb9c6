// The template language core: expression typing and syntax, every statement kind, name
// resolution with its scopes and the limits on what a request or a variable can reach, and the
// pseudo-properties of values (the date parts checked against python3's datetime).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "objstore/map.h"
#include "script/script_eval.h"
#include "tests/script/test_system.h"

namespace {

// Tests pass these in a vector, so order and repeats are kept: the for-each case sends tag three
// times and expects the values in the order given.
struct VarArg {
    const char* name;
    const char* value;  // in the text form of values ("da.2009.4.1", "5", "x")
};

// The template folder of one test: page text and include files written on demand.
class Language : public ::testing::Test {
protected:
    // The HTML flag is set after the reset and outlives the resets Render makes later. With it
    // off, the expected pages end at their own last line; EndingThePassStillWritesTheFooter turns
    // it on to get the footer.
    void SetUp() override {
        testsys::ResetTemplateState(server);
        server.SetHtmlPage(false);
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/script_language_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        // The trailing slash belongs to the value: Write joins folder and file name with nothing
        // between them.
        folder = std::string(made) + "/";
    }
    // The script object is reached through GetScript() and outlives the fixture, while server is a
    // member of it. The state is reset while the server still exists, and then the pointer is
    // cleared so that the next test does not find a dead server.
    void TearDown() override {
        testsys::ResetTemplateState(server);
        GetScript().m_server = nullptr;
        std::string cmd = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // Binary mode and an explicit length put the bytes on disk as given, including the NUL that
    // one line-reading case needs. The ASSERT leaves this helper only, so a caller goes on after a
    // failed open.
    void Write(const std::string& name, const std::string& text) {
        FILE* f = std::fopen((folder + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    void AddArgs(const std::vector<VarArg>& args) {
        // Parse gives the argument the type its text form shows: "5" becomes a long and
        // "da.2009.4.1" a date. A test that needs the string "5" has to call SetString itself.
        for (const VarArg& a : args) server.GetRequest().GetArgs().Add(a.name).GetValue().Parse(a.value, static_cast<int32_t>(std::strlen(a.value)));
    }

    // Starts a fresh load: reset, then arguments, then the page file, then the run. The arguments
    // must follow the reset, so that cases rendered one after another in a test can give the same
    // name different values. Include files written earlier stay in the folder.
    testsys::RunResult Render(const std::string& text, const std::vector<VarArg>& args = {}) {
        testsys::ResetTemplateState(server);
        AddArgs(args);
        Write("page.html", text);
        return testsys::RunPage(server, system, folder, "page.html");
    }

    testsys::TestServer server;
    // The reset takes the server alone, so what a test stores here lasts across its Render calls:
    // a property set once on m_obj is seen by later cases, and the error line keeps its last value
    // until it is set again.
    testsys::TestSystem system;
    std::string folder;
};

// ---- expressions

struct ExprCase {
    // Truth and value are checked apart because they can differ: "$Obj" is true yet has an empty
    // text. In rows with an error the last two fields are not read.
    const char* text;
    int32_t error;      // 301 when the expression must not parse
    bool truth;         // IsTrue
    const char* value;  // GetValue as text
};

// Works below the template level: the text is cut into tokens, parsed and evaluated directly, with
// no page file or run. $b and $missing are left unset on purpose and count as false.
TEST_F(Language, ExpressionSyntaxTypingAndComparisons) {
    AddArgs({{"a", "4"}, {"five", "5"}, {"d1", "da.2009.4.1"}, {"d2", "da.2009.12.31"}, {"t1", "tm.9.30.0"}});
    // Set as a long directly, since its ten digits would not become one from text. It shows that a
    // sum wraps at 32 bits: 4 + 2147483647 gives -2147483645.
    server.GetRequest().GetArgs().Add("big").GetValue().SetLong(2147483647);
    GetScript().m_system = &system;
    // SetString keeps "3", "5" and "6" as strings, where AddArgs would make longs of them. That is
    // what lets $five == $str5 be false and $s + 1 be 1.
    for (auto [name, text] : std::map<std::string, std::string>{{"s", "3"}, {"str5", "5"}, {"str6", "6"},
                                                                 {"abc", "abc"}, {"abd", "abd"}, {"e", ""}})
        server.GetRequest().GetArgs().Add(name).GetValue().SetString(text.c_str());
    // The parentheses balance, so the nesting depth is the one thing left to refuse. The string
    // must stay unchanged once the table below is built, because a row holds its c_str().
    std::string deep;
    for (int i = 0; i < kMaxBlockDepth + 2; ++i) deep += "( ";
    deep += "$a";
    for (int i = 0; i < kMaxBlockDepth + 2; ++i) deep += " )";
    // Sums run from left to right: $a - 1 - 1 is (4 - 1) - 1 = 2, where grouping from the right
    // would give 4. Across types both < and >= are false, so one cannot be rewritten as the
    // negation of the other.
    const ExprCase cases[] = {
        // One comparison per level; and/or not mixed; parentheses make the levels.
        {"$a = 1 and $five = 2", 301, false, ""},
        {"( $a = 4 ) and ( $five = 5 )", 0, true, "1"},
        {"$a and $b or $five", 301, false, ""},
        {"( $a and $b ) or $five", 0, true, "1"},
        {"$a AND $five", 0, true, "1"},
        {"$missing Or $a", 0, true, "1"},
        {"! $a and ! $b", 0, false, "0"},
        {"! $missing and ! $b", 0, true, "1"},
        {"$a = ! $b", 301, false, ""},
        {"! $a = 1", 301, false, ""},
        {"! ( $a = 4 )", 0, false, "0"},
        {"( ! $missing )", 0, true, ""},  // the value of one item is its own, negation aside
        {"( ( $a ) )", 0, true, "4"},
        {"$a = 1 extra", 301, false, ""},
        {"( $a = 4 extra )", 301, false, ""},
        {"( $a = 4 ) extra", 301, false, ""},
        {"( $a", 301, false, ""},
        {"$a )", 301, false, ""},
        {") $a", 301, false, ""},
        {"$a +", 301, false, ""},
        {"$a $five", 301, false, ""},
        {"", 301, false, ""},
        {deep.c_str(), 301, false, ""},
        // The word not is an operand, a true literal string.
        {"not", 0, true, "not"},
        {"NOT and $a", 0, true, "1"},
        // Types first: a long never equals a string, ordering across types is false.
        {"$five = 5", 0, true, "1"},
        {"$five == $str5", 0, false, "0"},
        {"$five != $str5", 0, true, "1"},
        {"$five < 6", 0, true, "1"},
        {"$five < $str6", 0, false, "0"},
        {"$five >= $str6", 0, false, "0"},
        {"$abc < $abd", 0, true, "1"},
        {"$abd <= $abc", 0, false, "0"},
        {"$d1 < $d2", 0, true, "1"},
        {"$d1 = da.2009.4.1", 0, true, "1"},
        {"$d1 > $t1", 0, false, "0"},
        {"$e", 0, false, ""},
        {"$t1", 0, true, "tm.9.30.0"},
        {"$missing", 0, false, ""},
        {"$Obj", 0, true, ""},
        // Sums: longs only; a string with digits counts 0.
        {"$s + 1", 0, true, "1"},
        {"$a - 1 - 1", 0, true, "2"},
        {"$a - ( 1 + 1 )", 0, true, "2"},
        {"$a - 4", 0, false, "0"},
        {"$a + 1 = 5", 301, false, ""},
        {"( $a + 1 ) = 5", 0, true, "1"},
        {"$a + ! $five", 301, false, ""},
        {"$a + 2147483647", 0, true, "4"},  // ten digits are a string, which sums as 0
        {"$a + $big", 0, true, "-2147483645"},
    };
    for (const ExprCase& c : cases) {
        SCOPED_TRACE(c.text);
        HScriptTokens tokens;
        TokenizeStatement(c.text, static_cast<int32_t>(std::strlen(c.text)), tokens);
        HEvalItems expression(1, 0);
        int32_t position = 0;
        int32_t error = 0;
        // Parse alone stands in the try: an exception thrown later, by the evaluation, must fail
        // the test and not pass for a syntax error.
        try {
            expression.Parse(tokens, position);
        } catch (const HToolsException& e) {
            error = e.GetCode();
        }
        EXPECT_EQ(error, c.error);
        // An expression that did not parse is not evaluated.
        if (error) continue;
        EXPECT_EQ(expression.IsTrue(), c.truth);
        EXPECT_STREQ(expression.GetValue().AsString(), c.value);
    }
}

TEST_F(Language, SelectBlocksAndIfHeadersWithoutExpression) {
    // The selector may be a sum: 3 - 1 = 2 picks the second case.
    EXPECT_EQ(Render("'$i = 3\n'select $i - 1\n'case 1\none\n'case 2\ntwo\n'endselect\n").page, "two\n");
    // A select nested in a case block keeps the outer select's pending case line.
    const char* nested =
        "'select $a\n'case 1\none\n'select $b\n'case 1\nb1\n'case 2\nb2\n'default\nbd\n'endselect\n"
        "after inner\n'case 2\ntwo\n'default\nad\n'endselect\nend\n";
    // The outer case 1 runs, the inner select takes its own case 2, and the text after the inner
    // endselect still belongs to the outer case 1. The outer case 2 line then ends that block, so
    // "two" is not shown.
    EXPECT_EQ(Render(nested, {{"a", "1"}, {"b", "2"}}).page, "one\nb2\nafter inner\nend\n");
    // The inner select also has a case 2, and it comes first in the file. The search for the outer
    // case must step over the whole nested select, or this page would show b2.
    EXPECT_EQ(Render(nested, {{"a", "2"}, {"b", "2"}}).page, "two\nend\n");
    // Neither outer case fits 3. The default reached must be the outer one (ad), not the bd inside
    // the skipped case block.
    EXPECT_EQ(Render(nested, {{"a", "3"}, {"b", "1"}}).page, "ad\nend\n");
    testsys::RunResult r = Render("ok\n'if\nx\n'endif\n");
    EXPECT_EQ(r.error, 301);
    EXPECT_EQ(system.GetErrorLine(), 2);
}

// ---- statements

struct LanguageCase {
    // Page and error are both expected because a run that fails keeps what it wrote before:
    // calling an undefined sub gives "a" together with error 303.
    const char* name;
    const char* text;
    std::vector<VarArg> args;
    const char* expected;
    int32_t error;
};

// The 301 of "var outside a sub with a value" arises during the run, as the "a" before it is
// shown. The forms in StatementFormsRefusedWhenParsed leave an empty page instead.
TEST_F(Language, EveryStatementKind) {
    HValue v;
    v.SetString("secret");
    system.m_obj.SetProperty("_Secret", v);
    // In the first case 05 stays a string, so its number part is empty. $z holds an empty string
    // and therefore counts as set, so init leaves it alone; $w was removed by assigning $nothing,
    // so init gives it 7. $q is 4 + 1 = 5, and $r is 1 because the string x4 adds 0.
    const LanguageCase cases[] = {
        {"assignment types",
         "'$x = 5\n'$y = 05\n'$z = \"\"\n'$w = 1\n'$w = $nothing\n'$q = $a + 1\n'$r = $s + 1\n"
         "'init $z = 9\n'init $w = 7\n[$x.number][$y.number][$y][$z][$w][$q.number][$r.number]\n",
         {{"a", "4"}, {"s", "x4"}},
         "[5][][05][][7][5][1]\n", 0},
        {"a sum that does not parse assigns nothing", "'$x = 1\n'$x = $a + + 1\n'init $x = gone\n$x\n", {}, "gone\n", 0},
        {"object properties",
         "'$Obj.Name = $v\n[$Obj.Name]\n'$Obj.Name = \"next\"\n[$Obj.Name]\n'$Obj.$k = 5\n[$Obj.Size]\n", {},
         "[]\n[next]\n[3]\n", 0},
        {"calls",
         "'$Obj.Echo 1 2\n'$e = $Obj.Echo 1 2\n'$c = $Obj.Count\n'$f = $Obj.Echo id-$a-x $Items\n$e $c.number $f\n",
         {{"a", "4"}},
         "1|2 0 id-4-x|\n", 0},
        {"set", "'set $r = $Rows\n$r.count\n'set $o = $Obj.Self 1\n$o.Size\n'set $r = null\n[$r.count]\n'set $o = $nope\n[$o.Size]\n",
         {}, "3\n3\n[]\n[]\n", 0},
        {"set removes the value variable of the name", "'$r = 5\n'set $r = $Rows\n[$r][$r.count]\n'$r = 6\n[$r][$r.count]\n",
         {}, "[][3]\n[6][]\n", 0},
        {"init", "'init $m = 1\n'init $m = 2\n'$n = \"\"\n'init $n = 3\n[$m][$n]\n", {}, "[1][]\n", 0},
        {"toggle",
         "'toggle $m a b c\n$m\n'toggle $m a b c\n$m\n'toggle $m a b c\n$m\n'toggle $m a b c\n$m\n'$m = zz\n"
         "'toggle $m a b c\n$m\n'toggle $k x\n'toggle $k x\n$k\n",
         {}, "a\nb\nc\na\na\nx\n", 0},
        {"toggle keeps a composed value", "'toggle $d 1 2\n$d.Year\n", {{"d.Year", "2009"}}, "2009\n", 0},
        {"inc", "'inc $n\n[$n]\n'$n = 7\n'inc $n 3\n$n\n'$s = \"x\"\n'inc $s\n$s\n'inc $s $n\n$s\n", {},
         "[]\n10\n1\n11\n", 0},
        {"call of a name held by a variable, and of nothing", "'sub hi $w\nhi $w\n'endsub\n'$n = hi\n'call $n you\n'call $none\nend\n",
         {}, "hi you\nend\n", 0},
        {"call of an undefined sub", "a\n'call nosuch\nb\n", {}, "a\n", 303},
        {"abort in a sub ends the page", "'sub s\nin\n'abort\n'endsub\n'call s\nafter\n", {}, "in\n", 0},
        {"exit in a sub ends only the sub", "'sub s\nin\n'exit\nnot\n'endsub\n'call s\nafter\n", {}, "in\nafter\n", 0},
        {"exit at the top level", "before\n'exit\nafter\n", {}, "before\n", 0},
        {"continue at the top level", "before\n'continue\nafter\n", {}, "before\n", 0},
        {"sort statements", "'sortarguments\n'sortcheck\n'sortsearchtest 1 2\n'$zz = 1\n$b $zz $a\n",
         {{"b", "2"}, {"a", "1"}}, "2 1 1\n", 0},
        {"for each over request arguments while the body adds and removes others",
         "'sortarguments\n'for each $t in $tag\n'$b = 1\n'$a = $nothing\n'$c = $t\n$t \\\\\n'next\n|$c $t\n",
         {{"tag", "one"}, {"a", "x"}, {"tag", "two"}, {"tag", "three"}}, "one two three |three three\n", 0},
        {"var outside a sub with a value", "a\n'var $x = 1\nb\n", {}, "a\n", 301},
        {"var outside a sub without a value", "'var $x\n'var $y = $nothing\nok\n", {}, "ok\n", 0},
        {"var with a dotted name", "'sub s\n'var $a.b = 1\n'endsub\n'call s\n", {}, "", 301},
        {"var declares a local", "'$x = g\n'sub s\n'var $x = 1\n'var $y = $x + 1\n'$x = 5\n$x $y\n'endsub\n'call s\n$x [$y]\n",
         {}, "5 2\ng []\n", 0},
        {"var set", "'$o = g\n'sub s\n'var set $o = $Rows\n$o.count [$o]\n'var set $p = null\n[$p.count]\n'var set $q = $Obj.Self 1\n$q.Size\n'endsub\n'call s\n[$o.count]\n",
         {}, "3 []\n[]\n3\n[]\n", 0},
        {"var set outside a sub", "'var set $o = $Rows\n", {}, "", 301},
        {"var set outside a sub of nothing", "'var set $o = $nope\nok\n", {}, "ok\n", 0},
    };
    // The inc case traced: a missing $n stays missing, 7 plus 3 is 10, the string x counts 0 and
    // becomes 1, and adding $n then gives 11. In the toggle case a value outside the list (zz)
    // goes to the first word, as does the step after the last.
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsys::RunResult r = Render(c.text, c.args);
        EXPECT_EQ(r.page, c.expected);
        EXPECT_EQ(r.error, c.error);
    }
}

// A value that begins a link or image address is written with every "&" escaped, so that a
// reference stored in it ("javascript&colon;") reaches the browser as text; elsewhere a
// reference is kept as before, and an address without "&" is written as it always was.
TEST_F(Language, AddressSubstitutionsEscapeEveryAmpersand) {
    // The same value is placed in a lowercase and an uppercase address attribute, in plain text,
    // in a title, and in an href that follows a line break instead of a space. The last link has
    // no "&" to escape.
    const char* page = "<a href=\"$u\">$u</a>|<IMG SRC=\"$u\">|<a title=\"$u\">|<a\nhref=\"$u\">|<a href=\"$p\">\n";
    testsys::RunResult r = Render(page, {{"u", "javascript&colon;x&#58;&amp;y<'"}, {"p", "http://a/b?c=1"}});
    // The "&amp;" already in the value tells the two ways apart: in an address it becomes
    // "&amp;amp;", in text and title it stays "&amp;". The "<" and the quote are escaped in both.
    EXPECT_EQ(r.page,
              "<a href=\"javascript&amp;colon;x&amp;#58;&amp;amp;y&lt;&#39;\">javascript&colon;x&#58;&amp;y&lt;&#39;</a>"
              "|<IMG SRC=\"javascript&amp;colon;x&amp;#58;&amp;amp;y&lt;&#39;\">"
              "|<a title=\"javascript&colon;x&#58;&amp;y&lt;&#39;\">"
              "|<a\nhref=\"javascript&amp;colon;x&amp;#58;&amp;amp;y&lt;&#39;\">|<a href=\"http://a/b?c=1\">\n");
    EXPECT_EQ(r.error, 0);
}

TEST_F(Language, StatementFormsRefusedWhenParsed) {
    // The list covers closing and branch words with no open block, statements with a missing or
    // surplus operand, names written without their "$", and unknown words.
    const char* lines[] = {
        "'next",      "'endif",          "'else",        "'elif $a",          "'case 1",       "'default",
        "'endselect", "'endsub",         "'bogus $x",    "'set $x = 5",       "'set x = $y",   "'set $x $y",
        "'init $x =", "'init $x 1",      "'toggle $x",   "'toggle x a",       "'inc x",        "'options",
        "'view",      "'call",           "'var x",       "'var set $x = 5",   "'var set $x $y", "'for $i = 1 to",
        "'for i = 1 to 2", "'for each $x of $y", "'for each x in $y", "'if $a = 1 = 2", "'select", "'sub",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The expected line is the same for the whole list, so a number left by the case before
        // would hide a refusal that set none.
        system.SetErrorLine(-1);
        testsys::RunResult r = Render(std::string("ok\n\n") + line + "\n");
        EXPECT_EQ(r.error, 301);
        EXPECT_EQ(system.GetErrorLine(), 3);
        EXPECT_EQ(r.page, "");
    }
}

// The file is read in blocks and cut into lines: a line that straddles two blocks is one line;
// a line longer than the line buffer arrives in pieces of 16,382 bytes, each counted as a line
// and parsed on its own (a name cut at the piece's end is cut there too); a NUL byte ends its
// line's text. Included files are read the same way.
TEST_F(Language, LinesAcrossReadBlocksAndOverlongLines) {
    // Over 40,000 bytes of short rows, whose length grows with the digits of the row number, so
    // block ends do not keep falling at the same place in a row.
    std::string many, manyShown;
    for (int i = 0; many.size() < 40000; ++i) {
        std::string line = "row " + std::to_string(i) + " of the page with $v in it\n";
        // The raw row must be added first: the replace on the next line changes the string in
        // place.
        many += line;
        manyShown += line.replace(line.find("$v"), 2, "X");
    }
    // Two bytes short of a full piece: 16380 + 2 = 16382. After it "$vv" is cut to "$v", which
    // shows X, and the second v opens the next piece. An uncut name would show Y.
    const std::string as(16380, 'a');
    struct Case {
        std::string text;
        std::string page;
        int32_t error;
        int32_t errorLine;
    };
    const Case cases[] = {
        {many, manyShown, 0, -1},
        {as + "$vv tail\n", as + "Xv tail\n", 0, -1},
        {as + "bb" + as + "ccdd\n'bogus\n", "", 301, 4},
        {std::string("ab\0cd\n$v\n", 9), "abX\n", 0, -1},
        {"<!--#include file=\"many.html\"-->\n", manyShown, 0, -1},
        {"<!--#include file=\"long.html\"-->\n", as + "Xv tail\n", 0, -1},
    };
    Write("many.html", many);
    Write("long.html", as + "$vv tail\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // Cases without an error expect -1, which means that the run did not touch the error line.
        system.SetErrorLine(-1);
        testsys::RunResult r = Render(c.text, {{"v", "X"}, {"vv", "Y"}});
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(system.GetErrorLine(), c.errorLine);
        EXPECT_EQ(r.page, c.page);
    }
}

// ---- names and scopes

TEST_F(Language, SubsAndIncludesHideLocals) {
    // A var with a value inside an include is refused: the include hides the sub's scope.
    Write("scope_inc.html", "include: $p [$v]\n'var $w\n'$inc = $p\n");
    Write("var_inc.html", "'var $w = 1\n");
    // The arguments local, x and y meet $p, skip and $q. The bare word skip takes up x without
    // making a variable, so $skip still reads the global "kept". The include sees the global $p
    // and no $v, and its assignment to $inc is global. Back in the sub, $p = changed alters the
    // parameter alone, while $g, which has no local, becomes global. After the call $v and $q are
    // gone.
    testsys::RunResult r = Render(
        "'sub show $p skip $q\n"
        "'var $v = local\n"
        "sub: $p [$q] [$skip] $v\n"
        "<!--#include file=\"scope_inc.html\"-->\n"
        "'$p = changed\n"
        "'$g = set-in-sub\n"
        "sub again: $p\n"
        "'endsub\n"
        "'$p = global\n"
        "'$skip = kept\n"
        "'call show local x y\n"
        "after: $p $g $inc [$v] [$q] $skip\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page,
              "sub: local [y] [kept] local\n"
              "include: global []\n"
              "sub again: changed\n"
              "after: global set-in-sub global [] [] kept\n");
    EXPECT_EQ(Render("'sub s\n<!--#include file=\"var_inc.html\"-->\n'endsub\n'call s\n").error, 301);
    // The failed run left from inside an include inside a sub. Both scopes must be unwound on that
    // way out too, or the next run would start with a stale one.
    EXPECT_EQ(GetScript().m_scope.Innermost(), nullptr);
}

TEST_F(Language, EndingThePassStillWritesTheFooter) {
    server.SetHtmlPage(true);
    for (const char* word : {"exit", "continue", "abort"}) {
        SCOPED_TRACE(word);
        // The closing body tag lies after the word that ends the pass and is not shown, yet the
        // footer is, so writing it cannot depend on reaching that tag.
        EXPECT_EQ(Render(std::string("before\n'") + word + "\nafter\n</body>\n").page, "before\n[footer]");
    }
}

TEST_F(Language, IncludesAreReadOncePerLoad) {
    Write("part.html", "old\n");
    const char* page = "<!--#include file=\"part.html\"-->\n'$v = 1\n<!--#include file=\"part.html\"-->\n";
    EXPECT_EQ(Render(page).page, "old\nold\n");
    // Changed between the two runs of one load: the cached parse stays.
    Write("part.html", "new\n");
    // Render would reset and load again, so the second run is started by hand. The output is
    // emptied and buffering begun again first, so that the text compared comes from this run.
    HResponse& out = server.GetRequest().GetResponse();
    out.ResetOutput();
    out.BeginOutputBuffering(true, 0);
    GetScript().Run();
    EXPECT_EQ(out.GetPageText(), "old\nold\n");
    // The next load reads the file again.
    EXPECT_EQ(Render(page).page, "new\nnew\n");
}

TEST_F(Language, NamesResolveToObjectsVariablesAndComposedValues) {
    HValue v;
    v.SetString("pw");
    system.m_obj.SetProperty("_Secret", v);
    HDate when{2009, 4, 1};
    v.SetDate(when);
    system.m_obj.SetProperty("When", v);
    // Items are counted from 0 ($i = 1 gives green, after the head red), while Rows are looked up
    // by id (11 gives beta). The internal-name case also tries Selected_pw, since an answer of
    // "selected" would confirm the hidden value without showing it. An assignment to $Obj changes
    // what $Obj itself shows but not its properties.
    const LanguageCase cases[] = {
        {"system properties and named objects", "$System.Version $Obj.Name\n'$Obj = 5\n$Obj.Name $Obj\n", {},
         "8.1 first\nfirst 5\n", 0},
        // What the system object answers is not shadowed by a request argument of its name.
        {"request arguments do not forge the system's answers", "$Version [$Version.Selected_evil] $System.Version\n",
         {{"Version", "evil"}, {"Version.Selected_evil", "selected"}}, "8.1 [] 8.1\n", 0},
        {"dotted request arguments", "$a.b [$a.c]\n", {{"a.b", "x"}}, "x []\n", 0},
        {"vectors and collections", "$Items.count $Items.head $Items.isempty $Rows.count $Rows.head $Rows.tail $Rows.isempty\n",
         {}, "3 red 0 3 10 12 0\n", 0},
        {"keys held by variables", "'$i = 1\n'$k = Name\n'$id = 11\n$Items.$i $Obj.$k $Rows.$id.Name $Rows.$id.id [$Rows.$none.Name]\n",
         {}, "green first beta 11 []\n", 0},
        {"property then pseudo-property", "$Obj.When.Year $Obj.When.MONTH [$Obj.Name.Year]\n", {}, "2009 April []\n", 0},
        {"internal names", "[$Obj._Secret][$Obj.$k][$Obj.$k.Selected_pw][$Obj._Secret.Selected_pw][$Rows.$k.Name]\n'$x = $Obj.$k\n[$x]\n",
         {{"k", "_Secret"}}, "[][][][][]\n[]\n", 0},
        // A dotted path reads the request part first; the date exists once $d composed it.
        {"a composed date", "[$d.WDAY] $d.Month $d $d.WDAY\n", {{"d.Year", "2009"}, {"d.Month", "4"}, {"d.Day", "1"}},
         "[] 4 da.2009.4.1 Wednesday\n", 0},
        {"a composed date-time", "'if $d\n$d.Year $d.Hour $d.Minute00\n'endif\n",
         {{"d.Year", "2009"}, {"d.Month", "4"}, {"d.Day", "1"}, {"d.Hour", "10"}}, "2009 10 00\n", 0},
        {"a composed time", "$t $t.ampm $t.Minute\n", {{"t.Hour", "24"}}, "tm.24.0.0 AM 0\n", 0},
        {"an image button", "$go [$stay]\n", {{"go.x", "3"}, {"go.y", "4"}}, "1 []\n", 0},
        {"hour 24 with minutes", "$t\n", {{"t.Hour", "24"}, {"t.Minute", "5"}}, "", 10404},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsys::RunResult r = Render(c.text, c.args);
        EXPECT_EQ(r.page, c.expected);
        EXPECT_EQ(r.error, c.error);
    }
}

// ---- pseudo-properties

// The holidays map of a system: answers whether it contains a date.
class HolidayMap : public HObject, public HCalendar {
public:
    // The result is a void pointer, so the cast must come first: with two base classes the
    // HCalendar part may lie at another address than the object, and the receiver cannot correct
    // that.
    void* QueryKind(int32_t kind) override { return kind == kKindMap ? static_cast<HCalendar*>(this) : nullptr; }
    int32_t Contains(const HValue& key) override {
        // The type is tested before AsDate, so a key that is not a date matches nothing and the
        // answer is 0.
        for (const HDate& d : m_dates)
            if (key.GetType() == kValueDate && key.AsDate().Compare(d) == 0) return 1;
        return 0;
    }
    // Membership is what this map answers; there is nothing to iterate.
    HIterator* Begin() override { return nullptr; }
    std::vector<HDate> m_dates;
};

class HolidaySystem : public testsys::TestSystem {
public:
    // The name is compared without regard to case. The pointer is to a member, so it is valid as
    // long as the system object and the caller does not own it. Other names go to the base class.
    HObject* GetObject(const char* name) override {
        if (::strcasecmp(name, "Holidays") == 0) return &m_holidays;
        return TestSystem::GetObject(name);
    }
    int32_t GetFirstDayOfWeek() override { return m_weekStart; }
    HolidayMap m_holidays;
    // Counted from Sunday as 0, the numbering the python script uses: 1 is Monday and 6 is
    // Saturday.
    int32_t m_weekStart = 0;
};

// Copies the text, so the result can outlive a temporary value.
std::string Text(const HValue& v) { return v.AsString(); }

// Does no checking, which the tests rely on to build dates such as February 30.
HValue Date(int y, int m, int d) {
    HValue v;
    v.SetDate(HDate{static_cast<int16_t>(y), static_cast<int8_t>(m), static_cast<int8_t>(d)});
    return v;
}

// The script goes through a file, so its quotes need no shell escaping, and the process id in the
// name keeps test processes running side by side apart. If the file cannot be written the result
// is empty, which the callers notice by a missing header or a wrong row count.
std::string RunPython(const std::string& script) {
    std::string path = "/tmp/script_language_py_" + std::to_string(::getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    FILE* p = popen(("python3 " + path).c_str(), "r");
    std::string out;
    if (p) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // Reached once the output has been read to its end; pclose waits for python and reports
        // its exit status, so a script that stopped halfway fails here. The file is removed only
        // after that.
        EXPECT_EQ(pclose(p), 0);
    }
    std::remove(path.c_str());
    return out;
}

// Every date part of many dates, against python3's datetime: calendar steps across month,
// year and leap-day ends, weekday names only for 1970-2037, and the week steps to the system's
// first day of the week.
TEST_F(Language, DatePartsAgreeWithPythonDatetime) {
    // A week step goes to the nearest later or earlier day that starts the week, at most seven
    // days away: from Wednesday 2009-04-01 with weeks from Sunday, NextWeek is April 5 and
    // PrevWeek March 29. Where no weekday is known it is a plain seven days. NextYear is January
    // 1, PrevYear December 31, and PrevFDay the first of the month, or of the month before when
    // the date is itself a first.
    const char* script = R"PY(
import datetime
names = ["Year","Year00","YearCE","Month00","month","MONTH","Month","Day","Day00","wday","WDAY","WDayNum",
         "NextDay","NextWeek","NextMonth","NextYear","PrevDay","PrevWeek","PrevMonth","PrevYear","LastDay","PrevFDay"]
print(" ".join(names))
def wd(d):
    return (d.weekday() + 1) % 7 if 1970 <= d.year <= 2037 else None
def txt(d):
    return "da.%d.%d.%d" % (d.year, d.month, d.day)
def step(d, sign, start):
    for k in range(1, 8):
        e = d + datetime.timedelta(days=sign * k)
        if wd(e) == start:
            return e
    return d + datetime.timedelta(days=sign * 7)
def last(y, m):
    return ((datetime.date(y + m // 12, m % 12 + 1, 1)) - datetime.timedelta(days=1)).day
dates = set()
d = datetime.date(1899, 12, 1)
while d < datetime.date(2101, 2, 1):
    dates.add(d)
    d += datetime.timedelta(days=17)
for y in (1900, 1969, 1970, 2000, 2004, 2037, 2038, 2100):
    for m in range(1, 13):
        dates.add(datetime.date(y, m, 1))
        dates.add(datetime.date(y, m, last(y, m)))
for start in (0, 1, 6):
    for d in sorted(dates):
        w = wd(d)
        nm = datetime.date(d.year + d.month // 12, d.month % 12 + 1, 1)
        pm = datetime.date(d.year - (1 if d.month == 1 else 0), 12 if d.month == 1 else d.month - 1, 1)
        row = [start, d.year, d.month, d.day,
               str(d.year), "%04d" % d.year, "%02d" % (d.year % 100), "%02d" % d.month,
               d.strftime("%b"), d.strftime("%B"), str(d.month), str(d.day), "%02d" % d.day,
               "-" if w is None else d.strftime("%a"), "-" if w is None else d.strftime("%A"),
               "-" if w is None else str(w),
               txt(d + datetime.timedelta(days=1)), txt(step(d, 1, start)), txt(nm),
               txt(datetime.date(d.year + 1, 1, 1)), txt(d - datetime.timedelta(days=1)), txt(step(d, -1, start)),
               txt(pm), txt(datetime.date(d.year - 1, 12, 31)), str(last(d.year, d.month)),
               txt(pm if d.day == 1 else d.replace(day=1))]
        print(" ".join(str(x) for x in row))
)PY";
    std::istringstream lines(RunPython(script));
    std::string header;
    // Stops here when python gave no output, before the script object is pointed at a local.
    ASSERT_TRUE(std::getline(lines, header));
    std::vector<std::string> names;
    {
        std::istringstream h(header);
        for (std::string n; h >> n;) names.push_back(n);
    }
    HolidaySystem holidays;
    // A raw pointer to a local: it must be cleared before this function returns, since TearDown
    // runs after the local is gone.
    GetScript().m_system = &holidays;
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int start, y, m, d;
        fields >> start >> y >> m >> d;
        holidays.m_weekStart = start;
        HValue date = Date(y, m, d);
        // The header line fixed both the names and their order, so the fields are read in step
        // with it. A part added to the script's names needs its column at the same place in the
        // row.
        for (const std::string& name : names) {
            std::string expected;
            fields >> expected;
            // The script prints "-" for an empty value because reading by white space would skip
            // an empty field and shift the rest of the row.
            if (expected == "-") expected.clear();
            EXPECT_EQ(Text(GetScript().GetValueProperty(date, name.c_str())), expected)
                << name << " of " << y << "-" << m << "-" << d << " week from " << start;
        }
        ++rows;
    }
    // Guards against a script that ends early: the 17-day steps alone give about 4,300 dates, and
    // three week starts make about 13,000 rows.
    EXPECT_GT(rows, 10000);
    GetScript().m_system = nullptr;
}

// Timestamps read their parts through local time, as python's fromtimestamp does.
TEST_F(Language, TimestampPartsAgreeWithPythonDatetime) {
    // Both sides use the local zone of the environment, so the results agree wherever the test
    // runs. The last moment falls in 2038 in UTC, and there the weekday number is expected to be
    // empty.
    const char* script = R"PY(
import datetime
for t in (0, 86399, 951782400, 1234567890, 1700000000, 2147483647):
    d = datetime.datetime.fromtimestamp(t)
    w = (d.weekday() + 1) % 7 if 1970 <= d.year <= 2037 else "-"
    print(t, d.year, d.month, d.day, d.hour, d.minute, d.second, w)
)PY";
    std::istringstream lines(RunPython(script));
    const char* names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "WDayNum"};
    int rows = 0;
    for (std::string line; std::getline(lines, line); ++rows) {
        std::istringstream fields(line);
        long long t;
        fields >> t;
        HValue stamp;
        stamp.SetTimeStamp(static_cast<time_t>(t));
        for (const char* name : names) {
            std::string expected;
            fields >> expected;
            if (expected == "-") expected.clear();
            EXPECT_EQ(Text(GetScript().GetValueProperty(stamp, name)), expected) << name << " of " << t;
        }
    }
    // There is no header line here, so this count is what shows that python ran.
    EXPECT_EQ(rows, 6);
}

TEST_F(Language, PseudoPropertiesOfTimesNumbersAndTexts) {
    HolidaySystem holidays;
    // May 5, 2009 is a Tuesday, so its red colours can come from the holiday map alone.
    holidays.m_holidays.m_dates.push_back(HDate{2009, 5, 5});
    // The request's moment, 2009-04-15 10:20 local time, is "now" for the date parts.
    time_t now = 0;
    // Asserted before the script is given the local system, so leaving here leaves no dangling
    // pointer.
    ASSERT_TRUE(SetTimeStamp(now, 2009, 4, 15, 10, 20, 0));
    holidays.SetRequestTime(now);
    GetScript().m_system = &holidays;
    auto time = [](int h, int m, int s, int hs) {
        HValue v;
        v.SetTime(HTime{static_cast<int8_t>(h), static_cast<int8_t>(m), static_cast<int8_t>(s), static_cast<int8_t>(hs)});
        return v;
    };
    // The Omit rows depend on the request's date, 2009-04-15. The same day shows the time alone,
    // 8:05. January 2 of that year and May 2 of the year before show month and day, while
    // 2008-04-02, more than a year back, and 2010, which is ahead, show the year too.
    auto moment = [](int y, int mo, int d, int h, int mi) {
        HValue v;
        v.SetDateTime(HDateTime{{static_cast<int16_t>(y), static_cast<int8_t>(mo), static_cast<int8_t>(d)},
                                {static_cast<int8_t>(h), static_cast<int8_t>(mi), 0, 0}});
        return v;
    };
    auto number = [](int32_t n) {
        HValue v;
        v.SetLong(n);
        return v;
    };
    // Selected_ and Checked_ compare by the value's type: the long 3 matches both "3" and "03",
    // while the string "03" does not match "3".
    auto text = [](const char* s) {
        HValue v;
        v.SetString(s);
        return v;
    };
    // Part names depend on case: for 15:30 hour is 3 and HOUR is 15, and in April month is Apr,
    // MONTH is April and other spellings give 4. Hour 24 reads as 12 AM, but hour 0 stays 0. An
    // empty expected text means that the value has no such part.
    struct Case {
        HValue value;
        const char* part;
        const char* expected;
    } cases[] = {
        {time(15, 30, 0, 0), "hour", "3"},
        {time(15, 30, 0, 0), "hour00", "03"},
        {time(15, 30, 0, 0), "HOUR", "15"},
        {time(15, 30, 0, 0), "ampm", "PM"},
        {time(15, 30, 0, 0), "Minute00", "30"},
        {time(24, 0, 0, 0), "ampm", "AM"},
        {time(24, 0, 0, 0), "hour", "12"},
        {time(0, 5, 9, 0), "hour", "0"},
        {time(0, 5, 9, 0), "Second00", "09"},
        {time(12, 0, 0, 0), "ampm", "PM"},
        {time(24, 0, 1, 0), "Hour", ""},  // not a valid time
        {time(9, 0, 0, 0), "Year", ""},   // a time has no date parts
        {Date(2009, 4, 1), "Hour", ""},   // nor a date time parts
        {Date(2009, 4, 1), "month", "Apr"},
        {Date(2009, 4, 1), "MONTH", "April"},
        {Date(2009, 4, 1), "Month", "4"},
        {Date(2009, 4, 1), "mONTH", "4"},
        {Date(2009, 4, 1), "wday", "Wed"},
        {Date(2009, 4, 1), "Wday", "\x90\x85"},  // 水
        {Date(2009, 4, 1), "BDay", "1(\x90\x85)"},
        {Date(2009, 4, 15), "BDay", "<b>15(\x90\x85)</b>"},
        {Date(2009, 4, 15), "IsToday", "1"},
        {Date(2009, 4, 16), "IsToday", "0"},
        {Date(2009, 4, 1), "Color", "#ffffff"},
        {Date(2009, 4, 1), "HDColor", "#ffffcc"},
        {Date(2009, 4, 1), "FGColor", "#000000"},
        {Date(2009, 4, 4), "Color", "#ccffff"},
        {Date(2009, 4, 4), "FGColor", "#0000ff"},
        {Date(2009, 4, 5), "HDColor", "#ffcccc"},
        {Date(2009, 5, 5), "Color", "#ffcccc"},  // a holiday
        {Date(2009, 5, 5), "FGColor", "#ff0000"},
        {Date(1969, 5, 5), "Color", ""},  // no weekday outside 1970-2037
        {Date(2009, 2, 30), "Year", ""},  // not a valid date
        {Date(2009, 4, 1), "Nothing", ""},
        {moment(2009, 4, 15, 8, 5), "Omit", "8:05"},
        {moment(2009, 1, 2, 8, 5), "Omit", "1/2"},
        {moment(2008, 5, 2, 8, 5), "Omit", "5/2"},
        {moment(2008, 4, 2, 8, 5), "Omit", "2008/4/2"},
        {moment(2010, 4, 2, 8, 5), "Omit", "2010/4/2"},
        {moment(2009, 4, 2, 8, 5), "Date", "da.2009.4.2"},
        {moment(2009, 4, 2, 8, 5), "Time", "tm.8.5.0"},
        {moment(2009, 4, 2, 8, 5), "Year", "2009"},
        {moment(2009, 4, 2, 8, 5), "hour00", "08"},
        {number(0), "number", "0"},
        {number(999), "number", "999"},
        {number(1000), "number", "1,000"},
        {number(1234567), "number", "1,234,567"},
        {number(2147483647), "number", "2,147,483,647"},
        {number(-1234), "number", "-1,234"},
        {number(1), "checked", "checked"},
        {number(1), "RChecked", ""},
        {number(0), "checked", ""},
        {number(0), "RChecked", "checked"},
        {HValue(), "RChecked", "checked"},
        {text(""), "number", "0"},
        {text("5"), "number", ""},
        {number(3), "Selected_3", "selected"},
        {number(3), "Selected_03", "selected"},
        {number(3), "Selected_x", ""},
        {number(3), "Selected_", ""},
        {number(-3), "Selected_3", ""},
        {text("3"), "Selected_3", "selected"},
        {text("03"), "Selected_3", ""},
        {number(7), "Checked_7", "checked"},
        {text("a b"), "Checked_a b", "checked"},
        {Date(2009, 4, 1), "Selected_1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(GetScript().GetValueProperty(c.value, c.part)), c.expected)
            << c.part << " of " << c.value.AsString();
    }
    GetScript().m_system = nullptr;
}

}  // namespace

namespace {

// Feeds write a moment with the zone of local time: POSIX zone rules (no zone files needed)
// from east and west of Greenwich, half hours, and a moment that is no date and time.
TEST_F(Language, ZoneDesignatorFollowsLocalTime) {
    const char* before = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
    // Afterwards that pointer is only compared with null, to tell an unset variable from an empty
    // one.
    const std::string saved = before != nullptr ? before : "";
    auto moment = [](int y, int mo, int d) {
        HValue v;
        v.SetDateTime(HDateTime{{static_cast<int16_t>(y), static_cast<int8_t>(mo), static_cast<int8_t>(d)}, {12, 0, 0, 0}});
        return v;
    };
    HValue stamp;
    stamp.SetTimeStamp(1700000000);
    // The sign in a POSIX zone is the reverse of the one written: JST-9 lies nine hours east and
    // gives +09:00. The two EST rows share a zone and differ by date, so the offset must be that
    // of the moment itself and not of the day the test runs.
    const struct {
        const char* zone;
        HValue value;
        const char* expected;
    } cases[] = {
        {"JST-9", moment(2026, 12, 14), "+09:00"},
        {"UTC0", moment(2026, 12, 14), "+00:00"},
        {"NST+3:30", moment(2026, 1, 5), "-03:30"},
        {"EST+5EDT,M3.2.0,M11.1.0", moment(2026, 1, 5), "-05:00"},
        {"EST+5EDT,M3.2.0,M11.1.0", moment(2026, 7, 5), "-04:00"},
        {"IST-5:30", stamp, "+05:30"},
        {"JST-9", moment(2026, 2, 30), ""},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the changed variable before the value is read.
        tzset();
        EXPECT_EQ(Text(GetScript().GetValueProperty(c.value, "TZD")), c.expected) << c.zone;
    }
    if (before != nullptr) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Needed after the restore as well, or later tests in this process would keep the last zone of
    // the table.
    tzset();
}

}  // namespace
