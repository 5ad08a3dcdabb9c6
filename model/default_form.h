// What the default-display form of a library sends (sort key, order, view, form view, stored
// query), as the library's default entries read it. Direction: the page objects implement the
// request-bound reader.
#pragma once

#include <cstdint>

class HValue;

class HDBDefaultCGIParameter {
public:
    virtual ~HDBDefaultCGIParameter() = default;
    // The sort key as sent: a field number or a record-info name; the empty value when absent.
    virtual const HValue& GetSID() = 0;
    // 1 for reverse order (the number as sent, not clamped); 0 when absent.
    virtual int32_t GetRev() = 0;
    // The view, form view and stored query numbers; 0 when absent.
    virtual int32_t GetVID() = 0;
    virtual int32_t GetFVID() = 0;
    virtual int32_t GetQID() = 0;
};
