// The catalogue of error codes.
#include "tktools/error_codes.h"

namespace {
constexpr HErrorInfo kCatalogue[] = {
    {HErrorCode::kBadArgument, "kBadArgument", "a bad argument or state"},
    {HErrorCode::kTemplateSyntax, "kTemplateSyntax", "a template could not be parsed"},
    {HErrorCode::kInvalidDate, "kInvalidDate", "an invalid date"},
    {HErrorCode::kInvalidTime, "kInvalidTime", "an invalid time"},
    {HErrorCode::kInvalidDateTime, "kInvalidDateTime", "an invalid date and time"},
};
}  // namespace

std::span<const HErrorInfo> ErrorCatalogue() { return kCatalogue; }

const HErrorInfo* FindErrorInfo(int32_t code) {
    for (const HErrorInfo& info : kCatalogue)
        if (ToInt(info.code) == code) return &info;
    return nullptr;
}
