// Value getters over records of a library kept in memory: where each value is read (the field's
// value, the alias and the bare number in "Hidden1", the record-info properties), the URL
// options read once, Relation fields without a relation reading empty, the numbering affixes,
// and the factory's ownership (Release, Adopt, destruction in creation order).
#include "query/value_getters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/fields.h"
#include "model/records.h"
#include "query/value_conditions.h"
#include "tests/model/model_fixture.h"

namespace {

// The fixture keeps one library's "Database" object, which holds the fields and records of each
// test, and one factory that makes the getters. Tests hand the raw getter pointers around without
// deleting them, because the factory owns them.
class Getters : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
    }
    // The counter goes up before the name is built, so the first record is "r1", the next "r2",
    // and no two records of one test share a name.
    HObject* NewRecord() { return StoredTarget(("r" + std::to_string(++records)).c_str(), "Record"); }
    // Values and hidden values are both kept under the field's id as a 32-bit number, so one
    // helper serves SetValue and SetHiddenValue alike.
    static int32_t Id(HDBField* field) { return static_cast<int32_t>(field->GetID()); }

    HTarget* inner = nullptr;
    HDBValueGetterFactory getters;
    int records = 0;
};

}  // namespace

TEST_F(Getters, WhereEachValueIsRead) {
    HDBField* url = CreateField(inner, FieldType::kURL);
    // Set before CreateURLGetter below, since a URL getter takes its options when it is made; set
    // later, the alias would read empty.
    url->SetProperty("Alias", Long(1));
    HDBField* numbering = CreateField(inner, FieldType::kNumbering);
    HDBField* calc = CreateField(inner, FieldType::kCalc);
    HObject* record = NewRecord();
    AsRecord(record)->SetValue(Id(url), Text("http://a.example/"));
    AsRecord(record)->SetValue(Id(numbering), Text("A-0012"));
    AsRecord(record)->SetValue(Id(calc), Long(7));
    // The hidden value sits under the same field id as the visible one. For the URL field it is
    // the alias, for the numbering field the number without affixes.
    SetHiddenValue(record, Id(url), Text("Home"));
    SetHiddenValue(record, Id(numbering), Long(12));
    const char* const infoNames[] = {"RNumber", "CTime", "Creater", "MTime", "Modifier", "LatestCommentTime"};
    // Kinds start at 1 and the array at 0, hence kind - 1: kind 3 stores "info3" in "Creater".
    // Each property gets a different text, so a getter that reads the wrong one fails.
    for (int32_t kind = 1; kind <= 6; ++kind) record->SetProperty(infoNames[kind - 1], Text(("info" + std::to_string(kind)).c_str()));

    EXPECT_STREQ(getters.CreateFieldGetter(*url)->GetValue(record).AsString(), "http://a.example/");
    HDBURLValueGetter* link = getters.CreateURLGetter(*url);
    EXPECT_STREQ(link->GetValue(record).AsString(), "http://a.example/");
    EXPECT_STREQ(link->GetAlias(record).GetText(), "Home");
    HDBNumberingValueGetter* number = getters.CreateNumberingGetter(*numbering);
    EXPECT_STREQ(number->GetValue(record).AsString(), "A-0012");
    // The number comes from the hidden value 12 and not from parsing "A-0012".
    EXPECT_EQ(number->GetNumber(record).AsInt(), 12);
    EXPECT_EQ(getters.CreateCalculateGetter(*calc)->GetValue(record).AsInt(), 7);
    for (int32_t kind = 1; kind <= 6; ++kind)
        EXPECT_EQ(std::string(getters.CreateRecordInfoGetter(static_cast<RecordInfoKind>(kind))->GetValue(record).AsString()),
                  "info" + std::to_string(kind));
    // Kinds just outside 1 to 6, and a negative one, must give an empty value instead of reading
    // some neighbouring property.
    for (int32_t kind : {0, 7, -1}) EXPECT_TRUE(getters.CreateRecordInfoGetter(static_cast<RecordInfoKind>(kind))->GetValue(record).IsEmpty());

    // A record without the values, without "Hidden1", and no record at all.
    HObject* bare = NewRecord();
    EXPECT_TRUE(link->GetValue(bare).IsEmpty());
    EXPECT_EQ(link->GetAlias(bare).GetLength(), 0);
    EXPECT_TRUE(number->GetNumber(bare).IsEmpty());
    EXPECT_TRUE(link->GetValue(nullptr).IsEmpty());
    EXPECT_EQ(link->GetAlias(nullptr).GetLength(), 0);
    EXPECT_TRUE(getters.CreateRecordInfoGetter(RecordInfoKind::kRNumber)->GetValue(nullptr).IsEmpty());
    EXPECT_EQ(getters.CreateCalculateGetter(*calc)->IsValueEmpty(bare), 1) << "a record, no value: a failed calculation";
    EXPECT_EQ(getters.CreateCalculateGetter(*calc)->IsValueEmpty(record), 0);
}

