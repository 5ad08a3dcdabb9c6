// The value editors' rules by field type.
#include "records/value_editors.h"

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/system_users.h"
#include "model/user_directory.h"
#include "objstore/record.h"
#include "query/calculators.h"
#include "tktools/exceptions.h"

namespace {

// Holds the rules by which each field type turns an input or a default into what the record keeps.
// The input steps fetch the raw value through a virtual getter, check it, then store or remove it,
// and report a refused input by throwing. The URL editor carries a second, hidden value through
// the same steps. The calculation and numbering editors override the entry points themselves, so
// they must also keep the field's index in step on their own.
bool IsNumberValue(const HValue& value) { return value.GetType() == kValueLong || value.GetType() == kValueDouble; }

// The Date, Time and DateTime defaults all take their part from this one source instead of asking
// a clock themselves.
const HDateTime& RequestMoment() {
    return HDBLibraryServices::Require().GetRequestDateTime();
}

}  // namespace

// ---- String family

const char* HDBRecordStringValueEditor::InputText() {
    const HString* text = GetInputText();
    return text != nullptr ? text->GetText() : "";
}

void HDBRecordStringValueEditor::SetFromInput(HRecord* record) {
    const char* text = InputText();
    // This check comes before the first write, so a refused empty input leaves both the hidden and
    // the visible value as they were.
    if (m_field->IsNecessary() && *text == '\0') throw HServerException(HErrorCode::kNameEmpty);
    const HString* rich = GetRichText();
    // Rich text is kept only when all three conditions hold. In every other case the hidden value
    // is removed, or a rich text from an earlier edit would stay beside a plain text it no longer
    // belongs to.
    if (m_field->GetType() == FieldType::kText && IsRichEdit() != 0 && rich != nullptr) {
        HValue hidden;
        hidden = *rich;
        SetHiddenValue(record, GetFieldId(), hidden);
    } else {
        RemoveHiddenValue(record, GetFieldId());
    }
    record->SetValue(GetFieldId(), TextValue(text));
}

void HDBRecordStringValueEditor::SetDefault(HRecord* record) {
    const HValue& fallback = m_field->GetProperty("Default");
    if (fallback.GetType() == kValueString)
        record->SetValue(GetFieldId(), fallback);
    else
        record->SetValue(GetFieldId(), TextValue(fallback.IsEmpty() ? "" : fallback.AsString()));
}

// ---- URL

bool HDBRecordURLValueEditor::UsesAlias() { return m_field->GetProperty("Alias").AsInt() != 0; }

void HDBRecordURLValueEditor::SetFromInput(HRecord* record) {
    if (!IsAllowedUrlScheme(InputText(), true)) throw HServerException(HErrorCode::kRecordUrlSchemeNotAllowed);
    // The base step must run before the alias is written: for a field that is not of type Text it
    // removes the hidden value, which is where the alias lives. In the reverse order the new alias
    // would be lost.
    HDBRecordStringValueEditor::SetFromInput(record);
    const HString* alias = GetAliasText();
    if (alias != nullptr && !alias->IsEmpty()) {
        HValue hidden;
        hidden = *alias;
        SetHiddenValue(record, GetFieldId(), hidden);
    } else {
        RemoveHiddenValue(record, GetFieldId());
    }
}

void HDBRecordURLValueEditor::SetDefault(HRecord* record) {
    HDBRecordStringValueEditor::SetDefault(record);
    // With "Alias" off, the default link is written and the hidden value is not touched.
    if (!UsesAlias()) return;
    const HValue& alias = m_field->GetProperty("DefaultAlias");
    if (alias.IsEmpty())
        RemoveHiddenValue(record, GetFieldId());
    else
        SetHiddenValue(record, GetFieldId(), alias);
}

