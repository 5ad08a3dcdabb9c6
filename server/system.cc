// The system object's base level: its properties and the filter of for-each loops.
#include "server/system.h"

#include <cstdlib>
#include <strings.h>

namespace {
bool g_csvOutput = false;
bool g_fileOutput = false;

bool Is(const char* name, const char* literal) { return name && ::strcasecmp(name, literal) == 0; }

// Properties are answered as a shared value that the caller copies at once.
const HValue& Answer(int32_t v) {
    static HValue result;
    result.SetLong(v);
    return result;
}

const HValue& Answer(const char* text) {
    static HValue result;
    result.SetString(text);
    return result;
}
}  // namespace

bool IsCsvOutput() { return g_csvOutput; }
bool IsFileOutput() { return g_fileOutput; }
void SetCsvOutput(bool on) { g_csvOutput = on; }
void SetFileOutput(bool on) { g_fileOutput = on; }

HSystem::HSystem() = default;
HSystem::~HSystem() = default;

const HValue& HSystem::GetProperty(const char* name) {
    if (Is(name, "Error")) return Answer(m_error);
    if (Is(name, "ErrorLine")) return Answer(m_errorLine);
    if (Is(name, "Version")) return Answer(m_version);
    if (Is(name, "Build")) return Answer(m_build);
    if (Is(name, "Release")) return Answer(1);
    return HValue::Empty();
}

void HSystem::SetProperty(const char* name, const char* text) {
    int32_t n = text ? static_cast<int32_t>(std::atol(text)) : 0;
    if (Is(name, "Holiday")) m_holiday = n;
    else if (Is(name, "CSV")) g_csvOutput = n != 0;
    else if (Is(name, "File")) g_fileOutput = n != 0;
    else if (Is(name, "Error")) m_error = n;
}

void HSystem::SetProperty(const char* name, const HValue& value) { SetProperty(name, value.AsString()); }

int32_t HSystem::FilterObject(HObject* object, const char* word) {
    if (!object || !Is(word, "Group")) return 1;
    if (object->GetProperty("Private").AsInt() == 0) return 1;
    return IsUserInGroup(object->GetProperty("GID").AsInt()) ? 1 : 0;
}
