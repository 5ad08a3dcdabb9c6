// Byte classes, Shift_JIS-aware text tests and searches, the fold key and name tables.
#include "tktools/char_class.h"

#include <cstring>

#include "tktools/cfxstring.h"
#include "tktools/cp932_tables.h"

namespace {

// The second byte is read only after 0x81 has matched, so a call on the terminating NUL never
// looks past it.
inline bool IsFullWidthSpace(const uint8_t* p) { return p[0] == 0x81 && p[1] == 0x40; }

// The result is an int so that callers can subtract two folded bytes and get a signed order.
inline int32_t FoldLower(uint8_t c) { return IsUpperLetter(c) ? c + ('a' - 'A') : c; }

inline const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

// Null and empty texts fail, and so does any sign or blank: "12" passes, "-12" and " 12" do not.
bool IsDigits(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Checks the character set, not the number's form. The minus may stand only first and a point only
// later, so "-1.5" passes while ".5" and "+1" fail.
bool IsDecimalText(const char* text) {
    if (!text || !((*text >= '0' && *text <= '9') || *text == '-')) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    return true;
}

// Expects the bare scheme name without its colon: "http" passes, "http:" fails.
bool IsUrlScheme(const char* text) {
    if (!text || !IsAsciiLetter(*text)) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!IsAsciiAlnum(*p) && *p != '+' && *p != '-' && *p != '.') return false;
    return true;
}

// Returns the bytes taken by the character at i, or 0 when it is not acceptable. The caller must
// keep i below length. A lead byte as the last byte yields 0, as does a second byte of 0x7F or
// above 0xFC.
int32_t WholeSjisCharLength(const char* text, int32_t length, int32_t i, bool lines) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x20) return lines && (c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    if (c < 0x7F || (c >= 0xA1 && c <= 0xDF)) return 1;
    if (!IsSjisLeadByte(c) || i + 1 >= length) return 0;
    const uint8_t trail = static_cast<uint8_t>(text[i + 1]);
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 0;
}

