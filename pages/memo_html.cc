// The rich-text memo through the HTML filter.
#include "pages/memo_html.h"

#include "model/library_names.h"
#include "model/memo_filter.h"
#include "server/cgi_args.h"

std::optional<std::string> FilteredMemoHtml(HCGIArgs& request) {
    const HValue* sent = request.FindValue("MemoHtml");
    if (sent == nullptr) return std::nullopt;
    // The filter keeps text as it came; bytes that break the page are refused before it.
    CheckWholeText(sent->AsString(), true);
    return FilterMemoHtml(sent->AsString());
}

HValue SanitizedMemoHtml(HCGIArgs& request) {
    HValue out;
    out.SetString(FilteredMemoHtml(request).value_or("").c_str());
    return out;
}
