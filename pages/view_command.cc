// "View": a library's views as the view pages, the list pages and the calendar pages use them.
#include "pages/view_command.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "model/access.h"
#include "model/calendar_arrays.h"
#include "model/default_settings.h"
#include "model/field_codec.h"
#include "model/field_formats.h"
#include "model/field_types.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/presets.h"
#include "model/record_indexes.h"
#include "model/view_column_formats.h"
#include "model/views.h"
#include "pages/access_settings.h"
#include "pages/condition_format_methods.h"
#include "pages/form_readers.h"
#include "records/list_css.h"
#include "server/cgi_args.h"
#include "server/cgi_env.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

// The lenient lookup: null when the library has no views, when id is 0 or negative, or when no
// view has it. ExistingView is the form that raises instead.
HDBView* FindView(HObject* inner, int32_t id) {
    HDBViews* views = GetViews(inner);
    return views != nullptr && id > 0 ? views->GetView(id) : nullptr;
}

// The view belongs to the inner object passed in, so a caller that means to change it must pass
// one from WriteInner, as the calendar and category methods do.
HDBView* ExistingView(HObject* inner, int32_t id) {
    HDBView* view = FindView(inner, id);
    if (view == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return view;
}

// The view's own test decides: with raise, a category view without a usable category field
// says why (13755, 13756), a missing form view or date field is 501.
HItemChoiceLookups::Use ViewUse(int32_t library, int32_t id, bool raise) {
    // An id without a view answers kMissing whatever raise says; raise only reaches the view's own
    // test, whose exception then passes through to the caller.
    HDBView* view = FindView(ReadInner(library), id);
    if (view == nullptr) return HItemChoiceLookups::Use::kMissing;
    return view->IsUnusable(raise) != 0 ? HItemChoiceLookups::Use::kDenied : HItemChoiceLookups::Use::kUsable;
}

// Walks the views in the iterator's order and answers the first one that passes its own test, or 0
// when there is none. The test runs without raise, so an unusable view is stepped over instead of
// ending the search with its error.
int32_t FirstUsableView(int32_t library) {
    HDBViews* views = GetViews(ReadInner(library));
    if (views == nullptr) return 0;
    // The loop has no step of its own because Next in the body advances the walk. An entry that is
    // no HDBView turns null in the cast and is skipped.
    for (HIterator* walk = views->GetIterator(); walk != nullptr && walk->HasMore();) {
        auto* view = dynamic_cast<HDBView*>(walk->Next());
        if (view != nullptr && view->IsUnusable(false) == 0) return static_cast<int32_t>(view->GetID());
    }
    return 0;
}

// The column as a view stores it: a field id of the library, or the view's name of a
// record-info column ("Creater" also for "Creator", any letter case). 501 for anything else.
HValue StoredViewColumn(HObject* inner, const HValue& given) {
    // After ColumnValue the value's type tells the two kinds apart: a long is a field id and must
    // exist in this library, and everything else is looked up as a record-info name.
    const HValue column = ColumnValue(given);
    if (column.GetType() == kValueLong) {
        if (GetFieldById(inner, column.AsInt()) == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        return column;
    }
    // Going from name to number and back to the view's name gives one stored spelling for all
    // accepted ones. A null name means the text is no column that a view can hold.
    const char* name = ViewRecordInfoName(static_cast<int32_t>(GetRecordInfo().Lookup(ValueText(column).c_str())));
    if (name == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return TextValue(name);
}

// Resolves every column of the repeated argument before answering, so one bad column raises while
// the caller has not yet written anything.
std::vector<HValue> StoredViewColumns(HObject* inner, HCGIArgs& args, const char* name) {
    std::vector<HValue> columns = RequestColumns(args, name);
    for (HValue& column : columns) column = StoredViewColumn(inner, column);
    return columns;
}

// The view of a style sheet: none when it does not exist.
HDBView* StyleView(HObject* inner, const HValue& id) { return FindView(inner, id.AsInt()); }

// The date a calendar array starts from: the 1st of the request's month when empty, a date
// value's day, or a text that must be a date (10401).
HDate CalendarArrayDate(const HValue& given, const HDate& today) {
    // Empty comes in two forms here, a value without content and a text of length 0. Both select
    // the current month: on 17 May the array starts at 1 May.
    if (given.IsEmpty() || (given.GetType() == kValueString && ValueText(given).empty())) {
        HDate first{};
        first.Set(today.year, today.month, 1);
        return first;
    }
    // A value that is not a text is taken as a date directly; just texts go through the parser and
    // can raise 10401.
    if (given.GetType() != kValueString) return given.AsDate();
    HDate date{};
    if (!ParseDate(ValueText(given).c_str(), date)) throw HServerException(HErrorCode::kInvalidDate);
    return date;
}

// A query argument: a number names a stored query, an empty value or a text none.
int32_t CalendarQuery(const HValue& given) {
    // Both number types count as a query number, a double being cut to an integer. Everything else
    // gives 0, which stands for no stored query.
    const HValue query = ColumnValue(given);
    return query.GetType() == kValueLong || query.GetType() == kValueDouble ? query.AsInt() : 0;
}

// A year or month of the calendar form: the request's when empty; otherwise digits within
// [low, high], else 10401.
int32_t CalendarFormPart(const HValue& given, int32_t requestPart, int32_t low, int32_t high) {
    // The request's own part is answered without the range test, which is meant for typed input
    // only.
    if (ValueText(given).empty()) return requestPart;
    const int32_t part = given.AsInt();
    // The digit test is needed beside the range, since the number alone does not show what else
    // the text held. With the month's range 1 to 12, "4" passes, while "0" and "13" raise 10401.
    if (!IsDigitString(given) || part < low || part > high) throw HServerException(HErrorCode::kInvalidDate);
    return part;
}

// The date key of a calendar view from "DateFieldID": "CTime", "MTime" or a field of the
// library; 501 for anything else, also for nothing.
HValue CalendarDateKey(HObject* inner, const HValue& given) {
    // Emptiness is tested on the raw value first, so a missing date field is refused before any
    // column lookup.
    if (ValueText(given).empty()) throw HServerException(HErrorCode::kObjectMissing);
    const HValue key = StoredViewColumn(inner, given);
    // StoredViewColumn accepts every record-info column of a view, but a calendar needs a time.
    // "Creator" resolves there to a valid column and is still refused here.
    if (key.GetType() == kValueString && !IsName(key.GetString(), "CTime") && !IsName(key.GetString(), "MTime"))
        throw HServerException(HErrorCode::kObjectMissing);
    return key;
}

}  // namespace

// Turns a view's stored start word into a date relative to today. GetStartDate uses it to show the
// calendar and SetCalendarView to check the month count before storing, so both work from the same
// start. A null word counts as empty and gives the 1st of the current month.
HDate CalendarStartDate(const char* startMonth, const HDate& startPos, const HDate& today) {
    HDate first{};
    first.Set(today.year, today.month, 1);
    const char* word = startMonth != nullptr ? startMonth : "";
    // Only this word looks at startPos. A position that is no valid date falls back to the 1st of
    // the current month, so the caller still gets a usable start.
    if (IsName(word, "pos")) return startPos.IsValidDate() ? startPos : first;
    if (*word == '\0') return first;
    // Signed month steps from the current month. With today 10 February 2024, "before3" goes from
    // 1 February back to 1 November 2023, and "after2" forward to 1 April 2024.
    static constexpr struct {
        const char* word;
        int32_t months;
    } kSteps[] = {{"lastmonth", -1}, {"before2", -2}, {"before3", -3},
                  {"nextmonth", 1},  {"after2", 2},   {"after3", 3}};
    for (const auto& step : kSteps) {
        if (!IsName(word, step.word)) continue;
        // The sign of the step lets just one of the two loops run. Stepping from the 1st keeps the
        // day valid throughout, as every month has one.
        for (int32_t i = 0; i < step.months; ++i) first.AddMonth(1);
        for (int32_t i = 0; i > step.months; --i) first.SubtractMonth(1);
        return first;
    }
    // A word that is not in the table starts at today itself, not at the 1st of the month.
    return today;
}

// The one list of this page object's methods. It is expanded twice, into the dispatch table of
// Call and the names of MethodNames, so the two cannot differ in content or order. A new method
// needs a row here and its member function in the class.
#define VIEW_METHOD_ROWS(X)                                        \
    X("CheckViewID", CheckViewIDMethod)                            \
    X("IsNoWrapFieldName", IsNoWrapFieldNameMethod)                \
    X("RecordListCSS", RecordListCSSMethod)                        \
    X("RecordListPrintCSS", RecordListPrintCSSMethod)              \
    X("CategoryFieldCSS", CategoryFieldCSSMethod)                  \
    X("CategoryFieldPrintCSS", CategoryFieldPrintCSSMethod)        \
    X("Add", AddMethod)                                            \
    X("Modify", ModifyMethod)                                      \
    X("Copy", CopyMethod)                                          \
    X("SetName", SetNameMethod)                                    \
    X("Delete", DeleteMethod)                                      \
    X("Format", FormatMethod)                                      \
    X("SetAccess", SetAccessMethod)                                \
    X("AddField", AddFieldMethod)                                  \
    X("RemoveField", RemoveFieldMethod)                            \
    X("AddCondFormat", AddCondFormatMethod)                        \
    X("ModifyCondFormat", ModifyCondFormatMethod)                  \
    X("DeleteCondFormat", DeleteCondFormatMethod)                  \
    X("CopyCondFormat", CopyCondFormatMethod)                      \
    X("SetFormatsFlag", SetFormatsFlagMethod)                      \
    X("SetFormats", SetFormatsMethod)                              \
    X("GetStartDate", GetStartDateMethod)                          \
    X("GetCalendarRecordIDArray", GetCalendarRecordIDArrayMethod)  \
    X("GetCalendarListRecordIDArray", GetCalendarListRecordIDArrayMethod) \
    X("SetCalendarView", SetCalendarViewMethod)                    \
    X("SetCategoryView", SetCategoryViewMethod)                    \
    X("IsEnableCategoryField", IsEnableCategoryFieldMethod)        \
    X("ExistEnableCategoryField", ExistEnableCategoryFieldMethod)  \
    X("InlineStyle", InlineStyleMethod)

#define VIEW_ROW(name, fn) {name, &HDBViewCommand::fn},

const HValue& HDBViewCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBViewCommand> kRows[] = {VIEW_METHOD_ROWS(VIEW_ROW)};
    // A name without a row is passed on to HObject::Call, so the base object decides what an
    // unknown method answers.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBViewCommand::MethodNames() {
    static constexpr const char* kNames[] = {VIEW_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

HResponse& HDBViewCommand::Response() { return System().GetRequest().GetResponse(); }

// The library comes from the request's "DID" and not from the call's arguments, which is why the
// argument positions in the methods below start with the view, the query or the field.
int32_t HDBViewCommand::Library() { return ArgumentValue(Args(), "DID").AsInt(); }

// Fills in what the shared ChooseItem needs to know about views: whether all may be shown at once,
// whether one view is usable, which is preset, default or first, and which errors to raise. The
// functions hold library by value, so they stay valid after this method has returned.
HItemChoiceLookups HDBViewCommand::ViewLookups(int32_t library) {
    HItemChoiceLookups lookups;
    lookups.canUseAll = [library] { return CanUseViewsOfDatabase(library) != 0; };
    // Raise is on here, so a view that fails its test can explain itself with its own error rather
    // than the general one below.
    lookups.use = [library](int32_t id) { return ViewUse(library, id, true); };
    lookups.presetItem = [](HDBScript& preset) { return preset.GetView(); };
    // A default that cannot be used is passed over in silence, never explained.
    lookups.defaultItem = [library] {
        // A default of 0 means none is set. One that names a deleted view gives kMissing and one
        // that fails its test kDenied; both become 0, so the choice goes on as if no default
        // existed.
        const int32_t id = GetDefaultVID(library);
        return id != 0 && ViewUse(library, id, false) == HItemChoiceLookups::Use::kUsable ? id : 0;
    };
    lookups.firstUsable = [library] { return FirstUsableView(library); };
    lookups.denied = HErrorCode::kViewDenied;
    lookups.noneUsable = HErrorCode::kNoUsableView;
    return lookups;
}

// ---- Which view a list page shows

const HValue& HDBViewCommand::CheckViewIDMethod(HArgs& args) {
    const int32_t library = Library();
    const int32_t chosen = ChooseItem(library, args.GetAt(0), args.GetAt(1), ViewLookups(library));
    // kAllItems is a marker and no view id, so it has to be turned into the word before the number
    // is answered. IsNoWrapFieldName accepts the same word "all" in place of a view.
    if (chosen == kAllItems) return m_answer("all");
    return m_answer(chosen);
}

const HValue& HDBViewCommand::IsNoWrapFieldNameMethod(HArgs& args) {
    // Only these browsers cannot take the setting from the style sheet.
    if (!IsNetscape4() && !IsMSIE50()) return HValue::Empty();
    const std::string asked = ValueText(args.GetAt(0));
    // Without a single view there is no column format to ask, so the answer is the default, no
    // wrapping. A view or a field that no longer exists is treated the same way below.
    if (asked.empty() || IsName(asked.c_str(), "all")) return m_answer.TrueOrEmpty(true);
    HObject* inner = ReadInner(Library());
    HDBView* view = FindView(inner, args.GetAt(0).AsInt());
    if (view == nullptr) return m_answer.TrueOrEmpty(true);
    const HValue column = ColumnValue(args.GetAt(1));
    HObject* format = nullptr;
    // Fields and record-info columns keep their formats in separate places of the view: a field is
    // found by its id, a record-info column by the number its name looks up to.
    if (column.GetType() == kValueLong) {
        if (GetFieldById(inner, column.AsInt()) == nullptr) return m_answer.TrueOrEmpty(true);
        format = view->GetFieldFormat(column.AsInt());
    } else {
        format = view->GetRecordInfoFormat(static_cast<int32_t>(GetRecordInfo().Lookup(ValueText(column).c_str())));
    }
    HObject* fieldName = format != nullptr ? format->GetObject("FieldName") : nullptr;
    // No wrapping is the default at this last step too: a column without a format, or with a
    // format that has no "FieldName" part, answers true. Only a stored "NoWrap" of 0 answers
    // empty.
    return m_answer.TrueOrEmpty(fieldName == nullptr || fieldName->GetProperty("NoWrap").AsInt() != 0);
}

// ---- Style rules of one column

const HValue& HDBViewCommand::RecordListCSSMethod(HArgs& args) {
    // The rules go straight into the response at the point where the page makes the call, and the
    // method itself answers empty. The view may be null here, as StyleView does not raise for an
    // unknown id; the viewer gets that null as it is.
    HObject* inner = ReadInner(Library());
    HDBRecordListCSSViewer(Response()).WriteColumnRules(inner, StyleView(inner, args.GetAt(0)),
                                                        ColumnValue(args.GetAt(1)), args.GetAt(2).AsInt() != 0);
    return HValue::Empty();
}

const HValue& HDBViewCommand::RecordListPrintCSSMethod(HArgs& args) {
    // The print form hands three more numbers, s2 to s4, to the viewer's constructor. The switch
    // that RecordListCSS takes from s2 is fixed to false here, so s2 means different things in the
    // two methods.
    HObject* inner = ReadInner(Library());
    HDBRecordListPrintCSSViewer(Response(), args.GetAt(2).AsInt(), args.GetAt(3).AsInt(), args.GetAt(4).AsInt())
        .WriteColumnRules(inner, StyleView(inner, args.GetAt(0)), ColumnValue(args.GetAt(1)), false);
    return HValue::Empty();
}

const HValue& HDBViewCommand::CategoryFieldCSSMethod(HArgs& args) {
    // Takes just the view s0 and the column s1; further arguments are not read.
    HObject* inner = ReadInner(Library());
    HDBCategoryFieldCSSViewer(Response()).WriteColumnRules(inner, StyleView(inner, args.GetAt(0)),
                                                           ColumnValue(args.GetAt(1)), false);
    return HValue::Empty();
}

const HValue& HDBViewCommand::CategoryFieldPrintCSSMethod(HArgs& args) {
    // Same argument layout as RecordListPrintCSS, so a print page can pass the same five values to
    // either method.
    HObject* inner = ReadInner(Library());
    HDBCategoryFieldPrintCSSViewer(Response(), args.GetAt(2).AsInt(), args.GetAt(3).AsInt(), args.GetAt(4).AsInt())
        .WriteColumnRules(inner, StyleView(inner, args.GetAt(0)), ColumnValue(args.GetAt(1)), false);
    return HValue::Empty();
}

const HValue& HDBViewCommand::InlineStyleMethod(HArgs& args) {
    // Writes one part of a column's style, chosen by s2, instead of the whole rules. The arguments
    // are not passed on in order: the switch s4 goes before the object s3. That object is read
    // back as an HObject, so the page must pass a pointer value made from one.
    HObject* inner = ReadInner(Library());
    HDBRecordListCSSViewer(Response()).WriteColumnPart(inner, StyleView(inner, args.GetAt(0)),
                                                       ColumnValue(args.GetAt(1)), args.GetAt(2).AsInt(),
                                                       args.GetAt(4).AsInt() != 0,
                                                       static_cast<HObject*>(args.GetAt(3).GetPointer()));
    return HValue::Empty();
}

// ---- Views and their columns

const HValue& HDBViewCommand::AddMethod(HArgs&) {
    return m_answer(CreateView(Library(), ValueText(ArgumentValue(Args(), "Name")).c_str()));
}

// Adds the columns "AID" to view "VID" and takes out the columns "RID". Both lists are resolved
// before the first change, so a column unknown to the library raises 501 with the view still as it
// was.
const HValue& HDBViewCommand::ModifyMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = Library(), viewId = ArgumentValue(request, "VID").AsInt();
    HObject* inner = WriteInner(library);
    GetViewOrDefault(inner, viewId);
    const std::vector<HValue> added = StoredViewColumns(inner, request, "AID");
    const std::vector<HValue> removed = StoredViewColumns(inner, request, "RID");
    for (const HValue& column : added) AddViewColumnById(library, viewId, column);
    for (const HValue& column : removed) RemoveViewColumnById(library, viewId, column);
    // Runs after all additions and removals, so the added fields end up last and in request order
    // wherever adding had put them. With field 3 in the view and "AID" sent as 9 and then 4,
    // moving 9 and then 4 gives 3, 9, 4. Record-info columns have no field id and are not moved.
    for (const HValue& column : added)
        if (column.GetType() == kValueLong) MoveViewFieldToEnd(library, viewId, column.AsInt());
    return HValue::Empty();
}

const HValue& HDBViewCommand::CopyMethod(HArgs&) {
    return m_answer(CopyViewById(Library(), ArgumentValue(Args(), "VID").AsInt()));
}

const HValue& HDBViewCommand::SetNameMethod(HArgs&) {
    HCGIArgs& request = Args();
    RenameView(Library(), ArgumentValue(request, "VID").AsInt(), ValueText(ArgumentValue(request, "Name")).c_str());
    return HValue::Empty();
}

const HValue& HDBViewCommand::DeleteMethod(HArgs&) {
    DeleteView(Library(), ArgumentValue(Args(), "VID").AsInt());
    return HValue::Empty();
}

namespace {

// The format form of "Format" and "SetFormats": an absent number reads as 0, an absent text as
// the empty one; a switch is on when its argument is there at all.
HDBViewFieldFormatSettings ReadViewFieldFormatSettings(HCGIArgs& request) {
    // Tests that the argument is present, not what it holds: a switch sent with an empty value or
    // "0" is still on.
    auto has = [&request](const char* name) { return request.FindValue(name) != nullptr; };
    HDBViewFieldFormatSettings settings;
    settings.width = IntArgument(request, "Width");
    settings.bgColor = TextArgument(request, "BgColor");
    settings.align = TextArgument(request, "Align");
    settings.vAlign = TextArgument(request, "VAlign");
    settings.wrap = IntArgument(request, "Wrap");
    settings.chop = IntArgument(request, "Chop");
    settings.size = IntArgument(request, "Size");
    settings.color = TextArgument(request, "Color");
    settings.bold = IntArgument(request, "Bold");
    settings.italic = IntArgument(request, "Italic");
    settings.underline = IntArgument(request, "Underline");
    settings.fieldNameBgColor = TextArgument(request, "FieldNameBgColor");
    settings.fieldNameSize = IntArgument(request, "FieldNameSize");
    settings.fieldNameColor = TextArgument(request, "FieldNameColor");
    settings.fieldNameWrap = IntArgument(request, "FieldNameWrap");
    // The three switches are needed because an absent number reads as 0: they tell a form that
    // sets thumbnail, type or file display to 0 or empty from one that does not carry these
    // settings at all.
    settings.formatThumbnail = has("FormatThumbnail");
    settings.thumbnail = IntArgument(request, "Thumbnail");
    settings.thumbWidth = IntArgument(request, "ThumbWidth");
    settings.thumbHeight = IntArgument(request, "ThumbHeight");
    settings.formatType = has("FormatType");
    settings.type = TextArgument(request, "Type");
    settings.formatFile = has("FormatFile");
    settings.inlineFile = IntArgument(request, "Inline");
    return settings;
}

// The columns of the repeated "FIDS" in request order, a text that IsIntegerText accepts read as
// a field id.
std::vector<HValue> FormatColumns(HCGIArgs& request) {
    std::vector<HValue> columns = RepeatedArgument(request, "FIDS");
    for (HValue& column : columns) {
        // GetString gives null for a value that holds no text, so the pointer is tested before it
        // is parsed. A text that is no integer, such as "CTime", stays as it is and names a
        // record-info column.
        const char* text = column.GetString();
        if (text != nullptr && IsIntegerText(text, -1)) column.SetLong(std::atoi(text));
    }
    return columns;
}

}  // namespace

const HValue& HDBViewCommand::FormatMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = Library();
    // The column is resolved before the setter runs, so an unknown "FID" raises 501 without
    // touching the view's formats, and a record-info column arrives there in the view's spelling.
    const HValue column = StoredViewColumn(WriteInner(library), ArgumentValue(request, "FID"));
    SetViewFieldFormatFromForm(library, ArgumentValue(request, "VID").AsInt(), column,
                               ReadViewFieldFormatSettings(request));
    return HValue::Empty();
}

const HValue& HDBViewCommand::SetAccessMethod(HArgs&) {
    // The whole form is read by the shared helper; the kind passed is what directs it to views.
    SetObjectsAccess(Args(), HAccessObjectKind::kView);
    return HValue::Empty();
}

namespace {

// The column "FID" into or out of every view of the repeated request value viewsName.
void ChangeColumnOfViews(HCGIArgs& request, int32_t library, const char* viewsName, bool add) {
    std::vector<int32_t> views;
    // The walk uses a name filter kept in the request itself. The view ids are copied out
    // completely before "FID" is read, so nothing else reads the request while the walk is under
    // way.
    request.SetNameFilter(viewsName);
    while (request.HasNextNamed()) views.push_back(request.NextNamed().GetValue().AsInt());
    // With no view listed, the method ends before the library is opened for writing and before
    // "FID" is checked, so even an unknown column raises nothing in that case.
    if (views.empty()) return;
    // Resolved once for all the views, and before the first of them is changed.
    const HValue column = StoredViewColumn(WriteInner(library), ArgumentValue(request, "FID"));
    for (int32_t view : views) {
        // 0 stands for no view here, never for the library's default one.
        if (view == 0) continue;
        if (add)
            AddViewColumnById(library, view, column);
        else
            RemoveViewColumnById(library, view, column);
    }
}

}  // namespace

const HValue& HDBViewCommand::AddFieldMethod(HArgs&) {
    // The lists have different names, "AVID" here and "RVID" in RemoveField, so one request can
    // carry both and the page can call both methods on it with the same "FID".
    ChangeColumnOfViews(Args(), Library(), "AVID", true);
    return HValue::Empty();
}

const HValue& HDBViewCommand::RemoveFieldMethod(HArgs&) {
    ChangeColumnOfViews(Args(), Library(), "RVID", false);
    return HValue::Empty();
}

// ---- Condition formats and the format form

const HValue& HDBViewCommand::AddCondFormatMethod(HArgs&) {
    // The four condition-format methods share this helper, built anew for each call. The list set
    // and the argument name "VID" tell it that the owner of the formats is a view; the request
    // supplies the rest.
    return m_answer(HConditionFormatMethods(System(), kViewConditionLists, "VID").Add());
}

const HValue& HDBViewCommand::ModifyCondFormatMethod(HArgs& args) {
    // The argument s0 picks the condition format, while the view comes from the request's "VID".
    HConditionFormatMethods(System(), kViewConditionLists, "VID").Modify(args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBViewCommand::DeleteCondFormatMethod(HArgs& args) {
    HConditionFormatMethods(System(), kViewConditionLists, "VID").Delete(args.GetAt(0).AsInt());
    return HValue::Empty();
}

const HValue& HDBViewCommand::CopyCondFormatMethod(HArgs& args) {
    return m_answer(HConditionFormatMethods(System(), kViewConditionLists, "VID").Copy(args.GetAt(0).AsInt()));
}

const HValue& HDBViewCommand::SetFormatsFlagMethod(HArgs&) {
    // The order is a contract with the list assigned to applies below: the number at each position
    // answers for the flag name at the same position. The third pair, for example, is "SetWrap"
    // and m_wrap. A flag added, removed or moved here needs the same change there.
    static constexpr const char* kFlags[] = {"SetChop",     "SetDateTimeFormat", "SetWrap",          "SetFontSize",
                                             "SetFontColor", "SetFontStyle",     "SetFontUnderLine", "SetThumbnail"};
    const int32_t library = Library();
    WriteFormatFlags(Args(), kFlags, [library](const HValue& column, std::vector<int32_t>& applies) {
        // A fresh checker for each column, so that no result of one column carries over to the
        // next.
        HDBViewFormatFieldChecker takes;
        takes.Check(library, column);
        // One number per name of kFlags, in the same order. "SetFontStyle" is answered by m_bold,
        // so the bold test stands for the whole font style.
        applies = {takes.m_chop,      takes.m_dateTimeFormat, takes.m_wrap,      takes.m_fontSize,
                   takes.m_fontColor, takes.m_bold,           takes.m_underline, takes.m_thumbnail};
        return true;
    });
    return HValue::Empty();
}

const HValue& HDBViewCommand::SetFormatsMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = Library();
    HObject* inner = WriteInner(library);
    // The writer keeps a record-info column under the name it is given: the name goes in as
    // the view spells it, and a text that names no column is refused before anything is written.
    request.SetNameFilter("FIDS");
    while (request.HasNextNamed()) {
        HProperty& column = request.NextNamed();
        const HValue given = ColumnValue(column.GetValue());
        // This changes the request itself, which is how the resolved name reaches FormatColumns
        // below: a "Creator" sent by the form is read there as "Creater". Numeric columns are left
        // alone and turned into field ids by FormatColumns.
        if (given.GetType() != kValueLong) column.SetValue(StoredViewColumn(inner, given));
    }
    SetViewFieldFormatsFromForm(library, ArgumentValue(request, "VID").AsInt(), FormatColumns(request),
                                ReadViewFieldFormatSettings(request));
    return HValue::Empty();
}

// ---- Calendar and category views

const HValue& HDBViewCommand::GetStartDateMethod(HArgs&) {
    HCGIArgs& request = Args();
    const HValue& head = ArgumentValue(request, "Head");
    // A "Head" in the request wins and is answered unchanged and unparsed. The view is not looked
    // up then, so a missing view raises 501 only when there is no head.
    if (!ValueText(head).empty()) return m_answer(head);
    HDBView* view = ExistingView(ReadInner(Library()), ArgumentValue(request, "VID").AsInt());
    // The view stores a word and not a date, so the start moves with the request's date: a view
    // set to "lastmonth" opens on 1 April throughout May and on 1 May in June.
    const HDate start =
        CalendarStartDate(view->GetStartMonth(), view->GetStartPos(), System().GetRequestDateTime().date);
    // Answered as a date value and not as text, so a page can hand it on as s2 of the two array
    // methods, where CalendarArrayDate takes it without parsing.
    m_answer.Value().SetDate(start);
    return m_answer.Value();
}

const HValue& HDBViewCommand::GetCalendarRecordIDArrayMethod(HArgs& args) {
    // The date is settled first, so a text that is no date raises 10401 before any records are
    // collected.
    const HDate date = CalendarArrayDate(args.GetAt(2), System().GetRequestDateTime().date);
    HDBCalendarRecordIDArray* grid =
        HDBCalendarRecordIDArrayFactory::Create(Library(), CalendarQuery(args.GetAt(0)), args.GetAt(1).AsInt(), date);
    // The cast makes the stored pointer an HObject one, the type as which pointer arguments are
    // read back, as in InlineStyle.
    m_answer.Value().SetPointer(static_cast<HObject*>(grid));
    return m_answer.Value();
}

const HValue& HDBViewCommand::GetCalendarListRecordIDArrayMethod(HArgs& args) {
    // Reads query, s1 and start date just as GetCalendarRecordIDArray does; the list form takes
    // one more number, s3.
    const HDate date = CalendarArrayDate(args.GetAt(2), System().GetRequestDateTime().date);
    HDBCalendarListRecordIDArray* list = HDBCalendarListRecordIDArrayFactory::Create(
        Library(), CalendarQuery(args.GetAt(0)), args.GetAt(1).AsInt(), date, args.GetAt(3).AsInt());
    m_answer.Value().SetPointer(static_cast<HObject*>(list));
    return m_answer.Value();
}

const HValue& HDBViewCommand::SetCalendarViewMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = Library();
    HObject* inner = WriteInner(library);
    HDBView* view = ExistingView(inner, ArgumentValue(request, "VID").AsInt());
    const HDate today = System().GetRequestDateTime().date;

    // Everything is checked before anything is stored: an index build below commits.
    const HValue key = CalendarDateKey(inner, ArgumentValue(request, "DateFieldID"));
    const std::string startMonth = ValueText(ArgumentValue(request, "StartMonth"));
    // Only for "pos" are the two start position arguments read at all, so leftovers of them in the
    // form cannot raise an error when another word is chosen.
    const bool fixed = IsName(startMonth.c_str(), "pos");
    HDate startPos = kEmptyDate;
    // Each part falls back on its own: with an empty year and the month "4", a request in 2024
    // gives 1 April 2024. The day is fixed to the 1st.
    if (fixed)
        startPos.Set(CalendarFormPart(ArgumentValue(request, "StartPosYear"), today.year, 1, 32767),
                     CalendarFormPart(ArgumentValue(request, "StartPosMonth"), today.month, 1, 12), 1);
    const int32_t months = ArgumentValue(request, "Unit").AsInt();
    // The count is checked against the start that the new settings will give. It is computed from
    // the form's values because the view still holds the old ones at this point.
    CheckCalendarMonthCount(CalendarStartDate(startMonth.c_str(), startPos, today), months);

    // From here on the view is changed; the checks above have all passed.
    view->SetDefaultCalendar(ValueText(ArgumentValue(request, "DefaultCalendar")).c_str());
    view->SetDateUnit(months);
    view->SetTitleFID(ArgumentValue(request, "TitleFieldID").AsInt());
    view->SetTitleFID2(ArgumentValue(request, "TitleFieldID2").AsInt());
    view->SetStartMonth(startMonth.c_str());
    // With another start word the view's stored position is left as it was.
    if (fixed) view->SetStartPos(startPos.year, startPos.month);
    // Stamped ahead of the index builds below: a build commits, and the new modification time must
    // be part of the same commit as the view's changes.
    StampMTime(inner);
    if (key.GetType() == kValueString) {
        view->SetDateFIDName(key.GetString());
        // The creation time needs its own index, built here when the library lacks it. "MTime"
        // starts no build.
        if (IsName(key.GetString(), "CTime") && !HasCreateTimeIndex(inner)) RebuildCreateTimeIndex(LibraryAccessOf(library));
        return HValue::Empty();
    }
    view->SetDateFID(key.AsInt());
    // The field is used without a null test because CalendarDateKey has already found this id in
    // the same inner object. The index is built last, after the view and the time stamp are set.
    if (!GetFieldById(inner, key.AsInt())->HasIndex()) RebuildFieldIndex(LibraryAccessOf(library), key.AsInt());
    return HValue::Empty();
}

const HValue& HDBViewCommand::SetCategoryViewMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = Library();
    HObject* inner = WriteInner(library);
    HDBView* view = ExistingView(inner, ArgumentValue(request, "VID").AsInt());
    const HValue given = ColumnValue(ArgumentValue(request, "CategoryFID"));
    // A value that is no number, such as a record-info name, becomes a null field here. Unlike the
    // calendar's date key, a category has to be a real field.
    HDBField* field = given.GetType() == kValueLong ? GetFieldById(inner, given.AsInt()) : nullptr;
    // An unknown field and one of an unsuitable type raise the same 501, before the view is
    // touched.
    if (field == nullptr || !FieldTypeFitsCategory(*field)) throw HServerException(HErrorCode::kObjectMissing);
    view->SetCategoryFID(given.AsInt());
    StampMTime(inner);
    // Same order as in SetCalendarView: setting and time stamp first, then the index build that
    // commits them. A field that already has an index skips the build.
    if (!field->HasIndex()) RebuildFieldIndex(LibraryAccessOf(library), given.AsInt());
    return HValue::Empty();
}

const HValue& HDBViewCommand::IsEnableCategoryFieldMethod(HArgs& args) {
    // Asks about the single field s0 what ExistEnableCategoryField asks about the whole library. A
    // 0 from the model becomes the empty value, not the number 0.
    return m_answer.TrueOrEmpty(IsCategoryField(Library(), args.GetAt(0).AsInt()) != 0);
}

const HValue& HDBViewCommand::ExistEnableCategoryFieldMethod(HArgs&) {
    return m_answer.TrueOrEmpty(ExistCategoryField(Library()) != 0);
}
