// The column viewers of record lists: one template object per column of a list view, a category
// view or a relation's list of related records, answering the cell's class and id texts, the
// layout hints of old browsers and the value HTML; and the three collections a template
// iterates, held by the request state (one of each per request, refilled on every fill).
//
// Direction: page objects above call Fill / FillForRelation and hand the collection to the
// template; the columns call down into the value viewers, the views, the condition formats and
// the relations of the library model.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_types.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "tktools/cfxstring.h"
#include "tktools/collection.h"

class HArgs;
class HDBConditionFormat;
class HDBConditionFormats;
class HDBField;
class HDBFieldRelation;
class HDBRecordValueViewer;
class HDBView;

// ---- Column rules shared by every writer of list cells ----

// Whether a column must not wrap: only for Netscape 4 and MSIE 5.0, which cannot size columns
// themselves; then always for the fixed-width types (fixedType), else by "NoWrap" of the format's
// "Cell" (format null: no).
bool ListColumnNoWrap(bool fixedType, HObject* format);
// Whether a column is shown in a fixed-width font: Netscape 4 on a Mac, for text columns only.
bool ListColumnTeleType(bool textType);
// Whether a field column of the display type (GetFieldDisplayType) is of the fixed-width types:
// Number, Date, Time, DateTime, Image, Calc.
bool IsFixedWidthDisplayType(int32_t displayType);
// "<column class>-<record's RNumber>" into out (0 for a null record): the id of a cell, never
// carrying a condition format's class.
void MakeCellID(const HString& columnClass, HObject* record, HString& out);
// The first condition format of the list (null: none) that the record matches, or null.
HDBConditionFormat* FindMatchingConditionFormat(HDBConditionFormats* conditions, HObject* record);

// The links under a field's value on record lists: the relations of the field's own library
// (the page's library in a list view; the related library in a related-record list) that are
// shown on lists, accessible and keyed by the field. Fixed when made.
class HDBListRelationLinks {
public:
    explicit HDBListRelationLinks(HDBField& field);
    // Nothing unless the template variable "LookupLinkPage" is a nonzero integer, a relation is
    // shown and the record's value of the field is not empty; else "<br>\n", then per relation
    // its link to the related records of the record (its library and "RNumber") and "&nbsp;".
    void Write(HObject* record) const;

private:
    HDBField& m_field;
    int32_t m_library;  // the library whose open store holds the field; 0: none, no links
    std::vector<HDBFieldRelation*> m_relations;  // not owned
};

// ---- Column viewers ----

// A column: writes one record's value through its value viewer (owned by the request's viewer
// factory). Template method "View"; any other name answers the empty value.
class HDBRecordViewer : public HObject {
public:
    explicit HDBRecordViewer(HDBRecordValueViewer& valueViewer) : m_valueViewer(valueViewer) {}
    HDBRecordViewer(const HDBRecordViewer&) = delete;
    HDBRecordViewer& operator=(const HDBRecordViewer&) = delete;

    const HValue& Call(const char* name, HArgs& args) override;
    // The value's HTML, then WriteAfterValue; plain: only the value viewer's plain form. A null
    // record writes nothing.
    virtual void View(HObject* record, bool plain);
    // Run after the full form of a value; nothing here.
    virtual void WriteAfterValue(HObject* record) {}

protected:
    const HValue& ViewMethod(HArgs& args);

private:
    HDBRecordValueViewer& m_valueViewer;
};

// A column of a view (the view may be null: a related-record list). Template methods
// "ViewCSSClass", "ViewCSSID", "IsNoWrap", "IsTeleType", then "View".
class HDBViewRecordViewer : public HDBRecordViewer {
public:
    HDBViewRecordViewer(HDBRecordValueViewer& valueViewer, HDBView* view)
        : HDBRecordViewer(valueViewer), m_view(view) {}

