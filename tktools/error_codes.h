// Every error code the system raises, with its name and one line of meaning.
//
// A code is raised by name, never as a bare number: `throw HServerException(HErrorCode::k...)`.
// New codes are added here, in numeric order, with a row in ErrorCatalogue (error_codes.cc).
#pragma once

#include <cstdint>
#include <span>

enum class HErrorCode : int32_t {
    kTemplateSyntax = 301,  // a template could not be parsed
    kUploadNotCsv = 10303,  // an uploaded user list is not a ".csv" file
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
