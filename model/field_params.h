// A field's settings from the field form's request arguments: every setting of the field's type
// checked, each with its own error, and then stored. The checks run on their own first and
// change nothing, so that a type change can refuse before its first commit.
#pragma once

#include <cstdint>
#include <optional>

class HCGIArgs;
class HDBField;
class HObject;

// The argument name as "empty or an integer value": nullopt for an absent or empty argument,
// the number for a long value or a text of an integer; false (out unchanged) for anything else.
bool ReadOptionalInteger(HCGIArgs& args, const char* name, std::optional<int32_t>& out);

// Raises the first failing check of the settings that SetFieldFromParams would store for a field
// of type position type, in the order the field form lists them; changes nothing (the name
// check included). Raises kFieldTypeUnknown for a position outside 0-17, kNameEmpty and
// kFieldNameTaken for the name, the per-type errors (13703-13719, 13832-13835, 13860-13869,
// 13900, 13901, 13910), kObjectMissing for a missing relation definition or TimeCalc sum field
// and kInvalidArgument for a "CalcType" other than "Operation" and "Sum". TimeCalc constants
// are read as typed values ("Const1", "Const2" as the template variables hold them).
void CheckFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type, HCGIArgs& args);

// CheckFieldFromParams, then the name, comment, type settings, "Necessary", "NotReuse" and the
// lookup state are stored; when a check fails nothing is stored.
void SetFieldFromParams(int32_t library, HObject* fields, HDBField& field, int32_t type, HCGIArgs& args);
