// Base64 coding (standard alphabet, '=' padding) of byte strings.
#pragma once

#include <cstddef>
#include <string>

// Replaces the text by its base64 form.
void Base64EncodeString(std::string& text);

// Replaces the text by the bytes of its complete groups of four alphabet characters; bytes
// outside the alphabet (line breaks, blanks) are skipped, zero bytes of the result are kept, and
// an incomplete last group is dropped.
void Base64DecodeString(std::string& text);

// Writes the base64 form of length bytes to out, which holds at least (length + 2) / 3 * 4
// bytes, without line breaks; returns the count written.
size_t Base64EncodeTo(const char* text, size_t length, char* out);

// The lenient decoding that received mail needs: groups of four symbols, CR, LF, blanks and TABs
// skipped; '=' and every other symbol outside the alphabet count as padding and shorten the
// group's output (no pad 3 bytes, one 2, two 1, three or four none), wherever they stand. A
// group cut short by the end or by a NUL writes nothing and ends the decoding. out holds at
// least length / 4 * 3 bytes; returns the count written.
size_t Base64DecodeLenient(const char* text, size_t length, char* out);
