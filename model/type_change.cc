// Field type changes: conversion of stored values, dependents of calculated fields, and the
// driver that checks everything before it writes anything.
#include "model/type_change.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "model/calculators.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "model/time_kinds.h"
#include "objstore/database.h"
#include "objstore/dispatch.h"
#include "objstore/map.h"
#include "objstore/record.h"
#include "tktools/exceptions.h"

namespace {

HValue StringValue(const HString& text) {
    HValue value;
    value.SetString(text);
    return value;
}

HDBField* ChangedFieldOrRaise(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return field;
}

bool HasId(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The calculator of a Calc or TimeCalc field; null for other types and without one.
HObject* CalculatorOf(HDBField& field) {
    switch (field.GetType()) {
        case FieldType::kCalc: return field.GetObject("Calc");
        case FieldType::kTimeCalc: return field.GetObject("TimeCalc");
        case FieldType::kNone:
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kNumber:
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
        case FieldType::kNumbering:
        case FieldType::kTimeSpan:
        case FieldType::kRelation: return nullptr;
    }
    return nullptr;
}

// The field as it is in the batch's content root: looked up again when the root changed, since
// the commit between batches drops every object of the store.
class HBatchField {
public:
    explicit HBatchField(int32_t fid) : m_fid(fid) {}
    HDBField& In(HObject* inner) {
        if (m_field == nullptr) m_field = ChangedFieldOrRaise(inner, m_fid);
        return *m_field;
    }
    // The flush drops every object of the store; a new batch's inner object may even come back
    // at the old address, so the field is looked up again after every flush.
    void Forget() { m_field = nullptr; }

private:
    int32_t m_fid;
    HDBField* m_field = nullptr;
};

}  // namespace

int32_t TypeChangeNeedsConversion(FieldType oldType, FieldType newType) {
    if (newType == FieldType::kNone || newType == oldType) return 0;
    switch (oldType) {
        case FieldType::kString: return newType == FieldType::kNumber ? 1 : 0;
        case FieldType::kNumber:
        case FieldType::kURL:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kTimeSpan:
        case FieldType::kTimeCalc: return 1;
        case FieldType::kCalc: return newType == FieldType::kString || newType == FieldType::kText ? 1 : 0;
        case FieldType::kNone:
        case FieldType::kText:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering:
        case FieldType::kRelation: return 0;
    }
    return 0;
}

namespace {

HValue ValueForNewType(const HValue& value, FieldType oldType, FieldType newType, TimeKind oldKind, HDBField& field) {
    if (value.IsEmpty() || !TypeChangeNeedsConversion(oldType, newType) || oldType == FieldType::kURL) return value;
    if (oldType == FieldType::kString) {
        // To Number: a text becomes the number it starts with (0 when it starts with none).
        if (value.GetType() != kValueString) return value;
        double number = value.AsDouble();
        HValue out;
        out.SetDouble(std::isfinite(number) ? number : 0.0);
        return out;
    }
    // Every other conversion makes a text.
    if (value.GetType() == kValueString) return value;
    if (oldType == FieldType::kTimeCalc) {
        switch (oldKind) {
            case TimeKind::kDate: oldType = FieldType::kDate; break;
            case TimeKind::kTime: oldType = FieldType::kTime; break;
            case TimeKind::kDateTime: oldType = FieldType::kDateTime; break;
            case TimeKind::kTimeSpan: oldType = FieldType::kTimeSpan; break;
            default: return TextValue("");
        }
    }
    HString text;
    switch (oldType) {
        case FieldType::kNumber:
        case FieldType::kCalc:
            text.Format("%.*f", std::max(0, field.GetProperty("Decimal").AsInt()), value.AsDouble());
            break;
        case FieldType::kDate: FormatDate(value.AsDate(), text); break;
        case FieldType::kTime: FormatTimeOfField(value.AsTime(), text, field); break;
        case FieldType::kDateTime: FormatDateTimeOfField(value.AsDateTime(), text, field); break;
        case FieldType::kTimeSpan: FormatTimeSpanOfField(value.AsInt(), text, field); break;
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
        case FieldType::kNumbering:
        case FieldType::kTimeCalc:
        case FieldType::kRelation: return value;
    }
    return StringValue(text);
}

}  // namespace

HValue ConvertFieldValue(const HValue& value, FieldType oldType, FieldType newType, TimeKind oldKind, HDBField& field) {
    HValue converted = ValueForNewType(value, oldType, newType, oldKind, field);
    // A text that names a script (a guest may have typed it into a String field) would become a
    // live link: it is dropped as the link editor would have refused it.
    if (newType == FieldType::kURL && converted.GetType() == kValueString && !IsLinkUrlAllowed(converted.AsString()))
        return HValue();
    return converted;
}

namespace {

// A text that reads whole as a finite number: blanks around it only.
bool IsWholeNumberText(const char* text) {
    while (*text == ' ') ++text;
    if (*text == '\0') return false;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text || !std::isfinite(number)) return false;
    while (*end == ' ') ++end;
    return *end == '\0';
}

// Whether the converted value keeps what the stored one said.
bool KeepsValue(const HValue& value, const HValue& converted, FieldType oldType, FieldType newType) {
    if (converted.IsEmpty()) return false;
    if (oldType == FieldType::kString && newType == FieldType::kNumber)
        return value.GetType() != kValueString || IsWholeNumberText(value.AsString());
    if ((oldType == FieldType::kNumber || oldType == FieldType::kCalc) && converted.GetType() == kValueString &&
        value.GetType() != kValueString)
        return std::strtod(converted.AsString(), nullptr) == value.AsDouble();
    return true;
}

}  // namespace

