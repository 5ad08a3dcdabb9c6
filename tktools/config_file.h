// INI files: named sections of key=value lines, values held in their typed text form.
#pragma once

#include <cstdint>

#include "tktools/cfxmap.h"
#include "tktools/cfxstring.h"
#include "tktools/exceptions.h"

class HConfigSection : public HHashMapStringToValue {
public:
    HConfigSection() = default;
    ~HConfigSection() override;
    void SetName(const HString& name);
    const HString& GetName() const { return m_name; }

private:
    HString m_name;
};

class HConfigFile {
public:
    HConfigFile() = default;
    // Loads path; a failure to load raises the HFileException of the open.
    explicit HConfigFile(const char* path);
    HConfigFile(const HConfigFile&) = delete;
    HConfigFile& operator=(const HConfigFile&) = delete;

    virtual ~HConfigFile();
    virtual int32_t Load(const char* path, HFileException* status);
    // Rewrites the file whole or not at all: a temporary beside it, synced, renamed over it.
    virtual int32_t Save(const char* path, HFileException* status);
    virtual const HString& GetPath() const;
    virtual int32_t GetSectionCount() const;
    virtual void RemoveAllSections();
    virtual int32_t HasSection(const char* name) const;
    virtual HConfigSection& GetExistingSection(const char* name);
    virtual HConfigSection& GetSection(const char* name, int32_t create);
    virtual void RemoveSection(const char* name);

private:
    void StoreSection(HConfigSection* section);

    HString m_path;
    HHashMapStringToPtr m_sections;
};

// One line's key and value as Load reads them (exposed for the fuzz target and tests).
// Returns false for a line that is not a key=value line.
bool ParseConfigLine(const char* line, int32_t length, HString& key, HString& value);
// The text as Save writes a key or a string value, quoted where reading would change it.
void QuoteConfigText(const HString& text, HString& out);
