// Byte cursor over a string.
#include "tktools/string_iterator.h"

// Moves a pointer over the bytes of its own string copy, held between m_first and m_end, so a step
// beyond either side does nothing and a read at the end gives 0.
HStringInputIterator::HStringInputIterator(const HString& text) : m_text(text) {
    m_first = m_text.GetText();
    m_end = m_first + m_text.GetLength();
    m_current = m_first;
}

uint8_t HStringInputIterator::PeekPrevious() {
    return m_current > m_first ? static_cast<uint8_t>(m_current[-1]) : 0;
}

// On the last byte m_current + 1 equals m_end, so 0 comes back.
uint8_t HStringInputIterator::PeekNext() {
    return m_current + 1 < m_end ? static_cast<uint8_t>(m_current[1]) : 0;
}

HInputIterator& HStringInputIterator::Next() {
    if (m_current < m_end) ++m_current;
    return *this;
}

HInputIterator& HStringInputIterator::Previous() {
    if (m_current > m_first) --m_current;
    return *this;
}

uint8_t HStringInputIterator::GetCurrent() const {
    return m_current < m_end ? static_cast<uint8_t>(*m_current) : 0;
}