void HDBRecordURLValueEditor::CopyValue(HRecord* record, HRecord* source) {
    HDBRecordValueEditor::CopyValue(record, source);
    if (!UsesAlias()) return;
    const HValue& alias = GetHiddenValue(source, GetFieldId());
    // An empty source alias writes nothing, so whatever hidden value the target record has stays.
    if (!alias.IsEmpty()) SetHiddenValue(record, GetFieldId(), alias);
}

void HDBRecordURLValueEditor::LoadOldValue(HRecord* record) {
    HDBRecordValueEditor::LoadOldValue(record);
    const HValue& alias = GetHiddenValue(record, GetFieldId());
    // The alias is kept as text beside the base's old value, because the input step overwrites or
    // removes the hidden value before HasChanged compares it. An absent alias counts as an empty
    // text on both sides of that comparison.
    m_oldAlias = UsesAlias() && !alias.IsEmpty() ? alias.AsString() : "";
}

int32_t HDBRecordURLValueEditor::HasChanged(HRecord* record) {
    if (HDBRecordValueEditor::HasChanged(record)) return 1;
    if (!UsesAlias()) return 0;
    const HValue& alias = GetHiddenValue(record, GetFieldId());
    // An edit of the alias alone must count as a change, or Update would skip the index. A change
    // of case alone does not: "Home" to "HOME" answers 0, although the input step has already
    // stored the new spelling.
    return m_oldAlias.CompareNoCase(alias.IsEmpty() ? "" : alias.AsString()) != 0 ? 1 : 0;
}

// ---- User

void HDBRecordUserValueEditor::SetDefault(HRecord* record) {
    // A definition older than the last user-data connection may name users of another table.
    if (!IsCurrentSinceConnect(m_field)) return;
    // "Default" has two forms: the word "login" in any case stands for the current user, and
    // anything else is read as a numeric user id, where 0 means no default.
    const HValue& fallback = m_field->GetProperty("Default");
    HObject* user = nullptr;
    if (fallback.GetType() == kValueString && StrCompareNoCase(fallback.AsString(), "login") == 0) {
        HDBUserDirectory* directory = HDBUserDirectory::Get();
        HObject* login = directory != nullptr ? directory->GetCurrentUser() : nullptr;
        // The current user becomes the default only when the field's own user list accepts them;
        // otherwise the record gets no value here.
        if (login != nullptr && FieldUIDsContainUser(*m_field, login)) user = login;
    } else if (const int32_t uid = fallback.AsInt(); uid != 0) {
        user = HDBUserTable::FindUserById(uid);
    }
    // The record keeps the user's name, not the id. When no user was found, nothing is written.
    if (user != nullptr) record->SetValue(GetFieldId(), TextValue(user->GetProperty("Name").AsString()));
}

// ---- Image

void HDBRecordImageValueEditor::SetFromInput(HRecord* record) {
    const char* text = InputText();
    // An empty address skips both checks, so the string rules below decide whether the field may
    // be empty.
    if (*text != '\0') {
        // The address is shown as an image source: a script scheme must not pass on its extension.
        if (!IsAllowedUrlScheme(text, true)) throw HServerException(HErrorCode::kRecordUrlSchemeNotAllowed);
        m_field->CheckFileExtension(text);
    }
    HDBRecordStringValueEditor::SetFromInput(record);
}

// ---- Number

void HDBRecordNumberValueEditor::SetFromInput(HRecord* record) {
    const HValue& input = GetInputValue();
    // Emptiness is settled before the number is read, so a blank input removes the value and is
    // never stored as 0.
    if (input.IsEmpty()) {
        if (m_field->IsNecessary()) throw HServerException(HErrorCode::kNameEmpty);
        record->RemoveValue(GetFieldId());
        return;
    }
    double number = 0;
    if (!ValueToNumber(input, m_field->GetProperty("Decimal").AsInt(), number))
        throw HServerException(HErrorCode::kNumberInputInvalid);
    const HValue& low = m_field->GetProperty("Min");
    const HValue& high = m_field->GetProperty("Max");
    // Both bounds are inclusive, and a bound that is not a number sets no limit. With "Min" 10, an
    // input of 10 passes because 10 > 10 is false, while 9.5 raises the error.
    if (IsNumberValue(low) && low.AsDouble() > number) throw HServerException(HErrorCode::kNumberInputInvalid);
    if (IsNumberValue(high) && high.AsDouble() < number) throw HServerException(HErrorCode::kNumberInputInvalid);
    HValue value;
    value.SetDouble(number);
    record->SetValue(GetFieldId(), value);
}

