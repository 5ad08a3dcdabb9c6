// The growable byte buffer of the mail library: message texts, write buffers, conversion output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mail/mail_error.h"

class CMailBuffer {
public:
    static constexpr size_t kMinGrowStep = 65536;

    CMailBuffer() = default;
    ~CMailBuffer() { Clear(); }
    CMailBuffer(const CMailBuffer&) = delete;
    CMailBuffer& operator=(const CMailBuffer&) = delete;

    // Appends n bytes. The first allocation holds them and a NUL; a full buffer grows by its
    // capacity while that is below the grow step, then by the grow step (at least n + 1). 0 with
    // error 1 when the memory cannot be had or the length would overflow; the content stays.
    int Append(const char* data, size_t n);
    // Makes the capacity at least n, keeping the content. 1 when it grew, 0 when nothing had to
    // change or (error 1) the memory cannot be had.
    int Reserve(size_t n);
    // Drops n bytes from the end; 0 with error 3 when n is larger than the length.
    int Truncate(size_t n);
    // Writes a NUL after the content (not counted in the length). 0 with error 2 when there is
    // no data, error 1 when the capacity is full.
    int Terminate();
    // Appends n bytes (none is fine) and terminates: the text form every conversion leaves.
    // 1, or 0 with error 1.
    int AppendText(const char* data, size_t n);
    // Frees the data; length, capacity and error become 0.
    void Clear();
    // Room for n more bytes and a NUL after them, grown as Append grows: the place to write
    // them, then Commit the count written. Null with error 1 when the memory cannot be had.
    char* Extend(size_t n);
    void Commit(size_t n) { m_length += n; }
    // Hands the data (allocated with malloc, NUL-terminated when Terminate was called) to the
    // caller, who frees it with free(); the buffer is left empty.
    char* Release();
    // Never below kMinGrowStep.
    void SetGrowStep(size_t n) { m_growStep = n < kMinGrowStep ? kMinGrowStep : n; }

    const char* GetData() const { return m_data; }
    char* GetData() { return m_data; }
    size_t GetLength() const { return m_length; }
    size_t GetCapacity() const { return m_capacity; }
    MailLibError GetError() const { return m_error; }
    void SetError(MailLibError error) { m_error = error; }
    // The content as one text (empty without data), for tests and callers that copy it out.
    const char* GetText() const { return m_data ? m_data : ""; }

    // Start and end of an address proper within a parsed address text.
    size_t m_addressStart = 0;
    size_t m_addressEnd = 0;

private:
    int Fail(MailLibError error) {
        m_error = error;
        return 0;
    }

    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    size_t m_growStep = kMinGrowStep;
    MailLibError m_error = MailLibError::kNone;
};
