// Test helper: runs the rich-text tokenizer and writes its events as one line of text.
//   {            document start          }            document end
//   T[text]      text                    C[text]      comment
//   S[b]         start tag, no attributes S[a|href=x|title=y]  with attributes in order
//   E[b]         end tag                 D[content]   CDATA section
//   DT[root|system|public]               X[version|encoding|standalone]
//   !11104       the code raised, after the events sent before it
#pragma once

#include <cstdint>
#include <string>

#include "script/html_parser.h"
#include "tktools/exceptions.h"
#include "tktools/string_iterator.h"

class HEventRecorder : public HHtmlParseEventHandler {
public:
    int32_t OnDocumentStart(HHtmlParser&, const char*) override { return Put("{"); }
    int32_t OnXmlDeclaration(HHtmlParser&, const HString& version, const HString& encoding,
                             const HString& standalone) override {
        return Put("X[" + Str(version) + "|" + Str(encoding) + "|" + Str(standalone) + "]");
    }
    int32_t OnDoctype(HHtmlParser&, const HString& root, const HString& systemId, const HString& publicId) override {
        return Put("DT[" + Str(root) + "|" + Str(systemId) + "|" + Str(publicId) + "]");
    }
    int32_t OnCData(HHtmlParser&, const HString& content) override { return Put("D[" + Str(content) + "]"); }
    int32_t OnComment(HHtmlParser&, const HString& text) override { return Put("C[" + Str(text) + "]"); }
    int32_t OnStartTag(HHtmlParser&, const HString& name, const HHashMapStringToString& attributes) override {
        std::string e = "S[" + Str(name);
        HString key, value;
        for (auto* node = attributes.GetStartPosition(); node;) {
            attributes.GetNextAssoc(node, key, value);
            e += "|" + Str(key) + "=" + Str(value);
        }
        return Put(e + "]");
    }
    int32_t OnEndTag(HHtmlParser&, const HString& name) override { return Put("E[" + Str(name) + "]"); }
    int32_t OnText(HHtmlParser&, const HString& text) override { return Put("T[" + Str(text) + "]"); }
    void OnDocumentEnd(HHtmlParser&) override { events += "}"; }

    std::string events;
    // The event whose answer is 0 (its position among the events, from 1); 0: never.
    int32_t stopAt = 0;

private:
    static std::string Str(const HString& s) { return std::string(s.GetText(), static_cast<size_t>(s.GetLength())); }
    int32_t Put(const std::string& e) {
        events += e;
        return ++m_count == stopAt ? 0 : 1;
    }
    int32_t m_count = 0;
};

// The events of one walk over the bytes, ending in "!code" when the tokenizer raised.
inline std::string TokenizeToEvents(const std::string& bytes, int32_t stopAt = 0) {
    HEventRecorder recorder;
    recorder.stopAt = stopAt;
    HHtmlParser parser;
    parser.SetAllHandlers(&recorder);
    HString text(bytes.data(), static_cast<int32_t>(bytes.size()));
    HStringInputIterator input(text);
    try {
        parser.Parse(text.GetText(), input);
    } catch (const HServerException& e) {
        recorder.events += "!" + std::to_string(e.GetCode());
    }
    return recorder.events;
}
