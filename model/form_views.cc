// Form views: the stored layout, its dividers and formats, the editing operations and copying.
#include "model/form_views.h"

#include <algorithm>
#include <string>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Stores and edits the form views of a library: each has an ordered entry list "FIDs", the list
// "ApposeFIDs" of entries that stand beside the one before, its dividers, record-info switches and
// formats. Fields and dividers share the entry list by id, so code that needs a field has to look
// the id up first. The editing functions take the library through WriteInner, and those that
// change one existing view mostly reach it through EditedFormView, which also stamps the library.
// Copying rebuilds the dividers under new ids and then corrects the copied entry list.
constexpr const char* kFormViewRecordInfoNames[] = {"RNumber", "CTime", "Creator", "MTime", "Modifier"};

// The kind must be 1 to 5, which the callers check first: for others the name is null and can't be
// appended to a string. Kind 2 gives "FormatCTime".
std::string FormatChildName(int32_t kind) { return std::string("Format") + FormViewRecordInfoName(kind); }

// The form view of an editing operation, the library stamped.
HDBFormView* EditedFormView(HObject* inner, int32_t formViewId) {
    // Looked up before the stamp, so an unknown form view throws without marking the library as
    // changed.
    HDBFormView* formView = GetFormViewOrThrow(inner, formViewId);
    StampMTime(inner);
    return formView;
}

// Tells fields from dividers in an entry list; false for 0, for a divider's id and for a field
// that is gone.
bool NamesField(HObject* inner, int32_t id) { return id != 0 && GetFieldById(inner, id) != nullptr; }

template <class Fn>
void ForEachFormView(HObject* inner, Fn fn) {
    HDBFormViews* list = GetFormViews(inner);
    // A library without form views is left as it is; no empty list is made for the walk.
    if (list == nullptr) return;
    for (HIterator* it = list->GetIterator(); it->HasMore();)
        if (auto* formView = dynamic_cast<HDBFormView*>(it->Next())) fn(*formView);
}

void SetRecordInfoSwitches(int32_t library, int32_t formViewId, const std::vector<HString>& names, bool on) {
    if (formViewId == 0) return;
    HDBFormView* formView = EditedFormView(WriteInner(library), formViewId);
    for (const HString& name : names)
        for (const char* known : kFormViewRecordInfoNames)
            if (name.CompareNoCase(known) == 0) {
                if (on)
                    formView->SetProperty(known, LongValue(1));
                else
                    formView->RemoveProperty(known);
            }
}

}  // namespace

const char* FormViewRecordInfoName(int32_t kind) {
    // Kind is the position in the table counted from 1: 1 is "RNumber", 5 is "Modifier".
    // Reordering the table would change which switch and which stored format a kind stands for.
    return kind >= 1 && kind <= 5 ? kFormViewRecordInfoNames[kind - 1] : nullptr;
}

// ---- Lists ----

HDBFormView* HDBFormViews::GetFormView(int32_t id) { return dynamic_cast<HDBFormView*>(GetByID(id)); }

HDBFormView* HDBFormViews::NewFormView() {
    auto* formView = dynamic_cast<HDBFormView*>(CreateObjectOfClass(HDBFormView::kClassTag, this));
    // Raised rather than returned as null, because callers use the new form view without a check.
    if (formView == nullptr || !AddTail(formView)) throw HServerException(HErrorCode::kObjectNotCreated);
    return formView;
}

HObject* HDBDividers::NewDivider() {
    // A divider is a plain object without a class of its own; what makes it a divider is its place
    // in this list.
    HObject* divider = CreateObjectOfClass("Object", this);
    if (!AddTail(divider)) throw HServerException(HErrorCode::kObjectNotCreated);
    return divider;
}

void HDBDividers::SetDivider(HObject* divider, int32_t type, const char* memo, const char* memoHtml) {
    divider->SetProperty("DividerType", LongValue(type));
    // With type 0 only the type is stored; a memo already on the divider stays.
    if (type == 0) return;
    divider->SetProperty("Memo", memo != nullptr ? memo : "");
    // Null means that there is no HTML memo, and the property is removed; an empty text would be
    // stored. CopyTo relies on the difference.
    if (memoHtml != nullptr)
        divider->SetProperty("MemoHtml", memoHtml);
    else
        divider->RemoveProperty("MemoHtml");
}