void HDBRecordNumberValueEditor::SetDefault(HRecord* record) {
    const HValue& fallback = m_field->GetProperty("Default");
    if (fallback.GetType() != kValueDouble) return;
    record->SetValue(GetFieldId(), fallback);
}

// ---- Boolean

void HDBRecordBooleanValueEditor::SetFromInput(HRecord* record) {
    // False is kept as the absence of a value, so code that reads the record finds either 1 or
    // nothing, not a stored 0.
    if (GetInputFlag() != 0)
        record->SetValue(GetFieldId(), LongValue(1));
    else
        record->RemoveValue(GetFieldId());
}

void HDBRecordBooleanValueEditor::SetDefault(HRecord* record) {
    if (m_field->GetProperty("Default").AsInt() != 0)
        record->SetValue(GetFieldId(), LongValue(1));
    else
        record->RemoveValue(GetFieldId());
}

// ---- Date, time, date-time

void HDBRecordDateTimeBaseValueEditor::SetFromInput(HRecord* record) {
    const HValue input = GetInputValue();
    // CheckValue runs only on an input that is not empty. It throws for an invalid moment and
    // answers 1 for the unset marker, which is then handled like an empty input.
    if (input.IsEmpty() || CheckValue(input) == 1) {
        if (m_field->IsNecessary()) throw HServerException(HErrorCode::kNameEmpty);
        record->RemoveValue(GetFieldId());
        return;
    }
    record->SetValue(GetFieldId(), input);
}

void HDBRecordDateTimeBaseValueEditor::SetDefault(HRecord* record) {
    if (m_field->GetProperty("Current").AsInt() != 0) record->SetValue(GetFieldId(), CurrentValue());
}

int32_t HDBRecordDateValueEditor::CheckValue(const HValue& value) { return CheckDateValue(value); }

HValue HDBRecordDateValueEditor::CurrentValue() {
    HValue value;
    value.SetDate(RequestMoment().date);
    return value;
}

int32_t HDBRecordTimeValueEditor::CheckValue(const HValue& value) { return CheckTimeValue(value); }

HValue HDBRecordTimeValueEditor::CurrentValue() {
    HValue value;
    value.SetTime(RequestMoment().time);
    return value;
}

int32_t HDBRecordDateTimeValueEditor::CheckValue(const HValue& value) { return CheckDateTimeValue(value); }

HValue HDBRecordDateTimeValueEditor::CurrentValue() {
    HValue value;
    value.SetDateTime(RequestMoment());
    return value;
}

// ---- Time span

void HDBRecordTimeSpanValueEditor::SetFromInput(HRecord* record) {
    // The getters are listed from days to seconds because the same index also picks the setting
    // and the factor in kTimeSpanUnits. Changing one order without the other would multiply an
    // input by the wrong unit.
    const HString* (HDBRecordTimeSpanValueEditor::*inputs[4])() = {
        &HDBRecordTimeSpanValueEditor::GetDaysInput, &HDBRecordTimeSpanValueEditor::GetHoursInput,
        &HDBRecordTimeSpanValueEditor::GetMinutesInput, &HDBRecordTimeSpanValueEditor::GetSecondsInput};
    int32_t total = 0;
    bool given = false;
    for (int32_t i = 0; i < 4; ++i) {
        // A unit that is switched off is passed over before its input is read, so it can neither
        // add to the total nor fail the required check.
        if (m_field->GetProperty(kTimeSpanUnits[i].setting).AsInt() == 0) continue;
        const HString* input = (this->*inputs[i])();
        if (input == nullptr || input->IsEmpty()) {
            // Required applies to each enabled unit, not to the span as a whole: with hours and
            // minutes enabled, hours "2" and blank minutes raise the error.
            if (m_field->IsNecessary()) throw HServerException(HErrorCode::kNameEmpty);
            continue;
        }
        // The parts add up in seconds: 1 hour and 30 minutes give 3600 + 1800 = 5400.
        AddTimeSpanPart(total, input->GetText(), kTimeSpanUnits[i].seconds);
        given = true;
    }
    // The flag tells an entered zero from no input: "0" in one unit stores a span of 0 seconds,
    // while blanks in all of them remove the value.
    if (given)
        record->SetValue(GetFieldId(), LongValue(total));
    else
        record->RemoveValue(GetFieldId());
}

