// The rich-text filter for memos.
#include "model/memo_filter.h"

#include "script/html_sanitizer.h"
#include "tktools/cfxstring.h"

std::optional<std::string> FilterMemoHtml(const char* html, HErrorCode* refusal) {
    HHtmlSanitizer sanitizer;
    // A null html is read as the empty text, which Sanitize refuses with 0, so both end in the
    // same empty answer.
    if (sanitizer.Sanitize(HString(html != nullptr ? html : "")) == 0) {
        if (refusal != nullptr) *refusal = sanitizer.GetError();
        return std::nullopt;
    }
    return std::string(sanitizer.GetOutput().GetText());
}
