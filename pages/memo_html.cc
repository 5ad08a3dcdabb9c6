// The rich-text memo through the HTML filter.
#include "pages/memo_html.h"

#include "model/library_names.h"
#include "model/memo_filter.h"
#include "server/cgi_args.h"
#include "tktools/exceptions.h"

std::optional<std::string> FilteredMemoHtml(HCGIArgs& request) {
    const HValue* sent = request.FindValue("MemoHtml");
    if (sent == nullptr || sent->IsEmpty()) return std::nullopt;
    // The filter keeps text as it came; bytes that break the page are refused before it.
    CheckWholeText(sent->AsString(), true);
    HErrorCode refusal = HErrorCode::kHtmlTag;
    std::optional<std::string> filtered = FilterMemoHtml(sent->AsString(), &refusal);
    // What the user typed must not turn into an empty memo under a page that says it saved.
    if (!filtered.has_value()) throw HServerException(refusal);
    return filtered;
}

HValue SanitizedMemoHtml(HCGIArgs& request) {
    HValue out;
    out.SetString(FilteredMemoHtml(request).value_or("").c_str());
    return out;
}
