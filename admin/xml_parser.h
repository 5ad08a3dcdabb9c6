// The XML parser and document builder: a scanner for a small subset of XML (a leading
// declaration, elements, attributes in double quotes, text and comments, no DOCTYPE) that reports
// events, the handler that builds a document of admin/xml_dom.h from them, and the builder in front.
//
// The parser works on bytes; a NUL fails in a name or an attribute value (as another byte that
// does not belong there) and is kept in text and comments. Bounds keep hostile input small: nesting deeper than kMaxDepth, more
// than kMaxAttributes on one element, a name longer than kMaxName bytes or a value, text or comment
// longer than kMaxValue bytes fail with kBoundExceeded at the byte that crosses the bound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "admin/xml_dom.h"

// The failure of a parse: its code (see XMLParserException::Code).
class XMLParserException {
public:
    enum Code : int32_t {
        kCannotOpen = 0,         // the file cannot be opened
        kNoDeclaration = 1,      // no "<?" at the first byte, or no "?>" after it
        kBadTagEnd = 2,          // "/" in a tag not followed by ">"; non-blank text after the last markup
        kBadMarkup = 3,          // a byte after "<" that starts no markup; a bad tag or end-tag name
        kBadAttributeName = 4,   // a blank, "/", "<" or ">" in an attribute name; "<" where one should begin
        kBadAttributeValue = 5,  // "=" not followed by '"'; "/", "<" or ">" in a value
        kUnexpectedEnd = 6,      // the input ends inside markup
        kNoDocument = 7,         // an event reached a handler without a document
        kEndTagMismatch = 8,     // an end tag that does not name the innermost open element
        kBadDeclaration = 9,     // "<!" not followed by "--" (a DOCTYPE among them)
        kBadCommentEnd = 10,     // "--" in a comment not followed by ">"
        kOutOfPlace = 11,        // an event out of place (an end tag with nothing open, ...)
        kBoundExceeded = 12,     // nesting, attribute count, name or value over its bound
    };
    explicit XMLParserException(int32_t code) : m_code(code) {}
    int32_t getCode() const { return m_code; }

private:
    int32_t m_code;
};

inline constexpr int32_t kXmlMaxDepth = 1000;
inline constexpr int32_t kXmlMaxAttributes = 1000;
inline constexpr size_t kXmlMaxName = 1024;
inline constexpr size_t kXmlMaxValue = 64 * 1024;

// Receives what the parser reads. Texts are valid for the duration of the call; an event may
// throw XMLParserException to stop the parse.
class XMLEventHandler {
public:
    virtual ~XMLEventHandler() = default;
    virtual void startElement(std::string_view name) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void endEmptyElement() = 0;
    virtual void attributeName(std::string_view name) = 0;
    virtual void attributeValue(std::string_view value) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void comment(std::string_view text) = 0;
};

// Builds the tree under the document it is given; checks the nesting (8, 11), the depth and the
// number of attributes (12).
class DOMEventHandler : public XMLEventHandler {
public:
    void startElement(std::string_view name) override;
    void endElement(std::string_view name) override;
    void endEmptyElement() override;
    void attributeName(std::string_view name) override;
    void attributeValue(std::string_view value) override;
    void characters(std::string_view text) override;
    void comment(std::string_view text) override;
    // The document to build under (not owned; null: none, and every event raises 7).
    void setDocument(Document* document);

private:
    void Up();
    Document* m_document = nullptr;
    Node* m_current = nullptr;
    Attr* m_pendingAttribute = nullptr;
    int32_t m_depth = 0;
    int32_t m_attributes = 0;
};

// Reads the bytes of a text and reports events to its handler; raises XMLParserException.
class XMLParser {
public:
    explicit XMLParser(XMLEventHandler* handler) : m_handler(handler) {}
    // The length bytes of text, every byte kept as it is.
    void Parse(const char* text, size_t length);
    // The file's bytes with a CR dropped before an LF; 0 when it cannot be opened.
    void ParseFile(const char* path);

private:
    int Next();  // the next byte, -1 at the end
    int NextInMarkup();  // the next byte; the end of input raises 6
    void AddName(int c);
    void AddValue(int c);
    void Declaration();
    void Content();
    void Markup();
    void StartTag(int first);
    void AttributeList();
    void Attribute(int first);
    void EndTag();
    void CommentBody();

    XMLEventHandler* m_handler;
    std::string m_token;
    const char* m_text = nullptr;
    size_t m_length = 0;
    size_t m_position = 0;
};

// Turns texts and files into documents; reusable after a failed parse.
class DocumentBuilder {
public:
    virtual ~DocumentBuilder() = default;
    // A new empty document owned by the caller.
    virtual Document* newDocument() = 0;
    // Destroys the document with its tree; null is ignored.
    virtual void releaseDocument(Document* document) = 0;
    // The document of the length bytes of text (release it with releaseDocument); null for a null
    // text or a length <= 0. A failure raises XMLParserException and returns no document.
    virtual Document* parseText(const char* text, int32_t length) = 0;
    // As parseText on the file's bytes with a CR dropped before each LF; 0 when it cannot be opened.
    virtual Document* parseFile(const char* path) = 0;
};

class DocumentBuilderImpl : public DocumentBuilder {
public:
    DocumentBuilderImpl() : m_parser(&m_handler) {}
    Document* newDocument() override { return new DocumentImpl; }
    void releaseDocument(Document* document) override { delete document; }
    Document* parseText(const char* text, int32_t length) override;
    Document* parseFile(const char* path) override;

private:
    template <class F>
    Document* Build(F&& parse);
    DOMEventHandler m_handler;
    XMLParser m_parser;
};

// A builder on the heap (null when memory is short); ReleaseDocumentBuilder destroys it (null ignored).
DocumentBuilder* CreateDocumentBuilder();
void ReleaseDocumentBuilder(DocumentBuilder* builder);
