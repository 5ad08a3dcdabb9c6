// Fuzzes the MIME reader: the first byte picks the charset mode, the rest is a received mail.
// Header fields raw, as parameters and decoded, the body text both ways, and parts split ten
// levels deep; every output stays in proportion to the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_data.h"
#include "mail/mail_text.h"

namespace fuzz_mail_mime {

void CheckBound(const CMailBuffer& out, size_t input) {
    if (out.GetLength() > input * 8 + 64) std::abort();
}

void ReadMail(CMailData& data, size_t input, int depth) {
    for (const char* name : {"Subject", "Content-Type", "Content-Disposition", "From"}) {
        size_t position = 0;
        for (int repeat = 0; repeat < 3; ++repeat) {
            CMailBuffer raw;
            size_t before = position;
            if (!data.GetHeader(name, raw, &position)) break;
            if (position < before || position > data.GetLength()) std::abort();
            CheckBound(raw, input);
        }
        CMailBuffer decoded, parameter, decodedParameter;
        data.GetDecodedHeader(name, decoded);
        data.GetHeaderParameter(name, "charset", parameter);
        data.GetDecodedHeaderParameter(name, "filename", decodedParameter);
        CheckBound(decoded, input);
        CheckBound(parameter, input);
        CheckBound(decodedParameter, input);
    }
    for (bool utf8 : {true, false}) {
        CMailBuffer body;
        data.GetBodyText(body, utf8);
        CheckBound(body, input);
    }
    size_t parts = data.ParseMultipart();
    if (parts > CMailData::kMaxParts || parts != data.GetPartCount()) std::abort();
    for (size_t i = 0; i < parts && depth < 10; ++i) {
        CMailData* part = nullptr;
        if (!data.GetPart(i, &part) || !part) std::abort();
        ReadMail(*part, input, depth + 1);
    }
}

}  // namespace fuzz_mail_mime

FUZZ_TARGET(mail_mime) {
    using namespace fuzz_mail_mime;
    if (size == 0) return 0;
    int mode = data[0] & 1 ? kMailModeEuc : kMailModeSjis;
    CMailData mail;
    if (!mail.SetSource(reinterpret_cast<const char*>(data + 1), size - 1, mode)) return 0;
    ReadMail(mail, size, 0);
    return 0;
}
