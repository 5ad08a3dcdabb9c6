// Rights objects: the test of a right for guests, users, groups, creators and command-line
// jobs; the in-force and entries-current answers and their recomputation after a change; the
// setters, copies and resets; the older bulk-rights form; the creation rights.
#include "model/access.h"

#include <gtest/gtest.h>

#include "model/library_root.h"
#include "tests/support/model_services.h"
#include "tests/model/user_table.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/store_fixture.h"
#include "tests/support/raised_code.h"
#include "tktools/property.h"

namespace {

// The fixed time given to the services, so a stamp made during a test can be compared for
// equality, and times around it are written as small offsets.
constexpr int32_t kNow = 1700000000;

// Each test gets a new store, a "DB" object and a user table. The tests steer the answers through
// three things outside the rights object: the current user, the lists of users and groups, and
// ConnectTime on "DB".
class AccessTest : public StoreTest {
protected:
    // The base SetUp runs first because StoredTarget needs the store. User 10 is in no group, 11
    // is in both 20 and 21, and 12 is only in 21; many expected values below rest on this. The id
    // 99, used in several tests, belongs to nobody and stands for a deleted user.
    void SetUp() override {
        StoreTest::SetUp();
        db = StoredTarget("DB");
        services.AddNamedObject("DB", db);
        users.users = {10, 11, 12};
        users.AddGroup(20, {11});
        users.AddGroup(21, {11, 12});
        users.AddGroup(22, {});  // a group without users
    }
    // The rights object hangs on the named owner, so a test that needs untouched rights must pass
    // another name.
    HDBAccess* NewAccess(const char* owner = "owner") { return GetOrCreateAccess(StoredTarget(owner)); }

