// Field types and field definitions: the type table, the type-change lists, the record-info
// names, fields in a library's content root with their cached type, and the user look-ups.
#include "model/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/access.h"
#include "model/folders.h"
#include "model/library_names.h"
#include "model/library_store.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "server/store_open.h"
#include "tests/support/model_services.h"
#include "tests/objstore/key_values.h"
#include "tests/model/model_fixture.h"
#include "tests/objstore/memory_store.h"
#include "tktools/exceptions.h"

namespace {

// Built at namespace scope in the same source file as the tests, so it exists before a test body
// here runs and lasts until the program ends. No test refers to it by name, so what it does for
// them happens in its constructor.
HDBFieldRegistrars g_fieldClasses;

// Copies a list into plain strings so that a test can compare it whole, order included, in one
// EXPECT_EQ. An object for which AsVector gives null yields an empty result, so an empty result
// alone does not tell a missing list from an empty one.
std::vector<std::string> Names(HObject* list) {
    std::vector<std::string> names;
    HVector* vector = AsVector(list);
    if (vector == nullptr) return names;
    HVectorIterator* it = vector->GetIterator();
    while (it->HasMore()) names.push_back(it->Next().AsString());
    return names;
}

// The array repeats the enum's order: row i must be the name of the type with value i. Each name
// is checked in both directions, from the value to the exact spelling and from four spellings back
// to the value.
TEST(FieldTypes, NamesInAnyLetterCase) {
    const char* names[] = {"String", "Text",     "Number", "URL",   "Boolean", "Radio",     "Select",
                           "User",   "Date",     "Time",   "DateTime", "File", "Image",     "Calc",
                           "Numbering", "TimeSpan", "TimeCalc", "Relation"};
    // This has to be an ASSERT: the loop below indexes names up to kFieldTypeCount, so a type
    // added to the enum without a row here would read past the array.
    ASSERT_EQ(std::size(names), static_cast<size_t>(kFieldTypeCount));
    for (int32_t i = 0; i < kFieldTypeCount; ++i) {
        EXPECT_STREQ(FieldTypeName(static_cast<FieldType>(i)), names[i]);
        std::string name = names[i], lower, upper, mixed;
        for (size_t k = 0; k < name.size(); ++k) {
            lower += static_cast<char>(std::tolower(name[k]));
            upper += static_cast<char>(std::toupper(name[k]));
            // Letters alternate starting with a small one, so "String" becomes "sTrInG". A look-up
            // that handled just the first letter specially would fail on it.
            mixed += static_cast<char>(k % 2 ? std::toupper(name[k]) : std::tolower(name[k]));
        }
        for (const std::string& text : {name, lower, upper, mixed})
            EXPECT_EQ(FieldTypeFromName(text.c_str()), static_cast<FieldType>(i)) << text;
    }
    // Near misses: a longer name, a prefix, a blank inside, a leading blank, a trailing line feed
    // and non-ASCII bytes. The look-up ignores letter case but neither trims its input nor accepts
    // part of a name.
    for (const char* text : {"", "Strings", "Str", "Date Time", " Text", "Number\n", "\x83\x65\x83\x4c"})
        EXPECT_EQ(FieldTypeFromName(text), FieldType::kNone) << text;
    EXPECT_EQ(FieldTypeFromName(nullptr), FieldType::kNone);
    // Relation is 17, so 18 is the first value past the table. The name look-up has to check the
    // range and give null instead of indexing with it.
    EXPECT_EQ(FieldTypeName(static_cast<FieldType>(18)), nullptr);
    EXPECT_EQ(FieldTypeName(FieldType::kNone), nullptr);
    // The positions that other parts switch on and that the time kinds reuse.
    EXPECT_EQ(FieldTypeFromName("date"), FieldType::kDate);
    // Literal numbers are needed here. The loop above would still pass if the enum and the table
    // were reordered together, while code that relies on these positions would break.
    EXPECT_EQ(static_cast<int32_t>(FieldType::kTimeSpan), 15);
    EXPECT_EQ(static_cast<int32_t>(FieldType::kRelation), 17);
}

// The relation between types is not symmetric: String may become Text, but Text may become nothing
// other than itself. The "timespan" row shows that the source type is found in any letter case and
// that the list carries the table's own spelling.
TEST(FieldTypes, ChangeTargetsAsVectors) {
    using L = std::vector<std::string>;
    struct {
        const char* from;
        L to;
    } rows[] = {
        {"String", {"String", "Text", "Number", "URL", "Image"}},
        {"Text", {"Text"}},
        {"Number", {"String", "Text", "Number"}},
        {"URL", {"String", "Text", "URL", "Image"}},
        {"Image", {"String", "Text", "URL", "Image"}},
        {"Boolean", {"Boolean"}},
        {"Radio", {"String", "Text", "URL", "Radio", "Select", "Image"}},
        {"Select", {"String", "Text", "URL", "Radio", "Select", "Image"}},
        {"User", {"String", "Text", "User"}},
        {"Date", {"String", "Text", "Date"}},
        {"Time", {"String", "Text", "Time"}},
        {"DateTime", {"String", "Text", "DateTime"}},
        {"File", {"File"}},
        {"Calc", {"String", "Text", "Number", "Calc"}},
        {"Numbering", {"String", "Text", "Numbering"}},
        {"TimeSpan", {"String", "Text", "TimeSpan"}},
        {"TimeCalc", {"String", "Text", "TimeCalc"}},
        {"Relation", {"Relation"}},
        {"timespan", {"String", "Text", "TimeSpan"}},
        {"Memo", {}},
        {"", {}},
    };
    // One list serves all the rows, so Rebuild has to drop what the previous row left. "Memo"
    // comes right after "timespan", and must leave the list empty instead of keeping its three
    // values.
    HDBChangableTypes list;
    for (const auto& row : rows) {
        list.Rebuild(row.from);
        EXPECT_EQ(Names(&list), row.to) << row.from;
        EXPECT_EQ(list.GetCount(), static_cast<int32_t>(row.to.size()));
    }
    list.Rebuild("Calc");
    // Calc has four targets at positions 0 to 3, so 4 is one past the end. Reading there gives an
    // undefined value and does not raise.
    EXPECT_EQ(list.GetAt(4).GetType(), kValueUndef);
    // The targets of Calc are String, Text, Number and Calc, which puts Number at position 2.
    // Letter case is ignored when Rebuild looks up the source type, not when Find compares values.
    EXPECT_EQ(list.Find(Text("Number")), 2);
    EXPECT_EQ(list.Find(Text("number")), -1) << "a value is found by its exact text";
}

// Names match in any letter case, and the spellings "Creater" and "Creator" give the same kind.
// Nothing is trimmed, so "RNumber" with a trailing blank is an ordinary column name, and a null
// name is accepted as no match.
TEST(RecordInfo, ColumnNames) {
    struct {
        const char* name;
        RecordInfoKind kind;
    } cases[] = {
        {"RNumber", RecordInfoKind::kRNumber}, {"ctime", RecordInfoKind::kCTime},
        {"CREATER", RecordInfoKind::kCreater}, {"Creator", RecordInfoKind::kCreater},
        {"MTime", RecordInfoKind::kMTime},     {"modifier", RecordInfoKind::kModifier},
        {"LRCTime", RecordInfoKind::kLRCTime}, {"Name", RecordInfoKind::kNone},
        {"RNumber ", RecordInfoKind::kNone},   {"", RecordInfoKind::kNone},
        {nullptr, RecordInfoKind::kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(GetRecordInfo().Lookup(c.name), c.kind) << (c.name ? c.name : "null");
    // Comparing addresses shows that repeated calls return one shared object and not a fresh table
    // per call.
    EXPECT_EQ(&GetRecordInfo(), &GetRecordInfo());
}

// A library's content root in a store of its own.
class LibraryFields : public ::testing::Test {
protected:
    // The content root is hung under the store's root by name. That makes it part of what a commit
    // keeps, and lets a test find it again by the same name after a reopen.
    void SetUp() override {
        ASSERT_EQ(store.Create("mem", kStoreReadWrite, nullptr), 1);
        inner = store.CreateObject("Object");
        ASSERT_EQ(store.SetRootChild("Database", inner), 1);
    }
    // The type goes to CreateField, while the name is written directly as a property and not
    // through SetFieldName. A test that wants the checks on names has to call SetFieldName itself.
    HDBField* Add(FieldType type, const char* name) {
        HDBField* field = CreateField(inner, type);
        field->SetProperty("Name", name);
        return field;
    }
    HMemoryStore store;
    // Belongs to the store's current session. After store.Reopen() a test must fetch it again by
    // name, along with the fields it wants to use.
    HObject* inner = nullptr;
};

// The "Fields" collection does not exist until CreateField makes it for the first field; later
// fields are appended. GetFieldById answers null for a missing collection, an unknown identifier,
// a null root and a member of the wrong class, so callers have one case to handle.
TEST_F(LibraryFields, CreatedInOrderAndFoundById) {
    EXPECT_EQ(GetFieldById(inner, 1), nullptr) << "no Fields yet";
    HDBField* price = Add(FieldType::kNumber, "Price");
    HDBField* note = Add(FieldType::kText, "Note");
    auto* fields = dynamic_cast<HDBFields*>(inner->GetObject("Fields"));
    // The cast also proves that the collection made on demand has the field collection's class and
    // is not just a plain list. The lines below use the pointer, so a failure must end the test
    // here.
    ASSERT_NE(fields, nullptr);
    EXPECT_STREQ(fields->GetClassTag(), "DBFields");
    EXPECT_STREQ(price->GetClassTag(), "DBField");
    ASSERT_EQ(fields->GetCount(), 2);
    EXPECT_EQ(fields->GetIDAt(0), price->GetID());
    EXPECT_EQ(fields->GetIDAt(1), note->GetID());
    EXPECT_STREQ(price->GetProperty("Type").AsString(), "Number");
    EXPECT_EQ(GetFieldById(inner, static_cast<int32_t>(note->GetID())), note);
    EXPECT_EQ(GetFieldById(inner, 999), nullptr);
    EXPECT_EQ(GetFieldById(nullptr, 1), nullptr);
    // A member of another class is no field.
    HPersist* other = store.CreateObject("Object");
    // The collection itself accepts an object of another class. The class test therefore has to be
    // made in the look-up, which returns null where an unchecked cast would hand out a wrong
    // pointer.
    ASSERT_TRUE(fields->AddTail(other));
    EXPECT_EQ(GetFieldById(inner, static_cast<int32_t>(other->GetID())), nullptr);

    // After a commit and a reload the type is read from the stored name.
    auto noteId = static_cast<int32_t>(note->GetID());
    ASSERT_EQ(store.Commit(0), 1);
    // Just the identifier is carried across the reopen. The root and the field are fetched afresh,
    // so what follows tests the stored data and not objects left in memory.
    ASSERT_EQ(store.Reopen(), 1);
    inner = store.GetRootChild("Database");
    HDBField* reloaded = GetFieldById(inner, noteId);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetType(), FieldType::kText);
    EXPECT_STREQ(reloaded->GetProperty("Name").AsString(), "Note");
}

TEST_F(LibraryFields, UnknownTypeRaisesBeforeAnythingIsMade) {
    // One value that means no type and one just past the last type, Relation at 17. Both have to
    // be refused with the same code.
    for (FieldType type : {FieldType::kNone, static_cast<FieldType>(18)}) {
        try {
            CreateField(inner, type);
            ADD_FAILURE() << "no error";
        } catch (const HServerException& e) {
            EXPECT_EQ(e.GetCode(), 13702);
        }
    }
    // The collection is normally made on demand by the first CreateField. Its absence after two
    // refusals shows that the type is checked before that step, so a refused call leaves nothing
    // to undo.
    EXPECT_EQ(inner->GetObject("Fields"), nullptr);
}

// GetType and the "ChangableTypes" list both depend on the "Type" property, so each write to it
// has to keep them in step. The test first writes an equal value, then a different known type,
// then an unknown one.
TEST_F(LibraryFields, TypeIsCachedAndTheSameTypeIsNotWritten) {
    HDBField* field = Add(FieldType::kString, "Code");
    ASSERT_EQ(store.Commit(0), 1);
    // The commit has cleared the modified flag. The checks below need this clean start, because
    // otherwise the flag would already be set by the creation of the field.
    ASSERT_EQ(field->IsModified(), 0);
    EXPECT_EQ(field->GetType(), FieldType::kString);
    EXPECT_EQ(Names(field->GetObject("ChangableTypes")),
              (std::vector<std::string>{"String", "Text", "Number", "URL", "Image"}));

    // The text and the HValue forms of SetProperty are separate overloads. Both need the
    // comparison with the present type, or one of them would mark the field modified for nothing.
    field->SetProperty("Type", "String");
    field->SetProperty("Type", Text("String"));
    EXPECT_EQ(field->IsModified(), 0) << "the same type stores nothing";
    EXPECT_EQ(field->GetType(), FieldType::kString);

    // The property name is given in small letters here. The write must still be recognised as a
    // change of type, or the cached type would stay at String while the stored one said Number.
    field->SetProperty("type", Text("Number"));
    EXPECT_EQ(field->IsModified(), 1);
    EXPECT_EQ(field->GetType(), FieldType::kNumber);
    EXPECT_EQ(Names(field->GetObject("ChangableTypes")), (std::vector<std::string>{"String", "Text", "Number"}));
    // An unknown name is not refused. The cached type falls back to none and the list of targets
    // is emptied, so neither keeps the values of Number.
    field->SetProperty("Type", "Memo");
    EXPECT_EQ(field->GetType(), FieldType::kNone);
    EXPECT_TRUE(Names(field->GetObject("ChangableTypes")).empty());
    // Other names are stored as by any object.
    field->SetProperty("Decimal", Long(2));
    EXPECT_EQ(field->GetProperty("Decimal").AsInt(), 2);
}

TEST_F(LibraryFields, FlagsAndExtensions) {
    HDBField* file = Add(FieldType::kFile, "Doc");
    // The two flags have not been set yet, and an absent property counts as false.
    EXPECT_FALSE(file->IsNecessary());
    EXPECT_FALSE(file->HasIndex());
    file->SetProperty("Necessary", Long(1));
    file->SetProperty("ValidIndex", Long(1));
    EXPECT_TRUE(file->IsNecessary());
    EXPECT_TRUE(file->HasIndex());

    struct {
        const char* ext;
        std::vector<std::string> list;
    } cases[] = {
        {"", {}},
        {"pdf", {"pdf"}},
        {"pdf;doc;;xls;", {"pdf", "doc", "xls"}},
        {";;", {}},
        {";jpg", {"jpg"}},
    };
    // The text is split at semicolons and empty parts are dropped: "pdf;doc;;xls;" has five parts,
    // of which three remain. ";;" thus gives an empty list, just like an empty text, and an empty
    // part never becomes an extension of its own.
    for (const auto& c : cases) {
        file->SetProperty("Ext", c.ext);
        HStringList list;
        file->GetAllowedExtensions(list);
        std::vector<std::string> got;
        for (auto* n = list.GetHeadPosition(); n; n = n->next) got.push_back(list.GetAt(n).GetText());
        EXPECT_EQ(got, c.list) << c.ext;
    }
}

// The code of the server error that fn raises; 0 when it raises none.
template <class Fn>
int32_t CodeOf(Fn fn) {
    // Just the server's own exception is turned into a code. Another kind of exception passes
    // through and fails the test, so it cannot be mistaken for the 0 of a call that raised
    // nothing.
    try {
        fn();
    } catch (const HServerException& e) {
        return e.GetCode();
    }
    return 0;
}

// SetFieldName takes the collection as well as the field because it must compare the trimmed name
// with those of the other fields. A refused name leaves the stored one as it was.
TEST_F(LibraryFields, NamesAreTrimmedAndUnique) {
    HDBField* price = Add(FieldType::kNumber, "Price");
    HDBField* tax = Add(FieldType::kNumber, "Tax");
    HObject* fields = inner->GetObject("Fields");
    struct {
        const char* text;
        int32_t code;
        const char* stored;  // Tax's name afterwards
    } cases[] = {
        {" \x81\x40Tax rate\x81\x40 ", 0, "Tax rate"},  // ASCII blanks, then full-width spaces
        {"\x81\x40\x81\x40", 10204, "Tax rate"},        // only full-width spaces
        {"   ", 10204, "Tax rate"},
        {"", 10204, "Tax rate"},
        {" Price", 13717, "Tax rate"},                    // another field's name once trimmed
        {"price", 0, "price"},                            // exact comparison: another letter case is free
        {"price ", 0, "price"},                           // its own name again
    };
    // The rows build on each other and must keep their order. "Tax rate" from the first row has to
    // survive the four refusals after it. The last row sets "price " on a field already called
    // "price", which passes because the field is not compared with itself.
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf([&] { SetFieldName(fields, *tax, c.text); }), c.code) << c.text;
        EXPECT_STREQ(tax->GetProperty("Name").AsString(), c.stored) << c.text;
    }
    EXPECT_STREQ(price->GetProperty("Name").AsString(), "Price");
    // A comment is stored as given, with its outer blanks, unlike a name.
    SetFieldComment(*price, " net, in yen ");
    EXPECT_STREQ(price->GetProperty("Comment").AsString(), " net, in yen ");
}

