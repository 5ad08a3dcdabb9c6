// A library on its own store file whose fields keep value indexes, with records made as the
// record editor makes them (creator copies included), for the index search and its results.
#pragma once

#include <string>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "objstore/object_lookups.h"
#include "query/stored_queries.h"
#include "tests/model/model_fixture.h"

class IndexedLibraryTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("lib"));
        HDBAccess* access = GetOrCreateAccess(Inner());
        access->SetProperty("All", Long(15));
        access->SetProperty("Creator", Long(15));
        // User 12 edits the library; the others have only the rights of its "Access".
        GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetValue(12, Long(15));
        users.current = 10;
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBField* Field(int32_t fid) { return GetFieldById(Inner(), fid); }
    // A field of the type; with index it keeps a value index.
    int32_t AddField(FieldType type, bool index) {
        HDBField* field = CreateField(Inner(), type);
        if (index) {
            field->SetProperty("Sort", Long(1));
            GetOrCreateChild(field, "Index", "DBIndexMap");
        }
        return Number(field);
    }
    // A record of the creator with the values ({fid, value}), entered in every index and copy.
    HRecord* AddRecord(int32_t creator, const std::vector<std::pair<int32_t, HValue>>& values) {
        HObject* inner = Inner();
        HRecord* record = CreateRecordInDatabase(inner, 0);
        record->SetProperty("UID", Long(creator));
        for (const auto& [fid, value] : values) record->SetValue(fid, value);
        AddToCreatorRecordsIndex(inner, record);
        TouchRecord(inner, record, true);
        for (HDBField* field : ListFields(inner))
            if (HasFieldIndex(field)) field->AddIndexEntry(record);
        return record;
    }
    // A stored query of the library with one condition: "FID", "Text", "Expr".
    HDBQuery* Query(int32_t fid, const char* text, const char* expr = "EQ") {
        HDBQuery* query = GetOrCreateQueries(Inner())->NewQuery();
        HObject* item = query->AddConditionItem(1);
        item->SetProperty("FID", Long(fid));
        item->SetProperty("Text", Text(text));
        item->SetProperty("Expr", Text(expr));
        return query;
    }
    // The record numbers that iterating the collection gives.
    static std::vector<int32_t> Numbers(HObject* collection) {
        std::vector<int32_t> numbers;
        for (HIterator* it = AsCollection(collection)->GetIterator(); it->HasMore();)
            numbers.push_back(it->Next()->GetProperty("RNumber").AsInt());
        return numbers;
    }

    // The stored query classes, registered once for the test program (the registry keeps them).
    static inline HDBQueryRegistrars* s_queryClasses = new HDBQueryRegistrars;
    int32_t library = 0;
};
