// The field pages' three flows: add, change and delete a field, with the recomputation and
// index upkeep each needs.
#include "model/field_changes.h"

#include <vector>

#include "model/field_params.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/type_change.h"
#include "model/views.h"
#include "objstore/dispatch.h"
#include "tktools/exceptions.h"

namespace {

using T = FieldType;

bool IsCalculated(T type) { return type == T::kCalc || type == T::kTimeCalc; }

// The types whose values a calculation reads.
bool IsOperandType(T type) {
    return type == T::kNumber || type == T::kDate || type == T::kTime || type == T::kDateTime || type == T::kTimeSpan;
}

HDBField& FieldOrRaise(HObject* inner, int32_t fid) {
    HDBField* field = GetFieldById(inner, fid);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return *field;
}

int32_t Id(HDBField& field) { return static_cast<int32_t>(field.GetID()); }

// The calculated fields after fid that use it, directly or through one another.
std::vector<int32_t> DependentsOf(HObject* inner, int32_t fid) {
    std::vector<int32_t> ids{fid};
    CollectDependentCalcFields(inner->GetObject("Fields"), fid, ids);
    ids.erase(ids.begin());
    return ids;
}

}  // namespace

int32_t AddFieldFromParams(int32_t library, const HDBFieldSettings& settings) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    const T type = FieldTypeFromName(settings.typeName.c_str());
    if (type == T::kNone) throw HServerException(HErrorCode::kFieldTypeUnknown);
    HDBField* field = CreateFieldInDatabase(library, type, settings.necessary.AsInt() != 0);
    const int32_t fid = Id(*field);
    SetFieldFromParams(library, inner->GetObject("Fields"), *field, static_cast<int32_t>(type), settings);

    const bool sort = settings.sort;
    const HDBLibraryAccess access = LibraryAccessOf(library);
    if (IsCalculated(type)) {
        FillCalculatedField(LibraryAccessLettingOthersIn(library), fid);
        ApplyFieldSortFlags(access, {fid}, sort);
    } else {
        if (type == T::kNumbering && settings.setExist) NumberExistingRecords(access, fid);
        UpdateFieldSortIndex(access, fid, sort, type);
    }
    return fid;
}

void UpdateFieldFromParams(int32_t library, int32_t fid, const HDBFieldSettings& settings) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBField* field = &FieldOrRaise(inner, fid);
    // A field whose type change stopped part way holds values of both types: settings of either
    // would be wrong for half of them. The change is ended on the index check first.
    if (!field->GetProperty(kTypeChanging).IsEmpty()) throw HServerException(HErrorCode::kTypeChangeStopped);
    StampMTime(inner);
    T oldType = field->GetType();
    if (oldType == T::kNone) oldType = T::kString;
    const bool wasNecessary = !field->GetProperty("Necessary").IsEmpty();

    T newType = oldType;
    if (!settings.typeName.empty()) {
        const T named = FieldTypeFromName(settings.typeName.c_str());
        if (named != T::kNone) newType = named;
    }
    const HDBLibraryAccess access = LibraryAccessOf(library);
    const bool changed = newType != oldType;
    if (changed) {
        // The new settings are checked with the type change's own checks, before its first
        // commit: a refused setting must not leave the values converted.
        const HDBTypeChangeCheck checks[] = {
            [&](HObject* in, HDBField& f, T type) {
                CheckFieldFromParams(library, in->GetObject("Fields"), f, static_cast<int32_t>(type), settings);
            },
            // Values the change would empty or alter go only once the manager has seen them and
            // confirmed the change to this very type.
            [&](HObject* in, HDBField&, T type) {
                const char* name = FieldTypeName(type);
                if (name != nullptr && IsName(settings.confirmType.c_str(), name)) return;
                if (FindTypeChangeLosses(in, fid, type, 0, nullptr) > 0)
                    throw HServerException(HErrorCode::kTypeChangeNotConfirmed);
            }};
        ChangeFieldType(access, fid, newType, checks);
        inner = GetDatabaseInner(library, false);
        field = &FieldOrRaise(inner, fid);
    }
    if (!wasNecessary && !settings.necessary.IsEmpty())
        AddFieldToAllFormViews(inner, static_cast<uint32_t>(fid), true);
    SetFieldFromParams(library, inner->GetObject("Fields"), *field, static_cast<int32_t>(newType), settings);
    const bool sort = settings.sort;

    const bool recompute = IsCalculated(oldType) || IsCalculated(newType) ||
                           (changed && (IsOperandType(oldType) || IsOperandType(newType)));
    if (!recompute) {
        if (oldType == T::kNumbering && settings.setExist) NumberExistingRecords(access, fid);
        UpdateFieldSortIndex(access, fid, sort, oldType);
        return;
    }
    std::vector<int32_t> ids = DependentsOf(inner, fid);
    if (IsCalculated(newType)) ids.insert(ids.begin(), fid);
    if (!ids.empty()) RecalculateFields(LibraryAccessLettingOthersIn(library), ids);
    if (IsCalculated(newType)) {
        ApplyFieldSortFlags(access, ids, sort);
    } else {
        // The dependents keep their own "Sort": their indexes followed the recomputation, and
        // turning each one's sorting over on every change of an operand would lose it.
        UpdateFieldSortIndex(access, fid, sort, oldType);
    }
}

void DeleteField(int32_t library, int32_t fid) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HDBField& field = FieldOrRaise(inner, fid);
    const T type = field.GetType();
    const std::vector<int32_t> dependents =
        IsCalculated(type) || IsOperandType(type) ? DependentsOf(inner, fid) : std::vector<int32_t>{};

    AsCollection(inner->GetObject("Fields"))->RemoveByID(fid);
    RemoveFieldFromViews(library, fid);
    RemoveFieldFromFormViews(library, static_cast<uint32_t>(fid));
    if (type == T::kFile) HDBLibraryServices::Require().QueueFieldAttachmentFolderRemoval(library, fid);
    RemoveFieldCreatorCopies(inner, fid);
    if (!dependents.empty()) RecalculateFields(LibraryAccessLettingOthersIn(library), dependents);
}
