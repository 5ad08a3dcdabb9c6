// A form layout as the record pages walk it: its entries (fields, and the dividers of a form
// view) in order, and the questions about its rows. It stands above the form views and the
// fields it reads; model/views.h passes it on to the view pages.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/library_iterator.h"
#include "tktools/collection.h"

class HDatabase;
class HObject;
class HValue;

// Whether a stored "FVID" names the layout of all fields: empty, or the text "all" in any case.
bool IsAllFieldsLayout(const HValue& fvid);

// The entries of a form layout: field objects, and divider objects for ids that name no field.
// Kept in the request's created objects; the ids are fixed when it is made, the objects are
// fetched from the library's store on every Next.
class HDBViewFieldIterator : public HDBObjectCreator, public HCollection, public HIterator {
public:
    HDBViewFieldIterator(HDatabase* store, uint32_t formViewId, std::vector<uint32_t> ids)
        : m_store(store), m_formViewId(formViewId), m_ids(std::move(ids)) {}
    void* QueryKind(int32_t kind) override;
    // HCollection: the count of entries and the walk itself.
    int32_t GetCount() override { return static_cast<int32_t>(m_ids.size()); }
    bool IsEmpty() override { return m_ids.empty(); }
    HIterator* GetIterator() override { return this; }
    bool HasMore() override { return m_position < m_ids.size(); }
    bool HasNext() { return HasMore(); }
    // The field of the next id, else the divider of that id; steps on. HServerException 501 past
    // the end or when the entry vanished.
    HObject* Next() override;
    const std::vector<uint32_t>& GetIds() const { return m_ids; }

private:
    HDatabase* m_store;
    uint32_t m_formViewId;
    std::vector<uint32_t> m_ids;
    size_t m_position = 0;
};

// Over the form view id (0: the root's "FVID"; an "FVID" of all fields: all fields). Fields the user may
// not read are left out unless includeUnreadable; an id naming no field is kept when it names a
// divider of the form view. HServerException 501 when the form view does not exist.
HDBViewFieldIterator* NewViewFieldIterator(HObject* inner, int32_t formViewId, bool includeUnreadable);
// Over every field of the library in field order, filtered the same way.
HDBViewFieldIterator* NewAllFieldsIterator(HObject* inner, bool includeUnreadable);
// Removes the iterator from the request's list and deletes it.
void ReleaseViewFieldIterator(HDBViewFieldIterator* iterator);

// ---- Layout questions. ----

// The table columns the layout needs: 2 per entry of the widest row (a row is an entry and the
// apposed entries after it), over the entries the user may read; for the all-fields layout 2
// when the user may read a field, else 0.
int32_t FormViewColumnCount(int32_t library, int32_t formViewId);
// 1 when the field is the last entry of its row among the entries the flag admits. In the
// all-fields layout every field stands on a row of its own, so 1. HServerException 501 when the
// field is not among the form view's entries.
int32_t FormViewFieldEndsRow(int32_t library, uint32_t fid, int32_t formViewId, bool includeUnreadable);