// Compares what follows the name's last dot with the list, ignoring letter case. With an empty
// list every name in the table passes; with a list, a name that has no extension is refused.
TEST_F(LibraryFields, FileExtensionsAllowed) {
    HDBField* file = Add(FieldType::kFile, "Doc");
    struct {
        const char* ext;
        const char* name;
        int32_t code;
    } cases[] = {
        {"", "anything", 0},
        {"", "a.exe", 0},
        {"pdf;doc", "report.PDF", 0},
        {"pdf;doc", "report.doc", 0},
        {"pdf;doc", "report.pdf.exe", 13716},
        {"pdf;doc", "report", 13716},
        {"pdf;doc", "report.", 13716},
        {"pdf;doc", "\x83\x5c.pdf", 0},          // ソ: a trail byte that is a backslash
        {"pdf", "\x83\x2e", 13716},             // no dot of its own: the trail byte is not one
        {";txt;", "notes.TxT", 0},
    };
    // "report.pdf.exe" is judged by "exe", so an allowed extension in the middle does not help.
    // The two names with a lead byte show that the search must step by characters: a second byte
    // that equals a dot or a backslash is part of its character.
    for (const auto& c : cases) {
        file->SetProperty("Ext", c.ext);
        EXPECT_EQ(CodeOf([&] { file->CheckFileExtension(c.name); }), c.code) << c.ext << " " << c.name;
    }
}

