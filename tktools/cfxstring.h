// Reference-counted, copy-on-write Shift_JIS byte strings and the Shift_JIS-aware
// search and compare routines on plain NUL-terminated texts.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "tktools/char_class.h"  // the lead-byte test every search here steps by

// The buffer header that sits just before the first text byte of every string buffer.
struct HStringData {
    int32_t capacity;  // bytes for text and NUL, a multiple of 8
    int32_t length;    // bytes before the NUL
    int32_t refs;      // strings pointing here
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(HStringData) == 12, "three 32-bit fields");

// A string buffer pointer, with no destructor of its own: owners embed it bare and call
// Release. Null is the empty string.
class HBaseString {
public:
    HBaseString() = default;
    HBaseString(const HBaseString&) = delete;
    HBaseString& operator=(const HBaseString&) = delete;

    // Buffer management. A private buffer that is large enough is used as it is.
    HStringData* EnsureBuffer(int32_t size, bool grow, bool keep) {
        if (m_text && Data()->refs == 1 && Data()->capacity >= size) return Data();
        return NewBuffer(size, grow, keep);
    }
    HStringData* AllocBuffer(int32_t size, bool copy);
    void Release();
    // Release for a string that is going: the pointer is left as it is, since a string that a
    // warm child drops may lie in a page it shares with its parent, and a write would copy it.
    void ReleaseGoing() const;
    void SetLength(int32_t n);
    char* GetBuffer(int32_t n);
    void ReleaseBuffer(int32_t n = -1);

    int32_t GetLength() const { return m_text ? Data()->length : 0; }
    int32_t GetCapacity() const { return m_text ? Data()->capacity : 0; }
    bool IsEmpty() const { return !m_text || Data()->length == 0; }
    const char* GetText() const { return m_text ? m_text : EmptyText(); }
    // Strings pointing at this buffer (0 without one).
    int32_t GetRefCount() const { return m_text ? Data()->refs : 0; }
    // The one shared empty text.
    static const char* EmptyText();

    // Assignment.
    void Assign(const HBaseString& other);
    void Assign(const char* text, int32_t length = -1);
    void Assign(char c);

    // Editing; each returns the new length.
    int32_t Append(const char* text, int32_t length = -1);
    int32_t Append(const HBaseString& other) { return Append(other.GetText(), other.GetLength()); }
    int32_t AppendChar(char c);
    int32_t Insert(int32_t index, const char* text, int32_t length = -1);
    int32_t Insert(int32_t index, char c);
    int32_t Delete(int32_t index, int32_t count = 1);
    int32_t Truncate(int32_t n);
    void SetAt(int32_t index, char c);
    char GetAt(int32_t index) const;

    // Searching (indices count from the start of the string; -1 when not found).
    int32_t Find(const char* text, int32_t start = 0) const;
    int32_t FindNoCase(const char* text, int32_t start = 0) const;
    int32_t Find(char c, int32_t start = 0) const;
    int32_t FindNoCase(char c, int32_t start = 0) const;
    int32_t ReverseFind(const char* text, int32_t start = -1) const;
    int32_t ReverseFindNoCase(const char* text, int32_t start = -1) const;
    int32_t ReverseFind(char c, int32_t start = -1) const;
    int32_t ReverseFindNoCase(char c, int32_t start = -1) const;
    int32_t FindOneOf(const char* set, int32_t start = 0) const;

    // Comparing.
    int32_t Compare(const char* text, int32_t n = 0) const;
    int32_t Compare(const HBaseString& other, int32_t n = 0) const { return Compare(other.GetText(), n); }
    int32_t CompareNoCase(const char* text, int32_t n = 0) const;
    int32_t CompareNoCase(const HBaseString& other, int32_t n = 0) const { return CompareNoCase(other.GetText(), n); }

    // Replacing and removing; each returns how many were replaced or removed.
    int32_t Replace(const char* oldText, int32_t oldLength, const char* newText, int32_t newLength);
    int32_t Replace(const char* oldText, const char* newText);
    int32_t Remove(const char* text, int32_t length = -1);
    int32_t ReplaceChar(char oldChar, char newChar);
    int32_t RemoveChar(char c);

