// The name lists as templates see them: "FieldDefs", "TotalingDefs" and "OperatorDefs" of the
// system object in a wired process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "objstore/object.h"
#include "tests/script/test_system.h"
#include "tktools/exceptions.h"

namespace {

// Runs the text as a template page against the given process and returns the page it produced. The
// template state is reset before and after, because GetScript() hands out a script that outlives
// this call.
std::string RunWired(HProcess& process, const std::string& text) {
    testsys::TestServer server;
    testsys::ResetTemplateState(server);
    // mkdtemp writes the folder's name over the X's, so this must be a writable array. The
    // returned pointer is that same array.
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
    // Copied into a string before the reset below, so the result does not depend on the state
    // being cleared.
    std::string page = server.GetRequest().GetResponse().GetPageText();
    testsys::ResetTemplateState(server);
    // The test server ends with this function and the process with the calling test, so the script
    // must keep no pointer to either.
    script.m_server = nullptr;
    script.m_system = nullptr;
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return page;
}

// Each name is followed by a comma, the last one too, and the two backslashes ending the template
// line keep its line break out of the page.
TEST(FieldDefs, TemplatesListTheEighteenTypeNamesInOrder) {
    HProcess process;
    EXPECT_EQ(RunWired(process, "'for each $t in $System.FieldDefs\n$t,\\\\\n'next\n|$System.FieldDefs.count\n"),
              "String,Text,Number,URL,Boolean,Radio,Select,User,Date,Time,DateTime,File,Image,Calc,Numbering,"
              "TimeSpan,TimeCalc,Relation,|18\n");
}

TEST(FieldDefs, TheSystemObjectListsTheTypesTotalingsAndOperators) {
    HProcess process;
    HDBSystem& system = process.system;
    struct {
        const char* name;
        int32_t count;
        const char* first;
        const char* last;
    } lists[] = {{"FieldDefs", 18, "String", "Relation"},
                 {"TotalingDefs", 5, "Total", "Count"},
                 {"operatordefs", 4, "Plus", "Div"}};
    for (const auto& l : lists) {
        HVector* vector = AsVector(system.GetObject(l.name));
        ASSERT_NE(vector, nullptr) << l.name;
        EXPECT_EQ(vector->GetCount(), l.count);
        std::vector<std::string> names;
        for (HVectorIterator* it = vector->GetIterator(); it->HasMore();) names.push_back(it->Next().AsString());
        // Stops here on a wrong count, since front() and back() need a list that is not empty.
        ASSERT_EQ(names.size(), static_cast<size_t>(l.count));
        EXPECT_EQ(names.front(), l.first);
        EXPECT_EQ(names.back(), l.last);
        HVectorIterator* it = vector->GetIterator();
        while (it->HasMore()) it->Next();
        EXPECT_THROW(it->Next(), HInvalidArgumentException) << "past the end";
    }
}

}  // namespace
