// The value converters of a record copy: one per pair of source and destination field, chosen
// once by the two types, turning the source record's value into what the destination type
// keeps (numbers, dates, times and spans written as text; text read as a number).
// The factory belongs to the run that copies: it owns every converter it made, and they go
// with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tktools/value.h"

class HDBField;

// Any number of decimals that an input number can have at all (15 digits in all): a copy reads
// every number and rounds it for the destination afterwards.
inline constexpr int32_t kAnyInputDecimals = 15;

class HDBValueConverter {
public:
    // source, destination: kept (not owned); the settings that shape a text (decimals, seconds,
    // units) are the source's, read at each conversion.
    HDBValueConverter(HDBField* source, HDBField* destination) : m_source(source), m_destination(destination) {}
    virtual ~HDBValueConverter() = default;
    HDBValueConverter(const HDBValueConverter&) = delete;
    HDBValueConverter& operator=(const HDBValueConverter&) = delete;

    // The converted value: the input itself, or the converter's own result, valid until the
    // next Convert. An empty input (undefined or empty text) is answered unchanged and never
    // formatted. An input the destination cannot take answers the empty value.
    virtual const HValue& Convert(const HValue& value) = 0;

    HDBField* GetSourceField() const { return m_source; }
    HDBField* GetDestinationField() const { return m_destination; }

protected:
    HValue m_result;
    HDBField* m_source;
    HDBField* m_destination;
};

class HDBNoChangeConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override { return value; }
};

// A text read as an input number (ParseNumberText, any decimals): a text that is not one, such
// as "abc" or "12abc", gives the empty value rather than a made-up number.
class HDBStringToNumberConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

// "%.*f" with the source's "Decimal".
class HDBNumberToStringConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

// "y/m/d".
class HDBDateToStringConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

// "h:mm", or "h:mm:ss" with the source's "Second".
class HDBTimeToStringConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

// "y/m/d h:mm", or with seconds by the source's "Second".
class HDBDateTimeToStringConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

// The seconds in the units the source's "UnitDay", "UnitHour", "UnitMinute", "UnitSecond" enable.
class HDBTimeSpanToStringConverter : public HDBValueConverter {
public:
    using HDBValueConverter::HDBValueConverter;
    const HValue& Convert(const HValue& value) override;
};

class HDBValueConverterFactory {
public:
    HDBValueConverterFactory() = default;
    virtual ~HDBValueConverterFactory() = default;
    HDBValueConverterFactory(const HDBValueConverterFactory&) = delete;
    HDBValueConverterFactory& operator=(const HDBValueConverterFactory&) = delete;

    // The converter for the pair, by the source's type and whether the destination is a text
    // (String or Text): String into Number reads the number; Number and Calc, Date, Time,
    // DateTime and TimeSpan into a text write their text; a TimeCalc into a text as its result
    // kind (Date, Time, DateTime, TimeSpan); every other pair passes the value unchanged. The
    // TimeCalc's kind is read from the store that holds it. Kept until the factory goes.
    HDBValueConverter& CreateConverter(HDBField* source, HDBField* destination);

private:
    std::vector<std::unique_ptr<HDBValueConverter>> m_converters;
};
