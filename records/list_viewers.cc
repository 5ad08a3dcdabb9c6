// The column viewers of record lists and their request-held collections.
#include "records/list_viewers.h"

#include <charconv>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/relations.h"
#include "model/system_users.h"
#include "model/views.h"
#include "objstore/created_objects.h"
#include "objstore/record.h"
#include "records/css_names.h"
#include "records/relation_link.h"
#include "records/value_viewers.h"
#include "script/script.h"
#include "server/cgi_env.h"
#include "server/response_buffer.h"
#include "tktools/args.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"

namespace {

HResponse& ListOutput() { return GetScript().Output(); }

// The record a template passes first: a non-null object value, else null.
HObject* RecordArgument(HArgs& args) {
    if (args.GetCount() < 1) return nullptr;
    const HValue& value = args.GetAt(0);
    // The type is tested before the pointer is read, so a number or text in first position becomes
    // null, which the View methods treat as nothing to write.
    return value.GetType() == kValuePointer ? static_cast<HObject*>(value.GetPointer()) : nullptr;
}

// The columns of a related-record list pass a null view, so null is an ordinary answer here and
// the callers take it as "no format".
HObject* FieldFormat(HDBView* view, HDBField& field) {
    return view != nullptr ? view->GetFieldFormat(static_cast<int32_t>(field.GetID())) : nullptr;
}

HObject* RecordInfoFormat(HDBView* view, RecordInfoKind kind) {
    return view != nullptr ? view->GetRecordInfoFormat(static_cast<int32_t>(kind)) : nullptr;
}

// The field a Relation field shows; null for other types.
HDBField* RelatedFieldOf(HDBField& field) {
    return field.GetType() == FieldType::kRelation ? field.GetRelatedField() : nullptr;
}

bool IsTextDisplayType(int32_t displayType) {
    return displayType == static_cast<int32_t>(FieldType::kString) || displayType == static_cast<int32_t>(FieldType::kText);
}

}  // namespace

// ---- Column rules ----

bool ListColumnNoWrap(bool fixedType, HObject* format) {
    if (!IsNetscape4() && !IsMSIE50()) return false;
    // A fixed-width type is decided before the format is looked at, so "NoWrap" can add the
    // setting to other columns but cannot take it away from these.
    if (fixedType) return true;
    HObject* cell = format != nullptr ? format->GetObject("Cell") : nullptr;
    return cell != nullptr && cell->GetProperty("NoWrap").AsInt() != 0;
}

bool ListColumnTeleType(bool textType) { return textType && IsMac() && IsNetscape4(); }

bool IsFixedWidthDisplayType(int32_t displayType) {
    return FieldTypeTraitsOf(static_cast<FieldType>(displayType)).oneLine;
}

void MakeCellID(const HString& columnClass, HObject* record, HString& out) {
    // Written for every cell of a page: no format parsing.
    char number[16] = {'-'};
    // The number is formatted behind the dash already in the buffer. The longest int32_t,
    // -2147483648, takes 11 characters, 12 with the dash, so the 16 bytes suffice and to_chars
    // cannot run out of room.
    const int32_t rnumber = record != nullptr ? record->GetProperty("RNumber").AsInt() : 0;
    const auto end = std::to_chars(number + 1, number + sizeof number, rnumber).ptr;
    out.Assign(columnClass.GetText(), columnClass.GetLength());
    // The buffer has no terminating zero, so the length goes along: for RNumber 42 it holds "-42",
    // end - number is 3, and a column class "c" gives "c-42".
    out.Append(number, static_cast<int32_t>(end - number));
}

// List order is priority: the walk stops at the first match, and later formats that would match
// too have no effect on the cell. Elements that are not condition formats are passed over.
HDBConditionFormat* FindMatchingConditionFormat(HDBConditionFormats* conditions, HObject* record) {
    HCollection* list = AsCollection(conditions);
    if (list == nullptr) return nullptr;
    for (HIterator* it = list->GetIterator(); it != nullptr && it->HasMore();) {
        auto* format = dynamic_cast<HDBConditionFormat*>(it->Next());
        if (format != nullptr && format->Match(record) != 0) return format;
    }
    return nullptr;
}

