// Fuzz target: the rich-text sanitizer on any bytes. Its output is bounded by the input, a
// non-empty output tokenizes cleanly, and filtering the output again changes nothing. The
// viewer and the plain-text conversion run over it without failing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "script/html_parser.h"
#include "script/html_sanitizer.h"
#include "script/html_viewer.h"
#include "script/script.h"
#include "server/server.h"
#include "tktools/string_iterator.h"

FUZZ_TARGET(html_sanitizer) {
    if (size > (1u << 20)) return 0;
    HString text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    HHtmlSanitizer sanitizer;
    if (!sanitizer.Sanitize(text)) {
        if (!sanitizer.GetOutput().IsEmpty()) std::abort();
        return 0;
    }
    HString once = sanitizer.GetOutput();
    // Each input byte becomes at most one reference ("&quot;") or one end tag of at most its
    // input's length; closing tags added at the end are bounded the same way.
    if (static_cast<size_t>(once.GetLength()) > 8 * size + 16) std::abort();
    if (once.IsEmpty()) return 0;

    HHtmlParser parser;
    HStringInputIterator input(once);
    try {
        parser.Parse(once.GetText(), input);
    } catch (...) {
        std::abort();
    }
    const HString& twice = sanitizer.Sanitize(once) ? sanitizer.GetOutput() : HString();
    if (twice.GetLength() != once.GetLength() ||
        std::memcmp(twice.GetText(), once.GetText(), static_cast<size_t>(once.GetLength())) != 0)
        std::abort();

    static HServer server;
    GetScript().m_server = &server;
    HResponse& page = GetScript().Output();
    page.ResetOutput();
    page.BeginOutputBuffering(true, 0);
    HHtmlViewer viewer;
    if (!viewer.View(once)) std::abort();
    page.ResetOutput();
    HString plain;
    HtmlToText(once, plain);
    return 0;
}
