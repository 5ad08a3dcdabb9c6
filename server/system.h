// The system object ("System" in templates): the request's error code and error line, the
// output switches that page objects set, and the filter test of for-each loops. Subclasses
// answer their named objects ("Command", "x", ...) through GetObject.
#pragma once

#include <cstdint>

#include "objstore/object.h"
#include "tktools/value.h"

class HServer;

class HSystem : public HObject {
public:
    HSystem();
    ~HSystem() override;

    const HValue& GetProperty(const char* name) override;
    void SetProperty(const char* name, const char* text) override;
    void SetProperty(const char* name, const HValue& value) override;

    // 1 to keep the object in a filtered for-each loop. For the word "Group" an object whose
    // "Private" property is not 0 is kept only when the user belongs to the group of its "GID".
    virtual int32_t FilterObject(HObject* object, const char* word);
    // Whether the logged-in user belongs to the group (no user: false).
    virtual bool IsUserInGroup(int32_t groupId) { return false; }

    int32_t GetErrorLine() const { return m_errorLine; }
    void SetErrorLine(int32_t line) { m_errorLine = line; }
    int32_t GetError() const { return m_error; }
    void SetError(int32_t code) { m_error = code; }

    HServer* m_server = nullptr;
    const char* m_version = "8.1";
    const char* m_build = "2";

protected:
    int32_t m_error = 0;
    int32_t m_errorLine = -1;
    int32_t m_holiday = 1;
};

// The process-wide output switches "CSV" and "File" (set as properties of "System").
bool IsCsvOutput();
bool IsFileOutput();
void SetCsvOutput(bool on);
void SetFileOutput(bool on);
