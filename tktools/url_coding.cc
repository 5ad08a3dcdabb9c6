// URL coding and page-text escaping.
#include "tktools/url_coding.h"

#include <cstring>

#include "tktools/char_class.h"

namespace {

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kUpperHex[] = "0123456789ABCDEF";

// The one form encoder behind the three entry points: letters, digits and the bytes of alsoKeep
// stay, a space becomes '+', every other byte "%XX"; with byCharacters both bytes of a
// double-byte character are escaped. Writes at most 3 * length bytes; returns how many.
size_t FormEncode(const char* text, size_t length, const char* alsoKeep, bool byCharacters, char* out) {
    char* o = out;
    auto escape = [&o](unsigned char c) {
        *o++ = '%';
        *o++ = kUpperHex[c >> 4];
        *o++ = kUpperHex[c & 15];
    };
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (byCharacters && IsJisLeadByte(c) && i + 1 < length) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else if (IsAsciiAlnum(c) || (c != 0 && std::strchr(alsoKeep, c) != nullptr)) {
            *o++ = static_cast<char>(c);
        } else if (c == ' ') {
            *o++ = '+';
        } else {
            escape(c);
        }
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

int32_t UrlDecodeBuffer(char* text, int32_t length) {
    if (text == nullptr) return 0;
    int32_t end = 0;
    if (length < 0) {
        while (text[end] != '\0') ++end;
    } else {
        while (end < length && text[end] != '\0') ++end;
    }
    int32_t in = 0, out = 0;
    while (in < end) {
        unsigned char c = static_cast<unsigned char>(text[in]);
        if (c == '%' && in + 2 < end) {
            int hi = HexValue(static_cast<unsigned char>(text[in + 1]));
            int lo = HexValue(static_cast<unsigned char>(text[in + 2]));
            if (hi >= 0 && lo >= 0) {
                text[out++] = static_cast<char>(hi * 16 + lo);
                in += 3;
                continue;
            }
        }
        text[out++] = (c == '+') ? ' ' : static_cast<char>(c);
        ++in;
    }
    if (out < end) text[out] = '\0';
    return out;
}

void UrlDecodeString(std::string& text) {
    int32_t n = UrlDecodeBuffer(text.data(), static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(n));
}

void UrlEncodeString(std::string& text) { UrlEncodeKeeping(text, ""); }

void UrlEncodeKeeping(std::string& text, const char* alsoKeep) {
    std::string out(text.size() * 3, '\0');
    out.resize(FormEncode(text.data(), text.size(), alsoKeep, false, out.data()));
    text.swap(out);
}

void UrlEncodeText(const char* text, char* out, int32_t length) {
    out[FormEncode(text, length > 0 ? static_cast<size_t>(length) : 0, "", true, out)] = '\0';
}

bool StartsHtmlReference(std::string_view text, size_t position) {
    size_t i = position + 1;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto isAlnum = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t start = i;
    if (i < text.size() && text[i] == '#') {
        ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            start = ++i;
            while (i < text.size() && isHex(text[i]) && i - start < 8) ++i;
        } else {
            start = i;
            while (i < text.size() && isDigit(text[i]) && i - start < 9) ++i;
        }
    } else {
        // A named reference starts with a letter.
        if (i >= text.size() || isDigit(text[i]) || !isAlnum(text[i])) return false;
        while (i < text.size() && isAlnum(text[i]) && i - start < 32) ++i;
    }
    return i > start && i < text.size() && text[i] == ';';
}

void AppendHtmlEscaped(std::string& out, std::string_view text, bool escapeAmpersand,
                       bool escapeApostrophe) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '&':
                if (escapeAmpersand || !StartsHtmlReference(text, i)) out += "&amp;"; else out.push_back(c);
                break;
            case '\'':
                if (escapeApostrophe) out += "&#39;"; else out.push_back(c);
                break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') break;
                out.push_back(c);
                break;
            default:
                // A control byte stored before the input checks is no character of a page (nor
                // of XML, where a reader would reject the whole feed): left out, as the XML
                // answers leave it out. The same in Shift_JIS and in UTF-8 text, which this
                // escaper also writes.
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F) break;
                out.push_back(c);
        }
    }
}
