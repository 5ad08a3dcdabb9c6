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

// ASCII letters and digits stay, a space becomes '+', every other byte "%XX" (upper case).
void UrlEncodeString(std::string& text);
// The same, keeping the bytes of alsoKeep as well (a query value keeps "-._~+%").
void UrlEncodeKeeping(std::string& text, const char* alsoKeep);

// Appends text for a page: '<', '>', '"' always escaped, '&' and '\'' when asked; a CR right
// before an LF is dropped.
void AppendHtmlEscaped(std::string& out, std::string_view text, bool escapeAmpersand,
                       bool escapeApostrophe);
