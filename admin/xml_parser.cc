// The XML scanner, the handler that builds a document from its events, and the document builder.
#include "admin/xml_parser.h"

#include <new>

namespace {

// Turns XML bytes into a document tree in one forward pass. The scanner reads a byte at a time,
// gathers names, values and text in the one buffer m_token, and clears it after handing each
// finished piece to its handler. The tree builder keeps a cursor, m_current, that goes down on a
// start tag and up on an end tag; attributes, text and comments attach there. Build puts a fresh
// document under the handler for one parse and takes it away afterwards. A syntax or nesting error
// leaves as an XMLParserException, and Build then releases the partial tree.
bool IsXmlBlank(int c) { return c == '\t' || c == '\n' || c == ' '; }
// A NUL is neither: names and attribute values go out as NUL-terminated texts, which would cut
// them short. Text and comments keep every byte.
bool IsXmlNameByte(int c) { return c != 0 && !IsXmlBlank(c) && c != '/' && c != '<' && c != '>'; }
// Blanks pass here, unlike in a name. The double quote passes too, so Attribute has to test for
// the closing quote before it asks this.
bool IsXmlValueByte(int c) { return c != 0 && c != '/' && c != '<' && c != '>'; }
bool IsXmlWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

[[noreturn]] void Fail(int32_t code) { throw XMLParserException(code); }

}  // namespace

// --- scanner

int XMLParser::Next() {
    if (m_position >= m_length) return -1;
    // The cast keeps byte 0xFF at 255; as a signed char it would come out as -1 and read as the
    // end of the input.
    return static_cast<unsigned char>(m_text[m_position++]);
}

int XMLParser::NextInMarkup() {
    int c = Next();
    if (c < 0) Fail(XMLParserException::kUnexpectedEnd);
    return c;
}

void XMLParser::AddName(int c) {
    // Tested before the byte is added, so a name of exactly 1024 bytes fits and the 1025th fails.
    if (m_token.size() >= kXmlMaxName) Fail(XMLParserException::kBoundExceeded);
    m_token.push_back(static_cast<char>(c));
}

void XMLParser::AddValue(int c) {
    if (m_token.size() >= kXmlMaxValue) Fail(XMLParserException::kBoundExceeded);
    m_token.push_back(static_cast<char>(c));
}

void XMLParser::Parse(const char* text, size_t length) {
    m_text = text;
    m_length = length;
    m_position = 0;
    // A parse that threw may have left part of a token behind, and the next one must not begin
    // with it.
    m_token.clear();
    Declaration();
    Content();
    m_text = nullptr;
}

void XMLParser::ParseFile(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) Fail(XMLParserException::kCannotOpen);
    // The file's line ends arrive as single line feeds, as a file read in text mode gives them.
    std::string bytes;
    char buffer[65536];
    // A CR is held back until the next byte is known, also across two reads of the buffer. CR LF
    // gives LF, a CR before any other byte is kept, and CR CR LF gives CR LF.
    bool heldCr = false;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            if (heldCr && buffer[i] != '\n') bytes.push_back('\r');
            heldCr = buffer[i] == '\r';
            if (!heldCr) bytes.push_back(buffer[i]);
        }
    }
    // A CR as the file's last byte has no successor to release it in the loop.
    if (heldCr) bytes.push_back('\r');
    std::fclose(file);
    Parse(bytes.data(), bytes.size());
}

void XMLParser::Declaration() {
    if (Next() != '<' || Next() != '?') Fail(XMLParserException::kNoDeclaration);
    // previous starts at 0, not at the '?' just read, so "<?>" does not close itself: the closing
    // '?' has to be a second one. What stands between is skipped unread, and an end of input here
    // is kNoDeclaration, not kUnexpectedEnd.
    for (int previous = 0;;) {
        int c = Next();
        if (c < 0) Fail(XMLParserException::kNoDeclaration);
        if (previous == '?' && c == '>') return;
        previous = c;
    }
}

void XMLParser::Content() {
    for (;;) {
        int c = Next();
        if (c < 0) break;
        if (c == '<') {
            // Text is reported only when markup follows it, blanks between tags included, so a
            // line feed after the declaration becomes a text node of the document. The buffer has
            // to be empty before Markup, which gathers its names in it.
            if (!m_token.empty()) {
                m_handler->characters(m_token);
                m_token.clear();
            }
            Markup();
        } else {
            AddValue(c);
        }
    }
    // What is left here had no markup after it. Blanks are dropped without an event; another byte
    // fails.
    for (char c : m_token)
        if (!IsXmlWhiteSpace(c)) Fail(XMLParserException::kBadTagEnd);
    m_token.clear();
}

