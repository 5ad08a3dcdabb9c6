// Small helpers shared by the parser, the statements and the expressions.
#pragma once

#include <cstring>

#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

// Keywords compare without ASCII case; an empty token is never a keyword. Every line of a
// template is held against several keywords while it parses and runs: a token of another length
// or first letter is passed over before the full comparison. (Keywords are ASCII letters.)
inline bool Keyword(const HString& token, const char* word) {
    if (token.IsEmpty() || token.GetLength() != static_cast<int32_t>(std::strlen(word))) return false;
    if (((static_cast<unsigned char>(token.GetText()[0]) ^ static_cast<unsigned char>(*word)) & ~0x20u) != 0) return false;
    return token.CompareNoCase(word) == 0;
}

// A line that does not follow its form.
[[noreturn]] inline void SyntaxError() { throw HServerException(HErrorCode::kTemplateSyntax); }
