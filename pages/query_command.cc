// "Query": a library's stored queries as the query pages and the list pages use them.
#include "pages/query_command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "model/access.h"
#include "model/default_settings.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/presets.h"
#include "model/search_form.h"
#include "pages/access_settings.h"
#include "pages/form_readers.h"
#include "query/search_dates.h"
#include "query/stored_queries.h"
#include "script/script.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// Query id of the list; null without the list or the query.
HDBQuery* FindQuery(HDBQueries* queries, int32_t id) {
    return queries != nullptr && id > 0 ? queries->GetQuery(static_cast<uint32_t>(id)) : nullptr;
}

HDBQuery* ExistingQuery(HDBQueries* queries, int32_t id) {
    HDBQuery* query = FindQuery(queries, id);
    if (query == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return query;
}

// The trimmed "Name" of the request: kNameEmpty when nothing is left, kQueryNameTaken when a
// query of the list other than skipId has it.
HString FreeQueryName(HCGIArgs& request, HDBQueries* queries, uint32_t skipId) {
    HString name;
    SetTrimmedText(name, ValueText(ArgumentValue(request, "Name")).c_str());
    if (name.GetLength() == 0) throw HServerException(HErrorCode::kNameEmpty);
    CheckUniqueName(queries, name.GetText(), HErrorCode::kQueryNameTaken, skipId);
    return name;
}

HItemChoiceLookups::Use QueryUse(int32_t library, int32_t id) {
    HDBQuery* query = FindQuery(GetQueriesOfDatabase(library), id);
    if (query == nullptr) return HItemChoiceLookups::Use::kMissing;
    return query->IsAccessDenied() != 0 ? HItemChoiceLookups::Use::kDenied : HItemChoiceLookups::Use::kUsable;
}

// The first query of the library in list order that the user may use; 0 for none.
int32_t FirstUsableQuery(int32_t library) {
    HDBQueries* queries = GetQueriesOfDatabase(library);
    if (queries == nullptr) return 0;
    for (HIterator* walk = queries->GetIterator(); walk != nullptr && walk->HasMore();) {
        auto* query = dynamic_cast<HDBQuery*>(walk->Next());
        if (query != nullptr && query->IsAccessDenied() == 0) return static_cast<int32_t>(query->GetID());
    }
    return 0;
}

// The names one stored condition is split into on the search form: "Date3" or, for group 2,
// "Date2_3".
struct ConditionTargets {
    HCGIArgs& request;
    bool second;
    int32_t index;

    void Set(const char* prefix, const HValue& value) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%s%d", prefix, second ? "2_" : "", index);
        SetArgumentValue(request, name, value);
    }
    void SetDate(const HDate& date) {
        HValue value;
        value.SetDate(date);
        Set("Date", value);
        HValue day;
        day.SetString("Day");
        Set("Text", day);
    }
    void SetTime(const HTime& time) {
        HValue value;
        value.SetTime(time);
        Set("Time", value);
    }
};

// A date condition's own date: "Day" or no relative-date word, and a date.
bool IsTypedDateText(const char* text) {
    const DateKeyword keyword = DateKeywordFromName(text);
    return keyword == DateKeyword::kDay || keyword == DateKeyword::kNone;
}

void SplitDateTime(ConditionTargets& targets, const char* text) {
    HDateTime dateTime{};
    if (!ParseDateTime(text, dateTime, false)) return;
    targets.SetDate(dateTime.date);
    if (dateTime.time.IsValid()) targets.SetTime(dateTime.time);
}

