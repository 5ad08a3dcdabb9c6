// The selection of the benchmarks that walk picked records: a field whose value index marks the
// picked records, a stored query of one equality on it (the kind a list page answers from the
// index), and the process's search services that read it.
#pragma once

#include <cstdint>

#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_store.h"
#include "model/search_condition.h"
#include "query/search_conditions.h"
#include "query/stored_queries.h"
#include "query/value_getters.h"

inline constexpr const char* kPickedMark = "picked";
inline constexpr const char* kOtherMark = "other";

class HBenchSelection {
public:
    HBenchSelection() {
        HDBValueGetterFactory::Slot::Install(&m_getters);
        HDBConditionFactory::Install(&m_conditions);
    }
    ~HBenchSelection() {
        HDBConditionFactory::Install(nullptr);
        HDBValueGetterFactory::Slot::Install(nullptr);
    }
    HBenchSelection(const HBenchSelection&) = delete;
    HBenchSelection& operator=(const HBenchSelection&) = delete;

    // A String field of the library, its value to be kPickedMark or kOtherMark in every record;
    // its id.
    static int32_t AddMarkField(int32_t library) {
        return static_cast<int32_t>(CreateField(GetDatabaseInner(library, false), FieldType::kString)->GetID());
    }
    // Once the records hold their marks: the mark field's index built (and committed) and the
    // stored query "mark = picked" made; the query's id.
    static int32_t MakePickedQuery(int32_t library, int32_t markField) {
        RebuildFieldSortIndex(LibraryAccessOf(library), markField);
        HDBQuery* query = GetOrCreateQueries(GetDatabaseInner(library, false))->NewQuery();
        HObject* item = query->AddConditionItem(1);
        item->SetProperty("FID", LongValue(markField));
        item->SetProperty("Text", kPickedMark);
        item->SetProperty("Expr", "EQ");
        const int32_t id = static_cast<int32_t>(query->GetID());
        FlushDatabase(library);
        return id;
    }

private:
    HDBQueryRegistrars m_queryClasses;
    HDBValueGetterFactory m_getters;
    HDBSearchConditionFactory m_conditions;
};
