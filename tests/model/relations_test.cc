// Relations between libraries and lookup fields: the two type tables pair by pair, creating and
// changing relations (their checks, the related index built once), who may follow a relation,
// finding the related record by index, by walk and through a creator's copy, copying values
// into lookup fields, and the paged re-lookup with its selection modes, rights, notification
// and log.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/field_changes.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/lookup.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/stopped_work.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "query/calculators.h"
#include "query/stored_queries.h"
#include "tests/model/model_fixture.h"
#include "tests/model/text_condition_factory.h"
#include "tests/model/two_libraries.h"
#include "tests/query/saved_search.h"
#include "tests/support/python_oracle.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"

namespace {

using T = FieldType;

// The tables as the library pages document them, row by row.
const std::map<T, std::set<T>> kRelationKeys = {
    {T::kString, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kUser, T::kImage, T::kNumbering}},
    {T::kRadio, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kUser, T::kImage, T::kNumbering}},
    {T::kSelect, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kUser, T::kImage, T::kNumbering}},
    {T::kNumber, {T::kNumber, T::kCalc}},
    {T::kURL, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kImage, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kUser, {T::kString, T::kRadio, T::kSelect, T::kUser}},
    {T::kDate, {T::kDate}},
    {T::kTime, {T::kTime}},
    {T::kDateTime, {T::kDateTime}},
    {T::kTimeSpan, {T::kTimeSpan}},
};

// Builds the complement of a set over all types below kFieldTypeCount. A type added later joins
// these sets by itself, so the table test will expect it to be accepted until it is excluded here.
// It stands before kLookupSources, whose initializer calls it.
std::set<T> AllTypesBut(std::set<T> excluded) {
    std::set<T> out;
    for (int32_t t = 0; t < kFieldTypeCount; ++t)
        if (!excluded.contains(static_cast<T>(t))) out.insert(static_cast<T>(t));
    return out;
}

// The key is the type of the lookup field and the set holds the source types it may be filled
// from. A type without a row, such as kRadio, can't be a lookup field at all, and the test below
// expects false for every source.
const std::map<T, std::set<T>> kLookupSources = {
    {T::kString, AllTypesBut({T::kText, T::kBoolean, T::kFile, T::kRelation})},
    {T::kText, AllTypesBut({T::kBoolean, T::kFile, T::kRelation})},
    {T::kNumber, {T::kString, T::kNumber, T::kCalc}},
    {T::kURL, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kImage, {T::kString, T::kURL, T::kRadio, T::kSelect, T::kImage}},
    {T::kBoolean, {T::kBoolean}},
    {T::kDate, {T::kDate}},
    {T::kTime, {T::kTime}},
    {T::kDateTime, {T::kDateTime}},
    {T::kTimeSpan, {T::kTimeSpan}},
    {T::kRelation, AllTypesBut({T::kRelation})},
};

// The re-lookups sent and logged; every other event is as quiet as an installation without
// notification or log (the settings removals do nothing here).
class ReLookupNotifier : public HDBQuietNotifier {
public:
    // Kept as "library relation" in the order the arguments come, so a caller that swaps the two
    // is noticed as long as the numbers differ.
    void SendReLookupNotification(int32_t library, int32_t relation) override {
        sent.push_back(std::to_string(library) + " " + std::to_string(relation));
    }
    void RemoveNotificationConf(HObject*) override {}
    void RemoveMailRecordConf(HObject*) override {}
    std::vector<std::string> sent;
};

class ReLookupLog : public HDBQuietOperationLog {
public:
    // count=N only on the line of a re-lookup's end.
    void WriteReLookup(int32_t library, int32_t relation, int32_t queryId, const char* text, int32_t count) override {
        lines.push_back(std::to_string(library) + " " + std::to_string(relation) + " " + std::to_string(queryId) +
                        " '" + text + "'" + (count >= 0 ? " count=" + std::to_string(count) : ""));
        // The hook runs after the line is stored. A test can therefore break the run from here and
        // still find the line that was written just before.
        if (onWrite) onWrite();
    }
    std::vector<std::string> lines;
    std::function<void()> onWrite;
};

using PrefixFactory = HPrefixConditionFactoryDouble;

}  // namespace

// Compares the functions with the tables for all pairs, refused ones included, so a pair accepted
// by mistake fails just like a missing one.
TEST(RelationTypeTables, EveryPairAsDocumented) {
    for (int32_t a = 0; a < kFieldTypeCount; ++a) {
        for (int32_t b = 0; b < kFieldTypeCount; ++b) {
            const T own = static_cast<T>(a), other = static_cast<T>(b);
            SCOPED_TRACE(std::string(FieldTypeName(own)) + " / " + FieldTypeName(other));
            auto key = kRelationKeys.find(own);
            EXPECT_EQ(RelationKeyTypesCompatible(own, other), key != kRelationKeys.end() && key->second.contains(other));
            auto source = kLookupSources.find(own);
            EXPECT_EQ(LookupTypeCompatible(own, other), source != kLookupSources.end() && source->second.contains(other));
        }
    }
    // These also require the function to be usable at compile time. The pair shows that the table
    // has a direction: a String key may point at a Numbering key, but not the other way round.
    static_assert(RelationKeyTypesCompatible(T::kString, T::kNumbering));
    static_assert(!RelationKeyTypesCompatible(T::kNumbering, T::kString));
    EXPECT_FALSE(RelationKeyTypesCompatible(T::kNone, T::kString));
    // The loops stop below kFieldTypeCount, so the first value past the last type has to be asked
    // for separately. It must be refused like any other unsuitable type.
    EXPECT_FALSE(LookupTypeCompatible(T::kString, static_cast<T>(kFieldTypeCount)));
}

// Two libraries on their own store files: "Orders" (this library) related to "Customers" by a
// customer code; lookup fields of Orders show the customer's name, price, day, memo and site.
class RelationTest : public TwoLibrariesTest {
protected:
    // Ids starting with c belong to fields of Customers and those starting with o to fields of
    // Orders. The condition factory, notifier and log are members of the fixture, installed in
    // slots that outlive it; TearDown has to empty those slots.
    void SetUp() override {
        TwoLibrariesTest::SetUp();
        HDBConditionFactory::Install(&factory);
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        HObject* c = C();
        cCode = Make(c, T::kString);
        cName = Make(c, T::kString);
        cPrice = Make(c, T::kNumber);
        // Two decimals on the source decide how its number is written into a text lookup: 12.5
        // becomes "12.50".
        GetFieldById(c, cPrice)->SetProperty("Decimal", Long(2));
        cDay = Make(c, T::kDate);
        cMemo = Make(c, T::kText);
        GetFieldById(c, cMemo)->SetProperty("RichEdit", Long(1));
        cSite = Make(c, T::kURL);
        GetFieldById(c, cSite)->SetProperty("Alias", Long(1));
        cNumber = Make(c, T::kNumber);
        HObject* o = O();
        oCust = Make(o, T::kString);
        oName = Make(o, T::kString);
        oPrice = Make(o, T::kNumber);
        oPriceText = Make(o, T::kString);
        oDay = Make(o, T::kString);
        oMemo = Make(o, T::kText);
        GetFieldById(o, oMemo)->SetProperty("RichEdit", Long(1));
        oSite = Make(o, T::kURL);
        oNumberKey = Make(o, T::kNumber);
        oNumbering = Make(o, T::kNumbering);
        // Tells the condition double which field to compare the search text with, so searching for
        // "C1" picks orders by their customer code.
        factory.fid = oCust;
    }
    // The slots are emptied while the doubles still exist. Otherwise they would point into a
    // destroyed fixture when the next test runs.
    void TearDown() override {
        HDBConditionFactory::Install(nullptr);
        HDBNotifier::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        TwoLibrariesTest::TearDown();
    }
    // An empty text, a price of 0 and a uid of 0 mean that the property isn't set at all, so the
    // record has no value there instead of a blank or zero one. Values are set directly on the
    // record without an index update: an index built earlier doesn't learn of them.
    HRecord* AddCustomer(const char* code, const char* name, double price = 0, int32_t uid = 0) {
        HRecord* r = CreateRecordInDatabase(C(), 0);
        if (*code) r->SetValue(cCode, TextValue(code));
        if (*name) r->SetValue(cName, TextValue(name));
        if (price != 0) r->SetValue(cPrice, Real(price));
        if (uid != 0) r->SetProperty("UID", Long(uid));
        return r;
    }
    HRecord* AddOrder(const char* cust) {
        HRecord* r = CreateRecordInDatabase(O(), 0);
        if (*cust) r->SetValue(oCust, TextValue(cust));
        return r;
    }
    // The last three arguments are "SearchLookup", "ShowLinkRL" and "ShowLinkFL", in that order.
    // This relation shows its link by the second flag alone, which the test of shown relations
    // depends on.
    int32_t Relate() { return CreateFieldRelation("Customer", orders, oCust, customers, cCode, 0, 1, 0); }
    HDBFieldRelation* Rel(int32_t id) { return GetFieldRelationById(O(), id); }
    // The record must exist, as the result is used without a check. A field without a value reads
    // as "".
    std::string OValue(int32_t record, int32_t fid) {
        return AsRecord(GetRecord(O(), record))->GetValue(fid).AsString();
    }
    // Reads the index object directly, so the field must already have one; the tests ask
    // HasFieldIndex first.
    int32_t IndexCount(HDBField* field) { return field->GetObject("Index")->GetProperty("Count").AsInt(); }