// The main store's "DB" root on a system object, for the allowed URL schemes.
TEST_F(LibraryFields, DisallowedUrlDefaultsAreRemoved) {
    // From here on, look-ups by name go to this object. It must be given "DB" before
    // RemoveDisallowedUrlDefaults runs, because the extra list of schemes hangs below that object.
    HModelServices services{""};
    HPersist* db = store.CreateObject("Object");
    ASSERT_EQ(store.SetRootChild("DB", db), 1);
    services.AddNamedObject("DB", db);
    // The "DB" object was made a moment ago and is still empty, so these two calls also create the
    // "System" object and the list in it.
    HObject* extra = GetChildObject(GetChildObject(db, "System", kKindTarget, "Object"), "ExtraWhiteList",
                                    kKindCollection, "List");
    HPersist* notes = store.CreateObject("Object");
    notes->SetProperty("Name", "notes");
    ASSERT_TRUE(AsCollection(extra)->Add(notes));

    struct {
        FieldType type;
        const char* address;
        bool kept;
    } cases[] = {
        {FieldType::kURL, "https://example.com/", true},
        {FieldType::kURL, "  JavaScript:alert(1)", false},
        {FieldType::kURL, "notes://server/db", true},   // in the extra list
        {FieldType::kURL, "page.html", true},           // relative
        {FieldType::kURL, "data:text/html,x", false},
        {FieldType::kString, "javascript:alert(1)", true},  // only URL fields
    };
    // Filled in the order of the rows, so that index i means the same case in both arrays when the
    // results are read below.
    std::vector<HDBField*> fields;
    for (const auto& c : cases) {
        fields.push_back(Add(c.type, c.address));
        fields.back()->SetProperty("Default", c.address);
    }
    HDBField* without = Add(FieldType::kURL, "none");
    // One call handles the whole library. Leading blanks and capitals do not hide a scheme, as the
    // "  JavaScript:" row shows. An address without a scheme is kept, and the String field keeps
    // the same text that a URL field loses.
    RemoveDisallowedUrlDefaults(inner);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i]->GetProperty("Default").IsEmpty(), !cases[i].kept) << cases[i].address;
    // A URL field that had no default passes through the same call and must come out unchanged,
    // with no error for the absent value.
    EXPECT_TRUE(without->GetProperty("Default").IsEmpty());
}

