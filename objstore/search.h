// Free-text search over stored objects: a search text split into terms, and the test whether an
// object holds every term in one of the chosen properties or record fields.
#pragma once

#include <cstdint>

#include "objstore/object.h"
#include "tktools/cfxcoll.h"
#include "tktools/collection.h"

// The properties (names) and record fields (ids) a search looks at; templates add them one value
// at a time: a long value is a field id, anything else a property name.
class HSearchItems : public HObject, public HVector, public HVectorIterator {
public:
    void* QueryKind(int32_t kind) override { return kind == kKindVector ? static_cast<HVector*>(this) : nullptr; }

    int32_t GetCount() override { return m_names.GetCount(); }
    bool IsEmpty() override { return m_names.GetCount() == 0; }
    bool Add(const HValue& value) override;
    HVectorIterator* GetIterator() override { return this; }

    // Whether there is anything to search.
    bool HasItems() const { return m_names.GetCount() > 0 || m_fieldIds.GetSize() > 0; }

    HStringList m_names;
    HDWordArray m_fieldIds;
};

class HSearch {
public:
    HSearch() = default;
    HSearch(const HSearch&) = delete;
    HSearch& operator=(const HSearch&) = delete;
    virtual ~HSearch() = default;

    // Splits the search text into terms; a single term replaces the search text.
    virtual void Parse();
    virtual int32_t Match(HObject* object);
    virtual int32_t MatchField(HObject* object, uint32_t fieldId, const HBaseString& term);
    virtual int32_t MatchProperty(HObject* object, const HBaseString& name, const HBaseString& term);

    HString m_searchText;
    HStringList m_terms;
    HSearchItems m_searchItems;
};