void SplitByType(ConditionTargets& targets, HDBField& field, FieldType type, const char* text) {
    switch (type) {
        case FieldType::kDate: {
            HDate date{};
            if (IsTypedDateText(text) && ParseDate(text, date)) targets.SetDate(date);
            break;
        }
        case FieldType::kTime: {
            if (*text == '\0') break;
            HTime time{};
            // A stored time that no longer parses still shows the form's time, at midnight.
            if (!ParseTime(text, time)) time = HTime{0, 0, 0, 0};
            targets.SetTime(time);
            break;
        }
        case FieldType::kDateTime:
            if (IsTypedDateText(text)) SplitDateTime(targets, text);
            break;
        case FieldType::kTimeSpan: {
            HValue span;
            if (!ParseTimeSpanValue(text, span)) break;
            static constexpr const char* kUnitFlags[4] = {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"};
            static constexpr const char* kUnitNames[4] = {"Day", "Hour", "Minute", "Second"};
            bool units[4];
            for (int k = 0; k < 4; ++k) units[k] = field.GetProperty(kUnitFlags[k]).AsInt() != 0;
            int64_t counts[4];
            SplitTimeSpan(span.AsInt(), units, counts);
            for (int k = 0; k < 4; ++k)
                if (units[k]) targets.Set(kUnitNames[k], LongValue(static_cast<int32_t>(counts[k])));
            break;
        }
        default: break;
    }
}

// What one condition row of the search form sends, each named with the row ("Date3", "Date2_3").
constexpr const char* kRowItems[] = {"FID",    "Expr",   "Text",         "Date",        "Time",  "Day", "Hour",
                                     "Minute", "Second", "DaySpanValue", "DaySpanExpr", "Login"};
// A redrawn form keeps at most this many rows a group: a posted count above it is cut.
constexpr int32_t kMostKeptRows = kMostSearchConditions;

// Calls f with every item name of the first rows of each group.
template <typename F>
void ForEachRowItem(int32_t rows1, int32_t rows2, F&& f) {
    for (int32_t group = 1; group <= 2; ++group)
        for (int32_t i = 0; i < (group == 1 ? rows1 : rows2); ++i)
            for (const char* item : kRowItems) {
                char name[48];
                std::snprintf(name, sizeof name, group == 1 ? "%s%d" : "%s2_%d", item, i);
                f(name);
            }
}

int32_t KeptRows(int32_t rows) { return rows < 0 ? 0 : rows > kMostKeptRows ? kMostKeptRows : rows; }

}  // namespace

void WriteConditionFormValues(HCGIArgs& request, HDBField& field, const char* text, int32_t index, int32_t group) {
    ConditionTargets targets{request, group == 2, index};
    SplitByType(targets, field, ComparedFieldType(field), text != nullptr ? text : "");
}

void WriteRecordInfoFormValues(HCGIArgs& request, const char* name, const char* text, int32_t index, int32_t group) {
    if (!IsName(name, "CTime") && !IsName(name, "MTime") && !IsName(name, "LRCTime")) return;
    ConditionTargets targets{request, group == 2, index};
    SplitDateTime(targets, text != nullptr ? text : "");
}

#define QUERY_METHOD_ROWS(X)                        \
    X("CheckQueryID", CheckQueryIDMethod)           \
    X("ExistUsableQuery", ExistUsableQueryMethod)   \
    X("IsUsableQuery", IsUsableQueryMethod)         \
    X("Add", AddMethod)                             \
    X("Modify", ModifyMethod)                       \
    X("Copy", CopyMethod)                           \
    X("Delete", DeleteMethod)                       \
    X("SetAccess", SetAccessMethod)                 \
    X("ParseCondition", ParseConditionMethod)       \
    X("FormValue", FormValueMethod)                 \
    X("KeepForm", KeepFormMethod)                   \
    X("RestoreForm", RestoreFormMethod)

#define QUERY_ROW(name, fn) {name, &HDBQueryCommand::fn},

