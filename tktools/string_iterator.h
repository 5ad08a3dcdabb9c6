// A byte cursor over a string for the template reader; never raises.
#pragma once

#include "tktools/cfxstring.h"
#include "tktools/input_iterator.h"

class HStringInputIterator : public HInputIterator {
public:
    // Keeps its own reference to the string's buffer.
    explicit HStringInputIterator(const HString& text);

    bool HasMore() const override { return m_current < m_end; }
    bool IsAtBegin() const override { return m_current == m_first; }
    bool IsAtEnd() const override { return m_current == m_end; }
    int64_t GetPosition() const override { return m_current - m_first; }
    int64_t GetLength() const override { return m_end - m_first; }
    // The neighbouring bytes, 0 where there is none (also after the last byte).
    uint8_t PeekPrevious() override;
    uint8_t PeekNext() override;
    HInputIterator& Next() override;
    HInputIterator& Previous() override;
    // The byte at the position, 0 at the end.
    uint8_t GetCurrent() const override;

private:
    HString m_text;
    const char* m_first;
    const char* m_end;
    const char* m_current;
};