class ModelFields : public ModelTest {};

// Both questions are answered for the user in users.current, who is switched between the checks
// without touching the field. A field without access entries is open to everybody; once entries
// exist, they decide.
TEST_F(ModelFields, ReadAndWriteByTheFieldsAccess) {
    HTarget* inner = StoredTarget("Database");
    HDBField* field = CreateField(inner, FieldType::kString);
    EXPECT_EQ(field->IsReadable(), 1) << "no Access: everybody";
    EXPECT_EQ(field->IsWritable(), 1);
    SetObjectAccessEntry(field, inner, Text("All"), true, false);  // everybody reads
    SetObjectAccessEntry(field, inner, Long(21), true, true);      // group 21 also writes
    struct {
        int32_t user;
        int32_t readable, writable;
    } cases[] = {{0, 1, 0}, {10, 1, 0}, {11, 1, 1}, {12, 1, 1}};
    // Users 0 and 10 have just the entry for everybody, which allows reading. Users 11 and 12 can
    // also write, so the group's entry adds to the general one and is not cut down by it.
    for (const auto& c : cases) {
        users.current = c.user;
        EXPECT_EQ(field->IsReadable(), c.readable) << c.user;
        EXPECT_EQ(field->IsWritable(), c.writable) << c.user;
    }
    // Setting the entry for "All" again replaces the earlier one. User 10 had no other source of
    // rights and loses reading, while user 12 keeps it through group 21.
    SetObjectAccessEntry(field, inner, Text("All"), false, false);
    users.current = 10;
    EXPECT_EQ(field->IsReadable(), 0);
    users.current = 12;
    EXPECT_EQ(field->IsReadable(), 1);
}

