// The link from a record to its related records, written into the request's page: its bytes,
// and what a browser's parser makes of it.
#include "records/relation_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/notification.h"
#include "model/relations.h"
#include "script/script.h"
#include "tests/model/two_libraries.h"
#include "tests/support/on_request.h"
#include "tests/support/python_oracle.h"
#include "tests/support/quiet_services.h"
#include "tests/support/temp_folder.h"

namespace {

// "Orders" related to "Customers" by a customer code.
class RelationLinkTest : public OnRequest<TwoLibrariesTest> {
protected:
    void SetUp() override {
        TwoLibrariesTest::SetUp();
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        code = Make(C(), FieldType::kString);
        customer = Make(O(), FieldType::kString);
    }
    void TearDown() override {
        HDBNotifier::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        TwoLibrariesTest::TearDown();
    }
    int32_t Relate() { return CreateFieldRelation("Customer", orders, customer, customers, code, 0, 1, 0); }
    HDBFieldRelation* Rel(int32_t id) { return GetFieldRelationById(O(), id); }

    HDBQuietNotifier notifier;
    HDBQuietOperationLog log;
    int32_t code = 0, customer = 0;
};

// The link's bytes, written out by hand, with a name that would be markup if written as stored.
TEST_F(RelationLinkTest, RelationLinkEscapesTheName) {
    GetScript().m_server = &server;
    GetScript().m_system = &system;
    request.GetResponse().BeginOutputBuffering(true, 0);
    server.SetProgramFileName("/cgi-bin/db");
    GetScript().SetTemplateVariable("IMG_PATH", TextValue("/img"));
    const int32_t id = Relate();
    // Library, record and relation numbers that no store gives out together, so that a link with
    // two of them swapped cannot match.
    constexpr int32_t kLibrary = 703, kRecord = 9012;
    ASSERT_NE(id, kLibrary);
    ASSERT_NE(id, kRecord);
    const char* name = "<script>alert(\"x\")</script> & 'Co'";
    Rel(id)->SetProperty("Name", name);
    struct Case {
        int32_t searchLookup;
        const char* page;
    } cases[] = {{0, "DBRecord"}, {1, "DBSearchResult"}};
    for (const Case& c : cases) {
        request.GetResponse().DropPage();
        Rel(id)->SetProperty("SearchLookup", Long(c.searchLookup));
        WriteRelationLink(kLibrary, kRecord, *Rel(id));
        const std::string expected = std::string("<a href=\"/cgi-bin/db?page=") + c.page + "&amp;did=703&amp;rid=9012&amp;rlid=" +
                                     std::to_string(id) +
                                     "\" target=\"_blank\"><img border=\"0\" src=\"/img/tv_relation20.gif\" "
                                     "align=\"absMiddle\"><span style=\"font-weight:normal;font-size:80%\">"
                                     "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Co&#39;"
                                     "</span></a>";
        EXPECT_EQ(request.GetResponse().GetPageText(), expected);
    }
    // A browser's parser sees one link whose text is the name, and no script, also when the
    // image folder (a template variable a request may set) tries to end its attribute.
    request.GetResponse().DropPage();
    const char* folder = "/i\"><script>alert(1)</script><x a=\"";
    GetScript().SetTemplateVariable("IMG_PATH", TextValue(folder));
    WriteRelationLink(3, 12, *Rel(id));
    TempFolder files;
    const std::string page = files.path().string() + "/link.html";
    std::ofstream(page) << "<html><body>" << request.GetResponse().GetPageText() << "</body></html>";
    auto rows = oracle::Rows("-c \"import subprocess,sys; p='" + page +
                             "'; q=lambda x: subprocess.run(['xmllint','--html','--xpath',x,p],capture_output=True,"
                             "text=True); print(q('count(//script)').stdout.strip()); print(q('count(//a)').stdout.strip()); "
                             "print(q('string(//span)').stdout.strip()); print(q('string(//img/@src)').stdout.strip())\"");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "0");
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[2][0], name);
    EXPECT_EQ(rows[3][0], std::string(folder) + "/tv_relation20.gif");
    GetScript().m_server = nullptr;
    GetScript().m_system = nullptr;
}

}  // namespace
