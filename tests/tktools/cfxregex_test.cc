// Regular expressions: syntax, matching rules, replacement, sanitizer patterns, hostile input, and
// a comparison with the C library's leftmost-longest matcher on random patterns.
#include "tktools/cfxregex.h"

#include "tests/support/child_answer.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <map>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// "start:end", "none", or "invalid".
std::string Find(const char* pattern, const std::string& text, int caseSensitive = 1) {
    // A fresh object for each call keeps one row of a table from depending on what an earlier
    // pattern left behind. The offsets are byte positions, taken by subtracting the start of the
    // text from the pointers that Search hands back.
    HRegex re;
    if (!re.Compile(pattern)) return "invalid";
    const char *s = nullptr, *e = nullptr;
    if (!re.Search(text.c_str(), &s, &e, caseSensitive)) return "none";
    return std::to_string(s - text.c_str()) + ":" + std::to_string(e - text.c_str());
}

std::string ReplaceAll(const char* pattern, const std::string& text, const char* with, int caseSensitive = 1,
                       int32_t* count = nullptr) {
    HRegex re;
    // This is EXPECT because the fatal ASSERT macros need a function that returns void. After a
    // bad pattern the call below still runs and gives the text back unchanged with a count of 0,
    // as SyntaxErrors checks.
    EXPECT_EQ(re.Compile(pattern), 1) << pattern;
    HString out;
    int32_t n = re.ReplaceAll(text.c_str(), with, out, caseSensitive);
    if (count) *count = n;
    return std::string(out.GetText(), out.GetLength());
}

// A row leaves out the last field when it wants a case-sensitive match, since that is the default.
struct RegexCase {
    const char* pattern;
    std::string text;
    const char* expect;
    int caseSensitive = 1;
};

void RunCases(const std::vector<RegexCase>& cases) {
    // A failing row does not stop the loop, so one run reports each bad row with its pattern, text
    // and case mode.
    for (auto& c : cases)
        EXPECT_EQ(Find(c.pattern, c.text, c.caseSensitive), c.expect)
            << "pattern " << c.pattern << " text " << c.text << " cs " << c.caseSensitive;
}

}  // namespace

TEST(Regex, Search) {
    // In "(a|ab)(c|bcd)" on "abcd", taking ab then c would end at 3 and taking a then bcd ends at
    // 4, so the expected end is 4 whichever alternative is written first. In the octal row \101
    // and \x41 are both A, and \0101 is byte 8 followed by a plain 1. Some literals are split, as
    // in "\x08" "1", because a C++ hex escape would otherwise swallow the hex digit that follows.
    RunCases({
        {"a*", "bbb", "0:0"},
        {"a+", "bbb", "none"},
        {"a{2,3}", "aaaa", "0:3"},
        {"abc", "xxabcabc", "2:5"},
        {"a|ab", "ab", "0:2"},  // the longest from the first start that matches
        {"(a|ab)(c|bcd)", "abcd", "0:4"},
        {"x*", "", "none"},     // an empty text never matches
        {"", "abc", "0:0"},
        {"a.c", "a\nc", "none"},  // . never matches a LF
        {"a.c", "a\x82" "c", "0:3"},
        {"a]", "a]", "0:2"},      // ] outside a set is itself
        {"\\.\\*\\\\\\(\\{\\}", ".*\\({}", "0:6"},
        {"\\101\\x41\\0101", "AA\x08" "1", "0:4"},  // octal, hex, and at most three octal digits
        {"\\a\\e\\f\\n\\r\\t\\v", "\a\x1b\f\n\r\t\v", "0:7"},
        {"\\x4g", "\x04", "0:1"},  // two characters taken; the value of the leading hex digits
        {"\\x82\\xa0", "x\x82\xa0", "1:3"},
        {"\\q", "q", "0:1"},
    });
}

TEST(Regex, GreedyAndLazy) {
    RunCases({
        {"/\\*.*?\\*/", "/* one */ code /* two */", "0:9"},
        {"/\\*.*\\*/", "/* one */ code /* two */", "0:24"},
        {"a+?", "aaa", "0:1"},
        {"a*?", "aaa", "0:0"},
        {"a??b", "ab", "0:2"},
        {"<.+?>", "<a><b>", "0:3"},
        {"<.+>", "<a><b>", "0:6"},
        {"a{2,}?", "aaaa", "0:2"},
        {"a{2,}", "aaaa", "0:4"},
        {"a{0,3}?x", "aax", "0:3"},
    });
}

TEST(Regex, Repetition) {
    // Bounds may go up to 65535, a missing minimum counts as 0 and a missing maximum means no
    // limit. The last row would unroll to 1000 x 1000 x 1000 copies of a, so it has to fail in
    // Compile rather than while memory is being taken.
    RunCases({
        {"a{3}", "aaaa", "0:3"},
        {"a{1}", "aa", "0:1"},
        {"a{0}", "aa", "0:1"},  // {0}, {0,0} and {0,1} all act as ?
        {"a{0,0}", "aa", "0:1"},
        {"a{,2}", "aaa", "0:2"},
        {"a{,}", "aaa", "0:3"},
        {"a{2,}", "a", "none"},
        {"(ab){2,3}", "abababab", "0:6"},
        {"x{0,65535}", "xxx", "0:3"},
        {"a{-1}", "", "invalid"},
        {"a{2,1}", "", "invalid"},
        {"a{1,65536}", "", "invalid"},
        {"a{,-1}", "", "invalid"},
        {"a{1", "", "invalid"},
        {"a{1,2", "", "invalid"},
        {"a{12345678901}", "", "invalid"},
        {"a{x}", "", "invalid"},
        {"a{2}{3}", "", "invalid"},
        // Repetitions of repetitions that would need unbounded memory are refused.
        {"((a{1000}){1000}){1000}", "", "invalid"},
    });
}

