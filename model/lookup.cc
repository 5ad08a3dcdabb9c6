// Lookup fields: copying values from related records and the paged re-lookup.
#include "model/lookup.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/record_selection.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "model/type_change.h"
#include "model/user_directory.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "objstore/object.h"
#include "tktools/exceptions.h"

namespace {

bool Flag(HDBField& field, const char* name) { return field.GetProperty(name).AsInt() != 0; }
int32_t Fid(HDBField& field) { return static_cast<int32_t>(field.GetID()); }

HValue Text(const HString& text) {
    HValue value;
    value.SetString(text);
    return value;
}

// The value of source converted for a lookup field of type lookupType; null-kind sources give
// the empty value.
HValue ConvertedValue(const HValue& v, FieldType lookupType, HDBField& source) {
    HString text;
    switch (source.GetType()) {
        case FieldType::kString: {
            if (lookupType != FieldType::kNumber) return v;
            // A text that is no number stays out of a Number field rather than turning into 0.
            double number = 0;
            if (!ValueToNumber(v, 15, number)) return HValue();
            HValue out;
            out.SetDouble(number);
            return out;
        }
        case FieldType::kNumber:
        case FieldType::kCalc: {
            if (lookupType == FieldType::kNumber) {
                HValue out;
                out.SetDouble(RoundForField(v.AsDouble(), source));
                return out;
            }
            const int32_t decimals = source.GetProperty("Decimal").AsInt();
            char buffer[400];
            std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : decimals, v.AsDouble());
            return TextValue(buffer);
        }
        case FieldType::kDate:
            if (lookupType == FieldType::kDate) return v;
            FormatDate(v.AsDate(), text);
            return Text(text);
        case FieldType::kTime:
            if (lookupType == FieldType::kTime) return v;
            FormatTimeOfField(v.AsTime(), text, source);
            return Text(text);
        case FieldType::kDateTime:
            if (lookupType == FieldType::kDateTime) return v;
            FormatDateTimeOfField(v.AsDateTime(), text, source);
            return Text(text);
        case FieldType::kTimeSpan:
            if (lookupType == FieldType::kTimeSpan) return v;
            FormatTimeSpanOfField(v.AsInt(), text, source);
            return Text(text);
        case FieldType::kTimeCalc: {
            HObject* sourceInner = GetOwningInner(&source);
            if (sourceInner == nullptr) return HValue();
            switch (GetTimeCalcKind(sourceInner, source)) {
                case TimeKind::kDate: FormatDate(v.AsDate(), text); break;
                case TimeKind::kTime: FormatTimeOfField(v.AsTime(), text, source); break;
                case TimeKind::kDateTime: FormatDateTimeOfField(v.AsDateTime(), text, source); break;
                case TimeKind::kTimeSpan: FormatTimeSpanOfField(v.AsInt(), text, source); break;
                default: return HValue();
            }
            return Text(text);
        }
        // Kept as they are.
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering:
        case FieldType::kRelation:
        case FieldType::kNone: break;
    }
    return v;
}

void SetOrRemove(HObject* record, int32_t fid, const HValue& value) {
    HRecord* values = AsRecord(record);
    if (value.IsEmpty())
        values->RemoveValue(fid);
    else
        values->SetValue(fid, value);
}

}  // namespace

void CopyLookupAlias(HObject* record, HDBField& lookup, HObject* related, HDBField& source) {
    if (!Flag(source, "Alias")) return;
    const HValue alias = related != nullptr ? GetHiddenValue(related, Fid(source)) : HValue();
    if (alias.IsEmpty())
        RemoveHiddenValue(record, Fid(lookup));
    else
        SetHiddenValue(record, Fid(lookup), alias);
}

void CopyLookupRichEdit(HObject* record, HDBField& lookup, HObject* related, HDBField& source) {
    const bool copy = related != nullptr && Flag(lookup, "RichEdit") && Flag(source, "RichEdit");
    const HValue rich = copy ? GetHiddenValue(related, Fid(source)) : HValue();
    if (rich.IsEmpty())
        RemoveHiddenValue(record, Fid(lookup));
    else
        SetHiddenValue(record, Fid(lookup), rich);
}

