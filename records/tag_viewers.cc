// The tag viewers and their collections.
#include "records/tag_viewers.h"

#include <cstring>

#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_names.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/views.h"
#include "objstore/created_objects.h"
#include "objstore/record.h"
#include "records/css_names.h"
#include "records/value_viewers.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "tktools/args.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

HResponse& CellOutput() { return GetScript().Output(); }

// An object argument that is not null; null otherwise.
HObject* ObjectArg(HArgs& args, int32_t i) {
    // The count is tested before GetAt, and the type before the cast, so a missing argument, a
    // number or a string from a template gives null.
    if (args.GetCount() <= i) return nullptr;
    const HValue& value = args.GetAt(i);
    return value.GetType() == kValuePointer ? static_cast<HObject*>(value.GetPointer()) : nullptr;
}

// Null without a view: a column made from a plain field list has no format of its own.
HObject* ColumnFormat(HDBView* view, HDBField& field) {
    return view != nullptr ? view->GetFieldFormat(static_cast<int32_t>(field.GetID())) : nullptr;
}

HDBField* RelatedFieldIfRelation(HDBField& field) {
    return field.GetType() == FieldType::kRelation ? field.GetRelatedField() : nullptr;
}

}  // namespace

// ---- Cell writers

const HValue& HDBRecordTagViewer::Call(const char* name, HArgs& args) {
    // The names a template may call, each paired with its method; a name outside the table answers
    // the empty value and writes nothing.
    static constexpr HMethodRow<HDBRecordTagViewer> kMethods[] = {
        {"View", &HDBRecordTagViewer::ViewMethod},
        {"HitConditionFormat", &HDBRecordTagViewer::HitConditionFormatMethod},
        {"FieldID", &HDBRecordTagViewer::FieldIDMethod},
        {"ViewValue", &HDBRecordTagViewer::ViewValueMethod},
        {"SetOpt", &HDBRecordTagViewer::SetOptMethod},
    };
    if (const auto* row = FindRow(kMethods, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBRecordTagViewer::ViewMethod(HArgs& args) {
    HObject* record = ObjectArg(args, 0);
    if (record == nullptr) return HValue::Empty();
    // A second argument that is absent or empty gives the full cell, any other the plain one.
    if (args.GetCount() < 2 || args.GetAt(1).IsEmpty())
        WriteCell(record);
    else
        WriteCellPlain(record);
    return HValue::Empty();
}

const HValue& HDBRecordTagViewer::HitConditionFormatMethod(HArgs& args) {
    HObject* record = ObjectArg(args, 0);
    if (record == nullptr) return HValue::Empty();
    // The answer lives in m_answer, which FieldID and SetOpt use too, so a caller has to take the
    // value before the next of these calls.
    m_answer.Value().SetPointer(HitConditionFormat(record));
    return m_answer.Value();
}

const HValue& HDBRecordTagViewer::FieldIDMethod(HArgs&) { return m_answer(GetFieldID()); }

const HValue& HDBRecordTagViewer::ViewValueMethod(HArgs& args) {
    // Only the value's HTML goes out here, with no td around it and so no class, id or condition
    // format.
    m_viewer.Write(ObjectArg(args, 0));
    return HValue::Empty();
}

const HValue& HDBRecordTagViewer::SetOptMethod(HArgs& args) { return m_answer(m_viewer.Configure(args)); }

void HDBRecordTagViewer::WriteCell(HObject* record) {
    WriteOpenTag(record);
    m_viewer.Write(record);
    // Must come before WriteCloseTag, so that what it adds stays inside the td, and inside the tt
    // when there is one.
    WriteAfterValue(record);
    WriteCloseTag();
    CellOutput().PutPageText("\n");
}

// The tag, class and id are the same as in WriteCell; what differs is the viewer's plain form and
// that WriteAfterValue is left out.
void HDBRecordTagViewer::WriteCellPlain(HObject* record) {
    WriteOpenTag(record);
    m_viewer.WritePlain(record);
    WriteCloseTag();
    CellOutput().PutPageText("\n");
}

HDBConditionFormat* HDBRecordTagViewer::FindConditionFormat(HObject* record) {
    return FindMatchingConditionFormat(GetConditionFormats(), record);
}

HObject* HDBRecordTagViewer::HitConditionFormat(HObject* record) { return FindConditionFormat(record); }

// The class of a matching condition format takes the place of the column's class; the two are not
// combined. The match is made per record, so cells of one column may differ.
HString HDBRecordTagViewer::GetCSSClass(HObject* record) {
    if (HDBConditionFormat* format = FindConditionFormat(record)) return GetConditionCSSClass(*format);
    return GetColumnCSSClass();
}

const HString& HDBRecordTagViewer::GetCSSID(HObject* record) {
    // The id is built from the column's class even when a condition format matches, so a change of
    // format does not change the id. m_id is overwritten by the next call.
    MakeCellID(GetColumnCSSClass(), record, m_id);
    return m_id;
}

void HDBRecordTagViewer::WriteOpenTag(HObject* record) {
    PrintTagOpen("td");
    // Kept in a local because the string_view below points into its text.
    const HString cssClass = GetCSSClass(record);
    PrintAttribute("class", std::string_view(cssClass.GetText(), static_cast<size_t>(cssClass.GetLength())));
    const HString& id = GetCSSID(record);
    PrintAttribute("id", std::string_view(id.GetText(), static_cast<size_t>(id.GetLength())));
    // Has to be written while the td tag is still open, that is before PrintTagClose.
    if (IsNoWrap()) CellOutput().PutPageText(" nowrap");
    PrintTagClose();
    if (IsTeleType()) {
        PrintTagOpen("tt");
        PrintTagClose();
    }
}

void HDBRecordTagViewer::WriteCloseTag() {
    // Closes in the reverse order of WriteOpenTag. IsTeleType must give the same answer in both,
    // or the tt tags would not pair.
    if (IsTeleType()) PrintEndTag("tt");
    PrintEndTag("td");
}

// What is the same for every record of the column (class, wrapping, typewriter face) is worked out
// once here, leaving only the condition formats to be tested per cell. The view may be null; then
// no format is passed on.
HDBRecordInfoTagViewer::HDBRecordInfoTagViewer(HDBRecordValueViewer& viewer, HDBView* view, RecordInfoKind kind)
    : HDBRecordTagViewer(viewer, view),
      m_kind(kind),
      m_columnClass(GetCSSClassName().RecordInfoValue(kind)),
      m_noWrap(ListColumnNoWrap(
          kind == RecordInfoKind::kRNumber || kind == RecordInfoKind::kCTime || kind == RecordInfoKind::kMTime,
          view != nullptr ? view->GetRecordInfoFormat(static_cast<int32_t>(kind)) : nullptr)),
      m_teleType(ListColumnTeleType(kind == RecordInfoKind::kCreater || kind == RecordInfoKind::kModifier)) {}

HValue HDBRecordInfoTagViewer::GetFieldID() {
    static constexpr const char* kNames[] = {"RNumber", "CTime", "Creater", "MTime", "Modifier", "LRCTime"};
    const int32_t k = static_cast<int32_t>(m_kind);
    HValue id;
    // kNames follows the enum's numbers from 1: kind 1 gives "RNumber" and kind 6 "LRCTime". A
    // kind outside 1 to 6 leaves the value empty.
    if (k >= 1 && k <= 6) id.SetString(kNames[k - 1]);
    return id;
}

HString HDBRecordInfoTagViewer::GetConditionCSSClass(HObject& conditionFormat) {
    return GetCSSClassName().RecordInfoValueCondition(m_kind, conditionFormat);
}

HDBConditionFormats* HDBRecordInfoTagViewer::GetConditionFormats() {
    return GetView() != nullptr ? GetView()->GetRecordInfoFormatConditions(static_cast<int32_t>(m_kind)) : nullptr;
}

// m_noWrap and m_teleType are computed from m_displayType, and members are initialised in the
// order the class declares them, so m_displayType must stay declared ahead of both. For a relation
// the display type is worked out with the related field.
HDBRecordValueTagViewer::HDBRecordValueTagViewer(HDBRecordValueViewer& viewer, HDBView* view, HDBField& field)
    : HDBRecordTagViewer(viewer, view),
      m_field(field),
      m_columnClass(GetCSSClassName().RecordValue(field)),
      m_displayType(GetFieldDisplayType(field, RelatedFieldIfRelation(field))),
      m_noWrap(ListColumnNoWrap(IsFixedWidthDisplayType(m_displayType), ColumnFormat(view, field))),
      m_teleType(ListColumnTeleType(m_displayType == static_cast<int32_t>(FieldType::kString) ||
                                    m_displayType == static_cast<int32_t>(FieldType::kText))),
      m_links(field) {}

// A number here, where the record info columns answer a name, so a template can tell the two sorts
// of column apart by the type.
HValue HDBRecordValueTagViewer::GetFieldID() {
    HValue id;
    id.SetLong(static_cast<int32_t>(m_field.GetID()));
    return id;
}

HString HDBRecordValueTagViewer::GetConditionCSSClass(HObject& conditionFormat) {
    return GetCSSClassName().RecordValueCondition(m_field, conditionFormat);
}

HDBConditionFormats* HDBRecordValueTagViewer::GetConditionFormats() {
    return GetView() != nullptr ? GetView()->GetFieldFormatConditions(static_cast<int32_t>(m_field.GetID())) : nullptr;
}

// ---- Collections

void* HDBRecordTagViewers::QueryKind(int32_t kind) {
    // The cast to HCollection has to happen before the pointer becomes void*: with several bases
    // the address of that part may differ from this, and the caller can only cast back to
    // HCollection.
    if (kind == kKindCollection) return static_cast<HCollection*>(this);
    return HObject::QueryKind(kind);
}

void HDBRecordTagViewers::RemoveAll() {
    m_viewers.clear();
    m_position = 0;
}

// The collection is its own iterator with a single position, so a second GetIterator restarts a
// loop already running over it.
HIterator* HDBRecordTagViewers::GetIterator() {
    m_position = 0;
    return this;
}

HObject* HDBRecordTagViewers::Next() {
    if (m_position >= m_viewers.size()) return HIterator::Next();
    // The collection keeps ownership; the pointer is good until RemoveAll, with which each fill
    // begins.
    return m_viewers[m_position++].get();
}

void HDBRecordTagViewers::FillFromFields(HObject* fields, int32_t accessCheck) {
    RemoveAll();
    AddAllFields(fields, accessCheck);
}

void HDBRecordTagViewers::Fill(HDBView& view, int32_t accessCheck, int32_t preview) {
    RemoveAll();
    AddColumns(view, accessCheck, preview);
}

void HDBRecordTagViewers::AddAllFields(HObject* fields, int32_t accessCheck) {
    HCollection* list = AsCollection(fields);
    if (list == nullptr) return;
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();) {
        // An entry that is not a field is passed over. With no view, the columns have neither
        // formats nor condition formats.
        if (auto* field = dynamic_cast<HDBField*>(it->Next())) AddFieldViewer(nullptr, *field, accessCheck, 0);
    }
}

void HDBRecordTagViewers::AddColumns(HDBView& view, int32_t accessCheck, int32_t preview) {
    if (HVector* names = AsVector(view.HTarget::GetObject("RIs"))) {
        static constexpr RecordInfoKind kOrder[] = {RecordInfoKind::kRNumber, RecordInfoKind::kCTime,
                                                    RecordInfoKind::kCreater, RecordInfoKind::kMTime,
                                                    RecordInfoKind::kModifier};
        // Record info columns come before the field columns and in this fixed order, whatever the
        // order in "RIs": a view listing kMTime and then kRNumber shows kRNumber first. Field
        // columns keep the order of "FIDs".
        for (RecordInfoKind kind : kOrder) {
            HValue name;
            name.SetString(ViewRecordInfoName(static_cast<int32_t>(kind)));
            if (names->Contains(name)) AddRecordInfoViewer(&view, kind);
        }
    }
    HVector* ids = AsVector(view.HTarget::GetObject("FIDs"));
    if (ids == nullptr) return;
    HObject* inner = GetOwningInner(&view);
    const int32_t count = ids->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        // An id that no longer finds a field is passed over, and the remaining columns still
        // appear.
        if (HDBField* field = GetFieldById(inner, ids->GetAt(i).AsInt())) AddFieldViewer(&view, *field, accessCheck, preview);
    }
}

void HDBRecordTagViewers::AddRecordInfoViewer(HDBView* view, RecordInfoKind kind) {
    HObject* format = view != nullptr ? view->GetRecordInfoFormat(static_cast<int32_t>(kind)) : nullptr;
    HDBRecordValueViewer* viewer = GetRequestViewerFactory().CreateRecordInfoViewer(kind, format);
    // The tag viewer holds only a reference to the value viewer, which therefore has to outlive
    // it.
    Add(std::make_unique<HDBRecordInfoTagViewer>(*viewer, view, kind));
}

void HDBRecordTagViewers::AddFieldViewer(HDBView* view, HDBField& field, int32_t accessCheck, int32_t preview) {
    // With accessCheck 0 fields are added without asking whether the user may read them.
    if (accessCheck != 0 && !field.IsReadable()) return;
    AddFieldColumn(view, field, preview);
}

void HDBRecordTagViewers::AddFieldColumn(HDBView* view, HDBField& field, int32_t preview) {
    HDBRecordValueViewer* viewer = GetRequestViewerFactory().CreateViewerFollowingRelation(
        field, RelatedFieldIfRelation(field), ColumnFormat(view, field), preview);
    Add(std::make_unique<HDBRecordValueTagViewer>(*viewer, view, field));
}

// Puts the calendar's key column first and then the view's other columns. m_keyKind and m_keyFid
// have to be set before AddColumns, because the two Add methods below compare with them to keep
// the key from appearing twice. With a date field 12 and "FIDs" 5, 12, 7, the columns are 12, 5,
// 7.
void HDBCalendarRecordTagViewers::Fill(HDBView& view, int32_t accessCheck, int32_t preview) {
    RemoveAll();
    HObject* inner = GetOwningInner(&view);
    HDBRecordValueViewer* key = GetRequestViewerFactory().CreateCalendarKeyViewer(&view, inner);
    const HValue dateFid = view.GetDateFID();
    HDBField* field = nullptr;
    m_keyKind = RecordInfoKind::kCTime;
    m_keyFid = 0;
    if (dateFid.IsEmpty()) {
        // CTime, as set above.
    } else if (dateFid.GetType() == kValueString) {
        m_keyKind = GetRecordInfo().Lookup(dateFid.AsString());
    } else {
        // When the id finds no field, field stays null and the key falls back to kCTime.
        field = GetFieldById(inner, dateFid.AsInt());
    }
    if (field != nullptr) {
        // kNone equals none of the kinds AddColumns offers, so with a field as key no record info
        // column is dropped.
        m_keyKind = RecordInfoKind::kNone;
        m_keyFid = static_cast<int32_t>(field->GetID());
        Add(std::make_unique<HDBRecordValueTagViewer>(*key, &view, *field));
    } else {
        Add(std::make_unique<HDBRecordInfoTagViewer>(*key, &view, m_keyKind));
    }
    AddColumns(view, accessCheck, preview);
}

void HDBCalendarRecordTagViewers::AddRecordInfoViewer(HDBView* view, RecordInfoKind kind) {
    if (kind != m_keyKind) HDBRecordTagViewers::AddRecordInfoViewer(view, kind);
}

void HDBCalendarRecordTagViewers::AddFieldViewer(HDBView* view, HDBField& field, int32_t accessCheck, int32_t preview) {
    if (static_cast<int32_t>(field.GetID()) != m_keyFid) HDBRecordTagViewers::AddFieldViewer(view, field, accessCheck, preview);
}

// ---- The request's collections

namespace {

// Both collections in one created object, so that neither is mistaken for the other.
class HDBRequestTagViewers : public HObject {
public:
    HDBRecordTagViewers plain;
    HDBCalendarRecordTagViewers calendar;
};

HDBRequestTagViewers& RequestTagViewers() {
    HCreatedObjects& created = HDBLibraryServices::Require().GetCreatedObjects();
    // Made on first use and then shared, so a later fill in the same request replaces the columns
    // of the earlier one.
    if (auto* both = created.Find<HDBRequestTagViewers>()) return *both;
    return *created.Add(std::make_unique<HDBRequestTagViewers>());
}

}  // namespace

HDBRecordTagViewers& GetRequestTagViewers() { return RequestTagViewers().plain; }
HDBCalendarRecordTagViewers& GetRequestCalendarTagViewers() { return RequestTagViewers().calendar; }

// Chooses and fills one of the two shared collections: every field for an empty id or "all",
// otherwise the columns of the view. Null means there was no field list or no such view, and then
// neither collection is touched. The result is not the caller's to delete.
HObject* FillRequestTagViewers(HObject* inner, const HValue& viewId, int32_t preview, int32_t accessCheck) {
    if (viewId.IsEmpty() || (viewId.GetType() == kValueString && IsName(viewId.AsString(), "all"))) {
        HObject* fields = inner != nullptr ? inner->GetObject("Fields") : nullptr;
        if (AsCollection(fields) == nullptr) return nullptr;
        HDBRecordTagViewers& viewers = GetRequestTagViewers();
        viewers.FillFromFields(fields, accessCheck);
        return &viewers;
    }
    HDBViews* views = GetViews(inner);
    HDBView* view = views != nullptr ? views->GetView(viewId.AsInt()) : nullptr;
    if (view == nullptr) return nullptr;
    // A view of type 2 gets the calendar collection, which adds the key column; other types get
    // the plain one.
    HDBRecordTagViewers& viewers =
        view->GetProperty("Type").AsInt() == 2 ? GetRequestCalendarTagViewers() : GetRequestTagViewers();
    viewers.Fill(*view, accessCheck, preview);
    return &viewers;
}