    PrefixFactory factory;
    ReLookupNotifier notifier;
    ReLookupLog log;
    int32_t cCode = 0, cName = 0, cPrice = 0, cDay = 0, cMemo = 0, cSite = 0, cNumber = 0;
    int32_t oCust = 0, oName = 0, oPrice = 0, oPriceText = 0, oDay = 0, oMemo = 0, oSite = 0, oNumberKey = 0,
            oNumbering = 0;
};

// The refusals are told apart by their codes. The updates further down go through the same checks,
// and the relation's own name must not count as taken there.
TEST_F(RelationTest, CreateChecksInOrderAndStoresTheSettings) {
    const int32_t numbering = Make(C(), T::kNumbering);
    struct Case {
        const char* what;
        const char* name;
        int32_t fid, rdid, rfid;
        int32_t code;
    } cases[] = {
        {"blank name", " \x81\x40 ", oCust, customers, cCode, Code(HErrorCode::kNameEmpty)},
        {"own key missing", "R", 99999, customers, cCode, Code(HErrorCode::kObjectMissing)},
        {"related key missing", "R", oCust, customers, 99999, Code(HErrorCode::kObjectMissing)},
        {"Number to String", "R", oNumberKey, customers, cCode, Code(HErrorCode::kRelationKeyTypes)},
        {"Numbering key", "R", oNumbering, customers, cCode, Code(HErrorCode::kRelationKeyTypes)},
        {"String to Numbering", "R", oCust, customers, numbering, 0},
        {"name taken", "R", oCust, customers, cCode, Code(HErrorCode::kRelationNameTaken)},
    };
    // The rows share the library and their order matters. "String to Numbering" succeeds and
    // leaves a relation named "R", which is what makes the same name taken in the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedCode([&] { CreateFieldRelation(c.name, orders, c.fid, c.rdid, c.rfid, 1, 1, 0); }), c.code);
    }
    // The name is stored without the blanks around it. The flags 1, 0, 1 and the different field
    // ids make it visible if two arguments end up in each other's property.
    const int32_t id = CreateFieldRelation("  Customer  ", orders, oCust, customers, cCode, 1, 0, 1);
    HDBFieldRelation* relation = Rel(id);
    ASSERT_NE(relation, nullptr);
    EXPECT_STREQ(relation->GetProperty("Name").AsString(), "Customer");
    for (auto [name, value] : std::vector<std::pair<const char*, int32_t>>{
             {"RDID", customers}, {"RFID", cCode}, {"FID", oCust}, {"SearchLookup", 1}, {"ShowLinkRL", 0},
             {"ShowLinkFL", 1}})
        EXPECT_EQ(relation->GetProperty(name).AsInt(), value) << name;
    EXPECT_EQ(relation->GetObject("relationlib"), GetDatabaseEntry(customers));
    EXPECT_EQ(O()->GetProperty("MTime").AsInt(), kModelNow);

    EXPECT_EQ(RaisedCode([&] { UpdateFieldRelation(99999, "X", orders, oCust, customers, cCode, 0, 0, 0); }),
              Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { UpdateFieldRelation(id, "R", orders, oCust, customers, cCode, 0, 0, 0); }),
              Code(HErrorCode::kRelationNameTaken));
    // Keeps the relation's own name "Customer". If the name check counted the relation itself,
    // this would stop there with another code instead of reaching the key types.
    EXPECT_EQ(RaisedCode([&] { UpdateFieldRelation(id, "Customer", orders, oNumberKey, customers, cCode, 0, 0, 0); }),
              Code(HErrorCode::kRelationKeyTypes));
    RemoveFieldRelation(orders, id);
    EXPECT_EQ(Rel(id), nullptr);
    // A library that never had a relation answers a removal with the same code as an unknown id.
    const int32_t other = Number(MakeLibrary("Empty"));
    EXPECT_EQ(RaisedCode([&] { RemoveFieldRelation(other, 1); }), Code(HErrorCode::kObjectMissing));
}

// Customers are added without an index update, so the count tells when an index was built: it
// stays at 3 while there are four customers, until something builds it again.
TEST_F(RelationTest, CreatingBuildsTheRelatedIndexOnceAndRenamingRebuildsNothing) {
    AddCustomer("C1", "Ann");
    AddCustomer("C2", "Bob");
    AddCustomer("C3", "Cy");
    EXPECT_FALSE(HasFieldIndex(CF(cCode)));
    const int32_t id = Relate();
    ASSERT_TRUE(HasFieldIndex(CF(cCode)));
    EXPECT_EQ(IndexCount(CF(cCode)), 3);
    // A record added behind the index's back shows whether anything rebuilds it.
    AddCustomer("C4", "Dee");
    CreateFieldRelation("Second", orders, oCust, customers, cCode, 0, 0, 0);
    EXPECT_EQ(IndexCount(CF(cCode)), 3) << "an index the key keeps is not built again";
    UpdateFieldRelation(id, "Renamed", orders, oCust, customers, cCode, 1, 1, 1);
    EXPECT_EQ(IndexCount(CF(cCode)), 3) << "name and flags rebuild nothing";
    EXPECT_STREQ(Rel(id)->GetProperty("Name").AsString(), "Renamed");
    // Moves the relation to another related key. The name field had no index so far, and building
    // it now takes in all four customers, the one added late included.
    UpdateFieldRelation(id, "Renamed", orders, oCust, customers, cName, 1, 1, 1);
    ASSERT_TRUE(HasFieldIndex(CF(cName)));
    EXPECT_EQ(IndexCount(CF(cName)), 4) << "a new related key is made searchable";
}

