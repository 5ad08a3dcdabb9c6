// Cutting Shift_JIS texts to a byte count with trailing dots, as the template string functions,
// record display and mail show shortened texts. A double-byte character across the cut is
// judged with the JIS X 0208 lead bytes (0x81-0x9F, 0xE0-0xEF): 0xF0-0xFC count as single bytes.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

// The first maxBytes bytes of text with dots appended (3 writes "..."; otherwise up to 5 full
// stops, none for 0 or less). A double-byte character across the cut is dropped (keepWhole) or
// kept whole. A text of at most maxBytes bytes is out unchanged, without dots. A null text is
// empty.
void TruncateWithDots(const char* text, int32_t maxBytes, HBaseString& out, int32_t dots, int32_t keepWhole);
// The same for count bytes from byte start (a start on a second byte moves one byte on; with
// dropSplit a count that ends inside a character takes one byte fewer, else one more). Returns
// the number of bytes taken (dots not counted); a text that ends first gives the rest, no dots.
int32_t TruncateMiddleWithDots(const char* text, int32_t start, int32_t count, HBaseString& out, int32_t dots,
                               int32_t dropSplit);
