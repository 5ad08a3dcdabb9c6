// Object variables of templates by name (ASCII case ignored): the objects that "set" and
// for-each loops bind. The map does not own the objects.
#pragma once

#include <cstdint>
#include <vector>

#include "tktools/cfxstring.h"

class HObject;

class HReferenceMap {
public:
    // The slot of the name, made empty when missing.
    HObject*& GetOrAdd(const char* name);
    HObject* Lookup(const char* name) const;
    // 1 when the name was there.
    int32_t Remove(const char* name);
    void RemoveAll() { m_entries.clear(); }

private:
    struct Entry {
        HString name;
        HObject* object = nullptr;
    };
    std::vector<Entry> m_entries;
};

HReferenceMap& GetReferenceMap();
