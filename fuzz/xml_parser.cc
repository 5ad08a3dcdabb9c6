// Fuzz target: the XML document builder on any bytes. It gives a tree or one of its codes; a tree
// written back out parses to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/xml_parser.h"
#include "fuzz/fuzz_target.h"
#include "tests/support/xml_tree_text.h"

namespace fuzz_xml_parser {

struct XmlFuzzOutcome {
    bool tree = false;
    std::string text;     // the tree as text
    std::string written;  // the tree written back as XML
};

XmlFuzzOutcome ParseForFuzz(DocumentBuilder* builder, const std::string& input) {
    XmlFuzzOutcome outcome;
    try {
        Document* document = builder->parseText(input.data(), static_cast<int32_t>(input.size()));
        if (!document) return outcome;
        outcome.tree = true;
        outcome.text = xml_tree_text::TreeText(document);
        outcome.written = xml_tree_text::WriteBack(document);
        builder->releaseDocument(document);
    } catch (const XMLParserException& e) {
        if (e.getCode() < 1 || e.getCode() > XMLParserException::kBoundExceeded) std::abort();
    }
    return outcome;
}

}  // namespace fuzz_xml_parser

FUZZ_TARGET(xml_parser) {
    using namespace fuzz_xml_parser;
    if (size > (1u << 24)) return 0;
    static DocumentBuilder* builder = CreateDocumentBuilder();
    XmlFuzzOutcome first = ParseForFuzz(builder, std::string(reinterpret_cast<const char*>(data), size));
    if (!first.tree) return 0;
    XmlFuzzOutcome second = ParseForFuzz(builder, first.written);
    if (!second.tree || second.text != first.text) std::abort();
    return 0;
}
