// Link lists: guests may not change their own list, libraries are linked once while addresses are
// added each time, refused addresses and aliases, and links to libraries that are gone pruned on
// the next change.
#include "model/my_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/library_store.h"
#include "model/presets.h"
#include "objstore/object_lookups.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

constexpr int32_t kGoneLibrary = 9999;

class MyLinksTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
        other = Number(MakeLibrary("Stock"));
        users.current = 10;
    }
    // A link to a library that no longer exists, put straight into the list.
    int32_t AddDeadLink(HDBMyLinks* links) {
        HObject* link = CreateObjectOfClass(HDBMyLink::kClassTag, links);
        EXPECT_TRUE(links->AddTail(link));
        link->SetProperty("DID", kGoneLibrary);
        return static_cast<int32_t>(link->GetID());
    }
    std::vector<int32_t> Ids(HDBMyLinks* links) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < links->GetCount(); ++i) ids.push_back(static_cast<int32_t>(links->GetIDAt(i)));
        return ids;
    }

    int32_t library = 0;
    int32_t other = 0;
};

TEST_F(MyLinksTest, GuestsMayNotChangeTheirList) {
    users.current = 0;
    EXPECT_EQ(RaisedCode([&] { AddMyLink(library); }), Code(HErrorCode::kNotLoggedIn));
    EXPECT_EQ(RaisedCode([&] { AddMyURLLink("http://example.test/", "Example"); }), Code(HErrorCode::kNotLoggedIn));
    EXPECT_EQ(RaisedCode([&] { RemoveMyLink(1); }), Code(HErrorCode::kNotLoggedIn));
    EXPECT_EQ(IsInMyLinks(library), 0);

    AddNamedObject("Profile", nullptr);
    EXPECT_EQ(RaisedCode([&] { GetMyLinks(); }), Code(HErrorCode::kObjectMissing));
}

TEST_F(MyLinksTest, LibrariesAreLinkedOnceAddressesEachTime) {
    const int32_t first = AddMyLink(library);
    EXPECT_EQ(AddMyLink(library), first);
    EXPECT_EQ(IsInMyLinks(library), 1);
    EXPECT_EQ(IsInMyLinks(other), 0);

    const int32_t a = AddMyURLLink("  http://example.test/  ", " Example ");
    const int32_t b = AddMyURLLink("http://example.test/", "Example");
    EXPECT_NE(a, b);
    HObject* link = GetMyLinks()->GetByID(a);
    EXPECT_EQ(std::string(link->GetProperty("URL").AsString()), "http://example.test/");
    EXPECT_EQ(std::string(link->GetProperty("Alias").AsString()), "Example");
    EXPECT_EQ(Ids(GetMyLinks()), (std::vector<int32_t>{first, a, b}));
}

TEST_F(MyLinksTest, RefusedAddressesAndAliasesAddNothing) {
    const struct {
        const char* address;
        const char* alias;
        HErrorCode code;
    } cases[] = {
        {" \x81\x40 ", "x", HErrorCode::kNameEmpty},  // only blanks
        {"HTTP://", "x", HErrorCode::kNameEmpty},     // only the scheme prefix
        {"javascript:alert(1)", "x", HErrorCode::kUrlSchemeNotAllowed},
        {"http://example.test/", "  ", HErrorCode::kNameEmpty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaisedCode([&] { AddMyURLLink(c.address, c.alias); }), Code(c.code)) << c.address;
    EXPECT_EQ(RaisedCode([&] { AddDatabaseURLLink(library, "vbscript:x", "x"); }),
              Code(HErrorCode::kUrlSchemeNotAllowed));
    EXPECT_EQ(GetMyLinks()->GetCount(), 0);
    EXPECT_EQ(GetDatabaseLinks(library)->GetCount(), 0);
    // An address without any scheme is a relative link.
    EXPECT_NE(AddMyURLLink("page.html", "Page"), 0);
}

TEST_F(MyLinksTest, LinksToLibrariesThatAreGoneArePrunedOnTheNextChange) {
    const int32_t kept = AddMyLink(library);
    const int32_t dead = AddDeadLink(GetMyLinks());
    // A library already linked: its link answers and nothing is pruned.
    EXPECT_EQ(AddMyLink(library), kept);
    EXPECT_EQ(Ids(GetMyLinks()), (std::vector<int32_t>{kept, dead}));
    // Removing an id the list does not hold only prunes.
    RemoveMyLink(12345);
    EXPECT_EQ(Ids(GetMyLinks()), (std::vector<int32_t>{kept}));

    AddDeadLink(GetMyLinks());
    const int32_t address = AddMyURLLink("https://example.test/", "Example");
    const int32_t added = AddMyLink(other);
    EXPECT_EQ(Ids(GetMyLinks()), (std::vector<int32_t>{kept, address, added}));
}

TEST_F(MyLinksTest, ALibrarysLinksStampItAndArePruned) {
    SetRequestTime(kModelNow + 7);
    const int32_t first = AddDatabaseLink(library, other);
    EXPECT_EQ(GetDatabaseInner(library, false)->GetProperty("MTime").AsInt(), kModelNow + 7);
    SetRequestTime(kModelNow + 8);
    EXPECT_EQ(AddDatabaseLink(library, other), first);
    EXPECT_EQ(GetDatabaseInner(library, false)->GetProperty("MTime").AsInt(), kModelNow + 7);
    const int32_t address = AddDatabaseURLLink(library, "ftp://example.test/", "Files");
    AddDeadLink(GetDatabaseLinks(library));
    RemoveDatabaseLink(library, first);
    EXPECT_EQ(Ids(GetDatabaseLinks(library)), (std::vector<int32_t>{address}));
    EXPECT_EQ(GetDatabaseInner(library, false)->GetProperty("MTime").AsInt(), kModelNow + 8);

    // Stored addresses whose scheme is no longer allowed go; library links stay.
    HDBMyLinks* links = GetDatabaseLinks(library);
    const int32_t libraryLink = AddDatabaseLink(library, other);
    links->GetByID(address)->SetProperty("URL", "javascript:alert(1)");
    PruneCustomizeLinks(GetDatabaseInner(library, false));
    EXPECT_EQ(Ids(GetDatabaseLinks(library)), (std::vector<int32_t>{libraryLink}));
}

}  // namespace