// A relation can be followed only if the related library, its folder and both key fields are
// readable. The cases take these away one after another and compare both answers each time.
TEST_F(RelationTest, ValidityAndAccessibilityFollowTheRights) {
    // A library in a folder of its own, whose rights the cases change.
    HDBFolder* folder = CreateFolder(Number(GetRootFolder()), "Sub", "", "");
    HDBDatabase* entry = CreateDatabaseEntry(folder);
    entry->SetProperty("Name", "Hidden");
    CreateDatabaseInner(entry);
    const int32_t hidden = Number(entry);
    const int32_t hiddenKey = Make(GetDatabaseInner(hidden, false), T::kString);
    const int32_t toCustomers = Relate();
    const int32_t toHidden = CreateFieldRelation("H", orders, oCust, hidden, hiddenKey, 0, 1, 0);
    const int32_t toSelf = CreateFieldRelation("Self", orders, oCust, orders, oName, 0, 1, 0);
    // The changes stay in force from row to row. The creator right, for example, makes Customers
    // readable again after the row before took that away, so moving a row changes what the later
    // ones test.
    struct Case {
        const char* what;
        std::function<void()> change;
        int32_t relation;
        int32_t valid, accessible;
    } cases[] = {
        {"open to all", [] {}, toCustomers, 1, 1},
        {"in a readable folder", [] {}, toHidden, 1, 1},
        {"a relation to its own library", [] {}, toSelf, 0, 0},
        {"related records unreadable",
         [&] {
             // Leaves all users the right to create but not to read. The "EditAccess" entry is
             // needed as well: without it every user would count as an administrator of the
             // library and go on seeing its records.
             GetOrCreateAccess(C())->SetProperty("All", Long(kRightCreate));
             GetOrCreateAccessChild(GetDatabaseEntry(customers), "EditAccess")->SetProperty("All", Long(1));
         },
         toCustomers, 0, 0},
        {"readable through creator rights", [&] { GetOrCreateAccess(C())->SetProperty("Creator", Long(kRightRead)); },
         toCustomers, 1, 1},
        {"folder unreadable", [&] { GetOrCreateAccess(folder)->SetProperty("All", Long(1)); }, toHidden, 0, 0},
        {"related key unreadable",
         [&] { GetOrCreateAccess(CF(cCode))->SetProperty("All", Long(2)); }, toCustomers, 0, 0},
        {"own key unreadable",
         [&] {
             // Makes the related key readable again before closing the own one. Otherwise the row
             // before would still explain the refusal and this one would test nothing new.
             GetOrCreateAccess(CF(cCode))->SetProperty("All", Long(3));
             GetOrCreateAccess(OF(oCust))->SetProperty("All", Long(2));
         },
         toCustomers, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(FieldRelationIsValid(orders, c.relation), c.valid);
        EXPECT_EQ(FieldRelationIsAccessible(orders, c.relation), c.accessible);
    }
    HRecord* order = AddOrder("C1");
    // A relation to its own library is followed nowhere, so the order gets no related record
    // although the relation itself exists.
    EXPECT_EQ(GetRelatedRecord(O(), *Rel(toSelf), order), nullptr);
    EXPECT_EQ(RaisedCode([&] { FieldRelationIsValid(orders, 99999); }), Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(RaisedCode([&] { FieldRelationIsAccessible(orders, 99999); }), Code(HErrorCode::kObjectMissing));
    // A related library that is gone makes the relation neither valid nor accessible.
    Rel(toCustomers)->SetProperty("RDID", Long(4242));
    EXPECT_EQ(Rel(toCustomers)->GetRelatedInner(), nullptr);
    // A relation whose library is gone answers 0 here and doesn't raise. kObjectMissing is kept
    // for a relation id that doesn't exist at all.
    EXPECT_EQ(FieldRelationIsValid(orders, toCustomers), 0);
    EXPECT_EQ(FieldRelationIsAccessible(orders, toCustomers), 0);
    // Nothing but the number in "RDID" was changed, so the link to the library entry is resolved
    // from that number each time it is asked for and not remembered from the creation.
    EXPECT_EQ(Rel(toCustomers)->GetObject("RelationLib"), nullptr);
}

TEST_F(RelationTest, FindRelatedRecordByIndexAndByWalkAndEmptyKeys) {
    AddCustomer("C1", "Ann");
    HRecord* bob = AddCustomer("C2", "Bob");
    HRecord* blank = AddCustomer("", "Nobody");
    const int32_t bobNumber = bob->GetProperty("RNumber").AsInt();
    const int32_t blankNumber = blank->GetProperty("RNumber").AsInt();
    const int32_t id = Relate();
    // Turns the found record into its number, with 0 for none; record numbers start at 1, so the
    // two can't be confused.
    auto find = [&](const HValue& key) -> int32_t {
        HObject* found = FindRelatedRecord(customers, C(), C()->GetObject("Records"), *CF(cCode), key, *OF(oCust));
        return found != nullptr ? found->GetProperty("RNumber").AsInt() : 0;
    };
    // The same questions are asked twice and must get the same answers. The pass with the index
    // goes first because the second one removes "ValidIndex" for good, after which the search has
    // to walk the records.
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "by index" : "by walk");
        if (!indexed) CF(cCode)->RemoveProperty("ValidIndex");
        ASSERT_EQ(HasFieldIndex(CF(cCode)), indexed);
        EXPECT_EQ(find(TextValue("C2")), bobNumber);
        EXPECT_EQ(find(TextValue("C9")), 0);
        EXPECT_EQ(find(TextValue("C")), 0) << "a prefix is no match";
        // An empty key isn't "nothing found": it matches the customer whose code is empty, as any
        // other key matches its equal.
        EXPECT_EQ(find(HValue()), blankNumber);
    }
    HRecord* order = AddOrder("C2");
    HObject* related = GetRelatedRecord(O(), *Rel(id), order);
    ASSERT_NE(related, nullptr);
    EXPECT_EQ(related->GetProperty("RNumber").AsInt(), bobNumber);

    // Without a record of an empty key the empty key finds nothing, in either index order.
    AsDWordMap(C()->GetObject("Records"))->RemoveKey(LongValue(blankNumber));
    // Needed for two reasons: the walk above left the index invalid, and the blank customer was
    // taken out of the map without telling the index.
    RebuildFieldIndex(LibraryAccessOf(customers), cCode);
    EXPECT_EQ(find(HValue()), 0);
    const int32_t numberRelation = CreateFieldRelation("N", orders, oNumberKey, customers, cNumber, 0, 0, 0);
    ASSERT_NE(numberRelation, 0);
    auto findNumber = [&](const HValue& key) -> int32_t {
        HObject* found = FindRelatedRecord(customers, C(), C()->GetObject("Records"), *CF(cNumber), key, *OF(oNumberKey));
        return found != nullptr ? found->GetProperty("RNumber").AsInt() : 0;
    };
    // The relation just created built the index on this field while it was still empty everywhere.
    // The value set now gets into it only by the rebuild that follows.
    AsRecord(GetRecord(C(), bobNumber))->SetValue(cNumber, Real(7));
    RebuildFieldIndex(LibraryAccessOf(customers), cNumber);
    EXPECT_EQ(findNumber(LongValue(7)), bobNumber) << "a long key finds the equal double";
    EXPECT_EQ(findNumber(HValue()), 1) << "record 1 has no number";
    // Record 3, the blank customer, is already gone and record 2 has its 7. Once record 1 has a
    // number too, no record with an empty one is left for the empty key to find.
    AsRecord(GetRecord(C(), 1))->SetValue(cNumber, Real(1));
    RebuildFieldIndex(LibraryAccessOf(customers), cNumber);
    EXPECT_EQ(findNumber(HValue()), 0);
}

