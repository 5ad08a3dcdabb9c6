// The catalogue of error codes.
#include "tktools/error_codes.h"

namespace {
constexpr HErrorInfo kCatalogue[] = {
    {HErrorCode::kTemplateSyntax, "kTemplateSyntax", "a template could not be parsed"},
    {HErrorCode::kHtmlTag, "kHtmlTag", "HTML start or end tag: bad or missing name, bad character, missing \">\""},
    {HErrorCode::kHtmlAttribute, "kHtmlAttribute", "HTML attribute name or value"},
    {HErrorCode::kHtmlProcessingInstruction, "kHtmlProcessingInstruction", "\"<?\" not followed by \"xml\""},
    {HErrorCode::kHtmlDeclaration, "kHtmlDeclaration", "\"<!\" followed by neither \"--\", \"[\" nor \"DOCTYPE\""},
    {HErrorCode::kHtmlComment, "kHtmlComment", "comment: \"<!-\" without the second \"-\", or no closing \"-->\""},
    {HErrorCode::kHtmlCData, "kHtmlCData", "CDATA section"},
    {HErrorCode::kHtmlDoctype, "kHtmlDoctype", "DOCTYPE declaration"},
    {HErrorCode::kXmlDeclarationSyntax, "kXmlDeclarationSyntax", "XML declaration syntax"},
    {HErrorCode::kXmlDeclarationVersion, "kXmlDeclarationVersion", "XML declaration without words or without version"},
};
}  // namespace

std::span<const HErrorInfo> ErrorCatalogue() { return kCatalogue; }

const HErrorInfo* FindErrorInfo(int32_t code) {
    for (const HErrorInfo& info : kCatalogue)
        if (ToInt(info.code) == code) return &info;
    return nullptr;
}
