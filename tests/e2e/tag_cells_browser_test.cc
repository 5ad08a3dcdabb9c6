// A page of tag-viewer cells over records with hostile file names and picture addresses (quotes,
// "</script>", "javascript:", "&", Shift_JIS), with and without the lightbox, served by lighttpd
// and loaded by Debian's Chromium headless: no script from the texts runs, the document holds
// exactly the links and pictures worked out from the inputs, and xmllint's HTML parser finds no
// error. The page is written by the tag viewers themselves (tests/records/tag_cells_page).
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, TagViewerCellsInTheBrowser) {
    const std::filesystem::path page = root / "htdocs" / "cells.html";
    const std::string out = std::string(WEBDB_BUILD_DIR) + "/tests/e2e/tag_cells";
    std::filesystem::create_directories(out);
    const std::string expected = out + "/expected.txt";
    auto written = e2e::Run(WEBDB_TAG_CELLS_PAGE, {page.string(), expected}, {});
    ASSERT_EQ(written.status, 0) << written.out;

    auto browser = e2e::Run("/usr/bin/python3",
                            {e2e::SourceDir() + "/tests/e2e/tag_cells_browser.py", Url("/cells.html"), expected,
                             out + "/cells.png"},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", out}});
    EXPECT_EQ(browser.status, 0) << browser.out;
    EXPECT_EQ(browser.out.rfind("ok: ", 0), 0u) << browser.out;

    // xmllint exits 0 even with parser errors: its messages are read.
    auto lint = e2e::Run("/usr/bin/sh", {"-c", "xmllint --html --noout \"$0\" 2>&1", page.string()},
                         {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out, "");
}

}  // namespace