TEST(Regex, Sets) {
    // A class name such as [:digit:] works with or without an outer set. [:foo:] falls back to the
    // set of colon, f and o, so it finds the o at offset 1. A hyphen is literal at either edge of
    // a set, but a range cannot begin with a class like \d or go on from the end of another range.
    RunCases({
        {"[\\x01-\\x1f]", "a\tb", "1:2"},
        {"[\\x01-\\x1f]", "a b", "none"},
        {"[a-]", "x-", "1:2"},
        {"[-a]", "x-", "1:2"},
        {"[]]", "x]", "1:2"},
        {"[^]]", "]x", "1:2"},
        {"[^a-z]", "abc1", "3:4"},
        {"[^a]", "a\n", "1:2"},  // a complement holds LF
        {"[z-a]", "", "invalid"},
        {"[\\d-z]", "", "invalid"},
        {"[a-c-e]", "", "invalid"},
        {"[a-", "", "invalid"},
        {"[a-[]", "", "invalid"},
        {"[abc", "", "invalid"},
        {"[\\d_]+", "ab_12c", "2:5"},
        {"[\\s]+", "a \t\r\n\v\fb", "1:7"},
        {"[[:digit:]x]+", "ab1x2c", "2:5"},
        {"[:digit:]+", "ab123", "2:5"},
        {"[:upper:][:lower:]", "aBc", "1:3"},
        {"[[:alpha:]_][[:alnum:]_]*", "1 _x9", "2:5"},
        {"[[:punct:]]+", "a!/:@[`{~b", "1:9"},
        {"[:foo:]", "xo", "1:2"},  // not a class name: an ordinary set
        {"[\\]]", "]", "0:1"},
        {"[\\x41-\\x43]+", "ABCD", "0:3"},
        {"[!-\\/]+", "!./0", "0:3"},
        {"[o-\\n]", "", "invalid"},  // the end of a range is the byte n here, below o
        {"[\\x82-\\x9f][\\x40-\\xfc]", "a\x82\xa0", "1:3"},  // bytes compared unsigned
        {"\\d+\\D", "x12y", "1:4"},
        {"\\w+\\W", "ab_9!", "0:5"},
        {"\\S+", "  ab ", "2:4"},
    });
}

TEST(Regex, CaseInsensitive) {
    // After BR the pattern wants either white space or the closing bracket, so a longer tag name
    // that merely begins with br does not match.
    const char* br = "<BR((\\s+[^>]*>)|(\\s*>))";
    RunCases({
        {br, "x<br>", "1:5", 0},
        {br, "<Br class=\"a\">", "0:14", 0},
        {br, "x<br>", "none", 1},
        {br, "<Br class=\"a\">", "none", 1},
        {"[a-c]+", "xABCd", "1:4", 0},
        {"[^a]", "Ab", "1:2", 0},  // a complement refuses both cases of its letters
        {"[^a-z]+", "abC1-Z", "3:5", 0},
        {"\\x82\\xa0", "\x82\xa0", "0:2", 0},
        {"\\xe0", "\xc0", "none", 0},  // non-ASCII bytes compare exactly
        {"abc", "xAbC", "1:4", 0},
    });
}

TEST(Regex, Anchors) {
    // The line start holds after a LF only when a character follows, hence "none" for "\n^" on
    // "a\n". The line end holds before a LF and at the end of the text, while \Z accepts only the
    // very end, so it refuses "b\n". Word tests treat both ends of the text as non-word.
    RunCases({
        {"\\<wo", "word", "0:2"},
        {"\\<wo", "sword", "none"},
        {"\\mwo", "a word", "2:4"},
        {"rd\\>", "word", "2:4"},
        {"rd\\>", "words", "none"},
        {"rd\\M", "word.", "2:4"},
        {"\\n^", "a\nb", "1:2"},
        {"\\n^", "a\n", "none"},
        {"a$", "a\nb", "0:1"},
        {"a$", "ba", "1:2"},
        {"a$", "ab", "none"},
        {"^b", "ab\nb", "3:4"},
        {"\\bcat\\b", "concat cat", "7:10"},
        {"\\Bcat", "cat concat", "7:10"},
        {"\\Aab", "abab", "0:2"},
        {"ab\\Z", "abab", "2:4"},
        {"b\\Z", "b\n", "none"},
        {"$", "ab", "2:2"},
        {"(^)*a", "ba", "1:2"},  // zero-width steps that repeat end without looping
        {"(\\b|\\B)*x", "a x", "2:3"},
        {"(^|$)+", "a", "0:0"},
    });
}

TEST(Regex, SyntaxErrors) {
    const char* valid[] = {"(|a)b", "a|", "|", "()", "(a)(b)", "a]", "x{1}?", "a??", "\\}"};
    const char* invalid[] = {"a**", "*a", "+", "?", "{1}", "}", "a)", "(a", "((a)", "a\\", "[", "a{1}{2}",
                             "a*+", "a+?+", "a???", "\\x4", "\\x", "[:", "[[:al", "[[:alpha:"};
    // One object serves the whole list, so each Compile has to replace whatever the one before it
    // left, whether that succeeded or failed.
    HRegex re;
    for (const char* p : valid) EXPECT_EQ(re.Compile(p), 1) << p;
    for (const char* p : invalid) EXPECT_EQ(re.Compile(p), 0) << p;
    EXPECT_EQ(re.Compile(nullptr), 0);
    // Nothing usable is left behind by a failed compilation.
    ASSERT_EQ(re.Compile("a"), 1);
    // A good pattern is compiled just before this bad one, so that an old automaton still in use
    // would show up as a match below.
    ASSERT_EQ(re.Compile("(a"), 0);
    EXPECT_EQ(re.Search("a", nullptr, nullptr, 1), 0);
    HString out;
    // Without a usable pattern the output still receives the text, so a caller that ignores the
    // result gets its input back rather than an empty string.
    EXPECT_EQ(re.ReplaceAll("aaa", "b", out, 1), 0);
    EXPECT_EQ(out.Compare("aaa"), 0);
}

TEST(Regex, DeepNestingIsRefusedNotCrashed) {
    // 5000 levels must be refused and 200 must work, so the limit on nesting has to lie between
    // the two. The long literal further down shows that the limit must not count plain
    // concatenation as nesting.
    std::string deep(5000, '(');
    deep += "a";
    deep += std::string(5000, ')');
    EXPECT_EQ(Find(deep.c_str(), "a"), "invalid");
    std::string fine(200, '(');
    fine += "a";
    fine += std::string(200, ')');
    EXPECT_EQ(Find(fine.c_str(), "xa"), "1:2");
    std::string longLiteral(60000, 'q');  // a long chain of concatenations
    EXPECT_EQ(Find(longLiteral.c_str(), "x" + longLiteral), "1:60001");
}

