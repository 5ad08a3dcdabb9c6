// Shift_JIS conversion of request text.
#include "server/sjis_text.h"

#include <cstring>

#include "tktools/cfxstring.h"
#include "tktools/encoding.h"

void ConvertTextToSjis(std::string& text) {
    // Plain ASCII stays as it is; text with a zero byte is not a candidate for detection.
    bool candidate = false;
    for (unsigned char c : text) {
        if (c == 0) return;
        if (c >= 0x80 || c == 0x1B) candidate = true;
    }
    if (!candidate) return;
    int32_t n = ::ConvertTextToSjis(text.data());
    if (n >= 0) text.resize(static_cast<size_t>(n));
}

bool ConvertArgUtf8ToSjis(std::string& text) {
    HString out;
    // Characters without a Shift_JIS code keep their bytes; malformed text comes back empty.
    int32_t all = Utf8ToSjis(text.data(), static_cast<int32_t>(text.size()), out, kUnmappedKeepUtf8);
    text.assign(out.GetText(), static_cast<size_t>(out.GetLength()));
    return all != 0 || !text.empty();
}
