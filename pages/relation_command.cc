// "Relation": relations between libraries and their lookup fields, as the relation pages and
// the record forms' lookup buttons use them.
#include "pages/relation_command.h"

#include <string>
#include <vector>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "objstore/record.h"
#include "pages/form_readers.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "records/list_viewers.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// The names of the relation form that "Add", "Modify" and "MakeDraft" read besides the rows.
constexpr const char* kFormSettings[] = {"Name", "RDID", "FID", "RFID", "SearchLookup", "ShowLinkRL", "ShowLinkFL"};

int32_t RequestInt(HCGIArgs& request, const std::string& name) {
    return ArgumentValue(request, name.c_str()).AsInt();
}

// Form rows are named by prefix and number, so row 2 is the pair "lfid2" and "rlfid2"; numbering
// starts at 1.
std::string RowName(const char* prefix, int32_t row) { return prefix + std::to_string(row); }

// A lookup search compares numbers, dates and times for equality and other texts by contents.
const char* SearchOperatorFor(FieldType type) {
    // The switch has no default, so a compiler that warns about unhandled enum values points here
    // when a field type is added. Types that break out share the "CO" below.
    switch (type) {
        case FieldType::kNumber:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kNumbering:
        case FieldType::kTimeSpan: return "EQ";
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
        case FieldType::kTimeCalc:
        case FieldType::kRelation:
        case FieldType::kNone: break;
    }
    return "CO";
}

// A record's key value as the search over the related key field reads it.
HString KeySearchText(const HValue& value, HDBField& ownKey, HDBField& relatedKey) {
    HString text;
    // An empty key gives an empty text, which the caller still saves as a condition.
    if (value.IsEmpty()) return text;
    // The format follows the own key's type because the value comes from that field; the operator
    // is chosen elsewhere, from the related key's type.
    switch (ownKey.GetType()) {
        case FieldType::kDate: FormatDate(value.AsDate(), text); break;
        case FieldType::kTime: FormatTimeOfField(value.AsTime(), text, ownKey); break;
        case FieldType::kDateTime: FormatDateTimeOfField(value.AsDateTime(), text, ownKey); break;
        case FieldType::kTimeSpan: FormatTimeSpan(value.AsInt(), text, true, true, true, true); break;
        default:
            text = value.AsString();
            // A numbering field is searched with "EQ", so the affixes of the related field are
            // taken off the text first; otherwise the comparison would be made with them still
            // attached.
            if (relatedKey.GetType() == FieldType::kNumbering) StripNumberingAffixes(relatedKey, text);
            break;
    }
    return text;
}

// One condition in group 1, saved under the key.
void SaveOneCondition(const DraftContext& context, const std::string& key, int32_t fid, const char* expr,
                      const char* text) {
    // The draft is built from nothing and holds this single condition. Both callers pass a key
    // that RequireDraftKey has accepted, so a bad key has raised before this point.
    HDBSearchDraft draft;
    HDBSearchDraftCondition* condition = draft.AddCondition(1);
    condition->SetFID(std::to_string(fid).c_str());
    condition->SetExpr(expr);
    condition->SetText(text);
    draft.Save(context, key.c_str());
}

}  // namespace

// This one list feeds both the dispatch table in Call and the names in MethodNames, which keeps
// the two in the same order. A new method needs its row here and nothing in either function.
#define RELATION_METHOD_ROWS(X)                             \
    X("Add", AddMethod)                                     \
    X("Modify", ModifyMethod)                               \
    X("Delete", DeleteMethod)                               \
    X("EnableRelation", EnableRelationMethod)               \
    X("EnableAccess", EnableAccessMethod)                   \
    X("CheckAlive", CheckAliveMethod)                       \
    X("EnableLookup", EnableLookupMethod)                   \
    X("RelationRecord", RelationRecordMethod)               \
    X("RelationRecord2", RelationRecord2Method)             \
    X("CheckName", CheckNameMethod)                         \
    X("MakeDraft", MakeDraftMethod)                         \
    X("MakeSearchLookupDraft", MakeSearchLookupDraftMethod) \
    X("MakeSearchLookupDraft2", MakeSearchLookupDraft2Method) \
    X("GetRecordViewers", GetRecordViewersMethod)           \
    X("SubmitLookup", SubmitLookupMethod)

#define RELATION_ROW(name, fn) {name, &HDBRelationCommand::fn},

