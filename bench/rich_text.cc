// "Sanitize", "View" and "GetText" on 1 MB of rich text, beside python3's html.parser reading
// the same text and std::regex doing GetText's replacements. The python reference times its
// own parse (manual time), so its start-up is not counted.
#include <benchmark/benchmark.h>

#include "bench/python_reference.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <utility>

#include "script/html_sanitizer.h"
#include "script/html_viewer.h"
#include "script/script.h"
#include "server/server.h"

namespace {

// A page of a library description: paragraphs, a table, a list, links and mail addresses in the
// text, styles, Japanese text ("日本語の文章", "会議" ...), and a little markup to drop.
const std::string& RichText() {
    static const std::string text = [] {
        const char* pieces[] = {
            "<p style=\"color:#333; font-size:12px\">Minutes of the \x89\xef\x8b\x63 (meeting), see "
            "http://example.invalid/minutes?id=12&amp;v=3 or write to desk@example.invalid.</p>\n",
            "<p>\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd <b>bold</b> and <i>italic</i> "
            "<span style=\"background:#ff0\">marked</span> text.<br>\n",
            "<table border=\"1\" width=\"100%\"><tr><th>Item</th><th>Owner</th></tr>\n"
            "<tr><td>Budget</td><td>\x8e\x52\x93\x63</td></tr><tr><td></td><td>n/a</td></tr></table>\n",
            "<ul><li>first point</li><li>second <a href=\"https://example.invalid/a\">link</a></li></ul>\n",
            "<div onclick=\"alert(1)\">dropped handler</div><script>alert(1)</script>"
            "<a href=\"javascript:alert(1)\">bad link</a>\n",
            "<h2>Next steps</h2><blockquote>quoted &lt;text&gt; with &quot;quotes&quot;</blockquote>\n",
        };
        std::string t;
        // Only whole pieces are added and nothing is cut off, so the text ends slightly over 1 MB
        // with no tag or two-byte character split.
        for (int i = 0; t.size() < (1 << 20); ++i) t += pieces[i % 6];
        return t;
    }();
    return text;
}

HString AsHString(const std::string& s) { return HString(s.data(), static_cast<int32_t>(s.size())); }

// Made once, before View's timed loop, so that the sanitizer's work is not counted there.
const HString& Sanitized() {
    static const HString out = [] {
        HHtmlSanitizer sanitizer;
        sanitizer.Sanitize(AsHString(RichText()));
        return sanitizer.GetOutput();
    }();
    return out;
}

void Sanitize(benchmark::State& state) {
    HString text = AsHString(RichText());
    for (auto _ : state) {
        HHtmlSanitizer sanitizer;
        if (!sanitizer.Sanitize(text)) state.SkipWithError("malformed");
        benchmark::DoNotOptimize(sanitizer.GetOutput().GetLength());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RichText().size()));
}
BENCHMARK(Sanitize)->Unit(benchmark::kMillisecond);

void View(benchmark::State& state) {
    const HString& text = Sanitized();
    HServer server;
    server.SetProgramFileName("db");
    // The script object now points to a local server, so the pointer must go back to null before
    // this function returns and the server is destroyed.
    GetScript().m_server = &server;
    HResponse& page = GetScript().Output();
    for (auto _ : state) {
        page.ResetOutput();
        page.BeginOutputBuffering(true, static_cast<size_t>(text.GetLength()) * 2);
        HHtmlViewer viewer;
        if (!viewer.View(text)) state.SkipWithError("malformed");
        benchmark::DoNotOptimize(page.GetPageText().size());
    }
    page.ResetOutput();
    GetScript().m_server = nullptr;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.GetLength()));
}
BENCHMARK(View)->Unit(benchmark::kMillisecond);

void GetText(benchmark::State& state) {
    HString text = AsHString(RichText());
    for (auto _ : state) {
        HString plain;
        HtmlToText(text, plain);
        benchmark::DoNotOptimize(plain.GetLength());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RichText().size()));
}
BENCHMARK(GetText)->Unit(benchmark::kMillisecond);

