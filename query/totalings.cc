// Totaling definitions and the totaling page object's methods.
#include "query/totalings.h"

#include <string>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/time_kinds.h"
#include "objstore/dispatch.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"

namespace {

// The position of a name is the code that TotalingDateFormatFromName returns, so "ymd" gives 2.
// Its loop bound of 4 and kNoDateFormat, the first code past the table, must move together with
// this list.
constexpr const char* kDateFormatNames[] = {"y", "ym", "ymd", "ymdt"};
constexpr const char* kRecordInfoNames[] = {"Creator", "Modifier", "CTime", "MTime"};

// The type is tested before the text is read, so a numeric field id is never compared with the
// names.
bool IsRecordInfoName(const HValue& item) {
    if (item.GetType() != kValueString) return false;
    for (const char* name : kRecordInfoNames)
        if (IsName(item.GetString(), name)) return true;
    return false;
}

// A form's field item as stored: a field id as a long, a record-info name as its text.
HValue StoredItem(const HValue& item) {
    if (item.GetType() != kValueString || IsRecordInfoName(item)) return item;
    return LongValue(item.AsInt());
}

// The level number becomes part of the property name: "Graph" with level 2 gives "Graph2".
std::string LevelName(const char* base, int32_t level) { return base + std::to_string(level); }
// The extra "H" keeps the cross-table slots apart from the grouping slots: "DateFormat" with level
// 1 gives "DateFormatH1", not "DateFormat1".
std::string CrossName(const char* base, int32_t level) { return std::string(base) + "H" + std::to_string(level); }

// An empty value takes the property away instead of storing an empty one, so an earlier setting
// under the same name does not survive.
void SetOrRemove(HObject* object, const std::string& name, const HValue& value) {
    if (value.IsEmpty())
        object->RemoveProperty(name.c_str());
    else
        object->SetProperty(name.c_str(), value);
}

// The field a Relation field looks its value up in (rule of the lookup relation's "RDID" and
// "RFID"), with the content root that holds it; 501 without "LookupRelation".
HDBField* FollowRelation(HDBField* field, HObject*& inner) {
    // On return, inner is the root of the related library, no longer that of the field passed in.
    // Field ids are looked up per root, so further work on the returned field must use the new
    // inner. The result is null when the related field cannot be found.
    HObject* relation = field->GetObject("LookupRelation");
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    inner = GetDatabaseInner(relation->GetProperty("RDID").AsInt(), true);
    return GetFieldById(inner, relation->GetProperty("RFID").AsInt());
}

// The value field must exist and hold numbers or time spans (through a Relation, the related
// field must).
void CheckTotalingValueField(HObject* inner, HDBField* field) {
    // Null is tested here and not by the callers, which also covers the recursive call: a Relation
    // whose target field is gone ends with the same error as a missing value field.
    if (field == nullptr) throw HServerException(HErrorCode::kTotalingValueFieldMissing);
    switch (field->GetType()) {
        case FieldType::kNumber:
        case FieldType::kCalc:
        case FieldType::kTimeSpan: return;
        // A calculated time fits only when its kind is a time span; a calculated value of another
        // kind is refused like a Date or Time field.
        case FieldType::kTimeCalc:
            if (GetTimeCalcKind(inner, *field) == TimeKind::kTimeSpan) return;
            throw HServerException(HErrorCode::kTotalingFieldUnfit);
        case FieldType::kRelation: {
            // A separate variable receives the related root, and the recursion continues with that
            // root. A Relation pointing to another Relation is therefore followed until a field of
            // another type decides.
            HObject* related = inner;
            HDBField* target = FollowRelation(field, related);
            CheckTotalingValueField(related, target);
            return;
        }
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering: throw HServerException(HErrorCode::kTotalingFieldUnfit);
    }
    // Reached only by a type value that none of the cases names; it is refused too.
    throw HServerException(HErrorCode::kTotalingFieldUnfit);
}

// Grouping by record-info names passes, so does a field that no longer exists; Text, File and
// Numbering fields hold too many distinct values to group by.
void CheckTotalingGroupField(HObject* inner, const HValue& item) {
    // Record-info names have to be sorted out before AsInt, because they are names and not field
    // ids.
    if (IsRecordInfoName(item)) return;
    HDBField* field = GetFieldById(inner, item.AsInt());
    if (field == nullptr) return;
    switch (field->GetType()) {
        case FieldType::kText:
        case FieldType::kFile:
        case FieldType::kNumbering: throw HServerException(HErrorCode::kTotalingFieldUnfit);
        case FieldType::kRelation: {
            HObject* related = inner;
            HDBField* target = FollowRelation(field, related);
            // The target goes through the same check under the related root, so a Relation leading
            // to a Text field is refused just as the Text field itself would be. A target that no
            // longer exists passes.
            if (target != nullptr) CheckTotalingGroupField(related, LongValue(static_cast<int32_t>(target->GetID())));
            return;
        }
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kNumber:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kImage:
        case FieldType::kCalc:
        case FieldType::kTimeSpan:
        case FieldType::kTimeCalc: return;
    }
}

// Answers the "CheckField" question for one field without raising an error for an unsuitable type.
// The field must not be null.
bool IsSummable(HObject* inner, HDBField* field) {
    switch (field->GetType()) {
        case FieldType::kNumber:
        case FieldType::kCalc:
        case FieldType::kTimeSpan: return true;
        case FieldType::kTimeCalc: return GetTimeCalcKind(inner, *field) == TimeKind::kTimeSpan;
        case FieldType::kRelation: {
            // Tested first because FollowRelation throws without the lookup; here such a field
            // merely does not count, and the search can go on to the next one.
            if (field->GetObject("LookupRelation") == nullptr) return false;
            HObject* related = inner;
            HDBField* target = FollowRelation(field, related);
            // One step is followed and the target's type is compared directly, so a target that is
            // itself a Relation gives false.
            return target != nullptr &&
                   (target->GetType() == FieldType::kNumber || target->GetType() == FieldType::kTimeSpan);
        }
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering: return false;
    }
    return false;
}

// Nearly every type can be counted, so the exclusions are listed instead: Text, File, a Relation
// without a lookup or target, and a Relation leading directly to Text or File.
bool IsCountable(HObject* inner, HDBField* field) {
    const FieldType type = field->GetType();
    if (type == FieldType::kText || type == FieldType::kFile) return false;
    if (type != FieldType::kRelation) return true;
    if (field->GetObject("LookupRelation") == nullptr) return false;
    HObject* related = inner;
    HDBField* target = FollowRelation(field, related);
    return target != nullptr && target->GetType() != FieldType::kText && target->GetType() != FieldType::kFile;
}

// The throwing counterpart of GetTotalings, for methods that cannot work without the list.
// FindTotaling is the quiet way for those that answer 0 instead.
HDBTotalings* RequireTotalings(HObject* inner) {
    HDBTotalings* list = GetTotalings(inner);
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

// The totaling, or null without the list or the totaling.
HDBTotaling* FindTotaling(HObject* inner, int32_t id) {
    HDBTotalings* list = GetTotalings(inner);
    return list != nullptr ? list->GetTotaling(id) : nullptr;
}

// Either a missing list or a missing totaling raises kObjectMissing, so callers can use the result
// without a null test.
HDBTotaling* RequireTotaling(HObject* inner, int32_t id) {
    HDBTotaling* totaling = RequireTotalings(inner)->GetTotaling(id);
    if (totaling == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return totaling;
}

// Whether every field the totaling names exists (and, with readTest, may be read).
bool FieldsUsable(HObject* inner, HDBTotaling& totaling, bool readTest) {
    // Existence is tested before the right to read, so CanRead is never asked about a null field.
    // Record-info names have no field behind them and pass both tests.
    auto usable = [&](const HValue& item) {
        if (IsRecordInfoName(item)) return true;
        HDBField* field = GetFieldById(inner, item.AsInt());
        return field != nullptr && (!readTest || CanRead(field));
    };
    // A Count totaling stores no "FID", since SetValueField removes it, so there is no value field
    // to look up for that type.
    if (totaling.GetType() != TotalingType::kCount && !usable(totaling.GetProperty("FID"))) return false;
    for (const char* name : {"SubFIDs", "HSubFIDs"}) {
        HVector* items = AsVector(totaling.GetObject(name));
        if (items == nullptr) break;
        for (int32_t i = 0; i < items->GetCount(); ++i)
            if (!usable(items->GetAt(i))) return false;
    }
    return true;
}

}  // namespace

const char* TotalingTypeName(TotalingType type) {
    const int32_t i = static_cast<int32_t>(type);
    // The range test guards the table access: kNone is -1 and gives null, as does 5.
    return i >= 0 && i < kTotalingTypeCount ? kTotalingTypeNames[i] : nullptr;
}

// Inverse of TotalingTypeName: the position of the match is the enum value, so "max" gives 2,
// which is kMax. The order of the names and of the enum must stay the same.
TotalingType TotalingTypeFromName(const char* name) {
    for (int32_t i = 0; i < kTotalingTypeCount; ++i)
        if (IsName(name, kTotalingTypeNames[i])) return static_cast<TotalingType>(i);
    return TotalingType::kNone;
}

const char* HDBTotalingDefs::GetNameAt(int32_t index) {
    // An index outside the list needs no test of its own, because TotalingTypeName checks the
    // range after the cast.
    return TotalingTypeName(static_cast<TotalingType>(index));
}

int32_t TotalingDateFormatFromName(const char* name) {
    for (int32_t i = 0; i < 4; ++i)
        if (IsName(name, kDateFormatNames[i])) return i;
    return kNoDateFormat;
}

// ---- HDBTotaling

HVector* HDBTotaling::Items(const char* name, bool create) {
    // Without create, a missing list stays missing and the result is null, so reading a definition
    // does not add an empty list to it.
    if (!create) return AsVector(GetObject(name));
    return AsVector(GetChildObject(this, name, kKindVector, "Items"));
}

HValue HDBTotaling::GetSubField(int32_t level) {
    HVector* items = Items("SubFIDs", false);
    // Levels count from 1 and list positions from 0: level 3 reads position 2.
    if (level < 1 || level > 3 || items == nullptr) return HValue();
    return items->GetAt(level - 1);
}

HValue HDBTotaling::GetSubDateFormat(int32_t level) {
    if (level < 1 || level > 3) return HValue();
    return GetProperty(LevelName("DateFormat", level).c_str());
}

HValue HDBTotaling::GetCrossField(int32_t level) {
    HVector* items = Items("HSubFIDs", false);
    // The cross table has a single slot, so any level but 1 gives an empty value.
    if (level != 1 || items == nullptr) return HValue();
    return items->GetAt(0);
}

HValue HDBTotaling::GetCrossDateFormat(int32_t level) {
    if (level != 1) return HValue();
    return GetProperty(CrossName("DateFormat", level).c_str());
}

HValue HDBTotaling::GetSID() {
    HValue sid = GetProperty("SID");
    // The default is supplied at reading time; the stored property is left as it is.
    if (sid.IsEmpty()) sid.SetString("r");
    return sid;
}

bool HDBTotaling::IsGraphShown(int32_t level) {
    // The level is tested before the name is built. The flag is judged by presence: AddSubField
    // stores 1 for a shown graph and removes the property otherwise.
    return level >= 1 && level <= 3 && !GetProperty(LevelName("Graph", level).c_str()).IsEmpty();
}

// Flags and date formats are stored by level beside the list, so emptying the list is not enough.
// If a totaling shrank from three levels to one, a "Graph3" left behind would still make
// IsGraphShown(3) true.
void HDBTotaling::ClearSubFields() {
    if (HVector* items = Items("SubFIDs", false)) items->RemoveAll();
    for (int32_t level = 1; level <= 3; ++level) {
        RemoveProperty(LevelName("Graph", level).c_str());
        RemoveProperty(LevelName("DateFormat", level).c_str());
    }
}

// Clears the field and its date format but not the "CrossTable" flag, which SetFromParameter and
// CopyTo write separately.
void HDBTotaling::ClearCrossField() {
    if (HVector* items = Items("HSubFIDs", false)) items->RemoveAll();
    RemoveProperty(CrossName("DateFormat", 1).c_str());
}

void HDBTotaling::SetValueField(HObject* inner, TotalingType type, const HValue& fid) {
    // Counting needs no value field, so the given id is ignored unchecked and an earlier "FID" is
    // dropped.
    if (type == TotalingType::kCount) {
        RemoveProperty("FID");
        return;
    }
    // The check throws before the property is written, so a refused field leaves the previous
    // "FID" in place.
    CheckTotalingValueField(inner, GetFieldById(inner, fid.AsInt()));
    SetProperty("FID", LongValue(fid.AsInt()));
}

void HDBTotaling::AddSubField(HObject* inner, const HValue& field, bool graph, const HValue& dateFormat) {
    const HValue item = StoredItem(field);
    CheckTotalingGroupField(inner, item);
    // Compares with the stored "Type" and "FID", so both must be set before any grouping field is
    // added. Count skips the test because it has no value field, and a record-info name has no id
    // to compare.
    if (GetType() != TotalingType::kCount && !IsRecordInfoName(item) && item.AsInt() == GetValueFieldId())
        throw HServerException(HErrorCode::kTotalingFieldIsValueField);
    HVector* items = Items("SubFIDs", true);
    // A fourth field is silently ignored; no error is raised.
    if (items->GetCount() >= 3) return;
    items->Add(item);
    // The level is the position after appending, not the form's slot. If the form fills slots 1
    // and 3, the second field lands at level 2, and the graph flag and date format of slot 3 are
    // stored as "Graph2" and "DateFormat2".
    const int32_t level = items->GetCount();
    SetOrRemove(this, LevelName("Graph", level), graph ? LongValue(1) : HValue());
    SetOrRemove(this, LevelName("DateFormat", level), dateFormat);
}

void HDBTotaling::AddCrossField(HObject* inner, const HValue& field, const HValue& dateFormat) {
    const HValue item = StoredItem(field);
    CheckTotalingGroupField(inner, item);
    if (GetType() != TotalingType::kCount && !IsRecordInfoName(item) && item.AsInt() == GetValueFieldId())
        throw HServerException(HErrorCode::kTotalingFieldIsValueField);
    HVector* items = Items("HSubFIDs", true);
    // The first cross field stays; a further one is ignored until ClearCrossField has emptied the
    // list.
    if (!items->IsEmpty()) return;
    items->Add(item);
    SetOrRemove(this, CrossName("DateFormat", 1), dateFormat);
}

void HDBTotaling::SetFromParameter(HObject* inner, HDBTotalingCGIParameter& form) {
    HString name;
    SetTrimmedText(name, form.GetName().AsString());
    SetProperty("Name", name);
    const HValue type = form.GetType();
    // The order matters from here on: type, then value field, then grouping fields, because
    // AddSubField and AddCrossField compare against what is already stored in this object.
    SetProperty("Type", type);
    SetValueField(inner, TotalingTypeFromName(type.AsString()), form.GetValueField());
    // AddSubField only appends, so the old levels must go first; otherwise a refill of a
    // three-level totaling would add nothing.
    ClearSubFields();
    for (int32_t level = 1; level <= 3; ++level) {
        const HValue field = form.GetSubField(level);
        if (!field.IsEmpty()) AddSubField(inner, field, form.GetGraph(level), form.GetDateFormat(level));
    }
    ClearCrossField();
    SetProperty("CrossTable", form.IsCrossTable() ? LongValue(1) : HValue());
    // The cross field is taken over whenever the form has one, whether or not the "CrossTable"
    // flag is on.
    const HValue cross = form.GetCrossField(1);
    if (!cross.IsEmpty()) AddCrossField(inner, cross, form.GetCrossDateFormat(1));
    SetProperty("SID", form.GetSortName());
    SetProperty("Order", form.GetSortDirection() ? LongValue(1) : HValue());
}

// Rebuilds the definition through the same checked setters as the form instead of copying the
// lists. Copying can therefore throw, for example when the value field has been removed since the
// source was stored.
void HDBTotaling::CopyTo(HObject* inner, HDBTotaling& target, bool withName) {
    if (withName) target.SetProperty("Name", GetName());
    target.SetProperty("Type", GetProperty("Type"));
    target.SetValueField(inner, GetType(), GetProperty("FID"));
    target.ClearSubFields();
    for (int32_t level = 1; level <= 3; ++level) {
        const HValue field = GetSubField(level);
        if (!field.IsEmpty()) target.AddSubField(inner, field, IsGraphShown(level), GetSubDateFormat(level));
    }
    target.ClearCrossField();
    target.SetProperty("CrossTable", IsCrossTable() ? LongValue(1) : HValue());
    const HValue cross = GetCrossField(1);
    if (!cross.IsEmpty()) target.AddCrossField(inner, cross, GetCrossDateFormat(1));
    // Goes through GetSID, so a source without a sort name gives the target an explicit "r".
    target.SetProperty("SID", GetSID());
    target.SetProperty("Order", GetOrder() ? LongValue(1) : HValue());
}

// ---- HDBTotalings

HDBTotaling* HDBTotalings::GetTotaling(int32_t id) { return dynamic_cast<HDBTotaling*>(GetByID(id)); }

HDBTotaling* HDBTotalings::NewTotaling() {
    auto* totaling = dynamic_cast<HDBTotaling*>(CreateObjectOfClass(HDBTotaling::kClassTag, this));
    // Add is tried only on an object that was really made; a refusal by the list raises the same
    // error as a failed creation.
    if (totaling == nullptr || !Add(totaling)) throw HServerException(HErrorCode::kObjectNotCreated);
    return totaling;
}

HDBTotalings* GetTotalings(HObject* inner) {
    return inner != nullptr ? dynamic_cast<HDBTotalings*>(inner->GetObject("Totalings")) : nullptr;
}
HDBTotalings* GetTotalingsOfDatabase(int32_t library) { return GetTotalings(GetDatabaseInner(library, true)); }

// Meant for the path that adds a totaling; methods working on an existing one use GetTotalings or
// RequireTotalings and create no list.
HDBTotalings* GetOrCreateTotalings(HObject* inner) {
    auto* list = dynamic_cast<HDBTotalings*>(GetChildObject(inner, "Totalings", kKindCollection, HDBTotalings::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}
HDBTotalings* GetOrCreateTotalingsOfDatabase(int32_t library) {
    return GetOrCreateTotalings(GetDatabaseInner(library, false));
}

// ---- The page object's methods

namespace {

// The form's name, trimmed; 10204 when empty, 13840 when a totaling other than skipId has it.
// Checked before anything is written, so that a refusal leaves no renamed or half-made totaling.
HString CheckedName(HDBTotalings* list, HDBTotalingCGIParameter& form, uint32_t skipId) {
    HString name;
    SetTrimmedText(name, form.GetName().AsString());
    // With skipId the totaling being modified does not collide with its own unchanged name.
    // AddTotaling passes 0, as its totaling does not exist yet.
    CheckUniqueName(list, name.GetText(), HErrorCode::kTotalingNameTaken, skipId);
    return name;
}

}  // namespace

int32_t AddTotaling(int32_t library, HDBTotalingCGIParameter& form) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBTotalings* list = GetOrCreateTotalings(inner);
    CheckedName(list, form, 0);
    HDBTotaling* totaling = list->NewTotaling();
    // Taken before the try block, because the handler removes the new totaling by this id.
    const uint32_t id = totaling->GetID();
    try {
        totaling->SetFromParameter(inner, form);
    } catch (...) {
        // A refused field must not leave a half-filled totaling in the list.
        list->RemoveByID(static_cast<int32_t>(id));
        throw;
    }
    // Reached only after the form was accepted in full, so a refused addition does not change the
    // modification time here.
    StampMTime(inner);
    return static_cast<int32_t>(id);
}

int32_t ModifyTotaling(int32_t library, int32_t id, HDBTotalingCGIParameter& form) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBTotaling* totaling = RequireTotaling(inner, id);
    // GetTotalings cannot give null at this point, since RequireTotaling has just found the
    // totaling in that list.
    CheckedName(GetTotalings(inner), form, totaling->GetID());
    totaling->SetFromParameter(inner, form);
    StampMTime(inner);
    return id;
}

int32_t CopyTotaling(int32_t library, int32_t id) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBTotalings* list = RequireTotalings(inner);
    HDBTotaling* source = RequireTotaling(inner, id);
    // The unique name is worked out before the new totaling joins the list, so the unfinished copy
    // plays no part in the choice.
    const HString name = MakeUniqueName(source, list);
    HDBTotaling* copy = list->NewTotaling();
    copy->SetProperty("Name", name);
    // The name is left out, because the source's name would overwrite the unique one set just
    // above.
    source->CopyTo(inner, *copy, false);
    StampMTime(inner);
    return static_cast<int32_t>(copy->GetID());
}

void DeleteTotaling(int32_t library, int32_t id) {
    HObject* inner = GetDatabaseInner(library, false);
    // Requires the list but not the totaling: the id is handed to RemoveByID without a lookup.
    HDBTotalings* list = RequireTotalings(inner);
    StampMTime(inner);
    list->RemoveByID(id);
}

void CheckTotalingFields(int32_t library, int32_t typeIndex) {
    HObject* inner = GetDatabaseInner(library, true);
    const std::vector<HDBField*> fields = ListFields(inner);
    if (fields.empty()) throw HServerException(HErrorCode::kNoFieldsToUse);
    // Any type index other than 4 is treated as a type that needs a summable field; the index is
    // not checked against the list of types.
    const bool count = typeIndex == static_cast<int32_t>(TotalingType::kCount);
    // One suitable field is enough, so the search ends at the first; the error follows only when
    // all fields have failed.
    for (HDBField* field : fields)
        if (count ? IsCountable(inner, field) : IsSummable(inner, field)) return;
    throw HServerException(count ? HErrorCode::kNoCountableField : HErrorCode::kNoSummableField);
}

int32_t CanAccessTotaling(int32_t library, int32_t id) {
    HObject* inner = GetDatabaseInner(library, true);
    // A missing totaling throws here, whereas IsTotalingAlive answers 0 for it.
    return FieldsUsable(inner, *RequireTotaling(inner, id), true) ? 1 : 0;
}

int32_t IsTotalingAlive(int32_t library, int32_t id) {
    HObject* inner = GetDatabaseInner(library, true);
    HDBTotaling* totaling = FindTotaling(inner, id);
    // A totaling counts as gone once a field it depends on has been removed, even though the
    // definition itself is still stored.
    return totaling != nullptr && FieldsUsable(inner, *totaling, false) ? 1 : 0;
}

int32_t IsTotalingGraphShown(int32_t library, int32_t id, int32_t level) {
    HDBTotaling* totaling = FindTotaling(GetDatabaseInner(library, true), id);
    return totaling != nullptr && totaling->IsGraphShown(level) ? 1 : 0;
}
