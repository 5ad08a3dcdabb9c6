// "Customize" in `db` run as a CGI program over real stores: the design refused for a background
// that is no address (nothing stored) and accepted for one, the menu draft's methods without a
// draft and along a draft's life, and the header background rule as the page receives it.
// These test the methods below the pages, so their library is laid out with the model; what
// users do through the pages starts from an empty program directory in library_settings_http.py.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "model/library_entries.h"
#include "model/presets.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"

namespace {

namespace fs = std::filesystem;

class CustomizeCgi : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::MakeUsers(dir.Root(), {{"boss", "pw"}});
        e2e::LayOutWithModel(dir.Root(), [&] {
            library = HRelationLibraries::MakeLibrary("Shop");
            preset = static_cast<int32_t>(CreateScript(library, "Cheap", 0, 0, "", 0)->GetID());
        });
        // A POST answers with its redirect: the answer rides in the target.
        Page("Key", "[$System.MakeCSRFKey]\n");
        Page("CDesign", "'$Command.Customize.SetDesign\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("CDraft", "'$r = $Command.Customize.MakeDraft\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("CFeature", "'$Command.Customize.AddFeature\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("CScript", "'$Command.Customize.AddScript $DID\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("CRemove", "'$Command.Customize.Remove\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("CMenus", "'set $d = $Command.GetDraft\n[\n'for each $m in $d.Menus\n$m,\n'next\n$d.Memo|$d.Print]\n");
        Page("CShow", "'set $c = $System.DB.Databases.$DID.InnerRead.Customize\n"
                      "'set $e = $System.DB.Databases.$DID\n[$c.bg|$c.bgURL|$c.Color|$e.IconType|$e.IconOption]\n");
        Page("CHeader", "'$Command.Customize.SetHeader\n'$System.Redirect \"answer?r=[done]\"\n");
        Page("CBgStored", "[\n'$Command.Customize.CustomizeHeaderBg "
                          "$System.DB.Databases.$DID.InnerRead.Customize.HeaderBgURL\n]\n");
        ticket = Answer(Send("GET", "page=Key"));
        const e2e::Result login = Send("POST", "page=Key", "_System=Login&_Login=1&CSRFTicket=" + ticket +
                                                               "&_Account=boss&Password=pw");
        ASSERT_NE(login.out.find("X-Torvik-User: "), std::string::npos) << login.out;
        ticket = Answer(Send("GET", "page=Key"));
    }

    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Send(const std::string& method, const std::string& query, const std::string& body = "") {
        return e2e::SendWithCookies(dir.Program(), jar, method, query, body);
    }
    // The manager's form with his form key.
    std::string Post(const std::string& form) { return Answer(Send("POST", "", form + "&CSRFTicket=" + ticket)); }
    std::string Get(const std::string& query) { return Answer(Send("GET", query)); }
    static std::string Answer(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    std::string Did() const { return "&DID=" + std::to_string(library); }
    std::map<std::string, std::string> Stores() { return e2e::MainAndLibraryStoreBytes(dir.Root()); }

    e2e::ProgramDir dir;
    e2e::CookieJar jar;
    std::string ticket;
    int32_t library = 0;
    int32_t preset = 0;
};

TEST_F(CustomizeCgi, DesignNeedsAnAddressForItsOwnBackground) {
    struct Case {
        const char* why;
        std::string form;
        const char* code;
    };
    const std::vector<Case> refused = {
        {"no address", "&bg=Orig&bgURL=", "E10204"},
        {"only the scheme, both in another case", "&bg=orig&bgURL=HTTP://", "E10204"},
        {"no address at all", "&bg=ORIG", "E10204"},
        {"a scheme that is not allowed", "&bg=Orig&bgURL=javascript:alert(1)", "E14005"},
    };
    const auto before = Stores();
    for (const Case& c : refused)
        EXPECT_EQ(Post("page=CDesign&rw=di" + Did() + "&Color=red&IconOption=3" + c.form), c.code) << c.why;
    EXPECT_EQ(Stores(), before) << "a refused design stored something";

    ASSERT_EQ(Post("page=CDesign&rw=di" + Did() + "&Color=red&IconOption=3&bg=orig&bgURL=img/b.png"), "done");
    EXPECT_EQ(Get("page=CShow" + Did()), "Orig|img/b.png|red|menu|3");
    // Any other choice is the default background, whatever address comes with it.
    ASSERT_EQ(Post("page=CDesign&rw=di" + Did() + "&Color=blue&IconOption=1&bg=Default&bgURL=img/c.png"), "done");
    EXPECT_EQ(Get("page=CShow" + Did()), "Default||blue|menu|1");
}

TEST_F(CustomizeCgi, MenuDraftMethodsNeedADraftAndKeepItsItemsOnce) {
    for (const char* page : {"CFeature", "CScript", "CRemove"}) {
        EXPECT_EQ(Post(std::string("page=") + page + Did() + "&MenuOn=csv&SID=1&MenuOff=csv"), "E501")
            << page << " without a draft key";
    }
    const std::string key = Post("page=CDraft" + Did() + "&Memo=on&Menus=csv&Menus=delete&Menus=csv");
    ASSERT_FALSE(key.empty());
    ASSERT_NE(key[0], 'E') << key;
    const std::string ssid = "&SSID=" + key;
    EXPECT_EQ(Get("page=CMenus" + ssid), "csv,delete,on|") << "the switches and items of the form, each item once";

    // Only optional item names and the library's presets join; what is there already stays once.
    EXPECT_EQ(Post("page=CFeature" + ssid + "&MenuOn=xml&MenuOn=csv&MenuOn=nosuchitem&MenuOn=feed"), "done");
    EXPECT_EQ(Post("page=CScript" + Did() + ssid + "&SID=" + std::to_string(preset) + "&SID=999&SID=" +
                   std::to_string(preset)),
              "done");
    EXPECT_EQ(Get("page=CMenus" + ssid), "csv,delete,xml,feed," + std::to_string(preset) + ",on|");
    EXPECT_EQ(Post("page=CRemove" + ssid + "&MenuOff=delete&MenuOff=xml&MenuOff=absent"), "done");
    EXPECT_EQ(Get("page=CMenus" + ssid), "csv,feed," + std::to_string(preset) + ",on|");
}

// The rule reaches the page as it is documented, line feed and all. A stored address that could
// end the url() token, the rule or the style element writes nothing; one whose scheme is not
// allowed is not even stored.
TEST_F(CustomizeCgi, HeaderBackgroundRuleOrNothing) {
    auto store = [&](const std::string& address) {
        return Post("page=CHeader&rw=in" + Did() + "&HeaderBg=Icon&HeaderBgURL=" + address);
    };
    ASSERT_EQ(store("img/h.png"), "done");
    const e2e::Result r = Send("GET", "page=CBgStored" + Did());
    EXPECT_NE(r.out.find("[\r\n.tv_headbar{background-image: url(img/h.png);}\r\n]"), std::string::npos) << r.out;
    // Posted, so that db decodes the escapes.
    for (const char* hostile : {"img/h.png);}body{background-color%3Dred}", "x.png%3C/style%3E%3Cscript%3Ealert(1)%3C/script%3E",
                                "a%20b.png", "x%22.png", "x'.png", "a%5C29.png", "a%0A.png", "%09img/h.png"}) {
        ASSERT_EQ(store(hostile), "done") << hostile;
        EXPECT_EQ(Get("page=CBgStored" + Did()), "") << hostile;
    }
    ASSERT_EQ(store("img/h.png"), "done");
    EXPECT_EQ(store("javascript:alert(1)"), "E14005");
    EXPECT_EQ(Get("page=CBgStored" + Did()), ".tv_headbar{background-image: url(img/h.png);}") << "kept as it was";
}

}  // namespace