// For lookups: null when the library has no such list. GetOrCreateFormViews is the variant for
// adding, which makes the list and throws instead of giving null.
HDBFormViews* GetFormViews(HObject* inner) {
    return dynamic_cast<HDBFormViews*>(GetChildOfClass(inner, "FormViews", HDBFormViews::kClassTag));
}

HDBFormViews* GetOrCreateFormViews(HObject* inner) {
    auto* list = dynamic_cast<HDBFormViews*>(GetOrCreateChild(inner, "FormViews", HDBFormViews::kClassTag));
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return list;
}

HDBFormViews* GetFormViewsOfDatabase(int32_t library) { return GetFormViews(WriteInner(library)); }
HDBFormViews* GetOrCreateFormViewsOfDatabase(int32_t library) { return GetOrCreateFormViews(WriteInner(library)); }

HDBFormView* FindFormViewIn(HObject* inner, int32_t id) {
    HDBFormViews* list = GetFormViews(inner);
    return list != nullptr ? list->GetFormView(id) : nullptr;
}

HDBFormView* GetFormViewOrThrow(HObject* inner, int32_t id) {
    HDBFormView* formView = FindFormViewIn(inner, id);
    // A library without any form view list ends here too, with the same error as an unknown id.
    if (formView == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return formView;
}

// Makes the list when it is missing, so even a reading caller can change the store. ContainsField
// and RemoveFieldFromFormViews go through GetObject instead.
HVector* GetFieldIDList(HObject* owner) { return AsVector(GetOrCreateChild(owner, "FIDs", "Items")); }
HVector* GetApposeFieldIDList(HObject* owner) { return AsVector(GetOrCreateChild(owner, "ApposeFIDs", "Items")); }
HObject* GetFieldNameFormatObject(HObject* format) { return GetOrCreateChild(format, "FieldName", "Object"); }
HObject* GetCommentFormatObject(HObject* format) { return GetOrCreateChild(format, "Comment", "Object"); }

// ---- HDBFormView ----

int32_t HDBFormView::IsDenied() {
    HDBAccess* access = GetAccess(this);
    // A form view without an access object is not denied. The answer is brought to 0 or 1,
    // whatever non-zero value the rights check gives.
    return access != nullptr && access->IsDenied(kRightsFull) != 0 ? 1 : 0;
}

int32_t HDBFormView::ContainsField(uint32_t fid) {
    HVector* ids = AsVector(GetObject("FIDs"));
    return ids != nullptr && ids->Contains(LongValue(static_cast<int32_t>(fid))) ? 1 : 0;
}

HDBDividers* HDBFormView::GetDividers() {
    // Made on first use, so callers can use the result without a null check; the layout iterator
    // does so for each form view it walks.
    auto* dividers = dynamic_cast<HDBDividers*>(GetOrCreateChild(this, "Dividers", HDBDividers::kClassTag));
    if (dividers == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return dividers;
}

void HDBFormView::SetName(const char* name, HObject* list) {
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // Its own id is passed along so that the form view's present name does not count as a clash.
    // The check uses the trimmed text, the same that is stored.
    CheckUniqueName(list, trimmed.GetText(), HErrorCode::kFormViewNameTaken, GetID());
    SetProperty("Name", trimmed);
}

void HDBFormView::SetLayout(int32_t value) {
    int32_t stored = GetProperty("Layout").AsInt();
    if (stored == 0 && value == 0) return;
    // Switching layout mode off only stores 0; the NoWrap marks set on the field formats earlier
    // remain.
    if (stored != 0 && value == 0) {
        SetProperty("Layout", LongValue(0));
        return;
    }
    if (stored == 0) SetProperty("Layout", LongValue(value));
    // Field names do not wrap in layout mode, for the fields outside the layout too, so that a
    // field added later looks the same.
    for (HDBField* field : ListFields(GetOwningInner(this)))
        GetFieldNameFormatObject(GetOrCreateFieldFormat(field->GetID()))->SetProperty("NoWrap", LongValue(1));
}

HObject* HDBFormView::GetRecordInfoFormat(int32_t kind) {
    // The three record-info format methods treat an unknown kind differently: reading gives null,
    // creating throws, removing does nothing.
    if (FormViewRecordInfoName(kind) == nullptr) return nullptr;
    return GetObject(FormatChildName(kind).c_str());
}

HObject* HDBFormView::GetOrCreateRecordInfoFormat(int32_t kind) {
    if (FormViewRecordInfoName(kind) == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return GetOrCreateChild(this, FormatChildName(kind).c_str(), "Object");
}

void HDBFormView::RemoveRecordInfoFormat(int32_t kind) {
    if (FormViewRecordInfoName(kind) != nullptr) RemoveObject(FormatChildName(kind).c_str());
}

HObject* HDBFormView::GetFormats() { return GetChildObject(this, "Formats", kKindMap, "DWordMap"); }

HObject* HDBFormView::GetFieldFormat(uint32_t fid) {
    GetFormats();
    return GetFieldFormatById(this, fid);
}

HObject* HDBFormView::GetOrCreateFieldFormat(uint32_t fid) { return GetOrCreateFieldFormatById(this, fid); }

void HDBFormView::RemoveFieldFormat(uint32_t fid) {
    // Uses GetObject so that removing a format does not make an empty map; without a map there is
    // nothing to do.
    if (HCalendar* formats = AsDWordMap(GetObject("Formats"))) formats->RemoveKey(LongValue(static_cast<int32_t>(fid)));
}

HDBConditionFormats* HDBFormView::GetFieldFormatConditions(uint32_t fid) {
    return GetFormatConditions(GetFieldFormat(fid));
}

HDBConditionFormats* HDBFormView::GetOrCreateFieldFormatConditions(uint32_t fid) {
    // The conditions hang on the field's format, so asking for them here also creates the format
    // when it is missing.
    return GetOrCreateFormatConditions(GetOrCreateFieldFormat(fid));
}

HDBConditionFormats* HDBFormView::GetRecordInfoFormatConditions(int32_t kind) {
    return GetFormatConditions(GetRecordInfoFormat(kind));
}

HDBConditionFormats* HDBFormView::GetOrCreateRecordInfoFormatConditions(int32_t kind) {
    return GetOrCreateFormatConditions(GetOrCreateRecordInfoFormat(kind));
}

void HDBFormView::ApplyFieldFormat(uint32_t fid, HDBFieldLayoutFormatParameter& reader) {
    WriteFormViewFormat(GetOrCreateFieldFormat(fid), reader);
}

void HDBFormView::ApplyRecordInfoFormat(int32_t kind, HDBFieldLayoutFormatParameter& reader) {
    WriteFormViewFormat(GetOrCreateRecordInfoFormat(kind), reader);
}

void HDBFormView::CopyTo(HDBFormView& target) {
    target.SetProperty("Name", HString(GetProperty("Name").AsString()));
    for (const char* key : kFormViewRecordInfoNames) target.SetProperty(key, GetProperty(key));
    // Has to come before CopyAllFormatsTo: in layout mode it writes formats for every field of the
    // library, and the later step then replaces or removes those of the listed fields to match the
    // source.
    target.SetLayout(GetProperty("Layout").AsInt());
    for (const char* list : {"FIDs", "ApposeFIDs"}) {
        // A list child of another kind (a damaged or old store) is refused (501), not followed.
        HVector* from = AsVector(GetChildObject(this, list, kKindVector, "Items"));
        HVector* to = AsVector(GetChildObject(&target, list, kKindVector, "Items"));
        // Emptied first, so the target ends with the source's entries and order instead of a
        // mixture of both.
        to->RemoveAll();
        for (int32_t i = 0; i < from->GetCount(); ++i) to->Add(from->GetAt(i));
    }
    HVector* targetIds = GetFieldIDList(&target);
    HDBDividers* targetDividers = target.GetDividers();
    for (HIterator* it = GetDividers()->GetIterator(); it->HasMore();) {
        HObject* divider = it->Next();
        if (divider == nullptr) continue;
        // The copy gets an id of its own, while the target's entry list still holds the id of the
        // source divider; the lines below exchange them.
        HObject* copy = targetDividers->NewDivider();
        const HValue& html = divider->GetProperty("MemoHtml");
        HString memo(divider->GetProperty("Memo").AsString());
        HString memoHtml(html.AsString());
        HDBDividers::SetDivider(copy, divider->GetProperty("DividerType").AsInt(), memo.GetText(),
                                html.IsEmpty() ? nullptr : memoHtml.GetText());
        // With source entries 3, 9, 4 and divider 9 copied as 12, the target list becomes 3, 12,
        // 4. A divider that is not among the entries is copied but gets no place. "ApposeFIDs"
        // needs no such step, as SetFormViewApposedFields admits only fields.
        int32_t at = targetIds->Find(LongValue(static_cast<int32_t>(divider->GetID())));
        if (at >= 0) targetIds->SetAt(at, LongValue(static_cast<int32_t>(copy->GetID())));
    }
    CopyAccess(&target, this);
    CopyAllFormatsTo(target);
}

void HDBFormView::CopyToNew(HDBFormView& target, HObject* list) {
    CopyTo(target);
    // CopyTo has just given the target the source's name, so this must follow it to keep names
    // unique in the list.
    target.SetProperty("Name", MakeUniqueName(this, list));
}

namespace {
// A form-view format and its condition formats onto the target's (made when missing).
void CopyFormatWithConditions(HObject* target, HObject* source) {
    CopyFormViewFormat(target, source);
    // Conditions are created on the target only when the source has some.
    if (HDBConditionFormats* conditions = GetFormatConditions(source))
        conditions->CopyAllTo(*GetOrCreateFormatConditions(target));
}
}  // namespace

void HDBFormView::CopyAllFormatsTo(HDBFormView& target) {
    // A format the source lacks is removed from the target, so copying onto an existing form view
    // leaves no old format behind for these kinds. The fields below are handled the same way.
    for (int32_t kind = 1; kind <= 5; ++kind) {
        if (HObject* format = GetRecordInfoFormat(kind))
            CopyFormatWithConditions(target.GetOrCreateRecordInfoFormat(kind), format);
        else
            target.RemoveRecordInfoFormat(kind);
    }
    HObject* inner = GetOwningInner(this);
    HVector* ids = GetFieldIDList(this);
    for (int32_t i = 0; i < ids->GetCount(); ++i) {
        int32_t fid = ids->GetAt(i).AsInt();
        // Skips dividers and fields that no longer exist. Formats the target holds for fields
        // outside the source's entries are not touched.
        if (!NamesField(inner, fid)) continue;
        if (HObject* format = GetFieldFormat(static_cast<uint32_t>(fid)))
            CopyFormatWithConditions(target.GetOrCreateFieldFormat(static_cast<uint32_t>(fid)), format);
        else
            target.RemoveFieldFormat(static_cast<uint32_t>(fid));
    }
}

// ---- Editing ----

int32_t CreateFormView(int32_t library, const char* name) {
    HObject* inner = WriteInner(library);
    StampMTime(inner);
    HDBFormViews* list = GetOrCreateFormViews(inner);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // Checked before the form view is made, so a clash leaves no nameless one in the list. The 0
    // excludes no id, since the new form view has none yet.
    CheckUniqueName(list, trimmed.GetText(), HErrorCode::kFormViewNameTaken, 0);
    HDBFormView* formView = list->NewFormView();
    formView->SetProperty("Name", trimmed);
    // A new form view starts with all five record-info switches on and, as entries, only the
    // necessary fields, which may not be left out later.
    for (const char* key : kFormViewRecordInfoNames) formView->SetProperty(key, LongValue(1));
    HVector* ids = GetFieldIDList(formView);
    for (HDBField* field : ListFields(inner))
        if (field->IsNecessary()) ids->Add(LongValue(static_cast<int32_t>(field->GetID())));
    // Called only to create the empty list; the result is not needed.
    GetApposeFieldIDList(formView);
    return static_cast<int32_t>(formView->GetID());
}

void AddFormViewFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids) {
    if (formViewId == 0) return;
    HObject* inner = WriteInner(library);
    HDBFormView* formView = EditedFormView(inner, formViewId);
    HVector* entries = GetFieldIDList(formView);
    bool layout = formView->GetProperty("Layout").AsInt() != 0;
    for (int32_t id : ids) {
        if (id == 0) continue;
        if (!entries->Contains(LongValue(id))) entries->Add(LongValue(id));
        // SetLayout marks the fields that exist when layout mode is switched on. Fields created
        // since then get the same mark here, as they are added.
        if (!layout) continue;
        if (!NamesField(inner, id)) throw HServerException(HErrorCode::kObjectMissing);
        GetFieldNameFormatObject(formView->GetOrCreateFieldFormat(static_cast<uint32_t>(id)))
            ->SetProperty("NoWrap", LongValue(1));
    }
}

void SetFormViewFieldList(int32_t library, int32_t formViewId, const std::vector<HValue>& values) {
    if (formViewId == 0) return;
    HObject* inner = WriteInner(library);
    HDBFormView* formView = EditedFormView(inner, formViewId);
    HVector* entries = GetFieldIDList(formView);
    entries->RemoveAll();
    HDBDividers* dividers = formView->GetDividers();
    // The numbers in values are ids to keep, of fields or of dividers. Dividers of this form view
    // that are not among them are deleted. With dividers 20 and 21 and values 3, 21, "d", 5,
    // divider 20 goes and the entries become 3, 21, a new id, 5.
    std::vector<int32_t> listed;
    for (const HValue& value : values)
        if (value.GetType() == kValueLong) listed.push_back(value.AsInt());
    std::vector<int32_t> dropped;
    // The ids are gathered before anything is removed, because removing inside this loop would
    // shift the positions it counts by. It also runs before new dividers are made, whose ids are
    // not in listed and would be dropped.
    for (int32_t i = 0; i < dividers->GetCount(); ++i) {
        auto id = static_cast<int32_t>(dividers->GetIDAt(i));
        if (std::find(listed.begin(), listed.end(), id) == listed.end()) dropped.push_back(id);
    }
    for (int32_t id : dropped) dividers->RemoveByID(id);
    for (const HValue& value : values) {
        if (value.GetType() == kValueLong) {
            if (value.AsInt() != 0) entries->Add(value);
        } else if (value.GetType() == kValueString && std::string(value.GetString()) == "d") {
            // Each "d" makes a divider of its own, so several in one call give several dividers.
            entries->Add(LongValue(static_cast<int32_t>(dividers->NewDivider()->GetID())));
        } else {
            entries->Add(value);
        }
    }
    // Checked against the finished list, since necessary fields can stand anywhere in values.
    for (HDBField* field : ListFields(inner))
        if (field->IsNecessary() && !entries->Contains(LongValue(static_cast<int32_t>(field->GetID()))))
            throw HServerException(HErrorCode::kNecessaryFieldLeftOut);
}

void RemoveFormViewFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids) {
    if (formViewId == 0) return;
    HObject* inner = WriteInner(library);
    HDBFormView* formView = EditedFormView(inner, formViewId);
    for (int32_t id : ids) {
        HDBField* field = id != 0 ? GetFieldById(inner, id) : nullptr;
        // Ids of dividers are passed over here; dividers are removed by SetFormViewFieldList.
        if (field == nullptr) continue;
        if (field->IsNecessary()) throw HServerException(HErrorCode::kNecessaryFieldLeftOut);
        GetFieldIDList(formView)->Remove(LongValue(id));
        // Left in the apposed list, the id would pull the field beside its neighbour again if it
        // were added back later.
        GetApposeFieldIDList(formView)->Remove(LongValue(id));
    }
}

void ShowFormViewRecordInfo(int32_t library, int32_t formViewId, const std::vector<HString>& names) {
    SetRecordInfoSwitches(library, formViewId, names, true);
}

void HideFormViewRecordInfo(int32_t library, int32_t formViewId, const std::vector<HString>& names) {
    SetRecordInfoSwitches(library, formViewId, names, false);
}

void SetFormViewApposedFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids) {
    if (formViewId == 0) return;
    HObject* inner = WriteInner(library);
    HDBFormView* formView = EditedFormView(inner, formViewId);
    HVector* apposed = GetApposeFieldIDList(formView);
    // The given ids replace the whole set, so an empty list puts every entry on a row of its own.
    apposed->RemoveAll();
    HVector* entries = GetFieldIDList(formView);
    for (int32_t id : ids) {
        if (apposed->Contains(LongValue(id))) continue;
        // Find gives a negative position for an id that is no entry, which the test below drops
        // together with position 0. With entries 5, divider 9, 6, 7 and ids 5, 6, 7, only 7 is
        // kept: 5 is first and 6 follows the divider.
        int32_t at = entries->Find(LongValue(id));
        // Only a field can stand beside the field before it: not the first entry, not after a
        // divider.
        if (at <= 0 || !NamesField(inner, id) || !NamesField(inner, entries->GetAt(at - 1).AsInt())) continue;
        apposed->Add(LongValue(id));
    }
}

