// The argument list of one template call: an owning list of value copies seen through the
// value-sequence interface. It lives for one call; a callee copies what it keeps.
#pragma once

#include "tktools/collection.h"
#include "tktools/items_template.h"
#include "tktools/value.h"

class HArgs : public HVector, public HVectorIterator {
public:
    int32_t GetCount() override { return m_values.GetCount(); }
    bool IsEmpty() override { return m_values.IsEmpty(); }
    bool InsertAt(int32_t, const HValue&) override { return false; }
    // Appends a copy; strings share their buffer.
    bool Add(const HValue& v) override;
    void RemoveAll() override;
    // Whether some value compares equal (HValue Compare gives 0).
    bool Contains(const HValue& v) override;
    // The value at a 0-based index; the shared empty value outside the list.
    const HValue& GetAt(int32_t i) override;
    HVectorIterator* GetIterator() override;

    bool HasMore() override { return m_pos != nullptr; }
    // Past the end raises HInvalidArgumentException.
    const HValue& Next() override;

private:
    HItems<HValue> m_values;
    HItems<HValue>::Node* m_pos = nullptr;
};

// Empties the vector, then adds every non-empty line of the text as a string value. Lines end
// at LF; a CR right before the LF is dropped.
void FillVectorFromLines(HVector& vector, const char* text);
