// Cleaning imported library stores.
#include "model/imported_store.h"

#include <string>
#include <vector>

#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/memo_filter.h"
#include "model/records.h"
#include "objstore/object.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace {

// Takes out of an imported store the addresses and HTML that may not be kept, by two separate
// entry points. One edits the content root, its customisation and the dividers of its form views
// in place; the other collects field ids and then walks the records. HTML goes through the same
// filter in both: a usable result replaces the stored value, otherwise the value is removed.
constexpr const char* kImportedAddressKeys[] = {"HeaderBgURL", "LogoURL", "LogoLink", "bgURL"};

// The object's "MemoHtml" through the filter; removed when refused.
void FilterMemoProperty(HObject* owner) {
    const HValue& html = owner->GetProperty("MemoHtml");
    if (html.IsEmpty()) return;
    std::optional<std::string> filtered = FilterMemoHtml(html.AsString());
    // An empty result counts as a refusal, so the property is removed and not left behind as an
    // empty string.
    if (filtered.has_value() && !filtered->empty())
        owner->SetProperty("MemoHtml", filtered->c_str());
    else
        owner->RemoveProperty("MemoHtml");
}

}  // namespace

void CleanImportedContentRoot(HObject* inner) {
    if (inner == nullptr) return;
    if (HObject* customize = inner->GetObject("Customize")) {
        for (const char* key : kImportedAddressKeys) {
            const HValue& address = customize->GetProperty(key);
            // An empty value is skipped before the scheme check; only a nonempty address that is
            // refused costs the object its property.
            if (!address.IsEmpty() && !IsAllowedUrlScheme(address.AsString(), false)) customize->RemoveProperty(key);
        }
    }
    FilterMemoProperty(inner);
    HDBFormViews* formViews = GetFormViews(inner);
    if (formViews == nullptr) return;
    for (HIterator* views = formViews->GetIterator(); views->HasMore();) {
        HObject* view = views->Next();
        // Looked up, not made: a form view without dividers stays as it was.
        HObject* dividers = view != nullptr ? view->GetObject("Dividers") : nullptr;
        // A null list covers a null view, absent dividers and an object that is no collection; the
        // loop then goes on to the next view.
        HCollection* list = dividers != nullptr ? AsCollection(dividers) : nullptr;
        if (list == nullptr) continue;
        for (HIterator* it = list->GetIterator(); it->HasMore();)
            if (HObject* divider = it->Next()) FilterMemoProperty(divider);
    }
}

void CleanImportedRichText(const HDBLibraryAccess& library) {
    std::vector<int32_t> richFields;
    // Ids are kept, not field pointers: the walk commits between batches and fetches the library's
    // objects again, so a pointer taken here could not be relied on inside the callback.
    for (HDBField* field : ListFields(library.fetchInner()))
        if (field->GetType() == FieldType::kText && field->GetProperty("RichEdit").AsInt() != 0)
            richFields.push_back(static_cast<int32_t>(field->GetID()));
    // Without a rich text field the records are not walked at all, which also spares the commits
    // between batches.
    if (richFields.empty()) return;
    WalkRecordsInBatches(library, [&richFields](HObject*, HObject* record) {
        for (int32_t fid : richFields) {
            const HValue& html = GetHiddenValue(record, fid);
            if (html.IsEmpty()) continue;
            std::optional<std::string> filtered = FilterMemoHtml(html.AsString());
            if (filtered.has_value() && !filtered->empty()) {
                HValue value;
                value.SetString(filtered->c_str());
                SetHiddenValue(record, fid, value);
            } else {
                RemoveHiddenValue(record, fid);
            }
        }
    });
}
