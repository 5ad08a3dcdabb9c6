// The digest rule of new passwords.
#include "server/password_digest.h"

#include <cstring>

#include "tktools/digest.h"
#include "tktools/exceptions.h"

// Decides whether a password form was left alone and, if not, checks and digests the new password.
// Both placeholders must match, so one alone counts as typed text.
bool IsPasswordPlaceholderPair(const char* password, const char* repetition) {
    return password != nullptr && repetition != nullptr && std::strcmp(password, kPasswordPlaceholder) == 0 &&
           std::strcmp(repetition, kRepetitionPlaceholder) == 0;
}

bool MakePasswordDigest(HString& out, const char* password, const char* repetition) {
    if (IsPasswordPlaceholderPair(password, repetition)) return false;
    const char* p = password != nullptr ? password : "";
    const char* r = repetition != nullptr ? repetition : "";
    if (std::strcmp(p, r) != 0) throw HServerException(HErrorCode::kPasswordRepeatDiffers);
    // Counts bytes, not characters: 64 pass, 65 raise.
    if (std::strlen(p) > static_cast<size_t>(kPasswordMaxBytes)) throw HServerException(HErrorCode::kPasswordTooLong);
    // An empty password keeps an empty digest instead of the MD5 of no bytes.
    if (*p == '\0') out.Assign("", 0);
    else MD5Hex(out, p, -1);
    return true;
}
