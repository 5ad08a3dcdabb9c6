// A library's form views (field layouts in the content root's "FormViews"): which fields a
// record page shows, in which rows, with which dividers, record-info lines and formats; the
// editing operations the page objects call and copying. The layout as the record pages walk it,
// and the layout questions of templates, are in model/form_layout.h.
#pragma once

#include <cstdint>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"

class HDBConditionFormats;
class HDBFieldLayoutFormatParameter;
class HVector;

// The content root's child "FormViews".
class HDBFormViews : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBFormViews";
    explicit HDBFormViews(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member id when it is a "DBFormView"; null otherwise.
    class HDBFormView* GetFormView(int32_t id);
    // A new form view appended to the list.
    HDBFormView* NewFormView();

protected:
    ~HDBFormViews() override = default;
};

// A form view's "Dividers": divider objects ("Object") whose ids stand in its "FIDs".
class HDBDividers : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBDividers";
    explicit HDBDividers(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // A new divider appended to the list; it has its id on return.
    HObject* NewDivider();
    // "DividerType" = type; for a nonzero type also "Memo" and "MemoHtml" (removed when
    // memoHtml is null).
    static void SetDivider(HObject* divider, int32_t type, const char* memo, const char* memoHtml);

protected:
    ~HDBDividers() override = default;
};

