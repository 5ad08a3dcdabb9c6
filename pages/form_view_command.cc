// "FormView": a library's form views as the form-view pages and the record pages use them.
#include "pages/form_view_command.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/default_settings.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/form_layout.h"
#include "model/form_views.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "pages/access_settings.h"
#include "pages/condition_format_methods.h"
#include "pages/form_readers.h"
#include "pages/memo_html.h"
#include "records/css_names.h"
#include "records/form_css.h"
#include "server/cgi_env.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// A missing argument is read through the shared empty value. The lookups below take only ids above
// 0, so a 0 read here finds no form view, field or divider.
int32_t FormViewRequestInt(HCGIArgs& request, const char* name) { return ArgumentValue(request, name).AsInt(); }

// Keeps the order RequestColumns gives and drops nothing: a text that is no number still takes a
// place in the list, which is why AddFieldMethod and RemoveFieldMethod skip 0 themselves.
std::vector<int32_t> FormViewArgIds(HCGIArgs& request, const char* name) {
    std::vector<int32_t> ids;
    for (const HValue& value : RequestColumns(request, name)) ids.push_back(value.AsInt());
    return ids;
}

// Callers test for this word before they read the value with AsInt, because "all" stands for a
// layout without a stored form view and has no id.
bool IsAllLayout(const HValue& value) { return IsName(ValueText(value).c_str(), "all"); }

// An item of a form view: a field by its id, or a record-info column by its name ("Creater"
// standing for "Creator" too); kind 0 for a text that names no column.
struct FormViewItem {
    bool field = false;
    int32_t fid = 0;
    int32_t kind = 0;
};

FormViewItem ReadFormViewItem(const HValue& value) {
    FormViewItem item;
    // Template code passes ids as numbers and forms pass them as texts, so both count: 12 and "12"
    // give field true with fid 12, while "RNumber" goes on to the name lookup. The sign and
    // existence of the id are not checked here; ItemField does that.
    if (value.GetType() == kValueLong || IsDigitString(value)) {
        item.field = true;
        item.fid = value.AsInt();
        return item;
    }
    const auto kind = static_cast<int32_t>(GetRecordInfo().Lookup(ValueText(value).c_str()));
    // Keeps the kind only when FormViewRecordInfoName knows it, so a kind other than 0 has a name.
    // RecordInfoSwitchNames relies on this when it builds a string from that name without a null
    // test.
    item.kind = FormViewRecordInfoName(kind) != nullptr ? kind : 0;
    return item;
}

HDBField* ItemField(HObject* inner, const FormViewItem& item) {
    // Null covers four cases at once: a record-info item, an id of 0 or below, no library, and an
    // id the library does not have. Callers that must tell a record-info item from an unknown
    // field look at item.field first.
    return item.field && item.fid > 0 && inner != nullptr ? GetFieldById(inner, item.fid) : nullptr;
}

// The form view of that id in the library's list; null without the list or the form view.
HDBFormView* FindFormView(HObject* inner, int32_t id) {
    HDBFormViews* list = GetFormViews(inner);
    // The test on the id comes before the lookup, so the 0 of a request without "FVID" means no
    // form view and is not searched for.
    return list != nullptr && id > 0 ? list->GetFormView(id) : nullptr;
}

// The form view a layout question names: none for "all" or the empty value.
HDBFormView* NamedFormView(HObject* inner, const HValue& value) {
    // Must come before AsInt: neither the empty value nor "all" is an id, and both mean that no
    // form view's formats apply.
    if (ValueText(value).empty() || IsAllLayout(value)) return nullptr;
    return FindFormView(inner, value.AsInt());
}

// The item's format in the form view; null without either.
HObject* ItemFormat(HDBFormView* formView, HObject* inner, const FormViewItem& item) {
    if (formView == nullptr) return nullptr;
    if (!item.field) return formView->GetRecordInfoFormat(item.kind);
    // The field is looked up in the library first, so an id whose field the library lacks gives
    // null without asking the form view for a format.
    HDBField* field = ItemField(inner, item);
    return field != nullptr ? formView->GetFieldFormat(field->GetID()) : nullptr;
}

// A null object reads as a flag that is off, so callers can pass the result of ItemFormat or
// GetObject without a test of their own.
bool FlagOf(HObject* object, const char* key) { return object != nullptr && object->GetProperty(key).AsInt() != 0; }

