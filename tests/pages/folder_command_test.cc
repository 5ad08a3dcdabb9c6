// The number a tree button's name carries, and a library's link list through "MyLink".
#include <string>

#include "pages/folder_command.h"
#include "tests/pages/page_fixture.h"

namespace {

using pagetest::PageTest;

TEST(TreeButtonFolder, DigitsUpToTheFirstOtherByte) {
    struct Case {
        const char* rest;
        int32_t folder;
    };
    const Case cases[] = {
        {"3", 3},
        {"3.x", 3},         // an image button's coordinates
        {"12.y", 12},
        {"007", 7},
        {"3abc4", 3},
        {"", 0},
        {".x", 0},
        {"-3", 0},          // no sign: a name is never a negative folder
        {" 3", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},  // too large for a folder id
        {"99999999999999999999.x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TreeButtonFolder(c.rest), c.folder) << '"' << c.rest << '"';
}

TEST_F(PageTest, LibraryLinkListKeepsOneLinkPerLibrary) {
    int32_t library = 0;
    MakeRootLibrary("Links", library);
    const std::string n = std::to_string(library);
    const std::string add = "'$a = $Command.MyLink.AddDatabase " + n + " " + n + "\n[$a]\n";
    auto first = Run(add);
    ASSERT_EQ(first.error, 0);
    EXPECT_NE(first.page, "[]\n");
    EXPECT_EQ(Run(add).page, first.page) << "the same library is linked once";

    // Without a library argument the chosen "AddDID" are added; the last one's id answers.
    auto chosen = Run("'$a = $Command.MyLink.AddDatabase " + n + "\n[$a]\n", {{"AddDID", TextValue("")}});
    EXPECT_EQ(chosen.page, "[]\n") << "nothing chosen";
    chosen = Run("'$a = $Command.MyLink.AddDatabase " + n + "\n[$a]\n",
                 {{"AddDID", TextValue("")}, {"AddDID", LongValue(library)}});
    EXPECT_EQ(chosen.page, first.page);

    auto url = Run("'$a = $Command.MyLink.AddURL " + n + " \" https://example.com/x \" \"Ex\"\n[$a]\n");
    ASSERT_EQ(url.error, 0);
    const std::string urlId = url.page.substr(1, url.page.size() - 3);
    const std::string list =
        "'$d = " + n + "\n'for each $l in $DB.Databases.$d.Inner.Customize.Links\n[$l.id|$l.DID|$l.URL]\n'next\n";
    EXPECT_EQ(Run(list).page, first.page.substr(0, first.page.size() - 2) + "|" + n + "|]\n[" + urlId +
                                  "||https://example.com/x]\n");
    // "Remove" takes every "MyLink" given; the other link stays.
    EXPECT_EQ(Run("'$Command.MyLink.Remove " + n + "\n", {{"MyLink", LongValue(std::stoi(first.page.substr(1)))}}).error, 0);
    EXPECT_EQ(Run(list).page, "[" + urlId + "||https://example.com/x]\n");

    // An unknown name answers empty; the user's own list needs a login.
    EXPECT_EQ(Run("[$Command.MyLink.Nothing]\n").page, "[]\n");
    EXPECT_EQ(Run("'$a = $Command.MyLink.AddDatabase 0 " + n + "\n").error, static_cast<int32_t>(HErrorCode::kNotLoggedIn));
    EXPECT_EQ(Run("'$a = $Command.MyLink.IsContainedDatabase " + n + "\n[$a]\n").page, "[]\n") << "a guest links nothing";
}

}  // namespace