    static inline HDBAccessRegistrars s_registrars;
    HModelServices services{"", kNow};
    HUserTable users;
    // Set anew by SetUp for each test. It carries ConnectTime, against which entries are judged,
    // and the "System" child of the creation rights.
    HTarget* db = nullptr;
};

// Each row builds one rights object and asks two separate questions: whether the current user
// lacks any of the asked bits, and whether the rights are in force at all. The answers are
// independent: a guest can be denied by rights in force, and a command-line job is allowed by
// rights that are not.
TEST_F(AccessTest, IsDeniedForEachKindOfUser) {
    struct Case {
        const char* what;
        int32_t all, user, guest, creator;
        // Pairs of user or group id and mask, stored in this order.
        std::vector<std::pair<int32_t, int32_t>> entries;
        int32_t current;  // 0 guest
        bool job;
        // Entries count only while MTime is not older than ConnectTime. With 5, ConnectTime is
        // kNow + 5 and the entries are void; with -5 it is kNow - 5 and they hold.
        int32_t connectOffset;  // ConnectTime - MTime; 0: no ConnectTime
        // All of these bits must be granted: Guest 1 against bits 3 is denied, since bit 2 is
        // missing.
        int32_t bits;
        int32_t denied;
        // Entries put the rights in force only if they are current and name an existing user or a
        // group that has users. A mask in Creator is enough too, though it grants nothing in
        // IsDenied.
        int32_t valid;
    };
    // Grants add up over the masks and all groups of the user. With entries 21:3 and 20:1, user 11
    // gets bit 2 from group 21, and the weaker entry of group 20 after it takes nothing away.
    const Case cases[] = {
        {"All 15 lets a guest do everything", 15, 0, 0, 0, {}, 0, false, 0, 15, 0, 1},
        {"guest without Guest", 0, 15, 0, 0, {}, 0, false, 0, 1, 1, 1},
        {"guest by Guest", 0, 0, 1, 0, {}, 0, false, 0, 1, 0, 1},
        {"guest lacks one bit", 0, 0, 1, 0, {}, 0, false, 0, 3, 1, 1},
        {"user by User", 0, 3, 0, 0, {}, 10, false, 0, 2, 0, 1},
        {"user by own entry", 0, 1, 0, 0, {{10, 15}}, 10, false, 0, 2, 0, 1},
        {"user by second group", 0, 1, 0, 0, {{20, 1}, {21, 15}}, 11, false, 0, 2, 0, 1},
        {"group order does not hide a later grant", 0, 0, 0, 0, {{21, 3}, {20, 1}}, 11, false, 0, 2, 0, 1},
        {"group of another user", 0, 0, 0, 0, {{20, 15}}, 12, false, 0, 2, 1, 1},
        {"entries void after ConnectTime", 0, 1, 0, 0, {{21, 15}}, 11, false, 5, 2, 1, 1},
        {"entries current before ConnectTime", 0, 1, 0, 0, {{21, 15}}, 11, false, -5, 2, 0, 1},
        {"guest is never served by entries", 0, 0, 0, 0, {{10, 15}}, 0, false, 0, 1, 1, 1},
        {"Creator plays no part in IsDenied", 0, 0, 0, 15, {}, 10, false, 0, 1, 1, 1},
        {"only a deleted user and an empty group: not in force", 0, 0, 0, 0, {{99, 15}, {22, 15}}, 10, false, 0, 1, 1, 0},
        {"only Creator: in force", 0, 0, 0, 3, {}, 10, false, 0, 1, 1, 1},
        {"entries not current: only Creator counts", 0, 0, 0, 0, {{10, 15}}, 10, false, 5, 1, 1, 0},
        {"command-line job is never denied", 0, 0, 0, 0, {}, 0, true, 0, 15, 0, 0},
        {"nothing set: denied, not in force", 0, 0, 0, 0, {}, 10, false, 0, 1, 1, 0},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // A new owner for every row ("o1", "o2" and so on), so that no mask or entry of an earlier
        // row remains.
        HDBAccess* access = NewAccess(("o" + std::to_string(++n)).c_str());
        if (c.all) access->SetProperty("All", c.all);
        if (c.user) access->SetProperty("User", c.user);
        if (c.guest) access->SetProperty("Guest", c.guest);
        if (c.creator) access->SetProperty("Creator", c.creator);
        for (auto [id, mask] : c.entries) access->SetValue(id, Long(mask));
        // MTime is set after the masks and entries, so the row's offset is measured from exactly
        // kNow.
        access->SetProperty("MTime", Stamp(kNow));
        // "DB" is shared by all rows, so a row without an offset must remove the ConnectTime of
        // the row before it.
        if (c.connectOffset)
            db->SetProperty("ConnectTime", Stamp(kNow + c.connectOffset));
        else
            db->RemoveProperty("ConnectTime");
        users.current = c.current;
        users.commandLineJob = c.job;
        // Only zero or nonzero is compared for IsDenied, whereas IsValid must give exactly 0 or 1.
        EXPECT_EQ(access->IsDenied(c.bits) != 0, c.denied != 0) << c.what;
        EXPECT_EQ(access->IsValid(), c.valid) << c.what;
        // As a property, a false answer is an empty value and not the number 0.
        EXPECT_EQ(access->GetProperty("IsValid"), c.valid ? Long(1) : HValue()) << c.what;
    }
}

// Without known users, neither User, Creator nor an entry can put the rights in force, because
// nobody could log in to use them; Guest still can.
TEST_F(AccessTest, NoUserTableMeansOnlyAllAndGuestCount) {
    HDBAccess* access = NewAccess();
    access->SetProperty("User", 15);
    access->SetValue(10, Long(15));
    users.listsPresent = false;
    EXPECT_EQ(access->IsValid(), 0);
    users.listsPresent = true;
    // The lists are present again but without a single user, which must give the same answer as
    // absent lists.
    users.users.clear();
    // Emptying the user table does not touch the rights object, so its cached flags could still
    // stand. Setting a mask on the object itself forces the new computation.
    access->SetProperty("Creator", 1);  // a change: computed again
    EXPECT_EQ(access->IsValid(), 0);
    access->SetProperty("Guest", 1);
    EXPECT_EQ(access->IsValid(), 1);
}

// The flags are computed once, but every change in the same request makes them computed again.
TEST_F(AccessTest, ChangesRecomputeTheCachedFlags) {
    users.current = 10;
    HDBAccess* access = NewAccess();
    // An entry for an id that is not in the user table does not put the rights in force.
    access->SetValue(99, Long(15));
    EXPECT_EQ(access->IsValid(), 0);
    access->SetValue(10, Long(15));
    EXPECT_EQ(access->IsValid(), 1) << "a new entry";
    EXPECT_EQ(access->IsDenied(15), 0);
    // Entry 99 is still stored, but it does not count, so the rights fall out of force again.
    access->RemoveValue(10);
    EXPECT_EQ(access->IsValid(), 0) << "an entry removed";
    access->SetProperty("All", 1);
    EXPECT_EQ(access->IsValid(), 1) << "a mask set";
    access->Reset(0);
    EXPECT_EQ(access->IsValid(), 0) << "a reset";

    access->SetValue(10, Long(15));
    db->SetProperty("ConnectTime", Stamp(kNow));
    // One second older than ConnectTime is enough to make the entry void.
    access->SetProperty("MTime", Stamp(kNow - 1));
    EXPECT_EQ(access->AreEntriesCurrent(), 0);
    // Count follows the entries that are current: entry 10 is still stored, yet the answer is 0
    // until MTime is renewed.
    EXPECT_EQ(access->GetProperty("Count"), Long(0));
    // The new stamp is kNow, equal to ConnectTime, and an equal time still counts as current.
    StampMTime(access);
    EXPECT_EQ(access->AreEntriesCurrent(), 1) << "a new MTime";
    EXPECT_EQ(access->GetProperty("Count"), Long(1));
    EXPECT_EQ(access->GetProperty("IsUserValid"), Long(1));
}

// The rights as templates read them, by property name. User 11 gets 15 through group 21, so the
// plain Deny names are empty. Creator is 3, which has the bits 1 and 2 but not 8, so only deletion
// is denied to the creator.
TEST_F(AccessTest, TemplateProperties) {
    users.current = 11;
    HDBAccess* access = NewAccess();
    access->SetProperty("User", 1);
    access->SetValue(21, Long(15));
    access->SetValue(10, Long(3));
    access->SetProperty("Creator", 3);
    struct {
        const char* name;
        bool on;
    } rows[] = {
        {"Deny", false}, {"DenyFull", false}, {"DenyRead", false}, {"denywrite", false}, {"LoginDeny", false},
        {"DenyCreatorRead", false}, {"DenyCreatorDelete", true}, {"IsCreatorValid", true}, {"IsValid", true},
    };
    for (const auto& r : rows) EXPECT_EQ(access->GetProperty(r.name), r.on ? Long(1) : HValue()) << r.name;
    // Only the current user changes here, not the rights object, so these answers must be worked
    // out for the user of the moment and not kept with the cached flags.
    users.current = 12;
    EXPECT_EQ(access->GetProperty("LoginDeny"), HValue()) << "group 21 holds 15";
    // A guest has neither All nor Guest to rely on, and the mask in User and the entries do not
    // serve him.
    users.current = 0;
    EXPECT_EQ(access->GetProperty("Deny"), Long(1));
    EXPECT_EQ(access->GetProperty("LoginDeny"), Long(1));

    HVector* ids = AsVector(access->GetObject("IDs"));
    ASSERT_NE(ids, nullptr);
    std::vector<int32_t> seen;
    for (HVectorIterator* it = ids->GetIterator(); it->HasMore();) seen.push_back(it->Next().AsInt());
    // The ids come in the order in which they were stored, not sorted.
    EXPECT_EQ(seen, (std::vector<int32_t>{21, 10}));
}

// The helpers that take the object instead of its rights. An object without rights allows
// everything to everybody, but the creator questions answer 0 there, since they need a stored
// Creator mask.
TEST_F(AccessTest, ObjectTests) {
    users.current = 10;
    HTarget* open = StoredTarget("open");
    HTarget* guarded = StoredTarget("guarded");
    HDBAccess* access = GetOrCreateAccess(guarded);
    access->SetProperty("User", kRightRead | kRightWrite);
    access->SetProperty("Creator", kRightRead);
    // Each helper gives 0 or 1, so the sum 4 means that all four allow.
    EXPECT_EQ(CanRead(open) + CanWrite(open) + CanDelete(open) + HasFullRights(open), 4);
    EXPECT_EQ(CreatorCanRead(open), 0) << "no Access: no creator rights either";
    EXPECT_EQ(CanWrite(guarded), 1);
    EXPECT_EQ(CanDelete(guarded), 0);
    EXPECT_EQ(HasFullRights(guarded), 0);
    EXPECT_EQ(CreatorCanRead(guarded), 1);
    EXPECT_EQ(CreatorCanWrite(guarded), 0);
    // With User at 0, user 10 has no read right of his own and only the Creator mask is left.
    // Reading records is then refused, unless one of the two flags is set; either is enough.
    access->SetProperty("User", 0);
    EXPECT_EQ(CanReadRecords(guarded, false, false), 0);
    EXPECT_EQ(CanReadRecords(guarded, false, true), 1);
    EXPECT_EQ(CanReadRecords(guarded, true, false), 1);

    // A child of another class is no rights object: everything allowed.
    HTarget* stray = StoredTarget("stray");
    ASSERT_EQ(stray->SetObject("Access", store.CreateObject("Object")), 1);
    EXPECT_EQ(GetAccess(stray), nullptr);
    EXPECT_EQ(CanDelete(stray), 1);
}

// The values replace all masks and entries except Creator, which survives, and MTime is stamped.
// Guest and entry 10 disappear because the values do not name them.
TEST_F(AccessTest, SetAccessFromParamsKeepsCreator) {
    HDBAccess* access = NewAccess();
    access->SetProperty("Creator", 3);
    access->SetProperty("Guest", 1);
    access->SetValue(10, Long(15));
    HProperties values;
    values.AddNamed("All")->SetValue(Long(1));
    values.AddNamed("11")->SetValue(Long(3));
    // Three values that must not become entries: the id 0, an id with an empty value, and a name
    // that is not a number. Only 11 is left.
    values.AddNamed("0")->SetValue(Long(3));
    values.AddNamed("12")->SetValue(HValue());
    values.AddNamed("x1")->SetValue(Long(3));
    SetAccessFromParams(*access, values);
    EXPECT_EQ(access->GetEntryIds(), (std::vector<int32_t>{11}));
    EXPECT_EQ(access->GetProperty("All"), Long(1));
    EXPECT_TRUE(access->GetProperty("Guest").IsEmpty());
    EXPECT_EQ(access->GetProperty("Creator"), Long(3));
    EXPECT_EQ(access->GetProperty("MTime"), Stamp(kNow));
}

TEST_F(AccessTest, DatabaseEntries) {
    HTarget* inner = StoredTarget("inner");
    inner->SetObject("CreatorIndex", store.CreateObject("Object"));
    // The id 0 names nobody, so the flags are ignored. The call still creates the rights object,
    // with its starting mask All 15.
    SetDatabaseAccessEntry(inner, Long(0), true, true, true, true);
    EXPECT_EQ(inner->GetProperty("MTime").GetType(), kValueUndef) << "the id 0 stamps nothing";
    HDBAccess* access = GetAccess(inner);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->GetProperty("All"), Long(15)) << "made with All 15";

