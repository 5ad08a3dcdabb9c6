// The order of a library's fields: an order that puts a Calc or TimeCalc field before a field it
// reads is refused with both fields named and nothing changed in the store; an accepted order
// leaves every stored calculated value equal to a recomputation, also for fields it makes usable
// again and in a library walked in several batches.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/type_change.h"
#include "script/script.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "tests/query/calc_library.h"
#include "tests/support/raised_code.h"

namespace {

class FieldOrder : public CalcLibrary {
protected:
    void SetUp() override {
        CalcLibrary::SetUp();
        system.Attach(server);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        // a, b: numbers; total = a + b; doubled = total × 2; spent = day + span (a date); spans = Σ span.
        ids["a"] = AddField(FieldType::kNumber, 0);
        ids["b"] = AddField(FieldType::kNumber, 1);
        ids["total"] = AddField(FieldType::kCalc, 1);
        ids["doubled"] = AddField(FieldType::kCalc, 1);
        ids["span"] = AddField(FieldType::kTimeSpan);
        ids["day"] = AddField(FieldType::kDate);
        ids["spent"] = AddField(FieldType::kTimeCalc);
        ids["spans"] = AddField(FieldType::kTimeCalc);
        for (const auto& [name, fid] : ids) Field(fid)->SetProperty("Name", name.c_str());
        SetSum(GetOrCreateCalculatorById(Inner(), ids["total"]), {ids["a"], ids["b"]});
        Operation(ids["doubled"], Long(ids["total"]), Real(2), "Multi");
        HObject* spent = GetOrCreateTimeCalculatorById(Inner(), ids["spent"]);
        spent->SetProperty("CalcType", "Operation");
        spent->SetProperty("Operand1", Long(ids["day"]));
        spent->SetProperty("Operand2", Long(ids["span"]));
        spent->SetProperty("Operator", "Plus");
        SetSum(GetOrCreateTimeCalculatorById(Inner(), ids["spans"]), {ids["span"]});
    }
    void TearDown() override {
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        CalcLibrary::TearDown();
    }

    // Records with every operand set, and every seventh with "b" and "day" empty.
    void AddRecords(int32_t count) {
        for (int32_t i = 1; i <= count; ++i) {
            HRecord* record = NewRecord();
            record->SetValue(ids["a"], Real(i));
            if (i % 7 != 0) record->SetValue(ids["b"], Real(i / 2.0));
            record->SetValue(ids["span"], Long(86400 * (i % 5)));
            if (i % 7 != 0) record->SetValue(ids["day"], Day(2024, 2, 1 + i % 28));
        }
        RecalculateFields(library, Calculated());
        library.flush();
    }
    std::vector<int32_t> Calculated() { return {ids["total"], ids["doubled"], ids["spent"], ids["spans"]}; }

    std::vector<uint32_t> Ids(const std::vector<std::string>& names) {
        std::vector<uint32_t> out;
        for (const std::string& name : names) out.push_back(ids.count(name) ? static_cast<uint32_t>(ids[name]) : 9999);
        return out;
    }
    // The list reordered by the ids of names ("zzz" is no field's), by the bare list's rule when
    // asked to (as stores from before the rule were).
    void ReorderBy(const std::vector<std::string>& names, bool bare = false) {
        HDWordArray order;
        for (uint32_t id : Ids(names)) order.Add(id);
        auto* fields = dynamic_cast<HDBFields*>(Fields());
        if (bare) fields->HContainerList::Reorder(order);
        else fields->Reorder(order);
    }
    std::vector<uint32_t> Listed() {
        std::vector<uint32_t> out;
        auto* list = dynamic_cast<HContainerList*>(Fields());
        for (int32_t i = 0; i < list->GetCount(); ++i) out.push_back(list->GetIDAt(i));
        return out;
    }
    // The order and every stored value of every record, as text.
    std::string Stored() {
        std::ostringstream out;
        for (uint32_t id : Listed()) out << id << ' ';
        HObject* records = Inner()->GetObject("Records");
        for (int32_t n = 1; n <= records->GetProperty("Count").AsInt(); ++n) {
            HRecord* record = AsRecord(GetRecord(Inner(), n));
            out << '\n';
            for (const auto& [name, fid] : ids) out << name << '=' << record->GetValue(fid).AsString() << ' ';
        }
        return out.str();
    }
    // Records whose stored value of a calculated field differs from its evaluation in the
    // present order, and how many calculated values are not empty.
    std::pair<std::vector<std::string>, int32_t> Recomputed() {
        std::vector<std::string> wrong;
        int32_t filled = 0;
        HObject* records = Inner()->GetObject("Records");
        for (int32_t n = 1; n <= records->GetProperty("Count").AsInt(); ++n) {
            HObject* object = GetRecord(Inner(), n);
            for (int32_t fid : Calculated()) {
                const HValue expected = Field(fid)->GetType() == FieldType::kCalc
                                            ? calculators.EvaluateCalc(Inner(), object, fid)
                                            : calculators.EvaluateTimeCalc(Inner(), object, fid);
                const HValue& stored = AsRecord(object)->GetValue(fid);
                if (!(stored.GetType() == expected.GetType() && stored == expected))
                    wrong.push_back(std::to_string(n) + ":" + Field(fid)->GetProperty("Name").AsString() + "=" +
                                    stored.AsString() + " not " + expected.AsString());
                filled += expected.IsEmpty() ? 0 : 1;
            }
        }
        return {wrong, filled};
    }
    std::string Variable(const char* name) {
        const HValue* value = GetScript().GetTemplateVariable(name);
        return value != nullptr ? value->AsString() : "";
    }

