// Fuzzes the header-value encoder. Any value encodes to one header field: 7-bit bytes, no
// control byte but TAB, and line breaks only as its own folding (CR LF and a blank). Shift_JIS
// text without control bytes (JIS X 0208 characters and printable ASCII) encodes and decodes
// back to itself, blanks compared as runs (an ASCII fold reads back as a blank of its own).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_data.h"
#include "mail/mail_text.h"
#include "tktools/char_class.h"

namespace fuzz_mail_encoded_words {

void CheckOneField(const CMailBuffer& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(out.GetText());
    size_t n = out.GetLength();
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80) std::abort();
        if (p[i] == '\r') {
            if (i + 2 >= n || p[i + 1] != '\n' || p[i + 2] != ' ') std::abort();
            i += 2;
        } else if (p[i] < 0x20 && p[i] != '\t') {
            std::abort();
        }
    }
}

// The input as text of JIS X 0208 characters and printable ASCII, without "=?" (text that
// looks like an encoded word is read as one).
std::string SjisText(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = data[i];
        unsigned char next = i + 1 < size ? data[i + 1] : 0;
        if (IsJisLeadByte(c) && next >= 0x40 && next <= 0xFC && next != 0x7F) {
            text += static_cast<char>(c);
            text += static_cast<char>(next);
            ++i;
        } else if (c >= 0x20 && c <= 0x7E && !(c == '?' && !text.empty() && text.back() == '=')) {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Blank runs as one blank, none at the start (a field's value starts after its blanks).
std::string Blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

}  // namespace fuzz_mail_encoded_words

FUZZ_TARGET(mail_encoded_words) {
    using namespace fuzz_mail_encoded_words;
    const char* value = reinterpret_cast<const char*>(data);
    for (int encoding : {kMailHeaderJis, kMailHeaderAscii}) {
        for (int mode : {kMailModeSjis, kMailModeEuc}) {
            CMailBuffer out;
            if (EncodeHeaderValue(out, encoding, mode, value, size)) CheckOneField(out);
        }
    }
    std::string text = SjisText(data, size);
    CMailBuffer field;
    if (!EncodeHeaderValue(field, kMailHeaderJis, kMailModeSjis, text.data(), text.size())) std::abort();
    std::string mail = "Subject: " + std::string(field.GetText(), field.GetLength()) + "\r\n\r\n";
    CMailData parsed;
    if (!parsed.SetSource(mail.data(), mail.size(), kMailModeSjis)) std::abort();
    CMailBuffer decoded;
    if (!parsed.GetDecodedHeader("Subject", decoded)) std::abort();
    if (Blanks(std::string(decoded.GetText(), decoded.GetLength())) != Blanks(text)) std::abort();
    return 0;
}
