// The call argument list: value copies read by index or walked once per GetIterator.
#include "tktools/args.h"

bool HArgs::Add(const HValue& v) {
    *m_values.NewItem() = v;
    return true;
}

void HArgs::RemoveAll() {
    m_values.RemoveAll();
    m_pos = nullptr;
}

bool HArgs::Contains(const HValue& v) {
    for (auto* p = m_values.GetHeadPosition(); p;)
        if (m_values.GetNext(p)->Compare(v) == 0) return true;
    return false;
}

const HValue& HArgs::GetAt(int32_t i) {
    auto* node = m_values.FindIndex(i);
    return node ? *m_values.GetAt(node) : HValue::Empty();
}

HVectorIterator* HArgs::GetIterator() {
    m_pos = m_values.GetHeadPosition();
    return this;
}

const HValue& HArgs::Next() {
    return *m_values.GetNext(m_pos);
}
