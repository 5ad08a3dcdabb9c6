// The field form's arguments read into the model's field settings: each argument as it came,
// integers read as "empty or an integer", repeated ids in form order. Reading refuses nothing;
// the model checks the settings of the field's type.
#pragma once

#include <cstdint>

#include "model/field_params.h"

class HCGIArgs;

// The argument name as "empty or an integer value": no value for an absent or empty argument,
// the number for a long value or a text of an integer; not valid for anything else.
HDBFormInteger ReadOptionalInteger(HCGIArgs& args, const char* name);

// Every setting of the field form ("Type", "Name", "Size", "Const1.Year" ...).
HDBFieldSettings ReadFieldSettings(HCGIArgs& args);
