// The page objects in `db` run as a CGI program: what a method throws reaches its error page,
// the access level of an access page, and the page helper's body tag and URLs.
#include <fstream>

#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

class PageObjectsCgi : public ::testing::Test {
protected:
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query, std::map<std::string, std::string> extra = {}) {
        auto env = CgiEnv("GET", query);
        for (auto& [k, v] : extra) env[k] = v;
        return e2e::Run(dir.Program(), {}, env);
    }
    ProgramDir dir;
};

TEST_F(PageObjectsCgi, WhatAMethodThrowsReachesItsErrorPage) {
    // An application error (HServerException): the error page with its number (a maintenance
    // window of no minutes is refused).
    Page("Convert36", "before\n'$r = $Command.SetMaintenanceMinute 0\nafter\n");
    auto r = Get("page=Convert36");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("10414</p>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after"), std::string::npos);

    // A warning of 13000 and above shows the warning page of that range; asked for without a
    // library, in its words for other settings (the last of its sentences).
    Page("Draft36", "'$k = $Command.CreateSession\n'$r = $Command.SetSearchDraft $k\n");
    r = Get("page=Draft36&Level=1&CC=1&FID0=CTime&Text0=DaySpan&DaySpanValue0=0");
    EXPECT_NE(r.out.find("13912</p>"), std::string::npos) << r.out;
    std::ifstream warning(dir.Pages() + "/DBErrorWarningDB.html", std::ios::binary);
    std::string title((std::istreambuf_iterator<char>(warning)), {});
    const std::string said = "'$tvRefused = \"";
    title = title.substr(title.rfind(said) + said.size());
    title = "<p id=\"tv_refused\">" + title.substr(0, title.find('"')) + "</p>";
    EXPECT_NE(r.out.find(title), std::string::npos) << "the warning page";

    // A page name: that page instead (a guest where a login is needed gets the login page, on an
    // installation whose administrator's password is set).
    e2e::MakeAdminPassword(dir.Root(), "kanri-pw");
    Page("DBLogin", "the login page\n");
    Page("Login36", "'$r = $System.Access \"Login\"\nnot shown\n");
    r = Get("page=Login36");
    EXPECT_NE(r.out.find("the login page"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not shown"), std::string::npos);
}

TEST_F(PageObjectsCgi, AccessLevelGrantAndRevoke) {
    Page("Level36", "'$r = $Command.UpdateAccessLevel\n[$sato|$tanaka|$Level|$LRead|$LFull]\n");
    auto r = Get("page=Level36&Remove=1&RID=sato&sato=15&Level=2");
    EXPECT_NE(r.out.find("[13||2|1|15]"), std::string::npos) << r.out;
    r = Get("page=Level36&Add=1&AID=sato&AID=tanaka&tanaka=8&Level=");
    EXPECT_NE(r.out.find("[15|15|15|1|15]"), std::string::npos) << r.out;
}

TEST_F(PageObjectsCgi, BodyTagAndURLs) {
    Page("Body36", "<html>\n$x.RootURL|$x.ScriptPath\n</html>\n");
    auto r = Get("page=Body36");
    EXPECT_NE(r.out.find("http://127.0.0.1:8080|/app/db"), std::string::npos) << r.out;
}

}  // namespace
