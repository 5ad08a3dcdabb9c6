// The rich-text filter: rebuilds users' HTML keeping only allowed elements and attributes, so
// that what is stored and later shown cannot run script in a browser. Scripting elements go with
// their content, event-handler and identifier attributes go, URLs keep only listed schemes as a
// browser would read them, dangerous CSS goes; open elements are closed and empty cells padded.
#pragma once

#include <cstdint>

#include "script/html_parser.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxmap.h"
#include "tktools/cfxstring.h"
#include "tktools/error_codes.h"

// An address as a browser hands it to its URL parser: character references decoded (those
// that give no ASCII as one non-ASCII byte), tab, CR and LF removed anywhere, leading blanks
// and control bytes dropped. Scheme checks look at this text, not at the stored one.
HString UrlAsBrowserReads(const HString& value);

class HHtmlSanitizer : public HHtmlParseEventHandler {
public:
    HHtmlSanitizer();
    ~HHtmlSanitizer() = default;
    HHtmlSanitizer(const HHtmlSanitizer&) = delete;
    HHtmlSanitizer& operator=(const HHtmlSanitizer&) = delete;

    // Filters html into the output. 1 when it was read to its end (the output may be empty);
    // 0 with an empty output for an empty text or malformed markup (the tokenizer's error, or
    // any other failure while filtering). A sanitizer can be used again; each call starts anew.
    int32_t Sanitize(const HString& html);
    const HString& GetOutput() const { return m_output; }
    // After Sanitize answered 0: the tokenizer's code of the malformed construct (11104-11112),
    // or kHtmlTag for an empty text or any other failure.
    HErrorCode GetError() const { return m_error; }

    int32_t OnStartTag(HHtmlParser& parser, const HString& name, const HHashMapStringToString& attributes) override;
    int32_t OnEndTag(HHtmlParser& parser, const HString& name) override;
    int32_t OnText(HHtmlParser& parser, const HString& text) override;
    void OnDocumentEnd(HHtmlParser& parser) override;

private:
    void Reset();
    bool IsAllowedTag(const HString& name) const { return m_allowedTags.FindNode(name) != nullptr; }
    bool IsEmptyElement(const HString& name) const { return m_emptyElements.FindNode(name) != nullptr; }
    // Elements whose end tag may be left out and which are not on the open list (TD and TH are).
    bool IsUntrackedOptional(const HString& name) const;
    void WriteAttributes(const HHashMapStringToString& attributes);
    // False when the style value is to be dropped; value becomes what is written.
    bool FilterStyle(HString& value) const;
    bool IsAllowedUrl(const HString& value) const;
    void WriteAttributeValue(const HString& value);

    // The open-element list: names as written and, beside them, counts of child elements.
    void CountChild();
    void PushTag(const HString& name);
    // Writes the end tag of the innermost open element under the given name (an empty TD or TH
    // is padded first) and takes it off the list.
    void CloseInnermost(const HString& endName);
    int32_t OpenCount(const HString& name) const;

    HHashMapStringToString m_allowedSchemes;  // byte-exact, with their ":"
    HHashMapStringToString m_blockedSchemes;  // byte-exact, with their ":"
    HHashMapStringToString m_allowedTags;
    HHashMapStringToString m_emptyElements;
    HHashMapStringToString m_optionalEndTags;
    HHashMapStringToString m_urlAttributes;

    HStringList m_openTags;
    HDWordArray m_childCounts;
    // How many of each name are on the open list, so an end tag of a name that is not open is
    // known without walking the list.
    HHashMapStringToValue m_openCounts;
    // Untracked optional-end-tag elements: starts written minus end tags written, per name.
    HHashMapStringToValue m_optionalOpen;

    HString m_output;
    HErrorCode m_error = HErrorCode::kHtmlTag;
    int32_t m_skipDepth = 0;
    HString m_skipName;
};
