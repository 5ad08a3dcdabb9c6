// The form-layout iterator and the layout questions.
#include "model/form_layout.h"

#include <algorithm>
#include <memory>

#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_store.h"
#include "objstore/created_objects.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Turns a form view, or the set of all fields when none is chosen, into a fixed list of entry ids,
// and answers how those entries fall into rows. An iterator is built by filtering ids for
// readability and is then handed to the request's created objects, while Next looks the objects up
// again by id. The row questions first settle which form view applies, then take the ids from a
// short-lived iterator. A row begins at an entry that is not in the form view's apposed list.
HDBViewFieldIterator* Keep(HObject* inner, uint32_t formViewId, std::vector<uint32_t> ids) {
    HPersist* root = AsPersist(inner);
    if (root == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return GetRequestCreatedObjects().Add(std::make_unique<HDBViewFieldIterator>(root->GetDatabase(), formViewId, std::move(ids)));
}

// The entries of the layout that the flag admits, with the form view they come from (null for
// the layout of all fields). The iterator is released again on every path.
std::vector<uint32_t> LayoutEntries(HObject* inner, int32_t formViewId, bool includeUnreadable) {
    HDBViewFieldIterator* iterator = NewViewFieldIterator(inner, formViewId, includeUnreadable);
    // Copied before the release, because GetIds refers to a member of the iterator that is about
    // to be deleted.
    std::vector<uint32_t> ids = iterator->GetIds();
    ReleaseViewFieldIterator(iterator);
    return ids;
}

// The form view asked for: the id, or the root's "FVID" for 0; 0 for the layout of all fields.
int32_t EffectiveFormViewId(HObject* inner, int32_t formViewId) {
    if (formViewId != 0) return formViewId;
    const HValue& fvid = inner->GetProperty("FVID");
    // In the result 0 means all fields, while in the argument it means "read FVID". A stored "ALL"
    // gives 0, a stored 7 gives 7.
    return IsAllFieldsLayout(fvid) ? 0 : fvid.AsInt();
}

}  // namespace

bool IsAllFieldsLayout(const HValue& fvid) {
    if (fvid.IsEmpty()) return true;
    return fvid.GetType() == kValueString && StrCompareNoCase(fvid.GetString(), "all") == 0;
}

void* HDBViewFieldIterator::QueryKind(int32_t kind) {
    // The cast picks the collection base explicitly: with several bases its address can differ
    // from that of the object, and a void pointer can't be adjusted afterwards.
    return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
}

HObject* HDBViewFieldIterator::Next() {
    if (m_position >= m_ids.size()) throw HServerException(HErrorCode::kObjectMissing);
    // Steps on before the lookups, so after an exception for a vanished entry the next call goes
    // on with the following one.
    uint32_t id = m_ids[m_position++];
    HObject* inner = m_store->GetRootChild("Database");
    // Fields are tried first, in the same order as when the ids were collected; a divider is
    // looked for only when no field has the id.
    if (HDBField* field = GetFieldById(inner, static_cast<int32_t>(id))) return field;
    HDBFormView* formView = m_formViewId != 0 ? FindFormViewIn(inner, static_cast<int32_t>(m_formViewId)) : nullptr;
    HObject* divider = formView != nullptr ? formView->GetDividers()->GetByID(static_cast<int32_t>(id)) : nullptr;
    if (divider == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return divider;
}

HDBViewFieldIterator* NewViewFieldIterator(HObject* inner, int32_t formViewId, bool includeUnreadable) {
    if (formViewId == 0) {
        const HValue& fvid = inner != nullptr ? inner->GetProperty("FVID") : HValue::Empty();
        if (IsAllFieldsLayout(fvid)) return NewAllFieldsIterator(inner, includeUnreadable);
        formViewId = fvid.AsInt();
    }
    HDBFormView* formView = GetFormViewOrThrow(inner, formViewId);
    HVector* entries = GetFieldIDList(formView);
    HDBDividers* dividers = formView->GetDividers();
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < entries->GetCount(); ++i) {
        int32_t id = entries->GetAt(i).AsInt();
        // An unreadable field ends in this branch, so its id is not tested as a divider. An id
        // that names neither is dropped silently.
        if (HDBField* field = GetFieldById(inner, id)) {
            if (includeUnreadable || field->IsReadable() != 0) ids.push_back(static_cast<uint32_t>(id));
        } else if (id != 0 && dividers->ContainsID(id)) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    return Keep(inner, formView->GetID(), std::move(ids));
}

HDBViewFieldIterator* NewAllFieldsIterator(HObject* inner, bool includeUnreadable) {
    std::vector<uint32_t> ids;
    for (HDBField* field : ListFields(inner))
        if (includeUnreadable || field->IsReadable() != 0) ids.push_back(field->GetID());
    return Keep(inner, 0, std::move(ids));
}

void ReleaseViewFieldIterator(HDBViewFieldIterator* iterator) {
    if (iterator != nullptr) RemoveCreatedObject(iterator);
}

// ---- Layout questions ----

int32_t FormViewColumnCount(int32_t library, int32_t formViewId) {
    HObject* inner = GetDatabaseInner(library, true);
    int32_t effective = EffectiveFormViewId(inner, formViewId);
    if (effective == 0) {
        // One readable field is enough: each row holds a single entry, which takes 2 columns.
        for (HDBField* field : ListFields(inner))
            if (field->IsReadable() != 0) return 2;
        return 0;
    }
    std::vector<uint32_t> ids = LayoutEntries(inner, effective, false);
    HVector* apposed = GetApposeFieldIDList(GetFormViewOrThrow(inner, effective));
    int32_t widest = 0;
    int32_t row = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The first admitted entry opens a row even when apposed, since the entry it stood beside
        // may be hidden. With entries 4, 5, 6 and 5 apposed, row goes 2, 4, 2 and the answer is 4.
        if (i > 0 && apposed->Contains(LongValue(static_cast<int32_t>(ids[i]))))
            row += 2;
        else
            row = 2;
        widest = std::max(widest, row);
    }
    return widest;
}

int32_t FormViewFieldEndsRow(int32_t library, uint32_t fid, int32_t formViewId, bool includeUnreadable) {
    HObject* inner = GetDatabaseInner(library, true);
    int32_t effective = EffectiveFormViewId(inner, formViewId);
    // Every field of the layout of all fields stands on a row of its own, the only admitted
    // one included: its row must be closed too.
    if (effective == 0) return 1;
    std::vector<uint32_t> ids = LayoutEntries(inner, effective, includeUnreadable);
    auto at = std::find(ids.begin(), ids.end(), fid);
    if (at == ids.end()) throw HServerException(HErrorCode::kObjectMissing);
    if (at + 1 == ids.end()) return 1;
    HVector* apposed = GetApposeFieldIDList(GetFormViewOrThrow(inner, effective));
    // The next admitted entry decides. With 4, 5, 6 and 5 apposed, 4 answers 0 while 5 and 6
    // answer 1; if 5 is filtered out, 4 answers 1.
    return apposed->Contains(LongValue(static_cast<int32_t>(*(at + 1)))) ? 0 : 1;
}
