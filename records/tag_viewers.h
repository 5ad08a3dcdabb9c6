// The tag viewers: cell writers that write the whole table cell of one record and column, from
// the opening "td" with its class and id to the closing tag and a line feed, and the template
// collections of them for a list view, a calendar view (its key column first) or all fields.
//
// The two collections belong to the request (GetRequestTagViewers); the value viewers they use
// come from the request's value-viewer factory. Class names follow HDBCSSClassName; the id of a
// cell is its column's value class and the record's number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_types.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "records/list_viewers.h"
#include "tktools/cfxstring.h"
#include "tktools/collection.h"

class HDBConditionFormat;
class HDBConditionFormats;
class HDBField;
class HDBFieldRelation;
class HDBRecordValueViewer;
class HDBView;

// One column's cell writer. Templates call "View", "HitConditionFormat", "FieldID", "ViewValue"
// and "SetOpt" (names without case); any other name answers the empty value.
class HDBRecordTagViewer : public HObject {
public:
    // viewer: the column's value viewer (owned by the request's factory); view: may be null.
    HDBRecordTagViewer(HDBRecordValueViewer& viewer, HDBView* view) : m_viewer(viewer), m_view(view) {}
    HDBRecordTagViewer(const HDBRecordTagViewer&) = delete;
    HDBRecordTagViewer& operator=(const HDBRecordTagViewer&) = delete;

    const HValue& Call(const char* name, HArgs& args) override;

    // The cell: open tag, the value, WriteAfterValue, close tag, line feed.
    virtual void WriteCell(HObject* record);
    // The cell with the value's plain form and nothing after the value.
    virtual void WriteCellPlain(HObject* record);
    // The first condition format of the column that the record meets; null when none does.
    virtual HObject* HitConditionFormat(HObject* record);
    // The matching condition format's class, else the column's class.
    virtual HString GetCSSClass(HObject* record);
    // "<column class>-<record number>": never the condition class.
    virtual const HString& GetCSSID(HObject* record);
    virtual HDBConditionFormat* FindConditionFormat(HObject* record);
    // The long field id, or the record-info column's name as a text.
    virtual HValue GetFieldID() = 0;
    virtual void WriteAfterValue(HObject*) {}
    virtual void WriteOpenTag(HObject* record);
    virtual void WriteCloseTag();
    virtual HString GetConditionCSSClass(HObject& conditionFormat) = 0;
    virtual const HString& GetColumnCSSClass() = 0;
    // The "Conditions" of the column's format in the view; null without view, format or list.
    virtual HDBConditionFormats* GetConditionFormats() = 0;
    // Hints for old browsers: the cell keeps to one line / shows in a fixed-width font.
    virtual bool IsNoWrap() = 0;
    virtual bool IsTeleType() = 0;

    HDBRecordValueViewer& GetValueViewer() { return m_viewer; }

protected:
    HDBView* GetView() { return m_view; }

private:
    const HValue& ViewMethod(HArgs& args);
    const HValue& HitConditionFormatMethod(HArgs& args);
    const HValue& FieldIDMethod(HArgs& args);
    const HValue& ViewValueMethod(HArgs& args);
    const HValue& SetOptMethod(HArgs& args);

    HDBRecordValueViewer& m_viewer;
    HDBView* m_view;
    HString m_id;
    HAnswer m_answer;
};

class HDBRecordInfoTagViewer : public HDBRecordTagViewer {
public:
    HDBRecordInfoTagViewer(HDBRecordValueViewer& viewer, HDBView* view, RecordInfoKind kind);
    // "RNumber", "CTime", "Creater", "MTime", "Modifier", "LRCTime" for kinds 1-6, else empty.
    HValue GetFieldID() override;
    HString GetConditionCSSClass(HObject& conditionFormat) override;
    const HString& GetColumnCSSClass() override { return m_columnClass; }
    HDBConditionFormats* GetConditionFormats() override;
    bool IsNoWrap() override { return m_noWrap; }
    bool IsTeleType() override { return m_teleType; }

private:
    RecordInfoKind m_kind;
    HString m_columnClass;
    bool m_noWrap;
    bool m_teleType;
};

