// Japanese encodings at the edges: detection, JIS and EUC-JP to Shift_JIS, vendor-code
// normalisation, and UTF-8 <-> Shift_JIS by the code page 932 mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class HString;

// Results of DetectJapaneseEncoding.
enum JapaneseEncoding : int32_t {
    kEncodingAscii = 0,
    kEncodingSjis = 1,
    kEncodingJis = 2,
    kEncodingEuc = 3,
};

// Guesses the encoding of a NUL-terminated text; a text that could be Shift_JIS or EUC-JP
// is taken as Shift_JIS.
int32_t DetectJapaneseEncoding(const char* text);

// In-place conversions to Shift_JIS; the result is never longer than the input. A length of -1
// means up to the NUL; an explicit length also stops at a NUL. Returns the new length, -1 for a
// null text. A terminating NUL is written only inside the input's bound.
int32_t JisToSjis(char* text, int32_t length = -1);
int32_t EucToSjis(char* text, int32_t length = -1);

// One JIS X 0208 character (row byte, cell byte) as a Shift_JIS code, high byte first.
uint16_t JisToSjisChar(int32_t first, int32_t second);

// Detects, converts JIS or EUC-JP of a NUL-terminated text in place and normalises vendor
// codes; returns the new length (-1 for a null text).
int32_t ConvertTextToSjis(char* text);

// Rewrites duplicate vendor codes of a NUL-terminated text in place to one code each.
void NormalizeSjisVendorChars(char* text);

// Code page 932 lookups: a code below 0x100 is a single byte, otherwise lead << 8 | trail.
// Both give 0 for a code without a mapping.
uint32_t SjisCodeToUnicode(uint32_t code);
uint16_t UnicodeToSjisCode(uint32_t codePoint);

// Writes 1 to 4 bytes and a NUL into out (room for 5); returns the byte count, 0 (nothing
// written) above 0x1FFFFF.
int32_t Utf8Encode(uint32_t codePoint, char* out);

// Decodes one sequence. Returns the code point and sets count to the bytes it took, or returns
// -1 for malformed input: a stray or invalid lead byte (count = its number of leading one bits),
// a bad continuation byte (count = the bytes before it), an overlong form, a surrogate or a code
// point above U+10FFFF. limit (-1 = NUL-terminated) bounds the bytes read; a sequence that the
// limit cuts returns -1 with count set to its full length, which exceeds limit.
int32_t Utf8Decode(const char* bytes, int32_t& count, int32_t limit = -1);

// Options of ConvertUtf8ToSjis for a character without a Shift_JIS code.
enum Utf8ToSjisOption : int32_t {
    kUnmappedFails = 0,      // empty result, 0
    kUnmappedAsReference,    // "&#x%X;"
    kUnmappedAsGeta,         // the geta mark 0x81 0xAC
    kUnmappedKeepUtf8,       // the character's own UTF-8 bytes
};

// Converts UTF-8 (length -1 = up to the NUL) into out. Returns 1 when every character had a
// code, else 0; malformed input empties out and returns 0. A sequence cut by the length ends
// the conversion.
int32_t ConvertUtf8ToSjis(const char* bytes, int32_t length, HString& out, int32_t option);
// The same after a leading byte-order mark; 0 with an empty out for no input.
int32_t Utf8ToSjis(const char* bytes, int32_t length, HString& out, int32_t option = kUnmappedFails);
// Converts Shift_JIS up to the NUL (or length bytes when length >= 0) to UTF-8. Returns 1, or
// 0 with an empty out for an unmapped code or a lead byte without its second byte.
int32_t SjisToUtf8(const char* text, int32_t length, HString& out);
// Every code point of the UTF-8 text (byte-order mark skipped) as "&#x%X;"; 0 with an empty
// out for no input or malformed input.
int32_t Utf8ToNumericReferences(const char* bytes, int32_t length, HString& out);
// The page helper's conversion of Shift_JIS (code page 932) to UTF-8, which never fails: a
// double-byte code without a character (the user-defined rows 0xF040-0xF9FC too), and a byte
// above 0x7F that is neither a half-width katakana nor a lead byte with its second byte, become
// U+FFFD, so the output is always UTF-8. Bytes below 0x80 are copied (NUL too). Raises
// HToolsException kNoMemory when the output cannot be allocated.
std::string SjisToUtf8Replacing(std::string_view text);
