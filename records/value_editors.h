// The value editors' rules by field type: what a valid input is, what the default is and what
// else the record keeps (hidden values, the numbering counter, computed values). The input
// itself comes through the pure "Get...Input" operations, filled by the form-input editors
// (tolva_value_editors.h) and by the other writers of records (copies, mail, replacement).
#pragma once

#include <cstdint>

#include "records/value_editor.h"
#include "tktools/cfxstring.h"

// String, Text, Radio and Select; the base of URL, User and Image.
class HDBRecordStringValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;

    // Required and empty: 10204. The hidden value holds the rich text of a Text field in edit
    // mode and is removed otherwise; the value is the text (empty stays an empty string).
    void SetFromInput(HRecord* record) override;
    // "Default" when it is a text, else its text form (an empty string without one).
    void SetDefault(HRecord* record) override;

    // The input text; null counts as empty.
    virtual const HString* GetInputText() = 0;
    // The sanitised rich text of the input, or null (none here).
    virtual const HString* GetRichText() { return nullptr; }
    // Nonzero when the input was edited as rich text (0 here).
    virtual int32_t IsRichEdit() { return 0; }

protected:
    // The input text, empty for null.
    const char* InputText();
};

// URL: the link and its alias (the hidden value); the alias counts in defaults, copies and
// changes only while the field's "Alias" is set.
class HDBRecordURLValueEditor : public HDBRecordStringValueEditor {
public:
    using HDBRecordStringValueEditor::HDBRecordStringValueEditor;

    // A scheme that is not allowed raises 13707 before anything is written; then the string
    // rules; then the alias input becomes the hidden value (empty removes it).
    void SetFromInput(HRecord* record) override;
    void SetDefault(HRecord* record) override;
    void CopyValue(HRecord* record, HRecord* source) override;
    void LoadOldValue(HRecord* record) override;
    // The link by the base test; else, with "Alias" set, the alias compared without case.
    int32_t HasChanged(HRecord* record) override;

    virtual const HString* GetAliasText() = 0;
    virtual const HString& GetOldAlias() { return m_oldAlias; }

protected:
    bool UsesAlias();

    HString m_oldAlias;
};

// User: the user's name as text; the default is the logged-in user or a fixed user.
class HDBRecordUserValueEditor : public HDBRecordStringValueEditor {
public:
    using HDBRecordStringValueEditor::HDBRecordStringValueEditor;
    void SetDefault(HRecord* record) override;
};

// Image: the image's address; a non-empty one must have an allowed scheme (13707) and an
// allowed extension (13716).
class HDBRecordImageValueEditor : public HDBRecordStringValueEditor {
public:
    using HDBRecordStringValueEditor::HDBRecordStringValueEditor;
    void SetFromInput(HRecord* record) override;
};

class HDBRecordNumberValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    // Empty: 10204 when required, else the value is removed. Not a number of the field's
    // decimals, below "Min" or above "Max" (bounds allowed): 13715. Stored as a double.
    void SetFromInput(HRecord* record) override;
    // "Default" when it is a number; else nothing is written.
    void SetDefault(HRecord* record) override;

    virtual const HValue& GetInputValue() = 0;
};

class HDBRecordBooleanValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    // Nonzero input: the long 1; else the value is removed.
    void SetFromInput(HRecord* record) override;
    void SetDefault(HRecord* record) override;

    virtual int32_t GetInputFlag() = 0;
};

// Date, Time and DateTime.
class HDBRecordDateTimeBaseValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    // Empty or unset input: 10204 when required, else the value is removed; else stored.
    void SetFromInput(HRecord* record) override;
    // With "Current" set, the request's date, time or date and time; else nothing is written.
    void SetDefault(HRecord* record) override;

    // 0 for a valid value, 1 for the unset marker; raises the type's 10401, 10404 or 10415.
    virtual int32_t CheckValue(const HValue& value) = 0;
    virtual const HValue& GetInputValue() = 0;

protected:
    // The request's moment in the type's form.
    virtual HValue CurrentValue() = 0;
};

class HDBRecordDateValueEditor : public HDBRecordDateTimeBaseValueEditor {
public:
    using HDBRecordDateTimeBaseValueEditor::HDBRecordDateTimeBaseValueEditor;
    int32_t CheckValue(const HValue& value) override;

protected:
    HValue CurrentValue() override;
};

class HDBRecordTimeValueEditor : public HDBRecordDateTimeBaseValueEditor {
public:
    using HDBRecordDateTimeBaseValueEditor::HDBRecordDateTimeBaseValueEditor;
    int32_t CheckValue(const HValue& value) override;

protected:
    HValue CurrentValue() override;
};

class HDBRecordDateTimeValueEditor : public HDBRecordDateTimeBaseValueEditor {
public:
    using HDBRecordDateTimeBaseValueEditor::HDBRecordDateTimeBaseValueEditor;
    int32_t CheckValue(const HValue& value) override;

protected:
    HValue CurrentValue() override;
};

// TimeSpan: the enabled units' inputs summed into a long of seconds.
class HDBRecordTimeSpanValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    // A unit's input must be all digits and the total fit a signed 32-bit long (13911); an
    // empty input of an enabled unit is 10204 when required. No input at all removes the value.
    void SetFromInput(HRecord* record) override;
    // "Default" when it is a long; else nothing is written.
    void SetDefault(HRecord* record) override;

    // The unit inputs; null counts as empty.
    virtual const HString* GetDaysInput() = 0;
    virtual const HString* GetHoursInput() = 0;
    virtual const HString* GetMinutesInput() = 0;
    virtual const HString* GetSecondsInput() = 0;
};

// Calc and TimeCalc: computed from the record's other values on every add, reuse and update,
// whatever the form and the rights say.
class HDBRecordCalcValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    void Apply(HRecord* record, int32_t onForm) override;
    int32_t Update(HRecord* record, int32_t onForm) override;
    void Reuse(HRecord* record, HRecord* source, int32_t onForm) override;
    void SetFromInput(HRecord*) override {}
    void SetDefault(HRecord*) override {}

    // The record's value := the calculation's result; 13863 without a calculation.
    virtual void Compute(HRecord* record) = 0;
};

class HDBRecordNumberCalcValueEditor : public HDBRecordCalcValueEditor {
public:
    using HDBRecordCalcValueEditor::HDBRecordCalcValueEditor;
    void Compute(HRecord* record) override;
};

class HDBRecordTimeCalcValueEditor : public HDBRecordCalcValueEditor {
public:
    using HDBRecordCalcValueEditor::HDBRecordCalcValueEditor;
    void Compute(HRecord* record) override;
};

// Numbering: the next number, given once when the record is made (13728 past 999999999).
class HDBRecordNumberingValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    void Apply(HRecord* record, int32_t onForm) override;
    int32_t Update(HRecord*, int32_t) override { return 0; }
    void Reuse(HRecord* record, HRecord* source, int32_t onForm) override;
    void SetFromInput(HRecord*) override {}
    void SetDefault(HRecord*) override {}
};

// Relation and unknown types: no value.
class HDBRecordNullValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;
    void SetFromInput(HRecord* record) override;
    void SetDefault(HRecord* record) override;
};
