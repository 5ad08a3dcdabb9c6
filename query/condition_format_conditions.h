// The conditions of condition formats: the tables by record-info column and by field type that
// turn a format's column, operator, value and day span into a condition of the value-condition
// classes, reading through the process's value getters.
#pragma once

#include <memory>

#include "model/search_condition.h"
#include "query/search_dates.h"
#include "tktools/value.h"

class HDBConditionFormat;
class HDBField;

// What a condition on one field's value is built from.
struct HDBFieldValueCondition {
    HValue value;
    SearchOperator op;
    int32_t daySpanValue;
    const char* daySpanExpr;  // the unit code; an unknown code counts as "DA"
    // A Relation field read through its relation (condition formats); otherwise it gives none.
    bool followRelation;
};

// The format's condition; null when none can be built (a deleted field, an empty value where one
// is needed, an operator the column's condition class does not take, the date words "Day" and
// unknown words, "Login" for a guest): the format then never matches. Raises kNotWired without
// the value-getter factory or the user directory.
std::unique_ptr<HDBSearchCondition> BuildConditionFormatCondition(HDBConditionFormat& format);

// The same rows for a condition on one field of a library (a User field compared as a text);
// null under the same terms. Raises kNotWired without the value-getter factory.
std::unique_ptr<HDBSearchCondition> BuildFieldValueCondition(HDBField& field, const HDBFieldValueCondition& settings);