// A library of its own on the file store: its fields live in its store, in order, and come back
// after the commit.
TEST_F(ModelFields, CreatedInALibrarysStore) {
    OpenLibrariesForWriting();
    HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
    // The library has two parts: the entry in the folder tree and the content root that holds its
    // fields. The entry's identifier is the library number that the calls below take.
    CreateDatabaseInner(entry);
    auto library = static_cast<int32_t>(entry->GetID());
    // Expressions in a braced list are evaluated from left to right, so the Date field is certain
    // to be created first. The order checked after the reload depends on that.
    uint32_t ids[2] = {CreateFieldInDatabase(library, FieldType::kDate)->GetID(),
                       CreateFieldInDatabase(library, FieldType::kTimeCalc)->GetID()};
    // Two different failures: the library exists but the type does not, which gives the same 13702
    // as CreateField, and the library number itself is unknown, which gives 501.
    EXPECT_EQ(CodeOf([&] { CreateFieldInDatabase(library, FieldType::kNone); }), 13702);
    EXPECT_EQ(CodeOf([] { CreateFieldInDatabase(987654, FieldType::kText); }), 501);
    // Releasing the library here makes the checks below work on content that is opened again. Just
    // the identifiers are kept, since the field pointers belong to the content that was released.
    ReleaseDatabase(library);

    HObject* inner = GetDatabaseInner(library, true);
    auto* fields = dynamic_cast<HDBFields*>(inner->GetObject("Fields"));
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->GetCount(), 2);
    EXPECT_EQ(fields->GetIDAt(0), ids[0]);
    EXPECT_EQ(GetFieldById(inner, static_cast<int32_t>(ids[1]))->GetType(), FieldType::kTimeCalc);
}