class HDBRecordValueTagViewer : public HDBRecordTagViewer {
public:
    HDBRecordValueTagViewer(HDBRecordValueViewer& viewer, HDBView* view, HDBField& field);
    HValue GetFieldID() override;
    // The links to the related records of the relations shown on record lists, when the
    // template variable "LookupLinkPage" is set and the record's value is not empty.
    void WriteAfterValue(HObject* record) override { m_links.Write(record); }
    HString GetConditionCSSClass(HObject& conditionFormat) override;
    const HString& GetColumnCSSClass() override { return m_columnClass; }
    HDBConditionFormats* GetConditionFormats() override;
    bool IsNoWrap() override { return m_noWrap; }
    bool IsTeleType() override { return m_teleType; }

private:
    HDBField& m_field;
    HString m_columnClass;
    int32_t m_displayType;
    bool m_noWrap;
    bool m_teleType;
    HDBListRelationLinks m_links;
};

// The columns of a record table as a template collection (kind 5). Every fill empties it first.
class HDBRecordTagViewers : public HObject, public HCollection, public HIterator {
public:
    HDBRecordTagViewers() = default;
    HDBRecordTagViewers(const HDBRecordTagViewers&) = delete;
    HDBRecordTagViewers& operator=(const HDBRecordTagViewers&) = delete;

    void* QueryKind(int32_t kind) override;
    int32_t GetCount() override { return static_cast<int32_t>(m_viewers.size()); }
    bool IsEmpty() override { return m_viewers.empty(); }
    // Deletes every cell writer.
    void RemoveAll() override;
    HIterator* GetIterator() override;
    bool HasMore() override { return m_position < m_viewers.size(); }
    // The next cell writer; past the end HToolsException kUnsupported (1).
    HObject* Next() override;

    // Every field of the library's "Fields" list in list order, no record-info column; with
    // accessCheck nonzero the fields the user may not read are left out.
    virtual void FillFromFields(HObject* fields, int32_t accessCheck);
    // The view's columns: record-info columns of "RIs" in their fixed order, then the fields of
    // "FIDs" in stored order (ids naming no field skipped).
    virtual void Fill(HDBView& view, int32_t accessCheck, int32_t preview);
    virtual void AddAllFields(HObject* fields, int32_t accessCheck);
    virtual void AddColumns(HDBView& view, int32_t accessCheck, int32_t preview);
    // kind 1-5 (the factory raises kInvalidArgument for another).
    virtual void AddRecordInfoViewer(HDBView* view, RecordInfoKind kind);
    virtual void AddFieldViewer(HDBView* view, HDBField& field, int32_t accessCheck, int32_t preview);

    HDBRecordTagViewer* GetAt(size_t i) { return m_viewers[i].get(); }

protected:
    void Add(std::unique_ptr<HDBRecordTagViewer> viewer) { m_viewers.push_back(std::move(viewer)); }
    // A field column without the readability test.
    void AddFieldColumn(HDBView* view, HDBField& field, int32_t preview);

private:
    std::vector<std::unique_ptr<HDBRecordTagViewer>> m_viewers;
    size_t m_position = 0;
};

// A calendar view's columns: its key column (from "DateFID") first, never repeated.
class HDBCalendarRecordTagViewers : public HDBRecordTagViewers {
public:
    // Does nothing: a calendar always has a view.
    void FillFromFields(HObject*, int32_t) override {}
    // The key: "DateFID" empty is CTime, a text the record-info column of that name (kind 0 for
    // an unknown name), a number that field of the view's library, or CTime when it is gone.
    void Fill(HDBView& view, int32_t accessCheck, int32_t preview) override;
    void AddRecordInfoViewer(HDBView* view, RecordInfoKind kind) override;
    void AddFieldViewer(HDBView* view, HDBField& field, int32_t accessCheck, int32_t preview) override;

private:
    RecordInfoKind m_keyKind = RecordInfoKind::kNone;
    int32_t m_keyFid = 0;
};

// The request's two collections, made on first use and kept in its created objects.
// HServerException kNotWired without a system object.
HDBRecordTagViewers& GetRequestTagViewers();
HDBCalendarRecordTagViewers& GetRequestCalendarTagViewers();

// What "Record"."GetRecordTagViewers" answers for the library inner: view id empty or "all"
// fills the request's collection from the library's fields, another the view's columns (a
// calendar view, "Type" 2, the calendar collection). Null, the collection unchanged, when the
// "Fields" list, the views list or the view is missing.
HObject* FillRequestTagViewers(HObject* inner, const HValue& viewId, int32_t preview, int32_t accessCheck);
