// A library's stored queries: the list "Queries" of its content root and the query objects with
// their two condition groups. This file keeps and copies what the search form sent; the
// search-condition factory gives the stored values their meaning.
#pragma once

#include <cstdint>

#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HDBSearchConditionParameter;
class HDBQuery;

// The content root's child "Queries": the library's queries, owned by the list.
class HDBQueries : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBQueries";
    explicit HDBQueries(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // The member with that identifier when it is a "DBQuery", else null.
    HDBQuery* GetQuery(uint32_t id);
    // A new "DBQuery" in the list's store, appended to the list. Raises the store's 502 when it
    // cannot be made.
    HDBQuery* NewQuery();

protected:
    ~HDBQueries() override = default;
};

// One stored query: "Name", "OR"/"OR2", the condition lists "Conditions"/"Conditions2" (class
// "List", members of class "Object") and an optional "Access".
class HDBQuery : public HTarget {
public:
    static constexpr const char* kClassTag = "DBQuery";
    explicit HDBQuery(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // Nonzero when the query has an "Access" and the request's user lacks any of the rights
    // read, write, create and delete by it; 0 without an "Access".
    virtual int32_t IsAccessDenied();

    // The group's list when it exists and is a "List"; null for a group other than 1 and 2.
    // Looked up on every call: the store may unload a list between two uses.
    HObject* GetConditionList(int32_t group);
    // The same, made when missing; null for a group other than 1 and 2.
    HObject* GetOrCreateConditionList(int32_t group);
    // A new "Object" in the query's store, appended to the group's list (made when missing);
    // null for a group other than 1 and 2.
    HObject* AddConditionItem(int32_t group);
    // "OR" for group 1, "OR2" for group 2; nothing for another group.
    void SetOR(int32_t group, int32_t value);
    // Stores the form's groups: at most two; a count of 0 or less stores nothing; one group
    // removes "OR2" and "Conditions2". Lists are trimmed or grown to the form's item counts and
    // their items overwritten in place. Raises 501 when a list's walk runs short; a group of more
    // than kMostSearchConditions items raises kInputInvalid (10201) before anything changes.
    void StoreConditions(HDBSearchConditionParameter& form);
    // Appends this query's conditions to target's groups and copies "OR", "OR2" and the rights.
    // Without a second group here, target's "Conditions2" is removed. The caller gives a fresh
    // query: target's own items are kept.
    void CopyTo(HDBQuery& target);

protected:
    ~HDBQuery() override = default;
};

struct HDBQueryRegistrars {
    HObjectRegister<HDBQueries> queries;
    HObjectRegister<HDBQuery> query;
};

// The content root's "Queries" when it is a "DBQueries" (class tag compared without case), else
// null.
HDBQueries* GetQueries(HObject* inner);
// The same for a library number (its content root for reading); null without one.
HDBQueries* GetQueriesOfDatabase(int32_t library);
// The content root's "Queries", made as a "DBQueries" list when missing (501 when it is of
// another class, 502 when it cannot be made).
HDBQueries* GetOrCreateQueries(HObject* inner);
// The same for a library number, its content root opened for writing.
HDBQueries* GetOrCreateQueriesOfDatabase(int32_t library);