HDBListRelationLinks::HDBListRelationLinks(HDBField& field) : m_field(field), m_library(GetLibraryOfObject(&field)) {
    // Looked up once per column, so that Write only walks a ready vector for each cell. Library 0
    // leaves the vector empty, which makes every Write return at its first test.
    if (m_library != 0) ListShownRelations(m_library, field, 0, m_relations);
}

void HDBListRelationLinks::Write(HObject* record) const {
    // The empty vector is tested first, so a column without relations costs no lookup of the
    // template variable.
    if (m_relations.empty() || GetScript().GetValue("LookupLinkPage").AsInt() == 0) return;
    HRecord* values = AsRecord(record);
    // This test stands before any output, so a cell without a value gets neither the line break
    // nor links.
    if (values == nullptr || values->GetValue(static_cast<int32_t>(m_field.GetID())).IsEmpty()) return;
    const int32_t number = record->GetProperty("RNumber").AsInt();
    ListOutput().PutPageText("<br>\n");
    for (HDBFieldRelation* relation : m_relations) {
        WriteRelationLink(m_library, number, *relation);
        ListOutput().PutPageText("&nbsp;");
    }
}

// ---- HDBRecordViewer ----

const HValue& HDBRecordViewer::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBRecordViewer> kRows[] = {{"View", &HDBRecordViewer::ViewMethod}};
    // Names are looked up in this class's own table only. A derived viewer searches its own rows
    // first and calls this method last, so an unknown name ends here as the empty value.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HValue::Empty();
}

const HValue& HDBRecordViewer::ViewMethod(HArgs& args) {
    // The second argument counts by being non-empty; it is not read as a number or a truth value.
    const bool plain = args.GetCount() >= 2 && !args.GetAt(1).IsEmpty();
    View(RecordArgument(args), plain);
    return HValue::Empty();
}

void HDBRecordViewer::View(HObject* record, bool plain) {
    if (record == nullptr) return;
    // The plain form returns before WriteAfterValue, so a field column's relation links appear
    // only with the full form.
    if (plain) return m_valueViewer.WritePlain(record);
    m_valueViewer.Write(record);
    WriteAfterValue(record);
}

// ---- HDBViewRecordViewer ----

const HValue& HDBViewRecordViewer::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBViewRecordViewer> kRows[] = {
        {"ViewCSSClass", &HDBViewRecordViewer::ViewCSSClassMethod},
        {"ViewCSSID", &HDBViewRecordViewer::ViewCSSIDMethod},
        {"IsNoWrap", &HDBViewRecordViewer::IsNoWrapMethod},
        {"IsTeleType", &HDBViewRecordViewer::IsTeleTypeMethod},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HDBRecordViewer::Call(name, args);
}

const HValue& HDBViewRecordViewer::ViewCSSClassMethod(HArgs& args) {
    ViewCSSClass(RecordArgument(args));
    return HValue::Empty();
}

const HValue& HDBViewRecordViewer::ViewCSSIDMethod(HArgs& args) {
    ViewCSSID(RecordArgument(args));
    return HValue::Empty();
}

// The answer lives in a member because the method returns a reference, which has to stay valid
// after the call ends.
const HValue& HDBViewRecordViewer::IsNoWrapMethod(HArgs&) { return m_answer.TrueOrEmpty(IsNoWrap()); }
const HValue& HDBViewRecordViewer::IsTeleTypeMethod(HArgs&) { return m_answer.TrueOrEmpty(IsTeleType()); }

void HDBViewRecordViewer::ViewCSSClass(HObject* record) {
    if (record != nullptr) ListOutput().PutPageText(GetCSSClass(record).GetText());
}

