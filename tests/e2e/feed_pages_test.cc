// Record comments and RSS feeds over HTTP (tests/e2e/feed_pages_http.py): from an empty program
// directory a manager opens comments to chosen users, users and a guest comment and only authors
// and the manager delete; feeds made through the pages are fetched by their addresses without a
// login, checked by xmllint and feedparser against the records, and refused to a wrong key.
#include <string>

#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, CommentsAndFeedsThroughThePages) {
    auto run = e2e::Run("/usr/bin/python3",
                        {e2e::SourceDir() + "/tests/e2e/feed_pages_http.py", Url(""), root.string()},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");
}

}  // namespace