void MoveFormViewFieldsToEnd(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids) {
    if (formViewId == 0) return;
    HDBFormView* formView = EditedFormView(WriteInner(library), formViewId);
    HVector* entries = GetFieldIDList(formView);
    // Moved one at a time, so the ids end up in the order given: entries 1, 2, 3, 4 with ids 3, 1
    // become 2, 4, 3, 1.
    for (int32_t id : ids)
        if (id != 0) MoveItemToBottom(*entries, LongValue(id));
}

void DeleteFormView(int32_t library, int32_t formViewId) {
    HObject* inner = WriteInner(library);
    StampMTime(inner);
    HDBFormViews* list = GetFormViews(inner);
    if (list == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    list->RemoveByID(formViewId);
    // If the library's chosen form view was the deleted one, the choice is removed too and the
    // layout falls back to all fields. A leftover id would make NewViewFieldIterator throw.
    const HValue& fvid = inner->GetProperty("FVID");
    if (!fvid.IsEmpty() && fvid.AsInt() == formViewId) inner->RemoveProperty("FVID");
}

void RenameFormView(int32_t library, int32_t formViewId, const char* name) {
    if (formViewId == 0) return;
    HObject* inner = WriteInner(library);
    HDBFormView* formView = EditedFormView(inner, formViewId);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // An unchanged name must return here: the check below excludes no id and would find the form
    // view's own name.
    if (trimmed.Compare(formView->GetProperty("Name").AsString()) == 0) return;
    CheckUniqueName(GetFormViews(inner), trimmed.GetText(), HErrorCode::kFormViewNameTaken, 0);
    formView->SetProperty("Name", trimmed);
}

int32_t CopyFormView(HObject* inner, HDBFormView& formView) {
    HDBFormViews* list = GetOrCreateFormViews(inner);
    // The new form view joins the list before the copy, so that its dividers, formats and name are
    // written to a stored object.
    HDBFormView* copy = list->NewFormView();
    formView.CopyToNew(*copy, list);
    StampMTime(inner);
    return static_cast<int32_t>(copy->GetID());
}

int32_t CopyFormViewById(int32_t library, int32_t formViewId) {
    if (formViewId == 0) return 0;
    HObject* inner = WriteInner(library);
    return CopyFormView(inner, *GetFormViewOrThrow(inner, formViewId));
}

void AddFieldToAllFormViews(HObject* inner, uint32_t fid, bool add) {
    // False means "leave the form views alone", not "remove"; RemoveFieldFromFormViews takes a
    // field out.
    if (!add) return;
    HValue id = LongValue(static_cast<int32_t>(fid));
    ForEachFormView(inner, [&](HDBFormView& formView) {
        HVector* entries = GetFieldIDList(&formView);
        // The field goes to the end, and a form view that already lists it keeps it in its place,
        // so no id appears twice through this call.
        if (!entries->Contains(id)) entries->Add(id);
    });
}

void AddFieldToAllFormViewsOfDatabase(int32_t library, uint32_t fid, bool add) {
    AddFieldToAllFormViews(WriteInner(library), fid, add);
}

void RemoveFieldFromFormViews(int32_t library, uint32_t fid) {
    HValue id = LongValue(static_cast<int32_t>(fid));
    // Unlike RemoveFormViewFields this does not refuse a necessary field, and it clears the id
    // from every form view of the library. Lists that don't exist are not created.
    ForEachFormView(WriteInner(library), [&](HDBFormView& formView) {
        if (HVector* entries = AsVector(formView.GetObject("FIDs"))) entries->Remove(id);
        if (HVector* apposed = AsVector(formView.GetObject("ApposeFIDs"))) apposed->Remove(id);
    });
}
