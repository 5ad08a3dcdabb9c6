// The shared helpers of the library model: trimmed and unique names, names in a folder, list
// moves, file extensions over double-byte names, password masks, stamps and URL schemes.
#include "model/library_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/library_root.h"
#include "objstore/object_lookups.h"
#include "objstore/stored_list.h"
#include "tests/support/model_services.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// Full-width space "　" in Shift_JIS.
#define FW "\x81\x40"

// Trimming takes two steps, ASCII blanks first and full-width ones second, and does not start
// over. For full-width, blank, full-width the first step finds no ASCII blank at either end, the
// second cuts both outer characters, and the blank between them remains.
TEST(TrimBlanks, AsciiThenFullWidth) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Sales  ", "Sales"},
        {FW "Sales" FW FW, "Sales"},
        {" " FW "Sales" FW " ", "Sales"},          // ASCII outside, full width inside
        {FW " Sales", " Sales"},                    // the blank uncovered by the second step stays
        {"Sa les" FW "x", "Sa les" FW "x"},         // blanks inside stay
        {FW " " FW, " "},                           // full width, blank, full width
        {"   ", ""},
        {FW FW, ""},
        {"", ""},
        {"\x81\x5B\x81\x40", "\x81\x5B"},  // "ー" then a full-width space
        // The bytes 0x81 0x40 at the end, but 0x81 is the trail of the character 0x88 0x81 and
        // 0x40 is "@": no full-width space to cut.
        {"\x88\x81\x40", "\x88\x81\x40"},
    };
    for (const auto& c : cases) {
        HString text(c.in);
        EXPECT_EQ(std::string(TrimBlanks(text).GetText()), c.out) << c.in;
    }
}

TEST(TrimBlanks, EmptyNameIsRefused) {
    HString out;
    // The last text ends in a tab, which the ASCII step cuts like a blank; the full-width step
    // then removes the rest, so the name counts as empty.
    for (const char* blank : {"", "  ", FW, " " FW FW "\t"})
        EXPECT_EQ(RaisedCode([&] { SetTrimmedText(out, blank); }), ToInt(HErrorCode::kNameEmpty)) << blank;
    // The first step can cut just the trailing blank, because the text begins with a full-width
    // space. The second cuts that space and leaves " Sales", which is not empty and is accepted.
    SetTrimmedText(out, FW " Sales ");
    EXPECT_STREQ(out.GetText(), " Sales");
}

// A name with a control byte or a broken Shift_JIS character would make every page that shows
// it invalid: refused, as is such a memo; a memo keeps its tabs and line breaks.
TEST(TrimBlanks, BrokenCharactersAreRefused) {
    HString out;
    // The broken characters are a lead byte at the end, a lead byte followed by a blank, 0xFD,
    // which starts no character, and 0x39, which is below the range of trail bytes. Literals such
    // as "a\x01" "b" are split because the hex escape would otherwise take in the "b".
    for (const char* name : {"a\x01" "b", "a\tb", "a\nb", "a\x7f", "\x88", "\x88 x", "a\xfd" "b", "\x81\x39"}) {
        EXPECT_EQ(RaisedCode([&] { SetTrimmedText(out, name); }), ToInt(HErrorCode::kTextNotWholeCharacters)) << name;
        EXPECT_EQ(RaisedCode([&] { CheckWholeText(name, false); }), ToInt(HErrorCode::kTextNotWholeCharacters)) << name;
    }
    for (const char* memo : {"a\x01", "\x88", "x\x9f"})
        EXPECT_EQ(RaisedCode([&] { CheckWholeText(memo, true); }), ToInt(HErrorCode::kTextNotWholeCharacters)) << memo;
    // The tab passes here because it is trimmed before the check; inside a name it is refused, as
    // above. The trail byte 0x5C is also the ASCII backslash and must not be read as a character
    // of its own.
    SetTrimmedText(out, "\t\x95\x5c\xb1" FW);  // 表, a half-width katakana
    EXPECT_STREQ(out.GetText(), "\x95\x5c\xb1");
    CheckWholeText("line\r\n\tnext\x88\x9f", true);
    // No text at all is accepted: a raised error would fail the test here.
    CheckWholeText(nullptr, false);
}

