/*
 * Duplicates one field definition within a library by creating a field of the same type and
 * filling it in stages. DuplicateField resolves the source's type, MakeFieldCopier picks the
 * matching copier, and HDBFieldCopier::Copy runs the shared steps, calling CopyTypeProperties for
 * the settings that belong to the type. The copiers hold nothing but the library id; the helpers
 * at the top move properties and lists for them. The order in Copy matters: settings and lookup
 * come before the recompute and sort index work, which may commit, and the views are extended
 * last, from objects fetched again.
 */
#include "records/field_duplicate.h"

#include <strings.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "model/access.h"
#include "model/calculators.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/lookup.h"
#include "model/time_kinds.h"
#include "model/type_change.h"
#include "model/views.h"
#include "objstore/object.h"
#include "query/calculators.h"
#include "tktools/error_codes.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

namespace {

// A setting that is empty in the source is skipped, not written as empty, so the target keeps
// whatever it already holds under that name. Callers can therefore list names that a given source
// may not have.
void CopyStored(HObject& target, HObject& source, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const HValue& value = source.GetProperty(name);
        if (!value.IsEmpty()) target.SetProperty(name, value);
    }
}

// Unlike CopyStored, this writes the property even when the source's is empty, so the target has
// it set in either case.
void CopyText(HObject& target, HObject& source, const char* name) {
    target.SetProperty(name, source.GetProperty(name).AsString());
}

// Appends every value of the source's list name, in order, to the target's list (made when
// missing).
void AppendListValues(HObject& target, HObject& source, const char* name) {
    HVector* from = AsVector(source.GetObject(name));
    // Returning before GetOrCreateChild keeps a source without the list from leaving an empty list
    // on the target.
    if (from == nullptr) return;
    HVector* to = AsVector(GetOrCreateChild(&target, name, "Items"));
    // Entries go behind those the target's list already holds, and repeated values are not
    // filtered out.
    for (int32_t i = 0; i < from->GetCount(); ++i) to->Add(from->GetAt(i));
}

// Types whose duplicate takes no "Necessary" setting. Copy uses the same test for "NotReuse", but
// lets kBoolean back in there, so a new type added here loses both settings unless Copy names it
// too.
bool HasNoNecessaryFlag(FieldType type) {
    return type == FieldType::kBoolean || type == FieldType::kCalc || type == FieldType::kNumbering ||
           type == FieldType::kTimeCalc || type == FieldType::kRelation;
}

// Decides in Copy whether the new field's values must be computed before its sort flag is applied.
bool IsCalculated(FieldType type) { return type == FieldType::kCalc || type == FieldType::kTimeCalc; }

}  // namespace

// The time-span units, each when set.
class HDBFieldTimeSpanUnitPropertyCopier {
public:
    virtual ~HDBFieldTimeSpanUnitPropertyCopier() = default;
    // Shared by time-span fields and by time calculations whose result is a time span, so both
    // carry the same four units.
    virtual void Copy(HDBField& target, HDBField& source) {
        CopyStored(target, source, {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"});
    }
};

// The thumbnail size, when the source has one.
class HDBFieldThumbnailPropertyCopier {
public:
    virtual ~HDBFieldThumbnailPropertyCopier() = default;
    virtual void Copy(HDBField& target, HDBField& source) {
        HObject* from = source.GetObject("Thumbnail");
        // The child object is created on the target only when the source has one; "Width" and
        // "Height" are then copied independently, so one may be set without the other.
        if (from == nullptr) return;
        HObject* to = GetOrCreateChild(&target, "Thumbnail", "Object");
        CopyStored(*to, *from, {"Width", "Height"});
    }
};

namespace {

// Also the base of the URL and image copiers, which call its CopyTypeProperties first and then add
// their own settings. A property added here reaches those two types as well.
class HDBStringFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Size", "MaxLength", "Default"});
    }
};

class HDBTextFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Cols", "Rows", "Default", "RichEdit"});
    }
};

class HDBNumberFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Decimal", "Min", "Max", "Default", "Unit", "UnitPos", "Comma", "Minus"});
    }
};

