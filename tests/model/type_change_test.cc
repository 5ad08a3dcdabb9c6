// Field type changes: which changes rewrite values, the rewritten texts and numbers against
// python3, the dependents of a field, recomputation in batches, and a refused change that
// leaves every record and the field as they were.
#include "model/type_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/record_indexes.h"
#include "model/stopped_work.h"
#include "model/time_kinds.h"
#include "tests/query/calc_library.h"
#include "tests/support/python_oracle.h"
#include "tests/support/raised_code.h"

namespace {

HValue ValueOfKind(const std::string& kind, const std::string& text) {
    HValue value;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (kind == "text") {
        value.SetString(text.c_str());
    } else if (kind == "real") {
        value.SetDouble(std::strtod(text.c_str(), nullptr));
    } else if (kind == "span") {
        value.SetLong(static_cast<int32_t>(std::atoll(text.c_str())));
    } else if (kind == "date") {
        std::sscanf(text.c_str(), "%d-%d-%d", &y, &mo, &d);
        value = Day(y, mo, d);
    } else if (kind == "time") {
        std::sscanf(text.c_str(), "%d:%d:%d", &h, &mi, &s);
        value.SetTime({static_cast<int8_t>(h), static_cast<int8_t>(mi), static_cast<int8_t>(s), 0});
    } else if (kind == "datetime") {
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        HDateTime dt{};
        dt.date.Set(y, mo, d);
        dt.time = {static_cast<int8_t>(h), static_cast<int8_t>(mi), static_cast<int8_t>(s), 0};
        value.SetDateTime(dt);
    }
    return value;
}

}  // namespace

// Per old type, the new types whose change rewrites the stored values.
TEST(TypeChange, WhichChangesConvert) {
    struct Case {
        FieldType old;
        std::vector<FieldType> converting;  // empty with all: every other type
        bool all;
    } cases[] = {
        {FieldType::kString, {FieldType::kNumber}, false},
        {FieldType::kNumber, {}, true},
        {FieldType::kURL, {}, true},
        {FieldType::kDate, {}, true},
        {FieldType::kTime, {}, true},
        {FieldType::kDateTime, {}, true},
        {FieldType::kTimeSpan, {}, true},
        {FieldType::kTimeCalc, {}, true},
        {FieldType::kCalc, {FieldType::kString, FieldType::kText}, false},
        {FieldType::kText, {}, false},
        {FieldType::kBoolean, {}, false},
        {FieldType::kRadio, {}, false},
        {FieldType::kSelect, {}, false},
        {FieldType::kUser, {}, false},
        {FieldType::kFile, {}, false},
        {FieldType::kImage, {}, false},
        {FieldType::kNumbering, {}, false},
        {FieldType::kRelation, {}, false},
    };
    for (const Case& c : cases) {
        for (int32_t n = -1; n < kFieldTypeCount; ++n) {
            const auto type = static_cast<FieldType>(n);
            const bool listed = std::find(c.converting.begin(), c.converting.end(), type) != c.converting.end();
            const int32_t expected = type != c.old && type != FieldType::kNone && (c.all || listed) ? 1 : 0;
            EXPECT_EQ(TypeChangeNeedsConversion(c.old, type), expected) << FieldTypeName(c.old) << " to " << n;
        }
    }
}

// The conversion of each old type against python3 (tools/type_change_cases.py); a value already
// converted is left as it is.
TEST_F(CalcLibrary, ConvertedValuesAgreeWithPython) {
    std::vector<oracle::Row> rows = oracle::Rows(oracle::Tool("type_change_cases.py"));
    ASSERT_GT(rows.size(), 100u);
    for (const oracle::Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r));
        ASSERT_EQ(r.size(), 7u);
        const FieldType oldType = FieldTypeFromName(r[0].c_str()), newType = FieldTypeFromName(r[1].c_str());
        HDBField* field = Field(AddField(oldType));
        if (r[2] == "real") field->SetProperty("Decimal", Long(std::atoi(r[4].c_str())));
        if (r[2] == "time" || r[2] == "datetime") field->SetProperty("Second", Long(std::atoi(r[4].c_str())));
        if (r[2] == "span") {
            const char* units[] = {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"};
            for (int i = 0; i < 4; ++i) field->SetProperty(units[i], Long(r[4][i] == '1'));
        }
        const auto oldKind = static_cast<TimeKind>(std::atoi(r[5].c_str()));
        HValue converted = ConvertFieldValue(ValueOfKind(r[2], r[3]), oldType, newType, oldKind, *field);
        if (newType == FieldType::kNumber) {
            ASSERT_EQ(converted.GetType(), kValueDouble);
            EXPECT_EQ(converted.AsDouble(), std::strtod(r[6].c_str(), nullptr));
        } else {
            EXPECT_EQ(std::string(converted.AsString()), r[6]);
        }
        // Once converted, converting again changes nothing.
        HValue again = ConvertFieldValue(converted, oldType, newType, oldKind, *field);
        EXPECT_TRUE(again.GetType() == converted.GetType() && again == converted);
    }
    HDBField* number = Field(AddField(FieldType::kNumber, 2));
    EXPECT_TRUE(ConvertFieldValue(HValue(), FieldType::kNumber, FieldType::kString, TimeKind::kNone, *number).IsEmpty());
    HValue kept = ConvertFieldValue(Real(1.5), FieldType::kCalc, FieldType::kNumber, TimeKind::kNone, *number);
    EXPECT_EQ(kept.GetType(), kValueDouble) << "a Calc field changed to Number keeps its doubles";
}