TEST(Regex, SearchFrom) {
    HRegex re;
    ASSERT_EQ(re.Compile("^b"), 1);
    const char* text = "b b\nb";
    const char *s, *e;
    // The offsets in "b b\nb" are b at 0, 2 and 4. Starting from 1, the b at 2 follows a space and
    // is no line start, so the match is the one after the LF, at 4.
    ASSERT_EQ(re.SearchFrom(text, text + 1, &s, &e, 1), 1);
    EXPECT_EQ(s - text, 4);  // the line start still refers to the whole text
    ASSERT_EQ(re.Compile("\\Ab"), 1);
    // \A refers to the start of the whole text, not to the place where the search begins, so
    // nothing can match from offset 1.
    EXPECT_EQ(re.SearchFrom(text, text + 1, &s, &e, 1), 0);
    ASSERT_EQ(re.Compile("x*"), 1);
    // An empty match at the end is allowed here because the text as a whole is not empty. Search
    // on an empty text gives 0 even for x*, as the first table checks.
    ASSERT_EQ(re.SearchFrom(text, text + 5, &s, &e, 1), 1);  // at the terminating NUL
    EXPECT_EQ(s - text, 5);
    // A starting point before the text is refused with 0.
    EXPECT_EQ(re.SearchFrom(text, text - 1, &s, &e, 1), 0);
    ASSERT_EQ(re.Compile("b"), 1);
    EXPECT_EQ(re.Search("", &s, &e, 1), 0);
    EXPECT_EQ(re.Search(nullptr, &s, &e, 1), 0);
    // Both result pointers may be null when only the yes or no answer is wanted.
    EXPECT_EQ(re.Search("ab", nullptr, nullptr, 1), 1);
}

// A pattern replaced all over a text: the text that results and the number of replacements.
struct ReplaceCase {
    const char* pattern;
    std::string text;
    const char* with;
    const char* expect;
    int32_t count;
};

// Taking the array by reference lets the compiler deduce N, so the tables need no separate length.
template <size_t N>
void CheckReplaceAll(const ReplaceCase (&cases)[N], int caseSensitive) {
    for (auto& c : cases) {
        // The start value of -1 cannot be mistaken for a number of replacements.
        int32_t count = -1;
        EXPECT_EQ(ReplaceAll(c.pattern, c.text, c.with, caseSensitive, &count), c.expect) << c.pattern << " on " << c.text;
        EXPECT_EQ(count, c.count) << c.pattern;
    }
}

TEST(Regex, ReplaceAll) {
    // "a*" on "baaac" has an empty match before b, then "aaa", then an empty match before c, which
    // gives "-b--c" and 3. "x*" on "ab" has no third replacement, because once b is copied the
    // position is at the end and no further match is tried. "$" and "\b" do count at the end,
    // since a search that began earlier reaches it.
    ReplaceCase cases[] = {
        {"[\\x01-\\x1f]", "a\r\nb", "", "ab", 2},
        {"o", "foo boo", "0", "f00 b00", 4},
        {"x*", "ab", "-", "-a-b", 2},
        {"a*", "baaac", "-", "-b--c", 3},
        {"b", "abc", "", "ac", 1},
        {"z", "abc", "Q", "abc", 0},
        {"c$", "abc", "C", "abC", 1},
        // An empty match after the current position is replaced once, not twice.
        {"$", "ab\ncd", "!", "ab!\ncd!", 2},
        {"\\b", "ab cd", "|", "|ab| |cd|", 4},
        {"", "abc", "-", "-a-b-c", 3},
    };
    CheckReplaceAll(cases, 1);
    HRegex re;
    // The old content makes sure that an empty input clears the output instead of leaving it as it
    // was.
    HString out("old");
    ASSERT_EQ(re.Compile("a"), 1);
    EXPECT_EQ(re.ReplaceAll("", "b", out, 1), 0);
    EXPECT_TRUE(out.IsEmpty());
    // The output may be the string whose text is being read.
    HString self("banana");
    // The text pointer belongs to the string being written, so self may only change once the whole
    // input has been read.
    EXPECT_EQ(re.ReplaceAll(self.GetText(), "o", self, 1), 3);
    EXPECT_EQ(self.Compare("bonono"), 0);
}

TEST(Regex, ReplaceAndMatches) {
    HRegex re;
    HString text("Tab\there");
    // Replace compiles the pattern it is given and edits the string in place. It returns the
    // number of replacements, or -1 for a pattern that does not compile, in which case the string
    // stays as it was.
    EXPECT_EQ(re.Replace(text, "[\\x01-\\x1f]", " ", 1), 1);
    EXPECT_EQ(text.Compare("Tab here"), 0);
    EXPECT_EQ(re.Replace(text, "(", "x", 1), -1);
    EXPECT_EQ(text.Compare("Tab here"), 0);
    EXPECT_EQ(re.Replace(text, "E", "3", 0), 2);
    EXPECT_EQ(text.Compare("Tab h3r3"), 0);
    EXPECT_EQ(re.Matches("hello", "L+", 0), 1);
    EXPECT_EQ(re.Matches("hello", "L+", 1), 0);
    // Matches gives 0 for a bad pattern as well, so a caller cannot tell it from a pattern that
    // was not found.
    EXPECT_EQ(re.Matches("hello", "((", 1), 0);
}

