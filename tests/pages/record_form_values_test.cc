// The record form's readers: a field's arguments into a record of a library, hidden values and
// refusals included.
#include <string>

#include "model/field_types.h"
#include "model/fields.h"
#include "model/records.h"
#include "pages/record_form_values.h"
#include "server/cgi_args.h"
#include "tests/pages/page_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// Each test hands arguments straight to one of the form readers and then looks at one record, made
// anew in a root library by SetUp. Put fills the argument list, the reader takes it into the
// record, and the test checks the field's value, its hidden value or the code RaisedCode reports.
// The arguments and the record last for the whole test, so a test that reads several times removes
// or replaces what the previous read used.
class RecordFormValuesTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        int32_t library = 0;
        inner = MakeRootLibrary("Forms", library);
        record = CreateRecordInDatabase(inner, 0);
    }
    // The argument as the request reader keeps a text.
    void Put(const char* name, const char* value) { Args().Add(name).GetValue() = value; }

    HObject* inner = nullptr;
    HRecord* record = nullptr;
};

TEST_F(RecordFormValuesTest, AliasEditModeAndRequired) {
    Put("4", "http://example.com/");
    Put("4_Alias", "Example");
    ReadUrlAliasParam(record, 4, Args(), true);
    EXPECT_STREQ(record->GetValue(4).AsString(), "http://example.com/");
    EXPECT_STREQ(GetHiddenValue(record, 4).AsString(), "Example");
    // Reading again without the alias must clear the hidden value; otherwise the first read's
    // "Example" would stay with the address.
    Args().Remove("4_Alias");
    ReadUrlAliasParam(record, 4, Args(), true);
    EXPECT_TRUE(GetHiddenValue(record, 4).IsEmpty());

    Put("6", "<b>rich</b>");
    // The argument's presence decides where the text goes: with it the text is kept as the hidden
    // value and the field's own value is empty, without it the two change places.
    Put("EditMode6", "1");
    ReadTextEditModeParam(record, 6, Args());
    EXPECT_STREQ(GetHiddenValue(record, 6).AsString(), "<b>rich</b>");
    EXPECT_STREQ(record->GetValue(6).AsString(), "");
    Args().Remove("EditMode6");
    ReadTextEditModeParam(record, 6, Args());
    EXPECT_STREQ(record->GetValue(6).AsString(), "<b>rich</b>");
    EXPECT_STREQ(GetHiddenValue(record, 6).AsString(), "");

    // A required value that is missing is stored empty and refused.
    EXPECT_EQ(RaisedCode([&] { ReadFieldParam(record, 9, Args(), true); }), Code(HErrorCode::kNameEmpty));
    // The same missing argument raises nothing when the field is optional; RaisedCode then gives
    // 0.
    EXPECT_EQ(RaisedCode([&] { ReadFieldParam(record, 9, Args(), false); }), 0);
}

