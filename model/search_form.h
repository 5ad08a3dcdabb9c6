// What the search form of a request holds, as the library model, the stored queries and the
// search drafts read it: up to two groups of conditions. Direction: the page objects implement
// the request-bound reader; tests use readers backed by tables.
#pragma once

#include <cstdint>

#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

// Groups are numbered 1 and 2; items from 0. An absent argument reads as the empty text (never
// null) or 0.
class HDBSearchConditionParameter {
public:
    virtual ~HDBSearchConditionParameter() = default;
    // The number of groups the form holds (its raw "Level").
    virtual int32_t GetLevel() = 0;
    // The group's OR flag: nonzero combines its items with OR.
    virtual int32_t GetOR(int32_t group) = 0;
    // The group's item count ("CC", "CC2").
    virtual int32_t GetCC(int32_t group) = 0;
    // Item i's field: a field id or a record-info name.
    virtual const char* GetFID(int32_t group, int32_t i) = 0;
    // Item i's comparison text.
    virtual const char* GetValue(int32_t group, int32_t i) = 0;
    // Item i's operator name ("CO" ... "NO").
    virtual const char* GetExpr(int32_t group, int32_t i) = 0;
    // Item i's flag for comparing a user column with the logged-in user.
    virtual int32_t GetLogin(int32_t group, int32_t i) = 0;
    // 1 when item i's value is not the word "DaySpan"; otherwise its day count, which the reader
    // checks (raising 13912 or 13913).
    virtual int32_t GetDaySpanValue(int32_t group, int32_t i) = 0;
    // Item i's day-span unit name ("DA" ... "YB").
    virtual const char* GetDaySpanExpr(int32_t group, int32_t i) = 0;
};

// The most items a group holds: the search form never shows more rows, so a larger count can only
// be forged, and reading that many items would cost memory and time without end.
inline constexpr int32_t kMostSearchConditions = 200;

// The group's item count as the readers use it: 0 for a negative one; raises kInputInvalid
// (10201) above kMostSearchConditions.
inline int32_t CheckedConditionCount(HDBSearchConditionParameter& form, int32_t group) {
    const int32_t count = form.GetCC(group);
    if (count > kMostSearchConditions) throw HServerException(HErrorCode::kInputInvalid);
    return count < 0 ? 0 : count;
}
