// Showing and converting stored rich text: the HTML viewer, which writes the markup back as it
// reads it and turns URLs and mail addresses of its text into links; the plain-text conversion;
// and the template object "RichText" that offers them with the sanitizer.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "script/html_parser.h"
#include "tktools/cfxstring.h"

// Writes rich text to the page output. It does not filter: the text must have passed the
// sanitizer when it was stored.
class HHtmlViewer : public HHtmlParseEventHandler {
public:
    HHtmlViewer() = default;
    ~HHtmlViewer() = default;

    // Writes the text; 1 when it was read to its end, 0 when the tokenizer raised (what was
    // written before the fault stays written).
    int32_t View(const HString& text);

    int32_t OnStartTag(HHtmlParser& parser, const HString& name, const HHashMapStringToString& attributes) override;
    int32_t OnEndTag(HHtmlParser& parser, const HString& name) override;
    int32_t OnText(HHtmlParser& parser, const HString& text) override;

private:
    int32_t m_linkDepth = 0;  // open A elements: their text is written as it stands
};

// Sets target to the plain text of rich text: blocks, list items and rows on lines of their
// own, the cells of a row separated by a blank, inline markup gone, and the five common
// references read once. Never fails.
void HtmlToText(const HString& html, HString& target);

// "RichText": "View", "ViewAs", "Sanitize" and "GetText", each on its first call argument.
// Without an argument, or for any other name, it answers the empty value and writes nothing.
class HRichTextCommand : public HObject {
public:
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // Stored rich text with links; "<br>" and a line feed for an empty text (answer empty),
    // else the true value, also for malformed text.
    const HValue& View(HArgs& args);
    // The text unchanged: for the project's own trusted text only.
    const HValue& ViewAs(HArgs& args);
    // The filtered HTML; the empty value for an empty or malformed text.
    const HValue& Sanitize(HArgs& args);
    const HValue& GetText(HArgs& args);

    HAnswer m_answer;
};

// The "RichText" object of the process, which "Command" hands out.
HRichTextCommand& GetRichTextCommand();
