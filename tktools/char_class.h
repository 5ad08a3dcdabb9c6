// Byte classes and small Shift_JIS-aware text tests, searches and the width/case fold key.
// Routines noted "JIS X 0208 leads" treat only 0x81-0x9F and 0xE0-0xEF as lead bytes.
#pragma once

#include <cstdint>

#include "platform/sjis_lead_byte.h"

class HString;

// The two lead-byte ranges in use; each routine names its own. Most text handling takes the
// full range (IsSjisLeadByte: 0x81-0x9F, 0xE0-0xFC). The JIS X 0208 range ends at 0xEF: the
// routines that use it take the user-defined and IBM rows 0xF0-0xFC as single bytes.
using platform::IsSjisLeadByte;
constexpr bool IsJisLeadByte(int c) { return IsSjisLeadByte(c) && static_cast<unsigned char>(c) <= 0xEF; }

inline bool IsUpperLetter(int32_t c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLowerLetter(int32_t c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiLetter(int32_t c) { return IsUpperLetter(c) || IsLowerLetter(c); }
inline bool IsAsciiAlnum(int32_t c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }
inline bool IsSpaceChar(int32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
// Paths of the system take either separator.
inline bool IsPathSeparator(int32_t c) { return c == '/' || c == '\\'; }

bool IsDigits(const char* text);
bool IsDecimalText(const char* text);
bool IsUrlScheme(const char* text);
// Only bytes 0x09-0x0D, 0x20 and full-width spaces; an empty text is blank.
bool IsBlankText(const char* text);
// The length of the whole Shift_JIS character at text[i] (of length bytes): 1 for a printable
// ASCII byte, a half-width katakana, or (with lines) tab, LF and CR; 2 for a lead byte and its
// trail byte; 0 for a control byte, a lead byte without its trail, or a byte that is no
// character (0x80, 0xA0, 0xFD-0xFF).
int32_t WholeSjisCharLength(const char* text, int32_t length, int32_t i, bool lines);
// Whether the text holds only whole characters (WholeSjisCharLength never 0).
bool IsWholeSjisText(const char* text, int32_t length, bool lines);
// Leading spaces (0x20) and full-width spaces, in bytes.
int32_t CountLeadingBlanks(const char* text);

// After the leading blanks, head takes the text up to the first space or full-width space and
// rest the text after the blanks that follow it; without one head takes it all.
void SplitAtFirstSpace(const char* text, HString& head, HString& rest);

// Index of the last single-byte occurrence of the byte (JIS X 0208 leads), -1 if none.
int32_t StrFindLastChar(const char* text, int32_t byte);
// First match of the pattern, ASCII letters without case, double-byte characters of the text
// (JIS X 0208 leads) exactly; lengths -1 = up to the NUL. -1 if none.
int32_t StrFindNoCase(const char* text, const char* pattern, int32_t textLength = -1,
                      int32_t patternLength = -1);
// Letters compare without case and before every non-letter; others by unsigned byte value.
int32_t CompareCharNoCase(int32_t a, int32_t b);
// Byte-wise searches from a start index; -1 if none.
int32_t StrFindCharAt(const char* text, int32_t byte, int32_t start);
int32_t FindTextAt(const char* text, const char* pattern, int32_t start);
// Compares folding ASCII letters: the whole texts when n is negative, else at most n bytes.
int32_t StrCompareNoCaseLen(const char* a, const char* b, int32_t n);

// One entry of a name table; a table ends at the first entry with a null name.
struct HNameTableEntry {
    const char* name;
    int32_t value;
    int32_t exact;  // nonzero: the name matches only byte for byte, else without ASCII case
};
// The value of the first entry matching the name, else the default. count >= 0 limits the
// entries looked at.
int32_t LookupNameTable(const HNameTableEntry* table, const char* name, int32_t defaultValue,
                        int32_t count = -1);

// Writes a comparison key in which width, ASCII case and hiragana/katakana do not matter
// (JIS X 0208 leads). out must hold strlen(text) + 1 bytes; the key is never longer.
void FoldSjisToHalfWidth(char* out, const char* text);
// Kana, ASCII and full-width letters only, with spaces, middle dots and sound marks allowed
// after the first character (JIS X 0208 leads); length -1 = up to the NUL.
bool IsKanaLetterText(const char* text, int32_t length = -1);
// Whole Shift_JIS characters only (a lead byte with a trail byte 0x40-0x7E or 0x80-0xFC, ASCII,
// half-width katakana 0xA1-0xDF) and no control byte but tab: what a stored key or name may hold.
bool IsCleanSjisText(const char* text, int32_t length);