int32_t FindTypeChangeLosses(HObject* inner, int32_t fid, FieldType newType, int32_t keep,
                             std::vector<HDBTypeChangeLoss>* first) {
    HDBField* field = inner != nullptr ? GetFieldById(inner, fid) : nullptr;
    if (field == nullptr) return 0;
    const FieldType oldType = field->GetType();
    if (!TypeChangeNeedsConversion(oldType, newType) && !(newType == FieldType::kURL && oldType != FieldType::kURL))
        return 0;
    auto* records = dynamic_cast<HDBRecords*>(inner->GetObject("Records"));
    if (records == nullptr) return 0;
    const TimeKind oldKind = GetFieldTimeKind(inner, *field);
    HDatabase* store = records->GetDatabase();
    HBTreeWalk walk;
    records->FindFirst(walk, LongValue(1), 0, 0);
    int32_t count = 0;
    while (records->Settle(walk, 0)) {
        int32_t loaded = 0;
        HPersist* object = store->LoadObject(records->Step(walk, 0).GetID(), &loaded);
        HRecord* record = AsRecord(object);
        if (record != nullptr) {
            const HValue& value = record->GetValue(fid);
            if (!value.IsEmpty() &&
                !KeepsValue(value, ConvertFieldValue(value, oldType, newType, oldKind, *field), oldType, newType)) {
                if (first != nullptr && static_cast<int32_t>(first->size()) < keep)
                    first->push_back({record->GetProperty("RNumber").AsInt(), HString(value.AsString())});
                ++count;
            }
        }
        // Read only: each record goes again once looked at, so a large library is not held whole.
        if (object != nullptr && loaded && object->IsModified() == 0) object->Unload();
    }
    return count;
}