// Patterns of the kind the rich-text sanitizer and the HTML-to-text viewer use.
TEST(Regex, SanitizerPatterns) {
    // In the first row "<p>x</p>" takes 8 bytes and the script element 32, so the match is 8:40.
    // The second javascript row fails because only white space and one optional quote may stand
    // between the equals sign and the word, and here a slash does.
    RunCases({
        {"<script[^>]*>.*?</script>", "<p>x</p><SCRIPT type=a>alert(1)</script><b>", "8:40", 0},
        {"\\son[a-z]+\\s*=", "<img src=x OnError = \"a\">", "10:20", 0},
        {"href\\s*=\\s*[\"']?\\s*javascript:", "<a HREF = ' JavaScript:alert(1)'>", "3:23", 0},
        {"href\\s*=\\s*[\"']?\\s*javascript:", "<a href=\"/javascript/x\">", "none", 0},
        {"<!--.*?-->", "a<!-- x -- y -->b<!-- z -->", "1:16"},
        {"&#x?[a-zA-Z0-9]+;?", "a&#38;b&amp;", "1:6"},
    });
    struct {
        const char* pattern;
        std::string text;
        const char* with;
        const char* expect;
    } cases[] = {
        {"<[^>]*>", "<p class=\"a\">Hello <b>world</b></p>", "", "Hello world"},
        {"\\s+on[a-z]+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)",
         "<img src=x onerror=\"alert(1)\" OnLoad='y' onclick=z>", "", "<img src=x>"},
        {"&#x?[a-zA-Z0-9]+;?", "a&#x6A;b&amp;c&#106", "_", "a_b&amp;c_"},
        {"/\\*.*?\\*/", "p{color:red/* x */;b/**/:1}", "", "p{color:red;b:1}"},
        {"[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x7f]", "a\x01\tb\x7f\n", "", "a\tb\n"},
        {"<(/?)(script|iframe|object)[^>]*>", "<IFRAME src=x></iframe><b>", "", "<b>"},
    };
    // These run without regard to case, so OnLoad and IFRAME are found by lower-case patterns. In
    // the control character row the ranges leave out tab, LF and CR, which is why the tab and the
    // LF remain in the result.
    for (auto& c : cases) EXPECT_EQ(ReplaceAll(c.pattern, c.text, c.with, 0), c.expect) << c.pattern;
}

// The expressions of the HTML-to-text conversion, exactly as it writes them, matched
// case-insensitively: each replaced over a small fixture, with the count.
TEST(Regex, HtmlToTextPatterns) {
    // The tag patterns demand white space or the closing bracket right after the name. <BR/> and
    // <bra> therefore stay, and the P pattern leaves <pre> alone.
    ReplaceCase cases[] = {
        {"[\\r\\n]", "a\r\nb\nc", "", "abc", 3},
        {"\\s{1,}<", "x \t <p>y\n<br>", "<", "x<p>y<br>", 2},
        {">\\s{1,}", "<p>  a</p>\n <b> c", ">", "<p>a</p><b>c", 3},
        {"<BR((\\s+[^>]*>)|(\\s*>))", "a<br>b<BR/>c<Br class=x>d<bra>", "\n", "a\nb<BR/>c\nd<bra>", 2},
        {"<HR((\\s+[^>]*>)|(\\s*>))", "x<hr>y<HR size=2>z<hrx>", "\n", "x\ny\nz<hrx>", 2},
        {"</?[a-zA-Z]+((\\s+[^>]*>)|(\\s*>))", "a <b>x</B > <img src=1>< b>", "", "a x < b>", 3},
        {"<P((\\s+[^>]*>)|(\\s*>))", "<pre><p class=a>t</p>", "", "<pre>t</p>", 1},
        {"</P\\s*>", "t</p ></pre></P>", "", "t</pre>", 2},
        {"</TR\\s*><TR((\\s+[^>]*>)|(\\s*>))", "<tr><td>a</td></tr ><tr class=x><td>b</td></tr>", "\n",
         "<tr><td>a</td>\n<td>b</td></tr>", 1},
        {"</T[DH]\\s*><T[DH]((\\s+[^>]*>)|(\\s*>))", "<td>a</td><th>b</TH><td c>d</td>", " ", "<td>a b d</td>", 2},
        {"<[^>]*>", "<p>one</p><br>two", "", "onetwo", 3},
    };
    CheckReplaceAll(cases, 0);
}

// Patterns that make backtracking engines take exponential or quadratic time, on 100 KB texts.
// They must finish (no time limit is asserted) with the right answer.
TEST(Regex, HostileInputFinishes) {
    // The repeated group in many of these patterns can split a run of letters in a great number of
    // ways. A row that expects "none" makes a naive engine try each of them before it gives up.
    const size_t n = 100 * 1024;
    std::string as(n, 'a');
    std::string letters;
    for (size_t i = 0; i < n; ++i) letters += char('a' + i % 26);
    const std::string full = std::to_string(n);
    // One more than n, for the rows whose text has a single closing character appended.
    const std::string fullPlus = std::to_string(n + 1);
    struct {
        const char* pattern;
        std::string text;
        std::string expect;
    } cases[] = {
        {"(a*)*b", as, "none"},
        {"(a|aa)*c", as, "none"},
        {"(a|aa)*c", as + "c", "0:" + fullPlus},
        {"(a|[a-z])*c", as, "none"},
        {"(a|[a-z])*c", as + "c", "0:" + fullPlus},
        {"([a-z]|a)*?c", as + "c", "0:" + fullPlus},
        {"(.*a){12}x", as, "none"},
        {"(.*a){12}", as, "0:" + full},
        {"(\\w|a)+!", as, "none"},
        {"^(([a-z])+.)+[A-Z]([a-z])+$", as + "!", "none"},
        {"(.*?,){11}P", std::string(n / 2, ','), "none"},
        {"a*b", as, "none"},
        {"[a-z]+@", letters, "none"},
        {"(ab|[a-z]c)*d", [] { std::string s; for (int i = 0; i < 30000; ++i) s += "ab"; return s + "d"; }(),
         "0:60001"},
        {"\\b\\w+\\b!", letters + " x!", std::to_string(n + 1) + ":" + std::to_string(n + 3)},
    };
    for (auto& c : cases) EXPECT_EQ(Find(c.pattern, c.text), c.expect) << c.pattern;
    int32_t count = 0;
    // The set leaves out b, so each match has to end at the first b it reaches. That gives two
    // matches, where a set with b in it would let the greedy walk run on to the last b and give
    // one.
    std::string replaced = ReplaceAll("(a|[ac-z])*b", as + "b" + as + "b", "X", 1, &count);
    EXPECT_EQ(replaced, "XX");
    EXPECT_EQ(count, 2);
}

