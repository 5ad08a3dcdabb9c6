/*
 * Checks what the server derives from its CGI variables: the document root, the script's
 * directory, the kind of web server and the browser. The tests of these start from a ScopedCgiEnv,
 * and some then change a variable with setenv and ask again, which shows whether an answer is read
 * anew or kept. Some browser answers are kept for the whole process, so the order of the questions
 * matters. The last test sets no variables and covers the free disk space figure.
 */
#include "server/cgi_env.h"

#include <gtest/gtest.h>

#include "tests/server/test_env.h"

namespace {

TEST(DocumentRoot, FromPathInfoOrDocumentRoot) {
    struct {
        const char* info;
        const char* translated;
        const char* docRoot;
        bool ok;
        const char* expected;
    } cases[] = {
        {"/app/db.exe", "/srv/www/app/db.exe", nullptr, true, "/srv/www"},
        {nullptr, "/srv/www/", nullptr, true, "/srv/www"},
        {nullptr, nullptr, "/var/www/", true, "/var/www"},
        {nullptr, nullptr, "/var/www \\", true, "/var/www"},
        {"/a/very/long/virtual/path", "/x", "/fallback", true, "/fallback"},
        {"", "/srv/root", nullptr, true, "/srv/root"},
        {nullptr, nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({});
        if (c.info) setenv("PATH_INFO", c.info, 1);
        if (c.translated) setenv("PATH_TRANSLATED", c.translated, 1);
        if (c.docRoot) setenv("DOCUMENT_ROOT", c.docRoot, 1);
        // Starts filled, so that the last row shows that a failed call empties it.
        std::string out = "junk";
        EXPECT_EQ(GetDocumentRoot(out), c.ok);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ScriptDirectory, UpToTheLastSlash) {
    std::string out;
    {
        ScopedCgiEnv env({{"SCRIPT_NAME", "/cgi-bin/app/db"}});
        EXPECT_TRUE(GetScriptDirectory(out));
        EXPECT_EQ(out, "/cgi-bin/app");
    }
    {
        // Without a slash there is no directory to name, so the call fails as it does for an unset
        // variable.
        ScopedCgiEnv env({{"SCRIPT_NAME", "db"}});
        EXPECT_FALSE(GetScriptDirectory(out));
    }
    {
        ScopedCgiEnv env({});
        EXPECT_FALSE(GetScriptDirectory(out));
    }
}

TEST(ServerSoftware, Apache) {
    ScopedCgiEnv env({{"SERVER_SOFTWARE", "Apache/2.4"}});
    EXPECT_TRUE(IsApacheServer());
    setenv("SERVER_SOFTWARE", "lighttpd/1.4", 1);
    EXPECT_FALSE(IsApacheServer());
}

TEST(BrowserTests, UncachedTestsFollowTheAgent) {
    struct {
        const char* agent;
        bool msie, msie6, msie7, msie50, firefox, firefox2;
    } cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", true, true, false, false, false, false},
        {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)", true, false, true, false, false, false},
        {"Mozilla/4.0 (compatible; MSIE 5.01)", true, false, false, true, false, false},
        {"Mozilla/5.0 (X11; rv:2.0) Gecko Firefox/2.0", false, false, false, false, true, true},
        {nullptr, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({});
        if (c.agent) setenv("HTTP_USER_AGENT", c.agent, 1);
        // gtest prints a null C string as (null), so the row without an agent can be streamed too.
        EXPECT_EQ(IsMSIE(), c.msie) << c.agent;
        EXPECT_EQ(IsMSIE6(), c.msie6) << c.agent;
        EXPECT_EQ(IsMSIE7(), c.msie7) << c.agent;
        EXPECT_EQ(IsMSIE50(), c.msie50) << c.agent;
        EXPECT_EQ(IsFirefox(), c.firefox) << c.agent;
        EXPECT_EQ(IsFirefox2(), c.firefox2) << c.agent;
    }
}

// IsNetscape4 and IsMac keep the answer they gave for the first agent, while IsMSIE follows the
// change. IsMacNetscape must not be asked before the agent changes, here or earlier in the
// process, or its kept answer would belong to another agent.
TEST(BrowserTests, CachedAnswersStayForTheProcess) {
    ScopedCgiEnv env({{"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"}});
    EXPECT_TRUE(IsMSIE());
    EXPECT_FALSE(IsNetscape4());  // Mozilla/4 but MSIE
    EXPECT_FALSE(IsMac());
    setenv("HTTP_USER_AGENT", "Mozilla/4.7 (Macintosh; Netscape/4.7)", 1);
    EXPECT_FALSE(IsNetscape4());
    EXPECT_FALSE(IsMac());
    EXPECT_FALSE(IsMSIE());  // not cached: follows the new agent
    EXPECT_TRUE(IsMacNetscape());  // first asked now
}

// The arguments are the high and low 32 bits of a byte count. A count above 2147483647 gives -1,
// and a high half of 1 alone is already 4294967296 bytes.
TEST(DiskFree, HalvesReduceToInt32OrMinusOne) {
    EXPECT_EQ(ReduceDiskFreeSpace(0, 1073741824u), 1073741824);
    EXPECT_EQ(ReduceDiskFreeSpace(0, 3221225472u), -1);  // 3 GB
    EXPECT_EQ(ReduceDiskFreeSpace(1, 0), -1);
    EXPECT_EQ(ReduceDiskFreeSpace(0, 2147483647u), 2147483647);
    int32_t free = 0;
    EXPECT_TRUE(GetDiskFreeSpace(free));
    EXPECT_NE(free, 0);
}

}  // namespace
