// Shift_JIS conversion of request text.
#include "server/sjis_text.h"

#include <cstring>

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
    std::string out;
    out.reserve(text.size() + 2);
    size_t i = 0;
    // A leading byte-order mark is not part of the text.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < text.size() && text[i] != '\0') {
        int32_t count = 0;
        int32_t limit = static_cast<int32_t>(text.size() - i);
        int32_t cp = Utf8Decode(text.data() + i, count, limit);
        if (cp <= 0) {
            text.clear();
            return false;
        }
        if (count > limit) break;
        uint16_t code = UnicodeToSjisCode(static_cast<uint32_t>(cp));
        if (code == 0) {
            out.append(text, i, static_cast<size_t>(count));  // no Shift_JIS code: keep the bytes
        } else if (code >= 0x100) {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        } else {
            out.push_back(static_cast<char>(code));
        }
        i += static_cast<size_t>(count);
    }
    text.swap(out);
    return true;
}