// Users and groups as the users store keeps them: a user's relation "Groups" and a group's
// relation "Users" list each other.
class UserFields : public LibraryFields {
protected:
    // The base set-up has to run first because the two lists are created in its store. Of the
    // three users, suzuki alone is put in the group; sato and kana have an empty "Groups"
    // relation.
    void SetUp() override {
        LibraryFields::SetUp();
        users = AddList("Users");
        groups = AddList("Groups");
        // The look-ups under test get the two lists by these names and not as arguments, so
        // without this step they would find neither users nor groups.
        services.AddNamedObject("Users", users);
        services.AddNamedObject("Groups", groups);
        sato = AddMember(users, "Sato");
        suzuki = AddMember(users, "suzuki");
        kana = AddMember(users, "\x83\x41");  // ア (its trail byte is the letter 'A')
        sales = AddMember(groups, "Sales");
        for (HObject* member : {sato, suzuki, kana}) Link(member, "Groups", "Users");
        Link(sales, "Users", "Groups");
        // Both relations must exist before this line. The user is linked to the group from the
        // user's side, and the matching entry in the group's "Users" comes from the reverse name
        // given in Link.
        ASSERT_TRUE(AsCollection(AsTarget(suzuki)->GetRelation("Groups"))->Add(sales));
        field = Add(FieldType::kUser, "Owner");
        ASSERT_EQ(field->SetObject("UIDs", store.CreateObject("Items")), 1);
    }
    HObject* AddList(const char* name) {
        HPersist* list = store.CreateObject("List");
        EXPECT_EQ(store.SetRootChild(name, list), 1);
        return list;
    }
    HObject* AddMember(HObject* list, const char* name) {
        HPersist* member = store.CreateObject("Object");
        EXPECT_TRUE(AsCollection(list)->AddTail(member));
        member->SetProperty("Name", name);
        return member;
    }
    // Creates an empty relation together with the name of its opposite. The two calls in SetUp use
    // mirrored names, which is what ties "Groups" of a user to "Users" of a group.
    void Link(HObject* owner, const char* name, const char* reverse) {
        EXPECT_EQ(AsTarget(owner)->SetRelation(name, store.CreateObject("Relation"), reverse, RelationKind::PeerList), 1);
    }
    // "UIDs" holds bare numbers, for users and groups alike, with no mark of the kind. The code
    // that reads the list has to work out what an identifier belongs to.
    void Allow(HObject* member) { AsVector(field->GetObject("UIDs"))->Add(Long(static_cast<int32_t>(member->GetID()))); }

