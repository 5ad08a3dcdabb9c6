// The folder tree, the link lists and the memo choice through lighttpd
// (tests/e2e/folder_pages_http.py), from an empty program directory; then, on the same
// installation, a guest's request that keeps no session, which has nowhere to keep a memo choice.
#include <string>

#include "tests/e2e/cgi_session.h"
#include "tests/e2e/lighttpd_fixture.h"

namespace {

using e2e::LighttpdTest;

TEST_F(LighttpdTest, FolderTreeLinksAndMemoChoice) {
    auto run = e2e::Run("/usr/bin/python3", {e2e::SourceDir() + "/tests/e2e/folder_pages_http.py", Url("")},
                        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "ok\n");

    const e2e::Result sessionless = e2e::Run((root / "db").string(), {}, e2e::CgiEnv("GET", "page=MemoVisible&DID=1"));
    EXPECT_EQ(e2e::BracketedAnswer(sessionless), "E501") << sessionless.out;
}

}  // namespace
