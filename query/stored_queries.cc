// Stored queries: the list, the query objects and how the search form's groups are kept.
#include "query/stored_queries.h"

#include "model/access.h"
#include "model/library_store.h"
#include "model/search_form.h"
#include "objstore/object_lookups.h"
#include "tktools/char_class.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

namespace {

constexpr const char* kListClass = "List";
constexpr const char* kItemClass = "Object";

// The null for another group is what lets the list methods below refuse a wrong group number
// without a check of their own.
const char* ListName(int32_t group) {
    if (group == 1) return "Conditions";
    if (group == 2) return "Conditions2";
    return nullptr;
}

const char* OrName(int32_t group) {
    if (group == 1) return "OR";
    if (group == 2) return "OR2";
    return nullptr;
}

// The stored form of a field text: digits as the integer, other texts as they are, nothing for
// an empty one.
void StoreFID(HObject* item, const char* text) {
    // The property is removed rather than stored empty, because StoreConditions overwrites items
    // in place and the field of an earlier condition would otherwise remain.
    if (text == nullptr || *text == '\0') {
        item->RemoveProperty("FID");
    } else if (IsDigits(text)) {
        HValue id;
        id.Parse(text, static_cast<int32_t>(std::strlen(text)));
        // Digits beyond a long's range stay text rather than wrap to another field's id.
        if (id.GetType() == kValueLong)
            item->SetProperty("FID", id.AsInt());
        else
            item->SetProperty("FID", text);
    } else {
        item->SetProperty("FID", text);
    }
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Both the C++ type and the class tag must match. A null object passes through the cast as null,
// so callers need not test it first.
HDBQueries* AsQueries(HObject* object) {
    auto* queries = dynamic_cast<HDBQueries*>(object);
    if (queries == nullptr || StrCompareNoCase(queries->GetClassTag(), HDBQueries::kClassTag) != 0) return nullptr;
    return queries;
}

// Copies one stored value as it is: a missing value is removed from the target.
void CopyValue(HObject* from, HObject* to, const char* name) {
    // Removing a missing value keeps the target from holding on to its own older one, such as an
    // "OR" flag this query does not have.
    const HValue& value = from->GetProperty(name);
    if (value.GetType() == kValueUndef)
        to->RemoveProperty(name);
    else
        to->SetProperty(name, HValue(value));
}

}  // namespace

// ---- HDBQueries

HDBQuery* HDBQueries::GetQuery(uint32_t id) {
    // The tag is compared with case here, unlike the list's tag in AsQueries.
    auto* query = dynamic_cast<HDBQuery*>(GetByID(static_cast<int32_t>(id)));
    if (query == nullptr || std::strcmp(query->GetClassTag(), HDBQuery::kClassTag) != 0) return nullptr;
    return query;
}

HDBQuery* HDBQueries::NewQuery() {
    auto* query = dynamic_cast<HDBQuery*>(CreateObjectOfClass(HDBQuery::kClassTag, this));
    if (query == nullptr || !Add(query)) throw HServerException(HErrorCode::kObjectNotCreated);
    return query;
}

// ---- HDBQuery

int32_t HDBQuery::IsAccessDenied() {
    // A query without an "Access" is open to the request's user as far as this check goes.
    HDBAccess* access = GetAccess(this);
    if (access == nullptr) return 0;
    return access->IsDenied(kRightsFull) != 0 ? 1 : 0;
}

HObject* HDBQuery::GetConditionList(int32_t group) {
    const char* name = ListName(group);
    if (name == nullptr) return nullptr;
    HPersist* list = AsPersist(GetObject(name));
    if (list == nullptr || std::strcmp(list->GetClassTag(), kListClass) != 0) return nullptr;
    return list;
}

HObject* HDBQuery::GetOrCreateConditionList(int32_t group) {
    const char* name = ListName(group);
    if (name == nullptr) return nullptr;
    return GetChildObject(this, name, kKindCollection, kListClass);
}

HObject* HDBQuery::AddConditionItem(int32_t group) {
    HObject* list = GetOrCreateConditionList(group);
    if (list == nullptr) return nullptr;
    HObject* item = CreateObjectOfClass(kItemClass, list);
    if (!AsCollection(list)->Add(item)) throw HServerException(HErrorCode::kObjectNotCreated);
    return item;
}

void HDBQuery::SetOR(int32_t group, int32_t value) {
    if (const char* name = OrName(group)) SetProperty(name, value);
}

void HDBQuery::StoreConditions(HDBSearchConditionParameter& form) {
    int32_t groups = form.GetLevel();
    // Unlike a search draft, which is emptied by such a form, the stored query keeps its
    // conditions.
    if (groups <= 0) return;
    if (groups > 2) groups = 2;
    // Every group's count is checked before anything changes.
    int32_t counts[2] = {0, 0};
    for (int32_t g = 1; g <= groups; ++g) counts[g - 1] = CheckedConditionCount(form, g);
    // A form with one group replaces a query that had two, so the second group's leftovers must go
    // or they would still take part in the search.
    if (groups == 1) {
        RemoveProperty("OR2");
        RemoveObject("Conditions2");
    }
    for (int32_t g = 1; g <= groups; ++g) {
        SetOR(g, form.GetOR(g));
        HObject* list = GetOrCreateConditionList(g);
        HCollection* items = AsCollection(list);
        if (items == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        const int32_t count = counts[g - 1];
        // Items are dropped from the tail: with 5 stored and 3 sent, the last two go and the first
        // three are overwritten below. With 1 stored and 3 sent, two new ones are appended.
        while (items->GetCount() > count) {
            if (!items->RemoveTail()) throw HServerException(HErrorCode::kObjectMissing);
        }
        while (items->GetCount() < count) AddConditionItem(g);

        // The walk starts after the list has its final length, so it meets the new items too.
        HIterator* walk = items->GetIterator();
        for (int32_t i = 0; i < count; ++i) {
            if (walk == nullptr || !walk->HasMore()) throw HServerException(HErrorCode::kObjectMissing);
            HObject* item = walk->Next();
            if (item == nullptr) throw HServerException(HErrorCode::kObjectMissing);
            StoreFID(item, form.GetFID(g, i));
            item->SetProperty("Text", TextOrEmpty(form.GetValue(g, i)));
            item->SetProperty("Expr", TextOrEmpty(form.GetExpr(g, i)));
            // The flag is removed when not set, since the item may have held a login condition
            // before.
            if (form.GetLogin(g, i) != 0)
                item->SetProperty("Login", 1);
            else
                item->RemoveProperty("Login");
            item->SetProperty("DaySpanValue", form.GetDaySpanValue(g, i));
            item->SetProperty("DaySpanExpr", TextOrEmpty(form.GetDaySpanExpr(g, i)));
        }
    }
}

void HDBQuery::CopyTo(HDBQuery& target) {
    CopyValue(this, &target, "OR");
    CopyValue(this, &target, "OR2");
    // These are the keys StoreConditions writes. A key added there must be added here too, or
    // copies lose it.
    static constexpr const char* kItemKeys[] = {"FID", "Text", "Expr", "Login", "DaySpanValue", "DaySpanExpr"};
    for (int32_t g = 1; g <= 2; ++g) {
        HCollection* items = AsCollection(GetConditionList(g));
        if (items == nullptr) {
            if (g == 2) target.RemoveObject("Conditions2");
            continue;
        }
        // The target must be another query: copying into itself would append to the list being
        // walked.
        for (HIterator* walk = items->GetIterator(); walk != nullptr && walk->HasMore();) {
            HObject* from = walk->Next();
            if (from == nullptr) continue;
            // The target's list is made with the first item, so an empty list here creates none
            // there.
            HObject* to = target.AddConditionItem(g);
            for (const char* key : kItemKeys) CopyValue(from, to, key);
        }
    }
    CopyAccess(&target, this);
}

// ---- Look-ups

HDBQueries* GetQueries(HObject* inner) {
    if (inner == nullptr) return nullptr;
    return AsQueries(inner->GetObject("Queries"));
}

// The true flag opens the content root for reading; GetOrCreateQueriesOfDatabase passes false
// because it may have to add the list.
HDBQueries* GetQueriesOfDatabase(int32_t library) { return GetQueries(GetDatabaseInner(library, true)); }

HDBQueries* GetOrCreateQueries(HObject* inner) {
    // An existing "Queries" child of another class makes AsQueries return null and raises below.
    HDBQueries* queries = AsQueries(GetChildObject(inner, "Queries", kKindCollection, HDBQueries::kClassTag));
    if (queries == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return queries;
}

HDBQueries* GetOrCreateQueriesOfDatabase(int32_t library) {
    return GetOrCreateQueries(GetDatabaseInner(library, false));
}
