// A library for the bulk replacement tests: the model world of the library tests with the
// calculators installed, the application's notifier and log stand-ins recording the replacement
// they are told of, a prefix search over one field, and request arguments typed as the request
// reader types them.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/records.h"
#include "model/type_change.h"
#include "objstore/object_lookups.h"
#include "query/calculators.h"
#include "records/record_replacer.h"
#include "tests/model/model_fixture.h"
#include "tests/model/text_condition_factory.h"
#include "tests/support/on_request.h"
#include "tests/query/calc_library.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"

class ReplaceNotifierDouble : public HDBQuietNotifier {
public:
    void SendReplaceNotification(int32_t library, int32_t field, const char* oldText, const char* newText, int32_t count,
                                 int32_t replaceType) override {
        sent.push_back(std::to_string(library) + " " + std::to_string(field) + " '" + oldText + "' '" + newText + "' " +
                       std::to_string(count) + " " + std::to_string(replaceType));
    }
    std::vector<std::string> sent;
};

class ReplaceLogDouble : public HDBQuietOperationLog {
public:
    // count=N only on the line of a replacement's end.
    void WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& d) override {
        lines.push_back(std::to_string(library) + " " + std::to_string(field) + " old='" + d.oldText + "' new='" +
                        d.newText + "' query=" + std::to_string(d.queryId) + " text='" + d.searchText +
                        "' overwrite=" + (d.overwrite ? "1" : "0") +
                        (d.count >= 0 ? " count=" + std::to_string(d.count) : ""));
        if (onWrite) onWrite();
    }
    std::vector<std::string> lines;
    std::function<void()> onWrite;
};

class ReplaceTest : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        (void)calculatorClasses;
        ModelTest::SetUp();
        HDBCalculatorSlot::Install(&calculators);
        HDBConditionFactory::Install(&factory);
        HDBNotifier::Install(&notifier);
        HDBOperationLog::Install(&log);
        users.current = 10;
        library = Number(MakeLibrary("lib"));
        // What each page's commit leaves is tested: every page commits, as when somebody waits.
        SetBatchesHeldAtMost(1);
    }
    void TearDown() override {
        SetBatchesHeldAtMost(0);
        std::signal(SIGTERM, SIG_DFL);
        HDBCalculatorSlot::Install(nullptr);
        HDBConditionFactory::Install(nullptr);
        HDBNotifier::Install(nullptr);
        HDBOperationLog::Install(nullptr);
        ModelTest::TearDown();
    }

    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* FieldOf(int32_t fid) { return GetFieldById(Inner(), fid); }
    int32_t AddField(FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = CreateField(Inner(), type);
        for (auto& s : settings) field->SetProperty(s.first, s.second);
        return Number(field);
    }
    // A Calc field (2 decimals): operand * factor.
    int32_t AddTimesField(int32_t operand, double factor) {
        const int32_t fid = AddField(FieldType::kCalc, {{"Decimal", Long(2)}});
        HDBCalculator* calc = GetOrCreateCalculator(FieldOf(fid));
        calc->SetProperty("CalcType", "Operation");
        calc->SetProperty("Operand1", Long(operand));
        calc->SetProperty("Number2", Real(factor));
        calc->SetProperty("Operator", "Multi");
        return fid;
    }
    HRecord* Record(int32_t number) { return AsRecord(GetRecord(Inner(), number)); }
    HRecord* NewRecord() { return CreateRecordInDatabase(Inner(), 0); }

    // As the request reader stores an argument: typed from its text.
    void Arg(const std::string& name, const char* text) {
        request.GetArgs().Add(name).GetValue().Parse(text, static_cast<int32_t>(std::strlen(text)));
    }
    void Args(std::vector<std::pair<std::string, const char*>> args) {
        request.GetArgs().RemoveAll();
        for (auto& a : args) Arg(a.first, a.second);
    }

    HDBQueryCalculators calculators;
    HPrefixConditionFactoryDouble factory;
    ReplaceNotifierDouble notifier;
    ReplaceLogDouble log;
    int32_t library = 0;
};
