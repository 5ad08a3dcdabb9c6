// A template walking the uploaded CSV draft of the request through "Command.CSVFile": rows and
// their fields as the interpreter iterates them, the draft named by "SSID", and no rows for a
// request without a key, with one that could leave the draft folder, or with a guest key his
// session did not make.
#include <gtest/gtest.h>

#include <string>

#include "pages/page_objects.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/request.h"
#include "tests/script/test_system.h"
#include "tests/support/temp_folder.h"
#include "tktools/directory.h"

namespace {

class CSVFileTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        ASSERT_EQ(MakeDirectory((program + "tva/file/DB/File/1").c_str(), 1), 1);
        ASSERT_EQ(MakeDirectory((program + "tva/session").c_str(), 1), 1);
        server.SetProgramDirectory(program);
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
        system.Attach(server);
        command.Attach(&system);
        system.AddNamedObject("Command", &command);
        WriteFileBytes(program + "page.html",
                       "'for each $row in $Command.CSVFile\n"
                       "'for each $field in $row\n"
                       "[$field]\\\\\n"
                       "'next\n"
                       "|\n"
                       "'next\n"
                       "end\n");
    }
    void TearDown() override {
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        system.Close();
    }
    // The page text of the template with the request's "SSID" (none when null).
    std::string Run(const char* ssid) {
        HScript& script = GetScript();
        script.m_root.RemoveAll();
        script.m_server = &server;
        script.m_system = &system;
        HCGIArgs& args = server.GetRequest().GetArgs();
        args.RemoveAll();
        if (ssid != nullptr) args.Add("SSID").GetValue().SetString(ssid);
        HResponse& out = server.GetRequest().GetResponse();
        out.ResetOutput();
        out.BeginOutputBuffering(true, 0);
        HStdioFile file;
        HFileException status;
        EXPECT_TRUE(file.Open((program + "page.html").c_str(), OpenRead | OpenText, &status));
        script.Load(file);
        file.Close();
        script.Run();
        return out.GetPageText();
    }

    TempFolder folder;
    std::string program;
    HDBSystem system;
    HDBServer server{system};
    HDBCommand command;
};

TEST_F(CSVFileTemplateTest, WalksTheRowsOfTheRequestsDraft) {
    // Quoted commas and quotes, an encoded line break, an empty line, CR LF and a last line
    // without its end.
    WriteFileBytes(program + "tva/file/DB/File/1/1-5-5-g0",
                   "a,\"b,\"\"c\"\"\",\r\n\r\nx&#010;y\r\nlast");
    // The page escapes what it shows.
    std::string expected = "[a][b,&quot;c&quot;][]|\n[]|\n[x\ny]|\n[last]|\nend\n";
    // A guest reaches only the drafts his own session made.
    EXPECT_EQ(Run("1-5-5-g0"), "end\n") << "a guest's key his session did not make";
    DraftKey(system.GetDrafts().GetDraftContext(), "1-5-5-g0").RememberForGuest();
    EXPECT_EQ(Run("1-5-5-g0"), expected);
    EXPECT_EQ(Run("1-5-5-g0"), expected) << "every reach starts at the first row again";
    EXPECT_EQ(Run(nullptr), "end\n") << "no key, no rows";
    EXPECT_EQ(Run(""), "end\n");
    EXPECT_EQ(Run("1-9-9-g0"), "end\n") << "no such draft";
    EXPECT_EQ(Run("1/../../../x"), "end\n") << "a key that could leave the draft folder";
}

}  // namespace
