// Small helpers shared by the parser, the statements and the expressions.
#pragma once

#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

// Keywords compare without ASCII case; an empty token is never a keyword.
inline bool Keyword(const HString& token, const char* word) {
    return !token.IsEmpty() && token.CompareNoCase(word) == 0;
}

// A line that does not follow its form.
[[noreturn]] inline void SyntaxError() { throw HServerException(HErrorCode::kTemplateSyntax); }
