// A library for the calculation tests: its content root "Database" in a store kept in memory,
// with "Records", fields made by type, calculators, records, and the calculators installed in
// the model's slot as the process wiring installs them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "query/calculators.h"
#include "tests/objstore/key_values.h"
#include "tests/objstore/memory_store.h"
#include "tests/support/model_services.h"

class CalcLibrary : public testing::Test {
protected:
    void SetUp() override {
        static auto* model = new HDBModelRegistrars;
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        (void)model;
        (void)calculatorClasses;
        ASSERT_EQ(lib.Create("lib", kStoreReadWrite, nullptr), 1);
        HPersist* inner = lib.CreateObject("Object");
        ASSERT_EQ(lib.SetRootChild("Database", inner), 1);
        ASSERT_EQ(AsTarget(inner)->SetObject("Records", lib.CreateObject("DBRecords")), 1);
        HDBCalculatorSlot::Install(&calculators);
        library.fetchInner = [this] { return Inner(); };
        library.flush = [this] {
            ASSERT_EQ(lib.Commit(0), 1);
            lib.Reload();
            ++flushes;
        };
    }
    void TearDown() override { HDBCalculatorSlot::Install(nullptr); }

    HObject* Inner() { return lib.GetRootChild("Database"); }
    HObject* Fields() { return Inner()->GetObject("Fields"); }
    HDBField* Field(int32_t fid) { return GetFieldById(Inner(), fid); }
    // A new field of the type at the end of "Fields"; decimals >= 0 sets "Decimal".
    int32_t AddField(FieldType type, int32_t decimals = -1) {
        HDBField* field = CreateField(Inner(), type);
        if (decimals >= 0) field->SetProperty("Decimal", Long(decimals));
        return static_cast<int32_t>(field->GetID());
    }
    // A Calc field whose definition is first op second; an operand is a field id, or with
    // constant set the constant (an operand id of 0 leaves "Operand<n>" absent).
    HDBCalculator* Operation(int32_t fid, const HValue& first, const HValue& second, const char* op) {
        HDBCalculator* calc = GetOrCreateCalculatorById(Inner(), fid);
        calc->SetProperty("CalcType", "Operation");
        const HValue* operands[] = {&first, &second};
        for (int32_t n = 1; n <= 2; ++n) {
            const std::string index = std::to_string(n);
            calc->RemoveProperty(("Operand" + index).c_str());
            calc->RemoveProperty(("Number" + index).c_str());
            const HValue& operand = *operands[n - 1];
            if (operand.GetType() == kValueLong && operand.AsInt() > 0)
                calc->SetProperty(("Operand" + index).c_str(), operand);
            else if (operand.GetType() != kValueLong)
                calc->SetProperty(("Number" + index).c_str(), operand);
        }
        calc->SetProperty("Operator", op);
        return calc;
    }
    // A "Sum" definition over the field ids (a missing list when withList is false).
    template <class Calculator>
    void SetSum(Calculator* calc, const std::vector<int32_t>& ids, bool withList = true) {
        calc->SetProperty("CalcType", "Sum");
        if (!withList) return;
        HObject* list = lib.CreateObject("Items");
        ASSERT_EQ(calc->SetObject("SumFields", list), 1);
        for (int32_t id : ids) AsVector(list)->Add(Long(id));
    }
    HRecord* NewRecord() { return CreateRecordInDatabase(Inner(), 0); }

    // No request behind the door: its stand-in answers for a guest; declared first, it outlives
    // the store.
    HModelServices services{""};
    HMemoryStore lib;
    HDBQueryCalculators calculators;
    HDBLibraryAccess library;
    int32_t flushes = 0;
};