// Only these browsers take no wrapping from the style sheet; the others are answered at once.
bool NeedsNoWrapAnswer() { return IsNetscape4() || IsMSIE50(); }

HItemChoiceLookups::Use FormViewUse(int32_t library, int32_t id) {
    HDBFormView* formView = FindFormView(ReadInner(library), id);
    // Missing and denied are kept apart because FormViewLookups carries a separate error code for
    // a form view the user is denied.
    if (formView == nullptr) return HItemChoiceLookups::Use::kMissing;
    return formView->IsDenied() != 0 ? HItemChoiceLookups::Use::kDenied : HItemChoiceLookups::Use::kUsable;
}

// The first form view of the library in list order that the user may use; 0 for none.
int32_t FirstUsableFormView(int32_t library) {
    HDBFormViews* list = GetFormViews(ReadInner(library));
    if (list == nullptr) return 0;
    for (HIterator* walk = list->GetIterator(); walk != nullptr && walk->HasMore();) {
        auto* formView = dynamic_cast<HDBFormView*>(walk->Next());
        // The cast gives null for an entry that is not a form view, and such an entry is passed
        // over like a denied one. The walk stops at the first form view that is not denied.
        if (formView != nullptr && formView->IsDenied() == 0) return static_cast<int32_t>(formView->GetID());
    }
    return 0;
}

HObject* PassedObject(const HValue& value) {
    // Only a value of the pointer type is taken as an object. A number or text gives null, which
    // GetTagClassNameMethod reads as no record or no form view.
    return value.GetType() == kValuePointer ? static_cast<HObject*>(value.GetPointer()) : nullptr;
}

// The form-view format form applied to one item of the form view; 501 for a field the library
// lacks or a text that names no record-info column.
void ApplyItemFormat(HObject* inner, HDBFormView& formView, const HValue& value,
                     HDBFieldLayoutFormatParameter& reader) {
    const FormViewItem item = ReadFormViewItem(value);
    // A text that names no column has kind 0 and falls through to the field lookup. ItemField
    // gives null for it because item.field is false, so it reaches the same throw as an unknown
    // field id.
    if (!item.field && item.kind != 0) {
        formView.ApplyRecordInfoFormat(item.kind, reader);
        return;
    }
    HDBField* field = ItemField(inner, item);
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    formView.ApplyFieldFormat(field->GetID(), reader);
}

// The record-info names of the request argument as the model switches them ("Creater" too).
std::vector<HString> RecordInfoSwitchNames(HCGIArgs& request, const char* name) {
    std::vector<HString> names;
    for (const HValue& value : RequestColumns(request, name)) {
        const FormViewItem item = ReadFormViewItem(value);
        // Digit texts and unknown names are dropped without an error, unlike in ApplyItemFormat.
        // If nothing is left the list is empty, and ModifyMethod then skips the switch altogether.
        if (!item.field && item.kind != 0) names.emplace_back(FormViewRecordInfoName(item.kind));
    }
    return names;
}

}  // namespace

// The single list of the template methods. It is expanded twice, in Call as name and member
// pointer and in MethodNames as names only, so a row added here reaches both and they cannot drift
// apart.
#define FORM_VIEW_METHOD_ROWS(X)                        \
    X("IsNoWrapValue", IsNoWrapValueMethod)             \
    X("IsNoWrapFieldName", IsNoWrapFieldNameMethod)     \
    X("GetTagClassName", GetTagClassNameMethod)         \
    X("CheckFieldLayoutID", CheckFieldLayoutIDMethod)   \
    X("RecordViewCSS", RecordViewCSSMethod)             \
    X("RecordViewPrintCSS", RecordViewPrintCSSMethod)   \
    X("RecordEditCSS", RecordEditCSSMethod)             \
    X("Add", AddMethod)                                 \
    X("Modify", ModifyMethod)                           \
    X("Copy", CopyMethod)                               \
    X("Delete", DeleteMethod)                           \
    X("SetName", SetNameMethod)                         \
    X("MaxCellSize", MaxCellSizeMethod)                 \
    X("IsRightmostField", IsRightmostFieldMethod)       \
    X("AddField", AddFieldMethod)                       \
    X("RemoveField", RemoveFieldMethod)                 \
    X("Format", FormatMethod)                           \
    X("SetFormats", SetFormatsMethod)                   \
    X("SetFormatsFlag", SetFormatsFlagMethod)           \
    X("AddCondFormat", AddCondFormatMethod)             \
    X("ModifyCondFormat", ModifyCondFormatMethod)       \
    X("DeleteCondFormat", DeleteCondFormatMethod)       \
    X("CopyCondFormat", CopyCondFormatMethod)           \
    X("SetAccess", SetAccessMethod)                     \
    X("SetDivider", SetDividerMethod)