class HDBFormView : public HTarget {
public:
    static constexpr const char* kClassTag = "DBFormView";
    explicit HDBFormView(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // 1 when the form view's "Access" denies the request's user full rights (15), else 0.
    int32_t IsDenied();
    // 1 when the field's id is in "FIDs".
    int32_t ContainsField(uint32_t fid);
    // "Dividers", created when missing.
    HDBDividers* GetDividers();
    // Trims (10204), checks against the other form views of list (13850), stores "Name".
    void SetName(const char* name, HObject* list);
    // Stores a change of layout mode; while the mode is on, every field of the library gets
    // "NoWrap" in the "FieldName" of its format here (formats made when missing).
    void SetLayout(int32_t value);

    // Record-info formats "FormatRNumber", "FormatCTime", "FormatCreator", "FormatMTime",
    // "FormatModifier" (kinds 1-5): null when absent or for another kind; the create form makes
    // it ("Object") and raises HServerException 502 for another kind; Remove deletes it.
    HObject* GetRecordInfoFormat(int32_t kind);
    HObject* GetOrCreateRecordInfoFormat(int32_t kind);
    void RemoveRecordInfoFormat(int32_t kind);
    // "Formats" ("DWordMap"), created when missing.
    HObject* GetFormats();
    // The field's entry in "Formats": null when none / created ("Object") when missing.
    HObject* GetFieldFormat(uint32_t fid);
    HObject* GetOrCreateFieldFormat(uint32_t fid);
    void RemoveFieldFormat(uint32_t fid);
    // The "Conditions" list of a format: null when format or list is missing; the create forms
    // make both ("DBConditionFormats"); a kind outside 1-5: null / 502.
    HDBConditionFormats* GetFieldFormatConditions(uint32_t fid);
    HDBConditionFormats* GetOrCreateFieldFormatConditions(uint32_t fid);
    HDBConditionFormats* GetRecordInfoFormatConditions(int32_t kind);
    HDBConditionFormats* GetOrCreateRecordInfoFormatConditions(int32_t kind);
    // WriteFormViewFormat of the reader into the field's / the record-info kind's format (made
    // when missing; 502 for a kind outside 1-5).
    void ApplyFieldFormat(uint32_t fid, HDBFieldLayoutFormatParameter& reader);
    void ApplyRecordInfoFormat(int32_t kind, HDBFieldLayoutFormatParameter& reader);

    // Copies name, record-info switches, layout mode, entries (dividers get new ids in target),
    // rights and formats with their condition formats onto target.
    void CopyTo(HDBFormView& target);
    // CopyTo, then the first free "%s - %d" name of list.
    void CopyToNew(HDBFormView& target, HObject* list);
    // The record-info formats (kinds 1-5) and the formats of the fields in "FIDs", copied with
    // their condition formats; a record-info format the source lacks is removed from target.
    void CopyAllFormatsTo(HDBFormView& target);

protected:
    ~HDBFormView() override = default;
};

struct HDBFormViewRegistrars {
    HObjectRegister<HDBFormViews> formViews;
    HObjectRegister<HDBFormView> formView;
    HObjectRegister<HDBDividers> dividers;
};

// The record-info names of form views and of their formats, kinds 1-5 ("Creator"); null else.
const char* FormViewRecordInfoName(int32_t kind);

// ---- Lists and lookups. ----

// The root's "FormViews" when it is a "DBFormViews" (null otherwise / made when missing).
HDBFormViews* GetFormViews(HObject* inner);
HDBFormViews* GetOrCreateFormViews(HObject* inner);
HDBFormViews* GetFormViewsOfDatabase(int32_t library);
HDBFormViews* GetOrCreateFormViewsOfDatabase(int32_t library);
// The form view id; null / HServerException 501 when there is no list or no such form view.
HDBFormView* FindFormViewIn(HObject* inner, int32_t id);
HDBFormView* GetFormViewOrThrow(HObject* inner, int32_t id);
// The owner's "FIDs" / "ApposeFIDs" ("Items", made when missing).
HVector* GetFieldIDList(HObject* owner);
HVector* GetApposeFieldIDList(HObject* owner);
// The format's "FieldName" / "Comment" child, made when missing.
HObject* GetFieldNameFormatObject(HObject* format);
HObject* GetCommentFormatObject(HObject* format);

// ---- Editing, by library number (its content root opened for writing). "Stamp" is
// StampMTime of the content root. The operations marked (0) do nothing for the form view id 0.
// A missing form view raises HServerException 501. ----

// Stamps; a new form view with "Name" (trimmed: 10204; taken: 13850), the five record-info
// switches on, "FIDs" holding the necessary fields in field order and an empty "ApposeFIDs".
// Answers its id.
int32_t CreateFormView(int32_t library, const char* name);
// (0) Stamps; appends each nonzero id absent from "FIDs". In layout mode each id's format gets
// "FieldName" "NoWrap" (501 when the id names no field).
void AddFormViewFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids);
// (0) Stamps; rebuilds "FIDs" from values: a nonzero long is appended, the text "d" makes a new
// divider and appends its id, any other value is appended as it is; dividers whose ids are not
// among the list's longs are deleted. The bare error 13851 when a necessary field is missing
// afterwards.
void SetFormViewFieldList(int32_t library, int32_t formViewId, const std::vector<HValue>& values);
// (0) Stamps; removes every occurrence of each id naming a field from "FIDs" and "ApposeFIDs";
// the bare error 13851 (at that id, the earlier ones removed) for a necessary field.
void RemoveFormViewFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids);
// (0) Stamps; sets / removes the record-info switches named (ASCII case ignored) "RNumber",
// "CTime", "Creator", "MTime", "Modifier"; other names do nothing.
void ShowFormViewRecordInfo(int32_t library, int32_t formViewId, const std::vector<HString>& names);
void HideFormViewRecordInfo(int32_t library, int32_t formViewId, const std::vector<HString>& names);
// (0) Stamps; rebuilds "ApposeFIDs": an id is taken when it names a field, its first
// occurrence in "FIDs" is not the first entry, and the entry before it is a field.
void SetFormViewApposedFields(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids);
// (0) Stamps; each nonzero id has its first occurrence in "FIDs" moved to the end.
void MoveFormViewFieldsToEnd(int32_t library, int32_t formViewId, const std::vector<int32_t>& ids);
// Stamps; deletes the form view (an id not in the list: nothing) and the root's "FVID" when it
// named it. 501 when the library has no "FormViews".
void DeleteFormView(int32_t library, int32_t formViewId);
// (0) Stamps; trims (10204); a changed name is checked against all form views (13850).
void RenameFormView(int32_t library, int32_t formViewId, const char* name);
// A new form view copying formView; stamps; answers the new id.
int32_t CopyFormView(HObject* inner, HDBFormView& formView);
// 0 for the id 0; else CopyFormView of GetFormViewOrThrow.
int32_t CopyFormViewById(int32_t library, int32_t formViewId);
// With add set, appends the field id to the "FIDs" of every form view lacking it.
void AddFieldToAllFormViews(HObject* inner, uint32_t fid, bool add);
void AddFieldToAllFormViewsOfDatabase(int32_t library, uint32_t fid, bool add);
// Removes every occurrence of the id from "FIDs" and "ApposeFIDs" of every form view; the
// field's formats stay.
void RemoveFieldFromFormViews(int32_t library, uint32_t fid);
