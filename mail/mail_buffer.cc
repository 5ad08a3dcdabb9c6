// The mail library's byte buffer.
#include "mail/mail_buffer.h"

#include <cstdlib>
#include <cstring>

int CMailBuffer::Append(const char* data, size_t n) {
    if (n == 0) return 1;
    if (!data) return Fail(MailLibError::kNothing);
    char* at = Extend(n);
    if (!at) return 0;
    std::memcpy(at, data, n);
    m_length += n;
    return 1;
}

int CMailBuffer::Reserve(size_t n) {
    if (n <= m_capacity && m_data) return 0;
    if (n == SIZE_MAX) return Fail(MailLibError::kNoMemory);
    char* grown = static_cast<char*>(std::realloc(m_data, n + 1));
    if (!grown) return Fail(MailLibError::kNoMemory);
    m_data = grown;
    m_capacity = n + 1;
    return 1;
}

int CMailBuffer::Truncate(size_t n) {
    if (n > m_length) return Fail(MailLibError::kBadArgument);
    m_length -= n;
    return 1;
}

int CMailBuffer::Terminate() {
    if (!m_data) return Fail(MailLibError::kNothing);
    if (m_length >= m_capacity) return Fail(MailLibError::kNoMemory);
    m_data[m_length] = '\0';
    return 1;
}

void CMailBuffer::Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_length = m_capacity = 0;
    m_error = MailLibError::kNone;
}

char* CMailBuffer::Release() {
    char* data = m_data;
    m_data = nullptr;
    m_length = m_capacity = 0;
    return data;
}

char* CMailBuffer::Extend(size_t n) {
    if (n > SIZE_MAX - m_length - 1) {
        Fail(MailLibError::kNoMemory);
        return nullptr;
    }
    if (m_data && m_length + n + 1 <= m_capacity) return m_data + m_length;
    // Small texts (most header values and parts) start at their size and double: a whole grow
    // step for each made the C library return and fetch its heap top for every buffer, five
    // times the work of reading a message.
    size_t step = m_capacity < m_growStep ? m_capacity : m_growStep;
    if (step < n + 1) step = n + 1;
    if (m_capacity > SIZE_MAX - step) {
        Fail(MailLibError::kNoMemory);
        return nullptr;
    }
    size_t capacity = m_data ? m_capacity + step : step;
    char* grown = static_cast<char*>(std::realloc(m_data, capacity));
    if (!grown) {
        Fail(MailLibError::kNoMemory);
        return nullptr;
    }
    m_data = grown;
    m_capacity = capacity;
    return m_data + m_length;
}

int CMailBuffer::AppendText(const char* data, size_t n) {
    if (n && !Append(data, n)) return 0;
    if (!m_data && !Extend(0)) return 0;
    return Terminate();
}
