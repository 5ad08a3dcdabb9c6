// The value editors of a record copy: each destination field paired with a source field takes
// the source record's value through the pair's converter and keeps it by the rules of its own
// type. Unlike a form, a copy refuses nothing per value: what the destination cannot take is
// left empty and counted, so a run never stops at a record it can never pass.
#pragma once

#include <cstdint>

#include "records/value_editor.h"
#include "tktools/cfxstring.h"

class HDBValueConverter;
class HDBValueConverterFactory;

// What one run of a copy counts: the attachments queued and their bytes (its budget) and the
// values left empty because the destination could not take them.
struct HDBCopyRunCounts {
    int32_t files = 0;
    int64_t bytes = 0;
    int32_t dropped = 0;
};

class HDBCopierRecordValueEditor : public HDBRecordValueEditor {
public:
    // destination, source: kept (not owned); destination a field of the library whose store
    // holds the new records, source one of the library whose store holds the source records.
    // The converter comes from factory, and counts is where the run's counts go: both must
    // outlive the editor.
    HDBCopierRecordValueEditor(HDBCopyRunCounts& counts, HDBField* destination, HDBField* source,
                               HDBValueConverterFactory& factory);

    // The copy rule, whatever the write right and the form; then the field's index.
    void Apply(HRecord* record, int32_t onForm) override;
    int32_t Update(HRecord*, int32_t) override { return 0; }
    void Reuse(HRecord*, HRecord*, int32_t) override {}
    void Delete(HRecord*) override {}
    // A copy never applies defaults: an unpaired or empty value stays empty.
    void SetDefault(HRecord*) override {}

    // The record the next Apply copies from; null: nothing (every value removed).
    void SetSourceRecord(HRecord* source) { m_sourceRecord = source; }
    HRecord* GetSourceRecord() const { return m_sourceRecord; }
    HDBField* GetSourceField() const { return m_sourceField; }
    HDBCopyRunCounts& GetCounts() const { return m_counts; }
    // The source record's value converted for the destination; empty without a source record.
    // Valid until the next call.
    const HValue& GetSourceValue();

protected:
    int32_t SourceFieldId() const;
    // Whether the source record holds a value (before conversion).
    bool HasSourceValue();
    // The record's value removed; counted as dropped when the source had one.
    void Drop(HRecord* record);

private:
    HDBCopyRunCounts& m_counts;
    HDBField* m_sourceField;
    HRecord* m_sourceRecord = nullptr;
    HDBValueConverter& m_converter;
};

// String, Text, Radio, Select, User and Image: the converted value as text. A Text destination
// with "RichEdit" keeps rich text only from a Text source that has it; any other source leaves
// it without, so plain text (a URL's alias) never becomes markup.
class HDBCopierRecordStringValueEditor : public HDBCopierRecordValueEditor {
public:
    using HDBCopierRecordValueEditor::HDBCopierRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// URL: a link whose scheme is not allowed (the extra list included) is dropped; the alias is
// copied either way.
class HDBCopierRecordURLValueEditor : public HDBCopierRecordStringValueEditor {
public:
    using HDBCopierRecordStringValueEditor::HDBCopierRecordStringValueEditor;
    void SetFromInput(HRecord* record) override;
    // The source record's hidden value of the source field as text; empty without one.
    HString GetSourceAlias();
};

// File: the name; when the source's attachment is a file, its copy is queued for the commit
// and counted with its bytes. A missing attachment copies the name alone.
class HDBCopierRecordFileValueEditor : public HDBCopierRecordStringValueEditor {
public:
    using HDBCopierRecordStringValueEditor::HDBCopierRecordStringValueEditor;
    void SetFromInput(HRecord* record) override;
};

// Number: any finite number, rounded to the destination's "Decimal"; a value that is no number
// (an infinity or NaN included) is dropped.
class HDBCopierRecordNumberValueEditor : public HDBCopierRecordValueEditor {
public:
    using HDBCopierRecordValueEditor::HDBCopierRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// Boolean: any value sets the long 1; none removes it.
class HDBCopierRecordBooleanValueEditor : public HDBCopierRecordValueEditor {
public:
    using HDBCopierRecordValueEditor::HDBCopierRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// TimeSpan: a long of seconds; any other kind of value is dropped.
class HDBCopierRecordTimeSpanValueEditor : public HDBCopierRecordValueEditor {
public:
    using HDBCopierRecordValueEditor::HDBCopierRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// Date, Time and DateTime: a valid value of the type is kept unchanged; an invalid or
// mistyped one is dropped.
class HDBCopierRecordDateTimeBaseValueEditor : public HDBCopierRecordValueEditor {
public:
    using HDBCopierRecordValueEditor::HDBCopierRecordValueEditor;
    void SetFromInput(HRecord* record) override;
    // 0 only for a valid value of the destination's value type.
    virtual int32_t IsInvalidValue(const HValue& value) = 0;
};

class HDBCopierRecordDateValueEditor : public HDBCopierRecordDateTimeBaseValueEditor {
public:
    using HDBCopierRecordDateTimeBaseValueEditor::HDBCopierRecordDateTimeBaseValueEditor;
    int32_t IsInvalidValue(const HValue& value) override;
};

class HDBCopierRecordTimeValueEditor : public HDBCopierRecordDateTimeBaseValueEditor {
public:
    using HDBCopierRecordDateTimeBaseValueEditor::HDBCopierRecordDateTimeBaseValueEditor;
    int32_t IsInvalidValue(const HValue& value) override;
};

class HDBCopierRecordDateTimeValueEditor : public HDBCopierRecordDateTimeBaseValueEditor {
public:
    using HDBCopierRecordDateTimeBaseValueEditor::HDBCopierRecordDateTimeBaseValueEditor;
    int32_t IsInvalidValue(const HValue& value) override;
};