class HDBURLFieldCopier : public HDBStringFieldCopier {
public:
    using HDBStringFieldCopier::HDBStringFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // Must run first: it brings over "Default", which the scheme test below reads back from
        // the target.
        HDBStringFieldCopier::CopyTypeProperties(target, source);
        const HValue& address = target.GetProperty("Default");
        // The test works on the copied address, so the source keeps its own default. A default
        // with a refused scheme is dropped without an error and the remaining settings are still
        // copied.
        if (!address.IsEmpty() && !IsAllowedUrlScheme(address.AsString(), true)) target.RemoveProperty("Default");
        // "DefaultAlias" travels only together with a non-empty "Alias"; when the source has no
        // alias, neither is copied.
        if (!source.GetProperty("Alias").IsEmpty()) CopyStored(target, source, {"Alias", "DefaultAlias"});
        CopyStored(target, source, {"OtherWindow"});
    }
};

class HDBCheckBoxFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override { CopyStored(target, source, {"Default"}); }
};

class HDBSelectFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // Serves radio and select fields alike. The options are added in order to a list of the
        // target's own, not shared with the source.
        AppendListValues(target, source, "Options");
        CopyStored(target, source, {"Default"});
    }
};

class HDBUserFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // The whole user list and the default are taken only while the source counts as current
        // since the last connect. Otherwise the list is left out, and a default other than "login"
        // (in any letter case) is dropped with it.
        if (IsCurrentSinceConnect(&source) != 0) {
            AppendListValues(target, source, "UIDs");
            CopyStored(target, source, {"Default"});
        } else if (strcasecmp(source.GetProperty("Default").AsString(), "login") == 0) {
            // Users listed before the last directory connection may no longer exist; the
            // logged-in user always does.
            CopyStored(target, source, {"Default"});
        }
        // Runs on every path, also when neither the list nor the default was taken.
        StampMTime(&target);
    }
};

class HDBDateFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Current", "Text", "ViewFormat"});
    }
};

class HDBTimeFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Second", "Current", "Text", "ViewFormat"});
    }
};

class HDBDateTimeFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Second", "Current", "Text", "ViewFormat"});
    }
};

class HDBFileFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        CopyStored(target, source, {"Ext", "Inline"});
        HDBFieldThumbnailPropertyCopier().Copy(target, source);
    }
};

class HDBImageFieldCopier : public HDBStringFieldCopier {
public:
    using HDBStringFieldCopier::HDBStringFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        HDBStringFieldCopier::CopyTypeProperties(target, source);
        CopyStored(target, source, {"Ext"});
        HDBFieldThumbnailPropertyCopier().Copy(target, source);
    }
};

class HDBCalcFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // The display settings sit on the field itself, while the calculation sits in a separate
        // calculator object. A source without a calculator ends after this line's settings, with
        // no error.
        CopyStored(target, source, {"Decimal", "Unit", "UnitPos", "Comma", "Minus"});
        HDBCalculator* from = GetCalculator(&source);
        if (from == nullptr) return;
        HDBCalculator* to = GetOrCreateCalculator(&target);
        CopyStored(*to, *from, {"RoundDown", "CalcType"});
        // The type decides which properties follow: two operands and an operator, or the list of
        // summed fields. Any other text, a missing type included, raises kInvalidArgument, so a
        // new calculation type needs its own branch here.
        const HString type(from->GetProperty("CalcType").AsString());
        if (type == "Operation") {
            // Each side is copied from "Operand" or, when that is empty, from "Number". With
            // "Operand1" 7, no "Operand2" and "Number2" 3, the duplicate gets "Operand1",
            // "Operator" and "Number2"; a "Number1" stored beside the set "Operand1" stays behind.
            CopyStored(*to, *from, {from->GetProperty("Operand1").IsEmpty() ? "Number1" : "Operand1"});
            CopyStored(*to, *from, {"Operator"});
            CopyStored(*to, *from, {from->GetProperty("Operand2").IsEmpty() ? "Number2" : "Operand2"});
        } else if (type == "Sum") {
            AppendListValues(*to, *from, "SumFields");
        } else {
            throw HServerException(HErrorCode::kInvalidArgument);
        }
    }
};

class HDBNumberingFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // Prefix and suffix go through CopyText, so both are set on the duplicate even when the
        // source has none.
        CopyText(target, source, "Prefix");
        CopyText(target, source, "Suffix");
        CopyStored(target, source, {"ZeroSuppress", "Start"});
        // The duplicate numbers from the start value again, not from the source's counter.
        const HValue& start = source.GetProperty("Start");
        // With "Start" 100 and a source whose "NextNumber" has reached 250, the duplicate gets
        // "NextNumber" 100. Without a "Start", nothing is written here.
        if (!start.IsEmpty()) target.SetProperty("NextNumber", start);
    }
};

class HDBTimeSpanFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        HDBFieldTimeSpanUnitPropertyCopier().Copy(target, source);
        CopyStored(target, source, {"Default", "ViewFormat"});
    }
};

class HDBTimeCalcFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        HDBTimeCalculator* from = GetTimeCalculator(&source);
        // Without a calculator there is no result kind to go by, so the copy ends here and the
        // display settings below are not taken either.
        if (from == nullptr) return;
        HDBTimeCalculator* to = GetOrCreateTimeCalculator(&target);
        CopyStored(*to, *from, {"CalcType"});
        const HString type(from->GetProperty("CalcType").AsString());
        if (type == "Operation") {
            CopyOperation(*to, *from);
        } else if (type == "Sum") {
            CopySum(*to, *from);
        } else {
            throw HServerException(HErrorCode::kInvalidArgument);
        }
        CopyStored(target, source, {"ViewFormat"});
        // The kind of the result is asked of the source and selects the settings that fit it:
        // "Second" for a time or date-time, the four units for a time span, neither for other
        // kinds.
        const TimeKind kind = GetFieldTimeCalcKind(source);
        if (kind == TimeKind::kTime || kind == TimeKind::kDateTime) CopyStored(target, source, {"Second"});
        if (kind == TimeKind::kTimeSpan) HDBFieldTimeSpanUnitPropertyCopier().Copy(target, source);
    }

private:
    void CopyOperation(HObject& to, HObject& from) {
        CopyStored(to, from, {"Operand1", "Operand2", "Operator"});
        const HValue& first = from.GetProperty("Operand1");
        const HValue& second = from.GetProperty("Operand2");
        const int32_t op = static_cast<int32_t>(CalcOperatorFromName(from.GetProperty("Operator").AsString()));
        // A zero means that these operands and this operator give no kind of result. The three
        // properties are already on the target by then, so the caller must let the error end the
        // request, not go on with the new field.
        if (CheckTimeCalcOperands(m_library, first, second, op) == 0)
            throw HServerException(HErrorCode::kTimeCalcOperandsNoKind);
        // "Const1" and "Const2" are tied to operands stored as strings. An operand of another
        // value type leaves its constant behind, even if the source has one; the two sides are
        // decided separately.
        if (first.GetType() == kValueString) CopyStored(to, from, {"Const1"});
        if (second.GetType() == kValueString) CopyStored(to, from, {"Const2"});
    }
    // Does what AppendListValues does for a plain sum, but looks up each summed field first,
    // because only time spans may be added up here.
    void CopySum(HObject& to, HObject& from) {
        HVector* fields = AsVector(from.GetObject("SumFields"));
        if (fields == nullptr) return;
        HObject* inner = WriteInner(m_library);
        HVector* sums = AsVector(GetOrCreateChild(&to, "SumFields", "Items"));
        for (int32_t i = 0; i < fields->GetCount(); ++i) {
            const HValue id = fields->GetAt(i);
            HDBField* summed = GetFieldById(inner, id.AsInt());
            // One missing field fails the whole duplicate; the sum is not shortened to the fields
            // that remain.
            if (summed == nullptr) throw HServerException(HErrorCode::kObjectMissing);
            // Two sorts of field qualify: a time-span field, and a time calculation whose own
            // result is a time span. A time calculation giving a date-time, for example, raises
            // kTimeCalcSumFieldNotSpan.
            const bool span = summed->GetType() == FieldType::kTimeSpan ||
                              (summed->GetType() == FieldType::kTimeCalc &&
                               GetFieldTimeCalcKind(*summed) == TimeKind::kTimeSpan);
            if (!span) throw HServerException(HErrorCode::kTimeCalcSumFieldNotSpan);
            sums->Add(id);
        }
    }
};