    // A mask can be named instead of an id, again without regard to case.
    SetDatabaseAccessEntry(inner, Text("guest"), true, false, false, false);
    EXPECT_EQ(access->GetProperty("Guest"), Long(1));
    EXPECT_EQ(inner->GetProperty("MTime"), Stamp(kNow));
    // The four flags add 1, 2, 4 and 8, so true, true, false, true gives 1 + 2 + 8 = 11.
    SetDatabaseAccessEntry(inner, Long(10), true, true, false, true);
    // The qualified call reads the mask through the base class, whatever HDBAccess itself does
    // under the name GetValue.
    EXPECT_EQ(access->HRecord::GetValue(10), Long(11));
    SetDatabaseAccessEntry(inner, Text("11"), true, false, false, false);
    EXPECT_EQ(access->HRecord::GetValue(11), Long(1)) << "an id as digits";
    // With no flag set, the entry is removed instead of being stored as 0.
    SetDatabaseAccessEntry(inner, Long(10), false, false, false, false);
    EXPECT_TRUE(access->HRecord::GetValue(10).IsEmpty());
    SetDatabaseAccessEntry(inner, Text("Creator"), true, true, false, false);
    EXPECT_EQ(access->GetProperty("Creator"), Long(3));
    // Taking the last right from Creator also removes the CreatorIndex child, so the two must be
    // kept in step.
    SetDatabaseAccessEntry(inner, Text("Creator"), false, false, false, false);
    EXPECT_TRUE(access->GetProperty("Creator").IsEmpty());
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr);

    // Stale entries go, with Creator, before the change.
    inner->SetObject("CreatorIndex", store.CreateObject("Object"));
    access->SetProperty("Creator", 1);
    // MTime is now five seconds older than ConnectTime, so the remaining entry 11 is void. Were it
    // kept, the new stamp of the next call would bring it back to life; hence only 12 may be left.
    access->SetProperty("MTime", Stamp(kNow - 10));
    db->SetProperty("ConnectTime", Stamp(kNow - 5));
    SetDatabaseAccessEntry(inner, Long(12), true, false, false, false);
    EXPECT_EQ(access->GetEntryIds(), (std::vector<int32_t>{12}));
    EXPECT_TRUE(access->GetProperty("Creator").IsEmpty());
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr);
}

