// The value editors of a record copy: the copy rule of each destination type.
#include "records/copy_value_editors.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/records.h"
#include "objstore/record.h"
#include "records/value_converters.h"

// Fills one destination field of a new record from one source field, record by record. The caller
// sets the source record before each Apply, which runs the copy rule of the destination's type and
// then indexes the field. The type editors read the source through the pair's converter in
// GetSourceValue, and either store a value in the destination's own form or hand over to Drop. The
// counts are a shared reference, so all the editors given the same object add to one run's totals.
HDBCopierRecordValueEditor::HDBCopierRecordValueEditor(HDBCopyRunCounts& counts, HDBField* destination,
                                                       HDBField* source, HDBValueConverterFactory& factory)
    : HDBRecordValueEditor(destination),
      m_counts(counts),
      m_sourceField(source),
      m_converter(factory.CreateConverter(source, destination)) {}

void HDBCopierRecordValueEditor::Apply(HRecord* record, int32_t) {
    SetFromInputOnAdd(record);
    // The index call gets only the record, so the value has to be stored or removed before it.
    m_field->AddIndexEntry(record);
}

int32_t HDBCopierRecordValueEditor::SourceFieldId() const { return static_cast<int32_t>(m_sourceField->GetID()); }

// Looks at the raw value, so that Drop can tell a value lost in conversion from one that was never
// there.
bool HDBCopierRecordValueEditor::HasSourceValue() {
    return m_sourceRecord != nullptr && !m_sourceRecord->GetValue(SourceFieldId()).IsEmpty();
}

const HValue& HDBCopierRecordValueEditor::GetSourceValue() {
    if (m_sourceRecord == nullptr) return HValue::Empty();
    return m_converter.Convert(m_sourceRecord->GetValue(SourceFieldId()));
}

// Removes in every case but counts only a real loss: an empty source field adds nothing, a source
// text the destination cannot take adds 1.
void HDBCopierRecordValueEditor::Drop(HRecord* record) {
    record->RemoveValue(GetFieldId());
    if (HasSourceValue()) ++m_counts.dropped;
}

// ---- String family

void HDBCopierRecordStringValueEditor::SetFromInput(HRecord* record) {
    const HValue& value = GetSourceValue();
    const HString text(value.IsEmpty() ? "" : value.AsString());
    // Tested after conversion, so a source value that converts to an empty text counts as dropped.
    if (text.IsEmpty())
        Drop(record);
    else
        record->SetValue(GetFieldId(), TextValue(text.GetText()));
    // Text destinations go on from here even when the value was just dropped.
    if (m_field->GetType() != FieldType::kText) return;
    // Rich text is markup only where a Text field kept it so; from any other source it goes.
    HRecord* richSource = GetSourceField()->GetType() == FieldType::kText ? GetSourceRecord() : nullptr;
    CopyLookupRichEdit(record, *m_field, richSource, *GetSourceField());
}

// ---- URL

HString HDBCopierRecordURLValueEditor::GetSourceAlias() {
    if (GetSourceRecord() == nullptr) return HString("");
    // The alias is read straight from the hidden value and does not pass through the converter.
    const HValue& alias = GetHiddenValue(GetSourceRecord(), SourceFieldId());
    return HString(alias.IsEmpty() ? "" : alias.AsString());
}

void HDBCopierRecordURLValueEditor::SetFromInput(HRecord* record) {
    const HValue& value = GetSourceValue();
    // An empty link ends in Drop whichever way this check answers, since the string rule drops
    // empty text too.
    if (IsAllowedUrlScheme(value.IsEmpty() ? "" : value.AsString(), true))
        HDBCopierRecordStringValueEditor::SetFromInput(record);
    else
        Drop(record);
    const HString alias = GetSourceAlias();
    if (alias.IsEmpty()) {
        // Removed rather than skipped, so no earlier alias stays on the record.
        RemoveHiddenValue(record, GetFieldId());
    } else {
        HValue hidden;
        hidden = alias;
        SetHiddenValue(record, GetFieldId(), hidden);
    }
}

// ---- File

void HDBCopierRecordFileValueEditor::SetFromInput(HRecord* record) {
    // Must run first: it stores the name that the check below reads back from the record.
    HDBCopierRecordStringValueEditor::SetFromInput(record);
    HRecord* source = GetSourceRecord();
    // A file without a name would lie in the destination's folder with no value naming it.
    if (source == nullptr || record->GetValue(GetFieldId()).IsEmpty()) return;
    if (!AttachmentExists(source, SourceFieldId())) return;
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, so an unreadable size does
    // not stop the run.
    const auto bytes = std::filesystem::file_size(RecordAttachmentPath(source, SourceFieldId()), error);
    QueueAttachmentCopy(record, GetFieldId(), source, SourceFieldId());
    ++GetCounts().files;
    // On failure file_size returns the largest unsigned value, which as int64_t is -1 and would
    // take a byte off the total. The file itself is counted either way.
    if (!error) GetCounts().bytes += static_cast<int64_t>(bytes);
}

// ---- Number

void HDBCopierRecordNumberValueEditor::SetFromInput(HRecord* record) {
    double number = 0;
    // An infinity or NaN is no number a field can show or compare.
    if (!ValueToNumber(GetSourceValue(), kAnyInputDecimals, number) || !std::isfinite(number)) {
        Drop(record);
        return;
    }
    // More decimals than the destination keeps are rounded, as its viewer would show them.
    HValue value;
    // With a "Decimal" of 2, 3.14159 is stored as 3.14.
    value.SetDouble(RoundToDecimals(number, m_field->GetProperty("Decimal").AsInt(), false));
    record->SetValue(GetFieldId(), value);
}

// ---- Boolean

void HDBCopierRecordBooleanValueEditor::SetFromInput(HRecord* record) {
    // Removes without Drop, so this editor adds nothing to the dropped count.
    if (GetSourceValue().IsEmpty())
        record->RemoveValue(GetFieldId());
    else
        record->SetValue(GetFieldId(), LongValue(1));
}

// ---- Time span

void HDBCopierRecordTimeSpanValueEditor::SetFromInput(HRecord* record) {
    const HValue& value = GetSourceValue();
    // The type tested is that of the converted value, so the converter decides which sources can
    // arrive as seconds.
    if (value.GetType() == kValueLong)
        record->SetValue(GetFieldId(), LongValue(value.AsInt()));
    else
        Drop(record);
}

// ---- Date, time, date-time

void HDBCopierRecordDateTimeBaseValueEditor::SetFromInput(HRecord* record) {
    const HValue& value = GetSourceValue();
    if (value.IsEmpty() || IsInvalidValue(value))
        Drop(record);
    else
        record->SetValue(GetFieldId(), value);
}

// The type is checked before AsDate is read. A date-time is invalid here even if its date part is
// good.
int32_t HDBCopierRecordDateValueEditor::IsInvalidValue(const HValue& value) {
    return value.GetType() == kValueDate && value.AsDate().IsValidDate() ? 0 : 1;
}

int32_t HDBCopierRecordTimeValueEditor::IsInvalidValue(const HValue& value) {
    return value.GetType() == kValueTime && value.AsTime().IsValid() ? 0 : 1;
}

int32_t HDBCopierRecordDateTimeValueEditor::IsInvalidValue(const HValue& value) {
    return value.GetType() == kValueDateTime && value.AsDateTime().IsValid() ? 0 : 1;
}
