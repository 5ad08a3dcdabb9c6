// The serialisation buffer: bounded reads and writes of the stored forms.
#include "objstore/database_buffer.h"

#include "tktools/cfxfile.h"

#include <cstring>
#include <new>

#include "tktools/byte_order.h"
#include "tktools/cfxalloc.h"
#include "tktools/exceptions.h"

// Holds one block of memory, owned or borrowed, and moves a cursor through it as values are
// written or read. Base, cursor and end describe the block, and each access is checked against the
// bytes left between cursor and end. A writer calls Allocate, writes, then WriteTo; a reader calls
// Attach or ReadFrom and then reads. An access that does not fit leaves the cursor where it was.
void HDatabaseBuffer::Attach(const void* memory, int32_t n) {
    Release();
    m_base = m_cursor = static_cast<unsigned char*>(const_cast<void*>(memory));
    m_end = m_base + (n > 0 ? n : 0);
    m_borrowed = 1;
}

int32_t HDatabaseBuffer::ReadFrom(HFile& file, int32_t n) {
    Allocate(n);
    if (n <= 0) return 0;
    // The end stays at n even after a short read, so only the returned count tells file bytes from
    // filled-in zeros.
    return static_cast<int32_t>(file.Read(m_base, static_cast<uint32_t>(n)));
}

int32_t HDatabaseBuffer::WriteTo(HFile& file) {
    if (!m_cursor || m_cursor == m_base) return 0;
    int32_t n = GetPosition();
    file.Write(m_base, static_cast<uint32_t>(n));
    return n;
}

unsigned char* HDatabaseBuffer::Allocate(int32_t n) {
    if (n < 0) n = 0;
    // A borrowed block is forgotten first, since PoolRealloc must not resize memory the buffer
    // does not own.
    if (m_borrowed) {
        m_base = m_cursor = m_end = nullptr;
        m_borrowed = 0;
    }
    unsigned char* block = m_base;
    // For n = 0 an owned block is kept for reuse, with cursor and end both at its base, so nothing
    // can be read or written.
    if (n > 0) {
        block = static_cast<unsigned char*>(PoolRealloc(m_base, static_cast<size_t>(n)));
        if (!block) throw HBadAllocException(kDatabaseBuffer, 44);
        // Resizing can carry over bytes of the previous record; clearing them keeps them out of
        // the new one.
        std::memset(block, 0, static_cast<size_t>(n));
    }
    m_base = m_cursor = block;
    m_end = block ? block + n : nullptr;
    return m_end;
}

void HDatabaseBuffer::Release() {
    if (!m_borrowed) PoolFree(m_base);
    m_base = m_cursor = m_end = nullptr;
    m_borrowed = 0;
}

void HDatabaseBuffer::OnReadOverflow(int32_t code, int32_t n) {
    // Without strict reads this just returns and the cursor stays put: with 3 bytes left ReadInt32
    // yields 0, yet a following ReadInt16 still reads 2 of them.
    if (GetStrictStoredReads()) throw HToolsException(HToolsCode::kStoredDataOverrun, kDatabaseBuffer, 0);
}

void HDatabaseBuffer::OnWriteOverflow(int32_t code, const void* data, int32_t n) {
    throw HToolsException(HToolsCode::kStoredDataOverrun, kDatabaseBuffer, 0);
}



bool HDatabaseBuffer::CheckCount(int32_t count, int32_t minSize) {
    // Dividing avoids the overflow that count * minSize could hit: with 100 bytes left and entries
    // of 8, 12 passes and 13 is refused.
    if (count >= 0 && (minSize <= 0 || count <= GetRemaining() / minSize)) return true;
    OnReadOverflow(kOverflowInt32, count);
    return false;
}

int32_t HDatabaseBuffer::ReadInt16() {
    if (!CanRead(2, kOverflowInt16)) return 0;
    int32_t v = GetLE16(m_cursor);
    m_cursor += 2;
    return v;
}



double HDatabaseBuffer::ReadDouble() {
    if (!CanRead(8, kOverflowDouble)) return 0.0;
    double v = GetDoubleLE(m_cursor);
    m_cursor += 8;
    return v;
}

void HDatabaseBuffer::ReadString(HBaseString& out) { ReadStoredString(*this, out); }

void HDatabaseBuffer::ReadBytes(void* destination, int32_t n) {
    // On an overflow that does not raise, the destination is left untouched.
    if (!CanRead(n, kOverflowBytes)) return;
    if (n > 0) std::memcpy(destination, m_cursor, static_cast<size_t>(n));
    m_cursor += n;
}

int32_t HDatabaseBuffer::WriteInt16(int32_t value) {
    if (!CanWrite(2, kOverflowInt16, &value)) return 0;
    PutLE16(m_cursor, static_cast<uint16_t>(value));
    m_cursor += 2;
    return 1;
}



int32_t HDatabaseBuffer::WriteDouble(double value) {
    if (!CanWrite(8, kOverflowDouble, &value)) return 0;
    PutDoubleLE(m_cursor, value);
    m_cursor += 8;
    return 1;
}

int32_t HDatabaseBuffer::WriteString(const char* text, int32_t length) {
    if (length < 0) length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    int32_t limit = GetStoredStringLimit();
    // The 4 length bytes are taken off the remaining space, not added to length, which could
    // overflow. With 10 bytes left a text of 6 fits; with 3 left even an empty one is refused.
    if ((limit > 0 && limit < length) || length > GetRemaining() - 4) {
        OnWriteOverflow(kOverflowString, text, length);
        return 0;
    }
    PutLE32(m_cursor, static_cast<uint32_t>(length));
    m_cursor += 4;
    if (length > 0) std::memcpy(m_cursor, text, static_cast<size_t>(length));
    m_cursor += length;
    return 1;
}

int32_t HDatabaseBuffer::WriteBytes(const void* source, int32_t n) {
    if (!CanWrite(n, kOverflowBytes, source)) return 0;
    if (n > 0) std::memcpy(m_cursor, source, static_cast<size_t>(n));
    m_cursor += n;
    return 1;
}

void HDatabaseBuffer::WriteValue(const HValue& value) {
    const int32_t type = value.GetType();
    // Sixty-four bits, so that 8 plus a very long text's length cannot wrap and pass the check
    // below.
    int64_t size;
    switch (type) {
        case kValueUndef: size = 4; break;
        case kValueLong: size = 8; break;
        case kValueDouble: size = 12; break;
        case kValueString: size = 8 + static_cast<int64_t>(value.GetStringLength()); break;
        default: value.Write(*this); return;
    }
    // Nothing has been written yet, so HValue::Write starts from the same cursor.
    if (size > GetRemaining()) {
        value.Write(*this);
        return;
    }
    PutLE32(m_cursor, static_cast<uint32_t>(type));
    switch (type) {
        case kValueLong: PutLE32(m_cursor + 4, static_cast<uint32_t>(value.AsInt())); break;
        case kValueDouble: PutDoubleLE(m_cursor + 4, value.AsDouble()); break;
        case kValueString: {
            const int32_t length = value.GetStringLength();
            PutLE32(m_cursor + 4, static_cast<uint32_t>(length));
            if (length > 0) std::memcpy(m_cursor + 8, value.GetString(), static_cast<size_t>(length));
            break;
        }
        default: break;
    }
    // The cursor moves once by the whole size, such as 8 + 3 = 11 for "abc".
    m_cursor += size;
}
