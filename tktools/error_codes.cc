// The catalogue of error codes.
#include "tktools/error_codes.h"

namespace {
constexpr HErrorInfo kCatalogue[] = {
    {HErrorCode::kTemplateSyntax, "kTemplateSyntax", "a template could not be parsed"},
    {HErrorCode::kUploadNotCsv, "kUploadNotCsv", "an uploaded user list is not a \".csv\" file"},
};
}  // namespace

std::span<const HErrorInfo> ErrorCatalogue() { return kCatalogue; }

const HErrorInfo* FindErrorInfo(int32_t code) {
    for (const HErrorInfo& info : kCatalogue)
        if (ToInt(info.code) == code) return &info;
    return nullptr;
}
