// The one order of index keys and sorted result rows: Shift_JIS text comparison and the value
// comparison built on it.
#pragma once

#include <cstdint>

#include "tktools/value.h"

// Compares two Shift_JIS texts over the given byte lengths. Lead bytes are 0x81-0x9F and
// 0xE0-0xEF; a double-byte character sorts after any single byte, single bytes compare by
// CompareCharNoCase (letters without case, before other bytes). Equal prefixes: la - lb.
// Answers negative, 0 or positive; the texts need no NUL.
int32_t TextSortCompare(const char* a, int32_t la, const char* b, int32_t lb);

// The total order of typed values: non-empty texts first, in descending TextSortCompare order;
// then the empty text and the undefined value, equal to each other; then every other type by
// type code, and by value within a type (a NaN after every other double). Answers negative,
// 0 or positive; the empty text or undefined against a non-empty text answers its length.
int32_t CompareSortValues(const HValue& a, const HValue& b);

// The process-wide comparer of index keys. Index entries and their maps order through it.
using HIndexKeyComparer = int32_t (*)(const HValue&, const HValue&);
HIndexKeyComparer GetIndexKeyComparer();
