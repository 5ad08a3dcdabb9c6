// Objects that page code makes for a template (kept by the request, deleted with it): the
// iterator over every library of a folder and of the folders below it that the user may read,
// and a list of chosen libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/folders.h"
#include "objstore/object.h"
#include "tktools/collection.h"

// The base of the objects made for a template within a request.
class HDBObjectCreator : public HObject {
public:
    ~HDBObjectCreator() override = default;
};

class HDBLibraryIterator : public HDBObjectCreator, public HIterator {
public:
    explicit HDBLibraryIterator(HDBFolder* folder) : m_folders(folder) {}
    // Whether a further library entry remains; folders without libraries are passed over.
    bool HasMore() override;
    // The next library entry; HServerException kObjectMissing when none remains or it vanished.
    HObject* Next() override;

private:
    HDBFolderIterator m_folders;
    std::vector<uint32_t> m_libraries;
    size_t m_position = 0;
    bool m_finished = false;
};

// A fixed list of library entries, by number, for a template to walk (a collection): page code
// picks the libraries, the entries are fetched again on every step.
class HDBLibraryList : public HDBObjectCreator, public HCollection, public HIterator {
public:
    explicit HDBLibraryList(std::vector<int32_t> libraries) : m_libraries(std::move(libraries)) {}
    void* QueryKind(int32_t kind) override;
    int32_t GetCount() override { return static_cast<int32_t>(m_libraries.size()); }
    bool IsEmpty() override { return m_libraries.empty(); }
    bool ContainsID(int32_t library) override;
    // Starts the walk again from the first library.
    HIterator* GetIterator() override;
    bool HasMore() override { return m_position < m_libraries.size(); }
    // The next library's entry; kObjectMissing past the end or when the library vanished.
    HObject* Next() override;

private:
    std::vector<int32_t> m_libraries;
    size_t m_position = 0;
};

class HCreatedObjects;

// The request's list of created objects (kNotWired without a system object).
HCreatedObjects& GetRequestCreatedObjects();
// A new iterator over the folder's branch, kept in the request's list of created objects.
HDBLibraryIterator* NewLibraryIterator(HDBFolder* folder);
// A new list of those libraries, kept in the request's list of created objects.
HDBLibraryList* NewLibraryList(std::vector<int32_t> libraries);
// Removes the object from the request's list and deletes it; false (nothing deleted) when the
// list does not hold it.
bool RemoveCreatedObject(HObject* object);
