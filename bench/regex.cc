// Our regular expressions against std::regex and POSIX regcomp/regexec: every match of a few
// realistic patterns over 1 MB of HTML-like Shift_JIS text.
#include <benchmark/benchmark.h>
#include <regex.h>

#include <regex>
#include <string>

#include "tktools/cfxregex.h"

namespace {

// Built on the first call and then shared, so the three engines scan the same bytes. It holds no
// zero byte, which matters because the POSIX loop takes the first zero as the end.
const std::string& Text() {
    static const std::string text = [] {
        // Paragraphs with tags, attributes, entities, a comment, control bytes and Japanese text
        // ("\x82\xa0\x82\xa2\x82\xa4" is three kana).
        const char* pieces[] = {
            "<p class=\"note\">Meeting notes for the planning group, ",
            "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8 \x93\xfa\x96\x7b\x8c\xea ",
            "<a href=\"http://example.invalid/x?id=12&amp;y=3\">link</a> &#x6A;&#106; ",
            "<b>bold</b> <img src=\"a.png\" onerror=\"alert(1)\"> waiting and reading\r\n",
            "/* styles */ <span style=\"color:red\">coloured text</span>\t<br>\n",
            "<a HREF='javascript:void(0)'>bad</a> plain words running along the line.</p>\n",
        };
        std::string t;
        for (int i = 0; t.size() < (1 << 20); ++i) t += pieces[i % 6];
        // The loop stops once the text reaches 1,048,576 bytes; cutting it back to exactly that
        // may split a tag or a two-byte character at the end.
        t.resize(1 << 20);
        return t;
    }();
    return text;
}

struct Pattern {
    const char* name;
    const char* ours;
    const char* standard;  // the same pattern for std::regex and POSIX extended syntax
    bool icase;
};

// The controls row leaves out tab, line feed and carriage return, the only control bytes in the
// text, so like no_match it costs a whole scan without a hit. Its standard form holds raw bytes,
// because a POSIX bracket expression takes a backslash literally.
const Pattern kPatterns[] = {
    {"tags", "<[^>]*>", "<[^>]*>", false},
    {"entities", "&#x?[a-zA-Z0-9]+;?", "&#x?[a-zA-Z0-9]+;?", false},
    {"controls", "[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f]", "[\x01-\x08\x0b\x0c\x0e-\x1f]", false},
    {"event_attrs", "on[a-z]+=\"[^\"]*\"", "on[a-z]+=\"[^\"]*\"", true},
    {"javascript", "javascript:", "javascript:", true},
    {"ing_words", "[A-Za-z]+ing", "[A-Za-z]+ing", false},
    {"no_match", "<table[^>]*>", "<table[^>]*>", true},
};

void Ours(benchmark::State& state) {
    const Pattern& p = kPatterns[state.range(0)];
    const std::string& text = Text();
    HRegex re;
    if (!re.Compile(p.ours)) state.SkipWithError("compile");
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        const char* at = text.c_str();
        const char *s, *e;
        while (re.SearchFrom(text.c_str(), at, &s, &e, p.icase ? 0 : 1)) {
            ++matches;
            // An empty match must still move on by one byte, or the same place would be found for
            // ever: a match from 3 to 7 resumes at 7, an empty one at 3 resumes at 4. One at the
            // final zero puts at beyond the terminator, hence the check below.
            at = e > s ? e : e + 1;
            if (at > text.c_str() + text.size()) break;
        }
    }
    state.counters["matches"] = double(matches);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(p.name);
}

void StdRegex(benchmark::State& state) {
    const Pattern& p = kPatterns[state.range(0)];
    const std::string& text = Text();
    auto flags = std::regex::ECMAScript | std::regex::optimize;
    if (p.icase) flags |= std::regex::icase;
    std::regex re(p.standard, flags);
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        // The iterator steps past empty matches itself; a default-constructed one marks the end.
        for (std::cregex_iterator it(text.c_str(), text.c_str() + text.size(), re), end; it != end; ++it) ++matches;
    }
    state.counters["matches"] = double(matches);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(p.name);
}

void Posix(benchmark::State& state) {
    const Pattern& p = kPatterns[state.range(0)];
    const std::string& text = Text();
    regex_t re;
    if (regcomp(&re, p.standard, REG_EXTENDED | REG_NEWLINE | (p.icase ? REG_ICASE : 0)) != 0)
        state.SkipWithError("compile");
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        const char* at = text.c_str();
        regmatch_t m;
        // regexec has no start offset, so it gets a pointer into the text, and m counts from that
        // pointer. REG_NOTBOL says that a later start is not the beginning of a line.
        while (*at && regexec(&re, at, 1, &m, at == text.c_str() ? 0 : REG_NOTBOL) == 0) {
            ++matches;
            at += m.rm_eo > m.rm_so ? m.rm_eo : m.rm_eo + 1;
        }
    }
    regfree(&re);
    state.counters["matches"] = double(matches);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(p.name);
}

constexpr int kCount = int(sizeof kPatterns / sizeof kPatterns[0]);

}  // namespace

// DenseRange includes both ends: seven patterns give the arguments 0 to 6, the indexes into
// kPatterns.
BENCHMARK(Ours)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(StdRegex)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Posix)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
