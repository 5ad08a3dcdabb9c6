// The rich-text memo that library and form-view pages send as "MemoHtml". It is shown on pages
// as it is stored, so only what the HTML filter gives back may be stored.
#pragma once

#include <optional>
#include <string>

#include "tktools/value.h"

class HCGIArgs;

// "MemoHtml" of the request passed through the HTML filter; nothing when the argument is missing
// or empty. Raises HServerException before anything is stored: kTextNotWholeCharacters as
// CheckWholeText does for a memo, and the filter's code (11104-11112) for markup it cannot read,
// which is never stored as an empty memo. Call it before the page changes anything.
std::optional<std::string> FilteredMemoHtml(HCGIArgs& request);
// The same as a value to store on a library: the empty text for nothing.
HValue SanitizedMemoHtml(HCGIArgs& request);
