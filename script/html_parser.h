// The event-driven tokenizer of users' rich text (Shift_JIS HTML): one walk over the input that
// reports text, tags, comments, CDATA, DOCTYPE and XML declarations to a handler. It builds no
// tree, checks no nesting and repairs nothing: the first malformed construct raises.
#pragma once

#include <cstdint>

#include "tktools/cfxmap.h"
#include "tktools/cfxstring.h"
#include "tktools/input_iterator.h"

class HHtmlParser;

// What the tokenizer reports. Every event but the last answers nonzero to go on and 0 to end the
// walk; the base answers go on and do nothing. Handlers are not deleted through this base.
class HHtmlParseEventHandler {
public:
    // document: the text given to Parse (may be null).
    virtual int32_t OnDocumentStart(HHtmlParser& parser, const char* document) { return 1; }
    virtual int32_t OnXmlDeclaration(HHtmlParser& parser, const HString& version, const HString& encoding,
                                     const HString& standalone) {
        return 1;
    }
    // The identifiers keep their quotes; absent ones are empty.
    virtual int32_t OnDoctype(HHtmlParser& parser, const HString& rootName, const HString& systemId,
                              const HString& publicId) {
        return 1;
    }
    virtual int32_t OnCData(HHtmlParser& parser, const HString& content) { return 1; }
    virtual int32_t OnComment(HHtmlParser& parser, const HString& text) { return 1; }
    // attributes: names as written (case-sensitive), in the order written, raw values (no
    // reference decoded) trimmed of white space; a repeated name keeps its first place and
    // its last value.
    virtual int32_t OnStartTag(HHtmlParser& parser, const HString& name, const HHashMapStringToString& attributes) {
        return 1;
    }
    virtual int32_t OnEndTag(HHtmlParser& parser, const HString& name) { return 1; }
    // The bytes between two pieces of markup, as they stand (no reference decoded).
    virtual int32_t OnText(HHtmlParser& parser, const HString& text) { return 1; }
    virtual void OnDocumentEnd(HHtmlParser& parser) {}

protected:
    ~HHtmlParseEventHandler() = default;
};

// The boolean attributes (compared without ASCII case): a bare one takes its own name as value.
bool IsBooleanAttributeName(const char* name);

class HHtmlParser {
public:
    // The event slots of SetHandler and GetHandler.
    enum Event : int32_t {
        kDocumentStart = 0,
        kXmlDeclaration,
        kDoctype,
        kCData,
        kComment,
        kStartTag,
        kEndTag,
        kText,
        kDocumentEnd,
        kEventCount
    };

    HHtmlParser() = default;
    ~HHtmlParser() = default;
    HHtmlParser(const HHtmlParser&) = delete;
    HHtmlParser& operator=(const HHtmlParser&) = delete;

    // A null handler skips its event, which counts as accepted. Indices outside 0-8 are ignored.
    void SetHandler(int32_t index, HHtmlParseEventHandler* handler);
    void SetAllHandlers(HHtmlParseEventHandler* handler);
    // The handler of a slot; null outside 0-8.
    HHtmlParseEventHandler* GetHandler(int32_t index) const;

    // Walks the input once, reporting each piece. Raises HServerException with the code of the
    // first malformed construct (11104-11112); the events sent before stay sent, and the
    // document-end event is then not sent.
    void Parse(const char* document, HInputIterator& input);

private:
    // Character classes. Names are ASCII: a letter first, then letters, digits, "-", ".", ":", "_".
    static bool IsSpace(uint8_t c);
    static bool IsNameChar(uint8_t c, bool first);
    // 1 part of the name, 0 the name ends here (white space, "/", ">"), -1 a bad character.
    static int32_t ClassifyTagNameChar(uint8_t c, bool first);
    // White space, "/", "=" and ">" end an attribute name; every other byte belongs to it.
    static bool EndsAttributeName(uint8_t c);

    // Each Parse... starts on the byte after what its caller consumed and answers the handler's
    // answer (1 without a handler).
    int32_t ParseMarkup(HInputIterator& in);
    int32_t ParseProcessingInstruction(HInputIterator& in);
    int32_t ParseDeclaration(HInputIterator& in);
    int32_t ParseXmlDeclaration(HInputIterator& in);
    int32_t ParseCData(HInputIterator& in);
    int32_t ParseComment(HInputIterator& in);
    int32_t ParseDoctype(HInputIterator& in);
    int32_t ParseStartTag(HInputIterator& in);
    int32_t ParseEndTag(HInputIterator& in);
    // The attributes of a tag into m_attributes, up to its ">" (left current); true when "/>"
    // ends it. Raises kHtmlTag or kHtmlAttribute when the input ends first.
    bool ReadAttributes(HInputIterator& in);
    // One word of an XML declaration into name and value (matching quotes removed).
    static void SplitAttribute(const HString& word, HString& name, HString& value);

    // Cursor helpers; each stops at the end of the input.
    static void ReadUntilAny(HInputIterator& in, const char* stops, HString& out);
    // From a "[" past its matching "]", quotes and "<...>" skipped as units, without recursion;
    // false when the input ends first.
    static bool SkipBracketed(HInputIterator& in);
    static void SkipSpaces(HInputIterator& in);
    // Letters and name characters only, with no check of what ends the name.
    static void ReadName(HInputIterator& in, HString& out);
    // A tag name raises kHtmlTag at a bad character; both stop at a terminator or the end.
    static void ReadTagName(HInputIterator& in, HString& out);
    static void ReadAttributeName(HInputIterator& in, HString& out);
    // False when a quoted value is not closed.
    static bool ReadAttributeValue(HInputIterator& in, HString& out);

    int32_t SendText(HString& text);
    void EndDocument();

    HHtmlParseEventHandler* m_handlers[kEventCount] = {};
    // The attributes of the tag being read, reused from tag to tag.
    HHashMapStringToString m_attributes;
};
