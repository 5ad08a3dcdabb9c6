// Result kinds of date and time calculation: every pair of operand kinds under both operators,
// the kinds of fields and of definitions, and definitions that name each other.
#include "model/time_kinds.h"

#include <gtest/gtest.h>

#include "tests/query/calc_library.h"

namespace {

// Checks which kind a date or time calculation yields, first for bare pairs of kinds, then for
// fields and for stored definitions whose operands name other fields. The order of this array is
// both the row and the column order of the expected tables, so a change here means rewriting them.
// The field test edits two definitions in place and asks again, so its steps depend on their
// order.
constexpr TimeKind kKinds[] = {TimeKind::kDate, TimeKind::kTime, TimeKind::kDateTime, TimeKind::kTimeSpan,
                               TimeKind::kDateSpan};

// One letter for each kind lets a row of five results compare as a single string, and a failure
// prints the whole row. kNone falls to the default and shows as "-".
char Letter(TimeKind kind) {
    switch (kind) {
        case TimeKind::kDate: return 'D';
        case TimeKind::kTime: return 'T';
        case TimeKind::kDateTime: return 'X';
        case TimeKind::kTimeSpan: return 'S';
        case TimeKind::kDateSpan: return 'Y';
        default: return '-';
    }
}

}  // namespace

// Rows: the first operand date, time, datetime, timespan, datespan; columns: the second in the
// same order. D date, T time, X date-time, S time span, - not allowed.
TEST(TimeKinds, EveryPairUnderBothOperators) {
    // The order of operands matters: plus[0] "---DD" lets a date take either span, while plus[3]
    // "---S-" lets a time span take only another time span, so span plus date has no kind.
    const char* plus[] = {"---DD", "---T-", "---XX", "---S-", "-----"};
    // Read minus[2] "S-SXX" as date-time minus date or date-time gives a time span, minus a time
    // is not allowed, and minus either span stays a date-time.
    const char* minus[] = {"S-SDD", "-S-T-", "S-SXX", "---S-", "-----"};
    for (int32_t i = 0; i < 5; ++i) {
        std::string plusRow, minusRow, otherRow;
        for (TimeKind second : kKinds) {
            plusRow += Letter(TimeCalcResultKind(kKinds[i], second, 0));
            minusRow += Letter(TimeCalcResultKind(kKinds[i], second, 1));
            otherRow += Letter(TimeCalcResultKind(kKinds[i], second, 2));
        }
        EXPECT_EQ(plusRow, plus[i]) << "Plus, row " << i;
        EXPECT_EQ(minusRow, minus[i]) << "Minus, row " << i;
        EXPECT_EQ(otherRow, "-----") << "Multi, row " << i;
        // kNone is not in kKinds, so an operand without a kind is checked here, once on each side.
        EXPECT_EQ(TimeCalcResultKind(kKinds[i], TimeKind::kNone, 0), TimeKind::kNone);
        EXPECT_EQ(TimeCalcResultKind(TimeKind::kNone, kKinds[i], 1), TimeKind::kNone);
    }
    EXPECT_EQ(TimeKindFromName("DateTime"), TimeKind::kDateTime);
    EXPECT_EQ(TimeKindFromName("DATESPAN"), TimeKind::kDateSpan);
    EXPECT_EQ(TimeKindFromName("week"), TimeKind::kNone);
    EXPECT_EQ(TimeKindFromName(nullptr), TimeKind::kNone);
}

TEST_F(CalcLibrary, KindsOfFieldsAndDefinitions) {
    const int32_t date = AddField(FieldType::kDate), span = AddField(FieldType::kTimeSpan);
    const int32_t number = AddField(FieldType::kNumber);
    const int32_t a = AddField(FieldType::kTimeCalc), b = AddField(FieldType::kTimeCalc);
    const int32_t bare = AddField(FieldType::kTimeCalc);
    EXPECT_EQ(GetFieldTimeKindById(Inner(), date), TimeKind::kDate);
    EXPECT_EQ(GetFieldTimeKindById(Inner(), span), TimeKind::kTimeSpan);
    EXPECT_EQ(GetFieldTimeKindById(Inner(), number), TimeKind::kNone);
    EXPECT_EQ(GetFieldTimeKindById(Inner(), 9999), TimeKind::kNone);
    EXPECT_EQ(GetFieldTimeKindById(Inner(), bare), TimeKind::kNone) << "no definition";
    EXPECT_EQ(GetTimeCalcKindById(Inner(), date), TimeKind::kNone) << "only TimeCalc fields";

    // An operand is either a field id as a number or the name of a kind as text. Here a is date
    // plus datespan, which is a date.
    HObject* calcA = GetOrCreateTimeCalculatorById(Inner(), a);
    calcA->SetProperty("CalcType", "Operation");
    calcA->SetProperty("Operand1", Long(date));
    calcA->SetProperty("Operand2", "datespan");
    calcA->SetProperty("Operator", "plus");
    EXPECT_EQ(GetTimeCalcKindById(Inner(), a), TimeKind::kDate);
    EXPECT_EQ(GetFieldTimeCalcKind(*Field(a)), TimeKind::kDate) << "through the store that holds the field";
    EXPECT_EQ(GetOperandTimeKind(Inner(), Text("time")), TimeKind::kTime);
    EXPECT_EQ(GetOperandTimeKind(Inner(), Long(a)), TimeKind::kDate);
    // Field a resolves to a date first, then date minus date gives a time span.
    EXPECT_EQ(GetTimeCalcResultKind(Inner(), Long(a), Long(date), 1), TimeKind::kTimeSpan);

    // b = a - date gives a span; then a = b + b and b = a - date name each other: no kind, and
    // an answer.
    HObject* calcB = GetOrCreateTimeCalculatorById(Inner(), b);
    calcB->SetProperty("CalcType", "Operation");
    calcB->SetProperty("Operand1", Long(a));
    calcB->SetProperty("Operand2", Long(date));
    calcB->SetProperty("Operator", "Minus");
    EXPECT_EQ(GetTimeCalcKindById(Inner(), b), TimeKind::kTimeSpan);
    // From here each definition needs the kind of the other, so the lookup has to end without one
    // whichever field it starts from.
    calcA->SetProperty("Operand1", Long(b));
    calcA->SetProperty("Operand2", Long(b));
    EXPECT_EQ(GetTimeCalcKindById(Inner(), a), TimeKind::kNone);
    EXPECT_EQ(GetTimeCalcKindById(Inner(), b), TimeKind::kNone);
    EXPECT_EQ(GetTimeCalculatorById(Inner(), b)->IsValid(), 0);
    // Changing only the type ends the loop: a still names b in both operands, but a sum has its
    // kind without them. Field b then has a kind for its first operand, and still none for its
    // result.
    calcA->SetProperty("CalcType", "Sum");
    EXPECT_EQ(GetTimeCalcKindById(Inner(), a), TimeKind::kTimeSpan) << "a sum is a span";
    EXPECT_EQ(GetTimeCalcKindById(Inner(), b), TimeKind::kNone) << "span minus date";
    // A calculation type that gives no kind, asked through the calculator itself instead of the
    // field id.
    calcA->SetProperty("CalcType", "Median");
    EXPECT_EQ(GetCalculatorTimeKind(Inner(), calcA), TimeKind::kNone);
}
