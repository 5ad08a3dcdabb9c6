// Conversion of request text to Shift_JIS.
#pragma once

#include <string>

// Recognises JIS and EUC-JP text and converts it; Shift_JIS and ASCII stay.
void ConvertTextToSjis(std::string& text);
// UTF-8 to Shift_JIS keeping the bytes of characters without a code; false (and empty text)
// when the text does not decode.
bool ConvertArgUtf8ToSjis(std::string& text);