int32_t ConvertFieldValues(const HDBLibraryAccess& library, int32_t fid, FieldType oldType, FieldType newType,
                           TimeKind oldKind) {
    HBatchField field(fid);
    const HDBLibraryAccess batches{[&] {
                                       field.Forget();
                                       library.flush();
                                   },
                                   library.fetchInner};
    return WalkRecordsInBatches(batches, [&](HObject* inner, HObject* object) {
        HRecord* record = AsRecord(object);
        if (record == nullptr) return;
        if (oldType == FieldType::kURL) RemoveHiddenValue(object, fid);
        const HValue& value = record->GetValue(fid);
        if (value.IsEmpty()) return;
        HValue converted = ConvertFieldValue(value, oldType, newType, oldKind, field.In(inner));
        if (converted.GetType() == kValueUndef) {
            record->RemoveValue(fid);
            return;
        }
        // Unchanged records stay unmodified, so the walk can unload them again.
        if (converted.GetType() != value.GetType() || converted != value) record->SetValue(fid, converted);
    });
}

std::vector<int32_t> CalculatorOperandFields(HObject* calculator) {
    std::vector<int32_t> ids;
    if (calculator == nullptr) return ids;
    const char* type = calculator->GetProperty("CalcType").AsString();
    if (IsName(type, "Operation")) {
        for (const char* name : {"Operand1", "Operand2"}) {
            const HValue& operand = calculator->GetProperty(name);
            if (!operand.IsEmpty() && operand.GetType() != kValueString) ids.push_back(operand.AsInt());
        }
    } else if (IsName(type, "Sum")) {
        HVector* list = AsVector(calculator->GetObject("SumFields"));
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) ids.push_back(list->GetAt(i).AsInt());
    }
    return ids;
}

int32_t CalculatorUsesFields(HObject* calculator, const std::vector<int32_t>& ids) {
    for (int32_t id : CalculatorOperandFields(calculator))
        if (HasId(ids, id)) return 1;
    return 0;
}

namespace {

HDBField* OrderedField(HCollection* list, uint32_t fid) {
    return list != nullptr ? dynamic_cast<HDBField*>(list->GetByID(static_cast<int32_t>(fid))) : nullptr;
}

}  // namespace

std::vector<HDBCalcOrderBreak> FindCalcOrderBreaks(HObject* fields, const std::vector<uint32_t>& order) {
    std::vector<HDBCalcOrderBreak> breaks;
    HCollection* list = AsCollection(fields);
    for (size_t at = 0; at < order.size(); ++at) {
        HDBField* field = OrderedField(list, order[at]);
        if (field == nullptr) continue;
        for (int32_t operand : CalculatorOperandFields(CalculatorOf(*field))) {
            auto found = std::find(order.begin(), order.end(), static_cast<uint32_t>(operand));
            if (found != order.end() && found - order.begin() > static_cast<std::ptrdiff_t>(at))
                breaks.push_back({static_cast<int32_t>(order[at]), operand});
        }
    }
    return breaks;
}

std::vector<int32_t> CalcFieldsMadeUsable(HObject* fields, const std::vector<uint32_t>& formerOrder) {
    std::vector<int32_t> broken;
    for (const HDBCalcOrderBreak& at : FindCalcOrderBreaks(fields, formerOrder))
        if (!HasId(broken, at.calcFid)) broken.push_back(at.calcFid);
    std::vector<int32_t> ids;
    if (broken.empty()) return ids;
    HCollection* list = AsCollection(fields);
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();) {
        auto* field = dynamic_cast<HDBField*>(it->Next());
        if (field == nullptr) continue;
        const int32_t id = static_cast<int32_t>(field->GetID());
        HObject* calculator = CalculatorOf(*field);
        if (calculator != nullptr && (HasId(broken, id) || CalculatorUsesFields(calculator, ids))) ids.push_back(id);
    }
    return ids;
}

std::vector<int32_t>& CollectDependentCalcFields(HObject* fields, int32_t fid, std::vector<int32_t>& ids) {
    HCollection* list = AsCollection(fields);
    if (list == nullptr) return ids;
    std::vector<HDBField*> members;
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();)
        if (auto* field = dynamic_cast<HDBField*>(it->Next())) members.push_back(field);
    auto at = std::find_if(members.begin(), members.end(), [&](HDBField* f) { return f->GetID() == static_cast<uint32_t>(fid); });
    if (at == members.end()) return ids;
    for (++at; at != members.end(); ++at) {
        const int32_t id = static_cast<int32_t>((*at)->GetID());
        if (!HasId(ids, id) && CalculatorUsesFields(CalculatorOf(**at), ids)) ids.push_back(id);
    }
    return ids;
}