// A pattern of about a thousand states walked greedily over 256 KB: what the walk remembers must
// not grow with states x text length (that would be 2 GB here). Measured in a child process as
// the rise of its peak resident memory over what it held before the search.
TEST(Regex, RememberedResultsStayBoundedOnLongTexts) {
    std::string text;
    std::mt19937 rng(7);
    for (int i = 0; i < 256 * 1024; ++i) text += "ab"[rng() % 2];
    // The pattern wants an a with nine more characters after it. The last index that leaves nine
    // is size - 10, so the search for an a goes backwards from there, and the match ends 10 past
    // the a it finds. The start is 0 because (a|b)* accepts whatever comes before.
    size_t lastA = text.rfind('a', text.size() - 10);
    // The peak that getrusage reports does not go down again, so a peak reached by other tests in
    // this process would hide the rise measured here.
    std::string found = AnswerFromChild([&] {
        long pages = 0, resident = 0;
        // The second field of statm is the resident size in pages. If it cannot be read the base
        // stays 0, and the whole peak then counts as the rise, which only makes the check
        // stricter.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        HRegex re;
        const char *s = nullptr, *e = nullptr;
        // To know whether the character ten places back was an a, a deterministic automaton has to
        // tell apart the 2^10 = 1024 patterns of the last ten letters.
        std::string found = re.Compile("(a|b)*a(a|b){9}") && re.Search(text.c_str(), &s, &e, 1)
                                ? std::to_string(s - text.c_str()) + ":" + std::to_string(e - text.c_str())
                                : "none";
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in kilobytes, so the page count is converted first: with 4096-byte
        // pages, 2500 pages are 10000 KB.
        long rise = usage.ru_maxrss - resident * (sysconf(_SC_PAGESIZE) / 1024);
        found += " " + std::to_string(rise);
        return found;
    });
    size_t space = found.find(' ');
    // This has to be fatal: with npos, space + 1 wraps to 0 and the line below would read the
    // match offsets as the memory figure.
    ASSERT_NE(space, std::string::npos) << found;
    EXPECT_EQ(found.substr(0, space), "0:" + std::to_string(lastA + 10));
    EXPECT_LT(std::stol(found.substr(space + 1)), 128 * 1024) << "rise of the peak resident kilobytes";
}

// Nested explorations far beyond any fixed depth still give the right answer, and a later search
// on the same object is not affected by an earlier deep one.
TEST(Regex, DeepExplorationLeavesNothingBehind) {
    HRegex re;
    ASSERT_EQ(re.Compile("(ab|[a-z]c)*d"), 1);
    std::string deep;
    // The a of each pair fits both the literal a and the set [a-z], and only the next letter
    // decides between them. Each of the 2000 pairs is thus a place where the walk branches.
    for (int i = 0; i < 2000; ++i) deep += i % 2 ? "ac" : "ab";
    // No part of the pattern accepts the comma, so the two halves must be found as separate
    // matches, the second after a deep first one on the same object.
    std::string text = deep + "d," + deep + "d";
    HString out;
    EXPECT_EQ(re.ReplaceAll(text.c_str(), "X", out, 1), 2);
    EXPECT_EQ(out.Compare("X,X"), 0);
    const char *s, *e;
    ASSERT_EQ(re.Search("zzabd", &s, &e, 1), 1);
    EXPECT_EQ(std::string(s, e), "abd");
}

namespace {

// A random pattern over a small alphabet from the constructs that both engines read alike.
std::string RandomPattern(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return int(rng() % n); };
    std::string atom;
    // From depth 3 on, only the six plain atoms are drawn, and the tail further down needs a depth
    // below 3, so the recursion ends there.
    switch (pick(depth > 2 ? 6 : 8)) {
    case 0: atom = "a"; break;
    case 1: atom = "b"; break;
    case 2: atom = "."; break;
    case 3: atom = "[ab]"; break;
    // The LF is listed on purpose. With REG_NEWLINE a POSIX complement does not match a LF,
    // whereas the engine under test lets it, as the Sets test shows.
    case 4: atom = "[^a\n]"; break;
    case 5: atom = pick(2) ? "A" : "c"; break;
    case 6: atom = "(" + RandomPattern(rng, depth + 1) + ")"; break;
    default: atom = "(" + RandomPattern(rng, depth + 1) + "|" + RandomPattern(rng, depth + 1) + ")"; break;
    }
    // At most one quantifier is added to an atom, since a second one would be a syntax error. The
    // counts stay small because PlainEngine unrolls them.
    switch (pick(7)) {
    case 0: atom += "*"; break;
    case 1: atom += "+"; break;
    case 2: atom += "?"; break;
    case 3: atom += "{1,3}"; break;
    case 4: atom += "{2}"; break;
    default: break;
    }
    if (pick(3) == 0 && depth < 3) atom += RandomPattern(rng, depth + 1);
    // Alternation is only produced inside parentheses, so an anchor put in front here applies to
    // the whole pattern and not just to its first alternative.
    if (depth == 0 && pick(8) == 0) atom = "^" + atom;
    if (depth == 0 && pick(8) == 0) atom += "$";
    return atom;
}

}  // namespace