const HValue& HDBRelationCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBRelationCommand> kRows[] = {RELATION_METHOD_ROWS(RELATION_ROW)};
    // A name without a row goes on to HObject::Call, so the base decides the answer for it.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBRelationCommand::MethodNames() {
    static constexpr const char* kNames[] = {RELATION_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

const HValue& HDBRelationCommand::ObjectOrEmpty(HObject* object) {
    if (object == nullptr) return HValue::Empty();
    // The pointer is put into m_answer, which other methods here also write, so the returned
    // reference shows this object just until the next answer is set.
    m_answer.Value().SetPointer(object);
    return m_answer.Value();
}

// ---- Relations and their lookup rows

void HDBRelationCommand::ApplyLookupRows(HCGIArgs& request, int32_t library, int32_t id) {
    // Count bounds the loop, and a count of 0 or less applies nothing.
    const int32_t count = RequestInt(request, "Count");
    for (int32_t row = 1; row <= count; ++row) {
        const HValue& lookup = ArgumentValue(request, RowName("lfid", row).c_str());
        const HValue& source = ArgumentValue(request, RowName("rlfid", row).c_str());
        // A half-filled row is passed over without ending the loop: with Count 3 and no source in
        // row 2, rows 1 and 3 are still linked.
        if (lookup.IsEmpty() || source.IsEmpty()) continue;
        SetFieldLookup(library, lookup.AsInt(), id, source.AsInt());
    }
}

const HValue& HDBRelationCommand::AddMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = RequestInt(request, "DID");
    const int32_t id = CreateFieldRelation(
        ValueText(ArgumentValue(request, "Name")).c_str(), library, RequestInt(request, "FID"),
        RequestInt(request, "RDID"), RequestInt(request, "RFID"), RequestInt(request, "SearchLookup"),
        RequestInt(request, "ShowLinkRL"), RequestInt(request, "ShowLinkFL"));
    // The rows come after the creation because each link stores the new relation's id.
    ApplyLookupRows(request, library, id);
    return m_answer(id);
}

const HValue& HDBRelationCommand::ModifyMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = RequestInt(request, "DID");
    // The update runs before any link is removed, so if it raises, the lookup fields keep their
    // links to the relation.
    const int32_t id = UpdateFieldRelation(
        RequestInt(request, "RLID"), ValueText(ArgumentValue(request, "Name")).c_str(), library,
        RequestInt(request, "FID"), RequestInt(request, "RDID"), RequestInt(request, "RFID"),
        RequestInt(request, "SearchLookup"), RequestInt(request, "ShowLinkRL"), RequestInt(request, "ShowLinkFL"));
    // The update gives back an id, so the relation object itself has to be fetched again from the
    // library before its list can be removed.
    HDBFieldRelation* relation = GetFieldRelationById(GetDatabaseInner(library, false), id);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Removing the list unlinks every lookup field from the relation; the rows link them again.
    relation->RemoveRelation("LookupFields");
    ApplyLookupRows(request, library, id);
    return m_answer(id);
}

const HValue& HDBRelationCommand::DeleteMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = RequestInt(request, "DID");
    const int32_t id = RequestInt(request, "RLID");
    RemoveFieldRelation(library, id);
    return HValue::Empty();
}

// ---- Questions

const HValue& HDBRelationCommand::EnableRelationMethod(HArgs& args) {
    const FieldType own = FieldTypeFromName(args.GetAt(0).AsString());
    const FieldType related = FieldTypeFromName(args.GetAt(1).AsString());
    // An unfit pair raises here instead of answering empty as EnableLookupMethod does, so a caller
    // that gets an answer at all gets 1.
    if (!RelationKeyTypesCompatible(own, related)) throw HServerException(HErrorCode::kRelationKeyTypes);
    return m_answer(1);
}

const HValue& HDBRelationCommand::EnableAccessMethod(HArgs& args) {
    const int32_t library = RequestInt(Args(), "DID");
    return m_answer.TrueOrEmpty(FieldRelationIsAccessible(library, args.GetAt(0).AsInt()) != 0);
}

const HValue& HDBRelationCommand::CheckAliveMethod(HArgs& args) {
    const int32_t library = RequestInt(Args(), "DID");
    return m_answer.TrueOrEmpty(FieldRelationIsValid(library, args.GetAt(0).AsInt()) != 0);
}