    const HValue& Call(const char* name, HArgs& args) override;
    // Write GetCSSClass / GetCSSID to the page (fixed words and numbers: nothing to escape).
    void ViewCSSClass(HObject* record);
    void ViewCSSID(HObject* record);
    // The class of the first matching condition format, else the column class; valid until the
    // next call.
    const HString& GetCSSClass(HObject* record);
    // "<column class>-<RNumber>"; valid until the next call.
    const HString& GetCSSID(HObject* record);
    HDBConditionFormat* FindConditionFormat(HObject* record) {
        return FindMatchingConditionFormat(GetConditionFormats(), record);
    }
    // The column's condition formats in list order; null without view, format or list. Found
    // once, when the column is made: a page asks for them in every cell.
    virtual HDBConditionFormats* GetConditionFormats() = 0;
    // The class of a cell matching the condition format; valid until the next call.
    virtual const HString& GetConditionCSSClass(HObject& conditionFormat) = 0;
    virtual const HString& GetColumnCSSClass() = 0;
    virtual bool IsNoWrap() = 0;
    virtual bool IsTeleType() = 0;
    HDBView* GetView() const { return m_view; }

private:
    const HValue& ViewCSSClassMethod(HArgs& args);
    const HValue& ViewCSSIDMethod(HArgs& args);
    const HValue& IsNoWrapMethod(HArgs& args);
    const HValue& IsTeleTypeMethod(HArgs& args);

    HDBView* m_view;
    HString m_id;
    HAnswer m_answer;
};

// The column of a field. Class, flags, condition formats and relation links are fixed at
// construction.
class HDBViewFieldViewer : public HDBViewRecordViewer {
public:
    HDBViewFieldViewer(HDBRecordValueViewer& valueViewer, HDBView* view, HDBField& field);

    HDBConditionFormats* GetConditionFormats() override { return m_conditions; }
    const HString& GetConditionCSSClass(HObject& conditionFormat) override;
    const HString& GetColumnCSSClass() override { return m_columnClass; }
    bool IsNoWrap() override { return m_noWrap; }
    bool IsTeleType() override { return m_teleType; }
    // The relation links (HDBListRelationLinks).
    void WriteAfterValue(HObject* record) override { m_links.Write(record); }
    HDBField& GetField() const { return m_field; }

private:
    bool m_noWrap;
    bool m_teleType;
    HDBField& m_field;
    int32_t m_displayType;
    HString m_columnClass;
    HString m_conditionClass;
    HDBListRelationLinks m_links;
    HDBConditionFormats* m_conditions;
};

// The column of a record-info item (kinds 1-5).
class HDBViewRecordInfoViewer : public HDBViewRecordViewer {
public:
    HDBViewRecordInfoViewer(HDBRecordValueViewer& valueViewer, HDBView* view, RecordInfoKind kind);

    HDBConditionFormats* GetConditionFormats() override { return m_conditions; }
    const HString& GetConditionCSSClass(HObject& conditionFormat) override;
    const HString& GetColumnCSSClass() override { return m_columnClass; }
    bool IsNoWrap() override { return m_noWrap; }
    bool IsTeleType() override { return m_teleType; }
    RecordInfoKind GetKind() const { return m_kind; }

private:
    RecordInfoKind m_kind;
    HString m_conditionClass;
    HString m_columnClass;
    bool m_noWrap;
    bool m_teleType;
    HDBConditionFormats* m_conditions;
};

// ---- Column collections ----

// The columns in display order, as a template collection (kind 5) that is its own iterator:
// GetIterator starts over. Owns its columns.
class HDBRecordViewers : public HObject, public HCollection, public HIterator {
public:
    HDBRecordViewers() = default;
    HDBRecordViewers(const HDBRecordViewers&) = delete;
    HDBRecordViewers& operator=(const HDBRecordViewers&) = delete;

    void* QueryKind(int32_t kind) override;
    int32_t GetCount() override { return static_cast<int32_t>(m_viewers.size()); }
    bool IsEmpty() override { return m_viewers.empty(); }
    // Deletes every column.
    void RemoveAll() override;
    HIterator* GetIterator() override;
    bool HasMore() override { return m_position < m_viewers.size(); }
    // The next column; past the end HToolsException kUnsupported (1).
    HObject* Next() override;

    using HCollection::Add;
    // Appends the column; a null one raises HToolsException kUnsupported (1).
    virtual void Add(std::unique_ptr<HDBRecordViewer> viewer);
    HDBRecordViewer* GetAt(size_t i) const { return m_viewers[i].get(); }

private:
    std::vector<std::unique_ptr<HDBRecordViewer>> m_viewers;
    size_t m_position = 0;
};

