// Every error code the system raises, with its name and one line of meaning.
//
// A code is raised by name, never as a bare number: `throw HServerException(HErrorCode::k...)`.
// New codes are added here, in numeric order, with a row in ErrorCatalogue (error_codes.cc).
#pragma once

#include <cstdint>
#include <span>

enum class HErrorCode : int32_t {
    kTemplateSyntax = 301,  // a template could not be parsed
    kHtmlTag = 11104,                 // HTML start or end tag: bad or missing name, bad character, missing ">"
    kHtmlAttribute = 11105,           // HTML attribute name or value
    kHtmlProcessingInstruction = 11106,  // "<?" not followed by "xml"
    kHtmlDeclaration = 11107,         // "<!" followed by neither "--", "[" nor "DOCTYPE"
    kHtmlComment = 11108,             // comment: "<!-" without the second "-", or no closing "-->"
    kHtmlCData = 11109,               // CDATA section
    kHtmlDoctype = 11110,             // DOCTYPE declaration
    kXmlDeclarationSyntax = 11111,    // XML declaration syntax
    kXmlDeclarationVersion = 11112,   // XML declaration without words or without version
};

constexpr int32_t ToInt(HErrorCode code) { return static_cast<int32_t>(code); }

struct HErrorInfo {
    HErrorCode code;
    const char* name;     // the enumerator's name, as written above
    const char* meaning;  // one line
};

// Every code above, in numeric order.
std::span<const HErrorInfo> ErrorCatalogue();
// The row of a code, or null when the number is not a code of the system.
const HErrorInfo* FindErrorInfo(int32_t code);