TEST_F(AccessTest, FieldEntriesAndCopies) {
    HTarget* inner = StoredTarget("inner");
    HTarget* field = StoredTarget("field");
    // Fields know only reading and writing: new rights start with All 3, and writing includes
    // reading, so false, true is stored as 3 and not 2.
    SetObjectAccessEntry(field, inner, Long(10), false, true);
    HDBAccess* access = GetAccess(field);
    EXPECT_EQ(access->GetProperty("All"), Long(3));
    EXPECT_EQ(access->HRecord::GetValue(10), Long(3)) << "write without read is 3";
    SetObjectAccessEntry(field, inner, Text("User"), true, false);
    EXPECT_EQ(access->GetProperty("User"), Long(1));
    access->SetProperty("Creator", 2);
    // An old time shows that the copy takes over MTime and does not stamp its own.
    access->SetProperty("MTime", Stamp(kNow - 100));

    HTarget* copy = StoredTarget("copy");
    // The target has an entry of its own beforehand, which must be gone afterwards: copying
    // replaces and does not merge.
    GetOrCreateAccess(copy)->SetValue(99, Long(1));
    CopyAccess(copy, field);
    HDBAccess* copied = GetAccess(copy);
    for (const char* name : {"All", "User", "Guest", "Creator", "MTime"})
        EXPECT_EQ(copied->GetProperty(name), access->GetProperty(name)) << name;
    EXPECT_EQ(copied->GetEntryIds(), (std::vector<int32_t>{10}));
    HTarget* none = StoredTarget("none");
    // A source without rights must not leave an empty rights object on the target.
    CopyAccess(none, StoredTarget("plain"));
    EXPECT_EQ(GetAccess(none), nullptr);
}

