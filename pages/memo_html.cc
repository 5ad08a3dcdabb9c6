// The rich-text memo through the HTML filter.
#include "pages/memo_html.h"

#include "script/html_sanitizer.h"
#include "server/cgi_args.h"

std::optional<std::string> FilteredMemoHtml(HCGIArgs& request) {
    const HValue* sent = request.FindValue("MemoHtml");
    if (sent == nullptr) return std::nullopt;
    HHtmlSanitizer sanitizer;
    if (sanitizer.Sanitize(HString(sent->AsString())) == 0) return std::nullopt;
    return std::string(sanitizer.GetOutput().GetText());
}

HValue SanitizedMemoHtml(HCGIArgs& request) {
    HValue out;
    out.SetString(FilteredMemoHtml(request).value_or("").c_str());
    return out;
}
