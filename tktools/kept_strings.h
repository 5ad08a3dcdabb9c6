// Strings that a process forking short-lived children (server/warm_parent.h) keeps for its whole
// life: their buffers are shared by the children without a write, so that no child copies the
// page of a buffer just to count a reference to it.
#pragma once

#include "tktools/cfxstring.h"

// Marks the string's buffer (none: nothing) as kept for the process: copies of it share the
// buffer without counting, releasing one leaves it, and the buffer is never freed; a change to
// any string of it makes that string a private copy first, as with any shared buffer, so every
// holder keeps the text it had. For buffers that live as long as the process anyway (parsed
// templates). Never raises.
void KeepStringForProcess(const HBaseString& text);
// Whether the string's buffer is kept for the process (false for an empty string without one).
bool IsStringKeptForProcess(const HBaseString& text);
