// The object-variable map of templates.
#include "script/reference_map.h"

#include <new>

#include "tktools/exceptions.h"

namespace {
constexpr char kServerGlobal[] = "ServerGlobal";
}

HReferenceMap::HReferenceMap() {
    m_cells.SetCaseSensitive(0);
    m_cells.SetHashTableSize(100);
}

HReferenceMap::~HReferenceMap() { RemoveAll(); }

// The cell is its own heap object and m_cells stores just its address. The reference returned here
// therefore stays good until Remove or RemoveAll deletes that cell.
HObject*& HReferenceMap::GetOrAdd(const char* name) {
    void* cell = nullptr;
    if (m_cells.Lookup(name, cell)) return *static_cast<HObject**>(cell);
    HObject** fresh = new (std::nothrow) HObject*(nullptr);
    if (fresh == nullptr) throw HBadAllocException(kServerGlobal, 30);
    m_cells.SetAt(name, fresh);
    return *fresh;
}

// Unlike GetOrAdd this adds nothing. Null means either that the name is missing or that its cell
// holds null; the caller cannot tell which.
HObject* HReferenceMap::Lookup(const char* name) const {
    void* cell = nullptr;
    if (!m_cells.Lookup(name, cell)) return nullptr;
    return *static_cast<HObject**>(cell);
}

int32_t HReferenceMap::Remove(const char* name) {
    HHashMapStringToPtr::Node* node = m_cells.FindNode(name);
    if (node == nullptr) return 0;
    delete static_cast<HObject**>(m_cells.RemoveNode(node));
    return 1;
}

// The cells are deleted before the map is emptied, because m_cells knows them as plain void
// pointers. The objects they point to are left alone.
void HReferenceMap::RemoveAll() {
    for (HHashMapStringToPtr::Node* pos = m_cells.GetStartPosition(); pos != nullptr;) {
        void*& cell = m_cells.GetNextValue(pos);
        delete static_cast<HObject**>(cell);
        cell = nullptr;
    }
    m_cells.RemoveAll();
}

HReferenceMap& GetReferenceMap() {
    static HReferenceMap map;
    return map;
}
