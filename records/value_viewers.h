// The value viewers: each writes the HTML of one field value of one record to the page output
// of the interpreter's request, by the field's type; and their factory, which picks the viewer
// by type, hands it its value source and the settings of the field and the view column, and
// owns every viewer it made.
//
// Direction: viewers read values through HDBViewerValueSources, an interface declared here and
// implemented by the value getters of the queries layer above the model (installed by app/);
// a factory without sources raises kNotWired, a preview request without preview sources
// raises kInvalidArgument.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_codec.h"
#include "model/field_types.h"
#include "records/number_chain.h"
#include "tktools/value.h"

class HArgs;
class HDBField;
class HObject;

// What a viewer reads of a record through a getter. The record is whatever the getter takes
// (a record of the viewed library); the viewer never reads it itself.
class HDBViewerValueSource {
public:
    virtual ~HDBViewerValueSource() = default;
    // The value of the record; the empty value when the record or its value is missing.
    virtual HValue GetValue(HObject* record) = 0;
    // Calculated fields: true only when the record to read was found and the computed value is
    // empty (a failed calculation); false when there is no record to read.
    virtual bool IsValueEmpty(HObject* record) = 0;
    // URL fields: the alias text the record keeps for the field; empty when none.
    virtual HString GetAlias(HObject* record) = 0;
};

// The getters as the factory needs them; every source stays owned by the implementation.
class HDBViewerValueSources {
public:
    virtual ~HDBViewerValueSources() = default;
    // The field getter, the URL getter and the calculation getter of a field of the viewed
    // library; never null.
    virtual HDBViewerValueSource* FieldSource(HDBField& field) = 0;
    virtual HDBViewerValueSource* UrlSource(HDBField& field) = 0;
    virtual HDBViewerValueSource* CalculationSource(HDBField& field) = 0;
    // The getter of a record-info column (1 to 5); never null.
    virtual HDBViewerValueSource* RecordInfoSource(RecordInfoKind kind) = 0;
    // The result kind of a TimeCalc field's definition; TimeKind::kNone when unusable.
    virtual TimeKind GetTimeCalcKind(HDBField& field) = 0;
};

class HDBRecordValueViewer {
public:
    virtual ~HDBRecordValueViewer() = default;
    // Writes the value's HTML; "<br>" alone for an undefined or empty-text value.
    virtual void Write(HObject* record) = 0;
    // A plain form; by default the same as Write.
    virtual void WritePlain(HObject* record) { Write(record); }
    // Options from a template call; by default none, and the empty value.
    virtual const HValue& Configure(HArgs& args) { return HValue::Empty(); }
};

// The viewer of a field the user may not read, of a relation without a usable related field
// and of a calendar key naming nothing to show: "<br>" for every record.
class HDBEmptyValueViewer : public HDBRecordValueViewer {
public:
    void Write(HObject* record) override;
};

// The viewers of one request; the page objects hold one and hand out what it makes. Callers
// never delete a viewer.
class HDBRecordValueViewerFactory {
public:
    // sources: the live getters; preview: the notification-preview getters (null until wired).
    // Neither is owned.
    explicit HDBRecordValueViewerFactory(HDBViewerValueSources* sources, HDBViewerValueSources* preview = nullptr)
        : m_sources(sources), m_preview(preview) {}
    HDBRecordValueViewerFactory(const HDBRecordValueViewerFactory&) = delete;
    HDBRecordValueViewerFactory& operator=(const HDBRecordValueViewerFactory&) = delete;

    // The viewer of the field: the empty viewer when the request's user may not read it, else
    // CreateViewerOfType with the field as its own setting field. columnFormat: the view
    // column's display format of the field (null: none).
    HDBRecordValueViewer* CreateViewer(HDBField& field, HObject* columnFormat, int32_t preview);
    // The viewer of a field that may be a Relation field: relatedField is the field it shows
    // (null when gone); the empty viewer when it is null or unreadable, else the viewer of the
    // related field's type reading through field with the related field's settings.
    HDBRecordValueViewer* CreateViewerFollowingRelation(HDBField& field, HDBField* relatedField,
                                                        HObject* columnFormat, int32_t preview);
    // The viewer of a type: field is read, settingField holds the display settings. Types 11
    // File and 12 Image give the empty viewer until their viewers exist. A type outside 0-16
    // raises kInvalidArgument; preview nonzero without preview sources raises kInvalidArgument;
    // no sources at all raises kNotWired.
    HDBRecordValueViewer* CreateViewerOfType(FieldType type, HDBField& field, HDBField& settingField,
                                             HObject* columnFormat, int32_t preview);
    // A record-info column (kinds 1-5, else kInvalidArgument): RNumber as a plain number,
    // Creater and Modifier as lines (chop from the column format), CTime and MTime as
    // date-times in the column format's "Type" without seconds. columnFormat may be null.
    HDBRecordValueViewer* CreateRecordInfoViewer(RecordInfoKind kind, HObject* columnFormat);
    // The key of a calendar view from its "DateFID": empty or "CTime"/"MTime" (any case) the
    // record-info date, a field id of inner's fields that field's date; anything else the empty
    // viewer.
    HDBRecordValueViewer* CreateCalendarKeyViewer(HObject* view, HObject* inner);

    // The number of viewers made so far (inner viewers included).
    size_t GetCount() const { return m_viewers.size(); }

    // What the type table's makers receive.
    struct Context {
        HDBField& field;
        HDBField& settingField;
        HObject* columnFormat;
        HDBViewerValueSources& sources;
    };

private:
    HDBViewerValueSources& Sources(int32_t preview);
    HDBRecordValueViewer* Keep(std::unique_ptr<HDBRecordValueViewer> viewer);

    HDBViewerValueSources* m_sources;
    HDBViewerValueSources* m_preview;
    std::vector<std::unique_ptr<HDBRecordValueViewer>> m_viewers;
};
