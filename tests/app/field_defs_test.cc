// The type names as templates see them: "FieldDefs" of the system object in a wired process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/wiring.h"
#include "tests/script/test_system.h"

namespace {

std::string RunWired(HProcess& process, const std::string& text) {
    testsys::TestServer server;
    testsys::ResetTemplateState(server);
    char pattern[] = "/tmp/field_defs_XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    EXPECT_NE(folder, nullptr);
    std::string path = std::string(folder) + "/page.html";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    HScript& script = GetScript();
    script.m_system = &process.system;
    HStdioFile file;
    HFileException status;
    EXPECT_TRUE(file.Open(path.c_str(), OpenRead | OpenText, &status));
    script.Load(file);
    file.Close();
    script.Run();
    std::string page = server.GetRequest().GetResponse().GetPageText();
    testsys::ResetTemplateState(server);
    script.m_server = nullptr;
    script.m_system = nullptr;
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return page;
}

TEST(FieldDefs, TemplatesListTheEighteenTypeNamesInOrder) {
    HProcess process;
    EXPECT_EQ(RunWired(process, "'for each $t in $System.FieldDefs\n$t,\\\\\n'next\n|$System.FieldDefs.count\n"),
              "String,Text,Number,URL,Boolean,Radio,Select,User,Date,Time,DateTime,File,Image,Calc,Numbering,"
              "TimeSpan,TimeCalc,Relation,|18\n");
}

}  // namespace