// The older form is a plain rights object under "AdvancedAccess". On first use it is converted:
// All 15 and User 3 both become 31, an unset Guest stays unset, and the entry of the deleted user
// is dropped. New rights have 63, so 31 lacks just the bit 32, and record copy is what stays
// denied.
TEST_F(AccessTest, OlderBulkRightsAreConverted) {
    HTarget* inner = StoredTarget("inner");
    HDBAccess* old = GetOrCreateAccessChild(inner, "AdvancedAccess");
    old->SetProperty("All", 15);
    old->SetProperty("User", 3);
    old->SetValue(10, Long(15));
    old->SetValue(99, Long(15));  // a deleted user
    old->SetValue(22, Long(1));   // a group, even without users
    HDBAdvancedAccess* advanced = GetOrCreateAdvancedAccess(inner);
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(GetAdvancedAccess(inner), advanced);
    EXPECT_EQ(advanced->GetProperty("All"), Long(31));
    EXPECT_EQ(advanced->GetProperty("User"), Long(31));
    EXPECT_TRUE(advanced->GetProperty("Guest").IsEmpty());
    EXPECT_EQ(advanced->GetEntryIds(), (std::vector<int32_t>{10, 22}));
    users.current = 10;
    EXPECT_EQ(advanced->GetProperty("DenyRecordCopy"), Long(1)) << "record copy denied until granted";
    EXPECT_EQ(advanced->GetProperty("DenyCSVExport"), HValue());

    HTarget* other = StoredTarget("other");
    // Rights that were not in force must not turn into a grant: the result is empty and does not
    // get the 63 of an object that had none.
    GetOrCreateAccessChild(other, "AdvancedAccess")->SetValue(99, Long(15));  // not in force
    HDBAdvancedAccess* empty = GetOrCreateAdvancedAccess(other);
    EXPECT_TRUE(empty->GetProperty("All").IsEmpty());
    EXPECT_TRUE(empty->GetEntryIds().empty());

    HTarget* fresh = StoredTarget("fresh");
    EXPECT_EQ(GetOrCreateAdvancedAccess(fresh)->GetProperty("All"), Long(63));
    HTarget* wrong = StoredTarget("wrong");
    // A child of a class that is no rights object is neither converted nor replaced; the call
    // raises 502.
    wrong->SetObject("AdvancedAccess", store.CreateObject("Object"));
    EXPECT_EQ(RaisedCode([&] { GetOrCreateAdvancedAccess(wrong); }), 502);
}