void XMLParser::Markup() {
    int c = NextInMarkup();
    if (c == '/') {
        EndTag();
    } else if (c == '!') {
        // The || reads the second byte only when the first was a dash, so the scan stops at the
        // first wrong one.
        if (NextInMarkup() != '-' || NextInMarkup() != '-') Fail(XMLParserException::kBadDeclaration);
        CommentBody();
    } else if (IsXmlNameByte(c)) {
        StartTag(c);
    } else {
        Fail(XMLParserException::kBadMarkup);
    }
}

// Reports the element before its attributes are read, because the handler attaches them to the
// element that startElement made current. "<a/>" gives startElement and then endEmptyElement, with
// no endElement.
void XMLParser::StartTag(int first) {
    AddName(first);
    for (;;) {
        int c = NextInMarkup();
        if (IsXmlBlank(c)) {
            m_handler->startElement(m_token);
            m_token.clear();
            AttributeList();
            return;
        }
        if (c == '/') {
            if (NextInMarkup() != '>') Fail(XMLParserException::kBadTagEnd);
            m_handler->startElement(m_token);
            m_token.clear();
            m_handler->endEmptyElement();
            return;
        }
        if (c == '>') {
            m_handler->startElement(m_token);
            m_token.clear();
            return;
        }
        if (!IsXmlNameByte(c)) Fail(XMLParserException::kBadMarkup);
        AddName(c);
    }
}

// Blanks are skipped but not required: after a closing quote the next attribute may begin at once,
// as in x="1"y="2".
void XMLParser::AttributeList() {
    for (;;) {
        int c = NextInMarkup();
        if (IsXmlBlank(c)) continue;
        if (c == '>') return;
        if (c == '/') {
            if (NextInMarkup() != '>') Fail(XMLParserException::kBadTagEnd);
            m_handler->endEmptyElement();
            return;
        }
        if (!IsXmlNameByte(c)) Fail(XMLParserException::kBadAttributeName);
        Attribute(c);
    }
}

void XMLParser::Attribute(int first) {
    AddName(first);
    for (;;) {
        int c = NextInMarkup();
        // '=' also counts as a name byte, so it is tested first. A blank before it ends in
        // kBadAttributeName.
        if (c == '=') break;
        if (!IsXmlNameByte(c)) Fail(XMLParserException::kBadAttributeName);
        AddName(c);
    }
    if (NextInMarkup() != '"') Fail(XMLParserException::kBadAttributeValue);
    // The name goes out before the value is read, since both use m_token. The handler remembers
    // the attribute until attributeValue comes.
    m_handler->attributeName(m_token);
    m_token.clear();
    for (;;) {
        int c = NextInMarkup();
        if (c == '"') break;
        if (!IsXmlValueByte(c)) Fail(XMLParserException::kBadAttributeValue);
        // Bytes are taken as they stand, with no entity decoding: "&amp;" stays five bytes.
        AddValue(c);
    }
    m_handler->attributeValue(m_token);
    m_token.clear();
}

void XMLParser::EndTag() {
    for (;;) {
        int c = NextInMarkup();
        if (c == '>') break;
        // No blank is accepted in an end tag, so "</a >" fails.
        if (!IsXmlNameByte(c)) Fail(XMLParserException::kBadMarkup);
        AddName(c);
    }
    if (m_token.empty()) Fail(XMLParserException::kBadMarkup);
    m_handler->endElement(m_token);
    m_token.clear();
}

void XMLParser::CommentBody() {
    for (;;) {
        int c = NextInMarkup();
        if (c == '-') {
            // A dash means nothing until the next byte is seen. In "a-b" both bytes go into the
            // text; after two dashes only '>' may follow, so a comment ending in "--->" fails.
            // "<!---->" reports an empty comment.
            int after = NextInMarkup();
            if (after == '-') {
                if (NextInMarkup() != '>') Fail(XMLParserException::kBadCommentEnd);
                m_handler->comment(m_token);
                m_token.clear();
                return;
            }
            AddValue(c);
            AddValue(after);
        } else {
            AddValue(c);
        }
    }
}

// --- tree builder

