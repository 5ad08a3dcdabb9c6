// Views: the stored view, its usability test and copy, the view-editing operations and the
// column checker.
#include "model/views.h"

#include <string>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "objstore/database.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tktools/exceptions.h"

namespace {

// The order is fixed: ViewRecordInfoName indexes this table with kind minus 1, so kind 3 gives
// "Creater". The names become part of stored child names such as "FormatCreater", so a changed
// spelling would no longer find formats already saved.
constexpr const char* kViewRecordInfoNames[] = {"RNumber", "CTime", "Creater", "MTime", "Modifier"};

// For paths that write: the list is created when absent, so even a setter that only removes an
// entry can leave an empty list behind. Paths that must not create one use HTarget::GetObject with
// a null test instead.
HVector* ListOf(HObject* owner, const char* name) { return AsVector(GetOrCreateChild(owner, name, "Items")); }

// Whether the user may use the library's layout of all fields.
bool CanUseAllFieldsLayout(HObject* view) {
    // A view with no library counts as not editable, and CanEditDatabaseById is not asked about id
    // 0. CanUseFieldLayouts still makes the final decision from that flag.
    int32_t library = GetLibraryOfObject(view);
    bool canEdit = library != 0 && CanEditDatabaseById(library) != 0;
    return CanUseFieldLayouts(GetOwningInner(view), canEdit) != 0;
}

}  // namespace

const char* ViewRecordInfoName(int32_t kind) { return kind >= 1 && kind <= 5 ? kViewRecordInfoNames[kind - 1] : nullptr; }

HDBView* HDBViews::GetView(int32_t id) { return dynamic_cast<HDBView*>(GetByID(id)); }

// ---- HDBView ----

