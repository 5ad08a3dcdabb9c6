// URL coding of request text: percent-decoding, form encoding and the escaping of page text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes in place: '%' and two hex digits give that byte, '+' a space, other bytes stay.
// A '%' without two hex digits before the end is copied as it stands. Stops at a NUL or after
// length bytes (-1: up to the NUL); returns the decoded length and ends the text with a NUL
// when it became shorter.
int32_t UrlDecodeBuffer(char* text, int32_t length);
void UrlDecodeString(std::string& text);

// Form encoding, byte by byte: ASCII letters and digits stay, a space becomes '+', every other
// byte "%XX" (upper case). A letter or digit that is the second byte of a double-byte character
// stays too (cookie names and values, the template's plain URL encoding rely on that).
void UrlEncodeString(std::string& text);
// The same, keeping the bytes of alsoKeep as well (a query value keeps "-._~+%").
void UrlEncodeKeeping(std::string& text, const char* alsoKeep);
// Form encoding by characters: as UrlEncodeString, but a double-byte character (JIS X 0208 lead
// bytes 0x81-0x9F, 0xE0-0xEF) becomes two escapes whatever its second byte. Reads length bytes
// (NULs included) and writes a NUL-terminated text into out, which holds at least 3 * length + 1
// bytes.
void UrlEncodeText(const char* text, char* out, int32_t length);

// Appends text for a page: '<', '>', '"' always escaped, '&' and '\'' when asked; a CR right
// before an LF is dropped. An '&' that is not escaped is kept only where it starts a character
// or entity reference ("&#9829;", "&#x2665;", "&hearts;"); a bare one becomes "&amp;", so that
// stored text never breaks the page or turns into a reference it did not name. A control byte
// other than tab, LF and CR is written as "&#xFFFD;"; other bytes stay, as the text may be
// UTF-8 (a lone Shift_JIS lead byte cannot take a quote or "<" as its second byte).
// Whether text at position (an '&') starts a complete reference ending in ';'.
bool StartsHtmlReference(std::string_view text, size_t position);
void AppendHtmlEscaped(std::string& out, std::string_view text, bool escapeAmpersand,
                       bool escapeApostrophe);
