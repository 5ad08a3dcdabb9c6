// The serialisation buffer: every stored object's Save writes its payload here and its Load
// reads it back, as little-endian integers, doubles, counted strings and raw bytes.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"
#include "tktools/value.h"

inline constexpr char kDatabaseBuffer[] = "DatabaseBuffer";

// Overflow codes handed to OnReadOverflow / OnWriteOverflow.
enum HBufferOverflow : int32_t {
    kOverflowInt16 = 1,
    kOverflowInt32 = 2,
    kOverflowUInt32 = 3,
    kOverflowDouble = 4,
    kOverflowString = 5,
    kOverflowBytes = 6,
};

// The stored-string settings (length limit, strict reads) are those of value.h.
class HDatabaseBuffer : public HValueBuffer {
public:
    HDatabaseBuffer() = default;
    HDatabaseBuffer(const HDatabaseBuffer&) = delete;
    HDatabaseBuffer& operator=(const HDatabaseBuffer&) = delete;
    ~HDatabaseBuffer() override { Release(); }

    // Reads an outside block in place; the buffer never frees it.
    virtual void Attach(const void* memory, int32_t n);
    virtual unsigned char* GetData() { return m_base; }
    // An owned, zero-filled block of n bytes with the cursor at its start; returns the end.
    virtual unsigned char* Allocate(int32_t n);
    virtual void Release();

    int32_t ReadInt16() override;
    int32_t ReadInt32() override;
    virtual uint32_t ReadUInt32();
    double ReadDouble() override;
    virtual void ReadString(HBaseString& out);
    void ReadBytes(void* destination, int32_t n) override;

    virtual int32_t WriteInt16(int32_t value);
    int32_t WriteInt32(int32_t value) override;
    virtual int32_t WriteUInt32(uint32_t value);
    int32_t WriteDouble(double value) override;
    virtual int32_t WriteString(const char* text, int32_t length);
    virtual int32_t WriteString(const HBaseString& text) { return WriteString(text.GetText(), text.GetLength()); }
    int32_t WriteBytes(const void* source, int32_t n) override;

    // Strict reads raise HToolsException code 3; otherwise the read yields zero.
    void OnReadOverflow(int32_t code, int32_t n) override;
    // A write that does not fit raises HToolsException code 3: a record is never stored with
    // values silently left out.
    virtual void OnWriteOverflow(int32_t code, const void* data, int32_t n);

    // Bytes between the cursor and the end, and bytes written or read so far.
    int32_t GetRemaining() const { return static_cast<int32_t>(m_end - m_cursor); }
    int32_t GetReadableSize() const override { return GetRemaining(); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_cursor - m_base); }
    bool IsBorrowed() const { return m_borrowed != 0; }

    // Checks that count entries of at least minSize bytes each can still be read; an
    // impossible (or negative) count is a read overflow and answers false.
    bool CheckCount(int32_t count, int32_t minSize);

private:
    bool CanRead(int32_t n, int32_t code);
    bool CanWrite(int32_t n, int32_t code, const void* data);

    unsigned char* m_base = nullptr;
    unsigned char* m_cursor = nullptr;
    unsigned char* m_end = nullptr;
    int32_t m_borrowed = 0;
};
