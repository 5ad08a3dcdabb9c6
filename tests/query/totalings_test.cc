// Totaling definitions: filling from the form with every refusal, levels moving up, copies,
// value fields through relations, and the checks behind the page object's methods.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "query/totalings.h"
#include "tests/model/indexed_library.h"
#include "tests/support/raised_code.h"

namespace {

// The totaling form read from a table: slot name → value ("Sub2", "Graph2", "DateFormat2",
// "Cross1", "CrossDateFormat1" ...).
class HFormTable : public HDBTotalingCGIParameter {
public:
    // The getters of this form each read one slot, and a slot that was not set reads as empty. A
    // test therefore lists only the inputs that matter to it.
    HValue GetName() override { return Get("Name"); }
    HValue GetType() override { return Get("Type"); }
    HValue GetValueField() override { return Get("FID"); }
    // The level becomes part of the slot name: level 2 reads "Sub2".
    HValue GetSubField(int32_t level) override { return Get("Sub" + std::to_string(level)); }
    // A flag is on as soon as its slot holds a value. Leaving the slot out is how a test turns it
    // off.
    bool GetGraph(int32_t level) override { return !Get("Graph" + std::to_string(level)).IsEmpty(); }
    HValue GetDateFormat(int32_t level) override { return Get("DateFormat" + std::to_string(level)); }
    HValue GetSortName() override { return Get("SID"); }
    bool GetSortDirection() override { return !Get("Order").IsEmpty(); }
    bool IsCrossTable() override { return !Get("CrossTable").IsEmpty(); }
    HValue GetCrossField(int32_t level) override { return Get("Cross" + std::to_string(level)); }
    HValue GetCrossDateFormat(int32_t level) override { return Get("CrossDateFormat" + std::to_string(level)); }

    // Public, so that the tests can set single slots or replace the whole form.
    std::map<std::string, HValue> slots;

private:
    HValue Get(const std::string& name) {
        // Uses find and not the index operator, which would add an empty slot for each name asked
        // for.
        auto it = slots.find(name);
        return it == slots.end() ? HValue() : it->second;
    }
};

}  // namespace

// Fixture with a library that has one Number, one Text and one Date field, and a form that is
// valid as it stands. The tests change single slots of this form and check what is stored or which
// code is raised.
class TotalingsTest : public IndexedLibraryTest {
protected:
    void SetUp() override {
        IndexedLibraryTest::SetUp();
        number = AddField(FieldType::kNumber, false);
        text = AddField(FieldType::kText, false);
        date = AddField(FieldType::kDate, false);
        // The smallest form that is accepted: a name, a type and a value field that can be summed.
        // It has no grouping level.
        form.slots = {{"Name", Text("Sales")}, {"Type", Text("Total")}, {"FID", Long(number)}};
    }
    // Looks the totaling up anew by its ID each time, so a test sees the present state, or nullptr
    // after a deletion.
    HDBTotaling* Totaling(int32_t id) { return GetTotalings(Inner())->GetTotaling(id); }

    // Static, so the totaling classes are registered once for the program and not for each test.
    static inline HDBTotalingRegistrars* s_totalingClasses = new HDBTotalingRegistrars;
    HFormTable form;
    int32_t number = 0, text = 0, date = 0;
};

