// The request body on standard input, read no further than CONTENT_LENGTH and never past its end.
#pragma once

#include <cstddef>
#include <cstdint>

class HRequestBody {
public:
    // length: the declared body length; a negative one reads nothing.
    HRequestBody(int fd, int64_t length) : m_fd(fd), m_remaining(length < 0 ? 0 : length) {}
    HRequestBody(const HRequestBody&) = delete;
    HRequestBody& operator=(const HRequestBody&) = delete;

    // Up to max bytes, ending after the first LF; 0 when the body is done.
    size_t ReadLine(char* buf, size_t max);
    // Up to n bytes; fewer only at the end of the body.
    size_t Read(char* buf, size_t n);
    // True when the input ended, failed or fell silent before the declared length was read.
    bool EndedEarly() const { return m_eof; }

private:
    bool Fill();

    int m_fd;
    int64_t m_remaining;  // declared bytes not yet taken from the descriptor
    bool m_eof = false;
    size_t m_pos = 0, m_len = 0;
    char m_buf[65536];
};

// The descriptor the request body comes from: standard input unless set otherwise.
int GetRequestInput();
void SetRequestInput(int fd);

// How long the body may stay silent before it counts as ended (milliseconds, 60 s unless set):
// a client that declared more than it sends must not hold the process for ever.
int GetRequestInputTimeout();
void SetRequestInputTimeout(int milliseconds);

// CONTENT_LENGTH like atol, kept from overflowing: unset, negative or unreadable gives 0.
int64_t GetContentLength();