class NamesInStore : public StoreTest {
protected:
    HObject* List(std::initializer_list<const char*> names) {
        HObject* list = store.CreateObject("List");
        // The counter gives each list a root name of its own, so a test that makes several does
        // not replace an earlier one.
        EXPECT_EQ(store.SetRootChild(("list" + std::to_string(++m_lists)).c_str(), AsPersist(list)), 1);
        for (const char* name : names) Item(list, name);
        return list;
    }
    HObject* Item(HObject* list, const char* name) {
        HObject* item = store.CreateObject("Object");
        item->SetProperty("Name", name);
        EXPECT_TRUE(AsCollection(list)->Add(item));
        return item;
    }
    int32_t m_lists = 0;
};

// A tail of " - " and digits is cut off, then numbers are tried from 1 until a name is free.
// "Sales - 2" beside "Sales - 1" becomes "Sales": 1 is taken, 2 is the item's own name, so the
// copy is "Sales - 3". "Sales - 3" beside "Sales - 2" gets 1, since gaps are filled before higher
// numbers are used.
TEST_F(NamesInStore, MakeUniqueName) {
    struct {
        const char* item;
        std::vector<const char*> others;
        const char* copy;
    } cases[] = {
        {"Sales - 2", {"Sales - 1"}, "Sales - 3"},
        {"Sales", {}, "Sales - 1"},                          // the number is appended even when free
        {"Sales - 2a", {"Sales - 1"}, "Sales - 2a - 1"},     // tail not all digits: kept whole
        {"Sales -2", {}, "Sales -2 - 1"},                     // no " -" before the last blank
        {"Sales - 1", {"Sales - 2", "Sales - 3"}, "Sales - 4"},
        {"Sales - 3", {"Sales - 2"}, "Sales - 1"},           // the first free number
        {" - 5", {}, " - 1"},
    };
    for (const auto& c : cases) {
        HObject* list = List({});
        // The item is in the list as well, so its own name counts as taken.
        HObject* item = Item(list, c.item);
        for (const char* other : c.others) Item(list, other);
        EXPECT_STREQ(MakeUniqueName(item, list).GetText(), c.copy) << c.item;
    }
}

TEST_F(NamesInStore, CheckUniqueNameSkipsTheItemItself) {
    HObject* list = List({"Alpha"});
    HObject* beta = Item(list, "Beta");
    // The last argument is the number of the item to pass over; 0 matches no item here, so "Alpha"
    // is found and the error raised.
    EXPECT_EQ(RaisedCode([&] { CheckUniqueName(list, "Alpha", HErrorCode::kNameTaken, 0); }), 13701);
    EXPECT_EQ(RaisedCode([&] { CheckUniqueName(list, "alpha", HErrorCode::kNameTaken, 0); }), 0) << "exact bytes";
    // An item saved under its unchanged name must not collide with itself.
    EXPECT_EQ(RaisedCode([&] { CheckUniqueName(list, "Beta", HErrorCode::kNameTaken, beta->GetID()); }), 0);
}

TEST_F(NamesInStore, CheckNameFreeInFolderLooksAtFoldersAndLibraries) {
    HTarget* folder = StoredTarget("folder");
    // Each member bears the name of the relation it is in, so a name found below shows which of
    // the two was searched.
    for (const char* relation : {"Folders", "Databases"}) {
        HTarget* sub = StoredTarget(relation);
        sub->SetProperty("Name", relation);
        GetOrCreateRelation(folder, relation, RelationKind::MemberList, "Parent", "Relation");
        ASSERT_EQ(sub->SetRelation("Parent", folder, relation, RelationKind::Member), 1);
    }
    CommitAndReload();
    // The objects are fetched again from the store after the reload, so the checks work on what
    // was saved and not on pointers from before it.
    folder = AsTarget(store.GetRootChild("folder"));
    HObject* sub = AsCollection(folder->FindRelation("Folders", RelationKind::MemberList))->GetHead();
    // The answer is 0 for a free name and 1 for a taken one; with a real error code a taken name
    // raises instead.
    EXPECT_EQ(CheckNameFreeInFolder(folder, "Other", HErrorCode::kNameTaken, 0), 0);
    EXPECT_EQ(CheckNameFreeInFolder(folder, "Databases", kNoErrorCode, 0), 1) << "0 answers instead of raising";
    EXPECT_EQ(RaisedCode([&] { CheckNameFreeInFolder(folder, "Folders", HErrorCode::kNameTaken, 0); }), 13701);
    EXPECT_EQ(CheckNameFreeInFolder(folder, "Folders", HErrorCode::kNameTaken, sub->GetID()), 0);
}