    void MakeUpper();
    void MakeLower();
    void TrimLeft();
    void TrimRight();
    void Trim();
    void TrimLeft(char c);
    void TrimRight(char c);
    void TrimLeft(const char* text);
    void TrimRight(const char* text);
    char GetLastChar() const;

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Turns JIS or EUC-JP text into Shift_JIS in place (defined beside the encoding routines).
    void ConvertToSjis();

protected:
    HStringData* Data() const { return reinterpret_cast<HStringData*>(m_text) - 1; }
    // True when p lies inside this string's buffer (so writing may move it).
    bool Owns(const char* p) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto s = reinterpret_cast<uintptr_t>(m_text);
        return m_text && a >= s && a - s < static_cast<uintptr_t>(Data()->capacity);
    }
    // The slow half of EnsureBuffer: a new buffer replaces the old one.
    HStringData* NewBuffer(int32_t size, bool grow, bool keep);
    // Changes the case of the ASCII letters, never a second byte.
    void MapLetters(bool upper);
    // Rewrites the text with every occurrence of a pattern replaced.
    int32_t ReplaceAll(const char* oldText, int32_t oldLength, const char* newText, int32_t newLength);

    char* m_text = nullptr;
};

// The string for members and locals: releases its buffer when it goes.
class HString : public HBaseString {
public:
    HString() = default;
    HString(const char* text, int32_t length = -1) { Assign(text, length); }
    HString(const HString& other) : HBaseString() { HBaseString::Assign(other); }
    explicit HString(const HBaseString& other) { HBaseString::Assign(other); }
    ~HString() { ReleaseGoing(); }

    HString& operator=(const HString& other) { HBaseString::Assign(other); return *this; }
    HString& operator=(const HBaseString& other) { HBaseString::Assign(other); return *this; }
    HString& operator=(const char* text) { HBaseString::Assign(text); return *this; }
    HString& operator=(char c) { HBaseString::Assign(c); return *this; }
    HString& operator+=(const HBaseString& other) { Append(other); return *this; }
    HString& operator+=(const char* text) { Append(text); return *this; }
    HString& operator+=(char c) { AppendChar(c); return *this; }

    HString Mid(int32_t index) const;
    HString Mid(int32_t index, int32_t count) const;
    HString Left(int32_t n) const;
    HString Right(int32_t n) const;
    HString LeftUntilAny(const char* set) const;
    HString SpanIncluding(const char* set) const;
};

inline bool operator==(const HBaseString& a, const HBaseString& b) { return a.Compare(b) == 0; }
inline bool operator==(const HBaseString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator!=(const HBaseString& a, const HBaseString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const HBaseString& a, const char* b) { return a.Compare(b) != 0; }

// Shift_JIS routines on NUL-terminated texts. None reads past the terminating NUL, also when
// a lead byte stands just before it.

// First occurrence of pattern (length -1 = up to its NUL) starting at a character boundary.
const char* SjisFindText(const char* text, const char* pattern, int32_t patternLength, bool ignoreCase);
// Compare with 'A'-'Z' folded; the second byte of a double-byte character compares exactly.
int32_t StrCompareNoCase(const char* a, const char* b);
int32_t StrCompareNoCaseN(const char* a, const char* b, int32_t n);
// First occurrence of c as a single-byte character.
const char* StrFindChar(const char* text, char c);
const char* StrFindCharNoCase(const char* text, char c);

// The positions a backwards walk has already worked out, newest last.
struct HSjisHistory {
    const char* entries[32];
    int32_t first = 0;
    int32_t count = 0;
    void Reset() { first = count = 0; }
};
// The start of the character that ends just before position; null when position <= start.
const char* SjisPrevChar(const char* position, const char* start, HSjisHistory& history);
// Index of the last occurrence beginning before start (-1 = the text's end), or -1.
int32_t SjisReverseFindText(const char* text, int32_t start, const char* pattern, int32_t patternLength,
                            bool ignoreCase, int32_t textLength = -1);
// The last single-byte occurrence of c within length bytes (-1 = up to the NUL), or null.
const char* SjisReverseFindChar(const char* text, char c, int32_t length = -1);
// The last '/' or '\\' before `before` (null = the end), or null.
const char* SjisFindLastSeparator(const char* text, const char* before = nullptr);
// The first '/' or '\\', or null.
const char* SjisFindFirstSeparator(const char* text);
