// The value converters of a record copy and their choice by field types.
#include "records/value_converters.h"

#include <cstring>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/time_kinds.h"
#include "tktools/cfxstring.h"

namespace {

// Converts field values while a record is copied between fields of differing types. The factory
// compares the two types and makes one converter per field pair: text to number, a typed value to
// text, or no change. Each converter passes an empty value through and otherwise builds its result
// in its own m_result. The to-text converters format by the source field, whose settings say how
// the value is displayed.
bool IsTextType(FieldType type) { return type == FieldType::kString || type == FieldType::kText; }

// The converter that writes a value of the kind as text; null for a kind without one.
std::unique_ptr<HDBValueConverter> TextConverterOfKind(FieldType kind, HDBField* source, HDBField* destination) {
    // The choice goes by value kind, not field type, so types that share a kind share a converter.
    // Text needs none and ends in null.
    switch (FieldTypeTraitsOf(kind).valueKind) {
        case ValueKind::kNumber:
            return std::make_unique<HDBNumberToStringConverter>(source, destination);
        case ValueKind::kDate:
            return std::make_unique<HDBDateToStringConverter>(source, destination);
        case ValueKind::kTime:
            return std::make_unique<HDBTimeToStringConverter>(source, destination);
        case ValueKind::kDateTime:
            return std::make_unique<HDBDateTimeToStringConverter>(source, destination);
        case ValueKind::kTimeSpan:
            return std::make_unique<HDBTimeSpanToStringConverter>(source, destination);
        case ValueKind::kText: break;
    }
    return nullptr;
}

// The type whose text a TimeCalc field's result is written as; kNone for a date span or no kind.
FieldType TimeCalcTextKind(HDBField& field) {
    switch (GetFieldTimeCalcKind(field)) {
        case TimeKind::kDate:
            return FieldType::kDate;
        case TimeKind::kTime:
            return FieldType::kTime;
        case TimeKind::kDateTime:
            return FieldType::kDateTime;
        case TimeKind::kTimeSpan:
            return FieldType::kTimeSpan;
        default:
            return FieldType::kNone;
    }
}

}  // namespace

// An empty value comes back as the caller's own reference; otherwise the reference is to m_result
// and the next Convert overwrites it. Text that is no number becomes the empty value, not zero.
const HValue& HDBStringToNumberConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    double number = 0;
    if (ValueToNumber(value, kAnyInputDecimals, number))
        m_result.SetDouble(number);
    else
        m_result.Clear();
    return m_result;
}

const HValue& HDBNumberToStringConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    HValue number;
    // Brought to a double first, so that ValueToText gets one value type whatever the number was
    // stored as.
    number.SetDouble(value.AsDouble());
    HString text;
    ValueToText(number, m_source->GetProperty("Decimal").AsInt(), text);
    m_result = text;
    return m_result;
}

const HValue& HDBDateToStringConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    HString text;
    FormatDate(value.AsDate(), text);
    m_result = text;
    return m_result;
}

const HValue& HDBTimeToStringConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    HString text;
    // The source field goes along because the text depends on its settings, not only on the time;
    // the date-time and time-span converters do the same.
    FormatTimeOfField(value.AsTime(), text, *m_source);
    m_result = text;
    return m_result;
}

const HValue& HDBDateTimeToStringConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    HString text;
    FormatDateTimeOfField(value.AsDateTime(), text, *m_source);
    m_result = text;
    return m_result;
}

const HValue& HDBTimeSpanToStringConverter::Convert(const HValue& value) {
    if (value.IsEmpty()) return value;
    HString text;
    FormatTimeSpanOfField(value.AsInt(), text, *m_source);
    m_result = text;
    return m_result;
}

// Only String to Number parses text. With a String or Text destination the source's kind decides,
// a TimeCalc source being replaced by the type of its result first.
HDBValueConverter& HDBValueConverterFactory::CreateConverter(HDBField* source, HDBField* destination) {
    const FieldType from = source->GetType();
    const FieldType to = destination->GetType();
    std::unique_ptr<HDBValueConverter> converter;
    if (from == FieldType::kString && to == FieldType::kNumber) {
        converter = std::make_unique<HDBStringToNumberConverter>(source, destination);
    } else if (IsTextType(to)) {
        converter = TextConverterOfKind(from == FieldType::kTimeCalc ? TimeCalcTextKind(*source) : from, source, destination);
    }
    // Covers both a pair without a rule and a kind without a text converter, so the caller gets a
    // usable reference for every pair.
    if (converter == nullptr) converter = std::make_unique<HDBNoChangeConverter>(source, destination);
    // The factory keeps ownership. Growing the list moves the pointers, not the converters, so
    // references handed out earlier stay valid.
    m_converters.push_back(std::move(converter));
    return *m_converters.back();
}
