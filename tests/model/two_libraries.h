// Two libraries for tests of what reaches from one library into another: "Customers" and
// "Orders" on real store files, made by user 10, with the look-ups of their content roots and
// fields.
#pragma once

#include <csignal>

#include "model/fields.h"
#include "model/library_store.h"
#include "tests/model/model_fixture.h"

class TwoLibrariesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        users.current = 10;
        customers = Number(MakeLibrary("Customers"));
        orders = Number(MakeLibrary("Orders"));
    }
    void TearDown() override {
        // The batched walks ignore SIGTERM for the rest of the process.
        std::signal(SIGTERM, SIG_DFL);
        ModelTest::TearDown();
    }
    static int32_t Make(HObject* inner, FieldType type) { return Number(CreateField(inner, type)); }
    HObject* O() { return GetDatabaseInner(orders, false); }
    HObject* C() { return GetDatabaseInner(customers, false); }
    HDBField* OF(int32_t fid) { return GetFieldById(O(), fid); }
    HDBField* CF(int32_t fid) { return GetFieldById(C(), fid); }

    int32_t customers = 0, orders = 0;
};