TEST_F(CalcLibrary, UrlFieldsKeepValuesAndLoseAliases) {
    const int32_t url = AddField(FieldType::kURL);
    HRecord* record = NewRecord();
    record->SetValue(url, Text("http://example.org/"));
    SetHiddenValue(record, url, Text("Example"));
    HRecord* bare = NewRecord();
    SetHiddenValue(bare, url, Text("left over"));
    ChangeFieldType(library, url, FieldType::kString);
    EXPECT_STREQ(GetRecord(Inner(), 1)->GetProperty("Type").AsString(), "");
    EXPECT_STREQ(AsRecord(GetRecord(Inner(), 1))->GetValue(url).AsString(), "http://example.org/");
    EXPECT_TRUE(GetHiddenValue(GetRecord(Inner(), 1), url).IsEmpty());
    EXPECT_TRUE(GetHiddenValue(GetRecord(Inner(), 2), url).IsEmpty()) << "also where the value is empty";
    EXPECT_STREQ(Field(url)->GetProperty("Type").AsString(), "String");
}

// A text that names a script would become a live link: a change to URL drops it and keeps
// every address a link may hold (a text without a scheme is a relative address).
TEST_F(CalcLibrary, TextsThatNameAScriptDoNotBecomeLinks) {
    const char* const values[][2] = {
        {"javascript:alert(document.cookie)", ""}, {" JavaScript:x", ""}, {"vbscript:msgbox", ""},
        {"data:text/html,<script>x</script>", ""}, {"http://example.org/", "http://example.org/"},
        {"mailto:a@example.org", "mailto:a@example.org"}, {"plain words", "plain words"},
    };
    for (FieldType from : {FieldType::kString, FieldType::kRadio}) {
        SCOPED_TRACE(FieldTypeName(from));
        const int32_t fid = AddField(from);
        std::vector<int32_t> numbers;
        for (const auto& v : values) {
            HRecord* record = NewRecord();
            record->SetValue(fid, Text(v[0]));
            numbers.push_back(record->GetProperty("RNumber").AsInt());
        }
        ChangeFieldType(library, fid, FieldType::kURL);
        EXPECT_STREQ(Field(fid)->GetProperty("Type").AsString(), "URL");
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_STREQ(AsRecord(GetRecord(Inner(), numbers[i]))->GetValue(fid).AsString(), values[i][1]) << values[i][0];
    }
}

