// Base64 coding (standard alphabet, '=' padding) of byte strings.
#pragma once

#include <string>

// Replaces the text by its base64 form.
void Base64EncodeString(std::string& text);

// Replaces the text by the bytes of its complete groups of four alphabet characters; bytes
// outside the alphabet (line breaks, blanks) are skipped, zero bytes of the result are kept, and
// an incomplete last group is dropped.
void Base64DecodeString(std::string& text);
