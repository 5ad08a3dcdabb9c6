// The value viewers: each writes the HTML of one field value of one record to the page output
// of the interpreter's request, by the field's type; and their factory, which picks the viewer
// by type, hands it its value getter and the settings of the field and the view column, and
// owns every viewer it made.
//
// Viewers read values through the value getters of the queries layer; the process's getter
// factory is installed by app/ (kNotWired without one). The notification preview's getter
// factory is a slot declared here, implemented by mail and notification and installed by app/;
// a preview request while it is empty raises kInvalidArgument (101), never falling back to the
// live getters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_codec.h"
#include "model/field_types.h"
#include "objstore/object.h"
#include "query/value_getters.h"
#include "records/number_chain.h"
#include "records/record_value_viewer.h"
#include "tktools/value.h"

class HArgs;
class HDBField;

// The slot of the notification preview's getter factory (the mail layer's subclass of the
// getter factory, which adopts its preview getters).
class HDBPreviewValueGetters {
public:
    // The installed factory, or null.
    static HDBValueGetterFactory* Get() { return s_factory; }
    // The installed factory; HServerException kInvalidArgument when none is installed.
    static HDBValueGetterFactory& Require();
    // Installs the factory (null empties the slot); the caller keeps it alive while installed.
    static void Install(HDBValueGetterFactory* factory) { s_factory = factory; }

private:
    static inline HDBValueGetterFactory* s_factory = nullptr;
};

// The viewer of a field the user may not read, of a relation without a usable related field
// and of a calendar key naming nothing to show: "<br>" for every record.
class HDBEmptyValueViewer : public HDBRecordValueViewer {
public:
    void Write(HObject* record) override;
};

// The viewers of one request, held in the request's created objects (GetRequestViewerFactory)
// and deleted with it; callers never delete a viewer.
class HDBRecordValueViewerFactory : public HObject {
public:
    // getters: the live getter factory (not owned; kept by the process).
    explicit HDBRecordValueViewerFactory(HDBValueGetterFactory& getters) : m_getters(getters) {}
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
    // The viewer of a type: field is read, settingField holds the display settings. A type outside 0-16
    // raises kInvalidArgument; preview nonzero takes the preview's getters (kInvalidArgument
    // while none are installed). A TimeCalc viewer shows the result kind of settingField's
    // definition.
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
        HDBValueGetterFactory& getters;
    };

private:
    HDBValueGetterFactory& Getters(int32_t preview);
    HDBRecordValueViewer* Keep(std::unique_ptr<HDBRecordValueViewer> viewer);

    HDBValueGetterFactory& m_getters;
    std::vector<std::unique_ptr<HDBRecordValueViewer>> m_viewers;
};

// A number field's display settings (decimals, separators, minus mark, unit), read once.
HDBNumberValueFormat RecordNumberFormat(HDBField& field);

// The request's viewer factory, made on first use over the process's getter factory and kept in
// the request's created objects. kNotWired without a system object or a getter factory.
HDBRecordValueViewerFactory& GetRequestViewerFactory();