// What a change would empty or alter, as the field page shows it before asking: texts that are
// not a whole number made numbers, numbers cut to the field's decimals, links the new type
// drops; empty values and values kept as they were are not counted.
TEST_F(CalcLibrary, LossesOfATypeChangeAreCountedBeforeAnythingChanges) {
    struct Case {
        FieldType from, to;
        int32_t decimals;
        std::vector<std::string> values;  // "#1.5" a number, else a text; "" no value
        std::vector<size_t> lost;         // indexes into values
    } cases[] = {
        {FieldType::kString, FieldType::kNumber, -1,
         {"123", "\x8a\x94\x8e\xae\x89\xef\x8e\xd0\x83\x5c\x94\x5c\x95\x5c\x8e\xa6",  // 株式会社ソ能表示
          " 42 ", "", "12abc", "-3.5", "\x87\x8a\x93\x8c\x8b\x9e\x8f\xa4\x8e\x96", "1,000"},  // ㈱東京商事
         {1, 4, 6, 7}},
        {FieldType::kNumber, FieldType::kString, 0, {"#1", "#2.5", "#-7", "#0.4"}, {1, 3}},
        {FieldType::kNumber, FieldType::kText, 2, {"#1.25", "#3.125"}, {1}},
        {FieldType::kString, FieldType::kURL, -1, {"http://example.org/", "javascript:alert(1)", "plain"}, {1}},
        {FieldType::kString, FieldType::kText, -1, {"words", "12abc"}, {}},
        {FieldType::kDate, FieldType::kString, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FieldTypeName(c.from)) + " to " + FieldTypeName(c.to));
        const int32_t fid = AddField(c.from, c.decimals);
        std::vector<int32_t> numbers;
        for (const std::string& v : c.values) {
            HRecord* record = NewRecord();
            if (v.rfind("#", 0) == 0) record->SetValue(fid, Real(std::strtod(v.c_str() + 1, nullptr)));
            else if (!v.empty()) record->SetValue(fid, Text(v.c_str()));
            numbers.push_back(record->GetProperty("RNumber").AsInt());
        }
        std::vector<HDBTypeChangeLoss> first;
        EXPECT_EQ(FindTypeChangeLosses(Inner(), fid, c.to, 3, &first), static_cast<int32_t>(c.lost.size()));
        ASSERT_EQ(first.size(), std::min<size_t>(3, c.lost.size()));
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].record, numbers[c.lost[i]]);
            const std::string& v = c.values[c.lost[i]];
            if (v.rfind("#", 0) != 0) {
                EXPECT_STREQ(first[i].value.GetText(), v.c_str());
            }
        }
        EXPECT_STREQ(Field(fid)->GetProperty("Type").AsString(), FieldTypeName(c.from)) << "counting changes nothing";
        for (size_t i = 0; i < c.values.size(); ++i)
            if (c.values[i].rfind("#", 0) != 0 && !c.values[i].empty()) {
                EXPECT_STREQ(AsRecord(GetRecord(Inner(), numbers[i]))->GetValue(fid).AsString(), c.values[i].c_str());
            }
    }
    EXPECT_EQ(FindTypeChangeLosses(Inner(), 4242, FieldType::kNumber, 3, nullptr), 0) << "no such field";
}

// Total = Price + Tax and Gross = Total × 2, placed after Price: changing Price collects Total,
// then Gross, in one pass.
TEST_F(CalcLibrary, DependentsOfTotalAndGross) {
    const int32_t early = AddField(FieldType::kCalc);
    const int32_t price = AddField(FieldType::kNumber), tax = AddField(FieldType::kNumber);
    const int32_t gross = AddField(FieldType::kCalc);
    const int32_t total = AddField(FieldType::kCalc);
    const int32_t spans = AddField(FieldType::kTimeCalc);
    const int32_t gross2 = AddField(FieldType::kCalc);
    Operation(early, Long(price), Real(1), "Plus");
    Operation(total, Long(price), Long(tax), "Plus");
    // Gross stands before Total and so never uses it; the one after it does.
    Operation(gross, Long(total), Real(2), "Multi");
    Operation(gross2, Long(total), Real(2), "Multi");
    SetSum(GetOrCreateTimeCalculatorById(Inner(), spans), {tax});

    std::vector<int32_t> ids{price};
    EXPECT_EQ(CollectDependentCalcFields(Fields(), price, ids), (std::vector<int32_t>{price, total, gross2}));
    ids = {tax};
    EXPECT_EQ(CollectDependentCalcFields(Fields(), tax, ids), (std::vector<int32_t>{tax, total, spans, gross2}));
    ids = {9999};
    EXPECT_EQ(CollectDependentCalcFields(Fields(), 9999, ids), (std::vector<int32_t>{9999})) << "not in the list";
    EXPECT_EQ(CalculatorUsesFields(GetCalculatorById(Inner(), total), {tax}), 1);
    EXPECT_EQ(CalculatorUsesFields(GetCalculatorById(Inner(), total), {gross}), 0);
    EXPECT_EQ(CalculatorUsesFields(GetTimeCalculatorById(Inner(), spans), {tax}), 1);
    EXPECT_EQ(CalculatorUsesFields(nullptr, {tax}), 0);
}