// The reset reaches the object, its fields and views and the rights for all views. The starting
// masks differ: 15 for the object and views, 3 for fields, 63 for the bulk rights, which are
// created if absent.
TEST_F(AccessTest, ResetAccessSettings) {
    HTarget* inner = StoredTarget("inner");
    GetOrCreateAccess(inner)->SetProperty("Guest", 1);
    inner->SetObject("CreatorIndex", store.CreateObject("Object"));
    HCollection* fields = AsCollection(GetOrCreateChild(inner, "Fields", "List"));
    HObject* field = store.CreateObject("Object");
    fields->Add(field);
    GetOrCreateAccess(field)->SetValue(10, Long(1));
    HCollection* views = AsCollection(GetOrCreateChild(inner, "Views", "List"));
    HObject* view = store.CreateObject("Object");
    views->Add(view);
    GetOrCreateAccess(view)->SetProperty("User", 1);
    GetOrCreateAllAccess(inner)->GetOrCreateViewAccess()->SetProperty("Guest", 1);
    // A view without rights of its own, to show that the reset does not add any.
    HObject* plainView = store.CreateObject("Object");
    views->Add(plainView);

    ResetAccessSettings(inner);
    EXPECT_EQ(GetAccess(inner)->GetProperty("All"), Long(15));
    EXPECT_TRUE(GetAccess(inner)->GetProperty("Guest").IsEmpty());
    EXPECT_EQ(inner->GetObject("CreatorIndex"), nullptr);
    EXPECT_EQ(GetAdvancedAccess(inner)->GetProperty("All"), Long(63));
    EXPECT_EQ(GetAccess(field)->GetProperty("All"), Long(3));
    EXPECT_TRUE(GetAccess(field)->GetEntryIds().empty());
    EXPECT_EQ(GetAccess(view)->GetProperty("All"), Long(15));
    EXPECT_TRUE(GetAccess(view)->GetProperty("User").IsEmpty());
    HDBAccess* allViews = GetAccessChild(GetAllAccess(inner), "View");
    EXPECT_EQ(allViews->GetProperty("All"), Long(15));
    EXPECT_EQ(allViews->GetProperty("MTime"), Stamp(kNow));
    EXPECT_EQ(GetAccess(plainView), nullptr) << "objects without rights are left alone";
}

// A new library's rights against one stored before they were set (no "Access": everybody may do
// everything), for a guest, a logged-in user and the creator of a record; a reset keeps nothing
// of entries or "All" set before.
TEST_F(AccessTest, ANewLibraryStartsClosedAndAnOldOneKeepsItsRights) {
    HTarget* old = StoredTarget("old");
    HTarget* fresh = StoredTarget("fresh");
    // Full rights for everybody and for user 11 are stored first; if the reset missed either, the
    // rows for the guest and for 11 and 12 below would fail.
    HDBAccess* before = GetOrCreateAccess(fresh);
    before->SetProperty("All", kRightsFull);
    before->SetValue(11, Long(kRightsFull));
    // Must be set before the call, which gives the current user the single entry.
    users.current = 10;  // who makes the library
    SetNewLibraryRights(fresh);
    HDBAccess* access = GetAccess(fresh);
    ASSERT_EQ(access, before) << "the same rights object, reset";
    EXPECT_EQ(access->GetProperty("MTime"), Stamp(kNow));
    EXPECT_EQ(access->GetEntryIds(), std::vector<int32_t>{10});
    const struct {
        int32_t user;  // 0 guest
        // Guests may only read, logged-in users may also create, and user 10 may do everything
        // through his entry. The creator columns are 1 in every row, even for the guest, because
        // they come from the Creator mask and not from the current user.
        int32_t read, write, create, del;  // 1 allowed
        int32_t creatorWrite, creatorDelete;
    } cases[] = {{0, 1, 0, 0, 0, 1, 1}, {10, 1, 1, 1, 1, 1, 1}, {11, 1, 0, 1, 0, 1, 1}, {12, 1, 0, 1, 0, 1, 1}};
    for (const auto& c : cases) {
        users.current = c.user;
        const std::string who = "user " + std::to_string(c.user);
        EXPECT_EQ(CanRead(fresh), c.read) << who;
        EXPECT_EQ(CanWrite(fresh), c.write) << who;
        // This method answers whether creation is denied, so the result is turned round to fit the
        // table.
        EXPECT_EQ(access->IsCreateDenied() == 0 ? 1 : 0, c.create) << who;
        EXPECT_EQ(CanDelete(fresh), c.del) << who;
        // Deletion is granted here only together with all other rights, so one column serves both
        // checks.
        EXPECT_EQ(HasFullRights(fresh), c.del) << who;
        // The creator's own records: changed and deleted by him (the gate asks this for a user).
        EXPECT_EQ(CreatorCanWrite(fresh), c.creatorWrite) << who;
        EXPECT_EQ(CreatorCanDelete(fresh), c.creatorDelete) << who;
        EXPECT_EQ(HasFullRights(old), 1) << who << ": a library stored without rights";
    }
}

