// The conditions of condition formats: the tables by record-info column and by field type that
// turn a format's column, operator, value and day span into a condition of the value-condition
// classes, reading through the process's value getters.
#pragma once

#include <memory>

#include "model/search_condition.h"

class HDBConditionFormat;

// The format's condition; null when none can be built (a deleted field, an empty value where one
// is needed, an operator the column's condition class does not take, the date words "Day" and
// unknown words, "Login" for a guest): the format then never matches. Raises kNotWired without
// the value-getter factory or the user directory.
std::unique_ptr<HDBSearchCondition> BuildConditionFormatCondition(HDBConditionFormat& format);