// Without lazy quantifiers the match is the leftmost-longest one, which POSIX regexec also
// finds: a comparison on thousands of random patterns and texts.
TEST(Regex, AgreesWithPosixOnGreedyPatterns) {
    // The fixed seed lets a failing pattern be met again on the next run.
    std::mt19937 rng(20240611);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string pattern = RandomPattern(rng, 0);
        int cs = int(rng() % 2);
        regex_t posix;
        // REG_NEWLINE makes ^ and $ work at line ends and keeps the dot from matching a LF, as the
        // engine under test does. A pattern that regcomp refuses is skipped, and there is nothing
        // to free for it.
        if (regcomp(&posix, pattern.c_str(), REG_EXTENDED | REG_NEWLINE | (cs ? 0 : REG_ICASE)) != 0) continue;
        HRegex ours;
        ASSERT_EQ(ours.Compile(pattern.c_str()), 1) << pattern;
        for (int t = 0; t < 5; ++t) {
            std::string text;
            // The length is at least 1, because HRegex finds nothing in an empty text even where a
            // pattern could match emptily.
            int len = 1 + int(rng() % 12);
            for (int i = 0; i < len; ++i) text += "aabbcA\n"[rng() % 7];
            if (text.back() == '\n') text.back() = 'b';  // a final LF anchors differently
            regmatch_t m;
            std::string expect = regexec(&posix, text.c_str(), 1, &m, 0) == 0
                                     ? std::to_string(m.rm_so) + ":" + std::to_string(m.rm_eo)
                                     : "none";
            const char *s, *e;
            std::string got = ours.Search(text.c_str(), &s, &e, cs)
                                  ? std::to_string(s - text.c_str()) + ":" + std::to_string(e - text.c_str())
                                  : "none";
            EXPECT_EQ(got, expect) << "pattern " << pattern << " text [" << text << "] cs " << cs;
            ++compared;
        }
        regfree(&posix);
    }
    // At most 3000 x 5 = 15000 comparisons are possible. This bound fails the test if regcomp
    // turned away so many patterns that little was compared.
    EXPECT_GT(compared, 10000);
}

namespace {

// A plain engine that does what the documentation says step by step, for the constructs that
// RandomPattern and WithLazyAndAnchors produce: parse into a tree, build the automaton with empty
// moves, the subset construction, and the recursive walk that explores every branch again each
// time it meets it. Exponential, so only for short texts; the engine under test must give the
// same answers with its remembered results.
class PlainEngine {
public:
    explicit PlainEngine(const std::string& pattern) : m_p(pattern) {
        // State 0 is the entry of the whole pattern and state 1 its exit. Both must exist before
        // Construct, which numbers its new states from 2, and Subsets later recognises acceptance
        // by the presence of state 1.
        m_flags = {0, 0};
        m_edges.resize(2);
        size_t at = 0;
        int root = Expression(at);
        // Expression stops at a closing parenthesis it did not open, so a stray one shows up as
        // text left over.
        if (at != m_p.size()) throw std::runtime_error("trailing text");
        Construct(root, 0, 1);
        Subsets();
    }

    std::string Search(const std::string& text, int caseSensitive) {
        m_text = &text;
        m_cs = caseSensitive;
        // The end of the text is tried as a start too, for patterns that match emptily there. Walk
        // returns -1 on failure, which is below any start, so the first start that matches wins.
        for (int64_t start = 0; start <= int64_t(text.size()); ++start) {
            int64_t r = Walk(0, start);
            if (r >= start) return std::to_string(start) + ":" + std::to_string(r);
        }
        return "none";
    }

private:
    // The kinds are 1 a byte, 2 a set, 3 ^, 4 $, 5 \b, 6 \B, 7 \< and 8 \>. Only kinds 1 and 2
    // consume a character, and Fits and Walk rely on that order when they test for kind <= 2.
    struct Label {
        int kind;
        uint8_t byte = 0;
        std::bitset<256> members;  // of a set, before any complement
        bool negated = false;
    };
    struct Node {
        int kind;  // 0 empty, 1 leaf, 2 alternation, 4 concatenation, 8 closure
        bool lazy = false;
        // For a leaf, a is an index into m_labels. In the other kinds that use them, a and b are
        // indexes into m_nodes.
        int a = -1, b = -1;
    };

    int New(int kind, int a = -1, int b = -1) {
        m_nodes.push_back({kind, false, a, b});
        return int(m_nodes.size() - 1);
    }
    // Past the end this yields NUL, which the parser takes as the end of the pattern, so it can
    // look ahead without checking bounds.
    char At(size_t i) const { return i < m_p.size() ? m_p[i] : '\0'; }

    int Expression(size_t& i) {
        int left = Branch(i);
        while (At(i) == '|') left = New(2, left, Branch(++i));
        return left;
    }
    int Branch(size_t& i) {
        // An empty alternative, as in "(|a)", becomes an empty node instead of an error.
        if (At(i) == '\0' || At(i) == ')' || At(i) == '|') return New(0);
        int left = Piece(i);
        while (At(i) != '\0' && At(i) != '|' && At(i) != ')') left = New(4, left, Piece(i));
        return left;
    }
    void MarkLazy(int x) {
        Node& n = m_nodes[x];
        // A marked node has had everything below it marked as well, so the descent can stop here.
        // Nodes are reached more than once because Copies and Optional refer to the same child
        // repeatedly.
        if (n.lazy) return;
        n.lazy = true;
        if (n.kind == 2 || n.kind == 4) {
            MarkLazy(n.a);
            MarkLazy(n.b);
        } else if (n.kind == 8) {
            MarkLazy(n.a);
        }
    }
    int Copies(int x, int n) {
        // The chain refers to x itself n times instead of duplicating it. The copies become
        // separate only in Construct, which makes new states on each visit.
        int chain = x;
        for (int k = 1; k < n; ++k) chain = New(4, chain, x);
        return chain;
    }
    int Optional(int x, int n) {
        // The optional copies are nested, so a later one can be taken only after the one before
        // it. For n = 2 this gives (empty | x (empty | x)).
        int chain = New(2, New(0), x);
        for (int k = 1; k < n; ++k) chain = New(2, New(0), New(4, x, chain));
        return chain;
    }
    int Piece(size_t& i) {
        int x = Atom(i);
        char q = At(i);
        if (q == '*') {
            x = New(8, x);
        } else if (q == '+') {
            x = New(4, x, New(8, x));
        } else if (q == '?') {
            x = New(2, New(0), x);
        } else if (q == '{') {
            // For "{1,3}" the body is "1,3", so min is 1 and max is 3, and the piece becomes one
            // required copy followed by two nested optional ones. For "{2}" there is no comma, and
            // max takes the value of min.
            size_t close = m_p.find('}', i);
            std::string body = m_p.substr(i + 1, close - i - 1);
            size_t comma = body.find(',');
            int min = std::stoi(body.substr(0, comma));
            int max = comma == std::string::npos ? min : std::stoi(body.substr(comma + 1));
            // Index i is left on the closing brace, so that the increment below steps over the
            // last character of any quantifier alike.
            i = close;
            x = min == 0 ? Optional(x, max <= 1 ? 1 : max)
                : max == min ? Copies(x, min)
                             : New(4, Copies(x, min), Optional(x, max - min));
        } else {
            return x;
        }
        if (At(++i) == '?') {
            ++i;
            // The mark goes to the whole piece, including the atom that is repeated, not just to
            // the node of the quantifier.
            MarkLazy(x);
        }
        return x;
    }
    int Atom(size_t& i) {
        char c = At(i++);
        if (c == '(') {
            int x = Expression(i);
            if (At(i++) != ')') throw std::runtime_error("unclosed group");
            return x;
        }
        Label l;
        l.kind = 1;
        if (c == '^' || c == '$') {
            l.kind = c == '^' ? 3 : 4;
        } else if (c == '\\') {
            char e = At(i++);
            l.kind = e == 'b' ? 5 : e == 'B' ? 6 : e == '<' ? 7 : 8;
        } else if (c == '.') {
            l.kind = 2;
            // The dot is stored as an ordinary set of 255 bytes, so Fits and SymbolKey need no
            // case of their own for it.
            l.members.set();
            l.members.reset('\n');
        } else if (c == '[') {
            l.kind = 2;
            if (At(i) == '^') {
                l.negated = true;
                ++i;
            }
            while (At(i) != ']') l.members.set(uint8_t(At(i++)));
            ++i;
        } else {
            l.byte = uint8_t(c);
        }
        m_labels.push_back(l);
        int leaf = New(1);
        m_nodes[leaf].a = int(m_labels.size() - 1);
        return leaf;
    }