void ClearLookupValue(HObject* record, HDBField& lookup, HDBField* source) {
    AsRecord(record)->RemoveValue(Fid(lookup));
    if (lookup.GetType() == FieldType::kText) RemoveHiddenValue(record, Fid(lookup));
    if (lookup.GetType() == FieldType::kURL && source != nullptr) CopyLookupAlias(record, lookup, nullptr, *source);
}

void CopyLookupValue(HObject* record, HDBField& lookup, HObject* related, HDBField& source) {
    const HValue v = AsRecord(related)->GetValue(Fid(source));
    if (v.IsEmpty()) return ClearLookupValue(record, lookup, &source);
    const FieldType lookupType = lookup.GetType();
    if (lookupType == FieldType::kText && Flag(lookup, "RichEdit")) RemoveHiddenValue(record, Fid(lookup));
    const HValue converted = ConvertedValue(v, lookupType, source);
    // A text from a String field may name a script: a link takes only what its editor would.
    if (lookupType == FieldType::kURL && !converted.IsEmpty() && !IsLinkUrlAllowed(converted.AsString()))
        return ClearLookupValue(record, lookup, &source);
    SetOrRemove(record, Fid(lookup), converted);
    if (source.GetType() == FieldType::kText && lookupType == FieldType::kText)
        CopyLookupRichEdit(record, lookup, related, source);
    if (source.GetType() == FieldType::kURL && lookupType == FieldType::kURL)
        CopyLookupAlias(record, lookup, related, source);
}

void LinkFieldToRelation(HObject* relation, HDBField& field) {
    GetOrCreateRelation(relation, "LookupFields", RelationKind::MemberList, "LookupRelation", "Relation");
    if (!field.SetRelation("LookupRelation", relation, "LookupFields", RelationKind::Member))
        throw HServerException(HErrorCode::kObjectNotCreated);
}

void SetFieldLookupState(HDBField& field, bool on, int32_t library, int32_t relationId, int32_t rfid) {
    if (!on) {
        field.RemoveProperty("RFID");
        field.RemoveRelation("LookupRelation");
        return;
    }
    field.SetProperty("RFID", LongValue(rfid));
    HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(library, false), relationId);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBField* source = GetFieldById(GetDatabaseInner(relation->GetProperty("RDID").AsInt(), true), rfid);
    if (source == nullptr) throw HServerException(HErrorCode::kLookupSourceMissing);
    if (!LookupTypeCompatible(field.GetType(), source->GetType())) throw HServerException(HErrorCode::kLookupSourceType);
    LinkFieldToRelation(relation, field);
}

