// Fuzzes the SMTP client's address parser over a whole list, as AddTo walks it. Byte 0 picks the
// header encoding and the charset mode; the rest is the text. Nothing is read outside the text,
// the cursor only moves forward within it, and an accepted address proper lies within the stored
// text and holds no control byte, so no line break of the text reaches a command.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_buffer.h"
#include "mail/smtp_client.h"

FUZZ_TARGET(mail_address) {
    if (size < 1) return 0;
    int headerEncoding = data[0] & 1;
    int charsetMode = (data[0] & 2) ? 2 : 3;
    // The parser reads C texts: a NUL ends the list.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    for (;;) {
        CMailBuffer out;
        const char* before = cursor;
        int ok = ParseMailAddress(out, &cursor, headerEncoding, charsetMode);
        if (cursor < before || cursor > end) std::abort();
        if (ok) {
            std::string stored(out.GetText(), out.GetLength());
            if (out.m_addressStart > out.m_addressEnd || out.m_addressEnd > stored.size()) std::abort();
            for (size_t i = 0; i < stored.size(); ++i) {
                auto c = static_cast<unsigned char>(stored[i]);
                if (c == '\r' || c == '\n') std::abort();
                if (i >= out.m_addressStart && i < out.m_addressEnd && (c < 0x20 || c == 0x7F)) std::abort();
            }
        } else if (out.GetError() != MailLibError::kBadArgument && out.GetError() != MailLibError::kNotConnected) {
            std::abort();
        }
        if (*cursor != ',') break;
        ++cursor;
    }
    return 0;
}