// Two customers share the code "C1" but have different creators, so a search in the library's own
// index could return a record the user may not read. The search has to go through the copy of the
// creator who asks.
TEST_F(RelationTest, ACreatorOnlyReaderFindsOnlyHisOwnRelatedRecords) {
    AddCustomer("C1", "Ann's", 0, 10);
    AddCustomer("C1", "Bob's", 0, 11);
    HObject* c = C();
    HDBAccess* access = GetOrCreateAccess(c);
    access->SetProperty("All", Long(kRightCreate));
    access->SetProperty("Creator", Long(kRightRead));
    GetOrCreateAccessChild(GetDatabaseEntry(customers), "EditAccess")->SetProperty("All", Long(1));
    // The rights are set before the relation is created, because creating it builds the index, and
    // the creators' copies come with it when creators have rights of their own.
    Relate();
    EXPECT_TRUE(HasCreatorFieldIndex(C(), cCode, false)) << "the creator copies are built with the index";
    // User 12 made no customer, so nothing is found for him even though the code "C1" exists
    // twice.
    for (auto [user, name] : std::vector<std::pair<int32_t, const char*>>{{10, "Ann's"}, {11, "Bob's"}, {12, ""}}) {
        SCOPED_TRACE(user);
        // The search takes no user as an argument; it goes by the current one.
        users.current = user;
        HObject* found =
            FindRelatedRecord(customers, C(), C()->GetObject("Records"), *CF(cCode), TextValue("C1"), *OF(oCust));
        EXPECT_STREQ(found != nullptr ? AsRecord(found)->GetValue(cName).AsString() : "", name);
    }
}

// The first relation shows its link by "ShowLinkRL" alone, the second by both flags, and the third
// belongs to another key field and must not turn up for this one.
TEST_F(RelationTest, ShownRelationsAndRequestedReLookup) {
    const int32_t first = Relate();
    const int32_t second = CreateFieldRelation("Both", orders, oCust, customers, cCode, 0, 1, 1);
    CreateFieldRelation("Other key", orders, oName, customers, cName, 0, 1, 1);
    std::vector<HDBFieldRelation*> shown;
    ListShownRelations(orders, *OF(oCust), 0, shown);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(Number(shown[0]), first);
    EXPECT_EQ(Number(shown[1]), second);
    // The same vector is passed again with two entries in it and comes back with one, so the call
    // replaces its content and doesn't append.
    ListShownRelations(orders, *OF(oCust), 1, shown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Number(shown[0]), second);

    // A library without relations lists none and is not given an empty list: its store may be
    // open for reading only.
    ListShownRelations(customers, *CF(cCode), 0, shown);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(C()->GetObject("FieldRelations"), nullptr);

    // A relation of another library with the same id as an argument name picks nothing here.
    const int32_t back = CreateFieldRelation("Back", customers, cCode, orders, oCust, 0, 0, 0);
    std::set<uint32_t> requested{static_cast<uint32_t>(back)};
    // Ids are given out per library, so the id of "Back" in Customers may happen to equal one in
    // Orders. The expectation covers both outcomes: a match if the number is in use here,
    // otherwise 0.
    EXPECT_EQ(FindRequestedReLookupRelation(orders, requested), back == first || back == second ? back : 0);
    requested.insert(static_cast<uint32_t>(second));
    // With both relations of this library requested, the one that comes first in its list is the
    // answer. If `back` equals `first`, the set names both and `first` wins; otherwise just
    // `second` is named.
    EXPECT_EQ(FindRequestedReLookupRelation(orders, requested), back == first ? first : second);
}

// ---- Lookup values and re-lookup

TEST_F(RelationTest, LookupSetupChecksTheSourceField) {
    // A lookup needs three things that exist, the field, the relation and the source field, and a
    // source type that fits. Each one that is wrong has its own row or check.
    const int32_t id = Relate();
    struct Case {
        const char* what;
        int32_t fid, rfid;
        int32_t code;
    } cases[] = {
        {"Number from String", oPrice, cName, 0},
        {"Number from Date", oPrice, cDay, Code(HErrorCode::kLookupSourceType)},
        {"missing source", oName, 99999, Code(HErrorCode::kLookupSourceMissing)},
        {"missing field", 99999, cName, Code(HErrorCode::kObjectMissing)},
    };
    // The first row succeeds and leaves the price field set up as a lookup. That is why two lookup
    // fields are counted further down, and a count of 2 also shows that the refused rows left
    // nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedCode([&] { SetFieldLookup(orders, c.fid, id, c.rfid); }), c.code);
    }
    EXPECT_EQ(RaisedCode([&] { SetFieldLookup(orders, oName, 99999, cName); }), Code(HErrorCode::kObjectMissing));
    SetFieldLookup(orders, oName, id, cName);
    // The field knows its relation and its source, and the relation lists the field. Both sides
    // have to change together, or a removed lookup would still be filled.
    EXPECT_EQ(OF(oName)->GetLookupRelation(), Rel(id));
    EXPECT_EQ(OF(oName)->GetObject("LookupField"), CF(cName));
    ASSERT_EQ(Rel(id)->ListLookupFields().size(), 2u) << "the Number field accepted above and this one";
    // Passing false undoes the set-up on both sides: the field loses its source and "RFID", and
    // the relation's list shrinks to the price field.
    SetFieldLookupState(*OF(oName), false, orders, id, cName);
    EXPECT_EQ(OF(oName)->GetObject("LookupField"), nullptr);
    EXPECT_TRUE(OF(oName)->GetProperty("RFID").IsEmpty());
    EXPECT_EQ(Rel(id)->ListLookupFields().size(), 1u);
    // Set up once more so that clearing all relations has a lookup field to clean. Otherwise
    // "RFID" would be empty already and the last check would prove nothing.
    SetFieldLookup(orders, oName, id, cName);
    ClearFieldRelations(O());
    EXPECT_EQ(Rel(id), nullptr);
    EXPECT_TRUE(OF(oName)->GetProperty("RFID").IsEmpty());
}

// A deleted lookup field leaves its relation's list of lookup fields, and the relation stays.
TEST_F(RelationTest, DeletingALookupFieldLeavesTheRelation) {
    const int32_t id = Relate();
    SetFieldLookup(orders, oName, id, cName);
    SetFieldLookup(orders, oPrice, id, cPrice);
    ASSERT_EQ(Rel(id)->ListLookupFields().size(), 2u);
    DeleteField(orders, oName);
    EXPECT_EQ(OF(oName), nullptr);
    ASSERT_NE(Rel(id), nullptr);
    ASSERT_EQ(Rel(id)->ListLookupFields().size(), 1u);
    // The remaining entry is compared by id, because a count of 1 alone wouldn't show that the
    // right field left the list.
    EXPECT_EQ(Number(Rel(id)->ListLookupFields()[0]), oPrice);
}