void HDBViewRecordViewer::ViewCSSID(HObject* record) {
    // The null test keeps an id ending in "-0" off the page; GetCSSID itself would build one for a
    // null record.
    if (record != nullptr) ListOutput().PutPageText(GetCSSID(record).GetText());
}

// The choice is made here for both kinds of column; the subclasses supply only the condition
// formats and the two class names through the virtual getters. A column without condition formats
// goes straight to its column class.
const HString& HDBViewRecordViewer::GetCSSClass(HObject* record) {
    HObject* condition = FindConditionFormat(record);
    return condition != nullptr ? GetConditionCSSClass(*condition) : GetColumnCSSClass();
}

const HString& HDBViewRecordViewer::GetCSSID(HObject* record) {
    // Built from the column class and not from GetCSSClass, so a cell's id stays the same whether
    // or not a condition format matches.
    MakeCellID(GetColumnCSSClass(), record, m_id);
    return m_id;
}

// ---- Field and record-info columns ----

HDBViewFieldViewer::HDBViewFieldViewer(HDBRecordValueViewer& valueViewer, HDBView* view, HDBField& field)
    : HDBViewRecordViewer(valueViewer, view),
      m_field(field),
      m_displayType(GetFieldDisplayType(field, RelatedFieldOf(field))),
      m_columnClass(GetCSSClassName().RecordValue(field)),
      m_links(field),
      m_conditions(view != nullptr ? view->GetFieldFormatConditions(static_cast<int32_t>(field.GetID())) : nullptr) {
    // Set in the body and not in the initializer list: both flags are declared before
    // m_displayType, so as initializers they would run first and read it unset.
    m_noWrap = ListColumnNoWrap(IsFixedWidthDisplayType(m_displayType), FieldFormat(view, field));
    m_teleType = ListColumnTeleType(IsTextDisplayType(m_displayType));
}

const HString& HDBViewFieldViewer::GetConditionCSSClass(HObject& conditionFormat) {
    // Kept apart from m_columnClass, which must survive since GetCSSID goes on using it after a
    // condition class was asked for.
    m_conditionClass = GetCSSClassName().RecordValueCondition(m_field, conditionFormat);
    return m_conditionClass;
}

HDBViewRecordInfoViewer::HDBViewRecordInfoViewer(HDBRecordValueViewer& valueViewer, HDBView* view, RecordInfoKind kind)
    : HDBViewRecordViewer(valueViewer, view),
      m_kind(kind),
      m_columnClass(GetCSSClassName().RecordInfoValue(kind)),
      m_conditions(view != nullptr ? view->GetRecordInfoFormatConditions(static_cast<int32_t>(kind)) : nullptr) {
    // For these three kinds the format's "NoWrap" is not consulted; for Creater and Modifier it
    // decides, in the browsers that need the hint.
    const bool fixed = kind == RecordInfoKind::kRNumber || kind == RecordInfoKind::kCTime || kind == RecordInfoKind::kMTime;
    m_noWrap = ListColumnNoWrap(fixed, RecordInfoFormat(view, kind));
    m_teleType = ListColumnTeleType(kind == RecordInfoKind::kCreater || kind == RecordInfoKind::kModifier);
}

const HString& HDBViewRecordInfoViewer::GetConditionCSSClass(HObject& conditionFormat) {
    m_conditionClass = GetCSSClassName().RecordInfoValueCondition(m_kind, conditionFormat);
    return m_conditionClass;
}

// ---- HDBRecordViewers ----

void* HDBRecordViewers::QueryKind(int32_t kind) {
    // The cast comes before the conversion to void*: with several base classes the HCollection
    // part may lie at another address than the object, and a caller can only cast the bare pointer
    // back to the type it was made from.
    return kind == kKindCollection ? static_cast<HCollection*>(this) : nullptr;
}

