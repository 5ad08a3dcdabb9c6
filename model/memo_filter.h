// The one rich-text filter for memos that the viewers write unfiltered ("MemoHtml" of libraries
// and dividers, the rich text of Text fields): whatever reaches a store from a form or a file
// passes it first.
#pragma once

#include <optional>
#include <string>

// The text through the HTML filter; nothing when the filter refuses it (markup it cannot read,
// or an empty text).
std::optional<std::string> FilterMemoHtml(const char* html);
