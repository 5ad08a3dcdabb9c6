// The field pages' flows from end to end on a library with records in three pages: adding a
// calculated field fills every record, deleting an operand recomputes a chain of calculations,
// deleting a File field queues its attachment folder, and a type change whose new settings are
// refused leaves the committed library as it was.
#include "model/field_changes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/type_change.h"
#include "pages/field_form.h"
#include "query/calculators.h"
#include "server/cgi_args.h"
#include "server/data_stores.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

using T = FieldType;
using Args = std::vector<std::pair<const char*, std::string>>;

constexpr int32_t kRecords = 2500;

}  // namespace

class FieldFlowTest : public ModelTest {
protected:
    void SetUp() override {
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        (void)calculatorClasses;
        ModelTest::SetUp();
        HDBCalculatorSlot::Install(&calculators);
        users.current = 10;
        library = Number(MakeLibrary("Orders"));
        price = Number(CreateField(Inner(), T::kNumber));
        Field(price)->SetProperty("Name", "Price");
        for (int32_t i = 1; i <= kRecords; ++i) CreateRecordInDatabase(Inner(), 0)->SetValue(price, Real(i));
        Commit();
    }
    void TearDown() override {
        std::signal(SIGTERM, SIG_DFL);
        HDBCalculatorSlot::Install(nullptr);
        ModelTest::TearDown();
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field(int32_t fid) { return GetFieldById(Inner(), fid); }
    HRecord* Record(int32_t number) { return AsRecord(GetRecord(Inner(), number)); }
    void Commit() { ASSERT_EQ(FlushDatabase(library), 1); }
    // Drops what the request changed since the last commit and reads the library from its file.
    void Discard() {
        ASSERT_TRUE(services.CloseLibraryStore(library));
        OpenLibrariesForWriting();
    }
    // The arguments as the request's intake types them (integers become longs).
    static void Fill(HCGIArgs& args, const Args& values) {
        for (const auto& [name, text] : values)
            args.Add(name).GetValue().Parse(text.c_str(), static_cast<int32_t>(text.size()));
    }
    int32_t Add(const Args& values) {
        HCGIArgs args;
        Fill(args, values);
        return AddFieldFromParams(library, ReadFieldSettings(args));
    }
    int32_t Update(int32_t fid, const Args& values) {
        HCGIArgs args;
        Fill(args, values);
        return RaisedCode([&] { UpdateFieldFromParams(library, fid, ReadFieldSettings(args)); });
    }
    // A Calc field of operand op constant, by the field form.
    int32_t AddCalc(const char* name, int32_t operand, const char* op, const char* constant, const char* sort = "") {
        return Add({{"Type", "Calc"}, {"Name", name}, {"Decimal", "0"}, {"CalcType", "Operation"},
                    {"Operand1", std::to_string(operand)}, {"Number2", constant}, {"Operator", op}, {"Sort", sort}});
    }
    int32_t IndexCount(int32_t fid) { return Field(fid)->GetObject("Index")->GetProperty("Count").AsInt(); }

    HDBQueryCalculators calculators;
    int32_t library = 0, price = 0;
};

TEST_F(FieldFlowTest, AddingACalcFieldFillsEveryRecord) {
    SetRequestTime(kModelNow + 60);
    const int32_t doubled = AddCalc("Doubled", price, "Multi", "2", "1");
    EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), kModelNow + 60);
    EXPECT_STREQ(Field(doubled)->GetProperty("Type").AsString(), "Calc");
    for (int32_t i : {1, 2, 10, 999, 1000, 1001, 2000, 2001, 2499, 2500}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Record(i)->GetValue(doubled).AsDouble(), 2.0 * i);
    }
    EXPECT_EQ(Field(doubled)->GetProperty("Sort").AsInt(), 1);
    EXPECT_EQ(IndexCount(doubled), kRecords);
    EXPECT_EQ(IsFieldIndexComplete(Inner(), Field(doubled)), 1);

    // A necessary field joins every form view; an unknown type adds nothing.
    const int32_t form = CreateFormView(library, "Form");
    const int32_t memo = Add({{"Type", "string"}, {"Name", "Memo"}, {"Necessary", "1"}});
    EXPECT_TRUE(GetFieldIDList(GetFormViewOrThrow(Inner(), form))->Contains(LongValue(memo)));
    const size_t fields = ListFields(Inner()).size();
    EXPECT_EQ(RaisedCode([&] { Add({{"Type", "Money"}, {"Name", "M"}}); }), ToInt(HErrorCode::kFieldTypeUnknown));
    EXPECT_EQ(ListFields(Inner()).size(), fields);
}

