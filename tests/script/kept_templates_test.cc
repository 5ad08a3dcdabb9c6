// Templates parsed ahead of the request (the warm parent's): a kept tree runs exactly as its
// file would, with the subs of its own file, serves one load, and is passed over once the file
// on disk is no longer the one parsed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/script/test_system.h"

namespace {

namespace fs = std::filesystem;

class KeptTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/webdb-kept-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        // Two pages define a sub of the same name: the process keeps the first definition it
        // parses, so each kept tree must bring its own.
        Write("one.html", "'sub greet $w\none:$w\n'endsub\n'call greet x\n<!--#include file=\"part.inc\"-->\nend\n");
        Write("two.html", "'sub greet $w\ntwo:$w\n'endsub\n'call greet y\n");
        Write("part.inc", "part\n");
        // A list of files is resolved when parsed; a template that does not parse has no tree.
        Write("list.html", "<!--#include files=\"*.inc\"-->\n");
        Write("broken.html", "a\n'for $i = 1 too 3\n");
        testsys::ResetTemplateState(server);
    }
    void TearDown() override {
        testsys::ResetTemplateState(server);
        GetScript().m_server = nullptr;
        fs::remove_all(folder);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder + name, std::ios::binary) << text;
    }
    // The page as the kept tree runs it; "(not kept)" when LoadKept refused.
    std::string RunKept(const std::string& name) {
        testsys::ResetTemplateState(server);
        server.SetProgramDirectory(folder);
        GetScript().m_system = &system;
        if (!GetScript().LoadKept(folder + name)) return "(not kept)";
        GetScript().Run();
        return server.GetRequest().GetResponse().GetPageText();
    }
    testsys::RunResult RunFile(const std::string& name) {
        testsys::ResetTemplateState(server);
        return testsys::RunPage(server, system, folder, name);
    }

    std::string folder;
    testsys::TestServer server;
    testsys::TestSystem system;
};

TEST_F(KeptTemplatesTest, AKeptTreeRunsAsItsFileDoesOnce) {
    EXPECT_EQ(GetScript().KeepTemplates(folder), 2);
    EXPECT_TRUE(GetScriptSubMap().IsEmpty()) << "parsing ahead left subs in the process";
    struct Case {
        const char* page;
        const char* kept;
    } cases[] = {
        {"two.html", "two:y\n"},
        {"one.html", "one:x\npart\nend\n"},
        {"list.html", "(not kept)"},
        {"broken.html", "(not kept)"},
        {"one.html", "(not kept)"},  // its tree went to the first load
    };
    for (const Case& c : cases) EXPECT_EQ(RunKept(c.page), c.kept) << c.page;
    // The same pages read from their files.
    EXPECT_EQ(RunFile("two.html").page, "two:y\n");
    EXPECT_EQ(RunFile("one.html").page, "one:x\npart\nend\n");
    EXPECT_EQ(RunFile("list.html").page, "part\n");
    EXPECT_EQ(RunFile("broken.html").error, 301);
}

TEST_F(KeptTemplatesTest, OnlyAProcessWithoutSubsTakesAKeptTree) {
    ASSERT_EQ(GetScript().KeepTemplates(folder), 2);
    // An error page after the page: the subs of the first template stay, as its file's would.
    ASSERT_EQ(RunFile("one.html").page, "one:x\npart\nend\n");
    EXPECT_FALSE(GetScript().LoadKept(folder + "two.html"));
    HStdioFile file;
    HFileException status;
    ASSERT_TRUE(file.Open((folder + "two.html").c_str(), OpenRead | OpenText, &status));
    GetScript().Load(file);
    GetScript().Run();
    EXPECT_EQ(server.GetRequest().GetResponse().GetPageText(), "one:x\npart\nend\none:y\n");
}

TEST_F(KeptTemplatesTest, AFileChangedOnDiskIsReadAgain) {
    ASSERT_EQ(GetScript().KeepTemplates(folder), 2);
    // Rewritten in place (an editor that saves over the file) and replaced by a new file (one
    // that writes a copy and renames it); the included file is read at each run anyway.
    Write("one.html", "'call greet z\n'sub greet $w\nnew one:$w\n'endsub\n<!--#include file=\"part.inc\"-->\n");
    Write("part.inc", "new part\n");
    Write("two.new", "two changed\n");
    fs::rename(folder + "two.new", folder + "two.html");
    EXPECT_EQ(RunKept("one.html"), "(not kept)");
    EXPECT_EQ(RunKept("two.html"), "(not kept)");
    EXPECT_EQ(RunFile("one.html").page, "new one:z\nnew part\n");
    EXPECT_EQ(RunFile("two.html").page, "two changed\n");
}

}  // namespace
