// The From text of a received mail split into its display name and its address.
#pragma once

#include "tktools/cfxstring.h"

// name: a quoted display name ("..." with backslash escapes kept), else the text before
// "<address>" (or after it when nothing comes before), else the comment of "address (comment)".
// address: the text between '<' and '>', else the text before the comment (or after it), else
// the whole text; trimmed, ASCII letters in lower case. Shift_JIS text is stepped by character
// (JIS X 0208 leads). Both are emptied first; a null text leaves them empty.
void SplitMailAddress(const char* text, HString& name, HString& address);