// A numbering added with "SetExist" numbers every record there is; a field made necessary joins
// every form view.
TEST_F(FieldFlowTest, NumberingExistingRecordsAndNecessaryFields) {
    const int32_t no = Add({{"Type", "Numbering"}, {"Name", "No"}, {"Start", "10"}, {"SetExist", "1"}, {"Sort", "1"}});
    for (int32_t i : {1, 1000, 1001, 2500}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetHiddenValue(Record(i), no).AsInt(), 9 + i);
    }
    EXPECT_EQ(IndexCount(no), kRecords);

    const int32_t form = CreateFormView(library, "Form");
    ASSERT_FALSE(GetFieldIDList(GetFormViewOrThrow(Inner(), form))->Contains(LongValue(price)));
    ASSERT_EQ(Update(price, {{"Name", "Price"}, {"Necessary", "1"}}), 0);
    EXPECT_TRUE(GetFieldIDList(GetFormViewOrThrow(Inner(), form))->Contains(LongValue(price)));
    EXPECT_EQ(Field(price)->GetProperty("Necessary").AsInt(), 1);
}

// Price → Doubled → Plus one: deleting the price leaves both calculations without a result in
// every record, their indexes in step, and the field out of the form views.
TEST_F(FieldFlowTest, DeletingANumberFieldRecomputesAChainOfCalcFields) {
    const int32_t doubled = AddCalc("Doubled", price, "Multi", "2");
    const int32_t plusOne = AddCalc("Plus one", doubled, "Plus", "1", "1");
    EXPECT_EQ(Record(7)->GetValue(plusOne).AsDouble(), 15.0);
    const int32_t form = CreateFormView(library, "Form");
    AddFormViewFields(library, form, {price, doubled});
    Commit();

    DeleteField(library, price);
    EXPECT_EQ(Field(price), nullptr);
    for (int32_t i : {1, 7, 1000, 1001, 2500}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Record(i)->GetValue(doubled).IsEmpty());
        EXPECT_TRUE(Record(i)->GetValue(plusOne).IsEmpty());
    }
    EXPECT_EQ(IsFieldIndexComplete(Inner(), Field(plusOne)), 1);
    EXPECT_EQ(AsDWordMap(Field(plusOne)->GetObject("Index"))->ContainsEntry(Real(15), GetRecord(Inner(), 7)->GetID()), 0);
    HVector* entries = GetFieldIDList(GetFormViewOrThrow(Inner(), form));
    EXPECT_FALSE(entries->Contains(LongValue(price)));
    EXPECT_TRUE(entries->Contains(LongValue(doubled)));
    EXPECT_EQ(RaisedCode([&] { DeleteField(library, price); }), ToInt(HErrorCode::kObjectMissing));
}

// The attachment folder of the deleted File field goes after the commit, not before, and the
// other field's folder stays.
TEST_F(FieldFlowTest, DeletingAFileFieldQueuesItsFolder) {
    const int32_t file = Add({{"Type", "File"}, {"Name", "Scan"}});
    const int32_t other = Add({{"Type", "File"}, {"Name", "Photo"}});
    const std::string base = programDirectory + "tva/file/DB/" + std::to_string(library) + "/";
    for (int32_t fid : {file, other}) {
        std::filesystem::create_directories(base + std::to_string(fid) + "/1");
        std::ofstream(base + std::to_string(fid) + "/1/a.txt") << "x";
    }
    DeleteField(library, file);
    EXPECT_TRUE(std::filesystem::exists(base + std::to_string(file) + "/1/a.txt")) << "only queued";
    services.CarryOutRemovals();
    EXPECT_FALSE(std::filesystem::exists(base + std::to_string(file)));
    EXPECT_TRUE(std::filesystem::exists(base + std::to_string(other) + "/1/a.txt"));
}

// Number → String with a setting the new type refuses: the check runs before the type change's
// first commit, so the file still holds the numbers and the old type.
TEST_F(FieldFlowTest, ATypeChangeWithAFailingCheckChangesNothing) {
    const int32_t doubled = AddCalc("Doubled", price, "Multi", "2", "1");
    Commit();
    EXPECT_EQ(Update(price, {{"Type", "String"}, {"Name", "Price"}, {"Size", "wide"}}),
              ToInt(HErrorCode::kFieldSizeInvalid));
    Discard();
    EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "Number");
    for (int32_t i : {1, 999, 1000, 1001, 2499}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Record(i)->GetValue(price).GetType(), kValueDouble);
        EXPECT_EQ(Record(i)->GetValue(doubled).AsDouble(), 2.0 * i);
    }

    // The same change with settings that pass: the values become texts, the calculation over
    // them has no result, and it keeps its own sorting.
    ASSERT_EQ(Update(price, {{"Type", "String"}, {"Name", "Price"}, {"Size", "20"}}), 0);
    EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "String");
    EXPECT_EQ(Field(price)->GetProperty("Size").AsInt(), 20);
    EXPECT_STREQ(Record(1001)->GetValue(price).AsString(), "1001");
    EXPECT_TRUE(Record(1001)->GetValue(doubled).IsEmpty());
    EXPECT_EQ(Field(doubled)->GetProperty("Sort").AsInt(), 1);
    EXPECT_EQ(IsFieldIndexComplete(Inner(), Field(doubled)), 1);
    EXPECT_EQ(Update(4242, {{"Name", "X"}}), ToInt(HErrorCode::kObjectMissing));
}