void DOMEventHandler::setDocument(Document* document) {
    m_document = document;
    m_current = document;
    m_pendingAttribute = nullptr;
    m_depth = 0;
    m_attributes = 0;
}

void DOMEventHandler::startElement(std::string_view name) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    if (!m_current) Fail(XMLParserException::kOutOfPlace);
    if (m_depth >= kXmlMaxDepth) Fail(XMLParserException::kBoundExceeded);
    // The new node is attached at once, so releasing the document also covers an element whose end
    // tag never came.
    m_current = m_current->appendChild(m_document->createElement(name));
    ++m_depth;
    // One counter is enough, without a stack: the scanner reports all attributes of an element
    // before any child can start.
    m_attributes = 0;
}

void DOMEventHandler::Up() {
    // The document itself is not an element, so the cursor cannot climb above it and m_depth
    // cannot fall below 0.
    if (!m_current || m_current->getNodeType() != Node::ELEMENT_NODE) Fail(XMLParserException::kOutOfPlace);
    m_current = m_current->getParentNode();
    --m_depth;
}

void DOMEventHandler::endElement(std::string_view name) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    if (!m_current || m_current->getNodeType() != Node::ELEMENT_NODE) Fail(XMLParserException::kOutOfPlace);
    if (name != std::string_view(m_current->getNodeName())) Fail(XMLParserException::kEndTagMismatch);
    Up();
}

void DOMEventHandler::endEmptyElement() {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    Up();
}

void DOMEventHandler::attributeName(std::string_view name) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    // A pending attribute means that a name came without its value; a second name would lose track
    // of the first.
    if (!m_current || m_current->getNodeType() != Node::ELEMENT_NODE || m_pendingAttribute)
        Fail(XMLParserException::kOutOfPlace);
    if (m_attributes >= kXmlMaxAttributes) Fail(XMLParserException::kBoundExceeded);
    ++m_attributes;
    Attr* attribute = m_document->createAttribute(name);
    // setAttributeNode hands back the attribute of the same name that it replaced, or null. That
    // one is deleted here, so of two equal names the later wins, though both count towards the
    // bound.
    delete static_cast<Element*>(m_current)->setAttributeNode(attribute);
    m_pendingAttribute = attribute;
}

void DOMEventHandler::attributeValue(std::string_view value) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    if (!m_pendingAttribute) Fail(XMLParserException::kOutOfPlace);
    m_pendingAttribute->setValue(value);
    // Must be cleared, or the next attributeName would be refused as out of place.
    m_pendingAttribute = nullptr;
}

void DOMEventHandler::characters(std::string_view text) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    if (!m_current) Fail(XMLParserException::kOutOfPlace);
    m_current->appendChild(m_document->createTextNode(text));
}

void DOMEventHandler::comment(std::string_view text) {
    if (!m_document) Fail(XMLParserException::kNoDocument);
    if (!m_current) Fail(XMLParserException::kOutOfPlace);
    m_current->appendChild(m_document->createComment(text));
}

// --- builder

template <class F>
Document* DocumentBuilderImpl::Build(F&& parse) {
    // Made before the try block: if this throws, the handler has not been given anything yet.
    Document* document = newDocument();
    m_handler.setDocument(document);
    try {
        parse();
    } catch (...) {
        // The tree read so far goes with the failure; the builder is ready for the next parse.
        m_handler.setDocument(nullptr);
        releaseDocument(document);
        throw;
    }
    // The document now belongs to the caller, so the handler must not keep a pointer to it.
    m_handler.setDocument(nullptr);
    return document;
}

Document* DocumentBuilderImpl::parseText(const char* text, int32_t length) {
    // No input is a null result, not an error. An empty file differs: it reaches Parse with length
    // 0 and fails with kNoDeclaration.
    if (!text || length <= 0) return nullptr;
    return Build([&] { m_parser.Parse(text, static_cast<size_t>(length)); });
}

Document* DocumentBuilderImpl::parseFile(const char* path) {
    // Opened only as a probe, so that a missing file fails before a document is made. ParseFile
    // opens it again and makes its own check.
    if (FILE* file = std::fopen(path, "rb"))
        std::fclose(file);
    else
        Fail(XMLParserException::kCannotOpen);
    return Build([&] { m_parser.ParseFile(path); });
}

DocumentBuilder* CreateDocumentBuilder() { return new (std::nothrow) DocumentBuilderImpl; }

void ReleaseDocumentBuilder(DocumentBuilder* builder) { delete builder; }