class HDBRelationFieldCopier : public HDBFieldCopier {
public:
    using HDBFieldCopier::HDBFieldCopier;
    void CopyTypeProperties(HDBField& target, HDBField& source) override {
        // A missing relation is an error for this type, whereas Copy quietly skips the lookup of
        // other types in that case.
        HObject* relation = source.GetLookupRelation();
        if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        // Sets the lookup by ids: the new field, the source's relation and the source's "RFID".
        // Copy leaves this type out of its own lookup step because it is done here.
        SetFieldLookup(m_library, static_cast<int32_t>(target.GetID()), static_cast<int32_t>(relation->GetID()),
                       source.GetProperty("RFID").AsInt());
    }
};

std::unique_ptr<HDBFieldCopier> MakeFieldCopier(FieldType type, int32_t library) {
    using T = FieldType;
    // There is no default label, so a compiler that checks enum switches can point out a type
    // without a copier. kNone and values outside the enumerators reach the throw below.
    switch (type) {
        case T::kString: return std::make_unique<HDBStringFieldCopier>(library);
        case T::kText: return std::make_unique<HDBTextFieldCopier>(library);
        case T::kNumber: return std::make_unique<HDBNumberFieldCopier>(library);
        case T::kURL: return std::make_unique<HDBURLFieldCopier>(library);
        case T::kBoolean: return std::make_unique<HDBCheckBoxFieldCopier>(library);
        case T::kRadio:
        case T::kSelect: return std::make_unique<HDBSelectFieldCopier>(library);
        case T::kUser: return std::make_unique<HDBUserFieldCopier>(library);
        case T::kDate: return std::make_unique<HDBDateFieldCopier>(library);
        case T::kTime: return std::make_unique<HDBTimeFieldCopier>(library);
        case T::kDateTime: return std::make_unique<HDBDateTimeFieldCopier>(library);
        case T::kFile: return std::make_unique<HDBFileFieldCopier>(library);
        case T::kImage: return std::make_unique<HDBImageFieldCopier>(library);
        case T::kCalc: return std::make_unique<HDBCalcFieldCopier>(library);
        case T::kNumbering: return std::make_unique<HDBNumberingFieldCopier>(library);
        case T::kTimeSpan: return std::make_unique<HDBTimeSpanFieldCopier>(library);
        case T::kTimeCalc: return std::make_unique<HDBTimeCalcFieldCopier>(library);
        case T::kRelation: return std::make_unique<HDBRelationFieldCopier>(library);
        case T::kNone: break;
    }
    throw HServerException(HErrorCode::kFieldTypeUnknown);
}

// Looks the field up through WriteInner and raises when it is missing, so callers need no null
// test. The pointer must not be kept across a commit; pass the id on instead, as DuplicateField
// does.
HDBField* SourceField(int32_t library, int32_t fid) {
    HDBField* field = GetFieldById(WriteInner(library), fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return field;
}

void AddToViews(HObject* inner, int32_t sourceId, int32_t newId) {
    HDBViews* views = GetViews(inner);
    if (views == nullptr) return;
    const HValue source = LongValue(sourceId);
    for (HIterator* it = views->GetIterator(); it->HasMore();) {
        auto* view = dynamic_cast<HDBView*>(it->Next());
        if (view == nullptr) continue;
        HVector* ids = AsVector(view->GetObject("FIDs"));
        // Only views that already list the source field get the new one; other views stay as they
        // are.
        if (ids != nullptr && ids->Contains(source)) AddViewColumn(inner, *view, LongValue(newId));
    }
}

// Follows the same rule as AddToViews, but adds the id to the form view's list directly and, for a
// laid-out form, also sets a format for the field's name.
void AddToFormViews(HObject* inner, int32_t sourceId, int32_t newId) {
    HDBFormViews* formViews = GetFormViews(inner);
    if (formViews == nullptr) return;
    const HValue source = LongValue(sourceId);
    for (HIterator* it = formViews->GetIterator(); it->HasMore();) {
        auto* formView = dynamic_cast<HDBFormView*>(it->Next());
        if (formView == nullptr) continue;
        HVector* ids = AsVector(formView->GetObject("FIDs"));
        if (ids == nullptr || !ids->Contains(source)) continue;
        // The new id goes to the end of the list, not next to the source's id.
        ids->Add(LongValue(newId));
        // A laid-out form keeps field names on one line, as SetLayout does for every field.
        if (formView->GetProperty("Layout").AsInt() != 0)
            GetFieldNameFormatObject(formView->GetOrCreateFieldFormat(static_cast<uint32_t>(newId)))
                ->SetProperty("NoWrap", LongValue(1));
    }
}

}  // namespace

