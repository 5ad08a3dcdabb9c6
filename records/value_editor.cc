// The value editor protocol's entry points and the factory of the form-input editors.
#include "records/value_editor.h"

#include "model/fields.h"
#include "objstore/record.h"
#include "tktools/exceptions.h"

HDBRecordValueEditor::HDBRecordValueEditor(HDBField* field) : m_field(field) {}

HDBRecordValueEditor::~HDBRecordValueEditor() = default;

int32_t HDBRecordValueEditor::GetFieldId() const { return static_cast<int32_t>(m_field->GetID()); }

void HDBRecordValueEditor::Apply(HRecord*, int32_t) {}
int32_t HDBRecordValueEditor::Update(HRecord*, int32_t) { return 0; }
void HDBRecordValueEditor::Reuse(HRecord*, HRecord*, int32_t) {}
void HDBRecordValueEditor::Delete(HRecord*) {}
void HDBRecordValueEditor::SetFromInputOnAdd(HRecord* record) { SetFromInput(record); }
void HDBRecordValueEditor::SetFromInputOnUpdate(HRecord* record) { SetFromInput(record); }
void HDBRecordValueEditor::SetFromInputOnReuse(HRecord* record, HRecord*) { SetFromInput(record); }
void HDBRecordValueEditor::CopyValue(HRecord*, HRecord*) {}
void HDBRecordValueEditor::LoadOldValue(HRecord*) {}
const HValue& HDBRecordValueEditor::GetOldValue() { return m_oldValue; }
int32_t HDBRecordValueEditor::HasChanged(HRecord*) { return 0; }

namespace {

// Stands in until the per-type editors are in.
class HStubValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    void SetFromInput(HRecord*) override {}
    void SetDefault(HRecord*) override {}
};

}  // namespace

std::unique_ptr<HDBRecordValueEditor> CreateTolvaRecordValueEditor(HDBField* field, HRequest&) {
    return std::make_unique<HStubValueEditor>(field);
}
