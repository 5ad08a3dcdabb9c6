// What the viewer fuzz targets read back: a viewer's output parsed by the HTML tokenizer under
// a check of its tags, and input texts cut so that the tokenizer sees every tag a viewer writes.
#pragma once

#include <cstdlib>
#include <string>

#include "records/value_viewers.h"
#include "script/html_parser.h"
#include "server/response_buffer.h"
#include "tktools/exceptions.h"
#include "tktools/string_iterator.h"

namespace fuzz {

// The tokenizer pairs a lead byte with whatever follows, so a text ending in a lone lead byte
// would hide the viewer's next '<' from it: such a text ends one byte earlier.
inline std::string WholeCharacters(std::string text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 == text.size()) text.pop_back();
        i += lead ? 2 : 1;
    }
    return text;
}

// Writes the record with the viewer (plain, or as a page shows it) into the emptied page and
// parses what it wrote with the check as its handler; a failure of either is a finding.
inline void ParseViewerOutput(HResponse& page, HDBRecordValueViewer& viewer, HObject* record, bool plain,
                              HHtmlParseEventHandler& check) {
    page.ResetOutput();
    page.BeginOutputBuffering(true, 0);
    try {
        plain ? viewer.WritePlain(record) : viewer.Write(record);
    } catch (const HException&) {
        std::abort();
    }
    HString text(page.GetPageText().c_str(), static_cast<int32_t>(page.GetPageText().size()));
    HStringInputIterator input(text);
    HHtmlParser parser;
    parser.SetAllHandlers(&check);
    try {
        parser.Parse(text.GetText(), input);
    } catch (const HServerException&) {
        std::abort();
    }
}

}  // namespace fuzz