    int NewState(bool lazy) {
        m_flags.push_back(lazy);
        m_edges.emplace_back();
        return int(m_flags.size() - 1);
    }
    // Each new edge goes to the front, so Subsets meets the edges of a state newest first.
    void AddEdge(int from, int label, int to) { m_edges[from].insert(m_edges[from].begin(), {label, to}); }
    void Construct(int x, int entry, int exit) {
        const Node n = m_nodes[x];
        // Several nodes can share one entry state, as the two sides of an alternation do, so the
        // flag is only ever added to and not overwritten.
        m_flags[entry] = m_flags[entry] || n.lazy;
        switch (n.kind) {
        case 0: AddEdge(entry, -1, exit); break;
        case 1: AddEdge(entry, n.a, exit); break;
        case 2: Construct(n.a, entry, exit); Construct(n.b, entry, exit); break;
        case 4: {
            int mid = NewState(n.lazy);
            Construct(n.a, entry, mid);
            Construct(n.b, mid, exit);
            break;
        }
        default: {
            // The closure loops through two states of its own: entry to d, one pass of the child
            // from d to c, then an empty move back to d. Leaving is possible from d, so zero
            // passes are accepted too.
            int d = NewState(n.lazy), c = NewState(n.lazy);
            AddEdge(entry, -1, d);
            Construct(n.a, d, c);
            AddEdge(c, -1, d);
            AddEdge(d, -1, exit);
        }
        }
    }
    std::set<int> Closure(std::vector<int> stack) const {
        std::set<int> out;
        while (!stack.empty()) {
            int s = stack.back();
            stack.pop_back();
            // Skipping a state already seen ends the loops of empty moves that nested closures
            // create.
            if (!out.insert(s).second) continue;
            for (auto& [label, to] : m_edges[s])
                if (label < 0) stack.push_back(to);
        }
        return out;
    }
    // Two labels are one input symbol when both are the same byte or the same set.
    std::string SymbolKey(int label) const {
        const Label& l = m_labels[label];
        if (l.kind == 1) return "b" + std::to_string(l.byte);
        if (l.kind == 2) return "s" + l.members.to_string() + (l.negated ? "^" : "");
        // An anchor or word test is keyed by its label number, so two written in different places
        // remain separate transitions even when they test the same thing.
        return "z" + std::to_string(label);
    }
    void Subsets() {
        std::vector<std::set<int>> states{Closure({0})};
        std::map<std::set<int>, int> index{{states[0], 0}};
        // The vector grows while the loop runs, since each new target set is appended, so the loop
        // goes by index and ends once no new set turns up.
        for (size_t k = 0; k < states.size(); ++k) {
            std::vector<std::pair<std::string, std::pair<int, std::vector<int>>>> groups;  // newest first
            // One lazy member is enough to make the whole combined state lazy.
            bool lazy = false;
            for (int member : states[k]) {
                lazy = lazy || m_flags[member];
                for (auto& [label, to] : m_edges[member]) {
                    if (label < 0) continue;
                    std::string key = SymbolKey(label);
                    auto g = std::find_if(groups.begin(), groups.end(), [&](auto& e) { return e.first == key; });
                    if (g == groups.end()) g = groups.insert(groups.begin(), {key, {label, {}}});
                    g->second.second.push_back(to);
                }
            }
            std::vector<std::pair<int, int>> transitions;
            for (auto& g : groups) {
                std::set<int> target = Closure(g.second.second);
                auto it = index.find(target);
                if (it == index.end()) {
                    it = index.emplace(target, int(states.size())).first;
                    states.push_back(target);
                }
                // The groups are read newest first and each transition is put at the front, so the
                // stored list is in the order in which the symbols were first met. Walk depends on
                // that order, while new states are numbered in the reverse one.
                transitions.insert(transitions.begin(), {g.second.first, it->second});
            }
            m_transitions.push_back(transitions);
            m_accepting.push_back(states[k].count(1) != 0);
            m_lazy.push_back(lazy);
        }
    }