namespace {

// The calculated fields of a recomputation with their definitions read once, for the records of
// one batch; forgotten before the store drops its objects.
class HRecomputation {
public:
    explicit HRecomputation(const std::vector<int32_t>& ids) : m_ids(ids) {}

    void Apply(HObject* inner, HObject* object) {
        HRecord* record = AsRecord(object);
        if (record == nullptr) return;
        if (!m_prepared) Prepare(inner);
        for (Field& at : m_fields) {
            HValue value = at.calculation->Evaluate(object);
            const HValue& stored = record->GetValue(at.id);
            if (stored.GetType() == value.GetType() && stored == value) continue;
            const HValue old = stored;
            record->SetValue(at.id, value);
            if (at.indexed) UpdateFieldIndex(inner, at.field, object, old, false);
        }
    }

    void Forget() {
        m_fields.clear();
        m_prepared = false;
    }

private:
    struct Field {
        int32_t id;
        HDBField* field;
        std::unique_ptr<HDBPreparedCalc> calculation;
        bool indexed;
    };

    void Prepare(HObject* inner) {
        HDBCalculators& calculators = HDBCalculatorSlot::Require();
        for (int32_t id : m_ids) {
            HDBField* field = GetFieldById(inner, id);
            if (field == nullptr) continue;
            const FieldType type = field->GetType();
            if (type != FieldType::kCalc && type != FieldType::kTimeCalc) continue;
            m_fields.push_back({id, field, calculators.Prepare(inner, *field), HasFieldIndex(field)});
        }
        m_prepared = true;
    }

    const std::vector<int32_t>& m_ids;
    std::vector<Field> m_fields;
    bool m_prepared = false;
};

}  // namespace

void FillCalculatedField(const HDBLibraryAccess& library, int32_t fid) {
    HDBCalculatorSlot::Require();
    HDBWalkRun run;
    run.kind = kCalcFillRun;
    run.fid = fid;
    // A fill stopped part way goes on after the last record it reached.
    ContinueWalkRun(library.fetchInner(), run);
    const std::vector<int32_t> ids{fid};
    HRecomputation recomputation(ids);
    int32_t done = run.count;
    WalkRecordsFrom(
        library, run.last + 1,
        [&](HObject* inner, HObject* object) {
            recomputation.Apply(inner, object);
            ++done;
        },
        [&](HObject* inner, int32_t last) {
            run.last = last;
            run.count = done;
            MarkWalkRun(inner, run);
            // The prepared definitions point into the store's objects, which the flush drops.
            recomputation.Forget();
        });
    EndWalkRun(library.fetchInner(), run);
}

void RecomputeDependentCalcFields(HObject* inner, HObject* object, const std::vector<int32_t>& ids) {
    if (AsRecord(object) == nullptr) return;
    HRecomputation(ids).Apply(inner, object);
}

int32_t RecalculateFields(const HDBLibraryAccess& library, const std::vector<int32_t>& ids) {
    HDBCalculatorSlot::Require();
    HRecomputation recomputation(ids);
    // The prepared definitions point into the store's objects, which the flush drops.
    const HDBLibraryAccess batches{[&] {
                                       recomputation.Forget();
                                       library.flush();
                                   },
                                   library.fetchInner};
    return WalkRecordsInBatches(batches,
                                [&](HObject* inner, HObject* object) { recomputation.Apply(inner, object); });
}

