// Parses arbitrary text as a value, then checks that the value's own text form parses back
// to the same value wherever that is promised.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tktools/value.h"

FUZZ_TARGET(value_parse) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    HValue v;
    v.Parse(text.c_str(), static_cast<int32_t>(size));
    v.AsInt();
    v.AsDouble();
    v.AsDate();
    v.AsTime();
    std::string printed = v.AsString();
    HValue back;
    back.Parse(printed.c_str(), static_cast<int32_t>(printed.size()));
    int32_t type = v.GetType();
    // Longs and texts always come back; times and dates when their first number is not negative.
    bool promised = type == kValueLong || type == kValueString ||
                    (type >= kValueTimeStamp && type <= kValueDateTime && printed[3] >= '0' && printed[3] <= '9');
    if (promised && (back.GetType() != type || !(back == v) || back.Compare(v) != 0)) std::abort();
    if (v.Compare(v) != 0 || v.Compare(back) != -back.Compare(v)) std::abort();
    HValue copy(v);
    if (!(copy == v) && type != kValueDouble) std::abort();
    return 0;
}