// Pointers handed out earlier by Next or GetAt are dead after this. The position goes back to 0
// with the columns, so HasMore is false on the emptied collection.
void HDBRecordViewers::RemoveAll() {
    m_viewers.clear();
    m_position = 0;
}

HIterator* HDBRecordViewers::GetIterator() {
    // There is one position per collection, so only one walk can run at a time; a second
    // GetIterator during a loop moves the first loop back to the start as well.
    m_position = 0;
    return this;
}

HObject* HDBRecordViewers::Next() {
    if (m_position >= m_viewers.size()) throw HToolsException(HToolsCode::kUnsupported);
    // The collection keeps ownership; the pointer is valid until the next RemoveAll or fill.
    return m_viewers[m_position++].get();
}

void HDBRecordViewers::Add(std::unique_ptr<HDBRecordViewer> viewer) {
    // Refusing null here is what lets Next and GetAt hand out columns without a null test.
    if (viewer == nullptr) throw HToolsException(HToolsCode::kUnsupported);
    m_viewers.push_back(std::move(viewer));
}

// ---- HDBViewRecordViewers ----

void HDBViewRecordViewers::Fill(HDBView& view, bool accessCheck, int32_t preview) {
    RemoveAll();
    AddColumns(view, accessCheck, preview);
}

void HDBViewRecordViewers::AddColumns(HDBView& view, bool accessCheck, int32_t preview) {
    if (HVector* names = AsVector(view.GetObject("RIs"))) {
        // The loop runs over the kinds and not over the stored names, which fixes the order and
        // drops duplicates: names stored as kind 5, 1, 5 give two columns, 1 then 5. Without a
        // "RIs" vector this part is skipped and the fields still follow.
        for (int32_t kind = 1; kind <= 5; ++kind)
            if (names->Contains(TextValue(ViewRecordInfoName(kind))))
                AddRecordInfoViewer(&view, static_cast<RecordInfoKind>(kind));
    }
    HVector* ids = AsVector(view.GetObject("FIDs"));
    if (ids == nullptr) return;
    HObject* inner = GetOwningInner(&view);
    const int32_t count = ids->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        HDBField* field = GetFieldById(inner, ids->GetAt(i).AsInt());
        // The call is virtual, which is how the category collection drops its category field from
        // the same walk. Ids are not compared with each other, so an id stored twice gives two
        // columns.
        if (field != nullptr) AddFieldViewer(&view, *field, accessCheck, preview);
    }
}

void HDBViewRecordViewers::AddRecordInfoViewer(HDBView* view, RecordInfoKind kind) {
    HDBRecordValueViewer* value = GetRequestViewerFactory().CreateRecordInfoViewer(kind, RecordInfoFormat(view, kind));
    Add(std::make_unique<HDBViewRecordInfoViewer>(*value, view, kind));
}

void HDBViewRecordViewers::AddLookupFieldViewer(HDBView* view, HDBField& field, HDBField& displayField, bool accessCheck,
                                                int32_t preview) {
    if (accessCheck && !displayField.IsReadable()) return;
    // CreateViewer takes the field alone, where AddFieldViewer also hands the factory the field a
    // relation points to. The format and the column class come from field too; displayField serves
    // only the access test.
    HDBRecordValueViewer* value = GetRequestViewerFactory().CreateViewer(field, FieldFormat(view, field), preview);
    Add(std::make_unique<HDBViewFieldViewer>(*value, view, field));
}

void HDBViewRecordViewers::AddFieldViewer(HDBView* view, HDBField& field, bool accessCheck, int32_t preview) {
    // With accessCheck false the field's readability is not asked at all, and the column is added
    // for any user.
    if (accessCheck && !field.IsReadable()) return;
    HDBRecordValueViewer* value = GetRequestViewerFactory().CreateViewerFollowingRelation(
        field, RelatedFieldOf(field), FieldFormat(view, field), preview);
    Add(std::make_unique<HDBViewFieldViewer>(*value, view, field));
}