TEST_F(Getters, UrlOptionsAreReadOnce) {
    HDBField* url = CreateField(inner, FieldType::kURL);
    HObject* record = NewRecord();
    AsRecord(record)->SetValue(Id(url), Text("http://a.example/"));
    SetHiddenValue(record, Id(url), Text("Home"));

    // The record already holds "Home", so an empty alias here can only come from the missing
    // option.
    HDBURLValueGetter* off = getters.CreateURLGetter(*url);
    EXPECT_EQ(off->GetAlias(record).GetLength(), 0) << "no alias option: the kept alias is not read";
    EXPECT_EQ(off->OpensNewWindow(), 0);
    url->SetProperty("Alias", Long(1));
    url->SetProperty("OtherWindow", Long(1));
    EXPECT_EQ(off->HasAlias(), 0) << "read once, before the change";
    EXPECT_EQ(off->OpensNewWindow(), 0);

    // Same field and same record as before; only a getter made after the change sees the new
    // options.
    HDBURLValueGetter* on = getters.CreateURLGetter(*url);
    EXPECT_STREQ(on->GetAlias(record).GetText(), "Home");
    EXPECT_EQ(on->OpensNewWindow(), 1);
    // The opposite direction: switching the options off must not reach a getter that was made
    // while they were on.
    url->SetProperty("Alias", Long(0));
    url->SetProperty("OtherWindow", Long(0));
    EXPECT_EQ(on->HasAlias(), 1);
    EXPECT_STREQ(on->GetAlias(record).GetText(), "Home");
    EXPECT_EQ(on->OpensNewWindow(), 1);
}

// A Relation field without a lookup relation: every value reads empty, there is no record to
// read, and a condition EQ "" matches every record.
TEST_F(Getters, RelationFieldsReadEmpty) {
    HDBField* relation = CreateField(inner, FieldType::kRelation);
    HObject* record = NewRecord();
    // Both a value and a hidden value are stored on purpose. The empty results below then come
    // from the field's type and not from a record with nothing in it.
    AsRecord(record)->SetValue(Id(relation), Text("kept"));
    SetHiddenValue(record, Id(relation), Long(3));
    HDBFieldValueGetter* field = getters.CreateFieldGetter(*relation);
    EXPECT_TRUE(field->GetValue(record).IsEmpty());
    EXPECT_EQ(field->GetRecord(record), nullptr);
    EXPECT_EQ(field->GetField(), nullptr);
    EXPECT_EQ(field->IsValueEmpty(record), 0) << "no related record: not a failed calculation";
    HDBURLValueGetter* url = getters.CreateURLGetter(*relation);
    relation->SetProperty("Alias", Long(1));
    EXPECT_EQ(url->HasAlias(), 0);
    EXPECT_EQ(getters.CreateNumberingGetter(*relation)->GetNumber(record).IsEmpty(), true);
    EXPECT_EQ(HDBStringSearchCondition::Create("", SearchOperator::kEqual, *field)->Match(record), 1);
}

