// Objects that page code makes for a template (kept by the request, deleted with it), and the
// iterator over every library of a folder and of the folders below it that the user may read.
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

// A new iterator over the folder's branch, kept in the request's list of created objects.
HDBLibraryIterator* NewLibraryIterator(HDBFolder* folder);
class HCreatedObjects;
// The request's list of objects created for templates; kNotWired without a system object.
HCreatedObjects& GetCreatedObjects();
// Removes the object from the request's list and deletes it; false (nothing deleted) when the
// list does not hold it.
bool RemoveCreatedObject(HObject* object);
