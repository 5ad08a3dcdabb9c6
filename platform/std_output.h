// Standard output as the system expects it: text mode turns LF into CR LF, binary mode does not.
// The one difference from a plain text mode: an LF that already follows a CR goes out unchanged,
// so texts written with an explicit "\r\n" never become CR CR LF.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class TextModeOutput {
public:
    explicit TextModeOutput(int fd) : m_fd(fd) {}
    ~TextModeOutput();
    TextModeOutput(const TextModeOutput&) = delete;
    TextModeOutput& operator=(const TextModeOutput&) = delete;

    // The buffered stream.
    void Write(const char* data, size_t n);
    void Write(const std::string& s) { Write(s.data(), s.size()); }
    // Writes text as Write does, translated in text's own room rather than through the stream's
    // buffer (a page's whole text, which the caller drops afterwards): text is changed.
    void WriteTaking(std::string& text);
    // The unbuffered low-level write; what the stream holds goes first, so order is kept.
    void WriteDirect(const char* data, size_t n);
    void Flush();

    // Text mode is the default; binary mode writes every byte as it stands.
    void SetBinary(bool on);
    bool IsBinary() const { return m_binary; }

    // Sends the output elsewhere (a command-line export writes to its file); flushes first.
    void SetDescriptor(int fd);
    int GetDescriptor() const { return m_fd; }

private:
    void Translate(const char* data, size_t n, std::string& out);
    void WriteAll(const char* data, size_t n);

    int m_fd;
    bool m_binary = false;
    char m_last = 0;  // last byte handed on, across calls and modes
    std::string m_pending;
};

// The process's standard output (descriptor 1).
TextModeOutput& StandardOutput();

}  // namespace platform
