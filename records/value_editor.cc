// The value editor protocol's entry points: where a value comes from (input, default, source
// record) and the field index kept in step.
#include "records/value_editor.h"

#include "model/field_codec.h"
#include "model/fields.h"
#include "objstore/record.h"

// Takes one field of a record through add, update, reuse and delete, choosing between form input,
// default and source value. The entry points call virtual steps that the type editors override,
// then bring the field's index in line. Order matters in Update: the old value must be loaded
// before the record is written, because the change test and the index move both need it.
HDBRecordValueEditor::HDBRecordValueEditor(HDBField* field) : m_field(field) {}

HDBRecordValueEditor::~HDBRecordValueEditor() = default;

int32_t HDBRecordValueEditor::GetFieldId() const { return static_cast<int32_t>(m_field->GetID()); }

void HDBRecordValueEditor::Apply(HRecord* record, int32_t onForm) {
    // Only 1 counts as on the form here; Update skips only 0.
    if (m_field->IsWritable() && onForm == 1)
        SetFromInputOnAdd(record);
    else
        SetDefault(record);
    // The index call receives no value, so the record must hold its final one by now.
    m_field->AddIndexEntry(record);
}

int32_t HDBRecordValueEditor::Update(HRecord* record, int32_t onForm) {
    LoadOldValue(record);
    if (!m_field->IsWritable() || onForm == 0) return 0;
    SetFromInputOnUpdate(record);
    // An input equal to the old value leaves the index entry alone.
    if (!HasChanged(record)) return 0;
    m_field->UpdateIndexEntry(record, m_oldValue);
    return 1;
}

void HDBRecordValueEditor::Reuse(HRecord* record, HRecord* source, int32_t onForm) {
    if (m_field->IsWritable() && onForm == 1)
        SetFromInputOnReuse(record, source);
    else if (m_field->GetProperty("NotReuse").IsEmpty())
        CopyValue(record, source);
    else
        SetDefault(record);
    m_field->AddIndexEntry(record);
}

void HDBRecordValueEditor::Delete(HRecord* record) { m_field->RemoveRecordFromIndex(record); }

void HDBRecordValueEditor::SetFromInputOnAdd(HRecord* record) { SetFromInput(record); }

void HDBRecordValueEditor::SetFromInputOnUpdate(HRecord* record) { SetFromInput(record); }

void HDBRecordValueEditor::SetFromInputOnReuse(HRecord* record, HRecord*) { SetFromInput(record); }

void HDBRecordValueEditor::CopyValue(HRecord* record, HRecord* source) {
    // Setting the empty value removes it, so an absent value stays absent.
    record->SetValue(GetFieldId(), source->GetValue(GetFieldId()));
}

void HDBRecordValueEditor::LoadOldValue(HRecord* record) { m_oldValue = record->GetValue(GetFieldId()); }

const HValue& HDBRecordValueEditor::GetOldValue() { return m_oldValue; }

int32_t HDBRecordValueEditor::HasChanged(HRecord* record) {
    // Both sides are compared under the same field, so its type decides what counts as equal.
    return CompareFieldValues(m_oldValue, *m_field, record->GetValue(GetFieldId()), *m_field) != 0 ? 1 : 0;
}