// Each source type copied into the lookup types it may feed; the texts of numbers, dates, times
// and spans come from python3.
TEST_F(RelationTest, CopyTableAgainstPython) {
    HObject* c = C();
    const int32_t sTime = Make(c, T::kTime), sDateTime = Make(c, T::kDateTime), sSpan = Make(c, T::kTimeSpan),
                  sCalc = Make(c, T::kCalc), sBool = Make(c, T::kBoolean);
    // These settings decide how the source values are written as text, and the python lines below
    // name the same ones: seconds shown, three decimals, hours and minutes. Changing a setting
    // here means changing those lines too.
    GetFieldById(c, sTime)->SetProperty("Second", Long(1));
    GetFieldById(c, sCalc)->SetProperty("Decimal", Long(3));
    for (const char* unit : {"UnitHour", "UnitMinute"}) GetFieldById(c, sSpan)->SetProperty(unit, Long(1));
    HObject* o = O();
    const int32_t lDate = Make(o, T::kDate), lBool = Make(o, T::kBoolean), lSpan = Make(o, T::kTimeSpan);
    // One row is one copy. A filled `oracle` is the tab-separated input for the python tool, whose
    // answer is the expected text; with an empty one the copied value must equal the source value.
    struct Case {
        int32_t source, lookup;
        HValue value;
        std::string oracle;  // a python line, or empty: the value is copied unchanged
    };
    HDate date{2024, 2, 9};
    HTime time{7, 5, 3, 0};
    HDateTime moment{{1999, 12, 31}, {23, 59, 0, 0}};
    HValue d, t, dt;
    d.SetDate(date);
    t.SetTime(time);
    dt.SetDateTime(moment);
    // 2.675 and -0.005 are there for the rounding. Neither can be stored exactly as a double, so
    // two decimals may come out differently from what the written digits suggest, and the expected
    // text is left to python.
    std::vector<Case> cases = {
        {cPrice, oPriceText, Real(12.5), "number\t12.5\t2"},
        {cPrice, oPriceText, Real(2.675), "number\t2.675\t2"},
        {cPrice, oPriceText, Real(-0.005), "number\t-0.005\t2"},
        {sCalc, oPriceText, Real(1.0 / 3), "number\t0.3333333333333333\t3"},
        {cDay, oDay, d, "date\t2024\t2\t9"},
        {sTime, oDay, t, "time\t7\t5\t3\t1"},
        {sDateTime, oDay, dt, "datetime\t1999\t12\t31\t23\t59\t0\t0"},
        {sSpan, oDay, LongValue(90061), "span\t90061\thm"},
        {sSpan, oDay, LongValue(-3660), "span\t-3660\thm"},
        {cName, oName, TextValue("Ann"), ""},
        {cDay, lDate, d, ""},
        {sBool, lBool, LongValue(1), ""},
        {sSpan, lSpan, LongValue(90061), ""},
    };
    std::string input;
    for (const Case& k : cases)
        if (!k.oracle.empty()) input += k.oracle + "\n";
    // The tool is run once for all the lines together, and its rows come back in the order of the
    // input.
    auto rows = oracle::Rows(oracle::Tool("lookup_copy_cases.py"), input);
    // Counts the answers and not the cases. Rows that are copied unchanged send no line to the
    // tool, so the two would drift apart if one index served for both.
    size_t row = 0;
    HRecord* related = CreateRecordInDatabase(C(), 0);
    HRecord* record = CreateRecordInDatabase(O(), 0);
    for (const Case& k : cases) {
        // The same two records serve all rows, and each row overwrites the value the row before
        // left in the lookup field.
        related->SetValue(k.source, k.value);
        CopyLookupValue(record, *OF(k.lookup), related, *CF(k.source));
        const HValue& copied = record->GetValue(k.lookup);
        if (k.oracle.empty()) {
            EXPECT_TRUE(copied == k.value) << k.value.AsString();
            continue;
        }
        // Stops the test before an answer is read that the tool didn't give.
        ASSERT_LT(row, rows.size());
        EXPECT_STREQ(copied.AsString(), rows[row].back().c_str()) << k.oracle;
        ++row;
    }
    // Numbers into a Number field: rounded for the source; a text that is no number stays out.
    related->SetValue(cPrice, Real(12.499));
    CopyLookupValue(record, *OF(oPrice), related, *CF(cPrice));
    // 12.499 is rounded with the two decimals of the source field, which gives 12.50. The lookup
    // field has no decimals of its own, and the result shows that they aren't used for this.
    EXPECT_EQ(record->GetValue(oPrice).AsDouble(), 12.5);
    related->SetValue(cName, TextValue("12.25"));
    CopyLookupValue(record, *OF(oPrice), related, *CF(cName));
    EXPECT_EQ(record->GetValue(oPrice).AsDouble(), 12.25);
    related->SetValue(cName, TextValue("abc"));
    CopyLookupValue(record, *OF(oPrice), related, *CF(cName));
    // The 12.25 of the step before must be gone as well. A text that isn't a number empties the
    // field and doesn't leave the old price standing.
    EXPECT_TRUE(record->GetValue(oPrice).IsEmpty());
}

// Rich text and aliases are hidden values beside the visible one, so a copy has two parts to move,
// and two parts to clear when the source is empty.
TEST_F(RelationTest, RichTextAndAliasesTravelAndEmptyValuesClearThem) {
    HRecord* related = CreateRecordInDatabase(C(), 0);
    HRecord* record = CreateRecordInDatabase(O(), 0);
    related->SetValue(cMemo, TextValue("plain"));
    SetHiddenValue(related, cMemo, TextValue("<b>rich</b>"));
    related->SetValue(cSite, TextValue("http://example.test/"));
    SetHiddenValue(related, cSite, TextValue("Example"));
    CopyLookupValue(record, *OF(oMemo), related, *CF(cMemo));
    CopyLookupValue(record, *OF(oSite), related, *CF(cSite));
    EXPECT_STREQ(record->GetValue(oMemo).AsString(), "plain");
    EXPECT_STREQ(GetHiddenValue(record, oMemo).AsString(), "<b>rich</b>");
    EXPECT_STREQ(record->GetValue(oSite).AsString(), "http://example.test/");
    EXPECT_STREQ(GetHiddenValue(record, oSite).AsString(), "Example");
    // The lookup field without rich text keeps none.
    OF(oMemo)->RemoveProperty("RichEdit");
    // The source still has its rich text, so this is about the target's setting: the plain text is
    // copied and the hidden value from the first copy has to go.
    CopyLookupValue(record, *OF(oMemo), related, *CF(cMemo));
    EXPECT_TRUE(GetHiddenValue(record, oMemo).IsEmpty());
    OF(oMemo)->SetProperty("RichEdit", Long(1));
    // Puts the rich text back into the record. Without it the checks on empty sources would find
    // the hidden value already gone.
    CopyLookupValue(record, *OF(oMemo), related, *CF(cMemo));
    // An empty source value empties the value, its rich text and its alias.
    AsRecord(related)->RemoveValue(cMemo);
    AsRecord(related)->RemoveValue(cSite);
    CopyLookupValue(record, *OF(oMemo), related, *CF(cMemo));
    CopyLookupValue(record, *OF(oSite), related, *CF(cSite));
    EXPECT_TRUE(record->GetValue(oMemo).IsEmpty());
    EXPECT_TRUE(GetHiddenValue(record, oMemo).IsEmpty());
    EXPECT_TRUE(record->GetValue(oSite).IsEmpty());
    EXPECT_TRUE(GetHiddenValue(record, oSite).IsEmpty());
}

// A String value looked up into a link: an address a link may hold is copied, a text that
// names a script empties the link, as the link's editor would have refused it.
TEST_F(RelationTest, ScriptTextsAreNotLookedUpIntoLinks) {
    HRecord* related = CreateRecordInDatabase(C(), 0);
    HRecord* record = CreateRecordInDatabase(O(), 0);
    // The refused texts include one with leading blanks and capital letters, so the check can't be
    // a plain comparison of the first characters. "page.html" names no scheme and is copied like
    // an ordinary address.
    struct Case {
        const char* text;
        const char* copied;
    } cases[] = {
        {"http://example.test/a", "http://example.test/a"}, {"javascript:alert(1)", ""}, {"  JAVASCRIPT:x", ""},
        {"vbscript:x", ""}, {"data:text/html,x", ""}, {"page.html", "page.html"},
    };
    for (const Case& c : cases) {
        // Gives the link an old address before each row. An expected "" then means that the copy
        // emptied the field, not that it was left alone.
        record->SetValue(oSite, TextValue("http://before.test/"));
        related->SetValue(cName, TextValue(c.text));
        CopyLookupValue(record, *OF(oSite), related, *CF(cName));
        EXPECT_STREQ(record->GetValue(oSite).AsString(), c.copied) << c.text;
    }
}

