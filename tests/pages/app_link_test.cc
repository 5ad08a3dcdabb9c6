// "AppLink" through templates, the walk over one repeated argument, and the access level that
// an access page keeps in the request.
#include <string>
#include <vector>

#include "pages/access_settings.h"
#include "pages/app_link_command.h"
#include "pages/args_iterator.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using pagetest::PageTest;

// Runs small page templates and commands against request arguments and checks the page, the error
// code and what is left in the request or the database. One test walks a repeated argument with an
// iterator, which this helper turns into text so that numbers and names can be compared alike. The
// others add, change and delete links, work out access levels that are left in the arguments, and
// set who may create folders and libraries.
std::vector<std::string> Walk(HObject* object) {
    std::vector<std::string> out;
    HVector* vector = AsVector(object);
    EXPECT_NE(vector, nullptr);
    for (HVectorIterator* it = vector->GetIterator(); it->HasMore();) out.push_back(it->Next().AsString());
    return out;
}

TEST_F(PageTest, ArgumentIteratorWalksOneNameInRequestOrder) {
    SetArgs({{"UID", LongValue(12)}, {"Name", TextValue("x")}, {"uid", TextValue("sato")}, {"UID", LongValue(3)}});
    HRequest& request = process.server.GetRequest();
    // The count is taken first, because only its growth by one shows that the iterator was handed
    // to the request.
    size_t before = request.GetCreatedObjects().GetCount();
    HDBCGIArgsIterator* uids = CreateArgsIterator(request, "UID");
    EXPECT_EQ(request.GetCreatedObjects().GetCount(), before + 1) << "the request owns it";
    // "uid" matches "UID" and the values keep their request order, whether number or text; "Name"
    // is passed over.
    EXPECT_EQ(Walk(uids), (std::vector<std::string>{"12", "sato", "3"}));
    // A name without arguments gives an iterator with nothing in it, not a null pointer.
    EXPECT_TRUE(Walk(CreateArgsIterator(request, "Address")).empty());
}

TEST_F(PageTest, AppLinksAddModifyDelete) {
    MakeMainRoot();
    auto r = Run("'$a = $Command.AppLink.Add\n[$a]\n", {{"Name", TextValue("Intranet")}, {"Url", TextValue("")}});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "[0]\n") << "no address: nothing made";
    r = Run("'$a = $Command.AppLink.Add\n[$a]\n", {{"Url", TextValue("https://intra.example/")}});
    EXPECT_EQ(r.page, "[0]\n") << "no name: nothing made";
    r = Run("'$a = $Command.AppLink.Add\n", {{"Name", TextValue("x")}, {"Url", TextValue("javascript:alert(1)")}});
    // A refused scheme raises an error, unlike a missing name or address, which yields 0.
    EXPECT_EQ(r.error, ToInt(HErrorCode::kUrlSchemeNotAllowed));

    r = Run("'$a = $Command.applink.add\n[$a]\n",
            {{"Name", TextValue("Intranet")}, {"Url", TextValue("https://intra.example/")}, {"IsNewWindow", LongValue(1)}});
    ASSERT_EQ(r.error, 0);
    // Cuts the brackets and the line break off the page: "[12]\n" has 5 characters, so 2 are taken
    // from position 1.
    std::string id = r.page.substr(1, r.page.size() - 3);
    EXPECT_NE(id, "0");
    r = Run("'$m = $Command.AppLink.Modify " + id + "\n'for each $l in $DB.AppLinks\n[$l.Name|$l.Url|$l.IsNewWindow]\n'next\n",
            {{"Name", LongValue(2024)}, {"Url", TextValue("https://wiki.example/")}});
    EXPECT_EQ(r.error, 0);
    // The link was added with a new window, but the change did not send IsNewWindow, so it falls
    // to 0.
    EXPECT_EQ(r.page, "[2024|https://wiki.example/|0]\n") << "a name typed as a number is its text";
    EXPECT_EQ(Run("'$d = $Command.AppLink.Delete " + id + "\n").error, 0);
    // The link is already gone, so deleting it again reports a missing object.
    EXPECT_EQ(Run("'$d = $Command.AppLink.Delete " + id + "\n").error, ToInt(HErrorCode::kObjectMissing));
    EXPECT_EQ(Run("'$d = $Command.AppLink.Modify 9999\n", {{"Name", TextValue("a")}, {"Url", TextValue("https://a/")}}).error,
              ToInt(HErrorCode::kObjectMissing));

    r = Run("'$s = $Command.AppLink.SetDisplay\n$DB.AppLinkFixWrap|$DB.AppLinkColumn|$DB.AppLinkStyle\n",
            {{"AppLinkFixWrap", TextValue("1")}, {"AppLinkColumn", LongValue(4)}, {"AppLinkStyle", TextValue("icons")}});
    EXPECT_EQ(r.page, "1|4|icons\n");
}