// Shared sequence for all types: create, name, copy settings and rights, set the lookup, compute
// or index, then join the views. A subclass normally supplies just CopyTypeProperties, which runs
// when the new field already has its id and name.
int32_t HDBFieldCopier::Copy(int32_t fid) {
    StampMTime(WriteInner(m_library));
    HDBField* source = SourceField(m_library, fid);
    const FieldType type = FieldTypeFromName(source->GetProperty("Type").AsString());
    // Taken as a plain value because it is needed again after the walks, when the source object
    // may no longer be valid.
    const bool necessary = source->GetProperty("Necessary").AsInt() != 0;
    HObject* inner = WriteInner(m_library);
    HDBField* field = CreateField(inner, type, necessary);
    const int32_t newId = static_cast<int32_t>(field->GetID());
    field->SetProperty("Name", MakeUniqueName(source, inner->GetObject("Fields")));
    CopyText(*field, *source, "Comment");
    CopyTypeProperties(*field, *source);
    // A string field takes both "Necessary" and "NotReuse", a boolean only "NotReuse", and
    // calculated, numbering and relation fields neither.
    if (!HasNoNecessaryFlag(type)) CopyStored(*field, *source, {"Necessary"});
    if (!HasNoNecessaryFlag(type) || type == FieldType::kBoolean) CopyStored(*field, *source, {"NotReuse"});
    CopyAccess(field, source);
    // Needs both a nonzero "RFID" and an existing relation; otherwise the duplicate is simply made
    // without a lookup.
    if (type != FieldType::kRelation) {
        const int32_t rfid = source->GetProperty("RFID").AsInt();
        HObject* relation = source->GetLookupRelation();
        if (rfid != 0 && relation != nullptr)
            SetFieldLookup(m_library, newId, static_cast<int32_t>(relation->GetID()), rfid);
    }
    // Read before the walks for the same reason as the ids: nothing may be asked of the source
    // afterwards.
    const bool sorted = source->GetProperty("Sort").AsInt() != 0;
    // The walks below may commit between batches, after which no object fetched before is valid.
    const HDBLibraryAccess access = LibraryAccessOf(m_library);
    // A calculated field gets its values for the existing records first and its sort flag second.
    // Other types start without values, so setting up the index is enough.
    if (IsCalculated(type)) {
        RecalculateFields(access, {newId});
        ApplyFieldSortFlags(access, {newId}, sorted);
    } else {
        UpdateFieldSortIndex(access, newId, sorted, type);
    }
    // Fetched anew because the earlier pointer may have died with a commit. From here on only
    // plain values are used: the two ids and the necessary flag.
    inner = WriteInner(m_library);
    AddToViews(inner, fid, newId);
    if (!necessary) AddToFormViews(inner, fid, newId);
    return newId;
}

// Finds the type from the source and hands over the id, not the object; Copy fetches the field
// again itself. The copier is destroyed on return, also when Copy throws.
int32_t DuplicateField(int32_t library, int32_t fid) {
    HDBField* field = SourceField(library, fid);
    const FieldType type = FieldTypeFromName(field->GetProperty("Type").AsString());
    if (type == FieldType::kNone) throw HServerException(HErrorCode::kFieldTypeUnknown);
    std::unique_ptr<HDBFieldCopier> copier = MakeFieldCopier(type, library);
    return copier->Copy(fid);
}
