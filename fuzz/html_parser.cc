// Fuzz target: the rich-text tokenizer on any bytes. It either walks to the end or raises one of
// its own codes; every event's text lies within the input, and a walk sends one document end.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "script/html_parser.h"
#include "tktools/exceptions.h"
#include "tktools/string_iterator.h"

namespace fuzz_html_parser {

// Holds the checks made during the walk; the target reads the count of document ends once the walk
// is over.
class HCountingHandler : public HHtmlParseEventHandler {
public:
    explicit HCountingHandler(size_t size) : m_size(size) {}
    int32_t OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) override {
        Check(name);
        HString key, value;
        for (auto* node = attributes.GetStartPosition(); node;) {
            attributes.GetNextAssoc(node, key, value);
            Check(key);
            Check(value);
        }
        return 1;
    }
    int32_t OnEndTag(HHtmlParser&, const HString& name) override { return Check(name); }
    int32_t OnText(HHtmlParser&, const HString& text) override { return Check(text); }
    int32_t OnComment(HHtmlParser&, const HString& text) override { return Check(text); }
    int32_t OnCData(HHtmlParser&, const HString& text) override { return Check(text); }
    // Counted rather than flagged, so that a second document end shows up as well as a missing
    // one.
    void OnDocumentEnd(HHtmlParser&) override { ++ends; }
    int32_t ends = 0;

private:
    // Compares the length only, not the position: with 10 bytes of input, a text of 11 aborts.
    // Attribute names and values pass through here too, so none may come out longer than the whole
    // input.
    int32_t Check(const HString& s) {
        if (s.GetLength() < 0 || static_cast<size_t>(s.GetLength()) > m_size) std::abort();
        return 1;
    }
    size_t m_size;
};

}  // namespace fuzz_html_parser

FUZZ_TARGET(html_parser) {
    using namespace fuzz_html_parser;
    // The limit of 1 MiB also keeps the size well within int32_t for the cast below.
    if (size > (1u << 20)) return 0;
    HString text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    HStringInputIterator input(text);
    HCountingHandler handler(size);
    HHtmlParser parser;
    parser.SetAllHandlers(&handler);
    try {
        parser.Parse(text.GetText(), input);
        if (handler.ends != 1) std::abort();
    } catch (const HServerException& e) {
        // Codes 11104 to 11112 are accepted, both ends included, and a walk that raised one must
        // not have announced the document end before. An exception of another type is not caught
        // here and ends the process.
        if (e.GetCode() < 11104 || e.GetCode() > 11112 || handler.ends != 0) std::abort();
    }
    return 0;
}
