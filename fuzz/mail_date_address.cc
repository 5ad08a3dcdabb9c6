// Fuzzes the readers of received Date and From texts. Byte 0 picks the reader; the rest is the
// text (up to its first NUL). A date read lies within the 32-bit timestamps and reads the same
// again with blanks around it; a From split gives trimmed parts no longer than the text, with
// no upper-case ASCII letter left as a character of its own in the address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_address.h"
#include "mail/mail_date.h"
#include "tktools/char_class.h"

namespace fuzz_mail_date_address {

bool Trimmed(const HString& text) {
    const int32_t n = text.GetLength();
    return n == 0 || (!IsSpaceChar(static_cast<unsigned char>(text.GetText()[0])) &&
                      !IsSpaceChar(static_cast<unsigned char>(text.GetText()[n - 1])));
}

}  // namespace fuzz_mail_date_address

FUZZ_TARGET(mail_date_address) {
    using namespace fuzz_mail_date_address;
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();
    if (data[0] & 1) {
        int64_t seconds = 0;
        if (ParseMailDate(text.c_str(), &seconds)) {
            if (seconds < INT32_MIN || seconds > INT32_MAX) std::abort();
            int64_t again = 0;
            if (!ParseMailDate((" " + text + " ").c_str(), &again) || again != seconds) std::abort();
        }
        return 0;
    }
    HString name, address;
    SplitMailAddress(text.c_str(), name, address);
    if (static_cast<size_t>(name.GetLength()) > text.size() || static_cast<size_t>(address.GetLength()) > text.size())
        std::abort();
    if (!Trimmed(name) || !Trimmed(address)) std::abort();
    const char* a = address.GetText();
    for (int32_t i = 0; i < address.GetLength(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < address.GetLength()) {
            ++i;
            continue;
        }
        if (IsUpperLetter(static_cast<unsigned char>(a[i]))) std::abort();
    }
    return 0;
}