// A re-lookup fixture: a relation with lookup fields for name, price (as number and as text),
// and a chain of calculations over the looked-up price: double = price * 2, plus = double + 1
// (with a sorted index).
class ReLookupTest : public RelationTest {
protected:
    // The customers are added before the relation is made, because making it builds the index on
    // their code and later additions wouldn't be in it. The calculation on `doubled` needs that
    // field's id, so it comes second.
    void SetUp() override {
        // Kept for the whole process and never freed: the set-up runs for every test, but the
        // calculator classes are to be registered once.
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        (void)calculatorClasses;
        HDBCalculatorSlot::Install(&calculators);
        RelationTest::SetUp();
        doubled = Calc(oPrice, HValue(), "Multi", 2);
        plusOne = Calc(doubled, HValue(), "Plus", 1);
        AddCustomer("C1", "Ann", 12.5);
        AddCustomer("C2", "Bob", 3);
        relation = Relate();
        SetFieldLookup(orders, oName, relation, cName);
        SetFieldLookup(orders, oPrice, relation, cPrice);
        // Two lookup fields take the same source, one as a number and one as text, so one run
        // shows both conversions of a price.
        SetFieldLookup(orders, oPriceText, relation, cPrice);
        // The name lookup keeps a sorted index, which the re-lookup must keep in step.
        RebuildFieldSortIndex(LibraryAccessOf(orders), oName);
        RebuildFieldSortIndex(LibraryAccessOf(orders), plusOne);
    }
    // The calculators are a member of this fixture, so their slot has to be emptied here before
    // the object is destroyed.
    void TearDown() override {
        RelationTest::TearDown();
        HDBCalculatorSlot::Install(nullptr);
    }
    // A Calc field (2 decimals) of operand op constant.
    int32_t Calc(int32_t operand, const HValue&, const char* op, double constant) {
        HDBField* field = CreateField(O(), T::kCalc);
        field->SetProperty("Decimal", Long(2));
        HDBCalculator* calc = GetOrCreateCalculator(field);
        calc->SetProperty("CalcType", "Operation");
        // The first operand is the id of a field and the second a constant. For `doubled` that
        // reads price * 2, and `plusOne` takes the id of `doubled` as its operand, which makes the
        // chain.
        calc->SetProperty("Operand1", Long(operand));
        calc->SetProperty("Number2", Real(constant));
        calc->SetProperty("Operator", op);
        return Number(field);
    }
    // The defaults re-look up all records. `holder` holds the search text or the draft key
    // depending on the mode, and `query` is the id of a stored query.
    HDBReLookupResult Run(ReLookupMode mode = ReLookupMode::kAll, const char* holder = "", int32_t query = 0) {
        return ReLookupRelation(orders, relation, mode, holder, query);
    }
    HDBQueryCalculators calculators;
    int32_t relation = 0, doubled = 0, plusOne = 0;
};

TEST_F(ReLookupTest, PagesOf1000KeepIndexesAndTouchEveryRecord) {
    ASSERT_NE(orders, relation) << "the lines below would not show the two in order";
    // The codes repeat as C1, C2, C9, and no customer has C9, so every third order has to be
    // emptied. The old name "stale" shows which records were not reached.
    for (int32_t i = 0; i < 2500; ++i) AddOrder(i % 3 == 0 ? "C1" : i % 3 == 1 ? "C2" : "C9")->SetValue(oName, TextValue("stale"));
    // The names were set without an index update. The rebuild puts "stale" into the index, without
    // which its absence at the end would mean nothing.
    RebuildFieldSortIndex(LibraryAccessOf(orders), oName);
    // Moves the clock so that the change time set by the run differs from the one the records got
    // when they were made.
    SetRequestTime(kModelNow + 60);
    const HDBReLookupResult result = Run();
    EXPECT_EQ(result.records, 2500);
    // 2500 records make pages of 1000, 1000 and 500. The count covers the commits between pages;
    // the last page isn't followed by one that is counted here.
    EXPECT_EQ(result.commits, 2) << "three pages, a commit between each";
    // Takes one order of each code, then the records on both sides of the first page border, then
    // the last one of all.
    for (int32_t record : {1, 2, 3, 1000, 1001, 2500}) {
        SCOPED_TRACE(record);
        // Record numbers start at 1 while the loop that made them starts at 0. Record 1000 gives
        // 999 % 3 = 0 and so belongs to C1, record 1001 to C2.
        const int32_t k = (record - 1) % 3;
        EXPECT_EQ(OValue(record, oName), k == 0 ? "Ann" : k == 1 ? "Bob" : "");
        EXPECT_EQ(OValue(record, oPriceText), k == 0 ? "12.50" : k == 1 ? "3.00" : "");
        // The calculations over the looked-up price follow it, the chain in order; the price is
        // read with the lookup field's own decimals (none: 12.5 is taken as 12).
        const HValue& plus = AsRecord(GetRecord(O(), record))->GetValue(plusOne);
        if (k == 2) {
            // Without a price the chain still follows its first link.
            EXPECT_EQ(plus.AsDouble(), AsRecord(GetRecord(O(), record))->GetValue(doubled).AsDouble() + 1);
        } else {
            // 12 * 2 + 1 = 25 for C1 and 3 * 2 + 1 = 7 for C2. A chain worked out in the wrong
            // order would add 1 to an outdated double.
            EXPECT_EQ(plus.AsDouble(), k == 0 ? 25.0 : 7.0);
        }
        EXPECT_EQ(GetRecord(O(), record)->GetProperty("MTime").AsInt(), kModelNow + 60);
    }
    // Both sorted indexes have to match the records after three pages: the one on a looked-up
    // value and the one at the end of the calculation chain, whose field the run changes
    // indirectly.
    EXPECT_EQ(IsFieldIndexComplete(O(), OF(oName)), 1);
    EXPECT_EQ(IsFieldIndexComplete(O(), OF(plusOne)), 1);
    EXPECT_TRUE(AsDWordMap(OF(plusOne)->GetObject("Index"))->Contains(Real(25)));
    HCalendar* index = AsDWordMap(OF(oName)->GetObject("Index"));
    EXPECT_FALSE(index->Contains(TextValue("stale")));
    EXPECT_TRUE(index->Contains(TextValue("Ann")));
    EXPECT_EQ(O()->GetProperty("MTime").AsInt(), kModelNow + 60);
    EXPECT_EQ(notifier.sent, std::vector<std::string>{std::to_string(orders) + " " + std::to_string(relation)});
    const std::string line = std::to_string(orders) + " " + std::to_string(relation) + " 0 ''";
    EXPECT_EQ(log.lines, (std::vector<std::string>{line, line + " count=2500"}))
        << "a line at the first commit, the count at the end";
}

// The confirming form of a re-lookup posted again once its run ended looks up nothing more: a
// value changed since stays, nothing is sent or logged again, and the answer is the first post's.
TEST_F(ReLookupTest, ItsFormPostedAgainLooksUpNothingMore) {
    // The last argument names the form. The first post does the work for "k-1", the second one
    // with the same name gets the stored answer, and "k-2" starts afresh.
    for (int32_t i = 0; i < 5; ++i) AddOrder("C1");
    EXPECT_EQ(ReLookupRelation(orders, relation, ReLookupMode::kAll, "", 0, "k-1").records, 5);
    // The edit is what makes a repeated run visible: a second lookup would put "Ann" back.
    AsRecord(GetRecord(O(), 2))->SetValue(oName, TextValue("edited"));
    const std::vector<std::string> lines = log.lines;
    EXPECT_EQ(ReLookupRelation(orders, relation, ReLookupMode::kAll, "", 0, "k-1").records, 5);
    EXPECT_EQ(OValue(2, oName), "edited");
    EXPECT_EQ(log.lines, lines);
    EXPECT_EQ(notifier.sent.size(), 1u);
    EXPECT_EQ(ReLookupRelation(orders, relation, ReLookupMode::kAll, "", 0, "k-2").records, 5);
    EXPECT_EQ(OValue(2, oName), "Ann") << "a new form is a new re-lookup";
}

