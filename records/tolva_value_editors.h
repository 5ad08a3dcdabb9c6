// The form-input value editors: the input of each field type read from the request arguments
// of a record form ("<fid>", "EditMode<fid>", "<fid>_Alias", "Text<fid>", "<fid>.Year" ...,
// "<fid>_Day" ...). Each keeps the request it was made with, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/value_editors.h"
#include "tktools/cfxstring.h"
#include "tktools/error_codes.h"
#include "tktools/value.h"

class HRequest;

// String, Text, Radio, Select. The input is read, and sanitised when "EditMode<fid>" is
// nonzero, once at construction.
class HDBTolvaRecordStringValueEditor : public HDBRecordStringValueEditor {
public:
    HDBTolvaRecordStringValueEditor(HDBField* field, HRequest& request);
    // Rich text that the sanitizer cannot read raises the tokenizer's code (11104-11112): it is
    // never stored as empty.
    const HString* GetInputText() override;
    const HString* GetRichText() override;
    int32_t IsRichEdit() override;

private:
    HRequest& m_request;
    HString m_richText;
    HString m_plainText;
    std::optional<HErrorCode> m_refusal;
};

class HDBTolvaRecordURLValueEditor : public HDBRecordURLValueEditor {
public:
    HDBTolvaRecordURLValueEditor(HDBField* field, HRequest& request);
    const HString* GetInputText() override;
    const HString* GetAliasText() override;

private:
    HRequest& m_request;
    HString m_text;
    HString m_alias;
};

class HDBTolvaRecordUserValueEditor : public HDBRecordUserValueEditor {
public:
    HDBTolvaRecordUserValueEditor(HDBField* field, HRequest& request);
    const HString* GetInputText() override;

private:
    HRequest& m_request;
    HString m_text;
};

class HDBTolvaRecordImageValueEditor : public HDBRecordImageValueEditor {
public:
    HDBTolvaRecordImageValueEditor(HDBField* field, HRequest& request);
    const HString* GetInputText() override;

private:
    HRequest& m_request;
    HString m_text;
};

class HDBTolvaRecordNumberValueEditor : public HDBRecordNumberValueEditor {
public:
    HDBTolvaRecordNumberValueEditor(HDBField* field, HRequest& request);
    // The field-id argument as the request reader typed it; the empty value without one.
    const HValue& GetInputValue() override;

private:
    HRequest& m_request;
};

class HDBTolvaRecordBooleanValueEditor : public HDBRecordBooleanValueEditor {
public:
    HDBTolvaRecordBooleanValueEditor(HDBField* field, HRequest& request);
    int32_t GetInputFlag() override;

private:
    HRequest& m_request;
};

// The input of the three date and time editors: "Text<fid>" parsed for the kind (an empty text
// is the empty value), else the split arguments. All split arguments empty: the empty value;
// some empty (the seconds may be, when the field's "Second" is 0), not numbers, or together no
// valid moment: the kind's error.
class HDBTolvaDateTimeInput {
public:
    HDBTolvaDateTimeInput(HDBField* field, HRequest& request, int32_t kind);
    // Raises HServerException 10401 (date), 10404 (time) or 10415 (date-time).
    const HValue& Read(int32_t (*check)(const HValue&));

private:
    HDBField* m_field;
    HRequest& m_request;
    int32_t m_kind;
    HValue m_parsed;
};

class HDBTolvaRecordDateValueEditor : public HDBRecordDateValueEditor {
public:
    HDBTolvaRecordDateValueEditor(HDBField* field, HRequest& request);
    const HValue& GetInputValue() override;

private:
    HDBTolvaDateTimeInput m_input;
};

class HDBTolvaRecordTimeValueEditor : public HDBRecordTimeValueEditor {
public:
    HDBTolvaRecordTimeValueEditor(HDBField* field, HRequest& request);
    const HValue& GetInputValue() override;

private:
    HDBTolvaDateTimeInput m_input;
};

class HDBTolvaRecordDateTimeValueEditor : public HDBRecordDateTimeValueEditor {
public:
    HDBTolvaRecordDateTimeValueEditor(HDBField* field, HRequest& request);
    const HValue& GetInputValue() override;

private:
    HDBTolvaDateTimeInput m_input;
};

class HDBTolvaRecordTimeSpanValueEditor : public HDBRecordTimeSpanValueEditor {
public:
    HDBTolvaRecordTimeSpanValueEditor(HDBField* field, HRequest& request);
    const HString* GetDaysInput() override { return Unit(0); }
    const HString* GetHoursInput() override { return Unit(1); }
    const HString* GetMinutesInput() override { return Unit(2); }
    const HString* GetSecondsInput() override { return Unit(3); }

private:
    // "<fid>_Day", "_Hour", "_Minute" or "_Second" as text; null without it.
    const HString* Unit(int32_t index);

    HRequest& m_request;
    HString m_units[4];
};