const HValue& HDBQueryCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBQueryCommand> kRows[] = {QUERY_METHOD_ROWS(QUERY_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBQueryCommand::MethodNames() {
    static constexpr const char* kNames[] = {QUERY_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

HItemChoiceLookups HDBQueryCommand::QueryLookups(int32_t library) {
    HItemChoiceLookups lookups;
    lookups.canUseAll = [library] { return CanUseQueriesOfDatabase(library) != 0; };
    lookups.use = [library](int32_t id) { return QueryUse(library, id); };
    lookups.presetItem = [](HDBScript& preset) { return preset.GetQuery(); };
    lookups.defaultItem = [library] { return GetDefaultQID(library); };
    lookups.firstUsable = [library] { return FirstUsableQuery(library); };
    lookups.denied = HErrorCode::kQueryDenied;
    lookups.noneUsable = HErrorCode::kNoUsableQuery;
    return lookups;
}

// ---- Which query a list page runs

const HValue& HDBQueryCommand::CheckQueryIDMethod(HArgs& args) {
    const int32_t library = IntArgument(Args(), "DID");
    const int32_t chosen = ChooseItem(library, args.GetAt(0), args.GetAt(1), QueryLookups(library));
    if (chosen == kAllItems) return m_answer("all");
    return m_answer(chosen);
}

const HValue& HDBQueryCommand::ExistUsableQueryMethod(HArgs&) {
    const int32_t library = IntArgument(Args(), "DID");
    return m_answer.TrueOrEmpty(CanUseQueriesOfDatabase(library) != 0 || FirstUsableQuery(library) != 0);
}

const HValue& HDBQueryCommand::IsUsableQueryMethod(HArgs& args) {
    const int32_t library = IntArgument(Args(), "DID");
    const std::string asked = ValueText(args.GetAt(0));
    if (IsName(asked.c_str(), "all")) return m_answer.TrueOrEmpty(CanUseQueriesOfDatabase(library) != 0);
    return m_answer.TrueOrEmpty(QueryUse(library, args.GetAt(0).AsInt()) == HItemChoiceLookups::Use::kUsable);
}

// ---- Stored queries

const HValue& HDBQueryCommand::AddMethod(HArgs&) {
    if (m_form == nullptr) throw HServerException(HErrorCode::kNotWired);
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(IntArgument(request, "DID"));
    HDBQueries* queries = GetOrCreateQueries(inner);
    StampMTime(inner);
    const HString name = FreeQueryName(request, queries, 0);
    HDBQuery* query = queries->NewQuery();
    query->SetProperty("Name", name.GetText());
    query->StoreConditions(*m_form);
    return m_answer(static_cast<int32_t>(query->GetID()));
}

const HValue& HDBQueryCommand::ModifyMethod(HArgs&) {
    if (m_form == nullptr) throw HServerException(HErrorCode::kNotWired);
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(IntArgument(request, "DID"));
    HDBQueries* queries = GetQueries(inner);
    const int32_t id = IntArgument(request, "QID");
    HDBQuery* query = ExistingQuery(queries, id);
    StampMTime(inner);
    const HString name = FreeQueryName(request, queries, static_cast<uint32_t>(id));
    query->SetProperty("Name", name.GetText());
    query->StoreConditions(*m_form);
    return HValue::Empty();
}

const HValue& HDBQueryCommand::CopyMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(IntArgument(request, "DID"));
    HDBQueries* queries = GetQueries(inner);
    const int32_t id = IntArgument(request, "QID");
    const HString name = MakeUniqueName(ExistingQuery(queries, id), queries);
    StampMTime(inner);
    HDBQuery* copy = queries->NewQuery();
    copy->SetProperty("Name", name.GetText());
    // Asked again: making the copy may have moved the list's members.
    ExistingQuery(queries, id)->CopyTo(*copy);
    return m_answer(static_cast<int32_t>(copy->GetID()));
}

const HValue& HDBQueryCommand::DeleteMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(IntArgument(request, "DID"));
    HDBQueries* queries = GetQueries(inner);
    if (queries == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    StampMTime(inner);
    const int32_t id = IntArgument(request, "QID");
    if (queries->ContainsID(id)) queries->RemoveByID(id);
    return HValue::Empty();
}

const HValue& HDBQueryCommand::SetAccessMethod(HArgs&) {
    SetObjectsAccess(Args(), HAccessObjectKind::kQuery);
    return HValue::Empty();
}

// ---- The search form's values of one stored condition

const HValue& HDBQueryCommand::ParseConditionMethod(HArgs& args) {
    const HValue& fid = args.GetAt(1);
    if (ValueText(fid).empty()) return HValue::Empty();
    HCGIArgs& request = Args();
    const int32_t index = args.GetAt(3).AsInt(), group = args.GetAt(4).AsInt();
    const std::string text = ValueText(args.GetAt(2));
    if (fid.GetType() == kValueString && !IsDigitString(fid)) {
        WriteRecordInfoFormValues(request, fid.GetString(), text.c_str(), index, group);
        return HValue::Empty();
    }
    int32_t library = args.GetAt(0).AsInt();
    auto* entry = dynamic_cast<HDBDatabase*>(GetDatabaseEntry(library));
    HObject* inner = entry != nullptr ? entry->GetInner(true) : nullptr;
    HDBField* field = inner != nullptr ? GetFieldById(inner, fid.AsInt()) : nullptr;
    if (field == nullptr) return HValue::Empty();
    if (field->GetType() == FieldType::kRelation) {
        // A condition on a Relation field is typed by the field it looks up. The setters refuse
        // a relation to another Relation field, but stored definitions can still chain: one
        // step only, so a chain (or a loop) types nothing.
        field = ComparedRelatedField(*field, library);
        if (field == nullptr || field->GetType() == FieldType::kRelation) return HValue::Empty();
    }
    WriteConditionFormValues(request, *field, text.c_str(), index, group);
    return HValue::Empty();
}

// ---- The rows of the search form, kept while it is drawn again

const HValue& HDBQueryCommand::FormValueMethod(HArgs& args) {
    const std::string name = ValueText(args.GetAt(0));
    // Only a row item's own name: never a path into the system's objects.
    if (name.empty() || name.find('.') != std::string::npos) return HValue::Empty();
    return m_answer(GetScript().GetValue(name.c_str()));
}

const HValue& HDBQueryCommand::KeepFormMethod(HArgs&) {
    HObject* draft = System().GetDrafts().GetRequestDraft();
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HCGIArgs& request = Args();
    // Every row the form showed, and at least the rows it asks to use.
    const int32_t rows1 = KeptRows(std::max(IntArgument(request, "Rows"), IntArgument(request, "CC")));
    const int32_t rows2 = KeptRows(std::max(IntArgument(request, "Rows2"), IntArgument(request, "CC2")));
    draft->SetProperty("Rows", LongValue(rows1));
    draft->SetProperty("Rows2", LongValue(rows2));
    ForEachRowItem(rows1, rows2, [&](const char* name) {
        // As the template reads it: a date or a time sent in parts comes back whole.
        const HValue value = GetScript().GetValue(name);
        if (value.IsEmpty())
            draft->RemoveProperty(name);
        else
            draft->SetProperty(name, value);
    });
    return HValue::Empty();
}

const HValue& HDBQueryCommand::RestoreFormMethod(HArgs&) {
    HObject* draft = System().GetDrafts().GetRequestDraft();
    if (draft == nullptr) return HValue::Empty();
    HCGIArgs& request = Args();
    const int32_t rows1 = KeptRows(draft->GetProperty("Rows").AsInt());
    const int32_t rows2 = KeptRows(draft->GetProperty("Rows2").AsInt());
    SetArgumentValue(request, "Rows", LongValue(rows1));
    SetArgumentValue(request, "Rows2", LongValue(rows2));
    ForEachRowItem(rows1, rows2, [&](const char* name) {
        const HValue value = draft->GetProperty(name);
        if (!value.IsEmpty()) SetArgumentValue(request, name, value);
    });
    return HValue::Empty();
}