// A re-lookup stopped just after its first page reached the file (its selection cannot be built
// for the second page) has its line, written before that page went in, and says how far it got.
// The related record then changes: the same re-lookup sent again looks up every selected record,
// those the stopped run did too, so that none keeps the value the related record no longer has,
// and its end's line counts each record once.
TEST_F(ReLookupTest, AStoppedReLookupSentAgainLooksUpEveryRecordAndCountsEachOnce) {
    for (int32_t i = 0; i < 2500; ++i) AddOrder("C1");
    // Writes the orders to the file before the run, because the store is closed further down and
    // everything is then read from the file again.
    ASSERT_EQ(FlushDatabase(orders), 1);
    // The log line is written at the first commit, so taking the condition factory away at that
    // moment lets page one finish and makes the selection for page two raise kNotWired.
    log.onWrite = [] { HDBConditionFactory::Install(nullptr); };
    EXPECT_EQ(RaisedCode([&] { Run(ReLookupMode::kSearchText, "C1"); }), Code(HErrorCode::kNotWired));
    // The hook is removed and the factory put back before the next run. Otherwise that run would
    // break at its first line as well.
    log.onWrite = nullptr;
    HDBConditionFactory::Install(&factory);
    // Closing the store makes the reads below open the file again, so they show what the first
    // page's commit wrote and not what was left in memory.
    HDBLibraryServices::Require().CloseLibraryStore(orders);
    const std::string line = std::to_string(orders) + " " + std::to_string(relation) + " 0 'C1'";
    EXPECT_EQ(log.lines, std::vector<std::string>{line});
    for (int32_t record : {1, 1000, 1001, 2500}) EXPECT_EQ(OValue(record, oName), record <= 1000 ? "Ann" : "") << record;
    const std::vector<HDBStoppedWork> said = ListStoppedWork(O());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, kReLookupRun);
    // Equals the one page that was committed. The entry has to agree with the file, where records
    // 1 to 1000 have the name and 1001 has none.
    EXPECT_EQ(said[0].count, 1000);

    // Changes the related name between the two runs. A second run that only went on from record
    // 1001 would leave "Ann" in the first thousand.
    AsRecord(GetRecord(C(), 1))->SetValue(cName, TextValue("Anna"));
    ASSERT_EQ(FlushDatabase(customers), 1);
    EXPECT_EQ(Run(ReLookupMode::kSearchText, "C1").records, 2500) << "every selected record, the stopped run's too";
    // Asserted, not expected, so that a failure stops at the first wrong record and doesn't print
    // thousands.
    for (int32_t record = 1; record <= 2500; ++record) ASSERT_EQ(OValue(record, oName), "Anna") << record;
    EXPECT_EQ(IsFieldIndexComplete(O(), OF(oName)), 1);
    EXPECT_FALSE(AsDWordMap(OF(oName)->GetObject("Index"))->Contains(TextValue("Ann")));
    EXPECT_TRUE(ListStoppedWork(O()).empty());
    // The stopped run had already done 1000 records, so simply adding the two runs would give
    // 3500.
    EXPECT_EQ(log.lines.back(), line + " count=2500") << "each record counted once";
}

TEST_F(ReLookupTest, ModesPickTheirRecords) {
    for (const char* cust : {"C1", "C2", "C1"}) AddOrder(cust);
    // Builds a stored query by hand from a plain object with a "Text", which is what the condition
    // double reads. It has to be added to the list, since a query is found there by its id.
    HObject* queries = GetOrCreateChild(O(), "Queries", "List");
    HObject* query = CreateObjectOfClass("Object", queries);
    AsCollection(queries)->AddTail(query);
    query->SetProperty("Text", "C2");
    const int32_t queryId = Number(query);
    // Distinct numbers, so that a line with two of them swapped cannot match.
    ASSERT_EQ(std::set<int32_t>({orders, relation, queryId}).size(), 3u);
    const std::string prefix = std::to_string(orders) + " " + std::to_string(relation) + " ";
    // The orders are C1, C2, C1, which gives 3, 2 and 1 records for all, "C1" and the query for
    // "C2". A selection without records writes no line and sends nothing.
    struct Case {
        const char* what;
        ReLookupMode mode;
        const char* holder;
        int32_t query;
        int32_t records;
        std::string logLine;  // empty: nothing logged
    } cases[] = {
        {"all", ReLookupMode::kAll, "", 0, 3, prefix + "0 '' count=3"},
        {"search text", ReLookupMode::kSearchText, "C1", 0, 2, prefix + "0 'C1' count=2"},
        {"draft key without draft", ReLookupMode::kSearchDraft, "1abc", 0, 0, ""},
        {"stored query", ReLookupMode::kQuery, "", queryId, 1, prefix + std::to_string(queryId) + " '' count=1"},
        {"search text nobody matches", ReLookupMode::kSearchText, "Z", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        notifier.sent.clear();
        // Removes the names that earlier rows filled in, so the count below is made by this run
        // alone.
        for (int32_t r = 1; r <= 3; ++r) AsRecord(GetRecord(O(), r))->RemoveValue(oName);
        EXPECT_EQ(Run(c.mode, c.holder, c.query).records, c.records);
        int32_t filled = 0;
        for (int32_t r = 1; r <= 3; ++r) filled += OValue(r, oName).empty() ? 0 : 1;
        // Both customers have a name, so each record that was looked up has one now. The number
        // filled must equal the number reported, which shows that none outside the selection was
        // changed.
        EXPECT_EQ(filled, c.records);
        EXPECT_EQ(log.lines, c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine});
        EXPECT_EQ(notifier.sent.size(), c.logLine.empty() ? 0u : 1u);
    }
}

// A draft saved as the search form saves it, read through the process's draft loader and
// condition factory: the re-lookup fills the records it picks and no others.
TEST_F(ReLookupTest, ASavedSearchDraftPicksItsRecords) {
    for (const char* cust : {"C1", "C2", "C1", "C9"}) AddOrder(cust);
    HSavedSearch search;
    const std::string key = OwnDraftKey("draft");
    // The draft asks for a customer code equal to "C1", which picks records 1 and 3.
    HSavedSearch::SaveDraft(key.c_str(), oCust, "C1", "EQ");
    EXPECT_EQ(Run(ReLookupMode::kSearchDraft, key.c_str()).records, 2);
    EXPECT_EQ(OValue(1, oName), "Ann");
    EXPECT_EQ(OValue(2, oName), "") << "not picked";
    EXPECT_EQ(OValue(3, oName), "Ann");
    EXPECT_EQ(OValue(4, oName), "");
    // The text between the quotes stays empty for a draft: its key isn't written to the log,
    // unlike a search text.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{std::to_string(orders) + " " + std::to_string(relation) + " 0 '' count=2"});
}

