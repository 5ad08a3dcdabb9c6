// The rich-text memo that library and form-view pages send as "MemoHtml". It is shown on pages
// as it is stored, so only what the HTML filter gives back may be stored.
#pragma once

#include <optional>
#include <string>

#include "tktools/value.h"

class HCGIArgs;

// "MemoHtml" of the request passed through the HTML filter; nothing when the argument is missing
// or the filter refuses it (markup it cannot read, or an empty text). Raises HServerException
// kTextNotWholeCharacters as CheckWholeText does for a memo.
std::optional<std::string> FilteredMemoHtml(HCGIArgs& request);
// The same as a value to store on a library: the empty text for nothing.
HValue SanitizedMemoHtml(HCGIArgs& request);
