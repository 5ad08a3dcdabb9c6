// A library's views (list, form-layout, calendar and category views in the content root's
// "Views"), the editing operations the page objects call, the iterator over the entries of a
// form layout, and the checker of which display settings apply to a column.
#pragma once

#include <cstdint>
#include <vector>

#include "model/field_types.h"
#include "model/form_layout.h"
#include "model/library_iterator.h"
#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/collection.h"

class HDBField;
class HDBConditionFormats;

// The content root's child "Views".
class HDBViews : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBViews";
    explicit HDBViews(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member id when it is a "DBView"; null otherwise.
    class HDBView* GetView(int32_t id);

protected:
    ~HDBViews() override = default;
};

// One view. Its creator column format is "FormatCreater" (form views spell theirs "Creator");
// both spellings are in stored libraries.
class HDBView : public HTarget {
public:
    static constexpr const char* kClassTag = "DBView";
    explicit HDBView(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "EnableAccess" (1 when IsUnusable(false) is 0, else empty) and "UseFVID" (GetFormViewID,
    // empty for 0); every other name the stored property.
    const HValue& GetProperty(const char* name) override;
    using HTarget::SetProperty;

    const HValue& GetDateFID() { return HTarget::GetProperty("DateFID"); }
    int32_t GetDateUnit() { return HTarget::GetProperty("DateUnit").AsInt(); }
    int32_t GetTitleFID() { return HTarget::GetProperty("TitleFID").AsInt(); }
    int32_t GetTitleFID2() { return HTarget::GetProperty("TitleFID2").AsInt(); }
    // 0 for all fields when "FVID" is empty or "all" and the user has the library's field-layout
    // right; else the form view's id when the user is not denied full rights on it. Raises the
    // bare error 13852 when the layout is denied, HServerException 501 when "FVID" names no form
    // view.
    int32_t GetFormViewID();
    const char* GetDefaultCalendar() { return HTarget::GetProperty("DefaultCalendar").AsString(); }
    const char* GetStartMonth() { return HTarget::GetProperty("StartMonth").AsString(); }
    HDate GetStartPos() { return HTarget::GetProperty("StartPos").AsDate(); }
    const HValue& GetCategoryFID() { return HTarget::GetProperty("CategoryFID"); }

    // Stores a record-info name as "DateFID" and drops it from "RIs".
    void SetDateFIDName(const char* name);
    // Stores the field id as "DateFID", drops it from "FIDs", and resets "TitleFID" to 0 when it
    // named the same field.
    void SetDateFID(int32_t fid);
    void SetDateUnit(int32_t months) { HTarget::SetProperty("DateUnit", months); }
    void SetTitleFID(int32_t fid) { HTarget::SetProperty("TitleFID", fid); }
    void SetTitleFID2(int32_t fid) { HTarget::SetProperty("TitleFID2", fid); }
    void SetDefaultCalendar(const char* text) { HTarget::SetProperty("DefaultCalendar", text); }
    // Stores "StartMonth" and removes "StartPos".
    void SetStartMonth(const char* text);
    // "StartPos" = year-month-1.
    void SetStartPos(int32_t year, int32_t month);
    // Stores "CategoryFID" and drops the id from "FIDs".
    void SetCategoryFID(int32_t fid);
    // Takes one argument and does nothing (a slot the view pages call).
    void NoOp(const HValue&) {}

    // 1 when the request's user cannot use the view, else 0. With raise set, the outcomes that
    // name a missing object raise instead: HServerException 501 for a missing form view or date
    // field, the bare errors 13755 (no category field, or it is gone) and 13756 (a text, or a
    // type that cannot group). Denied rights answer 1 without raising.
    int32_t IsUnusable(bool raise);
    // CopySettingsTo, then the target gets the first free "%s - %d" name of views.
    void CopyToNew(HDBView& target, HObject* views);
    // Copies the settings, columns, their formats and the rights onto target, through target's
    // setters (so their side effects run on the copy).
    void CopySettingsTo(HDBView& target);

    // The format of a record-info column (kind 1-5: "FormatRNumber" ... "FormatModifier");
    // null when absent or for another kind.
    HObject* GetRecordInfoFormat(int32_t kind);
    // The same, created as "Object" when missing; another kind raises HServerException 502.
    HObject* GetOrCreateRecordInfoFormat(int32_t kind);
    // The entry of the field id in "Formats"; null without one.
    HObject* GetFieldFormat(int32_t fid);
    // The same, "Formats" and the entry created when missing.
    HObject* GetOrCreateFieldFormat(int32_t fid);
    // The "Conditions" list of a column's format: null when the format or list is missing; the
    // create forms make both (502 for a record-info kind outside 1-5; the get form answers null).
    HDBConditionFormats* GetFieldFormatConditions(int32_t fid);
    HDBConditionFormats* GetRecordInfoFormatConditions(int32_t kind);
    HDBConditionFormats* GetOrCreateFieldFormatConditions(int32_t fid);
    HDBConditionFormats* GetOrCreateRecordInfoFormatConditions(int32_t kind);

protected:
    ~HDBView() override = default;

private:
    const HValue& EnableAccessProperty();
    const HValue& UseFVIDProperty();
    int32_t IsFormLayoutUnusable(bool raise);
    int32_t IsCalendarUnusable(bool raise);
    int32_t IsCategoryUnusable(bool raise);
    HAnswer m_answer;
};

struct HDBViewRegistrars {
    HObjectRegister<HDBViews> views;
    HObjectRegister<HDBView> view;
};

// The record-info column names of view formats, by kind 1-5 ("Creater"); null for other kinds.
const char* ViewRecordInfoName(int32_t kind);

// ---- Views and view lists. Operations by library number open its content root for writing
// (501 for no such library, 401 when its store cannot be opened). "Stamp" is StampMTime of the
// content root. ----

// The root's "Views" when it is a "DBViews"; else null.
HDBViews* GetViews(HObject* inner);
HDBViews* GetViewsOfDatabase(int32_t library);
// The view id; id 0 means the root's "VID". HServerException 501 when "VID" is empty, or the id
// is not a view of "Views".
HDBView* GetViewOrDefault(HObject* inner, int32_t id);
// Stamps; a new list view with "Name" (trimmed: 10204 when empty; 13750 when taken) and
// "ViewIcon" 1. Answers its id.
int32_t CreateView(int32_t library, const char* name);
// Stamps and adds the column when absent: a long value to "FIDs", a text to "RIs"; the empty
// value does nothing (not even the stamp), other kinds add nothing.
void AddViewColumn(HObject* inner, HDBView& view, const HValue& value);
void AddViewColumnById(int32_t library, int32_t viewId, const HValue& value);
// Stamps; removes every occurrence of a long value from "FIDs" or of a text from "RIs".
void RemoveViewColumn(HObject* inner, HDBView& view, const HValue& value);
void RemoveViewColumnById(int32_t library, int32_t viewId, const HValue& value);
// Stamps; moves the first occurrence of the id in "FIDs" to the end.
void MoveViewFieldToEnd(int32_t library, int32_t viewId, int32_t fid);
// A new view in "Views" (made when missing) copying view (HServerException 101 when it is not a
// "DBView"); stamps; answers the new id.
int32_t CopyView(HObject* inner, HObject* view);
// CopyView of GetViewOrDefault; 0 (nothing copied) for the id 0.
int32_t CopyViewById(int32_t library, int32_t viewId);
// Stamps; removes the view (and what it owns) from "Views" (an id not in the list: nothing) and
// the root's "VID" when it named it. HServerException 501 without "Views".
void DeleteView(int32_t library, int32_t viewId);
// Trims (10204), checks against the other views (13750), stores "Name"; stamps.
void RenameView(int32_t library, int32_t viewId, const char* name);
// Every view loses every occurrence of the id in "FIDs" and its entry in "Formats".
void RemoveFieldFromViews(int32_t library, int32_t fid);
// Whether a field of this type can group a category view: not Text, Boolean, File, Relation.
bool FieldTypeFitsCategory(FieldType type);
bool FieldTypeFitsCategory(HDBField& field);
// 1 when the library has such a field and it fits; else 0.
int32_t IsCategoryField(int32_t library, int32_t fid);
// 1 when some field of the library fits, else 0.
int32_t ExistCategoryField(int32_t library);

// ---- Which display settings apply to a column. ----

class HDBFormatFieldChecker {
public:
    virtual ~HDBFormatFieldChecker() = default;
    // Sets the switches for the column: a long value is a field id of the library, a text a
    // record-info name. HServerException 501 for an id naming no field; the bare error 13702
    // for a field whose type is no type.
    virtual void Check(int32_t library, const HValue& column) = 0;
};

class HDBViewFormatFieldChecker : public HDBFormatFieldChecker {
public:
    void Check(int32_t library, const HValue& column) override;
    // The switches for a column of the type, with the date-time format switch given.
    void CheckType(FieldType type, bool dateTimeFormat);

    int32_t m_chop = 0;
    int32_t m_wrap = 0;
    int32_t m_fontSize = 0;
    int32_t m_fontColor = 0;
    int32_t m_bold = 0;
    int32_t m_italic = 0;
    int32_t m_underline = 0;
    int32_t m_dateTimeFormat = 0;
    int32_t m_thumbnail = 0;
};
