// A library for the bulk replacement tests: the model world of the library tests with the
// calculators installed, a notifier and an operation log that record what they are told, a
// prefix search over one field, and request arguments typed as the request reader types them.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/notification.h"
#include "model/records.h"
#include "model/type_change.h"
#include "query/calculators.h"
#include "records/record_replacer.h"
#include "server/server_global.h"
#include "tests/model/model_fixture.h"
#include "tests/model/text_condition_factory.h"
#include "tests/support/raised_code.h"

class ReplaceNotifierDouble : public HDBNotifier {
public:
    void SendAddNotification(int32_t, int32_t) override {}
    void SendEditNotification(int32_t, int32_t, const HDWordArray&) override {}
    void SendDeleteNotification(int32_t, int32_t, int32_t) override {}
    void SendDeleteAllNotification(int32_t) override {}
    void SendReplaceNotification(int32_t library, int32_t field, const char* oldText, const char* newText, int32_t count,
                                 int32_t replaceType) override {
        sent.push_back(std::to_string(library) + " " + std::to_string(field) + " '" + oldText + "' '" + newText + "' " +
                       std::to_string(count) + " " + std::to_string(replaceType));
    }
    void SendReLookupNotification(int32_t, int32_t) override {}
    void SendCopyNotification(int32_t, int32_t, int32_t) override {}
    void SendCommentNotification(int32_t, int32_t, int32_t) override {}
    void RemoveNotificationConf(HObject*) override {}
    void RemoveMailRecordConf(HObject*) override {}
    std::vector<std::string> sent;
};

class ReplaceLogDouble : public HDBOperationLog {
public:
    void WriteAddRecord(int32_t, int32_t, int32_t) override {}
    void WriteEditRecord(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecord(int32_t, int32_t) override {}
    void WriteReplace(int32_t library, int32_t field, const HDBReplaceLogDetails& d) override {
        lines.push_back(std::to_string(library) + " " + std::to_string(field) + " old='" + d.oldText + "' new='" +
                        d.newText + "' query=" + std::to_string(d.queryId) + " text='" + d.searchText +
                        "' overwrite=" + (d.overwrite ? "1" : "0"));
    }
    void WriteDeleteAll(int32_t, int32_t, const char*) override {}
    void WriteReLookup(int32_t, int32_t, int32_t, const char*) override {}
    void WriteAddRecordComment(int32_t, int32_t, int32_t) override {}
    void WriteDeleteRecordComment(int32_t, int32_t, int32_t) override {}
    std::vector<std::string> lines;
};

inline int32_t Code(HErrorCode code) { return static_cast<int32_t>(code); }

inline HValue Real(double x) {
    HValue value;
    value.SetDouble(x);
    return value;
}

class ReplaceTest : public ModelTest {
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
    }
    void TearDown() override {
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