#define FORM_VIEW_ROW(name, fn) {name, &HDBFormViewCommand::fn},

const HValue& HDBFormViewCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBFormViewCommand> kRows[] = {FORM_VIEW_METHOD_ROWS(FORM_VIEW_ROW)};
    // A name that is not in the table is left to the base class, which gets the same name and
    // arguments.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBFormViewCommand::MethodNames() {
    static constexpr const char* kNames[] = {FORM_VIEW_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

// Supplies the form-view side of the choice that ChooseItem makes: the rights, the default, the
// fallback and the error codes. The lambdas capture the library id by value because they are
// returned and run after this function has ended.
HItemChoiceLookups HDBFormViewCommand::FormViewLookups(int32_t library) {
    HItemChoiceLookups lookups;
    lookups.canUseAll = [library] { return CanUseFieldLayoutOfDatabase(library) != 0; };
    lookups.use = [library](int32_t id) { return FormViewUse(library, id); };
    // A record page is never run from a preset.
    lookups.presetItem = [](HDBScript&) { return 0; };
    lookups.defaultItem = [library] { return GetDefaultFVID(library); };
    lookups.firstUsable = [library] { return FirstUsableFormView(library); };
    lookups.denied = HErrorCode::kFormLayoutDenied;
    lookups.noneUsable = HErrorCode::kNoUsableFormLayout;
    return lookups;
}

// ---- Condition formats and the format form's flags

const HValue& HDBFormViewCommand::AddCondFormatMethod(HArgs&) {
    // The four condition-format methods share one helper with the other callers of
    // HConditionFormatMethods. The list kind and the argument name "FVID" are what bind it to form
    // views. Add and Copy hand the helper's result back to the template, Modify and Delete answer
    // the empty value.
    return m_answer(HConditionFormatMethods(System(), kFormViewConditionLists, "FVID").Add());
}

const HValue& HDBFormViewCommand::ModifyCondFormatMethod(HArgs& args) {
    // Argument 0 names the condition to change.
    HConditionFormatMethods(System(), kFormViewConditionLists, "FVID").Modify(args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::DeleteCondFormatMethod(HArgs& args) {
    HConditionFormatMethods(System(), kFormViewConditionLists, "FVID").Delete(args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::CopyCondFormatMethod(HArgs& args) {
    return m_answer(HConditionFormatMethods(System(), kFormViewConditionLists, "FVID").Copy(args.GetAt(0).AsInt()));
}

const HValue& HDBFormViewCommand::SetFormatsFlagMethod(HArgs&) {
    // The order matters: the callback below fills applies with eight entries that pair with these
    // names by position. A flag added or moved here needs the same change in that list.
    static constexpr const char* kFlags[] = {"SetComment",   "SetDateTimeFormat", "SetWrap",          "SetFontSize",
                                             "SetFontStyle", "SetFontColor",      "SetFontUnderLine", "SetThumbnail"};
    HObject* inner = ReadInner(FormViewRequestInt(Args(), "DID"));
    WriteFormatFlags(Args(), kFlags, [inner](const HValue& column, std::vector<int32_t>& applies) {
        const FormViewItem item = ReadFormViewItem(column);
        // A record-info item counts as a type: RNumber a number, CTime and MTime date-times,
        // Creator and Modifier strings.
        FieldType type = FieldType::kString;
        // Kept apart from type: a date-time field also has the type kDateTime but leaves stamp
        // false, so the entry for "SetDateTimeFormat" is set for CTime and MTime only.
        bool stamp = false;
        if (item.field) {
            HDBField* field = ItemField(inner, item);
            // A field the library lacks returns false before applies is filled, and so does a
            // record-info kind outside the switch below.
            if (field == nullptr) return false;
            type = field->GetType();
        } else {
            switch (static_cast<RecordInfoKind>(item.kind)) {
                case RecordInfoKind::kRNumber: type = FieldType::kNumber; break;
                case RecordInfoKind::kCTime:
                case RecordInfoKind::kMTime: type = FieldType::kDateTime; stamp = true; break;
                case RecordInfoKind::kCreater:
                case RecordInfoKind::kModifier: break;
                default: return false;
            }
        }
        // Captures type by value, so it has to stay below the branches that settle the type. Moved
        // above them, it would test each item as a string.
        auto is = [type](std::initializer_list<FieldType> types) {
            return std::find(types.begin(), types.end(), type) != types.end();
        };
        using T = FieldType;
        // Each of these two answers serves a pair of flags: fontSize covers size and style,
        // fontColor covers color and underline.
        const bool fontSize = !is({T::kBoolean, T::kImage});
        const bool fontColor = !is({T::kURL, T::kBoolean, T::kFile, T::kImage});
        // A URL field, for example, gives 1, 0, 1, 1, 1, 0, 0, 0: its text has wrap, size and
        // style, but no color or underline of its own. An image field gives 1, 0, 0, 0, 0, 0, 0,
        // 1, and RNumber gives 0, 0, 0, 1, 1, 1, 1, 0.
        applies = {item.field,
                   stamp,
                   !is({T::kNumber, T::kBoolean, T::kDate, T::kTime, T::kDateTime, T::kImage, T::kCalc}),
                   fontSize,
                   fontSize,
                   fontColor,
                   fontColor,
                   is({T::kFile, T::kImage})};
        return true;
    });
    return HValue::Empty();
}

// ---- Layout questions of the record page

const HValue& HDBFormViewCommand::IsNoWrapValueMethod(HArgs& args) {
    // Returns before the library is read, so the other browsers cost no lookup for each cell.
    if (!NeedsNoWrapAnswer()) return HValue::Empty();
    HObject* inner = ReadInner(FormViewRequestInt(Args(), "DID"));
    HDBFormView* formView = NamedFormView(inner, args.GetAt(0));
    const FormViewItem item = ReadFormViewItem(args.GetAt(1));
    // The number and the two times are kept on one line whatever the form view says. Creator and
    // Modifier follow the "NoWrap" flag of their format, and without a form view that flag reads
    // as off.
    if (!item.field) {
        switch (static_cast<RecordInfoKind>(item.kind)) {
            case RecordInfoKind::kRNumber:
            case RecordInfoKind::kCTime:
            case RecordInfoKind::kMTime: return m_answer.TrueOrEmpty(true);
            case RecordInfoKind::kCreater:
            case RecordInfoKind::kModifier:
                return m_answer.TrueOrEmpty(FlagOf(ItemFormat(formView, inner, item), "NoWrap"));
            default: return HValue::Empty();
        }
    }
    HDBField* field = ItemField(inner, item);
    if (field == nullptr) return HValue::Empty();
    // A Relation field is judged by the field it shows, so the related field is passed along; for
    // other types null is passed. A negative result means there is no type to judge by, and the
    // answer is empty.
    const int32_t type = GetFieldDisplayType(*field, field->GetType() == FieldType::kRelation ? field->GetRelatedField() : nullptr);
    if (type < 0) return HValue::Empty();
    // One-line types answer true before the format is looked at, so a form view cannot make them
    // wrap. The form view's flag decides for the remaining types.
    if (FieldTypeTraitsOf(static_cast<FieldType>(type)).oneLine) return m_answer.TrueOrEmpty(true);
    return m_answer.TrueOrEmpty(FlagOf(ItemFormat(formView, inner, item), "NoWrap"));
}

const HValue& HDBFormViewCommand::IsNoWrapFieldNameMethod(HArgs& args) {
    if (!NeedsNoWrapAnswer()) return HValue::Empty();
    const HValue& named = args.GetAt(0);
    // Without a form view field names are not wrapped. This differs from IsNoWrapValueMethod,
    // where a value of a type that can wrap then gets the empty answer.
    if (ValueText(named).empty() || IsAllLayout(named)) return m_answer.TrueOrEmpty(true);
    HObject* inner = ReadInner(FormViewRequestInt(Args(), "DID"));
    HObject* format = ItemFormat(NamedFormView(inner, named), inner, ReadFormViewItem(args.GetAt(1)));
    // The flag of the name lies in the nested "FieldName" object of the format; the "NoWrap" on
    // the format itself belongs to the value.
    return m_answer.TrueOrEmpty(format != nullptr && FlagOf(format->GetObject("FieldName"), "NoWrap"));
}

const HValue& HDBFormViewCommand::GetTagClassNameMethod(HArgs& args) {
    HObject* record = PassedObject(args.GetAt(0));
    if (record == nullptr) return HValue::Empty();
    // The library is taken from the record passed in, not from "DID", so the class name fits the
    // record's own library.
    HObject* inner = GetOwningInner(record);
    const FormViewItem item = ReadFormViewItem(args.GetAt(1));
    HDBField* field = ItemField(inner, item);
    const HDBCSSClassName& names = GetCSSClassName();
    const auto kind = static_cast<RecordInfoKind>(item.kind);
    // The form view in argument 2 is optional. Without it, or with an object of another class, the
    // conditions are skipped and the plain class name below is answered.
    if (auto* formView = dynamic_cast<HDBFormView*>(PassedObject(args.GetAt(2)))) {
        HDBConditionFormats* conditions = nullptr;
        if (!item.field)
            conditions = formView->GetRecordInfoFormatConditions(item.kind);
        else if (field != nullptr)
            conditions = formView->GetFieldFormatConditions(field->GetID());
        for (HIterator* walk = conditions != nullptr ? conditions->GetIterator() : nullptr; walk != nullptr && walk->HasMore();) {
            auto* condition = dynamic_cast<HDBConditionFormat*>(walk->Next());
            // The first condition in list order that matches the record decides, and later ones
            // are not tested. Changing the order of the list therefore changes the class a value
            // gets.
            if (condition == nullptr || condition->Match(record) == 0) continue;
            // A null field can only mean a record-info item here: for a field the library lacks
            // conditions stayed null and the loop was never entered.
            const HString name = field != nullptr ? names.RecordValueCondition(*field, *condition)
                                                  : names.RecordInfoValueCondition(kind, *condition);
            return m_answer(name.GetText());
        }
    }
    // Reached when no condition matched. A kind without a class name gives the empty value, not an
    // empty text.
    if (!item.field) {
        const HString name = names.RecordInfoValue(kind);
        return name.GetLength() == 0 ? HValue::Empty() : m_answer(name.GetText());
    }
    if (field == nullptr) return HValue::Empty();
    return m_answer(names.RecordValue(*field).GetText());
}

const HValue& HDBFormViewCommand::CheckFieldLayoutIDMethod(HArgs& args) {
    const int32_t library = FormViewRequestInt(Args(), "DID");
    const int32_t chosen = ChooseItem(library, args.GetAt(0), HValue::Empty(), FormViewLookups(library));
    // kAllItems is the marker of the choice, not an id. It is turned into the word that
    // IsAllLayout recognises, so a page can pass this answer straight back to the layout methods.
    if (chosen == kAllItems) return m_answer("all");
    return m_answer(chosen);
}

// ---- Style rules of one item

namespace {

// The form view "FVID" of library "DID" that the style rules are written over; null for none.
HDBFormView* StyledFormView(HCGIArgs& request, HObject* inner) {
    return FindFormView(inner, FormViewRequestInt(request, "FVID"));
}

// The record-page rules of the item: a record-info column's or a known field's.
void WriteRecordViewItem(HDBRecordViewCSSViewer& viewer, HObject* inner, const HValue& value) {
    const FormViewItem item = ReadFormViewItem(value);
    // An unknown field id writes nothing and raises nothing, so one removed field does not stop
    // the rest of the style sheet.
    if (!item.field) {
        viewer.WriteRecordInfoRules(static_cast<RecordInfoKind>(item.kind));
    } else if (HDBField* field = ItemField(inner, item)) {
        viewer.WriteFieldRules(*field);
    }
}

}  // namespace

// The viewer writes its rules to the response itself, so the method answers the empty value. The
// library and form view come from the request, the item from argument 1; argument 0 is not read.
const HValue& HDBFormViewCommand::RecordViewCSSMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HObject* inner = ReadInner(FormViewRequestInt(request, "DID"));
    HDBRecordViewCSSViewer viewer(System().GetRequest().GetResponse(), StyledFormView(request, inner));
    WriteRecordViewItem(viewer, inner, args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::RecordViewPrintCSSMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HObject* inner = ReadInner(FormViewRequestInt(request, "DID"));
    // Works as RecordViewCSSMethod does, with three more numbers from arguments 2 to 4 handed to
    // the print viewer.
    HDBRecordViewPrintCSSViewer viewer(System().GetRequest().GetResponse(), StyledFormView(request, inner),
                                       args.GetAt(2).AsInt(), args.GetAt(3).AsInt(), args.GetAt(4).AsInt());
    WriteRecordViewItem(viewer, inner, args.GetAt(1));
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::RecordEditCSSMethod(HArgs& args) {
    HCGIArgs& request = Args();
    HObject* inner = ReadInner(FormViewRequestInt(request, "DID"));
    // Only fields have edit rules here: a record-info name gives a null field, just as an unknown
    // id does, and nothing is written.
    HDBField* field = ItemField(inner, ReadFormViewItem(args.GetAt(1)));
    if (field != nullptr)
        HDBRecordEditCSSViewer(System().GetRequest().GetResponse(), StyledFormView(request, inner)).WriteFieldRules(*field);
    return HValue::Empty();
}

// ---- Form views and their entries

const HValue& HDBFormViewCommand::AddMethod(HArgs&) {
    HCGIArgs& request = Args();
    return m_answer(
        CreateFormView(FormViewRequestInt(request, "DID"), ValueText(ArgumentValue(request, "Name")).c_str()));
}

const HValue& HDBFormViewCommand::ModifyMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = FormViewRequestInt(request, "DID"), formViewId = FormViewRequestInt(request, "FVID");
    std::vector<HValue> entries;
    // "AID" values of "5", "d" and "8" become the number 5, the text "d" and the number 8, in the
    // order of the request, which is the order handed to SetFormViewFieldList.
    for (const HValue& value : RequestColumns(request, "AID")) {
        // The form sends texts: an id is stored as a number, "d" asks for a new divider.
        if (IsDigitString(value))
            entries.push_back(LongValue(value.AsInt()));
        else
            entries.push_back(value);
    }
    // The entries are stored first and the switches and side-by-side fields follow, so those steps
    // work on the new list. The call is made even when the request has no "AID"; the list passed
    // is then empty.
    SetFormViewFieldList(library, formViewId, entries);
    const std::vector<HString> shown = RecordInfoSwitchNames(request, "AItem");
    if (!shown.empty()) ShowFormViewRecordInfo(library, formViewId, shown);
    // Hiding runs after showing, so a name sent in both "AItem" and "RItem" is hidden last.
    const std::vector<HString> hidden = RecordInfoSwitchNames(request, "RItem");
    if (!hidden.empty()) HideFormViewRecordInfo(library, formViewId, hidden);
    // With entries but no "Appose" argument an empty list is still passed on. Only a form without
    // entries skips this step.
    if (!entries.empty()) SetFormViewApposedFields(library, formViewId, FormViewArgIds(request, "Appose"));
    // The calls above take ids and do their own lookup. The library and form view are fetched for
    // writing only now, for the layout, which is set directly on the object.
    HObject* inner = WriteInner(library);
    HDBFormView* formView = GetFormViewOrThrow(inner, formViewId);
    StampMTime(inner);
    formView->SetLayout(FormViewRequestInt(request, "Layout"));
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::CopyMethod(HArgs&) {
    HCGIArgs& request = Args();
    return m_answer(CopyFormViewById(FormViewRequestInt(request, "DID"), FormViewRequestInt(request, "FVID")));
}

const HValue& HDBFormViewCommand::DeleteMethod(HArgs&) {
    HCGIArgs& request = Args();
    DeleteFormView(FormViewRequestInt(request, "DID"), FormViewRequestInt(request, "FVID"));
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::SetNameMethod(HArgs&) {
    HCGIArgs& request = Args();
    RenameFormView(FormViewRequestInt(request, "DID"), FormViewRequestInt(request, "FVID"),
                   ValueText(ArgumentValue(request, "Name")).c_str());
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::MaxCellSizeMethod(HArgs& args) {
    // The layout "all" has no stored form view to count columns in, so its answer is fixed at 2.
    // The test comes first because the word cannot be read as an id.
    if (IsAllLayout(args.GetAt(1))) return m_answer(2);
    return m_answer(FormViewColumnCount(args.GetAt(0).AsInt(), args.GetAt(1).AsInt()));
}

const HValue& HDBFormViewCommand::IsRightmostFieldMethod(HArgs& args) {
    // In the layout "all" every field ends its row, so the remaining arguments are not read.
    // Otherwise they are the library, the field, the form view and a flag passed on as a boolean.
    if (IsAllLayout(args.GetAt(2))) return m_answer.TrueOrEmpty(true);
    return m_answer.TrueOrEmpty(FormViewFieldEndsRow(args.GetAt(0).AsInt(), static_cast<uint32_t>(args.GetAt(1).AsInt()),
                                                     args.GetAt(2).AsInt(), args.GetAt(3).AsInt() != 0) != 0);
}

const HValue& HDBFormViewCommand::AddFieldMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = FormViewRequestInt(request, "DID"), fid = FormViewRequestInt(request, "FID");
    // The same field goes to each form view named in "AFVID", one call for each. A 0, as from an
    // empty choice in the form, names no form view and is skipped.
    for (int32_t formViewId : FormViewArgIds(request, "AFVID"))
        if (formViewId != 0) AddFormViewFields(library, formViewId, {fid});
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::RemoveFieldMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = FormViewRequestInt(request, "DID"), fid = FormViewRequestInt(request, "FID");
    // The counterpart of AddFieldMethod, with the form views taken from "RFVID".
    for (int32_t formViewId : FormViewArgIds(request, "RFVID"))
        if (formViewId != 0) RemoveFormViewFields(library, formViewId, {fid});
    return HValue::Empty();
}

// ---- Formats, rights and dividers

const HValue& HDBFormViewCommand::FormatMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(FormViewRequestInt(request, "DID"));
    // The form view is looked up before the library is stamped, so an id that does not exist
    // raises without changing the modification time.
    HDBFormView* formView = GetFormViewOrThrow(inner, FormViewRequestInt(request, "FVID"));
    StampMTime(inner);
    // The reader holds only a reference to the request and reads each argument when the model asks
    // for it, so it must not outlive this call.
    HDBTolvaFieldLayoutFormatParameter reader(request);
    ApplyItemFormat(inner, *formView, ArgumentValue(request, "FID"), reader);
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::SetFormatsMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(FormViewRequestInt(request, "DID"));
    HDBFormView* formView = GetFormViewOrThrow(inner, FormViewRequestInt(request, "FVID"));
    StampMTime(inner);
    HDBTolvaFieldLayoutFormatParameter reader(request);
    // One reader serves all items because it keeps no state between them: each item gets the same
    // settings from the same form. A value that raises 501 ends the loop at that item.
    for (const HValue& value : RequestColumns(request, "FIDS")) ApplyItemFormat(inner, *formView, value, reader);
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::SetAccessMethod(HArgs&) {
    SetObjectsAccess(Args(), HAccessObjectKind::kFormView);
    return HValue::Empty();
}

const HValue& HDBFormViewCommand::SetDividerMethod(HArgs&) {
    HCGIArgs& request = Args();
    HObject* inner = WriteInner(FormViewRequestInt(request, "DID"));
    HDBFormView* formView = GetFormViewOrThrow(inner, FormViewRequestInt(request, "FVID"));
    const int32_t id = FormViewRequestInt(request, "FID");
    // An id of 0 or below is not searched for and ends in the same 501 as an id without a divider.
    HObject* divider = id > 0 ? formView->GetDividers()->GetByID(id) : nullptr;
    if (divider == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const std::string memo = ValueText(ArgumentValue(request, "Memo"));
    // The memo check and the HTML filter both run before the stamp and the write, so an error
    // raised by either leaves the divider and the modification time as they were.
    CheckWholeText(memo.c_str(), true);
    // The record page writes the memo as it is stored: only what the HTML filter gives back is.
    const std::optional<std::string> html = FilteredMemoHtml(request);
    StampMTime(inner);
    // The plain memo is stored in any case. A null HTML pointer tells SetDivider that the filter
    // gave nothing back, which is different from an empty HTML text.
    HDBDividers::SetDivider(divider, FormViewRequestInt(request, "DividerType"), memo.c_str(),
                            html ? html->c_str() : nullptr);
    return HValue::Empty();
}
