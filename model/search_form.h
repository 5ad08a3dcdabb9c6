// What the search form of a request holds, as the library model, the stored queries and the
// search drafts read it: up to two groups of conditions. Direction: the page objects implement
// the request-bound reader; tests use readers backed by tables.
#pragma once

#include <cstdint>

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