// The access level of one access page: the level constants, grants and revokes of "Level"'s
// bits, and the rights of the template's object "a" loaded when nothing is added or removed.
TEST_F(PageTest, UpdateAccessLevel) {
    struct Case {
        const char* why;
        pagetest::Arguments args;
        std::vector<std::pair<const char*, std::string>> after;
    };
    // Levels are sums of bits, with 15 as full rights: revoking 2 from 15 leaves 13, and granting
    // 15 to a user who holds 1 gives 15. When both "Add" and "Remove" are sent, user 5 gets the
    // level 4 and user 6 keeps 15.
    const std::vector<Case> cases = {
        {"an empty level grants everything",
         {{"Add", TextValue("")}, {"AID", LongValue(11)}, {"AID", TextValue("Guest")}, {"11", LongValue(1)}},
         {{"Level", "15"}, {"11", "15"}, {"Guest", "15"}, {"LRead", "1"}, {"LFull", "15"}}},
        {"revoking write from full rights",
         {{"Remove", TextValue("1")}, {"RID", LongValue(12)}, {"12", LongValue(15)}, {"Level", LongValue(2)}},
         {{"12", "13"}, {"Level", "2"}}},
        {"with both, only grants",
         {{"Add", TextValue("1")}, {"Remove", TextValue("1")}, {"AID", LongValue(5)}, {"RID", LongValue(6)},
          {"6", LongValue(15)}, {"Level", LongValue(4)}},
         {{"5", "4"}, {"6", "15"}}},
        {"DR keeps the arguments", {{"DR", LongValue(1)}, {"All", LongValue(3)}}, {{"All", "3"}, {"Level", "15"}}},
        {"no rights object: all may do everything", {}, {{"All", "15"}, {"LDel", "8"}}},
    };
    for (const Case& c : cases) {
        auto r = Run("'$r = $Command.UpdateAccessLevel\n", c.args);
        EXPECT_EQ(r.error, 0) << c.why;
        // The command reports through the request, so each expected level is read back as an
        // argument, under the user's identifier or the level's name.
        for (const auto& [name, value] : c.after) EXPECT_EQ(Arg(name), value) << c.why << ": " << name;
    }
}

}  // namespace

namespace {

// The right to create folders and libraries, as "Command" sets it from the request.
TEST_F(PageTest, CreateAccessFromTheRequest) {
    MakeMainRoot();
    // The commands run in order on one page, so the last line shows their joint effect. "UID" is
    // sent twice to show that each of its values gets rights.
    auto r = Run("'$a = $Command.SetCreater\n"
                 "'$b = $Command.SetCreateAccess \"User\"\n"
                 "'$c = $Command.SetCreateAccess 11\n"
                 "'$d = $Command.AddCreateAccess\n"
                 "'$e = $Command.DeleteCreateAccess 11\n"
                 "$DB.System.CreateAccess|$DB.System.AccessCreate.User|$DB.System.AccessCreate.All\n",
                 {{"Create", LongValue(1)}, {"CreateFolder", LongValue(1)}, {"CreateLib", TextValue("0")},
                  {"UID", LongValue(12)}, {"UID", LongValue(13)}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "1|1|\n") << "made with \"User\" only while creation is restricted";
    HObject* system = process.system.GetObject("DB")->GetObject("System");
    // The rights are a record whose field numbers are the user identifiers, so user 12 is field
    // 12.
    HRecord* rights = AsRecord(system->GetObject("AccessCreate"));
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->GetValue(12).AsInt(), 3) << "every UID may create both";
    EXPECT_EQ(rights->GetValue(13).AsInt(), 3);
    // User 11 was given rights by the third command and lost them to the last one, so the field
    // reads as empty.
    EXPECT_TRUE(rights->GetValue(11).IsEmpty()) << "deleted again";
}

}  // namespace
