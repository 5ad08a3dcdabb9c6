// The foundation's exception family: thrown by value, caught once in the request frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstddef>

#include "tktools/error_codes.h"

// The codes and causes these exceptions carry, and the error protocol: tktools/error_codes.h.

class HException {
public:
    HException(const char* file = nullptr, int32_t line = 0) : m_file(file), m_line(line) {}
    virtual ~HException() = default;

    // Writes the message of the last system error (not of this exception) into buf,
    // cut and NUL-terminated to fit size. Always true.
    virtual bool GetErrorMessage(char* buf, int size) const;
    // Writes "Exception occured : <message>\n" to the stream.
    virtual void ReportError(FILE* stream) const;
    virtual void Discard() {}

    const char* GetSourceFile() const { return m_file; }
    int32_t GetLine() const { return m_line; }

protected:
    const char* m_file;
    int32_t m_line;
};

class HBadAllocException : public HException {
public:
    using HException::HException;
};

class HInvalidArgumentException : public HException {
public:
    using HException::HException;
};

class HMemoryException : public HException {
public:
    using HException::HException;
};

class HNotFoundException : public HException {
public:
    using HException::HException;
};

class HToolsException : public HException {
public:
    explicit HToolsException(int32_t code) : HException(nullptr, 0), m_code(code) {}
    HToolsException(int32_t code, const char* file, int32_t line) : HException(file, line), m_code(code) {}
    explicit HToolsException(HErrorCode code) : HToolsException(ToInt(code)) {}
    HToolsException(HErrorCode code, const char* file, int32_t line) : HToolsException(ToInt(code), file, line) {}
    explicit HToolsException(HToolsCode code) : HToolsException(ToInt(code)) {}
    HToolsException(HToolsCode code, const char* file, int32_t line) : HToolsException(ToInt(code), file, line) {}
    int32_t GetCode() const { return m_code; }

protected:
    int32_t m_code;
};

// An application error code raised by the request frame or the application.
class HServerException : public HToolsException {
public:
    explicit HServerException(int32_t code) : HToolsException(code) {}
    explicit HServerException(HErrorCode code) : HToolsException(code) {}
};

class HRegexException : public HToolsException {
public:
    HRegexException(int32_t code, const char* file, int32_t line, const char* pattern)
        : HToolsException(code, file, line), m_pattern(pattern) {}
    HRegexException(HToolsCode code, const char* file, int32_t line, const char* pattern)
        : HRegexException(ToInt(code), file, line, pattern) {}
    const char* GetPattern() const { return m_pattern; }

private:
    const char* m_pattern;
};

class HFileException : public HException {
public:
    explicit HFileException(int32_t cause = kFileCauseNone) : HException(nullptr, 0), m_cause(cause) {}
    HFileException(const char* file, int32_t line, int32_t cause) : HException(file, line), m_cause(cause) {}
    int32_t GetCause() const { return m_cause; }
    void SetCause(int32_t cause) { m_cause = cause; }

private:
    int32_t m_cause;
};

// The cause for the calling thread's current system error (errno here).
int32_t GetFileErrorCause();
// The cause for a system error number of the platform the stored data came from.
int32_t FileErrorCauseFromWindowsError(uint32_t code);
// The cause for a Linux errno value.
int32_t FileErrorCauseFromErrno(int err);
