// Fuzz target: the user sync reader on any bytes, read as a users list and as a groups list. It
// gives records, a parser code or the refusal of a record; every record it keeps has its key and
// name and clean Shift_JIS texts.
#include <cstdint>
#include <cstdlib>

#include "admin/user_sync_reader.h"
#include "fuzz/fuzz_target.h"
#include "tktools/char_class.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace fuzz_user_sync_reader {

void CheckKept(const HString& text, bool required) {
    if (required && text.IsEmpty()) std::abort();
    if (!IsCleanSjisText(text.GetText(), text.GetLength())) std::abort();
}

void ReadAs(const uint8_t* data, size_t size, bool users) {
    HDBUserSyncReader reader;
    try {
        reader.ParseText(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
        if (users ? reader.ReadUsers() : reader.ReadGroups()) {
            for (auto& r : reader.Users()) {
                CheckKept(r->m_foreignKey, true);
                CheckKept(r->m_name, true);
                CheckKept(r->m_mail, false);
            }
            for (auto& r : reader.Groups()) {
                CheckKept(r->m_foreignKey, true);
                CheckKept(r->m_name, true);
            }
        }
    } catch (const XMLParserException& e) {
        if (e.getCode() < 1 || e.getCode() > XMLParserException::kBoundExceeded) std::abort();
    } catch (const HServerException& e) {
        if (e.GetCode() != ToInt(HErrorCode::kUserSyncRecordInvalid)) std::abort();
    }
}

}  // namespace fuzz_user_sync_reader

FUZZ_TARGET(user_sync_reader) {
    using namespace fuzz_user_sync_reader;
    if (size > (1u << 24)) return 0;
    ReadAs(data, size, true);
    ReadAs(data, size, false);
    return 0;
}