// 2500 records: the values of a Number field become texts in three batches with two commits
// between them, the type is set, and the dependents are recomputed from the new type (a String
// operand has no result), keeping their index in step.
TEST_F(CalcLibrary, ChangeConvertsAndRecomputesInBatches) {
    const int32_t price = AddField(FieldType::kNumber, 2), tax = AddField(FieldType::kNumber, 0);
    const int32_t total = AddField(FieldType::kCalc, 2);
    Operation(total, Long(price), Long(tax), "Plus");
    for (int32_t i = 1; i <= 2500; ++i) {
        HRecord* record = NewRecord();
        if (i % 100 != 0) record->SetValue(price, Real(i / 4.0));
        record->SetValue(tax, Long(1));
    }
    RecalculateFields(library, {total});
    RebuildFieldSortIndex(library, total);
    RebuildFieldSortIndex(library, price);
    EXPECT_EQ(AsRecord(GetRecord(Inner(), 3))->GetValue(total).AsDouble(), 1.75);

    flushes = 0;
    ChangeFieldType(library, price, FieldType::kString);
    // Conversion, recomputation and the rebuild of the field's index: two commits each.
    EXPECT_EQ(flushes, 6);
    EXPECT_STREQ(Field(price)->GetProperty("Type").AsString(), "String");
    for (int32_t i : {1, 2, 999, 1000, 1001, 2000, 2001, 2500}) {
        SCOPED_TRACE(i);
        HRecord* record = AsRecord(GetRecord(Inner(), i));
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", i / 4.0);
        EXPECT_STREQ(record->GetValue(price).AsString(), i % 100 ? text : "");
        EXPECT_TRUE(record->GetValue(total).IsEmpty()) << "a String operand gives no result";
    }
    EXPECT_EQ(Field(price)->GetObject("Index")->GetProperty("Count").AsInt(), 2500);
    EXPECT_EQ(Field(price)->GetProperty("Sort").AsInt(), 1);
    EXPECT_EQ(Field(total)->GetObject("Index")->GetProperty("Count").AsInt(), 2500);
    HCalendar* index = AsDWordMap(Field(total)->GetObject("Index"));
    HObject* record = GetRecord(Inner(), 7);
    EXPECT_EQ(index->ContainsEntry(HValue(), record->GetID()), 1) << "entered under its new value";
    EXPECT_EQ(index->ContainsEntry(Real(2.75), record->GetID()), 0) << "and no longer under the old";
}

// A chain of calculated fields recomputed over 2500 records in three batches: each record ends
// with the values that evaluating the fields one by one gives, every later field reading the
// earlier one's new value, and an indexed field keeps its index in step.
TEST_F(CalcLibrary, RecomputedChainsAgreeWithEvaluationInEveryBatch) {
    const int32_t price = AddField(FieldType::kNumber, 2), tax = AddField(FieldType::kNumber, 0);
    const int32_t span = AddField(FieldType::kTimeSpan);
    const int32_t total = AddField(FieldType::kCalc, 1), gross = AddField(FieldType::kCalc, 2);
    const int32_t sum = AddField(FieldType::kCalc, 0), spans = AddField(FieldType::kTimeCalc);
    Operation(total, Long(price), Long(tax), "Minus");
    Operation(gross, Long(total), Real(1.5), "Multi");
    SetSum(GetOrCreateCalculatorById(Inner(), sum), {price, total, gross});
    SetSum(GetOrCreateTimeCalculatorById(Inner(), spans), {span});
    for (int32_t i = 1; i <= 2500; ++i) {
        HRecord* record = NewRecord();
        if (i % 7 != 0) record->SetValue(price, Real(i * 0.37 - 300));
        record->SetValue(tax, Real(i % 13 * 0.5));
        if (i % 11 != 0) record->SetValue(span, Long(i * 61));
        record->SetValue(gross, Real(-1));  // a stale value the recomputation replaces
    }
    RebuildFieldSortIndex(library, gross);
    flushes = 0;
    RecalculateFields(library, {total, gross, sum, spans});
    EXPECT_EQ(flushes, 2);
    HCalendar* index = AsDWordMap(Field(gross)->GetObject("Index"));
    for (int32_t i = 1; i <= 2500; ++i) {
        HRecord* record = AsRecord(GetRecord(Inner(), i));
        ASSERT_NE(record, nullptr) << i;
        for (int32_t fid : {total, gross, sum, spans}) {
            const HValue stored = record->GetValue(fid);
            const HValue evaluated = fid == spans ? calculators.EvaluateTimeCalc(Inner(), record, fid)
                                                  : calculators.EvaluateCalc(Inner(), record, fid);
            ASSERT_EQ(stored.GetType(), evaluated.GetType()) << i << " " << fid;
            ASSERT_TRUE(stored == evaluated) << i << " " << fid;
        }
        ASSERT_EQ(index->ContainsEntry(record->GetValue(gross), record->GetID()), 1) << i;
        ASSERT_EQ(index->ContainsEntry(Real(-1), record->GetID()), 0) << i;
    }
    EXPECT_EQ(Field(gross)->GetObject("Index")->GetProperty("Count").AsInt(), 2500);
}

