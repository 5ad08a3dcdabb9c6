// The serialisation buffer: every stored object's Save writes its payload here and its Load
// reads it back, as little-endian integers, doubles, counted strings and raw bytes.
#pragma once

#include <cstdint>

#include "tktools/byte_order.h"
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
class HFile;

// Final, with its bounded reads and writes inline: every Save and Load of a commit goes through
// them entry by entry (a node of an index holds up to a hundred), and a call per integer was a
// large part of writing a commit.
class HDatabaseBuffer final : public HValueBuffer {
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
    // Allocate(n), then up to n bytes from the file's position; a short read leaves zeros.
    // Returns the count read.
    int32_t ReadFrom(HFile& file, int32_t n);
    // Writes what was written so far (base to cursor) at the file's position; returns its size.
    int32_t WriteTo(HFile& file);
    virtual void Release();

    int32_t ReadInt16() override;
    int32_t ReadInt32() override {
        if (!CanRead(4, kOverflowInt32)) return 0;
        const int32_t v = static_cast<int32_t>(GetLE32(m_cursor));
        m_cursor += 4;
        return v;
    }
    virtual uint32_t ReadUInt32() {
        if (!CanRead(4, kOverflowUInt32)) return 0;
        const uint32_t v = GetLE32(m_cursor);
        m_cursor += 4;
        return v;
    }
    double ReadDouble() override;
    virtual void ReadString(HBaseString& out);
    void ReadBytes(void* destination, int32_t n) override;

    virtual int32_t WriteInt16(int32_t value);
    int32_t WriteInt32(int32_t value) override {
        if (!CanWrite(4, kOverflowInt32, &value)) return 0;
        PutLE32(m_cursor, static_cast<uint32_t>(value));
        m_cursor += 4;
        return 1;
    }
    virtual int32_t WriteUInt32(uint32_t value) {
        if (!CanWrite(4, kOverflowUInt32, &value)) return 0;
        PutLE32(m_cursor, value);
        m_cursor += 4;
        return 1;
    }
    int32_t WriteDouble(double value) override;
    virtual int32_t WriteString(const char* text, int32_t length);
    virtual int32_t WriteString(const HBaseString& text) { return WriteString(text.GetText(), text.GetLength()); }
    int32_t WriteBytes(const void* source, int32_t n) override;
    // The bytes of HValue::Write, in one step for the types index keys and record values mostly
    // are (undefined, long, double, text); any other type, or a value that does not fit, goes
    // through HValue::Write, which raises as it always did.
    void WriteValue(const HValue& value);

    // Strict reads raise HToolsException code 3; otherwise the read yields zero.
    void OnReadOverflow(int32_t code, int32_t n) override;
    // A write that does not fit raises HToolsException code 3: a record is never stored with
    // values silently left out.
    virtual void OnWriteOverflow(int32_t code, const void* data, int32_t n);

    // Bytes between the cursor and the end, and bytes written or read so far.
    int32_t GetRemaining() const { return static_cast<int32_t>(m_end - m_cursor); }
    // Moves the cursor past n bytes already looked at through GetData; false, with a read
    // overflow, when fewer remain.
    bool Skip(int32_t n) {
        if (!CanRead(n, kOverflowBytes)) return false;
        m_cursor += n;
        return true;
    }
    int32_t GetReadableSize() const override { return GetRemaining(); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_cursor - m_base); }
    bool IsBorrowed() const { return m_borrowed != 0; }

    // Checks that count entries of at least minSize bytes each can still be read; an
    // impossible (or negative) count is a read overflow and answers false.
    bool CheckCount(int32_t count, int32_t minSize);

private:
    bool CanRead(int32_t n, int32_t code) {
        if (n >= 0 && n <= GetRemaining()) return true;
        OnReadOverflow(code, n);
        return false;
    }
    bool CanWrite(int32_t n, int32_t code, const void* data) {
        if (n >= 0 && n <= GetRemaining()) return true;
        OnWriteOverflow(code, data, n);
        return false;
    }

    unsigned char* m_base = nullptr;
    unsigned char* m_cursor = nullptr;
    unsigned char* m_end = nullptr;
    int32_t m_borrowed = 0;
};
