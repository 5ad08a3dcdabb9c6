// A page of about 5 MB written through the HTML writing functions (escaped cells, attributes,
// option lists, texts with automatic links), against a plain loop that escapes the same texts
// into one string with the same markup and writes it once (the floor of the output path).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/html_writer.h"
#include "script/script.h"
#include "server/server.h"
#include "tktools/url_coding.h"

namespace {

constexpr int kRows = 14000;
// Rows 0, 10, 20 and so on: 1,400 lists, 16,800 options in the page.
constexpr int kOptionsEvery = 10;  // an option list of 12 entries on every tenth row
constexpr int kMemoEvery = 4;      // a multi-line text with links on every fourth row

// The texts both writers share, built before any timing so that the loops only read them.
struct PageData {
    std::vector<std::string> cells;  // 5 per row
    std::vector<std::string> memos;
    std::vector<std::string> months;

    PageData() {
        // The words mix plain text with angle brackets, an ampersand and both kinds of quotes, so
        // the escaping has work in many cells but not in each.
        const char* words[] = {"alpha", "<b>beta</b>", "R&D", "\"quoted\"", "it's",
                               "\x93\xfa\x96\x7b\x8c\xea",  // 日本語
                               "2009/04/01", "12,345"};
        // The first word changes with every cell and the second every eight cells, which gives 64
        // pairs; the number keeps the cells distinct. Cell 8 is "alpha", the marked-up "beta" and
        // 8.
        for (int i = 0; i < kRows * 5; ++i) {
            std::string cell = words[i % 8];
            cell += ' ';
            cell += words[(i / 8) % 8];
            cell += ' ' + std::to_string(i);
            cells.push_back(cell);
        }
        for (int i = 0; i < 64; ++i)
            memos.push_back("Minutes of meeting " + std::to_string(i) +
                            "\r\nSee http://intra.example/db?page=DBView&did=" + std::to_string(i) +
                            " and write to team" + std::to_string(i) + "@example.com.\r\n\tAction:  <none>\r\n");
        for (const char* m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
            months.push_back(m);
    }
};

const PageData& Data() {
    static const PageData data;
    return data;
}

// The caller must set GetScript().m_server first. It reads the result from that server's response,
// so Output() has to lead to the same response.
void WriteWithFunctions(const PageData& d) {
    HResponse& page = GetScript().Output();
    for (int row = 0; row < kRows; ++row) {
        PrintTagOpen("tr");
        PrintIntAttribute("id", row);
        PrintTagClose();
        for (int c = 0; c < 5; ++c) {
            PrintTagOpen("td");
            PrintAttribute("class", "cell");
            PrintIntAttribute("width", c * 20);
            PrintTagClose();
            // The cells lie row after row: the last index is 13,999 × 5 + 4 = 69,999, the end of
            // the 70,000 cells.
            page.PrintEscaped(d.cells[static_cast<size_t>(row * 5 + c)], false, true);
            PrintEndTag("td");
        }
        if (row % kOptionsEvery == 0) {
            page.PutPageText("<td><select name=m>\n");
            // Values count from 1 but months are indexed from 0: row 10 selects m = 10, which is
            // value 11, "Nov".
            for (int m = 0; m < 12; ++m)
                PrintOption(std::to_string(m + 1), d.months[static_cast<size_t>(m)].c_str(), m == row % 12);
            page.PutPageText("</select></td>");
        }
        if (row % kMemoEvery == 0) {
            page.PutPageText("<td>");
            PrintTextWithLinks(d.memos[static_cast<size_t>(row % 64)], 0);
            page.PutPageText("</td>");
        }
        page.PutPageText("</tr>\n");
    }
}

// The same texts and the same markup, escaped straight into one string.
void WriteAsOneString(const PageData& d, std::string& out) {
    // The caller passes the same string each time; clearing it normally keeps its capacity, so
    // later iterations hardly allocate for it.
    out.clear();
    for (int row = 0; row < kRows; ++row) {
        out += "<tr id=\"" + std::to_string(row) + "\">";
        for (int c = 0; c < 5; ++c) {
            out += "<td class=\"cell\" width=\"" + std::to_string(c * 20) + "\">";
            AppendHtmlEscaped(out, d.cells[static_cast<size_t>(row * 5 + c)], false, true);
            out += "</td>";
        }
        if (row % kOptionsEvery == 0) {
            out += "<td><select name=m>\n";
            for (int m = 0; m < 12; ++m) {
                // The parentheses are needed because + binds tighter than the comparison and the
                // ?: operator.
                out += "<option value=\"" + std::to_string(m + 1) + (m == row % 12 ? "\" selected>" : "\">");
                AppendHtmlEscaped(out, d.months[static_cast<size_t>(m)], false, false);
                out += "\n";
            }
            out += "</select></td>";
        }
        if (row % kMemoEvery == 0) {
            out += "<td>";
            // The memo is only escaped, with no search for links, so the two pages differ here and
            // their page_bytes need not be equal.
            AppendHtmlEscaped(out, d.memos[static_cast<size_t>(row % 64)], false, false);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    // The finished page is handed over in one call, so this copy is part of the measured floor.
    GetScript().Output().PutPageText(out);
}

void BM_PageThroughWritingFunctions(benchmark::State& state) {
    const PageData& d = Data();
    HServer server;
    server.SetProgramFileName("db");
    // The script gets a pointer to a local server, so it is set back to null before the function
    // returns; otherwise it would dangle.
    GetScript().m_server = &server;
    HResponse& page = server.GetRequest().GetResponse();
    size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration starts a new page, so that bytes is the size of one page and not a
        // running total.
        page.ResetOutput();
        page.BeginOutputBuffering(true, 0);
        WriteWithFunctions(d);
        bytes = page.GetPageText().size();
        benchmark::DoNotOptimize(page.GetPageText().data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    // Every iteration writes the same page, so the last size times the iterations is the total
    // written.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    GetScript().m_server = nullptr;
}
BENCHMARK(BM_PageThroughWritingFunctions)->Unit(benchmark::kMillisecond);

void BM_PageEscapedIntoOneString(benchmark::State& state) {
    const PageData& d = Data();
    HServer server;
    GetScript().m_server = &server;
    HResponse& page = server.GetRequest().GetResponse();
    // Declared outside the loop so that its buffer is reused.
    std::string out;
    size_t bytes = 0;
    for (auto _ : state) {
        page.ResetOutput();
        page.BeginOutputBuffering(true, 0);
        WriteAsOneString(d, out);
        bytes = page.GetPageText().size();
        benchmark::DoNotOptimize(page.GetPageText().data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    GetScript().m_server = nullptr;
}
BENCHMARK(BM_PageEscapedIntoOneString)->Unit(benchmark::kMillisecond);

}  // namespace
