// A field's settings from the field form, typed as the page read them: every setting of the
// field's type checked, each with its own error, and then stored. The checks run on their own
// first and change nothing, so that a type change can refuse before its first commit.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tktools/value.h"

class HDBField;
class HObject;

// A setting sent as "empty or an integer": no value when absent or empty, the number for a
// long value or a text of an integer; not valid for anything else, which the setting's own
// check refuses.
struct HDBFormInteger {
    std::optional<int32_t> value;
    bool valid = true;
};

// The parts a date, time or date-time constant is sent as by the form's select lists
// ("<name>.Year" ...), in this order.
inline constexpr const char* kFormDateTimeParts[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Decimal"};

// A date, time or date-time constant as sent: the value itself, and the parts that were there
// (an absent part has no value). The parts count only when the value is empty.
struct HDBFormDateTime {
    HValue value;
    std::optional<HValue> parts[std::size(kFormDateTimeParts)];
};

// Every value the field form carries. A value the model stores as it came stays an HValue (the
// empty value when absent); the values of time spans are in the order second, minute, hour,
// day. A setting that another type does not have is ignored by that type.
struct HDBFieldSettings {
    // The type's name ("" when absent or empty) and the type a change is confirmed to.
    std::string typeName;
    std::string confirmType;
    std::string name;
    std::string comment;
    HValue necessary;
    HValue notReuse;
    bool sort = false;
    // A numbering's existing records are to be numbered.
    bool setExist = false;
    // "LU" was sent (even empty): the field takes its value by lookup.
    bool lookup = false;
    // The relation definition and its related library's field of a lookup or Relation field.
    int32_t relationId = 0;
    int32_t relatedFieldId = 0;

    HValue defaultValue;
    HDBFormInteger size, maxLength;
    HValue cols, rows, richEdit;
    HDBFormInteger decimals;
    HValue min, max;
    HValue unit, unitText, unitPos, comma, minus;
    HValue alias, defaultAlias, otherWindow;
    std::string options;
    // The users a User field offers, the fields a sum adds: the non-empty values in form order.
    std::vector<HValue> userIds;
    std::vector<HValue> sumFieldIds;
    HValue current, text, viewFormat, second;
    HValue extensions, inlineView;
    bool thumbnail = false;
    HDBFormInteger width, height;
    HValue calcType, operands[2], operatorName, numbers[2], roundDown;
    HValue prefix, suffix, zeroSuppress;
    HDBFormInteger start, nextNumber;
    HDBFormInteger defaultSpan[4];
    // TimeCalc constants: a date, time or date-time, the parts of a time span per operand, and
    // the years and months of a date span (its days are the second span's days).
    HDBFormDateTime constants[2];
    HDBFormInteger constSpans[2][4];
    HDBFormInteger constYears, constMonths;
};

// Raises the first failing check of the settings that SetFieldFromParams would store for a field
// of type position type, in the order the field form lists them; changes nothing (the name
// check included). Raises kFieldTypeUnknown for a position outside 0-17, kNameEmpty and
// kFieldNameTaken for the name, the per-type errors (13703-13719, 13832-13835, 13860-13869,
// 13900, 13901, 13910), kObjectMissing for a missing relation definition or TimeCalc sum field
// and kInvalidArgument for a calculation type other than "Operation" and "Sum". TimeCalc
// constants are read as typed values (as the template variables hold them).
void CheckFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type,
                          const HDBFieldSettings& settings);

// CheckFieldFromParams, then the name, comment, type settings, "Necessary", "NotReuse" and the
// lookup state are stored; when a check fails nothing is stored.
void SetFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type,
                        const HDBFieldSettings& settings);