bool IsWholeSjisText(const char* text, int32_t length, bool lines) {
    for (int32_t i = 0; i < length;) {
        int32_t n = WholeSjisCharLength(text, length, i, lines);
        // Zero must end the loop here, since adding it to i would never advance.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool IsBlankText(const char* text) {
    if (!text) return true;
    for (const uint8_t* p = Bytes(text); *p;) {
        if (IsSpaceChar(*p)) {
            ++p;
        } else if (IsFullWidthSpace(p)) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Counts bytes, not characters: one ASCII space followed by a full-width one gives 3. Tabs are not
// counted, and the NUL matches neither test, which ends the loop.
int32_t CountLeadingBlanks(const char* text) {
    if (!text) return 0;
    const uint8_t* p = Bytes(text);
    int32_t n = 0;
    for (;;) {
        if (p[n] == ' ') {
            n += 1;
        } else if (IsFullWidthSpace(p + n)) {
            n += 2;
        } else {
            return n;
        }
    }
}

// Both outputs are released before text is read, so text must not point into the buffer of either.
// For "  ab  cd", head becomes "ab" and rest "cd"; blanks at the end of rest stay.
void SplitAtFirstSpace(const char* text, HString& head, HString& rest) {
    head.Release();
    rest.Release();
    if (!text) return;
    const char* start = text + CountLeadingBlanks(text);
    const uint8_t* p = Bytes(start);
    // Step by characters, so that a 0x81 0x40 inside another character's bytes is no space.
    size_t i = 0;
    while (p[i] && p[i] != ' ' && !IsFullWidthSpace(p + i)) i += IsSjisLeadByte(p[i]) && p[i + 1] ? 2 : 1;
    head.Assign(start, static_cast<int32_t>(i));
    if (p[i]) rest.Assign(start + i + CountLeadingBlanks(start + i));
}

// Skipping both bytes of a pair keeps a second byte from matching: in 0x83 0x5C, a search for a
// backslash finds nothing. Searching for 0 gives -1, because the loop stops at the NUL.
int32_t StrFindLastChar(const char* text, int32_t byte) {
    if (!text) return -1;
    const uint8_t* p = Bytes(text);
    int32_t last = -1;
    for (int32_t i = 0; p[i];) {
        if (IsJisLeadByte(p[i]) && p[i + 1]) {
            i += 2;
            continue;
        }
        if (p[i] == static_cast<uint8_t>(byte)) last = i;
        ++i;
    }
    return last;
}

// Letters sort before every other byte, whatever their codes: 'a' against '1' gives -1. Two
// letters compare with bit 0x20 cleared, so 'b' against 'A' gives 1.
int32_t CompareCharNoCase(int32_t a, int32_t b) {
    a &= 0xFF;
    b &= 0xFF;
    bool la = IsAsciiLetter(a), lb = IsAsciiLetter(b);
    if (la && lb) return (a & ~0x20) - (b & ~0x20);
    if (la) return -1;
    if (lb) return 1;
    return a == b ? 0 : (a < b ? -1 : 1);
}

int32_t StrFindNoCase(const char* text, const char* pattern, int32_t textLength, int32_t patternLength) {
    if (!text || !pattern) return -1;
    const size_t tl = textLength < 0 ? std::strlen(text) : static_cast<size_t>(textLength);
    const size_t pl = patternLength < 0 ? std::strlen(pattern) : static_cast<size_t>(patternLength);
    // An empty pattern is never found here, whereas FindTextAt finds one at start.
    if (tl == 0 || pl == 0) return -1;
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    for (size_t pos = 0; pos + pl <= tl;) {
        size_t i = 0;
        while (i < pl) {
            const uint8_t* c = t + pos + i;
            // A pair must match exactly, since folding its second byte would confuse different
            // characters. A lead byte facing the pattern's last byte is compared alone.
            if (IsJisLeadByte(*c) && i + 1 < pl) {
                if (c[0] != p[i] || c[1] != p[i + 1]) break;
                i += 2;
            } else {
                if (CompareCharNoCase(*c, p[i]) != 0) break;
                ++i;
            }
        }
        if (i >= pl) return static_cast<int32_t>(pos);
        // Stepping by whole characters keeps a match from starting on a second byte: "a" is not
        // found in 0x83 0x41.
        pos += IsJisLeadByte(t[pos]) && pos + 1 < tl ? 2 : 1;
    }
    return -1;
}

// A plain byte search, so it can also hit the second byte of a pair. Start must lie before the
// NUL.
int32_t StrFindCharAt(const char* text, int32_t byte, int32_t start) {
    if (!text || start < 0) return -1;
    const size_t len = std::strlen(text);
    if (static_cast<size_t>(start) >= len) return -1;
    const void* hit = std::memchr(text + start, byte & 0xFF, len - start);
    return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - text) : -1;
}

// Unlike in StrFindCharAt, start may equal the text's length. The match is bytewise and exact in
// case.
int32_t FindTextAt(const char* text, const char* pattern, int32_t start) {
    if (!text || !pattern || start < 0) return -1;
    if (static_cast<size_t>(start) > std::strlen(text)) return -1;
    const char* hit = std::strstr(text + start, pattern);
    return hit ? static_cast<int32_t>(hit - text) : -1;
}

int32_t StrCompareNoCaseLen(const char* a, const char* b, int32_t n) {
    const uint8_t* p = Bytes(a ? a : "");
    const uint8_t* q = Bytes(b ? b : "");
    for (int32_t i = 0; n < 0 || i < n; ++i) {
        int32_t d = FoldLower(p[i]) - FoldLower(q[i]);
        // With d at 0 both bytes are equal, so testing p for the NUL covers q as well.
        if (d != 0 || !p[i]) return d;
    }
    return 0;
}

// The first matching entry wins, so order matters among duplicates. An entry with a null name ends
// the table even before count is reached; a negative count relies on that entry alone.
int32_t LookupNameTable(const HNameTableEntry* table, const char* name, int32_t defaultValue, int32_t count) {
    if (!table || !name) return defaultValue;
    for (int32_t i = 0; (count < 0 || i < count) && table[i].name; ++i) {
        const HNameTableEntry& e = table[i];
        bool match = e.exact ? std::strcmp(e.name, name) == 0 : StrCompareNoCaseLen(e.name, name, -1) == 0;
        if (match) return e.value;
    }
    return defaultValue;
}

// No character grows, so out needs at most the text's length plus one byte. Kana and letters pass
// through two steps: 0x82A0 becomes 0x8341, then table row 1; 0x8281 becomes 0x8260, then 'A'. The
// long vowel marks 0x815B and 0xB0 are dropped, so texts differing only in them fold alike.
void FoldSjisToHalfWidth(char* out, const char* text) {
    if (!out) return;
    auto* o = reinterpret_cast<uint8_t*>(out);
    const uint8_t* p = Bytes(text ? text : "");
    while (*p) {
        if (IsJisLeadByte(p[0]) && p[1]) {
            uint16_t code = static_cast<uint16_t>(p[0] << 8 | p[1]);
            p += 2;
            // Hiragana needs two ranges because katakana skips 0x837F: 0x82DD maps to 0x837E, but
            // 0x82DE to 0x8380.
            if (code >= 0x829F && code <= 0x82DD)
                code = static_cast<uint16_t>(code - 0x829F + 0x8340);  // hiragana to katakana
            else if (code >= 0x82DE && code <= 0x82F1)
                code = static_cast<uint16_t>(code - 0x82DE + 0x8380);
            else if (code >= 0x8281 && code <= 0x829A)
                code = static_cast<uint16_t>(code - 0x8281 + 0x8260);  // full-width lower to upper
            if (code >= 0x8260 && code <= 0x8279) {
                *o++ = static_cast<uint8_t>('A' + code - 0x8260);
            } else if (code >= 0x824F && code <= 0x8258) {
                *o++ = static_cast<uint8_t>('0' + code - 0x824F);
            } else if (code >= 0x8340 && code <= 0x8396 && code != 0x837F) {
                const uint8_t* half = kKatakanaHalfWidth[code - 0x8340];
                *o++ = half[0];
                // A zero second byte means the kana has a one-byte form; writing it would end the
                // text early.
                if (half[1]) *o++ = half[1];
            } else if (code == 0x8140) {
                *o++ = ' ';
            } else if (code == 0x8145) {
                *o++ = 0xA5;
            } else if (code == 0x814A) {
                *o++ = 0xDE;
            } else if (code == 0x814B) {
                *o++ = 0xDF;
            } else if (code != 0x815B) {
                *o++ = static_cast<uint8_t>(code >> 8);
                *o++ = static_cast<uint8_t>(code);
            }
            continue;
        }
        uint8_t c = *p++;
        if (IsLowerLetter(c))
            *o++ = static_cast<uint8_t>(c - ('a' - 'A'));
        else if (c != 0xB0)
            *o++ = c;
    }
    *o = 0;
}

// Empty and null texts pass. Spaces, middle dots, sound marks and long vowel marks are accepted
// only after the first character, and digits of either width fail.
bool IsKanaLetterText(const char* text, int32_t length) {
    if (!text) return true;
    const uint8_t* p = Bytes(text);
    const size_t len = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    for (size_t i = 0; i < len;) {
        const bool first = i == 0;
        bool ok;
        if (IsJisLeadByte(p[i]) && i + 1 < len) {
            uint16_t code = static_cast<uint16_t>(p[i] << 8 | p[i + 1]);
            i += 2;
            ok = (code >= 0x829F && code <= 0x82F1)                        // hiragana
                 || (code >= 0x8340 && code <= 0x8396 && code != 0x837F)   // katakana
                 || (code >= 0x8260 && code <= 0x8279) || (code >= 0x8281 && code <= 0x829A)
                 || (!first && (code == 0x8140 || code == 0x8145 || code == 0x814A || code == 0x814B ||
                                code == 0x815B));
        } else {
            uint8_t c = p[i++];
            ok = IsAsciiLetter(c) || (c >= 0xA6 && c <= 0xDD && !(first && c == 0xB0)) ||
                 (!first && (c == ' ' || c == 0xA5 || c == 0xDE || c == 0xDF));
        }
        if (!ok) return false;
    }
    return true;
}

// Of the control characters only the tab passes, so text with line breaks fails, unlike in
// IsWholeSjisText with lines set. A pair cut off by length fails too.
bool IsCleanSjisText(const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c)) {
            if (i + 1 >= length) return false;
            auto trail = static_cast<unsigned char>(text[++i]);
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0x80 || c == 0xA0 || c > 0xFC) {
            return false;
        }
    }
    return true;
}
