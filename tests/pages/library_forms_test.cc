// The search form and the access settings against a real library: values typed by the field's
// type, rights masks, and the whole-object rights of all queries.
#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/relations.h"
#include "pages/access_settings.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// Feeds request arguments to the search form and to the access functions, and checks the value,
// error code or stored mask that comes out. SetUp builds one library with a field per tested type,
// and the tests share it through the ids kept in the members. The search tests go through Value,
// which adds the library and field numbers to the arguments before it calls the form. The rights
// test calls the access functions directly and then reads the masks back from the library's own
// objects.
class LibraryFormTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeMainRoot();
        // The Libraries store is opened for writing before the entry is created in the root
        // folder, and the fields can only be made once the entry has its inner object.
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", "Library");
        inner = CreateDatabaseInner(entry);
        // Requests name the library by the entry's id (DID), while the fields and rights hang on
        // the inner object, so both are kept.
        library = static_cast<int32_t>(entry->GetID());
        date = Field(FieldType::kDate);
        time = Field(FieldType::kTime);
        timeWithSeconds = Field(FieldType::kTime);
        // The one difference from the plain time field: with it, 9 and 5 without a second raise
        // 10404 instead of giving "9:05".
        GetFieldById(inner, timeWithSeconds)->SetProperty("Second", 1);
        span = Field(FieldType::kTimeSpan);
        HDBField* s = GetFieldById(inner, span);
        // No unit is set for seconds, which is why the table can send "x" as Second0 and still
        // expect code 0.
        for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute"}) s->SetProperty(unit, 1);
        text = Field(FieldType::kString);
    }
    int32_t Field(FieldType type) { return static_cast<int32_t>(CreateField(inner, type)->GetID()); }
    // GetValue of condition 0 for the field with the arguments.
    std::pair<int32_t, std::string> Value(int32_t field, pagetest::Arguments args) {
        // args is a copy, so a list such as leapDay can be passed again and again without
        // collecting these two entries.
        args.emplace_back("DID", LongValue(library));
        args.emplace_back("FID0", LongValue(field));
        SetArgs(args);
        std::string value;
        // The result is assigned inside the call, so when GetValue raises, value stays empty and
        // only the code says anything.
        int32_t code = RaisedCode([&] { value = process.searchForm.GetValue(1, 0); });
        return {code, value};
    }

public:
    // Public because the case table forms pointers such as &LibraryFormTest::date inside a test,
    // which is a derived class; C++ refuses that for protected members named through the base.
    HObject* inner = nullptr;
    int32_t library = 0, date = 0, time = 0, timeWithSeconds = 0, span = 0, text = 0;
};

