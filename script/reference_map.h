// Object variables of templates by name (ASCII case ignored): the objects that "set" and
// for-each loops bind. Each name owns a cell holding one object pointer; the map owns the
// cells, never the objects.
#pragma once

#include <cstdint>

#include "tktools/cfxmap.h"

class HObject;

class HReferenceMap {
public:
    HReferenceMap();
    ~HReferenceMap();
    HReferenceMap(const HReferenceMap&) = delete;
    HReferenceMap& operator=(const HReferenceMap&) = delete;

    // The cell of the name; a missing name gets a new cell holding null.
    HObject*& GetOrAdd(const char* name);
    HObject* Lookup(const char* name) const;
    // 1 when the name was there.
    int32_t Remove(const char* name);
    void RemoveAll();

private:
    HHashMapStringToPtr m_cells;
};

HReferenceMap& GetReferenceMap();
