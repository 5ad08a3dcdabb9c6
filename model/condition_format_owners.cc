// The condition-format lists by library, view or form view, and column.
#include "model/condition_format_owners.h"

#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_store.h"
#include "model/views.h"
#include "tktools/exceptions.h"

namespace {

// Answers condition-format lookups in two steps: the library number and id lead to a view or form
// view, whose own method then finds or makes the list for a column. A missing view or form view
// raises before the column is looked at, so the code after these helpers works on a real owner.
// Field columns are also checked against the library's fields; record-info columns have no such
// check.
HDBView* ViewOf(int32_t library, int32_t viewId) {
    HDBViews* views = GetViewsOfDatabase(library);
    HDBView* view = views != nullptr ? views->GetView(viewId) : nullptr;
    if (view == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return view;
}

HDBFormView* FormViewOf(int32_t library, int32_t formViewId) {
    return GetFormViewOrThrow(GetDatabaseInner(library, false), formViewId);
}

// The owner (looked up first) once the field is known to be the library's.
template <class Owner>
Owner* WithFieldOfLibrary(Owner* owner, int32_t library, int32_t fid) {
    // The owner is an argument and so already resolved here; a missing view is reported before a
    // missing field. The check also keeps the get-or-create forms from making a format for a field
    // the library does not have.
    if (GetFieldById(GetDatabaseInner(library, false), fid) == nullptr)
        throw HServerException(HErrorCode::kObjectMissing);
    return owner;
}

}  // namespace

HDBConditionFormats* GetViewFieldFormatConditions(int32_t library, int32_t viewId, int32_t fid) {
    return WithFieldOfLibrary(ViewOf(library, viewId), library, fid)->GetFieldFormatConditions(fid);
}

// The kind is passed on unchecked; the view's method decides what a kind outside 1-5 gives.
HDBConditionFormats* GetViewRecordInfoFormatConditions(int32_t library, int32_t viewId, int32_t kind) {
    return ViewOf(library, viewId)->GetRecordInfoFormatConditions(kind);
}

HDBConditionFormats* GetOrCreateViewFieldFormatConditions(int32_t library, int32_t viewId, int32_t fid) {
    return WithFieldOfLibrary(ViewOf(library, viewId), library, fid)->GetOrCreateFieldFormatConditions(fid);
}

HDBConditionFormats* GetOrCreateViewRecordInfoFormatConditions(int32_t library, int32_t viewId, int32_t kind) {
    return ViewOf(library, viewId)->GetOrCreateRecordInfoFormatConditions(kind);
}

// The field check runs on the signed id, before the cast to the unsigned id that form views take.
HDBConditionFormats* GetFormViewFieldFormatConditions(int32_t library, int32_t formViewId, int32_t fid) {
    return WithFieldOfLibrary(FormViewOf(library, formViewId), library, fid)
        ->GetFieldFormatConditions(static_cast<uint32_t>(fid));
}

HDBConditionFormats* GetFormViewRecordInfoFormatConditions(int32_t library, int32_t formViewId, int32_t kind) {
    return FormViewOf(library, formViewId)->GetRecordInfoFormatConditions(kind);
}

HDBConditionFormats* GetOrCreateFormViewFieldFormatConditions(int32_t library, int32_t formViewId, int32_t fid) {
    return WithFieldOfLibrary(FormViewOf(library, formViewId), library, fid)
        ->GetOrCreateFieldFormatConditions(static_cast<uint32_t>(fid));
}

HDBConditionFormats* GetOrCreateFormViewRecordInfoFormatConditions(int32_t library, int32_t formViewId,
                                                                   int32_t kind) {
    return FormViewOf(library, formViewId)->GetOrCreateRecordInfoFormatConditions(kind);
}
