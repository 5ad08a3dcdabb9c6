// Shift_JIS conversion of request text.
#include "server/sjis_text.h"

void ConvertTextToSjis(std::string& text) { (void)text; }
bool ConvertArgUtf8ToSjis(std::string& text) { (void)text; return true; }
