// The library iterator and the request's created objects.
#include "model/library_iterator.h"

#include <algorithm>

#include "model/library_entries.h"
#include "model/library_services.h"
#include "objstore/created_objects.h"
#include "objstore/relation.h"
#include "tktools/exceptions.h"

// Walks library entries by number, either over a folder's branch or over a fixed list, and hands
// the walkers to the request's list, which owns them. Both walkers hold numbers, not entry
// pointers, and look the entry up on each step. The branch walker loads one folder's numbers at a
// time, when the previous ones are used up.
HCreatedObjects& GetRequestCreatedObjects() {
    return HDBLibraryServices::Require().GetCreatedObjects();
}

bool HDBLibraryIterator::HasMore() {
    if (m_finished) return false;
    if (m_position < m_libraries.size()) return true;
    while (m_folders.HasMore()) {
        HTarget* folder = AsTarget(m_folders.Next());
        HCollection* libraries = AsCollection(folder != nullptr ? folder->FindRelation("Databases", RelationKind::MemberList) : nullptr);
        if (libraries == nullptr || libraries->IsEmpty()) continue;
        m_libraries.clear();
        // Reset together with the list: after a folder of 3 libraries the position is 3, and a
        // following folder of 2 would be skipped whole.
        m_position = 0;
        for (HIterator* it = libraries->GetIterator(); it != nullptr && it->HasMore();)
            if (HObject* entry = it->Next()) m_libraries.push_back(entry->GetID());
        if (!m_libraries.empty()) return true;
    }
    // Latched, so later calls return without asking the folder iterator again.
    m_finished = true;
    return false;
}

HObject* HDBLibraryIterator::Next() {
    // HasMore also loads the next folder's numbers, so Next works without a HasMore call before
    // it.
    if (!HasMore()) throw HServerException(HErrorCode::kObjectMissing);
    return GetDatabaseEntry(static_cast<int32_t>(m_libraries[m_position++]));
}

HDBLibraryIterator* NewLibraryIterator(HDBFolder* folder) {
    return GetRequestCreatedObjects().Add(std::make_unique<HDBLibraryIterator>(folder));
}

void* HDBLibraryList::QueryKind(int32_t kind) {
    // The cast comes before the conversion to void*, since with several bases the HCollection part
    // may lie at another address than this.
    return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
}

bool HDBLibraryList::ContainsID(int32_t library) {
    return std::find(m_libraries.begin(), m_libraries.end(), library) != m_libraries.end();
}

HIterator* HDBLibraryList::GetIterator() {
    // The list is its own iterator with one position, so a second GetIterator during a walk
    // restarts that walk too.
    m_position = 0;
    return this;
}

HObject* HDBLibraryList::Next() {
    if (!HasMore()) throw HServerException(HErrorCode::kObjectMissing);
    return GetDatabaseEntry(m_libraries[m_position++]);
}

HDBLibraryList* NewLibraryList(std::vector<int32_t> libraries) {
    return GetRequestCreatedObjects().Add(std::make_unique<HDBLibraryList>(std::move(libraries)));
}

bool RemoveCreatedObject(HObject* object) { return GetRequestCreatedObjects().Remove(object); }