TEST_F(TotalingsTest, FillingFromTheForm) {
    // The first grouping level empty: the second is stored as level 1 with its settings.
    form.slots["Sub2"] = Text(std::to_string(date).c_str());
    form.slots["Graph2"] = Long(1);
    form.slots["DateFormat2"] = Text("ym");
    // With level 1 left empty, form level 2 becomes stored level 1 and form level 3 becomes level
    // 2.
    form.slots["Sub3"] = Text("CTime");
    form.slots["CrossTable"] = Long(1);
    form.slots["Cross1"] = Text("Creator");
    form.slots["CrossDateFormat1"] = Text("y");
    form.slots["Name"] = Text("  Sales\x81\x40");  // blanks and a full-width space trimmed
    // Returns the ID of the new totaling, which the checks below use for their look-ups.
    const int32_t id = AddTotaling(library, form);
    HDBTotaling* t = Totaling(id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetName().AsString(), "Sales");
    EXPECT_EQ(t->GetType(), TotalingType::kTotal);
    EXPECT_EQ(t->GetValueFieldId(), number);
    // The form gave the field as text, but the ID is stored as a number. "CTime" below is no
    // number and stays text.
    EXPECT_EQ(t->GetSubField(1).GetType(), kValueLong);
    EXPECT_EQ(t->GetSubField(1).AsInt(), date);
    EXPECT_STREQ(t->GetSubField(2).AsString(), "CTime");
    EXPECT_TRUE(t->GetSubField(3).IsEmpty());
    // Level 0 is out of range, since levels count from 1; it reads as empty and not as the first
    // level.
    EXPECT_TRUE(t->GetSubField(0).IsEmpty());
    EXPECT_TRUE(t->IsGraphShown(1));
    EXPECT_FALSE(t->IsGraphShown(2));
    EXPECT_EQ(IsTotalingGraphShown(library, id, 1), 1);
    // A level past the last one answers 0 without an error.
    EXPECT_EQ(IsTotalingGraphShown(library, id, 4), 0);
    EXPECT_STREQ(t->GetSubDateFormat(1).AsString(), "ym");
    // The format has moved along with its field and was not copied. If it also stayed at level 2,
    // it would apply to "CTime", for which the form gave none.
    EXPECT_TRUE(t->GetProperty("DateFormat2").IsEmpty());
    EXPECT_TRUE(t->IsCrossTable());
    EXPECT_STREQ(t->GetCrossField(1).AsString(), "Creator");
    EXPECT_STREQ(t->GetCrossDateFormat(1).AsString(), "y");
    EXPECT_STREQ(t->GetSID().AsString(), "r") << "an empty SID reads as r";
    EXPECT_FALSE(t->GetOrder());
    // Adding a totaling also marks the library itself as modified.
    EXPECT_FALSE(Inner()->GetProperty("MTime").IsEmpty());

    // A fourth level is ignored; modifying refills everything.
    form.slots = {{"Name", Text("Count all")}, {"Type", Text("count")}, {"FID", Long(number)}, {"SID", Text("s")},
                  {"Order", Long(1)}};
    // All three levels are used now, without graphs or formats, so each old setting still found
    // below would be a leftover of the first filling.
    form.slots["Sub1"] = Long(date);
    form.slots["Sub2"] = Text("Modifier");
    form.slots["Sub3"] = Text("MTime");
    // Modifying keeps the ID. The type is given in lower case and must still be taken as Count,
    // which drops the value field the form sends along.
    EXPECT_EQ(ModifyTotaling(library, id, form), id);
    t = Totaling(id);
    EXPECT_TRUE(t->GetProperty("FID").IsEmpty()) << "Count stores no value field";
    EXPECT_FALSE(t->IsCrossTable());
    EXPECT_TRUE(t->GetCrossField(1).IsEmpty());
    EXPECT_TRUE(t->GetProperty("DateFormatH1").IsEmpty());
    EXPECT_FALSE(t->IsGraphShown(1));
    EXPECT_STREQ(t->GetSID().AsString(), "s");
    EXPECT_TRUE(t->GetOrder());
    // Exactly the three levels of this form are stored; the two of the first filling were replaced
    // and not added to.
    EXPECT_EQ(AsVector(t->GetObject("SubFIDs"))->GetCount(), 3);
}

