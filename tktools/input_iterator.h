// The bidirectional byte cursor that readers of files and of strings implement.
#pragma once

#include <cstdint>

class HInputIterator {
public:
    // The answer of every step and peek that finds no byte.
    static constexpr uint8_t kNoByte = 0xFF;

    virtual ~HInputIterator() = default;
    virtual bool HasMore() const = 0;
    virtual bool IsAtBegin() const = 0;
    virtual bool IsAtEnd() const = 0;
    virtual int64_t GetPosition() const = 0;
    virtual int64_t GetLength() const = 0;
    virtual uint8_t PeekPrevious() = 0;
    virtual uint8_t PeekNext() = 0;
    virtual HInputIterator& Next() = 0;
    virtual HInputIterator& Previous() = 0;
    virtual uint8_t GetCurrent() const = 0;
};