TEST_F(LibraryFormTest, SearchValuesTypedByTheField) {
    struct Case {
        const char* why;
        // Picks the field by member, so a row names it and the loop reads the id from the running
        // fixture.
        int32_t LibraryFormTest::*field;
        pagetest::Arguments args;
        int32_t code;
        std::string value;
    };
    // The date rows show how the parts are weighed: in 2024 February has 29 days, so 2/29 passes
    // and 2/30 raises 10401. A missing year counts as 0, a missing month is an error, and no parts
    // at all is not. "Day" and "day" both select the parts.
    const std::vector<Case> cases = {
        {"a date keyword is kept", &LibraryFormTest::date, {{"Text0", TextValue("Today")}}, 0, "Today"},
        {"a leap day",
         &LibraryFormTest::date,
         {{"Text0", TextValue("Day")}, {"Date0.Year", LongValue(2024)}, {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(29)}},
         0, "2024/2/29"},
        {"a day past the month",
         &LibraryFormTest::date,
         {{"Text0", TextValue("day")}, {"Date0.Year", LongValue(2024)}, {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(30)}},
         10401, ""},
        {"no year reads as year 0",
         &LibraryFormTest::date,
         {{"Text0", TextValue("Day")}, {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(3)}},
         0, "0/2/3"},
        {"no month", &LibraryFormTest::date,
         {{"Text0", TextValue("Day")}, {"Date0.Year", LongValue(2024)}, {"Date0.Day", LongValue(3)}}, 10401, ""},
        {"every part empty", &LibraryFormTest::date, {{"Text0", TextValue("Day")}}, 0, ""},
        {"a time without seconds", &LibraryFormTest::time,
         {{"Time0.Hour", LongValue(9)}, {"Time0.Minute", LongValue(5)}}, 0, "9:05"},
        {"24:00 ends a day", &LibraryFormTest::time,
         {{"Time0.Hour", LongValue(24)}, {"Time0.Minute", LongValue(0)}}, 0, "24:00"},
        {"a missing second", &LibraryFormTest::timeWithSeconds,
         {{"Time0.Hour", LongValue(9)}, {"Time0.Minute", LongValue(5)}}, 10404, ""},
        {"with seconds", &LibraryFormTest::timeWithSeconds,
         {{"Time0.Hour", LongValue(9)}, {"Time0.Minute", LongValue(5)}, {"Time0.Second", LongValue(7)}}, 0, "9:05:07"},
        {"a span in the field's units", &LibraryFormTest::span,
         {{"Day0", LongValue(1)}, {"Minute0", LongValue(30)}, {"Second0", TextValue("x")}}, 0, ""},
        {"a span part that is not digits", &LibraryFormTest::span, {{"Hour0", TextValue("1h")}}, 13911, ""},
        {"other types take the text", &LibraryFormTest::text, {{"Text0", TextValue("abc")}}, 0, "abc"},
    };
    for (const Case& c : cases) {
        auto [code, value] = Value(this->*c.field, c.args);
        EXPECT_EQ(code, c.code) << c.why;
        // A row with code 0 and an empty expected value checks only that nothing was raised; the
        // text of the span is compared after the loop.
        if (code == 0 && c.value != "") {
            EXPECT_EQ(value, c.value) << c.why;
        }
    }
    // The span: 1 day and 30 minutes in the four-unit text form of stored spans, written out by
    // hand (days, then hours, minutes and seconds of two digits).
    auto [code, value] = Value(span, {{"Day0", LongValue(1)}, {"Minute0", LongValue(30)}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(value, "1:00:30:00");
    EXPECT_EQ(Value(9999, {}).first, ToInt(HErrorCode::kObjectMissing)) << "a field the library lacks";
}

// A TimeCalc field is typed by its result kind; a Relation field by its related field in the
// other library, with no value when the related field is gone or the relation has no place in
// the library's list (501 then).
TEST_F(LibraryFormTest, SearchValuesOfCalculationsAndRelations) {
    // Builds a calculated field from two operands and an operator. An operand is either a field's
    // id or a text, and the result kind follows from the combination: date plus timespan is a
    // date, date minus date a span, date plus date neither.
    auto timeCalc = [&](const HValue& first, const HValue& second, const char* op) {
        HDBField* field = CreateField(inner, FieldType::kTimeCalc);
        HObject* calc = GetOrCreateChild(field, "TimeCalc", "DBTimeCalculator");
        calc->SetProperty("CalcType", "Operation");
        calc->SetProperty("Operand1", first);
        calc->SetProperty("Operand2", second);
        calc->SetProperty("Operator", op);
        return field;
    };
    // The order matters: later copies replace entry 0 (the keyword) and entry 1 (the year) by
    // index.
    const pagetest::Arguments leapDay = {{"Text0", TextValue("Day")}, {"Date0.Year", LongValue(2024)},
                                         {"Date0.Month", LongValue(2)}, {"Date0.Day", LongValue(29)}};
    const int32_t due = static_cast<int32_t>(timeCalc(LongValue(date), TextValue("timespan"), "Plus")->GetID());
    EXPECT_EQ(Value(due, leapDay), std::make_pair(0, std::string("2024/2/29")));
    HDBField* age = timeCalc(LongValue(date), LongValue(date), "Minus");
    // The result is a span, so the calculated field carries a unit itself, as the span field does
    // in SetUp; one day then reads "1:00:00:00".
    age->SetProperty("UnitDay", 1);
    EXPECT_EQ(Value(static_cast<int32_t>(age->GetID()), {{"Day0", LongValue(1)}}), std::make_pair(0, std::string("1:00:00:00")));
    const int32_t noKind = static_cast<int32_t>(timeCalc(LongValue(date), LongValue(date), "Plus")->GetID());
    EXPECT_EQ(Value(noKind, {{"Text0", TextValue("Day")}}), std::make_pair(0, std::string("Day"))) << "the plain text";

    HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
    entry->SetProperty("Name", "Other");
    HObject* otherInner = CreateDatabaseInner(entry);
    const int32_t other = static_cast<int32_t>(entry->GetID());
    const int32_t otherKey = static_cast<int32_t>(CreateField(otherInner, FieldType::kString)->GetID());
    const int32_t otherDay = static_cast<int32_t>(CreateField(otherInner, FieldType::kDate)->GetID());
    const int32_t relationId = CreateFieldRelation("R", library, text, other, otherKey, 0, 0, 0);
    // Makes a field that takes its type from field rfid of the other library. Both the RFID and
    // the link to the relation are set, and the cases below spoil one or the other.
    auto relationField = [&](HObject* relation, int32_t rfid) {
        HDBField* field = CreateField(GetDatabaseInner(library, false), FieldType::kRelation);
        field->SetProperty("RFID", rfid);
        LinkFieldToRelation(relation, *field);
        return static_cast<int32_t>(field->GetID());
    };
    HObject* relation = GetFieldRelationById(GetDatabaseInner(library, false), relationId);
    ASSERT_EQ(FieldRelationIsValid(library, relationId), 1);
    EXPECT_EQ(Value(relationField(relation, otherDay), leapDay), std::make_pair(0, std::string("2024/2/29")));
    // 2023 is not a leap year, so February 29 raises 10401, which a text field would not do.
    pagetest::Arguments badDay = leapDay;
    badDay[1].second = LongValue(2023);
    EXPECT_EQ(Value(relationField(relation, otherDay), badDay).first, 10401) << "typed as the related Date";

    // The relation itself is intact here; only the related field 9999 does not exist.
    const int32_t gone = relationField(relation, 9999);
    EXPECT_EQ(Value(gone, leapDay), std::make_pair(0, std::string()));
    pagetest::Arguments span = leapDay;
    span[0].second = TextValue("DaySpan");
    // GetDaySpanValue is called without Value, so the library and field numbers are added by hand.
    span.emplace_back("DID", LongValue(library));
    span.emplace_back("FID0", LongValue(gone));
    SetArgs(span);
    EXPECT_EQ(process.searchForm.GetDaySpanValue(1, 0), 1) << "no value: no day span";
    const int32_t unlinked = static_cast<int32_t>(CreateField(GetDatabaseInner(library, false), FieldType::kRelation)->GetID());
    EXPECT_EQ(Value(unlinked, leapDay), std::make_pair(0, std::string()));
    // A relation kept elsewhere in the store, not in "FieldRelations".
    HObject* stray = GetOrCreateChild(GetDatabaseInner(library, false), "Stray", "DBFieldRelation");
    EXPECT_EQ(Value(relationField(stray, otherDay), leapDay).first, ToInt(HErrorCode::kObjectMissing));
}

TEST_F(LibraryFormTest, RightsMasks) {
    // A user may be keyed by a name, read back with GetProperty, or by a number, read back with
    // GetValue. A flag sent as the text "0" counts as not set.
    SetArgs({{"Read", LongValue(1)}, {"Write", TextValue("0")}});
    SetDatabaseAccess(Args(), library, TextValue("Guest"));
    EXPECT_EQ(GetAccess(inner)->GetProperty("Guest").AsInt(), 1) << "only read";
    SetArgs({{"Read", LongValue(1)}, {"Write", LongValue(1)}, {"Create", LongValue(1)}, {"Delete", LongValue(1)}});
    SetDatabaseAccess(Args(), library, LongValue(11));
    EXPECT_EQ(GetAccess(inner)->GetValue(11).AsInt(), 15);
    // Absent flags read as 0, and a mask of 0 is not stored: the entry for 11 goes away.
    SetArgs({});
    SetDatabaseAccess(Args(), library, LongValue(11));
    EXPECT_TRUE(GetAccess(inner)->GetValue(11).IsEmpty()) << "all four flags 0 remove the entry";

    // UID is repeated to add two users at once, and both calls read the same arguments. Added
    // users start with every right, 15 for the plain mask and 63 for the advanced one.
    SetArgs({{"UID", LongValue(12)}, {"UID", LongValue(13)}});
    AddDatabaseAccess(Args(), library);
    AddAdvancedDatabaseAccess(Args(), library);
    EXPECT_EQ(GetAccess(inner)->GetValue(13).AsInt(), 15);
    EXPECT_EQ(GetAdvancedAccess(inner)->GetValue(12).AsInt(), 63);
    SetArgs({{"CSV", LongValue(1)}, {"XML", LongValue(1)}, {"RecordCopy", LongValue(1)}});
    SetAdvancedDatabaseAccess(Args(), library, LongValue(12));
    // The new mask replaces the old: 12 goes from 63 to 49, with the flags not sent cleared.
    EXPECT_EQ(GetAdvancedAccess(inner)->GetValue(12).AsInt(), 1 | 16 | 32);
    DeleteAdvancedDatabaseAccess(library, LongValue(12));
    EXPECT_TRUE(GetAdvancedAccess(inner)->GetValue(12).IsEmpty());

    SetArgs({{"Read", LongValue(1)}});
    SetFieldAccess(Args(), library, text, LongValue(12));
    // A field keeps its own rights object, so this mask is read from the field and not from the
    // library.
    EXPECT_EQ(GetAccess(GetFieldById(inner, text))->GetValue(12).AsInt(), 1);
    EXPECT_EQ(RaisedCode([&] { SetFieldAccess(Args(), library, 9999, LongValue(12)); }),
              ToInt(HErrorCode::kObjectMissing));
}

TEST_F(LibraryFormTest, AllQueriesInAnyCase) {
    // "ALL" in capitals stands for all queries instead of a query's number. The arguments "All"
    // and "12" are the holders of the rights, and their values are the masks to store.
    SetArgs({{"DID", LongValue(library)}, {"QID", TextValue("ALL")}, {"All", LongValue(1)}, {"12", LongValue(15)}});
    SetObjectsAccess(Args(), HAccessObjectKind::kQuery);
    HDBAccess* rights = GetAllAccess(inner)->GetOrCreateQueryAccess();
    EXPECT_EQ(rights->GetProperty("All").AsInt(), 1);
    EXPECT_EQ(rights->GetValue(12).AsInt(), 15);
    SetArgs({{"DID", LongValue(library)}, {"VID", LongValue(77)}});
    EXPECT_EQ(RaisedCode([&] { SetObjectsAccess(Args(), HAccessObjectKind::kView); }), ToInt(HErrorCode::kObjectMissing))
        << "a view the library lacks";
}

}  // namespace