const HValue& HDBRelationCommand::EnableLookupMethod(HArgs& args) {
    const FieldType lookup = FieldTypeFromName(args.GetAt(0).AsString());
    const FieldType source = FieldTypeFromName(args.GetAt(1).AsString());
    return m_answer.TrueOrEmpty(LookupTypeCompatible(lookup, source));
}

const HValue& HDBRelationCommand::CheckNameMethod(HArgs& args) {
    System();
    HObject* inner = GetDatabaseInner(args.GetAt(0).AsInt(), false);
    HString name;
    // The name is trimmed before the comparison, so one that differs from an existing name by
    // outer spaces alone still counts as taken.
    SetTrimmedText(name, args.GetAt(1).AsString());
    CheckUniqueName(inner->GetObject("FieldRelations"), name.GetText(), HErrorCode::kRelationNameTaken, 0);
    return HValue::Empty();
}

// ---- Related records

HObject* HDBRelationCommand::RelatedRecordThrough(HObject* inner, HDBFieldRelation* relation, int32_t relatedFid,
                                                  int32_t record) {
    // Null is accepted for the relation, which lets RelationRecordMethod hand over the result of
    // its cast untested. The validity tests must stay ahead of GetRelatedInner, which is asked of
    // a usable relation.
    if (relation == nullptr || !relation->IsValid() || !relation->IsAccessible()) return nullptr;
    HDBField* related = GetFieldById(relation->GetRelatedInner(), relatedFid);
    // A related field the user may not read ends the same way as a missing one, so the caller
    // cannot tell the two apart.
    if (related == nullptr || !related->IsReadable()) return nullptr;
    HObject* own = GetRecord(inner, record);
    if (own == nullptr) return nullptr;
    return GetRelatedRecord(inner, *relation, own);
}

const HValue& HDBRelationCommand::RelationRecordMethod(HArgs& args) {
    System();
    HObject* inner = GetDatabaseInner(args.GetAt(0).AsInt(), false);
    HDBField* field = GetFieldById(inner, args.GetAt(1).AsInt());
    if (field == nullptr) return HValue::Empty();
    // The cast gives null when the field has no lookup relation or one of another class;
    // RelatedRecordThrough turns that into an empty answer.
    auto* relation = dynamic_cast<HDBFieldRelation*>(field->GetLookupRelation());
    // The "RFID" checked for reading is the lookup field's own here, whereas RelationRecord2Method
    // takes the relation's. The two methods can therefore answer differently for one relation and
    // record.
    return ObjectOrEmpty(
        RelatedRecordThrough(inner, relation, field->GetProperty("RFID").AsInt(), args.GetAt(2).AsInt()));
}

const HValue& HDBRelationCommand::RelationRecord2Method(HArgs& args) {
    System();
    HObject* inner = GetDatabaseInner(args.GetAt(0).AsInt(), false);
    HDBFieldRelation* relation = GetFieldRelationById(inner, args.GetAt(1).AsInt());
    if (relation == nullptr) return HValue::Empty();
    return ObjectOrEmpty(
        RelatedRecordThrough(inner, relation, relation->GetProperty("RFID").AsInt(), args.GetAt(2).AsInt()));
}

// ---- Drafts