void HDBRecordTimeSpanValueEditor::SetDefault(HRecord* record) {
    const HValue& fallback = m_field->GetProperty("Default");
    if (fallback.GetType() == kValueLong) record->SetValue(GetFieldId(), fallback);
}

// ---- Calculations

void HDBRecordCalcValueEditor::Apply(HRecord* record, int32_t) {
    Compute(record);
    m_field->AddIndexEntry(record);
}

void HDBRecordCalcValueEditor::Reuse(HRecord* record, HRecord*, int32_t) {
    Compute(record);
    m_field->AddIndexEntry(record);
}

int32_t HDBRecordCalcValueEditor::Update(HRecord* record, int32_t) {
    // Recomputed whatever the form holds: the fields it reads may just have changed.
    LoadOldValue(record);
    // Compute overwrites the record's value, so the old one has to be loaded before this call.
    Compute(record);
    // A result equal to the old one reports no change and leaves the index entry where it is.
    if (!HasChanged(record)) return 0;
    m_field->UpdateIndexEntry(record, m_oldValue);
    return 1;
}

void HDBRecordNumberCalcValueEditor::Compute(HRecord* record) {
    // Both lookups come before the write, so a missing calculator or owner raises its error while
    // the record still holds its former value.
    HDBCalculator* calculator = GetCalculator(m_field);
    if (calculator == nullptr) throw HServerException(HErrorCode::kCalculatorMissing);
    HObject* inner = GetOwningInner(m_field);
    if (inner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    record->SetValue(GetFieldId(), calculator->Evaluate(record, GetFieldId(), inner->GetObject("Fields")));
}

void HDBRecordTimeCalcValueEditor::Compute(HRecord* record) {
    HDBTimeCalculator* calculator = GetTimeCalculator(m_field);
    if (calculator == nullptr) throw HServerException(HErrorCode::kCalculatorMissing);
    HObject* inner = GetOwningInner(m_field);
    if (inner == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The time calculator is given the owning object itself, where the number calculator gets that
    // object's "Fields".
    record->SetValue(GetFieldId(), calculator->Evaluate(inner, record, GetFieldId()));
}

// ---- Numbering

void HDBRecordNumberingValueEditor::Apply(HRecord* record, int32_t) {
    // The number has to be in the record before the index call, which is given only the record and
    // the means to read it.
    AssignNextNumber(record, m_field);
    m_field->AddIndexEntry(record);
}

void HDBRecordNumberingValueEditor::Reuse(HRecord* record, HRecord*, int32_t) {
    // A copy is a new record: it gets a number of its own, never the source's.
    AssignNextNumber(record, m_field);
    m_field->AddIndexEntry(record);
}

// ---- Null

void HDBRecordNullValueEditor::SetFromInput(HRecord* record) { record->RemoveValue(GetFieldId()); }

// As in the input step, a value already present is removed, so Apply leaves the record without one
// whichever of the two it picks.
void HDBRecordNullValueEditor::SetDefault(HRecord* record) { record->RemoveValue(GetFieldId()); }
