// The error pages: the words for every code the catalogue holds, each page through lighttpd with
// the header bar and a way back, a refused record form that comes back as typed with the words
// beside its field, and lighttpd's own answer to a body over the limit.
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using e2e::LighttpdTest;

// name -> number of every enumerator of the enum that follows the opening text.
std::map<std::string, int> Enumerators(const std::string& header, const std::string& opening) {
    std::map<std::string, int> found;
    size_t from = header.find(opening);
    EXPECT_NE(from, std::string::npos) << opening;
    if (from == std::string::npos) return found;
    const std::string body = header.substr(from, header.find("};", from) - from);
    static const std::regex kRow(R"(\n\s*(k\w+) = (\d+),)");
    for (std::sregex_iterator it(body.begin(), body.end(), kRow), end; it != end; ++it)
        found[(*it)[1]] = std::stoi((*it)[2]);
    return found;
}

// Every code the request frame can show on an error page has its words in the one table, once;
// the table holds no number that is no code. Command-line jobs report their codes as the exit
// status and an "Error (code:N)" line, never on a page (a failed import is both: a merge's
// layout refusal shows it with the row and column).
TEST(ErrorWords, EveryCodeHasItsWordsOnce) {
    const std::string header = ReadFileBytes(e2e::SourceDir() + "/tktools/error_codes.h");
    std::map<int, std::string> codes;
    // The foundation's codes reach the page as the application code of the same number.
    for (const char* opening : {"enum class HErrorCode", "enum class HToolsCode"})
        for (const auto& [name, number] : Enumerators(header, opening)) codes[number] = name;
    ASSERT_GT(codes.size(), 150u);
    const std::map<std::string, const char*> kNeverOnAPage = {
        {"kExportNoFields", "command line only"},
        {"kExportOutputFailed", "command line only"},
        {"kImportBadParameters", "command line only"},
    };

    const std::string table = ReadFileBytes(e2e::SourceDir() + "/ui/page/part.errorwords.html");
    std::map<int, int> cases;
    // A case may choose its words by template lines first: its words are its first line of text.
    static const std::regex kCase(R"(\n'case (\d+)\r?\n(?:'(?!case )[^\r\n]*\r?\n)*([^'\r\n][^\r\n]*))");
    for (std::sregex_iterator it(table.begin(), table.end(), kCase), end; it != end; ++it) {
        const int number = std::stoi((*it)[1]);
        ++cases[number];
        EXPECT_GT((*it)[2].length(), 4u) << number << " has no words";
        EXPECT_TRUE(codes.count(number)) << number << " is no code of the catalogue";
    }
    for (const auto& [number, name] : codes) {
        if (kNeverOnAPage.count(name)) {
            EXPECT_EQ(cases.count(number), 0u) << name << ": " << kNeverOnAPage.at(name);
            continue;
        }
        EXPECT_EQ(cases[number], 1) << name << " (" << number << ") needs its words, once";
    }
}

// Through the pages: the error page of each range in Japanese under the header bar; a table of
// refused record forms, each back as the form's page as typed, the words beside the field they
// name, nothing stored, and the last one mended and saved; a refused change of a record; and a
// change refused by the edit lock shown for copying, its words at the top of the form.
TEST_F(LighttpdTest, ErrorPagesSayWhatWentWrongAndKeepTheForm) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/error_pages_http.py", Url(""), "hanako", "hana-pw"},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

// The error page of a store that cannot be read keeps its words and its header bar: nothing
// the page shows around the message may need that store again.
TEST_F(LighttpdTest, ErrorPageOfAnUnreadableStoreKeepsItsWords) {
    std::ofstream(root / "tva/data/db.odb", std::ios::binary) << std::string(8192, 'Z');
    auto r = Curl({"-i", Url("/db?page=DBIndex")});
    EXPECT_NE(r.out.find("X-Torvik-Error: 401\r\n"), std::string::npos) << r.out.substr(0, 300);
    // "データファイルを開けませんでした" in Shift_JIS.
    EXPECT_NE(r.out.find("\x83\x66\x81\x5B\x83\x5E\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC"
                         "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("<div class=\"tv-header"), std::string::npos);
    EXPECT_NE(r.out.find("id=\"tv_history\""), std::string::npos);
}

// A body over 1 MB never reaches the program: lighttpd answers with our page, which names the
// limit in Japanese and leads back.
TEST_F(LighttpdTest, BodyOverTheLimitGetsOurPage) {
    auto body = pages.Root() / "body";
    std::ofstream(body, std::ios::binary) << "page=DBIndex&x=" << std::string(1048576, 'a');
    auto r = Curl({"-i", "--data-binary", "@" + body.string(), Url("/db")});
    EXPECT_EQ(r.out.rfind("HTTP/1.1 413 ", 0), 0u) << r.out.substr(0, 300);
    // "一度に送れるのは1MB" in UTF-8, as the page declares.
    EXPECT_NE(r.out.find("\xE4\xB8\x80\xE5\xBA\xA6\xE3\x81\xAB\xE9\x80\x81\xE3\x82\x8C\xE3\x82\x8B\xE3\x81\xAE\xE3\x81\xAF"
                         "1MB"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(r.out.find("href=\"javascript:history.back()\""), std::string::npos);
    EXPECT_NE(r.out.find("href=\"/static/webdb.css\""), std::string::npos);
}

}  // namespace