TEST_F(TotalingsTest, Refusals) {
    // A case lists only the slots that differ from the valid form. Code 0 means that adding must
    // succeed.
    struct Case {
        const char* what;
        std::map<std::string, HValue> changes;
        int32_t code;
    } cases[] = {
        {"an empty name", {{"Name", Text(" \x81\x40 ")}}, 10204},
        {"a missing value field", {{"FID", Long(9999)}}, Code(HErrorCode::kTotalingValueFieldMissing)},
        {"a Text value field", {{"FID", Long(text)}}, Code(HErrorCode::kTotalingFieldUnfit)},
        {"a Date value field", {{"FID", Long(date)}}, Code(HErrorCode::kTotalingFieldUnfit)},
        {"a Text grouping field", {{"Sub1", Long(text)}}, Code(HErrorCode::kTotalingFieldUnfit)},
        {"grouping by the value field", {{"Sub2", Long(number)}}, Code(HErrorCode::kTotalingFieldIsValueField)},
        {"a cross field that is the value field", {{"Cross1", Long(number)}}, Code(HErrorCode::kTotalingFieldIsValueField)},
        {"a Text cross field", {{"Cross1", Long(text)}}, Code(HErrorCode::kTotalingFieldUnfit)},
        {"a grouping field that is gone", {{"Sub1", Long(9999)}}, 0},
        {"Count may group by its old value field", {{"Type", Text("Count")}, {"Sub1", Long(number)}}, 0},
    };
    // A value field that does not exist is refused, while a missing grouping field is accepted.
    // The value field may not be grouped by, except under Count, which has none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy, so its changes do not reach the next one.
        HFormTable f = form;
        for (const auto& [slot, value] : c.changes) f.slots[slot] = value;
        // Each case takes its description as its name unless it tests the name itself. Otherwise
        // the name check could raise its code in place of the expected one, and "Sales" would no
        // longer be free for the part below.
        f.slots["Name"] = c.changes.count("Name") ? c.changes.at("Name") : Text(c.what);
        // Creates the list if needed, because before the first case there is none to count.
        const int32_t before = AsCollection(GetOrCreateTotalings(Inner()))->GetCount();
        EXPECT_EQ(RaisedCode([&] { AddTotaling(library, f); }), c.code);
        // A refused totaling is not left half-made in the list.
        EXPECT_EQ(AsCollection(GetTotalings(Inner()))->GetCount(), before + (c.code == 0 ? 1 : 0));
    }
    // A duplicate name, by add and by modify.
    const int32_t first = AddTotaling(library, form);
    // The form is unchanged, so its name "Sales" clashes with the totaling just added.
    EXPECT_EQ(RaisedCode([&] { AddTotaling(library, form); }), Code(HErrorCode::kTotalingNameTaken));
    form.slots["Name"] = Text("Other");
    const int32_t other = AddTotaling(library, form);
    form.slots["Name"] = Text("Sales");
    // Renaming "Other" to "Sales" clashes with the first totaling.
    EXPECT_EQ(RaisedCode([&] { ModifyTotaling(library, other, form); }), Code(HErrorCode::kTotalingNameTaken));
    EXPECT_STREQ(Totaling(other)->GetName().AsString(), "Other") << "a refused change leaves the name";
    EXPECT_EQ(ModifyTotaling(library, first, form), first) << "its own name is no clash";
    // Changing and access checks raise 501 for an unknown ID, whereas the aliveness check below
    // simply answers 0.
    EXPECT_EQ(RaisedCode([&] { ModifyTotaling(library, 9999, form); }), 501);
    EXPECT_EQ(RaisedCode([&] { CanAccessTotaling(library, 9999); }), 501);
    EXPECT_EQ(IsTotalingAlive(library, 9999), 0);
}

TEST_F(TotalingsTest, CopiesAndDeletion) {
    // Fills a level, its graph and format, the cross table and the sort direction, so that the
    // copy has something to carry over in each of them.
    form.slots["Sub1"] = Long(date);
    form.slots["Graph1"] = Long(1);
    form.slots["DateFormat1"] = Text("y");
    form.slots["CrossTable"] = Long(1);
    form.slots["Cross1"] = Text("Creator");
    form.slots["Order"] = Long(1);
    const int32_t id = AddTotaling(library, form);
    const int32_t copy1 = CopyTotaling(library, id);
    // Both copies come from the original. The second finds "Sales - 1" taken and moves on to 2, so
    // no name is used twice.
    const int32_t copy2 = CopyTotaling(library, id);
    EXPECT_STREQ(Totaling(copy1)->GetName().AsString(), "Sales - 1");
    EXPECT_STREQ(Totaling(copy2)->GetName().AsString(), "Sales - 2");
    HDBTotaling* c = Totaling(copy1);
    EXPECT_EQ(c->GetType(), TotalingType::kTotal);
    EXPECT_EQ(c->GetValueFieldId(), number);
    EXPECT_EQ(c->GetSubField(1).AsInt(), date);
    EXPECT_TRUE(c->IsGraphShown(1));
    EXPECT_STREQ(c->GetSubDateFormat(1).AsString(), "y");
    EXPECT_TRUE(c->IsCrossTable());
    EXPECT_STREQ(c->GetCrossField(1).AsString(), "Creator");
    // The form gave no sort name; the copy reads as "r" just like its original.
    EXPECT_STREQ(c->GetSID().AsString(), "r");
    EXPECT_TRUE(c->GetOrder());

    // Deletes one copy only. The other has to stay, and the deleted one can no longer serve as a
    // source.
    DeleteTotaling(library, copy1);
    EXPECT_EQ(Totaling(copy1), nullptr);
    EXPECT_NE(Totaling(copy2), nullptr);
    EXPECT_EQ(RaisedCode([&] { CopyTotaling(library, copy1); }), 501);
}

