// The catalogue of error codes.
#include "tktools/error_codes.h"

namespace {
constexpr HErrorInfo kCatalogue[] = {
    {HErrorCode::kTemplateSyntax, "kTemplateSyntax", "a template could not be parsed"},
    {HErrorCode::kNotWired, "kNotWired", "a lower layer called upward through a slot that start-up left empty"},
    {HErrorCode::kClassNotRegistered, "kClassNotRegistered",
     "the program had to create a stored class that no registrar provides"},
};
}  // namespace

std::span<const HErrorInfo> ErrorCatalogue() { return kCatalogue; }

const HErrorInfo* FindErrorInfo(int32_t code) {
    for (const HErrorInfo& info : kCatalogue)
        if (ToInt(info.code) == code) return &info;
    return nullptr;
}
