// The one rich-text filter for memos that the viewers write unfiltered ("MemoHtml" of libraries
// and dividers, the rich text of Text fields): whatever reaches a store from a form or a file
// passes it first.
#pragma once

#include <optional>
#include <string>

#include "tktools/error_codes.h"

// The text through the HTML filter; nothing when the filter refuses it (markup it cannot read,
// or an empty text), and then refusal, when given, holds the filter's code (11104-11112 for the
// malformed construct, kHtmlTag for an empty text or any other failure). refusal is left
// unchanged when the text is read.
std::optional<std::string> FilterMemoHtml(const char* html, HErrorCode* refusal = nullptr);