    static bool Word(uint8_t c) { return std::isalnum(c) || c == '_'; }
    static uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
    static uint8_t Other(uint8_t c) { return std::isalpha(c) ? c ^ 0x20 : c; }
    bool Fits(int label, int64_t p) const {
        const Label& l = m_labels[label];
        const std::string& t = *m_text;
        bool atStart = p == 0, atEnd = p == int64_t(t.size());
        if (l.kind <= 2) {
            if (atEnd) return false;
            uint8_t c = uint8_t(t[p]);
            if (l.kind == 1) return m_cs ? c == l.byte : Lower(c) == Lower(l.byte);
            // Without case a set holds both cases of its letters, a complement neither.
            bool member = l.members[c] || (!m_cs && l.members[Other(c)]);
            return member != l.negated;
        }
        bool before = !atStart && Word(uint8_t(t[p - 1])), here = !atEnd && Word(uint8_t(t[p]));
        switch (l.kind) {
        // After a LF the line start also needs a character to follow, which agrees with the row
        // for "\n^" in the Anchors test.
        case 3: return atStart || (t[p - 1] == '\n' && !atEnd);
        case 4: return atEnd || t[p] == '\n';
        case 5: return before != here;
        case 6: return before == here;
        case 7: return !before && here;
        default: return before && !here;
        }
    }
    // Returns the end offset of the chosen match, or -1 if none was reached. The position does not
    // go back along a path, so in a greedy state a later acceptance may simply overwrite an
    // earlier one.
    int64_t Walk(int state, int64_t p) {
        int64_t best = -1;
        for (;;) {
            if (m_accepting[state]) {
                best = p;
                if (m_lazy[state]) return best;
            }
            std::vector<std::pair<int, int>> fitting;
            for (auto& t : m_transitions[state])
                if (Fits(t.first, p)) fitting.push_back(t);
            if (fitting.empty()) return best;
            // A zero-width step leaves the position where it is, so a closure around an anchor
            // could circle here without end. The generators put anchors only at the ends of a
            // pattern, outside any repetition.
            auto step = [&](const std::pair<int, int>& t) { return p + (m_labels[t.first].kind <= 2 ? 1 : 0); };
            auto better = [&](int64_t a, int64_t b) { return m_lazy[state] ? std::min(a, b) : std::max(a, b); };
            std::pair<int, int> cand = fitting[0];
            int64_t explored = -1;
            for (size_t k = 1; k < fitting.size(); ++k) {
                // The first branch is walked recursively only when there is a second to compare it
                // with. A branch that fails gives way to the next, and if that one is the last it
                // is followed by this loop itself, carrying best along into its states.
                if (explored < 0) {
                    explored = Walk(cand.second, step(cand));
                    if (explored < 0) {
                        cand = fitting[k];
                        continue;
                    }
                }
                int64_t r = Walk(fitting[k].second, step(fitting[k]));
                if (r >= 0) explored = better(explored, r);
            }
            // The match ending in this state or before it competes with the best branch under the
            // rule of this state: the shorter end if it is lazy, the longer one otherwise.
            if (explored >= 0) return best < 0 ? explored : better(best, explored);
            p = step(cand);
            state = cand.second;
        }
    }

    std::string m_p;
    std::vector<Node> m_nodes;
    std::vector<Label> m_labels;
    std::vector<bool> m_flags;
    std::vector<std::vector<std::pair<int, int>>> m_edges;  // label (-1 empty move), target
    // Label and target state. This vector, m_accepting and m_lazy run in parallel, with one entry
    // for each combined state in order of discovery.
    std::vector<std::vector<std::pair<int, int>>> m_transitions;
    std::vector<bool> m_accepting, m_lazy;
    const std::string* m_text = nullptr;
    int m_cs = 1;
};

// A random pattern turned lazy here and there, with anchors and word tests at its ends.
std::string WithLazyAndAnchors(std::mt19937& rng, std::string pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        out += pattern[i];
        // RandomPattern writes these four characters only as quantifiers, never as escaped or
        // literal text, so looking at the character alone is enough.
        bool quantifier = pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '?' || pattern[i] == '}';
        if (quantifier && (i + 1 == pattern.size() || pattern[i + 1] != '?') && rng() % 2) out += '?';
    }
    // The repeated empty strings weight the draw, so two in five patterns get nothing in front and
    // two in six nothing at the back.
    const char* front[] = {"", "", "^", "\\b", "\\<"};
    const char* back[] = {"", "", "$", "\\b", "\\>", "\\B"};
    return front[rng() % 5] + out + back[rng() % 6];
}

}  // namespace

// Lazy parts, anchors and word tests change which branch wins; the remembered results must give
// exactly what the documented walk gives, on thousands of random patterns and texts.
TEST(Regex, AgreesWithThePlainWalk) {
    std::mt19937 rng(20261212);
    int compared = 0, lazy = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string pattern = WithLazyAndAnchors(rng, RandomPattern(rng, 0));
        HRegex ours;
        ASSERT_EQ(ours.Compile(pattern.c_str()), 1) << pattern;
        PlainEngine plain(pattern);
        // Counts the patterns in which some quantifier is followed by the lazy mark; the bound
        // after the loop makes sure that enough of them were drawn.
        lazy += pattern.find("??") != std::string::npos || pattern.find("*?") != std::string::npos ||
                pattern.find("+?") != std::string::npos || pattern.find("}?") != std::string::npos;
        for (int t = 0; t < 4; ++t) {
            std::string text;
            int len = 1 + int(rng() % 14);
            // The space and the hyphen are there to give the word tests boundaries inside the
            // text. A final LF is left in place, unlike in the comparison with POSIX, because both
            // engines here follow the same anchor rules.
            for (int i = 0; i < len; ++i) text += "aabbcA\n -"[rng() % 9];
            // The case mode is drawn for each text, not for each pattern, so one compiled object
            // is searched in both modes.
            int cs = int(rng() % 2);
            const char *s, *e;
            std::string got = ours.Search(text.c_str(), &s, &e, cs)
                                  ? std::to_string(s - text.c_str()) + ":" + std::to_string(e - text.c_str())
                                  : "none";
            EXPECT_EQ(got, plain.Search(text, cs)) << "pattern " << pattern << " text [" << text << "] cs " << cs;
            ++compared;
        }
    }
    EXPECT_GT(lazy, 500);
    // No pattern is skipped here and one that does not compile ends the test, so the count is
    // exactly 2000 x 4.
    EXPECT_EQ(compared, 8000);
}
