// The owning list of objects that a request keeps for its templates (server/request.h holds
// one); it needs nothing of the request, so the layers that add to it need not see the request.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "objstore/object.h"

// The objects that page code creates for a template during the request: owned here and deleted
// with the request, the first made first.
class HCreatedObjects {
public:
    HCreatedObjects() = default;
    HCreatedObjects(const HCreatedObjects&) = delete;
    HCreatedObjects& operator=(const HCreatedObjects&) = delete;
    ~HCreatedObjects() { Clear(); }
    // Takes the object over; answers it.
    template <class T>
    T* Add(std::unique_ptr<T> object) {
        T* raw = object.get();
        m_objects.push_back(std::unique_ptr<HObject>(std::move(object)));
        return raw;
    }
    // Deletes the object when the list holds it; false otherwise (nothing deleted).
    bool Remove(HObject* object) {
        auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const auto& o) { return o.get() == object; });
        if (it == m_objects.end()) return false;
        m_objects.erase(it);
        return true;
    }
    // The first object of the class, or null.
    template <class T>
    T* Find() const {
        for (const auto& object : m_objects)
            if (T* found = dynamic_cast<T*>(object.get())) return found;
        return nullptr;
    }
    size_t GetCount() const { return m_objects.size(); }
    void Clear() {
        while (!m_objects.empty()) m_objects.erase(m_objects.begin());
    }

private:
    std::vector<std::unique_ptr<HObject>> m_objects;
};