TEST_F(TotalingsTest, AccessAndAliveness) {
    form.slots["Sub1"] = Long(date);
    form.slots["Sub2"] = Text("CTime");  // no field has that id: a record-info name passes
    form.slots["CrossTable"] = Long(1);
    // The date field is used twice, as a grouping and as a cross field.
    form.slots["Cross1"] = Long(date);
    const int32_t id = AddTotaling(library, form);
    EXPECT_EQ(CanAccessTotaling(library, id), 1);
    EXPECT_EQ(IsTotalingAlive(library, id), 1);
    // Closes the field for reading but leaves it in place, which separates the two questions: may
    // the totaling be run, and do its fields still exist.
    SetFieldAccessEntry(library, date, Text("All"), false, false);
    EXPECT_EQ(CanAccessTotaling(library, id), 0);
    EXPECT_EQ(IsTotalingAlive(library, id), 1) << "alive does not test reading";
    // Gives the right back first, so the zeros below come from the deleted field and not from the
    // closed one.
    SetFieldAccessEntry(library, date, Text("All"), true, true);
    // A field deleted later leaves the totaling dead.
    AsCollection(Inner()->GetObject("Fields"))->RemoveByID(date);
    EXPECT_EQ(IsTotalingAlive(library, id), 0);
    EXPECT_EQ(CanAccessTotaling(library, id), 0);
}

TEST_F(TotalingsTest, FieldChecksAndRelations) {
    // A second library whose Number and Text fields a Relation field of this one looks up.
    const int32_t other = Number(MakeLibrary("other"));
    HObject* otherInner = GetDatabaseInner(other, false);
    const int32_t otherNumber = Number(CreateField(otherInner, FieldType::kNumber));
    const int32_t otherText = Number(CreateField(otherInner, FieldType::kText));
    // Makes a Relation field that points to a field of the other library: RDID holds the library
    // and RFID the field. Whether it can be used depends on the type of that target, not on its
    // own type.
    auto relation = [&](int32_t rfid) {
        HDBField* field = CreateField(Inner(), FieldType::kRelation);
        HObject* lookup = GetOrCreateChild(field, "LookupRelation", "Object");
        lookup->SetProperty("RDID", Long(other));
        lookup->SetProperty("RFID", Long(rfid));
        return Number(field);
    };
    const int32_t toNumber = relation(otherNumber);
    const int32_t toText = relation(otherText);
    // A Relation field without a look-up has no target whose type could be tested, so using it
    // raises 501, not the code for an unfit field.
    const int32_t bare = Number(CreateField(Inner(), FieldType::kRelation));
    // A TimeCalc field sums when its result is a time span.
    const int32_t span = Number(CreateField(Inner(), FieldType::kTimeCalc));
    // Only this setting separates the field from noKind below: the same field type is accepted
    // with "Sum" and refused without a calculation type.
    GetOrCreateChild(GetFieldById(Inner(), span), "TimeCalc", "Object")->SetProperty("CalcType", Text("Sum"));
    const int32_t noKind = Number(CreateField(Inner(), FieldType::kTimeCalc));
    struct Case {
        const char* slot;
        int32_t fid;
        int32_t code;
    } cases[] = {
        {"FID", toNumber, 0},
        {"FID", toText, Code(HErrorCode::kTotalingFieldUnfit)},
        {"FID", bare, 501},
        {"FID", span, 0},
        {"FID", noKind, Code(HErrorCode::kTotalingFieldUnfit)},
        {"Sub1", toNumber, 0},
        {"Sub1", toText, Code(HErrorCode::kTotalingFieldUnfit)},
        {"Sub1", bare, 501},
    };
    // Numbers the names r0, r1 and so on, so that accepted cases do not clash with later ones.
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " " + std::to_string(c.fid));
        HFormTable f = form;
        f.slots["Name"] = Text(("r" + std::to_string(n++)).c_str());
        // The "Sub1" cases keep the Number field as the value field, so their result depends on
        // the grouping field alone.
        f.slots[c.slot] = Long(c.fid);
        EXPECT_EQ(RaisedCode([&] { AddTotaling(library, f); }), c.code);
    }

    // The library-wide checks of the totaling form.
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(library, 0); }), 0);
    // The second argument is the type number: 0 is Total, 1 Ave, 2 Max and 4 Count.
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(library, 4); }), 0);
    const int32_t empty = Number(MakeLibrary("empty"));
    // A library without fields has an error of its own, different from one whose fields do not fit
    // the type.
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 0); }), Code(HErrorCode::kNoFieldsToUse));
    // Only Text and File fields: nothing to sum, nothing to count. (The check read the library;
    // it is opened again for writing.)
    ReleaseDatabase(empty);
    HObject* textOnly = GetDatabaseInner(empty, false);
    CreateField(textOnly, FieldType::kText);
    CreateField(textOnly, FieldType::kFile);
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 1); }), Code(HErrorCode::kNoSummableField));
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 4); }), Code(HErrorCode::kNoCountableField));
    CreateField(textOnly, FieldType::kDate);
    // A Date field is enough for Count but still gives nothing to sum, so the same library passes
    // for 4 and fails for 2.
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 4); }), 0);
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 2); }), Code(HErrorCode::kNoSummableField));
    HDBField* calc = CreateField(textOnly, FieldType::kTimeCalc);
    // A TimeCalc field without a calculation type does not help yet. Setting "Sum" on the same
    // field in the next step is what makes the check pass.
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 2); }), Code(HErrorCode::kNoSummableField));
    GetOrCreateChild(calc, "TimeCalc", "Object")->SetProperty("CalcType", Text("Sum"));
    EXPECT_EQ(RaisedCode([&] { CheckTotalingFields(empty, 2); }), 0);
}

