// The number display of Number and Calc values: the settings of a field (decimals, thousands
// separators, a unit before or after, the mark of negative numbers) and the chain of writers
// built from them: one writes the digits, decorators add the minus mark and the unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tktools/cfxstring.h"

// Marks of negative numbers.
inline constexpr int32_t kMinusSign = 0;        // the number's own "-"
inline constexpr int32_t kMinusWhiteTriangle = 1;
inline constexpr int32_t kMinusBlackTriangle = 2;
inline constexpr int32_t kMinusParentheses = 3;
// Unit positions.
inline constexpr int32_t kUnitNone = 0;
inline constexpr int32_t kUnitBefore = 1;
inline constexpr int32_t kUnitAfter = 2;

// "Triangle1" 1, "Triangle2" 2, "Parentheses" 3, without regard to case; 0 for anything else
// (a null or empty name too).
int32_t MinusMarkFromName(const char* name);

// The display settings of a number; all 0 and no unit by default, which is the record-number
// column's form (no decimals, no separators, no unit, no mark).
class HDBNumberValueFormat {
public:
    virtual ~HDBNumberValueFormat() = default;

    virtual int32_t GetMinusMark() const { return m_minusMark; }
    virtual int32_t GetUnitPosition() const { return m_unitPosition; }
    virtual const HString& GetUnit() const { return m_unit; }
    virtual int32_t GetDecimals() const { return m_decimals; }
    virtual int32_t GetComma() const { return m_comma; }
    virtual void SetMinusMark(int32_t mark) { m_minusMark = mark; }
    virtual void SetUnitPosition(int32_t position) { m_unitPosition = position; }
    virtual void SetUnit(const HString& unit) { m_unit = unit; }
    virtual void SetDecimals(int32_t decimals) { m_decimals = decimals; }
    virtual void SetComma(int32_t comma) { m_comma = comma; }

private:
    int32_t m_minusMark = kMinusSign;
    int32_t m_unitPosition = kUnitNone;
    HString m_unit;
    int32_t m_decimals = 0;
    int32_t m_comma = 0;
};

// One link of the chain: appends its part of the number's text.
class HDBNumberValueViewerComponent {
public:
    virtual ~HDBNumberValueViewerComponent() = default;
    virtual void Write(double x, std::string& out) const = 0;
};

// The chain for one format: built once, then writes any number of values. The format is not
// kept.
class HDBNumberValueChain {
public:
    explicit HDBNumberValueChain(const HDBNumberValueFormat& format);
    HDBNumberValueChain(const HDBNumberValueChain&) = delete;
    HDBNumberValueChain& operator=(const HDBNumberValueChain&) = delete;

    // Appends the number's display text: "%.*f" with the decimals (the runtime's rounding;
    // negative decimals and numbers that are not finite as the runtime formats them),
    // separators, the mark and the unit (HTML-escaped, "&" included). A number whose text
    // at the decimals shows only zeros (-0.0, -0.001 at 2 decimals) is written as 0, without
    // any mark.
    void Write(double x, std::string& out) const;

private:
    std::vector<std::unique_ptr<HDBNumberValueViewerComponent>> m_elements;  // the last is the head
    int32_t m_decimals;
};