// python3's html.parser over the same bytes (as latin-1, so every byte is one character).
void PythonHtmlParser(benchmark::State& state) {
    const char* path = "/tmp/bench_rich_text.html";
    {
        // The block closes the stream, which writes out its buffer, before python opens the file.
        std::ofstream out(path, std::ios::binary);
        out << RichText();
    }
    // The shell takes the program between single quotes, so the python code itself may use only
    // double quotes. The path arrives as sys.argv[1]. The clock starts after the file is read and
    // decoded.
    const std::string command = std::string("/usr/bin/python3 -c '") +
        "import sys, time\n"
        "from html.parser import HTMLParser\n"
        "class P(HTMLParser):\n"
        "    def handle_starttag(self, tag, attrs): pass\n"
        "text = open(sys.argv[1], \"rb\").read().decode(\"latin-1\")\n"
        "t = time.perf_counter(); p = P(); p.feed(text); p.close()\n"
        "print(time.perf_counter() - t)' " + path;
    TimePythonReference(state, command);
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RichText().size()));
}
BENCHMARK(PythonHtmlParser)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// GetText's replacements in std::regex (ECMAScript, without case), in the same order.
std::string StdRegexHtmlToText(std::string text) {
    const auto icase = std::regex::ECMAScript | std::regex::icase;
    // What may follow a tag's name: white space and attributes, or the closing bracket. Without it
    // a short name would match inside a longer one, such as B in "<br>".
    const std::string rest = "((\\s+[^>]*>)|(\\s*>))";
    auto replace = [&](const std::string& pattern, const char* with) {
        text = std::regex_replace(text, std::regex(pattern, icase), with);
    };
    // Saves four regex passes for a name that occurs nowhere. It also finds names in plain text;
    // such a hit costs time but changes nothing. The casts are needed because toupper is undefined
    // for most negative values, which Shift_JIS bytes can have in a signed char.
    auto contains = [&](const std::string& name) {
        return std::search(text.begin(), text.end(), name.begin(), name.end(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
               }) != text.end();
    };
    replace("[\\r\\n]", "");
    // Trimming around tags comes before the inline tags go, so "a <b>c</b> d" ends as "acd". It
    // also makes neighbouring tags touch, as the row and cell patterns require.
    replace("\\s{1,}<", "<");
    replace(">\\s{1,}", ">");
    // Only the tags are dropped: the text inside a SCRIPT element stays.
    replace("</?(TT|I|B|U|S|STRIKE|BIG|SMALL|EM|STRONG|DFN|CODE|SAMP|KBD|VAR|CITE|ABBR|ACRONYM|A|IMG|APPLET|"
            "OBJECT|FONT|BASEFONT|SCRIPT|MAP|Q|SUB|SUP|SPAN|BDO|IFRAME|INPUT|SELECT|TEXTAREA|LABEL|BUTTON|"
            "BLINK|EMBED|LAYER|ILAYER|NOLAYER|NOBR|WBR|RUBY|RB|RP|RT|SPACER)" + rest,
            "");
    for (const char* n : {"P", "H1", "H2", "H3", "H4", "H5", "H6", "OL", "UL", "DIR", "MENU", "DL", "LI", "DT",
                          "DD", "PRE", "DIV", "NOSCRIPT", "TABLE", "FIELDSET", "ADDRESS", "CENTER"}) {
        const std::string name = n;
        if (!contains(name)) continue;
        // Empty elements go first, so that they leave no line break. The next three patterns then
        // turn "a<p>b</p><p>c" into "a", "b" and "c" on lines of their own. Two closing tags in a
        // row get no break between them.
        replace("<" + name + rest + "\\s*</" + name + "\\s*>", "");
        replace("([^<>\\s])(<" + name + rest + ")", "$1\n$2");
        replace("(</" + name + "\\s*>)([^<\\s])", "$1\n$2");
        replace("(</" + name + "\\s*>)(<[a-zA-Z])", "$1\n$2");
    }
    if (contains("TABLE")) {
        // Two rows with the cells a, b and c come out as "a b", a line break and "c". This must
        // precede the general removal of tags, which would run the cells together.
        replace("</TR\\s*><TR" + rest, "\n");
        replace("</T[DH]\\s*><T[DH]" + rest, " ");
    }
    replace("<BR" + rest, "\n");
    replace("<HR" + rest, "\n");
    // Entities are decoded only after this step, or "&lt;text&gt;" would turn into a tag and be
    // lost.
    replace("<[^>]*>", "");
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" ends as "&lt;". Moving
    // at past the replacement does the same within one entity, so "&amp;amp;" gives "&amp;".
    for (auto [from, to] : {std::pair{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += std::strlen(to))
            text.replace(at, std::strlen(from), to);
    return text;
}

void StdRegexGetText(benchmark::State& state) {
    std::string reference;
    for (auto _ : state) reference = StdRegexHtmlToText(RichText());
    HString ours;
    // Runs after the timed loop, so our conversion adds nothing to the reference's time.
    HtmlToText(AsHString(RichText()), ours);
    // 1 when both give the same plain text.
    state.counters["same"] = reference == std::string(ours.GetText(), static_cast<size_t>(ours.GetLength()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RichText().size()));
}
BENCHMARK(StdRegexGetText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