const HValue& HDBRelationCommand::MakeDraftMethod(HArgs& args) {
    HDBSystem& system = System();
    HCGIArgs& request = Args();
    std::string key = ValueText(system.GetDraftKeyArgument());
    // Without a key in the request a new one is made, and the answer carries it back so that the
    // next page can name the same draft.
    if (key.empty()) key = DraftKey(system.GetDrafts().GetDraftContext(), nullptr).GetKeyText();
    HObject* draft = system.GetDrafts().GetDraftObject(key.c_str());
    if (draft == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    for (const char* name : kFormSettings) draft->SetProperty(name, ArgumentValue(request, name));
    const int32_t dropped = args.GetAt(0).AsInt();
    const int32_t count = RequestInt(request, "Count");
    int32_t kept = 0;
    for (int32_t row = 1; row <= count; ++row) {
        // The rows after the dropped one move up to close the gap. With Count 3 and row 2 dropped,
        // row 1 stays 1, row 3 is stored as row 2, and Count becomes 2.
        if (row == dropped) continue;
        ++kept;
        draft->SetProperty(RowName("lfid", kept).c_str(), ArgumentValue(request, RowName("lfid", row).c_str()));
        draft->SetProperty(RowName("rlfid", kept).c_str(), ArgumentValue(request, RowName("rlfid", row).c_str()));
    }
    // Row names from an earlier, longer save are not removed from the draft, so a reader has to
    // stop at Count.
    draft->SetProperty("Count", LongValue(dropped > 0 ? count - 1 : count));
    return m_answer(key.c_str());
}

std::string HDBRelationCommand::RequireDraftKey(HArgs& args) {
    HDBSystem& system = System();
    const std::string text = ValueText(args.GetAt(0));
    std::string path;
    // The path is worked out just to learn whether the key leads to a draft file; the path itself
    // is not used, and the key text is what goes back.
    if (text.empty() || !DraftKey(system.GetDrafts().GetDraftContext(), text.c_str()).GetOwnFilePath(path))
        throw HServerException(HErrorCode::kObjectMissing);
    return text;
}

const HValue& HDBRelationCommand::MakeSearchLookupDraftMethod(HArgs& args) {
    // Too few arguments end the call quietly, before the key is looked at, while a bad key or an
    // unknown field raises.
    if (args.GetCount() < 3) return HValue::Empty();
    const std::string key = RequireDraftKey(args);
    HDBField* field = GetFieldById(GetDatabaseInner(RequestInt(Args(), "DID"), false), args.GetAt(1).AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The condition takes both its field id and its operator from the same field: a date field
    // gives "EQ", a text field "CO".
    SaveOneCondition(System().GetDrafts().GetDraftContext(), key, static_cast<int32_t>(field->GetID()),
                     SearchOperatorFor(field->GetType()), ValueText(args.GetAt(2)).c_str());
    return HValue::Empty();
}

const HValue& HDBRelationCommand::MakeSearchLookupDraft2Method(HArgs& args) {
    if (args.GetCount() < 4) return HValue::Empty();
    const std::string key = RequireDraftKey(args);
    HObject* inner = GetDatabaseInner(args.GetAt(1).AsInt(), false);
    HDBFieldRelation* relation = GetFieldRelationById(inner, args.GetAt(2).AsInt());
    // From here on an unusable way answers empty without raising, and since the save is the last
    // step, the draft under the key stays unchanged.
    if (relation == nullptr || !relation->IsValid() || !relation->IsAccessible()) return HValue::Empty();
    HDBField* relatedKey = relation->GetRelatedKeyField();
    HDBField* ownKey = relation->GetOwnKeyField();
    // The search will run over the related key, so the user must be allowed to read that field.
    if (relatedKey == nullptr || !relatedKey->IsReadable() || ownKey == nullptr) return HValue::Empty();
    HRecord* record = AsRecord(GetRecord(inner, args.GetAt(3).AsInt()));
    if (record == nullptr) return HValue::Empty();
    // The text comes from the record's own key but is shaped for the related key. For a text key
    // related to a numbering field, the affixes are stripped here and the condition below gets
    // "EQ".
    const HString text = KeySearchText(record->GetValue(static_cast<int32_t>(ownKey->GetID())), *ownKey, *relatedKey);
    SaveOneCondition(System().GetDrafts().GetDraftContext(), key, static_cast<int32_t>(relatedKey->GetID()),
                     SearchOperatorFor(relatedKey->GetType()), text.GetText());
    return HValue::Empty();
}

// ---- Related-record lists

const HValue& HDBRelationCommand::GetRecordViewersMethod(HArgs& args) {
    if (args.GetCount() < 3) return HValue::Empty();
    System();
    // The columns object is obtained by reference and handed out as a pointer, so this command
    // neither creates nor frees it.
    HDBRelationRecordViewers& viewers = GetRequestRelationViewers();
    viewers.FillForRelation(args.GetAt(0).AsInt(), args.GetAt(1).AsInt(), args.GetAt(2).AsInt(), true);
    return ObjectOrEmpty(static_cast<HObject*>(&viewers));
}

// ---- The record form

const HValue& HDBRelationCommand::SubmitLookupMethod(HArgs&) {
    HCGIArgs& request = Args();
    // The id is answered as a number, so a request without a lookup button gives 0, not the empty
    // value.
    return m_answer(FindRequestedReLookupRelation(RequestInt(request, "DID"), ReadReLookupRequests(request)));
}