TEST_F(Getters, StripNumberingAffixes) {
    HDBField* numbering = CreateField(inner, FieldType::kNumbering);
    struct Case {
        const char* prefix;
        const char* suffix;
        const char* text;
        const char* expected;
    };
    // Both affixes must be present and what lies between them is the result: "A-0012-Z" loses two
    // characters at each end and leaves "0012". "A-Z" starts with "A-" and ends with "-Z", but has
    // three characters where the affixes need four, so it gives "". In the last row the literal is
    // split before "1" because a hex escape would otherwise take that digit as its own.
    const Case cases[] = {
        {"A-", "-Z", "A-0012-Z", "0012"}, {"A-", "-Z", "B-0012-Z", ""},  {"A-", "-Z", "A-0012-Y", ""},
        {"", "", "0012", "0012"},         {"A-", "", "A-0012", "0012"},  {"", "-Z", "0012-Z", "0012"},
        {"a-", "", "A-0012", ""},  // byte for byte, no case folding
        {"A-", "-Z", "A-", ""},           {"A-", "", "A-", ""},          {"", "-Z", "-Z", ""},
        {"A-", "-Z", "A-Z", ""},  // the affixes may not overlap
        {"\x82\x60", "", "\x82\x60" "1", "1"},  // Ａ
    };
    for (const Case& c : cases) {
        // Both properties are written in every round, even as "", so no affix of the previous case
        // stays on the field.
        numbering->SetProperty("Prefix", Text(c.prefix));
        numbering->SetProperty("Suffix", Text(c.suffix));
        HString text(c.text);
        EXPECT_STREQ(StripNumberingAffixes(*numbering, text).GetText(), c.expected) << c.prefix << " " << c.text << " " << c.suffix;
    }
    // A property that is absent is a different state from one set to "", which the table covers;
    // both must leave the text whole.
    numbering->RemoveProperty("Prefix");
    numbering->RemoveProperty("Suffix");
    HString text("0012");
    EXPECT_STREQ(StripNumberingAffixes(*numbering, text).GetText(), "0012") << "no affixes at all";
}

TEST_F(Getters, FactoryOwnsReleasesAndAdopts) {
    std::vector<int> destroyed;
    // Writes its number into the log when it is destroyed. The log is held by reference, so it has
    // to outlive the getter; that is why the vector is declared outside the block that holds the
    // factory.
    struct Logged : HDBRecordInfoGetter {
        Logged(std::vector<int>& log, int n) : HDBRecordInfoGetter(RecordInfoKind::kRNumber), log(log), n(n) {}
        ~Logged() override { log.push_back(n); }
        std::vector<int>& log;
        int n;
    };
    HDBField* field = CreateField(inner, FieldType::kString);
    {
        HDBValueGetterFactory factory;
        HDBValueGetter* made = factory.CreateFieldGetter(*field);
        EXPECT_EQ(factory.Release(made), 1);
        EXPECT_EQ(factory.Release(made), 0) << "released twice: the second finds nothing";
        // This getter lives on the stack. If Release destroyed it, it would be destroyed a second
        // time at the end of the block.
        HDBRecordInfoGetter elsewhere(RecordInfoKind::kCTime);
        EXPECT_EQ(factory.Release(&elsewhere), 0) << "a getter the factory does not own is left alone";
        for (int n = 1; n <= 4; ++n) factory.Adopt(std::make_unique<Logged>(destroyed, n));
        factory.CreateURLGetter(*field);
        // Four adopted getters and the URL getter make five; the released one no longer counts and
        // the one on the stack never did.
        EXPECT_EQ(factory.GetCount(), 5u);
        EXPECT_TRUE(destroyed.empty());
    }
    // The factory is gone by now. The whole sequence is compared, so destruction in reverse order
    // would fail as well as a getter that was missed or destroyed twice.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4})) << "destroyed in creation order";
}