// Two ways to store who may create: the CreateAccess number, where 1 shuts out guests, and the
// rights object, which is asked once it exists. For libraries a guest is refused in either case.
TEST_F(AccessTest, CreationRights) {
    struct {
        const char* what;
        bool withSystem;
        int32_t createAccess;  // -1: absent
        bool withAccessCreate;
        int32_t user;
        int32_t folder, library;
    } cases[] = {
        {"no System", false, -1, false, 0, 1, 0},
        {"guest, CreateAccess 0", true, 0, false, 0, 1, 0},
        {"guest, CreateAccess 1", true, 1, false, 0, 0, 0},
        {"user, CreateAccess 1", true, 1, false, 10, 1, 1},
        {"guest, AccessCreate User 3", true, 1, true, 0, 0, 0},
        {"user, AccessCreate User 3", true, 1, true, 10, 1, 1},
        // A guest creates folders as the rights say, but never a library.
        {"guest, AccessCreate All 3", true, 0, true, 0, 1, 0},
        {"user, AccessCreate All 3", true, 0, true, 10, 1, 1},
    };
    for (const auto& c : cases) {
        // Rows share "DB", so the settings of the row before are removed first; a row without
        // System relies on it.
        db->RemoveObject("System");
        users.current = c.user;
        if (c.withSystem) {
            HObject* settings = GetOrCreateChild(db, "System", "Object");
            if (c.createAccess >= 0) settings->SetProperty("CreateAccess", c.createAccess);
            if (c.createAccess == 0) settings->RemoveProperty("CreateAccess");
            // The id 0 adds no entry, but the call creates the rights from the older setting: User
            // 3 when CreateAccess is 1, All 3 when it is absent.
            if (c.withAccessCreate) SetCreateAccessEntry(Long(0), false, false);
        }
        EXPECT_EQ(CanCreateFolder(), c.folder) << c.what;
        EXPECT_EQ(CanCreateDatabase(), c.library) << c.what;
        if (c.withAccessCreate) {
            // For the guest with All 3 the stored right does not deny libraries, although
            // CanCreateDatabase answers 0. Folder and stored library right agree in these rows, so
            // the folder column gives the expected value.
            HDBCreateAccess* access = GetCreateAccess(db->GetObject("System"));
            // The stored right as the settings page reads it, which a guest's creation ignores.
            EXPECT_EQ(access->GetProperty("DenyCreateLibrary"), c.folder ? HValue() : Long(1)) << c.what;
        }
    }
    // Entries: a library-only grant for user 12.
    SetCreateAccessEntry(Text("All"), false, false);
    // The flags stand for folder and library, in this order, and are independent: the library
    // right does not bring the folder right with it.
    SetCreateAccessEntry(Long(12), false, true);
    users.current = 12;
    EXPECT_EQ(CanCreateFolder(), 0);
    EXPECT_EQ(CanCreateDatabase(), 1);
}

TEST_F(AccessTest, WithoutADirectoryTheTestRaises) {
    HDBAccess* access = NewAccess();
    // Without an installed user table the question cannot be answered, and it must raise an error
    // instead of allowing or denying.
    users.Install(nullptr);
    EXPECT_EQ(RaisedCode([&] { access->IsDenied(1); }), ToInt(HErrorCode::kNotWired));
    // The fixture's own table is installed again before the test ends.
    users.Install(&users);
}

}  // namespace
