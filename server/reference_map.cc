// The object-variable map of templates.
#include "server/reference_map.h"

// Keeps template object variables in a vector searched from the front, ignoring case. GetOrAdd
// hands out a reference into that vector, so a caller must use it before the next addition or
// removal. GetReferenceMap shares one map across the process.
HObject*& HReferenceMap::GetOrAdd(const char* name) {
    for (Entry& e : m_entries)
        if (e.name.CompareNoCase(name) == 0) return e.object;
    m_entries.push_back(Entry{HString(name), nullptr});
    return m_entries.back().object;
}

HObject* HReferenceMap::Lookup(const char* name) const {
    for (const Entry& e : m_entries)
        if (e.name.CompareNoCase(name) == 0) return e.object;
    return nullptr;
}

int32_t HReferenceMap::Remove(const char* name) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->name.CompareNoCase(name) != 0) continue;
        m_entries.erase(it);
        return 1;
    }
    return 0;
}

HReferenceMap& GetReferenceMap() {
    static HReferenceMap map;
    return map;
}
