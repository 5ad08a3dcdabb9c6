// Templates parsed ahead of the request (the warm parent's): a kept tree runs exactly as its
// file would, with the subs of its own file and the files it includes read ahead, serves one
// load, and is passed over once the file on disk, or a file read into it, is no longer the one
// parsed.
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
        Write("list.html", "<!--#include files=\"part*.inc\"-->\n");
        Write("broken.html", "a\n'for $i = 1 too 3\n");
        // Included files read ahead: the subs of one are there only from its first run on (the
        // call by a variable's name finds nothing before), and the page's own sub of the same
        // name stays; a second include of a name runs the first one's file; one include in a
        // branch that never runs defines nothing; a file included by a file; one missing when
        // the templates are read, and one whose name is made of a value, both read at the run.
        Write("parts.html",
              "'sub greet $w\npage:$w\n'endsub\n'$n = hello\n'call $n early\n<!--#include file=\"subs.inc\"-->\n"
              "'call $n late\n'call greet x\n<!--#include file=\"subs.inc\"-->\n"
              "'if $nothing\n<!--#include file=\"never.inc\"-->\n'endif\n'$m = quiet\n'call $m z\n"
              "<!--#include file=\"nest.inc\"-->\n<!--#include file=\"late.inc\"-->\n<!--#include file=\"$n$.inc\"-->\nend\n");
        Write("subs.inc", "'sub hello $w\nhello:$w\n'endsub\n'sub greet $w\npart:$w\n'endsub\nsubs\n");
        Write("never.inc", "'sub quiet $w\nnever:$w\n'endsub\n");
        Write("nest.inc", "nest\n<!--#include file=\"part.inc\"-->\n");
        Write("hello.inc", "by value\n");
        // An included file that does not parse fails the run that reaches it; one that includes
        // itself runs until the nesting limit.
        Write("badpart.html", "a\n<!--#include file=\"bad.inc\"-->\nb\n");
        Write("bad.inc", "'for $i = 1 too 3\n");
        Write("self.html", "<!--#include file=\"self.inc\"-->\n");
        Write("self.inc", "s\n<!--#include file=\"self.inc\"-->\n");
        // An include read ahead that runs on each pass of a loop enters its subs once.
        Write("loop.html", "'for $i = 1 to 3\n<!--#include file=\"subs.inc\"-->\n'next\n'call hello w\n");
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
    // What the page shows, and the error that ended its run.
    static std::string Shown(const std::string& page, int32_t error) {
        return error ? page + "(error " + std::to_string(error) + ")" : page;
    }
    // The page as the kept tree runs it; "(not kept)" when LoadKept refused.
    std::string RunKept(const std::string& name) {
        testsys::ResetTemplateState(server);
        server.SetProgramDirectory(folder);
        GetScript().m_system = &system;
        if (!GetScript().LoadKept(folder + name)) return "(not kept)";
        int32_t error = 0;
        try {
            GetScript().Run();
        } catch (const HToolsException& e) {
            error = e.GetCode();
        }
        return Shown(server.GetRequest().GetResponse().GetPageText(), error);
    }
    testsys::RunResult RunFile(const std::string& name) {
        testsys::ResetTemplateState(server);
        return testsys::RunPage(server, system, folder, name);
    }
    std::string ShownFile(const std::string& name) {
        const testsys::RunResult result = RunFile(name);
        return Shown(result.page, result.error);
    }

    std::string folder;
    testsys::TestServer server;
    testsys::TestSystem system;
};

TEST_F(KeptTemplatesTest, AKeptTreeRunsAsItsFileDoesOnce) {
    EXPECT_EQ(GetScript().KeepTemplates(folder), 6);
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

TEST_F(KeptTemplatesTest, IncludedFilesAreReadAheadAndRunAsTheirFilesDo) {
    ASSERT_EQ(GetScript().KeepTemplates(folder), 6);
    EXPECT_TRUE(GetScriptSubMap().IsEmpty()) << "reading included files ahead left subs in the process";
    Write("late.inc", "late\n");
    struct Case {
        const char* page;
        const char* shown;
    } cases[] = {
        {"parts.html", "subs\nhello:late\npage:x\nsubs\nnest\npart\nlate\nby value\nend\n"},
        {"one.html", "one:x\npart\nend\n"},
        {"badpart.html", "a\n(error 301)"},
        {"self.html", "s\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\ns\n(error 301)"},
        {"loop.html", "subs\nsubs\nsubs\nhello:w\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunKept(c.page), c.shown) << c.page;
        EXPECT_EQ(ShownFile(c.page), c.shown) << c.page;
    }
}

TEST_F(KeptTemplatesTest, AKeptTreeRunsTheIncludedFilesAsTheyWereWhenItWasTaken) {
    ASSERT_EQ(GetScript().KeepTemplates(folder), 6);
    // The files were read before the load: what changes on disk after it is not read by the run.
    testsys::ResetTemplateState(server);
    server.SetProgramDirectory(folder);
    GetScript().m_system = &system;
    ASSERT_TRUE(GetScript().LoadKept(folder + "parts.html"));
    fs::remove(folder + "nest.inc");
    Write("subs.inc", "changed after the load\n");
    GetScript().Run();
    EXPECT_EQ(server.GetRequest().GetResponse().GetPageText(), "subs\nhello:late\npage:x\nsubs\nnest\npart\nby value\nend\n");
}

TEST_F(KeptTemplatesTest, OnlyAProcessWithoutSubsTakesAKeptTree) {
    ASSERT_EQ(GetScript().KeepTemplates(folder), 6);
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
    ASSERT_EQ(GetScript().KeepTemplates(folder), 6);
    // Rewritten in place (an editor that saves over the file) and replaced by a new file (one
    // that writes a copy and renames it): a page, and files read into the trees of pages that
    // did not change (one.html's own part, and a part that parts.html includes through another).
    Write("two.new", "two changed\n");
    fs::rename(folder + "two.new", folder + "two.html");
    Write("part.inc", "new part\n");
    Write("subs.new", "'sub hello $w\nnew hello:$w\n'endsub\nnew subs\n");
    fs::rename(folder + "subs.new", folder + "subs.inc");
    Write("late.inc", "late\n");
    EXPECT_EQ(RunKept("two.html"), "(not kept)");
    EXPECT_EQ(RunKept("one.html"), "(not kept)");
    EXPECT_EQ(RunKept("parts.html"), "(not kept)");
    EXPECT_EQ(RunFile("two.html").page, "two changed\n");
    EXPECT_EQ(RunFile("one.html").page, "one:x\nnew part\nend\n");
    EXPECT_EQ(RunFile("parts.html").page,
              "new subs\nnew hello:late\npage:x\nnew subs\nnest\nnew part\nlate\nby value\nend\n");
    // A page whose files are all as they were keeps its tree.
    EXPECT_EQ(RunKept("badpart.html"), "a\n(error 301)");
}

}  // namespace
