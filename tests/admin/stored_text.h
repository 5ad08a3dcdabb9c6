// Stored values and item lists as text, for the converter's tests to compare.
#pragma once

#include <string>

#include "objstore/object.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace storedtext {

// The property's text; "" when it is empty, "-" when there is no object.
inline std::string Text(HObject* object, const char* name) {
    if (object == nullptr) return "-";
    const HValue& value = object->GetProperty(name);
    return value.IsEmpty() ? "" : value.AsString();
}

// The items, separated by commas.
inline std::string Items(HVector* items) {
    std::string out;
    for (int32_t i = 0; items != nullptr && i < items->GetCount(); ++i)
        out += std::string(i ? "," : "") + items->GetAt(i).AsString();
    return out;
}

inline std::string Items(HObject* list) { return Items(AsVector(list)); }

}  // namespace storedtext
