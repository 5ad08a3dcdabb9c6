// The digest rule of new passwords, shared by the users' passwords, the administrators' and the
// common login's key: the two placeholders a form shows for an unchanged password, the checks of
// a new one, and its digest.
#pragma once

#include <cstdint>

#include "tktools/cfxstring.h"

// What a password form shows in its two fields while the password is left as it is.
inline constexpr char kPasswordPlaceholder[] = "***************";
inline constexpr char kRepetitionPlaceholder[] = "---------------";
inline constexpr int32_t kPasswordMaxBytes = 64;

// Whether the pair is the two placeholders (the password stays as it is).
bool IsPasswordPlaceholderPair(const char* password, const char* repetition);

// The digest of a new password: 32 lower-case hex digits of its MD5, the empty text for an empty
// password. Returns 0 and leaves out untouched for the placeholder pair; raises kPasswordRepeatDiffers
// when the two texts differ (bytes) and kPasswordTooLong above kPasswordMaxBytes bytes.
bool MakePasswordDigest(HString& out, const char* password, const char* repetition);
