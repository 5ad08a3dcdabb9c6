// The two libraries of the relation tests, made through the application's model in a process
// whose main store and libraries are open for writing: "Customers" with a code and a name, and
// "Orders" with a customer code and a name to look up. Tests add the fields they need.
#pragma once

#include <cstdint>

#include "model/fields.h"
#include "model/folders.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"

struct HRelationLibraries {
    int32_t customers = 0, orders = 0;
    int32_t cCode = 0, cName = 0, oCust = 0, oName = 0;

    void Make() {
        customers = MakeLibrary("Customers");
        orders = MakeLibrary("Orders");
        cCode = AddField(customers, FieldType::kString);
        cName = AddField(customers, FieldType::kString);
        oCust = AddField(orders, FieldType::kString);
        oName = AddField(orders, FieldType::kString);
    }
    static int32_t MakeLibrary(const char* name) {
        HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
        entry->SetProperty("Name", name);
        CreateDatabaseInner(entry);
        return static_cast<int32_t>(entry->GetID());
    }
    static HObject* Inner(int32_t library) { return GetDatabaseInner(library, false); }
    static int32_t AddField(int32_t library, FieldType type) {
        return static_cast<int32_t>(CreateField(Inner(library), type)->GetID());
    }
    // A new record with one value; its number (the record object may go at the next commit).
    static int32_t AddRecord(int32_t library, int32_t fid, const HValue& value) {
        HRecord* record = CreateRecordInDatabase(Inner(library), 0);
        record->SetValue(fid, value);
        return record->GetProperty("RNumber").AsInt();
    }
};