TEST(TotalingNames, TypesAndDateFormats) {
    const char* names[] = {"Total", "Ave", "Max", "Min", "Count"};
    // Checks both directions of the conversion. The loop indexes names by type number, so the
    // array must list them in enumerator order, and a new type needs its name added here.
    for (int32_t i = 0; i < kTotalingTypeCount; ++i) {
        EXPECT_STREQ(TotalingTypeName(static_cast<TotalingType>(i)), names[i]);
        EXPECT_EQ(TotalingTypeFromName(names[i]), static_cast<TotalingType>(i));
    }
    // Upper and lower case do not matter. Unknown names and a null pointer give kNone instead of
    // an error.
    EXPECT_EQ(TotalingTypeFromName("AVE"), TotalingType::kAve);
    EXPECT_EQ(TotalingTypeFromName("Sum"), TotalingType::kNone);
    EXPECT_EQ(TotalingTypeFromName(nullptr), TotalingType::kNone);
    EXPECT_EQ(TotalingTypeName(TotalingType::kNone), nullptr);
    // The template list walks the same names and restarts on every walk.
    HDBTotalingDefs defs;
    // The cast gives the address of the HVector part of defs, which is the pointer that QueryKind
    // has to return for this kind.
    EXPECT_EQ(defs.QueryKind(kKindVector), static_cast<HVector*>(&defs));
    // Both walks use the same object, so the second lists all names only if GetIterator starts
    // again from the first.
    for (int32_t walk = 0; walk < 2; ++walk) {
        std::string listed;
        for (HVectorIterator* it = defs.GetIterator(); it->HasMore();) listed += std::string(it->Next().AsString()) + " ";
        EXPECT_EQ(listed, "Total Ave Max Min Count ");
    }
    // Continues from where the second walk ended, so there is no name left.
    EXPECT_TRUE(defs.Next().IsEmpty()) << "past the end";
    EXPECT_TRUE(defs.GetAt(5).IsEmpty());
    // The names y, ym, ymd and ymdt give 0 to 3 in any case of letters. Everything else, a null
    // pointer included, gives 4.
    const struct {
        const char* name;
        int32_t code;
    } formats[] = {{"y", 0}, {"YM", 1}, {"ymd", 2}, {"ymdt", 3}, {"", 4}, {"d", 4}, {nullptr, 4}};
    // The message replaces a null name with a text, because writing a null char pointer to a
    // stream is undefined.
    for (const auto& f : formats) EXPECT_EQ(TotalingDateFormatFromName(f.name), f.code) << (f.name ? f.name : "null");
}