// Every check runs before anything is written: a refused change leaves every record and the
// field as they were.
TEST_F(CalcLibrary, RefusedChangesChangeNothing) {
    const int32_t price = AddField(FieldType::kNumber, 2);
    const int32_t total = AddField(FieldType::kCalc, 2);
    Operation(total, Long(price), Real(1), "Plus");
    for (int32_t i = 1; i <= 1500; ++i) {
        HRecord* record = NewRecord();
        record->SetValue(price, Real(i));
        record->SetValue(total, Real(i + 1));
    }
    ASSERT_EQ(lib.Commit(0), 1);
    lib.Reload();
    auto snapshot = [&] {
        std::string all = Field(price)->GetProperty("Type").AsString();
        for (int32_t i = 1; i <= 1500; ++i) {
            HRecord* record = AsRecord(GetRecord(Inner(), i));
            all += std::string(";") + record->GetValue(price).AsString() + "," + record->GetValue(total).AsString();
        }
        return all;
    };
    const std::string before = snapshot();
    int32_t checked = 0;
    const HDBTypeChangeCheck passes = [&](HObject*, HDBField& field, FieldType type) {
        EXPECT_EQ(field.GetID(), static_cast<uint32_t>(price));
        EXPECT_EQ(type, FieldType::kText);
        ++checked;
    };
    const HDBTypeChangeCheck refuses = [](HObject*, HDBField&, FieldType) {
        throw HServerException(HErrorCode::kNameEmpty);
    };
    const HDBTypeChangeCheck both[] = {passes, refuses};

    struct Case {
        const char* what;
        FieldType type;
        std::span<const HDBTypeChangeCheck> checks;
        bool unwired;
        HErrorCode code;
    } cases[] = {
        {"a type ChangableTypes does not offer", FieldType::kDate, {}, false, HErrorCode::kFieldTypeUnknown},
        {"no type at all", FieldType::kNone, {}, false, HErrorCode::kFieldTypeUnknown},
        {"dependents and no calculators to evaluate them", FieldType::kText, {}, true, HErrorCode::kNotWired},
        {"a handed-in check", FieldType::kText, both, false, HErrorCode::kNameEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDBCalculatorSlot::Install(c.unwired ? nullptr : &calculators);
        flushes = 0;
        EXPECT_EQ(RaisedCode([&] { ChangeFieldType(library, price, c.type, c.checks); }), ToInt(c.code));
        EXPECT_EQ(flushes, 0) << "nothing committed";
        lib.Reload();
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(checked, 1) << "the passing check ran before the refusing one";
    EXPECT_EQ(RaisedCode([&] { ChangeFieldType(library, 9999, FieldType::kText); }), ToInt(HErrorCode::kObjectMissing));
}

// A new calculated field filled over 2500 records, stopped once its first batch is in (the flush
// after it fails): the library says so with the records computed; filled again it computes only
// the records it had not reached, and every record then holds its result.
TEST_F(CalcLibrary, AStoppedFillOfACalculatedFieldGoesOnAfterItsLastRecord) {
    const int32_t price = AddField(FieldType::kNumber, 0), tax = AddField(FieldType::kNumber, 0);
    const int32_t total = AddField(FieldType::kCalc, 0);
    Operation(total, Long(price), Long(tax), "Plus");
    for (int32_t i = 1; i <= 2500; ++i) {
        HRecord* record = NewRecord();
        record->SetValue(price, Long(i));
        record->SetValue(tax, Long(1));
    }
    struct Stopped {};
    HDBLibraryAccess stopping = library;
    stopping.flush = [commit = library.flush] {
        commit();
        throw Stopped();
    };
    EXPECT_THROW(FillCalculatedField(stopping, total), Stopped);
    const std::vector<HDBStoppedWork> said = ListStoppedWork(Inner());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, kCalcFillRun);
    EXPECT_EQ(said[0].count, 1000);
    // What a second fill would compute again is marked, so that a fill from the start shows.
    AsRecord(GetRecord(Inner(), 1))->SetValue(total, Long(-1));
    FillCalculatedField(library, total);
    EXPECT_TRUE(ListStoppedWork(Inner()).empty());
    EXPECT_EQ(AsRecord(GetRecord(Inner(), 1))->GetValue(total).AsDouble(), -1) << "done twice";
    for (int32_t i = 2; i <= 2500; ++i)
        ASSERT_EQ(AsRecord(GetRecord(Inner(), i))->GetValue(total).AsDouble(), i + 1.0) << i;
}