TEST_F(RecordFormValuesTest, DateAndTimeReaders) {
    struct Case {
        const char* arg;
        const char* text;
        // 8 reads a date, 9 a time and 10 a date with a time.
        int32_t kind;
        bool required;
        int32_t code;
        // -1 leaves the stored value unchecked, as in the rows that expect a refusal.
        int32_t storedType;  // kValueUndef: the value was removed
    } cases[] = {
        {"Text3", "2024/2/30", 8, false, Code(HErrorCode::kInvalidDate), -1},
        {"Text3", "2024/2/29", 8, false, 0, kValueDate},
        {"Text3", "25:00", 9, false, Code(HErrorCode::kInvalidTime), -1},
        {"Text3", "9:30", 9, false, 0, kValueTime},
        {"Text3", "2024/1/1 xx", 10, false, Code(HErrorCode::kInvalidDateTime), -1},
        {"Text3", "2024/1/1 9:30", 10, false, 0, kValueDateTime},
        {"Text3", "", 8, false, 0, kValueUndef},
        {"Text3", "", 8, true, Code(HErrorCode::kNameEmpty), -1},
        {"3", "da.2024.1.1", 8, false, 0, kValueDate},
        {"3", "da.2024.2.30", 8, false, Code(HErrorCode::kInvalidDate), -1},
        {"3", "tm.2400", 8, false, Code(HErrorCode::kInvalidDate), -1},  // a value of another type
        {nullptr, nullptr, 9, false, 0, kValueUndef},
        {nullptr, nullptr, 9, true, Code(HErrorCode::kNameEmpty), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(none)") + " kind " + std::to_string(c.kind));
        // Without this, the rows with no argument would still find the text of an earlier row.
        Args().RemoveAll();
        if (c.arg) Put(c.arg, c.text);
        // A number is stored first, so a row expecting kValueUndef shows that the reader removed
        // the old value, and a date or time row that it replaced it.
        record->SetValue(3, LongValue(1));
        EXPECT_EQ(RaisedCode([&] { ReadDateTimeParam(record, 3, c.kind, Args(), c.required); }), c.code);
        if (c.storedType >= 0) {
            EXPECT_EQ(record->GetValue(3).GetType(), c.storedType);
        }
    }
}

TEST_F(RecordFormValuesTest, TimeSpanReader) {
    HDBField* field = CreateField(inner, FieldType::kTimeSpan);
    const std::string fid = std::to_string(field->GetID());
    struct Case {
        const char* units;  // D H M S enabled
        const char* day;
        const char* hour;
        const char* minute;
        const char* second;
        int32_t code;
        int32_t seconds;  // -1: the empty value
    } cases[] = {
        {"HM", "", "1", "30", "", 0, 5400},
        {"HM", "", "", "", "", 0, -1},
        {"HM", "5", "", "", "", 0, -1},  // a unit that is not enabled is not read
        {"HM", "", "0", "", "", 0, 0},   // a zero typed is a span of no length, not an empty value
        {"DHMS", "1", "0", "0", "1", 0, 86401},
        {"S", "", "", "", "007", 0, 7},
        {"H", "", "1a", "", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"H", "", "-1", "", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"S", "", "", "", "2147483647", 0, 2147483647},
        // Totals beyond a long are refused rather than wrapped into a wrong span.
        {"S", "", "", "", "2147483648", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"D", "24856", "", "", "", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"S", "", "", "", "99999999999999999999999", Code(HErrorCode::kTimeSpanPartInvalid), 0},
        {"DS", "24855", "", "", "11647", 0, 2147483647},
        {"DS", "24855", "", "", "11648", Code(HErrorCode::kTimeSpanPartInvalid), 0},
    };
    // The expected seconds are the sum of the enabled parts: 1 hour 30 minutes is 5400. The limit
    // is 2147483647: 24855 days are 2147472000 seconds, so 11647 more just fit and 11648 do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.day + "/" + c.hour + "/" + c.minute + "/" + c.second);
        // All rows share one field, so each sets all four units again, to 1 or 0.
        const std::string units = c.units;
        field->SetProperty("UnitDay", LongValue(units.find('D') != std::string::npos));
        field->SetProperty("UnitHour", LongValue(units.find('H') != std::string::npos));
        field->SetProperty("UnitMinute", LongValue(units.find('M') != std::string::npos));
        field->SetProperty("UnitSecond", LongValue(units.find('S') != std::string::npos));
        Args().RemoveAll();
        // Parts of disabled units are sent too; that is how the row with day 5 under "HM" shows
        // that the day is ignored.
        Put((fid + "_Day").c_str(), c.day);
        Put((fid + "_Hour").c_str(), c.hour);
        Put((fid + "_Minute").c_str(), c.minute);
        Put((fid + "_Second").c_str(), c.second);
        EXPECT_EQ(RaisedCode([&] { ReadTimeSpanParams(record, field, Args()); }), c.code);
        // A refused row has no expected value; its seconds entry is a filler.
        if (c.code != 0) continue;
        const HValue& stored = record->GetValue(static_cast<int32_t>(field->GetID()));
        // The record is shared as well: the second row finds the 5400 of the first and must leave
        // the field empty.
        if (c.seconds < 0) {
            EXPECT_TRUE(stored.IsEmpty());
        } else {
            EXPECT_EQ(stored.GetType(), kValueLong);
            EXPECT_EQ(stored.AsInt(), c.seconds);
        }
    }
}

}  // namespace