// The item is found by its value, not its position. Moving 3 up in 1234 swaps it with 2 and gives
// 1324, while moving it to the top gives 3124 and keeps the others in order. A value already at
// that end, or 9, which is not in the list, changes nothing.
TEST_F(NamesInStore, ListMoves) {
    using Move = void (*)(HVector&, const HValue&);
    struct {
        Move move;
        int32_t value;
        const char* after;
    } cases[] = {
        {MoveItemUp, 3, "1324"},      {MoveItemUp, 1, "1234"},     {MoveItemUp, 9, "1234"},
        {MoveItemDown, 2, "1324"},    {MoveItemDown, 4, "1234"},   {MoveItemDown, 9, "1234"},
        {MoveItemToTop, 3, "3124"},   {MoveItemToTop, 1, "1234"},  {MoveItemToBottom, 2, "1342"},
        {MoveItemToBottom, 4, "1234"}, {MoveItemToBottom, 9, "1234"},
    };
    for (const auto& c : cases) {
        HVector* list = AsVector(store.CreateObject("Items"));
        for (int32_t v : {1, 2, 3, 4}) list->Add(Long(v));
        c.move(*list, Long(c.value));
        std::string order;
        for (int32_t i = 0; i < list->GetCount(); ++i) order += std::to_string(list->GetAt(i).AsInt());
        EXPECT_EQ(order, c.after) << c.value;
        // The list was never put under a root or in another object, so each case deletes its own.
        AsPersist(dynamic_cast<HObject*>(list))->Delete();
    }
}

// A dot counts only as a whole character. In "a.", 0x83 0x2E, "txt" the second 0x2E is a trail
// byte, so the extension starts after the first dot and includes the double-byte character. A dot
// at the very end gives no extension, and the letter case is kept.
TEST(FileNames, ExtensionAfterTheLastDotOutsideDoubleByteCharacters) {
    struct {
        const char* name;
        bool found;
        const char* extension;
    } cases[] = {
        {"photo.JPG", true, "JPG"},
        {"a.b.png", true, "png"},
        {"noext", false, ""},
        {"trailing.", false, ""},
        {".profile", true, "profile"},
        {"\x83\x2E" "txt", false, ""},           // 0x2E as the trail byte of a double-byte character
        {"a.\x83\x2E" "txt", true, "\x83\x2E" "txt"},
        {"\x95\x5C.gif", true, "gif"},           // "表" (0x95 0x5C) before the dot
    };
    for (const auto& c : cases) {
        // The old text shows that a name without an extension empties the result instead of
        // leaving it as it was.
        HString extension("stale");
        EXPECT_EQ(GetFileExtension(c.name, extension), c.found) << c.name;
        EXPECT_STREQ(extension.GetText(), c.extension) << c.name;
    }
    // Image extensions are compared without regard to case, and just the last one counts:
    // "a.gif.txt" is no image, nor is "gif" without a dot.
    for (const char* image : {"a.gif", "a.PNG", "a.jpg", "a.Jpeg", "a.jpe", "a.pjpeg"}) EXPECT_TRUE(IsImageFileName(image));
    for (const char* other : {"a.bmp", "gif", "a.gif.txt", "a."}) {
        EXPECT_FALSE(IsImageFileName(other)) << other;
        EXPECT_EQ(RaisedCode([&] { CheckImageFileName(other); }), 13716);
    }
}

