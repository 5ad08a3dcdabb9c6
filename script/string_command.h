// The template object "String" (HStringCommand) with its text functions, and the escaping and
// URL helpers that the viewers and page objects use on their own strings.
#pragma once

#include "tktools/cfxstring.h"

// For a JavaScript string literal, in place: backslash doubled, CR removed, LF as "\n", double
// quote and apostrophe behind a backslash, and "<" as "\x3c" so that no text can end the script
// element it stands in.
void EscapeForScript(HBaseString& text);
