// The read-only name lists that the system object shows to templates (kind 3, a vector that is
// its own iterator): the base, and the calculation operators "OperatorDefs".
#pragma once

#include <cstdint>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/collection.h"

class HDBBaseDefs : public HObject, public HVector, public HVectorIterator {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }
    bool IsEmpty() override { return GetCount() <= 0; }
    // The name at index as a text value; the empty value out of range.
    const HValue& GetAt(int32_t index) override;
    // Restarts the walk at the first name.
    HVectorIterator* GetIterator() override;
    bool HasMore() override { return m_position >= 0 && m_position < GetCount(); }
    // The name at the position, then one further; the empty value past the end.
    const HValue& Next() override;
    // The name at index; null out of range.
    virtual const char* GetNameAt(int32_t index) = 0;

private:
    int32_t m_position = 0;
    HAnswer m_answer;
};

// "Plus", "Minus", "Multi", "Div".
class HDBOperatorDefs : public HDBBaseDefs {
public:
    int32_t GetCount() override { return 4; }
    const char* GetNameAt(int32_t index) override;
};