// The lowest bit of the first byte picks the mask: 0x61 is odd and gives stars, 0x62 and 0x82 are
// even and give dashes. A null or empty text gives stars, although its zero byte would be even, so
// that case needs a test of its own.
TEST(PasswordMask, ByTheFirstByte) {
    const char* stars = "***************";
    const char* dashes = "---------------";
    struct {
        const char* stored;
        const char* mask;
    } cases[] = {{nullptr, stars}, {"", stars}, {"a", stars} /* 0x61 odd */, {"b", dashes}, {"\x82\xA0", dashes},
                 {"\x81", stars}};
    for (const auto& c : cases) EXPECT_STREQ(PasswordMask(c.stored), c.mask) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(std::string(stars).size(), 15u);
    EXPECT_EQ(std::string(dashes).size(), 15u);
}

// The request's stand-in whose system object holds "DB", a root of a store kept in memory.
class DBRootTest : public StoreTest {
protected:
    // The base class must set up the store first, because "DB" is stored in it. Entering the
    // object in the services is what lets GetDBRoot find it.
    void SetUp() override {
        StoreTest::SetUp();
        db = StoredTarget("DB");
        services.AddNamedObject("DB", db);
    }
    // The fixed time is what StampMTime writes, so the stamps below can be compared exactly.
    HModelServices services{"", 1700000000};
    HTarget* db = nullptr;
};

// The same table runs twice, before and after "notes" is put on the extra list. Leading blanks and
// letter case do not matter, and an address without a scheme passes. "note:x" stays refused in
// both runs, since the whole scheme has to match and not just its beginning.
TEST_F(DBRootTest, UrlSchemes) {
    struct {
        const char* url;
        bool plain;
        bool withExtra;
    } cases[] = {
        {"http://a", true, true},       {"  HTTPS://a", true, true}, {"\tMailTo:x@y", true, true},
        {"ftp://x", true, true},        {"file:///c", true, true},   {"page.html?a=b", true, true},
        {"javascript:alert(1)", false, false}, {" notes://server", false, true}, {"NOTES:x", false, true},
        {"note:x", false, false},       {"", true, true},
    };
    EXPECT_EQ(db->GetObject("System"), nullptr);
    for (const auto& c : cases) EXPECT_EQ(IsAllowedUrlScheme(c.url, false), c.plain) << c.url;
    EXPECT_EQ(db->GetObject("System"), nullptr) << "without the extra list nothing is created";
    HObject* list = GetChildObject(GetChildObject(db, "System", kKindTarget, "Object"), "ExtraWhiteList", kKindCollection, "List");
    HObject* item = store.CreateObject("Object");
    // The entry is in small letters and without a colon, yet it must admit "NOTES:x" too.
    item->SetProperty("Name", "notes");
    ASSERT_TRUE(AsCollection(list)->Add(item));
    for (const auto& c : cases) EXPECT_EQ(IsAllowedUrlScheme(c.url, true), c.withExtra) << c.url;
}

// A browser decodes references and drops tab, CR, LF and leading control bytes before it
// looks for the scheme; every form that reads as a script address is refused.
TEST_F(DBRootTest, SchemesAsBrowsersReadThem) {
    // In "java&#9;script&#58;x" 9 is a tab and is dropped, 58 is a colon, and "javascript:x" is
    // left. References also count with leading zeros, with a capital X or without the semicolon.
    // The last address is refused although it decodes to a text that begins with "http:".
    const char* refused[] = {
        "javascript&colon;alert(1)", "JaVaScRiPt&colon;alert(1)", "javascript&#58;alert(1)",
        "javascript&#058alert(1)",   "javascript&#x3a;alert(1)",  "javascript&#X3A;alert(1)",
        "javascript&#x0003A;x",      "java&Tab;script&colon;x",   "java&#9;script&#58;x",
        "java\tscript:x",           "java\nscript:x",           "\x01\x02javascript:x",
        "&#x20;javascript:x",        "&#x6A;avascript&colon;x",   "vbscript&colon;x",
        "data&colon;text/html,x",    "http&colon;javascript:x",
    };
    for (const char* url : refused) {
        EXPECT_FALSE(IsAllowedUrlScheme(url, false)) << url;
        // The extra list is empty in this test, so asking for it must not change the answer.
        EXPECT_FALSE(IsAllowedUrlScheme(url, true)) << url;
        EXPECT_FALSE(IsLinkUrlAllowed(url)) << url;
    }
    // Addresses that merely hold a reference keep passing, as do the allowed schemes written
    // with one; a named reference is case-sensitive in a browser ("&COLON;" is no colon).
    const char* kept[] = {"http://a/?x=1&amp;y=2", "https://a/b&c", "page.html?a=1&b=2",
                          "http&colon;//a",        "mailto&#58;x@y", "a&COLON;b", "&amp;colon;x"};
    for (const char* url : kept) EXPECT_TRUE(IsAllowedUrlScheme(url, false)) << url;
}

