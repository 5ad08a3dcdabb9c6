// The field operations that reach what is built on the fields: the calculation order and the
// recalculation it starts, the related field of a relation, a field's index entries and the
// form views of a new field. They are kept out of model/fields.cc so that the field entity
// includes none of the features above it.
#include <algorithm>
#include <vector>

#include "model/application_classes.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_store.h"
#include "model/record_indexes.h"
#include "model/relations.h"
#include "model/type_change.h"
#include "objstore/object_lookups.h"
#include "script/script.h"
#include "tktools/exceptions.h"

namespace {

// The error page names both fields of the refused order; without a request there is nobody to
// show them to.
void NameRefusedOrder(HCollection& fields, const HDBCalcOrderBreak& refused) {
    HScript& script = GetScript();
    if (script.m_server == nullptr) return;
    auto nameOf = [&](int32_t fid) {
        HObject* field = fields.GetByID(fid);
        return TextValue(field != nullptr ? field->GetProperty("Name").AsString() : "");
    };
    script.SetTemplateVariable("CalcFieldName", nameOf(refused.calcFid));
    script.SetTemplateVariable("OperandFieldName", nameOf(refused.operandFid));
}

}  // namespace

bool HDBFields::Reorder(const HDWordArray& ids) {
    if (ids.GetSize() == 0) return false;
    std::vector<uint32_t> former;
    for (Node* p = m_items.GetHeadPosition(); p; p = p->next) former.push_back(m_items.GetAt(p)->GetID());
    // The order the list's own reordering would make, checked before it is made.
    std::vector<uint32_t> order = former;
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        auto at = std::find(order.begin(), order.end(), ids.GetAt(i));
        if (at != order.end()) std::rotate(at, at + 1, order.end());
    }
    const std::vector<HDBCalcOrderBreak> breaks = FindCalcOrderBreaks(this, order);
    if (!breaks.empty()) {
        NameRefusedOrder(*this, breaks.front());
        throw HServerException(HErrorCode::kCalcFieldBeforeOperand);
    }
    HContainerList::Reorder(ids);
    const std::vector<int32_t> usable = CalcFieldsMadeUsable(this, former);
    HObject* inner = GetOwningInner(this);
    // A list outside its store's content root has no records to recompute.
    if (usable.empty() || inner == nullptr || inner->GetObject("Fields") != this) return true;
    // The walk may commit the store, which drops this list: nothing of it is used afterwards.
    RecalculateFields(StoreAccessOf(inner), usable);
    return true;
}

HDBField* HDBField::GetRelatedField() {
    auto* relation = dynamic_cast<HDBFieldRelation*>(GetLookupRelation());
    if (relation == nullptr || !relation->IsValid()) return nullptr;
    return GetFieldById(relation->GetRelatedInner(), HTarget::GetProperty("RFID").AsInt());
}

void HDBField::UpdateIndexEntry(HObject* record, const HValue& oldValue) {
    if (HasIndex()) UpdateFieldIndex(OwningInner(), this, record, oldValue, false);
}

void HDBField::AddIndexEntry(HObject* record) {
    if (HasIndex()) UpdateFieldIndex(OwningInner(), this, record, HValue(), true);
}

void HDBField::RemoveRecordFromIndex(HObject* record) {
    if (HasIndex()) RemoveFromFieldIndex(OwningInner(), this, record);
}

HDBField* CreateField(HObject* inner, FieldType type, bool necessary) {
    // Checked before anything is made, so that a refused type leaves no field without one.
    const char* typeName = FieldTypeName(type);
    if (typeName == nullptr) throw HServerException(HErrorCode::kFieldTypeUnknown);
    HObject* list = GetChildObject(inner, "Fields", kKindCollection, HDBFields::kClassTag);
    HPersist* stored = AsPersist(list);
    if (stored == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HCollection* fields = AsCollection(list);
    auto* field = dynamic_cast<HDBField*>(CreateApplicationObject(stored->GetDatabase(), HDBField::kClassTag));
    if (field == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    if (!fields->AddTail(field)) throw HServerException(HErrorCode::kObjectNotCreated);
    field->SetProperty("Type", typeName);
    AddFieldToAllFormViews(inner, field->GetID(), necessary);
    return field;
}