void SetFieldLookup(int32_t library, int32_t fid, int32_t relationId, int32_t rfid) {
    HDBField* field = GetFieldById(GetDatabaseInner(library, false), fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    SetFieldLookupState(*field, true, library, relationId, rfid);
}

// ---- Re-lookup

namespace {

// What one page of a re-lookup reads; fetched again after every commit, which drops the
// library's objects. What is the same for every record of the page (the fields, their rights,
// the way to the related records) is looked at once per page.
struct HReLookupPage {
    // One lookup field the page writes, with its source field (null when missing).
    struct Lookup {
        HDBField* field = nullptr;
        HDBField* source = nullptr;
        bool readable = false;  // the source exists and the user may read it
        bool indexed = false;
        // The calculated fields that depend on it (empty for most).
        std::vector<int32_t> dependents;
    };
    HObject* inner = nullptr;
    HDBField* ownKey = nullptr;
    std::vector<Lookup> lookups;
    std::optional<HDBRelatedRecordFinder> finder;

    bool Fetch(HObject* at, int32_t relationId) {
        inner = at;
        finder.reset();
        lookups.clear();
        HDBFieldRelation* relation = GetFieldRelationById(inner, relationId);
        if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        ownKey = relation->GetOwnKeyField();
        HObject* relatedInner = relation->GetRelatedInner();
        if (ownKey == nullptr || relatedInner == nullptr) return false;
        HObject* relatedRecords = GetOrCreateChild(relatedInner, "Records", HDBRecords::kClassTag);
        HDBField* relatedKey = GetFieldById(relatedInner, relation->GetProperty("RFID").AsInt());
        if (relatedKey == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        GetOrCreateChild(inner, "Fields", HDBFields::kClassTag);
        const std::vector<HDBField*> fields = relation->ListLookupFields();
        if (fields.empty()) return false;
        HObject* fieldList = inner->GetObject("Fields");
        for (HDBField* field : fields) {
            // A field the user may not write, and a Relation field, are passed over.
            if (!CanWrite(field) || field->GetType() == FieldType::kRelation) continue;
            Lookup lookup;
            lookup.field = field;
            lookup.source = GetFieldById(relatedInner, field->GetProperty("RFID").AsInt());
            lookup.readable = lookup.source != nullptr && CanRead(lookup.source);
            lookup.indexed = HasFieldIndex(field);
            switch (field->GetType()) {
                case FieldType::kNumber:
                case FieldType::kDate:
                case FieldType::kTime:
                case FieldType::kDateTime:
                case FieldType::kTimeSpan: {
                    std::vector<int32_t>& ids = lookup.dependents;
                    ids.push_back(Fid(*field));
                    CollectDependentCalcFields(fieldList, ids.front(), ids);
                    ids.erase(ids.begin());
                    break;
                }
                case FieldType::kNone:
                case FieldType::kString:
                case FieldType::kText:
                case FieldType::kURL:
                case FieldType::kBoolean:
                case FieldType::kRadio:
                case FieldType::kSelect:
                case FieldType::kUser:
                case FieldType::kFile:
                case FieldType::kImage:
                case FieldType::kCalc:
                case FieldType::kNumbering:
                case FieldType::kTimeCalc:
                case FieldType::kRelation: break;
            }
            lookups.push_back(std::move(lookup));
        }
        finder.emplace(relation->GetProperty("RDID").AsInt(), relatedInner, relatedRecords, *relatedKey, *ownKey);
        return true;
    }

    void Handle(HObject* record) {
        HObject* related = finder->Find(AsRecord(record)->GetValue(Fid(*ownKey)));
        for (Lookup& lookup : lookups) {
            HDBField& field = *lookup.field;
            const HValue old = lookup.indexed ? AsRecord(record)->GetValue(Fid(field)) : HValue();
            if (related != nullptr) {
                // An unreadable or missing source leaves the value as it is.
                if (!lookup.readable) continue;
                CopyLookupValue(record, field, related, *lookup.source);
            } else {
                ClearLookupValue(record, field, lookup.source);
            }
            if (lookup.indexed) UpdateFieldIndex(inner, &field, record, old, false);
            if (!lookup.dependents.empty()) RecomputeDependentCalcFields(inner, record, lookup.dependents);
        }
        TouchRecord(inner, record, false);
    }
};

}  // namespace

HDBReLookupResult ReLookupRelation(int32_t library, int32_t relationId, ReLookupMode mode, const char* holder,
                                   int32_t queryId, const char* runKey) {
    // Asked first: a missing service must stop the request before any page is committed.
    HDBNotifier& notifier = HDBNotifier::Require();
    HDBOperationLog& operationLog = HDBOperationLog::Require();
    HObject* inner = GetDatabaseInner(library, false);
    HDBFieldRelation* relation = GetFieldRelationById(inner, relationId);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const int32_t rdid = relation->GetProperty("RDID").AsInt();
    const int32_t rfid = relation->GetProperty("RFID").AsInt();
    // A query id that names nothing must not widen the re-lookup to every record.
    if (mode == ReLookupMode::kQuery) GetListItemById(GetChildObject(inner, "Queries", 0, nullptr), queryId, 0);

    // Read through the relation: taken for writing only if its key's index must be built.
    HObject* relatedInner = GetDatabaseInner(rdid, true);
    const bool creatorOnly = !CanRead(relatedInner) && !CanEditDatabaseById(rdid) && CreatorCanRead(relatedInner);
    // A missing index is built before the walk and in the order of the library stores: with
    // nothing held after the related library (this one is let go of, nothing of it changed yet),
    // and the related library is held for reading only after it, so that neither the build nor
    // a batch of the walk waits for its own library while it holds a later one for writing.
    const bool build = rdid != library && !IsRelatedKeySearchable(rdid, rfid, creatorOnly);
    if (build) LetGoOfUnchangedLibrariesAfter(rdid);
    MakeRelatedKeySearchable(rdid, rfid, creatorOnly);
    if (build) HoldForReadingOnly(rdid);

    HDBReLookupResult result;
    inner = GetDatabaseInner(library, false);
    relation = GetFieldRelationById(inner, relationId);
    if (relation == nullptr || !relation->IsAccessible()) return result;
    const int32_t scope = RecordRightScope(inner, library, kRightWrite);
    const int32_t user = HDBUserDirectory::Require().GetCurrentUserId();
    if (scope < 0 || (scope == 0 && user == 0)) return result;

    const char* text = mode == ReLookupMode::kSearchText ? holder : "";
    const char* draft = mode == ReLookupMode::kSearchDraft ? holder : "";
    HRecordSelection selection(library, text, draft, mode == ReLookupMode::kQuery ? queryId : 0);
    if (!selection.Prepare()) return result;
    // The confirming form posted again once its re-lookup ended: nothing more is done.
    const std::string formKey = WalkKeyText(runKey);
    if (FindEndedWalkKey(inner, kReLookupRun, formKey, result.records)) return result;

    // Only a search text is the line's text: a draft key names no search a reader could know.
    const char* logged = mode == ReLookupMode::kSearchText && IsGiven(holder) ? holder : "";
    // count -1: the line written before the first batch is committed; else the end's, with the
    // records looked up in all.
    auto writeLog = [&](int32_t count) {
        operationLog.WriteReLookup(library, relationId, mode == ReLookupMode::kQuery ? queryId : 0, logged, count);
    };
    // The run's mark, written with each batch: a re-lookup stopped part way says so. The same
    // re-lookup sent again looks up every selected record anew, those the stopped run did too:
    // their related records may have changed since, and looking one up twice is harmless while
    // leaving one stale is not. The mark then counts the records looked up by either run once.
    HDBWalkRun run;
    run.kind = kReLookupRun;
    run.selection = std::to_string(relationId) + '\x1f' + selection.Identity();
    run.key = formKey;
    run.own = scope == 0 ? user : 0;
    ContinueWalkRun(inner, run);
    const std::vector<HDBWalkRun> others = OtherWalkRuns(inner, run);
    const int32_t before = run.count;
    // The stopped run went through the same selection in the same order: once this run has
    // looked up as many records, it has looked up every one the stopped run had.
    auto lookedUp = [&] { return std::max(before, result.records); };
    int32_t last = 0;
    bool written = false;
    HReLookupPage page;
    HDBLibraryAccess access;
    access.fetchInner = [library] { return GetDatabaseInner(library, false); };
    access.flush = [&] {
        selection.Release();
        run.last = last;
        run.count = lookedUp();
        MarkWalkRun(GetDatabaseInner(library, false), run);
        // The log has its line before the first batch goes to the file, not only when the walk
        // ends: a re-lookup stopped at any point after that commit leaves its line.
        if (!written && result.records > 0) {
            written = true;
            writeLog(-1);
        }
        if (!FlushDatabase(library)) throw HServerException(HErrorCode::kStoreCommitFailed);
        page.inner = nullptr;
    };
    bool usable = true;
    result.commits = selection.Walk(access, [&](HObject* at, HObject* record) {
        last = record->GetProperty("RNumber").AsInt();
        if (page.inner != at) usable = page.Fetch(at, relationId);
        if (!usable) return;
        if (scope == 0 && record->GetProperty("UID").AsInt() != user) return;
        if (!selection.Picks(at, record)) return;
        page.Handle(record);
        ++result.records;
    });
    HObject* at = GetDatabaseInner(library, false);
    std::vector<std::string> endedKeys;
    const int32_t settled = SettleOtherWalkRuns(at, run, others, &endedKeys);
    EndWalkRun(at, run);
    NoteEndedWalkKey(at, kReLookupRun, formKey, result.records);
    endedKeys.push_back(run.key);
    for (const std::string& key : endedKeys) NoteEndedWalkKey(at, kReLookupRun, key, result.records);
    // A run that finishes a stopped one logs the end also when nothing was left to look up.
    if (result.records == 0) {
        if (before + settled > 0) writeLog(before + settled);
        return result;
    }
    StampMTime(GetDatabaseInner(library, false));
    notifier.SendReLookupNotification(library, relationId);
    writeLog(lookedUp());
    return result;
}
