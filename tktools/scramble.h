// Letter scrambling of cookie values that carry an account or administrator identity.
// Obfuscation only: nothing may rely on it for secrecy or integrity against a determined reader.
#pragma once

#include <cstdint>

class HString;

// The 47-letter alphabet: 0-25 'A'-'Z', 26-46 'a'-'u', with 8, 14 and 37 written 'v', 'w', 'x'.
char EncodeScrambleLetter(int32_t value);
// The inverse; 'I', 'O' and 'l' also read as 8, 14 and 37; -1 for any other byte.
int32_t DecodeScrambleLetter(char letter);

// out = 2n letters for the n bytes of text, a check letter and the start letter. A negative start
// picks one at random. 1, or 0 (out untouched) when memory runs out.
int EncodeScrambledHex(HString& out, const char* text, int32_t start);
// 1 when the check letter matches. out receives the decoded text even when the check fails.
int DecodeScrambledHex(HString& out, const char* encoded, int32_t* start);