// The columns of a list view. accessCheck: leave out fields the user may not read. preview:
// passed to the value-viewer factory (nonzero: the notification preview's getters). A failure
// leaves the columns added before it.
class HDBViewRecordViewers : public HDBRecordViewers {
public:
    // Empties the collection, then AddColumns.
    virtual void Fill(HDBView& view, bool accessCheck, int32_t preview);
    // The record-info columns named in "RIs", always first and in the fixed order RNumber,
    // CTime, Creater, MTime, Modifier (no access check); then the fields of "FIDs" in stored
    // order, an id naming no field of the view's library skipped.
    virtual void AddColumns(HDBView& view, bool accessCheck, int32_t preview);
    virtual void AddRecordInfoViewer(HDBView* view, RecordInfoKind kind);
    // A lookup field's column of a related-record list: readability tested on the lookup field
    // (displayField), the value read from field.
    virtual void AddLookupFieldViewer(HDBView* view, HDBField& field, HDBField& displayField, bool accessCheck,
                                      int32_t preview);
    virtual void AddFieldViewer(HDBView* view, HDBField& field, bool accessCheck, int32_t preview);
};

// The columns of a category view: the category field is offered as the child "CategoryViewer"
// and left out of the columns.
class HDBCategoryViewRecordViewers : public HDBViewRecordViewers {
public:
    HObject* GetObject(const char* name) override;
    // "IsNewCategory" (record): true when the record's category value differs from that of the
    // record asked about before it since the fill (the first one always), else empty; a
    // template walking records sorted by the category field opens a group on true. Any other
    // name answers the empty value.
    const HValue& Call(const char* name, HArgs& args) override;
    // Whether the record starts a new group (see "IsNewCategory"); a null record never does.
    bool IsNewCategory(HObject* record);
    // Empties the collection and the category viewer; the category field from "CategoryFID":
    // empty or naming no field kCategoryFieldMissing (13755), a text kCategoryFieldUnfit
    // (13756), a field the user may not read kCategoryFieldUnreadable (13751, whatever
    // accessCheck says); then AddColumns without it.
    void Fill(HDBView& view, bool accessCheck, int32_t preview) override;
    void AddFieldViewer(HDBView* view, HDBField& field, bool accessCheck, int32_t preview) override;
    // The category field's column; null before a successful fill.
    HDBViewFieldViewer* GetCategoryViewer() const { return m_categoryViewer.get(); }
    void CreateCategoryViewer(HDBView& view, HDBField& field, int32_t preview);

private:
    HObject* CategoryViewerObject() { return m_categoryViewer.get(); }

    const HValue& IsNewCategoryMethod(HArgs& args);

    uint32_t m_categoryFid = 0;
    // A User field: records keep the name they were saved with, and a renamed user's records
    // are one category under his present name.
    bool m_userCategory = false;
    std::unique_ptr<HDBViewFieldViewer> m_categoryViewer;
    bool m_grouped = false;  // a record was asked about since the fill
    HValue m_lastCategory;
    HAnswer m_answer;
};

// The columns of a relation's related records: the related library's key field, then the
// related field of each lookup field of the relation. No view: no formats.
class HDBRelationRecordViewers : public HDBViewRecordViewers {
public:
    void Fill(HDBView&, bool, int32_t) override {}
    void AddColumns(HDBView&, bool, int32_t) override {}
    // Empties, then AddRelationColumns. kObjectMissing (501) when the relation id names no
    // relation of library or its "RFID" no field of relatedLibrary; a library that does not
    // exist raises as GetDatabaseInner.
    virtual void FillForRelation(int32_t relatedLibrary, int32_t library, int32_t relationId, bool accessCheck);
    virtual void AddRelationColumns(int32_t relatedLibrary, int32_t library, int32_t relationId, bool accessCheck);
};

// ---- The request's collections ----

// The three collections of one request, made on first use and kept in the request's created
// objects. kNotWired without a system object.
HDBViewRecordViewers& GetRequestListViewers();
HDBCategoryViewRecordViewers& GetRequestCategoryViewers();
HDBRelationRecordViewers& GetRequestRelationViewers();
// The collection for the view's type (3: category, else list), filled for it.
HDBViewRecordViewers& FillRequestViewers(HDBView& view, bool accessCheck, int32_t preview);