    HDBSystem system;
    HDBServer server{system};
    std::map<std::string, int32_t> ids;
};

// Each order as the page posts it (ids moved to the end in turn); refused ones name the
// calculated field and the operand that would follow it, and leave the store as it was.
TEST_F(FieldOrder, RefusedExactlyWhenAnOperandWouldFollow) {
    AddRecords(20);
    const std::vector<std::string> natural{"a", "b", "total", "doubled", "span", "day", "spent", "spans"};
    struct Case {
        std::vector<std::string> order;
        const char* calc;  // null: accepted
        const char* operand;
        std::vector<std::string> after;  // the order an accepted one leaves
    } cases[] = {
        {natural, nullptr, nullptr, natural},
        {{"span", "a", "day", "b", "spans", "total", "spent", "doubled"}, nullptr, nullptr,
         {"span", "a", "day", "b", "spans", "total", "spent", "doubled"}},
        // Partial orders move only the listed fields; unknown ids are passed over.
        {{"a", "zzz"}, "total", "a", {}},
        {{"zzz"}, nullptr, nullptr, {"span", "a", "day", "b", "spans", "total", "spent", "doubled"}},
        {{"total", "doubled"}, nullptr, nullptr, {"span", "a", "day", "b", "spans", "spent", "total", "doubled"}},
        // A sum before one of its fields, an operation before its calculated operand.
        {{"a", "total", "b", "doubled", "span", "day", "spent", "spans"}, "total", "b", {}},
        {{"a", "b", "doubled", "total", "span", "day", "spent", "spans"}, "doubled", "total", {}},
        // A repeated id counts where it stands last.
        {{"total", "doubled", "total"}, "doubled", "total", {}},
        // TimeCalc: an operation before its second operand, a sum before its span.
        {{"a", "b", "total", "doubled", "day", "spent", "span", "spans"}, "spent", "span", {}},
        {{"a", "b", "total", "doubled", "spans", "span", "day", "spent"}, "spans", "span", {}},
        // The first break in list order is the one named.
        {{"spent", "spans", "total", "doubled", "a", "b", "span", "day"}, "spent", "day", {}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& name : c.order) what += name + " ";
        SCOPED_TRACE(what);
        const std::string before = Stored();
        GetScript().SetTemplateVariable("CalcFieldName", TextValue("-"));
        GetScript().SetTemplateVariable("OperandFieldName", TextValue("-"));
        const int32_t code = RaisedCode([&] { ReorderBy(c.order); });
        library.flush();  // read back what reached the store
        if (c.calc != nullptr) {
            EXPECT_EQ(code, Code(HErrorCode::kCalcFieldBeforeOperand));
            EXPECT_EQ(Variable("CalcFieldName"), c.calc);
            EXPECT_EQ(Variable("OperandFieldName"), c.operand);
            EXPECT_EQ(Stored(), before);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(Listed(), Ids(c.after));
            auto [wrong, filled] = Recomputed();
            EXPECT_TRUE(wrong.empty()) << wrong.front();
            EXPECT_EQ(filled, 20 * 4 - 2);  // the two records without "day" have no "spent"
        }
    }
    EXPECT_FALSE(dynamic_cast<HDBFields*>(Fields())->Reorder(HDWordArray())) << "an empty order";
}

// A store whose order went wrong before the rule (values stored empty): the order that brings
// the operands forward recomputes the fields it makes usable and the ones that read them, over
// more than one batch, with a commit on the way.
TEST_F(FieldOrder, AnAcceptedOrderRecomputesWhatItMakesUsable) {
    ReorderBy({"total", "spent", "a", "b", "doubled", "span", "day", "spans"}, true);
    AddRecords(kRecordBatchSize + 50);
    HObject* last = GetRecord(Inner(), kRecordBatchSize + 50);
    ASSERT_TRUE(AsRecord(last)->GetValue(ids["doubled"]).IsEmpty()) << "reads a total stored empty";
    ASSERT_FALSE(AsRecord(last)->GetValue(ids["spans"]).IsEmpty());

    ReorderBy({"total", "doubled", "spent", "spans"});
    library.flush();
    EXPECT_EQ(Listed(), Ids({"a", "b", "span", "day", "total", "doubled", "spent", "spans"}));
    auto [wrong, filled] = Recomputed();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
    const int32_t count = kRecordBatchSize + 50, sparse = count / 7;
    EXPECT_EQ(filled, 4 * count - sparse);  // an empty "b" counts as 0; without "day" no "spent"
    EXPECT_EQ(AsRecord(GetRecord(Inner(), 3))->GetValue(ids["doubled"]).AsDouble(), 9.0);
}

}  // namespace