namespace {

// The calculated fields that follow field fid, without it.
std::vector<int32_t> DependentCalcFields(HObject* inner, int32_t fid) {
    std::vector<int32_t> dependents{fid};
    CollectDependentCalcFields(inner->GetObject("Fields"), fid, dependents);
    dependents.erase(dependents.begin());
    return dependents;
}

// The change once checked and marked. Every step may be run again over what an earlier run left:
// a value already of the new type is kept as it is, the type is set once every value is, and the
// dependents and the index are made anew.
void CarryOutTypeChange(const HDBLibraryAccess& library, int32_t fid, FieldType oldType, FieldType newType,
                        TimeKind oldKind, const std::vector<int32_t>& dependents) {
    HDBField* field = ChangedFieldOrRaise(library.fetchInner(), fid);
    if (field->GetType() != newType) {
        // Every change to a link checks the addresses, also where the text itself stays as it is.
        if (TypeChangeNeedsConversion(oldType, newType) || (newType == FieldType::kURL && oldType != FieldType::kURL))
            ConvertFieldValues(library, fid, oldType, newType, oldKind);
        field = ChangedFieldOrRaise(library.fetchInner(), fid);
        field->SetProperty("Type", FieldTypeName(newType));
    }
    const bool sorted = field->GetProperty("Sort").AsInt() != 0;
    if (!dependents.empty()) RecalculateFields(library, dependents);
    UpdateFieldSortIndex(library, fid, sorted, oldType);
    field = ChangedFieldOrRaise(library.fetchInner(), fid);
    field->RemoveProperty(kTypeChanging);
    field->RemoveProperty(kTypeChangingFrom);
}

}  // namespace

void ChangeFieldType(const HDBLibraryAccess& library, int32_t fid, FieldType newType,
                     std::span<const HDBTypeChangeCheck> checks) {
    // Every check first: nothing below may be written by a change that is refused.
    HObject* inner = library.fetchInner();
    HDBField* field = ChangedFieldOrRaise(inner, fid);
    // A change that stopped part way has its values half converted: it is ended on its own
    // (FinishFieldTypeChange) before another can be checked against the type it leaves.
    if (!field->GetProperty(kTypeChanging).IsEmpty()) throw HServerException(HErrorCode::kTypeChangeStopped);
    const FieldType oldType = field->GetType();
    const char* newName = FieldTypeName(newType);
    auto* offered = dynamic_cast<HDBChangableTypes*>(field->GetObject("ChangableTypes"));
    if (newName == nullptr || offered == nullptr || offered->Find(TextValue(newName)) < 0)
        throw HServerException(HErrorCode::kFieldTypeUnknown);
    const std::vector<int32_t> dependents = DependentCalcFields(inner, fid);
    if (!dependents.empty()) {
        HDBCalculators& calculators = HDBCalculatorSlot::Require();
        for (int32_t id : dependents) calculators.CheckEvaluable(inner, *ChangedFieldOrRaise(inner, id));
    }
    for (const HDBTypeChangeCheck& check : checks) check(inner, *field, newType);
    const TimeKind oldKind = GetFieldTimeKind(inner, *field);

    field->SetProperty(kTypeChanging, newName);
    field->SetProperty(kTypeChangingFrom, FieldTypeName(oldType));
    CarryOutTypeChange(library, fid, oldType, newType, oldKind, dependents);
}

bool FinishFieldTypeChange(const HDBLibraryAccess& library, int32_t fid) {
    HObject* inner = library.fetchInner();
    HDBField* field = ChangedFieldOrRaise(inner, fid);
    const FieldType newType = FieldTypeFromName(field->GetProperty(kTypeChanging).AsString());
    FieldType oldType = FieldTypeFromName(field->GetProperty(kTypeChangingFrom).AsString());
    if (newType == FieldType::kNone) return false;
    if (oldType == FieldType::kNone) oldType = field->GetType();
    const TimeKind oldKind = GetFieldTimeKind(inner, *field);
    CarryOutTypeChange(library, fid, oldType, newType, oldKind, DependentCalcFields(inner, fid));
    return true;
}