// ---- HDBCategoryViewRecordViewers ----

HObject* HDBCategoryViewRecordViewers::GetObject(const char* name) {
    static constexpr HObjectRow<HDBCategoryViewRecordViewers> kRows[] = {
        {"CategoryViewer", &HDBCategoryViewRecordViewers::CategoryViewerObject}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HDBViewRecordViewers::GetObject(name);
}

const HValue& HDBCategoryViewRecordViewers::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCategoryViewRecordViewers> kRows[] = {
        {"IsNewCategory", &HDBCategoryViewRecordViewers::IsNewCategoryMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HDBViewRecordViewers::Call(name, args);
}

const HValue& HDBCategoryViewRecordViewers::IsNewCategoryMethod(HArgs& args) {
    return m_answer.TrueOrEmpty(IsNewCategory(RecordArgument(args)));
}

// Each answer depends on the previous call, so records must be asked about once each and in
// display order: categories A, A, B, A answer true, false, true, true. A null or non-record
// argument returns before the state is touched, so the record after it is still compared with the
// one before it.
bool HDBCategoryViewRecordViewers::IsNewCategory(HObject* record) {
    HRecord* values = AsRecord(record);
    if (values == nullptr) return false;
    HValue value = values->GetValue(static_cast<int32_t>(m_categoryFid));
    // The shown name replaces the saved one before both the comparison and the storing below, so
    // two saved names that lead to the same shown name stay in one group.
    if (m_userCategory && value.GetType() == kValueString)
        value = TextValue(HDBUserTable::ShownName(value.GetString()).GetText());
    // Values of different types never meet in one group, whatever their texts compare as.
    const bool same = m_grouped && value.GetType() == m_lastCategory.GetType() && value.Compare(m_lastCategory) == 0;
    // The flag is needed beside the stored value: after a fill m_lastCategory is empty, and a
    // first record with an empty category would otherwise compare equal to it and open no group.
    m_grouped = true;
    m_lastCategory = value;
    return !same;
}

void HDBCategoryViewRecordViewers::Fill(HDBView& view, bool accessCheck, int32_t preview) {
    RemoveAll();
    // The old category state is cleared before the checks that can throw, so a failed fill does
    // not leave the previous view's category viewer or last value behind.
    m_categoryViewer.reset();
    m_categoryFid = 0;
    m_grouped = false;
    m_lastCategory.Clear();
    const HValue categoryFid = view.GetCategoryFID();
    if (categoryFid.IsEmpty()) throw HServerException(HErrorCode::kCategoryFieldMissing);
    if (categoryFid.GetType() == kValueString) throw HServerException(HErrorCode::kCategoryFieldUnfit);
    HDBField* field = GetFieldById(GetOwningInner(&view), categoryFid.AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kCategoryFieldMissing);
    // Must be set before AddColumns, because AddFieldViewer compares each field with it. With
    // "FIDs" 7, 8, 9 and category 8, the columns are 7 and 9.
    m_categoryFid = field->GetID();
    m_userCategory = field->GetType() == FieldType::kUser;
    CreateCategoryViewer(view, *field, preview);
    AddColumns(view, accessCheck, preview);
}

void HDBCategoryViewRecordViewers::AddFieldViewer(HDBView* view, HDBField& field, bool accessCheck, int32_t preview) {
    if (field.GetID() == m_categoryFid) return;
    HDBViewRecordViewers::AddFieldViewer(view, field, accessCheck, preview);
}

void HDBCategoryViewRecordViewers::CreateCategoryViewer(HDBView& view, HDBField& field, int32_t preview) {
    // The category groups the whole list: an unreadable one is an error, never a silent column.
    if (!field.IsReadable()) throw HServerException(HErrorCode::kCategoryFieldUnreadable);
    // The same factory call as for an ordinary field column, so the category value is written with
    // the column's own format and follows a relation like the others.
    HDBRecordValueViewer* value = GetRequestViewerFactory().CreateViewerFollowingRelation(
        field, RelatedFieldOf(field), FieldFormat(&view, field), preview);
    m_categoryViewer = std::make_unique<HDBViewFieldViewer>(*value, &view, field);
}

// ---- HDBRelationRecordViewers ----

void HDBRelationRecordViewers::FillForRelation(int32_t relatedLibrary, int32_t library, int32_t relationId,
                                               bool accessCheck) {
    RemoveAll();
    AddRelationColumns(relatedLibrary, library, relationId, accessCheck);
}

void HDBRelationRecordViewers::AddRelationColumns(int32_t relatedLibrary, int32_t library, int32_t relationId,
                                                  bool accessCheck) {
    // Two libraries are in play: the key field belongs to relatedLibrary, while the relation and
    // its lookup fields belong to library. Field ids must be resolved against the matching one.
    HObject* relatedInner = GetDatabaseInner(relatedLibrary, true);
    HObject* inner = GetDatabaseInner(library, true);
    HDBFieldRelation* relation = GetFieldRelationById(inner, relationId);
    if (relation == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    HDBField* key = GetFieldById(relatedInner, relation->GetProperty("RFID").AsInt());
    if (key == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // The null view means no format and no condition formats, so cells carry the plain column
    // class and no-wrap depends on the field type alone.
    AddFieldViewer(nullptr, *key, accessCheck, 0);
    for (HDBField* member : relation->ListLookupFields()) {
        // This test applies whatever accessCheck says; AddLookupFieldViewer adds its own test only
        // when accessCheck is set.
        if (CanRead(member) == 0) continue;
        HDBField* lookup = GetFieldById(inner, static_cast<int32_t>(member->GetID()));
        HDBField* related = lookup != nullptr ? lookup->GetRelatedField() : nullptr;
        // The order of the two fields matters: related supplies the value and the column class,
        // lookup is the one tested for access. A lookup field that no longer resolves, or has no
        // related field, is left out without an error.
        if (related != nullptr) AddLookupFieldViewer(nullptr, *related, *lookup, accessCheck, 0);
    }
}

// ---- The request's collections ----

namespace {

// Kept in the request's created objects, so the collections die with the request.
class HDBRequestRecordViewers : public HObject {
public:
    // Three separate collections, so filling one for a related-record list leaves the columns of
    // the list or category view on the same page intact.
    HDBViewRecordViewers list;
    HDBCategoryViewRecordViewers category;
    HDBRelationRecordViewers relation;
};

HDBRequestRecordViewers& RequestViewers() {
    HCreatedObjects& created = HDBLibraryServices::Require().GetCreatedObjects();
    // Found by type: the first call in a request adds the object, and later calls get the same
    // one, with the columns of the last fill still in it.
    if (auto* viewers = created.Find<HDBRequestRecordViewers>()) return *viewers;
    return *created.Add(std::make_unique<HDBRequestRecordViewers>());
}

constexpr int32_t kCategoryViewType = 3;

}  // namespace

HDBViewRecordViewers& GetRequestListViewers() { return RequestViewers().list; }
HDBCategoryViewRecordViewers& GetRequestCategoryViewers() { return RequestViewers().category; }
HDBRelationRecordViewers& GetRequestRelationViewers() { return RequestViewers().relation; }

HDBViewRecordViewers& FillRequestViewers(HDBView& view, bool accessCheck, int32_t preview) {
    HDBViewRecordViewers& viewers = view.GetProperty("Type").AsInt() == kCategoryViewType
                                        ? static_cast<HDBViewRecordViewers&>(GetRequestCategoryViewers())
                                        : GetRequestListViewers();
    // Fill is virtual, so the category collection runs its own checks and can throw here. The
    // returned columns last until the next fill of the same collection in this request.
    viewers.Fill(view, accessCheck, preview);
    return viewers;
}
