// Typed request-argument values until the foundation's value type is merged in; same names.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

// Keeps an argument as its raw text plus a type code, and converts to a number only when asked.
// Parse picks the code from the form of the text, with IsIntegerText deciding on code 1, while
// SetString stores code 3 whatever the text looks like. A fresh value has code 0 and counts as
// empty, as does code 3 without text.
class HValue {
public:
    int32_t GetType() const { return m_type; }
    bool IsEmpty() const { return m_type == 0 || (m_type == 3 && m_text.empty()); }
    void SetString(const char* text, int32_t length) {
        m_type = 3;
        m_text.assign(text, length < 0 ? std::char_traits<char>::length(text) : size_t(length));
    }
    const char* AsString() const { return m_text.c_str(); }
    const std::string& Text() const { return m_text; }
    int32_t AsLong() const { return static_cast<int32_t>(std::atol(m_text.c_str())); }
    void Parse(const char* text, int32_t length);
    static bool IsIntegerText(const char* text, int32_t length);

private:
    int32_t m_type = 0;
    std::string m_text;
};

inline bool HValue::IsIntegerText(const char* text, int32_t length) {
    if (text == nullptr || length < 1) return false;
    int32_t i = 0;
    if (text[0] == '-') i = 1;
    if (i >= length) return false;
    // A leading zero passes only as the single character "0", so "-0" and "007" stay text.
    if (text[i] == '0') return i == 0 && length == 1;
    int32_t digits = length - i;
    // At most nine digits, so that even 999999999 fits the int32_t of AsLong.
    if (digits > 9) return false;
    for (; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

inline void HValue::Parse(const char* text, int32_t length) {
    m_text.clear();
    m_type = 3;
    if (text == nullptr || length < 1) return;
    m_text.assign(text, size_t(length));
    static const char* const kPrefixes[] = {"ts.", "da.", "tm.", "dt."};
    if (length >= 4) {
        for (int k = 0; k < 4; ++k) {
            if (m_text.compare(0, 3, kPrefixes[k]) != 0) continue;
            char c = text[3];
            if ((c >= '0' && c <= '9') || (c == '-' && length > 4 && text[4] == '1')) {
                // The prefix stays in the text: "da.5" gets code 5 and keeps its four characters.
                m_type = 4 + k;
                return;
            }
        }
    }
    if (IsIntegerText(text, length)) m_type = 1;
}
