// Code page 932 mapping data (generated into cp932_tables.cc by tools/gen_cp932_tables.py).
// Lookups go through the converters in tktools/encoding.h; these are the raw tables.
#pragma once

#include <cstdint>

// Double-byte codes: lead 0x81-0x9F then 0xE0-0xFC, trail 0x40-0xFC; 0 = unmapped.
constexpr int kSjisLeadCount = 60;
constexpr int kSjisTrailCount = 0xFC - 0x40 + 1;
extern const uint16_t kSjisDoubleToUnicode[kSjisLeadCount][kSjisTrailCount];

// Code point to Shift_JIS in 256-entry pages: kUnicodePageIndex[cp >> 8] is 0 for a page
// without any code, else the page's row + 1 in kUnicodeToSjis; an entry of 0 is unmapped.
extern const uint8_t kUnicodePageIndex[256];
extern const uint16_t kUnicodeToSjis[][256];

// Full-width katakana 0x8340-0x8396 (0x837F empty) as a half-width letter and an optional
// sound mark 0xDE or 0xDF (0 = none).
constexpr int kKatakanaFoldCount = 0x8396 - 0x8340 + 1;
extern const uint8_t kKatakanaHalfWidth[kKatakanaFoldCount][2];