TEST_F(DBRootTest, ExtraListIsMadeWhenMissing) {
    // The answer is still no, but asking with the extra list makes both "System" and the empty
    // list below it.
    EXPECT_FALSE(IsAllowedUrlScheme("notes:x", true));
    HObject* settings = db->GetObject("System");
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(AsCollection(settings->GetObject("ExtraWhiteList")), nullptr);
}

TEST_F(DBRootTest, StampsAndConnectTime) {
    HTarget* object = StoredTarget("object");
    // Without a key the stamp goes to "MTime"; a null object is passed over without an error.
    StampMTime(object);
    StampMTime(object, "CTime");
    StampMTime(nullptr);
    EXPECT_EQ(object->GetProperty("MTime"), Stamp(1700000000));
    EXPECT_EQ(object->GetProperty("CTime"), Stamp(1700000000));

    // No object is never current, whereas an object is current as long as no connect time is
    // known.
    EXPECT_EQ(IsCurrentSinceConnect(nullptr), 0);
    EXPECT_EQ(IsCurrentSinceConnect(object), 1) << "no connect time";
    // An object is out of date only if its stamp is earlier than the connect time: 1700000000
    // against 1700000001 gives 0, and equal times give 1. If either value is a plain number
    // instead of a stamp, there is nothing to compare and the answer is 1.
    struct {
        HValue connect;
        HValue changed;
        int32_t current;
    } cases[] = {
        {Stamp(1700000001), Stamp(1700000000), 0}, {Stamp(1700000000), Stamp(1700000000), 1},
        {Stamp(1699999999), Stamp(1700000000), 1}, {Long(1700000001), Stamp(1700000000), 1},
        {Stamp(1700000001), Long(1), 1},
    };
    for (const auto& c : cases) {
        db->SetProperty("ConnectTime", c.connect);
        object->SetProperty("MTime", c.changed);
        EXPECT_EQ(IsCurrentSinceConnect(object), c.current);
    }
}

TEST_F(DBRootTest, ChildLookups) {
    HTarget* owner = StoredTarget("owner");
    // A plain lookup makes nothing, so the child is still absent when GetOrCreateChild is called
    // next.
    EXPECT_EQ(GetChildOfClass(owner, "List", "List"), nullptr);
    HObject* list = GetOrCreateChild(owner, "List", "List");
    // The class asked for matters only when a child is made: the existing list comes back although
    // "Object" was requested, so a caller cannot rely on getting that class.
    EXPECT_EQ(GetOrCreateChild(owner, "List", "Object"), list) << "an existing child is kept";
    // The child's key is matched without regard to case: "list" finds "List".
    EXPECT_EQ(GetChildOfClass(owner, "list", "List"), list);
    EXPECT_EQ(GetChildOfClass(owner, "List", "Object"), nullptr) << "another class reads as absent";
    EXPECT_EQ(GetChildOfClass(nullptr, "List", "List"), nullptr);
    EXPECT_EQ(GetDBRoot(), db);
    EXPECT_EQ(RaisedCode([&] { GetOrCreateChild(owner, "X", "NoSuchClass"); }), 502);
}

}  // namespace