    // Declared in the derived class, so it is destroyed before the base's store, whose objects it
    // refers to.
    HModelServices services{""};
    HObject *users, *groups, *sato, *suzuki, *kana, *sales;
    HDBField* field;
};

// The user matches directly by identifier or through a group in the list. An empty list, a missing
// list and a null user all give 0, so an unset list does not mean that everybody is allowed.
TEST_F(UserFields, ContainUserThroughGroups) {
    EXPECT_EQ(FieldUIDsContainUser(*field, sato), 0);
    Allow(sales);
    EXPECT_EQ(FieldUIDsContainUser(*field, suzuki), 1) << "through the group";
    EXPECT_EQ(FieldUIDsContainUser(*field, sato), 0);
    Allow(sato);
    EXPECT_EQ(FieldUIDsContainUser(*field, sato), 1);
    EXPECT_EQ(FieldUIDsContainUser(*field, nullptr), 0);
    HDBField* plain = Add(FieldType::kUser, "NoList");
    EXPECT_EQ(FieldUIDsContainUser(*plain, sato), 0);
}

TEST_F(UserFields, ContainUserNameThroughGroups) {
    Allow(sales);
    Allow(kana);
    struct {
        const char* name;
        int32_t contained;
    } cases[] = {
        {"Suzuki", 1},       // a member of an allowed group, ASCII case ignored
        {"SUZUKI", 1},       //
        {"Sato", 0},         // a user, but neither allowed nor in an allowed group
        {"Sales", 0},        // a group's own name is no user name
        {"\x83\x41", 1},     // allowed by identifier
        {"\x83\x61", 0},     // ヂ: its trail byte is the letter a, not folded
        {"", 0},
    };
    // The last two kana rows differ in one byte, 0x41 against 0x61, the codes of A and a. Folding
    // case byte by byte would make them equal and let the second name pass for the allowed user.
    for (const auto& c : cases) EXPECT_EQ(FieldUIDsContainUserName(*field, c.name), c.contained) << c.name;
    HModelServices withoutLists{""};  // the door's stand-in now, holding neither list
    EXPECT_EQ(FieldUIDsContainUserName(*field, "Suzuki"), 0);
}

TEST_F(UserFields, ClearEmptiesEveryUserField) {
    Allow(sato);
    HDBField* text = Add(FieldType::kText, "Memo");
    ASSERT_EQ(text->SetObject("UIDs", store.CreateObject("Items")), 1);
    // This field has a filled list too but is of type Text. It shows that the field's type decides
    // what is emptied, not the presence of a list.
    AsVector(text->GetObject("UIDs"))->Add(Long(5));
    ClearUserFieldUIDs(inner);
    // The list object stays in place and is merely emptied, so later code can still add to it.
    EXPECT_EQ(AsVector(field->GetObject("UIDs"))->GetCount(), 0);
    EXPECT_EQ(AsVector(text->GetObject("UIDs"))->GetCount(), 1) << "only User fields";
    // A null root is accepted and must do nothing; a crash or an exception here would fail the
    // test.
    ClearUserFieldUIDs(nullptr);
}

}  // namespace