const HValue& HDBView::GetProperty(const char* name) {
    // Computed names are looked up first and hide any stored property of the same name. Code in
    // this class that wants the stored value calls HTarget::GetProperty directly and so bypasses
    // this table.
    static constexpr HPropertyRow<HDBView> kRows[] = {
        {"EnableAccess", &HDBView::EnableAccessProperty},
        {"UseFVID", &HDBView::UseFVIDProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

// Asks with raise off, so a missing form view or field turns into an empty answer instead of an
// exception. Both computed properties answer through the one m_answer member, so do not count on
// the first result after reading the second.
const HValue& HDBView::EnableAccessProperty() { return m_answer.TrueOrEmpty(IsUnusable(false) == 0); }

// Errors from GetFormViewID pass through, so unlike "EnableAccess" this property can raise while
// it is being read.
const HValue& HDBView::UseFVIDProperty() {
    int32_t id = GetFormViewID();
    return id == 0 ? HValue::Empty() : m_answer(id);
}

// Follows the same steps as IsFormLayoutUnusable but raises on each failure, which keeps the
// result 0 free to mean the all-fields layout and nothing else.
int32_t HDBView::GetFormViewID() {
    const HValue& fvid = HTarget::GetProperty("FVID");
    if (IsAllFieldsLayout(fvid)) {
        if (!CanUseAllFieldsLayout(this)) throw HServerException(HErrorCode::kFormLayoutDenied);
        return 0;
    }
    HDBFormView* formView = FindFormViewIn(GetOwningInner(this), fvid.AsInt());
    if (formView == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    if (formView->IsDenied() != 0) throw HServerException(HErrorCode::kFormLayoutDenied);
    return static_cast<int32_t>(formView->GetID());
}

// Keeps a record-info name from being both the calendar's date source and a listed column.
void HDBView::SetDateFIDName(const char* name) {
    HTarget::SetProperty("DateFID", name);
    ListOf(this, "RIs")->Remove(TextValue(name));
}

void HDBView::SetDateFID(int32_t fid) {
    HTarget::SetProperty("DateFID", fid);
    ListOf(this, "FIDs")->Remove(LongValue(fid));
    // With "TitleFID" 7, choosing field 7 as the date resets the title to 0, so one field does not
    // serve as both. "TitleFID2" is left as it is.
    if (GetTitleFID() == fid) SetTitleFID(0);
}

// Call this before SetStartPos, never after it: a position stored earlier is dropped here.
void HDBView::SetStartMonth(const char* text) {
    HTarget::SetProperty("StartMonth", text);
    HTarget::RemoveProperty("StartPos");
}

void HDBView::SetStartPos(int32_t year, int32_t month) {
    // The position names a month, so the day is fixed at 1. Year and month are narrowed to 16 and
    // 8 bits, so callers must pass values that fit.
    HDate date{static_cast<int16_t>(year), static_cast<int8_t>(month), 1};
    HTarget::SetProperty("StartPos", date);
}

void HDBView::SetCategoryFID(int32_t fid) {
    HTarget::SetProperty("CategoryFID", fid);
    ListOf(this, "FIDs")->Remove(LongValue(fid));
}

int32_t HDBView::IsUnusable(bool raise) {
    // Rights are tested before anything specific to the type, so a denied user gets 1 without
    // learning whether a form view or field is missing. A view without an access object passes
    // this test.
    if (HDBAccess* access = GetAccess(this); access != nullptr && access->IsDenied(kRightsFull) != 0) return 1;
    switch (HTarget::GetProperty("Type").AsInt()) {
        case 1: return IsFormLayoutUnusable(raise);
        case 2: return IsCalendarUnusable(raise);
        case 3: return IsCategoryUnusable(raise);
        default: return 0;
    }
}

namespace {
// Answers 1 so that the checks can return its result directly, whether or not the caller wants the
// reason as an exception.
int32_t Unusable(bool raise, HErrorCode code) {
    if (raise) throw HServerException(code);
    return 1;
}
}  // namespace

int32_t HDBView::IsFormLayoutUnusable(bool raise) {
    const HValue& fvid = HTarget::GetProperty("FVID");
    if (IsAllFieldsLayout(fvid)) return CanUseAllFieldsLayout(this) ? 0 : 1;
    HDBFormView* formView = FindFormViewIn(GetOwningInner(this), fvid.AsInt());
    if (formView == nullptr) return Unusable(raise, HErrorCode::kObjectMissing);
    return formView->IsDenied() != 0 ? 1 : 0;
}

int32_t HDBView::IsCalendarUnusable(bool raise) {
    const HValue& dateFid = HTarget::GetProperty("DateFID");
    // An empty date source or a record-info name refers to no field, so there is nothing to look
    // up and no field right to test.
    if (dateFid.IsEmpty() || dateFid.GetType() == kValueString) return 0;
    HDBField* field = GetFieldById(GetOwningInner(this), dateFid.AsInt());
    if (field == nullptr) return Unusable(raise, HErrorCode::kObjectMissing);
    return field->IsReadable() == 0 ? 1 : 0;
}

// Stricter than the calendar check: a category view needs a real field, so an empty value and a
// text both fail, each with its own code. The type is tested before readability, so an unfit field
// can raise even for a user who may not read it.
int32_t HDBView::IsCategoryUnusable(bool raise) {
    const HValue& categoryFid = HTarget::GetProperty("CategoryFID");
    if (categoryFid.IsEmpty()) return Unusable(raise, HErrorCode::kCategoryFieldMissing);
    if (categoryFid.GetType() == kValueString) return Unusable(raise, HErrorCode::kCategoryFieldUnfit);
    HDBField* field = GetFieldById(GetOwningInner(this), categoryFid.AsInt());
    if (field == nullptr) return Unusable(raise, HErrorCode::kCategoryFieldMissing);
    if (!FieldTypeFitsCategory(*field)) return Unusable(raise, HErrorCode::kCategoryFieldUnfit);
    return field->IsReadable() == 0 ? 1 : 0;
}

void HDBView::CopyToNew(HDBView& target, HObject* views) {
    CopySettingsTo(target);
    // Must follow CopySettingsTo, which also copies "Name" and would overwrite the unique name
    // with the source's.
    target.HTarget::SetProperty("Name", MakeUniqueName(this, views));
}

void HDBView::CopySettingsTo(HDBView& target) {
    for (const char* key : {"Name", "Type", "Count", "FVID", "ViewIcon"})
        target.HTarget::SetProperty(key, HTarget::GetProperty(key));
    // Copies a format only when the source has one, so columns without their own format do not
    // gain an empty one on the target.
    auto copyNamedFormat = [&](const char* name) {
        std::string child = std::string("Format") + name;
        if (HObject* format = HTarget::GetObject(child.c_str()))
            CopyViewFormat(GetOrCreateNamedFormat(&target, name), format);
    };
    auto copyFieldFormat = [&](int32_t fid) {
        if (HObject* format = GetFieldFormat(fid)) CopyViewFormat(target.GetOrCreateFieldFormat(fid), format);
    };
    // Columns are appended without clearing the target's lists, so a target that already has
    // columns keeps them. CopyView passes a newly created view.
    if (HVector* names = AsVector(HTarget::GetObject("RIs"))) {
        HVector* targetNames = ListOf(&target, "RIs");
        for (int32_t i = 0; i < names->GetCount(); ++i) {
            HValue name = names->GetAt(i);
            targetNames->Add(name);
            copyNamedFormat(name.AsString());
        }
    }
    if (HVector* ids = AsVector(HTarget::GetObject("FIDs"))) {
        HVector* targetIds = ListOf(&target, "FIDs");
        for (int32_t i = 0; i < ids->GetCount(); ++i) {
            HValue id = ids->GetAt(i);
            targetIds->Add(id);
            copyFieldFormat(id.AsInt());
        }
    }
    int32_t type = HTarget::GetProperty("Type").AsInt();
    if (type == 2) {
        target.SetDateUnit(GetDateUnit());
        // Set before the date field so that SetDateFID, further down, can still reset the title if
        // both name the same field.
        target.SetTitleFID(GetTitleFID());
        target.SetTitleFID2(GetTitleFID2());
        HString calendar(GetDefaultCalendar());
        target.SetDefaultCalendar(calendar.GetText());
        HValue dateFid = GetDateFID();
        if (dateFid.GetType() == kValueString) {
            // Runs after the column lists are copied, so the setter's removal from "RIs" acts on
            // the finished list.
            target.SetDateFIDName(dateFid.GetString());
            copyNamedFormat(dateFid.GetString());
        } else if (!dateFid.IsEmpty()) {
            target.SetDateFID(dateFid.AsInt());
            copyFieldFormat(dateFid.AsInt());
        }
        HString startMonth(GetStartMonth());
        target.SetStartMonth(startMonth.GetText());
        // Only the start month "pos", in any letter case, uses a stored position. It is copied
        // after SetStartMonth because that call removes "StartPos".
        if (startMonth.CompareNoCase("pos") == 0) {
            HDate start = GetStartPos();
            target.SetStartPos(start.year, start.month);
        }
    } else if (type == 3) {
        HValue categoryFid = GetCategoryFID();
        // Only a field id can group a category view, so a text or empty value is not carried over.
        if (categoryFid.GetType() != kValueString && !categoryFid.IsEmpty()) {
            target.SetCategoryFID(categoryFid.AsInt());
            copyFieldFormat(categoryFid.AsInt());
        }
    }
    CopyAccess(&target, this);
}

HObject* HDBView::GetRecordInfoFormat(int32_t kind) {
    const char* name = ViewRecordInfoName(kind);
    if (name == nullptr) return nullptr;
    // Kind 3, for example, reads the child "FormatCreater".
    return HTarget::GetObject((std::string("Format") + name).c_str());
}

HObject* HDBView::GetOrCreateRecordInfoFormat(int32_t kind) {
    const char* name = ViewRecordInfoName(kind);
    if (name == nullptr) throw HServerException(HErrorCode::kObjectNotCreated);
    return GetOrCreateNamedFormat(this, name);
}

HObject* HDBView::GetFieldFormat(int32_t fid) { return GetFieldFormatById(this, static_cast<uint32_t>(fid)); }

HObject* HDBView::GetOrCreateFieldFormat(int32_t fid) {
    return GetOrCreateFieldFormatById(this, static_cast<uint32_t>(fid));
}

// Reads without creating anything: a missing format is handed on as null, so asking for conditions
// leaves the stored view unchanged.
HDBConditionFormats* HDBView::GetFieldFormatConditions(int32_t fid) { return GetFormatConditions(GetFieldFormat(fid)); }

HDBConditionFormats* HDBView::GetRecordInfoFormatConditions(int32_t kind) {
    return GetFormatConditions(GetRecordInfoFormat(kind));
}

HDBConditionFormats* HDBView::GetOrCreateFieldFormatConditions(int32_t fid) {
    return GetOrCreateFormatConditions(GetOrCreateFieldFormat(fid));
}

HDBConditionFormats* HDBView::GetOrCreateRecordInfoFormatConditions(int32_t kind) {
    return GetOrCreateFormatConditions(GetOrCreateRecordInfoFormat(kind));
}

// ---- Views and view lists ----

HDBViews* GetViews(HObject* inner) { return dynamic_cast<HDBViews*>(GetChildOfClass(inner, "Views", HDBViews::kClassTag)); }

HDBViews* GetViewsOfDatabase(int32_t library) { return GetViews(GetDatabaseInner(library, false)); }

HDBView* GetViewOrDefault(HObject* inner, int32_t id) {
    if (id == 0) {
        // A null root is treated like an empty "VID", so both end in kObjectMissing instead of a
        // null dereference.
        const HValue& vid = inner != nullptr ? inner->GetProperty("VID") : HValue::Empty();
        if (vid.IsEmpty()) throw HServerException(HErrorCode::kObjectMissing);
        id = vid.AsInt();
    }
    HDBViews* views = GetViews(inner);
    HDBView* view = views != nullptr ? views->GetView(id) : nullptr;
    if (view == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return view;
}

int32_t CreateView(int32_t library, const char* name) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HObject* views = GetOrCreateChild(inner, "Views", HDBViews::kClassTag);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // The check uses the trimmed name, so " Sales " clashes with "Sales". It runs before the
    // object is created, so a refused name leaves no view behind. The 0 exempts no existing view.
    CheckUniqueName(views, trimmed.GetText(), HErrorCode::kViewNameTaken, 0);
    HObject* view = CreateObjectOfClass(HDBView::kClassTag, views);
    if (!AsCollection(views)->AddTail(view)) throw HServerException(HErrorCode::kObjectNotCreated);
    view->SetProperty("Name", trimmed);
    view->SetProperty("ViewIcon", 1);
    return static_cast<int32_t>(view->GetID());
}

void AddViewColumn(HObject* inner, HDBView& view, const HValue& value) {
    if (value.IsEmpty()) return;
    StampMTime(inner);
    // The value's type picks the list: the long 12 goes to "FIDs", the text "CTime" to "RIs".
    // RemoveViewColumn must use the same mapping to find what was added here.
    const char* list = value.GetType() == kValueLong ? "FIDs" : value.GetType() == kValueString ? "RIs" : nullptr;
    if (list == nullptr) return;
    HVector* columns = ListOf(&view, list);
    if (!columns->Contains(value)) columns->Add(value);
}

void AddViewColumnById(int32_t library, int32_t viewId, const HValue& value) {
    HObject* inner = GetDatabaseInner(library, false);
    // The dereference relies on GetViewOrDefault raising rather than returning null. A viewId of 0
    // therefore edits the library's default view.
    AddViewColumn(inner, *GetViewOrDefault(inner, viewId), value);
}

void RemoveViewColumn(HObject* inner, HDBView& view, const HValue& value) {
    StampMTime(inner);
    const char* list = value.GetType() == kValueLong ? "FIDs" : value.GetType() == kValueString ? "RIs" : nullptr;
    if (list == nullptr) return;
    // Looks the list up without creating it, so removing from a view that has no such list adds
    // nothing to the store.
    if (HVector* columns = AsVector(view.HTarget::GetObject(list))) columns->Remove(value);
}

void RemoveViewColumnById(int32_t library, int32_t viewId, const HValue& value) {
    HObject* inner = GetDatabaseInner(library, false);
    RemoveViewColumn(inner, *GetViewOrDefault(inner, viewId), value);
}

void MoveViewFieldToEnd(int32_t library, int32_t viewId, int32_t fid) {
    HObject* inner = GetDatabaseInner(library, false);
    // Resolved before the stamp, so an unknown view raises without marking the library as
    // modified.
    HDBView* view = GetViewOrDefault(inner, viewId);
    StampMTime(inner);
    if (HVector* ids = AsVector(view->HTarget::GetObject("FIDs"))) MoveItemToBottom(*ids, LongValue(fid));
}

int32_t CopyView(HObject* inner, HObject* view) {
    auto* source = dynamic_cast<HDBView*>(view);
    if (source == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    // A "Views" child of another kind (a damaged or foreign store) takes no view.
    auto* views = dynamic_cast<HDBViews*>(GetOrCreateChild(inner, "Views", HDBViews::kClassTag));
    if (views == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    auto* copy = dynamic_cast<HDBView*>(CreateObjectOfClass(HDBView::kClassTag, views));
    if (copy == nullptr || !views->AddTail(copy)) throw HServerException(HErrorCode::kObjectNotCreated);
    // The copy is already a member of views here and carries the source's name until CopyToNew
    // gives it a unique one. The stamp comes last, so a copy that fails earlier leaves the
    // modification time alone.
    source->CopyToNew(*copy, views);
    StampMTime(inner);
    return static_cast<int32_t>(copy->GetID());
}

int32_t CopyViewById(int32_t library, int32_t viewId) {
    // Returns early because GetViewOrDefault would take 0 as the default view and copy that.
    if (viewId == 0) return 0;
    HObject* inner = GetDatabaseInner(library, false);
    return CopyView(inner, GetViewOrDefault(inner, viewId));
}

void DeleteView(int32_t library, int32_t viewId) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HDBViews* views = GetViews(inner);
    if (views == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    views->RemoveByID(viewId);
    const HValue& vid = inner->GetProperty("VID");
    // Keeps the default from naming a removed view: deleting view 5 clears a "VID" of 5, while a
    // "VID" of 8 stays.
    if (!vid.IsEmpty() && vid.AsInt() == viewId) inner->RemoveProperty("VID");
}

void RenameView(int32_t library, int32_t viewId, const char* name) {
    HObject* inner = GetDatabaseInner(library, false);
    HDBView* view = GetViewOrDefault(inner, viewId);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    // Passing the view's own id exempts it from the check, so saving a view under its present name
    // is not a clash.
    CheckUniqueName(GetViews(inner), trimmed.GetText(), HErrorCode::kViewNameTaken, view->GetID());
    view->SetProperty("Name", trimmed);
    StampMTime(inner);
}

// Cleans columns and their formats only. A "DateFID" or "CategoryFID" naming the field stays, and
// once the field is gone IsUnusable reports such a view as unusable.
void RemoveFieldFromViews(int32_t library, int32_t fid) {
    HDBViews* views = GetViewsOfDatabase(library);
    if (views == nullptr) return;
    for (HIterator* it = views->GetIterator(); it->HasMore();) {
        auto* view = dynamic_cast<HDBView*>(it->Next());
        if (view == nullptr) continue;
        if (HVector* ids = AsVector(view->HTarget::GetObject("FIDs"))) ids->Remove(LongValue(fid));
        if (HCalendar* formats = AsDWordMap(view->HTarget::GetObject("Formats"))) formats->RemoveKey(LongValue(fid));
    }
}

bool FieldTypeFitsCategory(FieldType type) { return FieldTypeTraitsOf(type).fitsCategory; }

bool FieldTypeFitsCategory(HDBField& field) { return FieldTypeFitsCategory(field.GetType()); }

int32_t IsCategoryField(int32_t library, int32_t fid) {
    HDBField* field = GetFieldById(GetDatabaseInner(library, true), fid);
    return field != nullptr && FieldTypeFitsCategory(*field) ? 1 : 0;
}

int32_t ExistCategoryField(int32_t library) {
    for (HDBField* field : ListFields(GetDatabaseInner(library, true)))
        if (FieldTypeFitsCategory(*field)) return 1;
    return 0;
}

// ---- Column checker ----

void HDBViewFormatFieldChecker::Check(int32_t library, const HValue& column) {
    if (column.GetType() == kValueString) {
        // A record-info column has no field object, so its type is derived from the name: CTime
        // and MTime are date-times, RNumber is a number, and the rest count as strings. Only the
        // two times turn on the date-time format switch; a date-time field of the library does
        // not.
        RecordInfoKind kind = GetRecordInfo().Lookup(column.GetString());
        if (kind == RecordInfoKind::kCTime || kind == RecordInfoKind::kMTime)
            CheckType(FieldType::kDateTime, true);
        else
            CheckType(kind == RecordInfoKind::kRNumber ? FieldType::kNumber : FieldType::kString, false);
        return;
    }
    HDBField* field = GetFieldById(GetDatabaseInner(library, true), column.AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    FieldType type = field->GetType();
    if (type == FieldType::kNone) throw HServerException(HErrorCode::kFieldTypeUnknown);
    // Text and relation columns are treated as strings; without this step they would not get the
    // chop setting, which CheckType grants to kString alone.
    if (type == FieldType::kText || type == FieldType::kRelation) type = FieldType::kString;
    CheckType(type, false);
}

// Assigns every switch on each call, so one checker can be reused for several columns. A kFile
// column, for example, gets wrap, font size, bold, italic and thumbnail as 1, and chop, font
// colour and underline as 0.
void HDBViewFormatFieldChecker::CheckType(FieldType type, bool dateTimeFormat) {
    auto is = [type](std::initializer_list<FieldType> types) {
        for (FieldType t : types)
            if (t == type) return 1;
        return 0;
    };
    using F = FieldType;
    m_chop = is({F::kString});
    // Wrap and the font switches list the types that lack them, so a newly added field type gets
    // them unless it is named here. Chop and thumbnail list the types that have them, so a new
    // type starts without those.
    m_wrap = 1 - is({F::kNumber, F::kBoolean, F::kDate, F::kTime, F::kDateTime, F::kImage, F::kCalc});
    m_fontSize = m_bold = m_italic = 1 - is({F::kBoolean, F::kImage});
    m_fontColor = m_underline = 1 - is({F::kURL, F::kBoolean, F::kFile, F::kImage});
    m_thumbnail = is({F::kFile, F::kImage});
    m_dateTimeFormat = dateTimeFormat ? 1 : 0;
}