// A change that would alter values goes only when confirmed for the very type it changes to; a
// change that loses nothing needs no confirmation (the test above).
TEST_F(FieldFlowTest, ATypeChangeThatLosesValuesWaitsForItsConfirmation) {
    Record(1500)->SetValue(price, Real(2.5));
    Commit();
    for (const Args& unconfirmed : {Args{{"Type", "String"}, {"Name", "Price"}},
                                    Args{{"Type", "String"}, {"Name", "Price"}, {"ConfirmType", "Text"}}}) {
        EXPECT_EQ(Update(price, unconfirmed), ToInt(HErrorCode::kTypeChangeNotConfirmed));
        Discard();
        EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "Number");
        EXPECT_EQ(Record(1500)->GetValue(price).AsDouble(), 2.5);
        EXPECT_EQ(Record(2500)->GetValue(price).GetType(), kValueDouble);
    }
    ASSERT_EQ(Update(price, {{"Type", "String"}, {"Name", "Price"}, {"ConfirmType", "string"}}), 0);
    EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "String");
    EXPECT_STREQ(Record(1500)->GetValue(price).AsString(), "2");
    EXPECT_STREQ(Record(2500)->GetValue(price).AsString(), "2500");
}

// A type change stopped after its first batch went to the file leaves the field half converted.
// The field's form sent then is refused whatever it asks (a type the field may not take, the
// stopped change's own type, a new name only) and changes nothing: no value converted behind
// the refusal, the type and the mark as they were, the library not stamped. Once the change is
// finished on its own, the form saves again.
TEST_F(FieldFlowTest, AFieldWithAStoppedTypeChangeRefusesItsFormAndChangesNothing) {
    struct Stopped {};
    HDBLibraryAccess stopping = LibraryAccessOf(library);
    stopping.flush = [commit = stopping.flush] {
        commit();
        throw Stopped();
    };
    EXPECT_THROW(ChangeFieldType(stopping, price, T::kString), Stopped);
    Discard();
    const int64_t stamped = Inner()->GetProperty("MTime").AsInt();
    auto expectAsStopped = [&] {
        EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "Number");
        EXPECT_STREQ(Field(price)->GetProperty("Name").AsString(), "Price");
        EXPECT_STREQ(Field(price)->GetProperty(kTypeChanging).AsString(), "String");
        for (int32_t i : {1, 1000}) EXPECT_STREQ(Record(i)->GetValue(price).AsString(), std::to_string(i).c_str()) << i;
        for (int32_t i : {1001, 2500}) EXPECT_EQ(Record(i)->GetValue(price).GetType(), kValueDouble) << i;
        EXPECT_EQ(Inner()->GetProperty("MTime").AsInt(), stamped);
    };
    expectAsStopped();
    SetRequestTime(kModelNow + 60);
    const Args posts[] = {
        {{"Type", "Image"}, {"Name", "Price"}},
        {{"Type", "Date"}, {"Name", "Price"}, {"ConfirmType", "Date"}},
        {{"Type", "String"}, {"Name", "Price"}, {"ConfirmType", "String"}},
        {{"Type", "Number"}, {"Name", "Renamed"}},
    };
    for (const Args& post : posts) {
        SCOPED_TRACE(post.front().second + " " + post[1].second);
        EXPECT_EQ(Update(price, post), ToInt(HErrorCode::kTypeChangeStopped));
        expectAsStopped();
        Discard();
        expectAsStopped();
    }
    // The model's change itself refuses before it writes, as the form does.
    EXPECT_EQ(RaisedCode([&] { ChangeFieldType(LibraryAccessOf(library), price, T::kText); }),
              ToInt(HErrorCode::kTypeChangeStopped));
    expectAsStopped();

    ASSERT_TRUE(FinishFieldTypeChange(LibraryAccessOf(library), price));
    EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "String");
    EXPECT_STREQ(Record(2500)->GetValue(price).AsString(), "2500");
    ASSERT_EQ(Update(price, {{"Type", "String"}, {"Name", "Renamed"}}), 0);
    EXPECT_STREQ(Field(price)->GetProperty("Name").AsString(), "Renamed");
}
