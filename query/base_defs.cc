// Name lists for templates.
#include "query/base_defs.h"

#include "model/calculators.h"

const HValue& HDBBaseDefs::GetAt(int32_t index) {
    const char* name = GetNameAt(index);
    return name != nullptr ? m_answer(name) : HValue::Empty();
}

HVectorIterator* HDBBaseDefs::GetIterator() {
    // The list is its own iterator and has a single position, so asking for an iterator again
    // restarts a walk that is still under way.
    m_position = 0;
    return this;
}

const HValue& HDBBaseDefs::Next() {
    if (!HasMore()) return HValue::Empty();
    return GetAt(m_position++);
}

const char* HDBOperatorDefs::GetNameAt(int32_t index) {
    return index >= 0 && index < 4 ? kCalcOperatorNames[index] : nullptr;
}