// A stored query or a draft that a field's index answers walks only the records the index
// names: the condition is asked of those alone, and they are the records a walk over every
// record picks. A search text has no index and is asked of every record.
TEST_F(ReLookupTest, AnIndexedSelectionAsksOnlyItsRecords) {
    static auto* queryClasses = new HDBQueryRegistrars;
    (void)queryClasses;
    // Forty orders of five customers, every fifth one C2's; the customer code keeps an index.
    const char* const codes[] = {"C1", "C2", "C3", "C4", "C5"};
    // The code at position 1 of each five is "C2", so records 2, 7, 12 and so on up to 37 have it,
    // eight of the forty.
    for (int32_t i = 0; i < 40; ++i) AddOrder(codes[i % 5]);
    // Has to come after the orders are added, because adding them doesn't touch the index, and an
    // index without them would answer with too few records.
    RebuildFieldSortIndex(LibraryAccessOf(orders), oCust);
    HSavedSearch search;
    // Wraps the search's own condition factory and counts how often a condition is put to a
    // record, which is the only visible difference between an indexed selection and a walk.
    HCountingConditionFactory counting(search.conditions);
    HDBQuery* query = GetOrCreateQueries(O())->NewQuery();
    HObject* item = query->AddConditionItem(1);
    item->SetProperty("FID", Long(oCust));
    item->SetProperty("Text", "C2");
    item->SetProperty("Expr", "EQ");
    const int32_t queryId = Number(query);
    const std::string key = OwnDraftKey("draft");
    HSavedSearch::SaveDraft(key.c_str(), oCust, "C2", "EQ");
    // `asked` is how many records the condition was put to: 8 when the index has already narrowed
    // them down, 40 when every order is tried. The number of records changed is 8 in all three
    // rows.
    struct Case {
        const char* what;
        ReLookupMode mode;
        const char* holder;
        int32_t query;
        int32_t asked;
    } cases[] = {
        {"stored query", ReLookupMode::kQuery, "", queryId, 8},
        {"search draft", ReLookupMode::kSearchDraft, key.c_str(), 0, 8},
        {"search text", ReLookupMode::kSearchText, "C2", 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t r = 1; r <= 40; ++r) AsRecord(GetRecord(O(), r))->SetValue(oName, TextValue("stale"));
        // The counter keeps adding up, so it is set back before each run.
        counting.asked = 0;
        EXPECT_EQ(Run(c.mode, c.holder, c.query).records, 8);
        EXPECT_EQ(counting.asked, c.asked);
        // Orders outside the selection must keep "stale". This shows that the index narrowed the
        // run to the right eight and not merely to eight.
        for (int32_t r = 1; r <= 40; ++r) EXPECT_EQ(OValue(r, oName), r % 5 == 2 ? "Bob" : "stale") << r;
    }
}

// Each refusal must come before the first record is written, so the order's name and change time
// are compared after every row.
TEST_F(ReLookupTest, RefusalsChangeNothing) {
    AddOrder("C1");
    const HValue before = GetRecord(O(), 1)->GetProperty("MTime");
    const int32_t other = Number(MakeLibrary("No queries"));
    struct Case {
        const char* what;
        std::function<void()> run;
        int32_t code;
    } cases[] = {
        {"query id naming no stored query",
         [&] {
             // Creates the list without a query in it, so the refusal is about the id. The library
             // without any list has a row of its own.
             GetOrCreateChild(O(), "Queries", "List");
             Run(ReLookupMode::kQuery, "", 4242);
         },
         Code(HErrorCode::kObjectMissing)},
        {"missing relation", [&] { ReLookupRelation(orders, 4242, ReLookupMode::kAll, "", 0); },
         Code(HErrorCode::kObjectMissing)},
        {"no queries at all",
         [&] {
             // The other library needs a relation of its own. Otherwise the missing relation would
             // be refused first, with the same code, and the missing queries never reached.
             const int32_t r = CreateFieldRelation("X", other, Make(GetDatabaseInner(other, false), T::kString),
                                                   customers, cCode, 0, 0, 0);
             ReLookupRelation(other, r, ReLookupMode::kQuery, "", 1);
         },
         Code(HErrorCode::kObjectMissing)},
        {"related key gone",
         [&] {
             // The line after Run isn't reached when Run raises, so the related key is put back by
             // the loop below and not by this case.
             Rel(relation)->SetProperty("RFID", Long(4242));
             Run();
             Rel(relation)->SetProperty("RFID", Long(cCode));
         },
         Code(HErrorCode::kObjectMissing)},
        {"no notifier",
         [&] {
             // A missing notifier is found out before any record is changed, although the
             // notification is sent for the run as a whole.
             HDBNotifier::Install(nullptr);
             Run();
         },
         Code(HErrorCode::kNotWired)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedCode(c.run), c.code);
        // Restores what a row may have broken, as two of them leave the notifier or the related
        // key unusable for the next.
        HDBNotifier::Install(&notifier);
        Rel(relation)->SetProperty("RFID", Long(cCode));
        EXPECT_EQ(OValue(1, oName), "");
        EXPECT_TRUE(GetRecord(O(), 1)->GetProperty("MTime") == before);
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(notifier.sent.empty());
}

// Shows three outcomes for one run: a field the user can't write is left alone, a field whose
// source he can't read keeps its value, and a field with no related record is emptied.
TEST_F(ReLookupTest, RightsOnFieldsAndRelation) {
    AddOrder("C1")->SetValue(oPriceText, TextValue("kept"));
    AddOrder("C9")->SetValue(oPriceText, TextValue("kept too"));
    // The user may read but not write the text price: it keeps its value, the others change.
    GetOrCreateAccess(OF(oPriceText))->SetProperty("All", Long(1));
    // An unreadable source leaves the lookup as it is while a related record exists.
    GetOrCreateAccess(CF(cPrice))->SetProperty("All", Long(2));
    // Gives the number price a value that no customer has, so that "kept" and "looked up again"
    // can be told apart.
    AsRecord(GetRecord(O(), 1))->SetValue(oPrice, Real(1));
    // Both records count as looked up even though some of their fields were left as they were.
    EXPECT_EQ(Run().records, 2);
    EXPECT_EQ(OValue(1, oName), "Ann");
    EXPECT_EQ(OValue(1, oPriceText), "kept");
    EXPECT_EQ(AsRecord(GetRecord(O(), 1))->GetValue(oPrice).AsDouble(), 1);
    // The code C9 has no customer, which would empty this field, but the user may not write it.
    // The missing right comes first.
    EXPECT_EQ(OValue(2, oPriceText), "kept too");
    EXPECT_EQ(OValue(2, oPrice), "") << "without a related record the writable lookup is emptied";

    // A relation the user may no longer follow changes nothing.
    log.lines.clear();
    AsRecord(GetRecord(O(), 1))->RemoveValue(oName);
    // Without the right to read the related key the relation can't be followed at all. The run
    // then ends with 0 records and doesn't raise.
    GetOrCreateAccess(CF(cCode))->SetProperty("All", Long(2));
    EXPECT_EQ(Run().records, 0);
    EXPECT_EQ(OValue(1, oName), "");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ReLookupTest, ALibraryWithoutRecordsIsNotStamped) {
    // Creating the relation stamped the library already, so the time is removed to let a new stamp
    // show.
    O()->RemoveProperty("MTime");
    EXPECT_EQ(Run().records, 0);
    EXPECT_TRUE(O()->GetProperty("MTime").IsEmpty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(notifier.sent.empty());
}

// The related library is only read, unless its key's index must be built: then a read hold is
// let go of and the library taken for writing, so the re-lookup still finds its values.
TEST_F(ReLookupTest, ARelatedLibraryHeldReadOnlyIsTakenForWritingToBuildItsIndex) {
    AddOrder("C1");
    CF(cCode)->RemoveProperty("ValidIndex");
    // Lets go of the library and takes it again, this time for reading, so that the run finds it
    // in the state that would prevent the index from being built.
    ReleaseDatabase(customers);
    ASSERT_NE(GetDatabaseInner(customers, true), nullptr);
    EXPECT_EQ(RaisedCode([&] { Run(); }), 0);
    EXPECT_EQ(OValue(1, oName), "Ann");
    // Checked on the related library itself: the name alone could also have been found by a walk
    // over the customers.
    EXPECT_TRUE(HasFieldIndex(CF(cCode)));
}
