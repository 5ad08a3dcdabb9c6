// "FieldFormat": conversion between list views and form views. A view keeps a column's look in
// the sub-objects "FieldName", "Cell", "Font", "Style" and "Thumbnail" and its date-time display
// as "Type"; a form view keeps "FieldName" and the rest as its own keys, the date-time display as
// "DateTimeType". Each direction maps one shape onto the other key by key.
#include "pages/field_format_command.h"

#include <string>

#include "model/access.h"
#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/views.h"
#include "pages/form_readers.h"
#include "records/css_names.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

namespace {

HVector* ConversionList(HObject* owner, const char* name) { return AsVector(GetOrCreateChild(owner, name, "Items")); }

bool IsFieldOf(HObject* inner, int32_t id) { return id > 0 && GetFieldById(inner, id) != nullptr; }

// The keys of a view format's sub-object copied onto target as they are, a missing key as the
// empty value.
void CopyKeys(HObject* target, HObject* source, std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [from, to] : keys) target->SetProperty(to, source->GetProperty(from));
}

// A view column format onto a form-view item format; a sub-object the view lacks leaves its keys.
void ViewFormatToFormView(HObject* target, HObject* source) {
    if (HObject* name = source->GetObject("FieldName"))
        CopyKeys(GetFieldNameFormatObject(target), name,
                 {{"BgColor", "BgColor"}, {"Size", "Size"}, {"Color", "Color"}, {"NoWrap", "NoWrap"}});
    if (HObject* cell = source->GetObject("Cell"))
        CopyKeys(target, cell, {{"BgColor", "BgColor"}, {"Align", "Align"}, {"VAlign", "VAlign"}, {"NoWrap", "NoWrap"}});
    if (HObject* font = source->GetObject("Font")) CopyKeys(target, font, {{"Size", "Size"}, {"Color", "Color"}});
    if (HObject* style = source->GetObject("Style"))
        CopyKeys(target, style, {{"Bold", "Bold"}, {"Italic", "Italic"}, {"Underline", "Underline"}});
    if (HObject* thumbnail = source->GetObject("Thumbnail"))
        CopyKeys(target, thumbnail, {{"Thumbnail", "Thumbnail"}, {"Width", "Width"}, {"Height", "Height"}});
    CopyKeys(target, source, {{"Type", "DateTimeType"}});
}

// A form-view item format onto a view column format through the view's format writers. A view's
// cell width and chop have no counterpart in a form view: the copy never sets them.
void FormViewFormatToView(HObject* target, HObject* source) {
    HObject* name = source->GetObject("FieldName");
    SetFieldNameFormat(target, FormatText(name, "BgColor").c_str(), FormatInt(name, "Size"),
                       FormatText(name, "Color").c_str(), FormatInt(name, "NoWrap"));
    SetCellFormat(target, 0, FormatText(source, "BgColor").c_str(), FormatText(source, "Align").c_str(),
                  FormatText(source, "VAlign").c_str(), FormatInt(source, "NoWrap"), 0);
    SetFontFormat(target, FormatInt(source, "Size"), FormatText(source, "Color").c_str());
    SetStyleFormat(target, FormatInt(source, "Bold"), FormatInt(source, "Italic"), FormatInt(source, "Underline"));
    SetThumbnailFormat(target, FormatInt(source, "Thumbnail"), FormatInt(source, "Width"), FormatInt(source, "Height"));
    int32_t changed = 0;
    SetFormatTextIfChanged(target, nullptr, nullptr, "Type", FormatText(source, "DateTimeType").c_str(), changed);
}

// The format and its condition formats onto the other shape; nothing for a missing source. The
// target format is made only for a source.
template <class MakeTarget, class Map>
void ConvertFormat(HObject* source, MakeTarget makeTarget, Map map) {
    if (source == nullptr) return;
    HObject* target = makeTarget();
    map(target, source);
    if (HDBConditionFormats* conditions = GetFormatConditions(source))
        conditions->AppendCopiesTo(*GetOrCreateFormatConditions(target));
}

}  // namespace

#define FIELD_FORMAT_METHOD_ROWS(X) \
    X("RtoF", RtoFMethod)           \
    X("FtoR", FtoRMethod)

#define FIELD_FORMAT_ROW(name, fn) {name, &HDBFieldFormatCommand::fn},

const HValue& HDBFieldFormatCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBFieldFormatCommand> kRows[] = {FIELD_FORMAT_METHOD_ROWS(FIELD_FORMAT_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

std::span<const char* const> HDBFieldFormatCommand::MethodNames() {
    static constexpr const char* kNames[] = {FIELD_FORMAT_METHOD_ROWS(ROW_NAME)};
    return kNames;
}

const HValue& HDBFieldFormatCommand::RtoFMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = IntArgument(request, "DID");
    const int32_t id = CreateFormView(library, ValueText(ArgumentValue(request, "Name")).c_str());
    HObject* inner = WriteInner(library);
    HDBView* view = GetViewOrDefault(inner, IntArgument(request, "VID"));
    HVector* columns = ConversionList(view, "FIDs");
    HVector* infoColumns = ConversionList(view, "RIs");
    HDBFormView* formView = GetFormViewOrThrow(inner, id);

    for (int32_t kind = 1; kind <= 5; ++kind) formView->RemoveProperty(FormViewRecordInfoName(kind));
    for (int32_t i = 0; i < infoColumns->GetCount(); ++i) {
        const std::string name = ValueText(infoColumns->GetAt(i));
        for (int32_t kind = 1; kind <= 5; ++kind) {
            if (name != ViewRecordInfoName(kind)) continue;
            formView->SetProperty(FormViewRecordInfoName(kind), LongValue(1));
            ConvertFormat(view->GetRecordInfoFormat(kind),
                          [&] { return formView->GetOrCreateRecordInfoFormat(kind); }, ViewFormatToFormView);
        }
    }
    // The view's fields follow the necessary fields it does not show, in the view's order.
    HVector* entries = GetFieldIDList(formView);
    for (int32_t i = 0; i < columns->GetCount(); ++i) {
        const int32_t fid = columns->GetAt(i).AsInt();
        if (!IsFieldOf(inner, fid)) continue;
        entries->Remove(LongValue(fid));
        entries->Add(LongValue(fid));
        ConvertFormat(view->GetFieldFormat(fid),
                      [&] { return formView->GetOrCreateFieldFormat(static_cast<uint32_t>(fid)); },
                      ViewFormatToFormView);
    }
    CopyAccess(formView, view);
    StampMTime(inner);
    return m_answer(id);
}

const HValue& HDBFieldFormatCommand::FtoRMethod(HArgs&) {
    HCGIArgs& request = Args();
    const int32_t library = IntArgument(request, "DID");
    const int32_t id = CreateView(library, ValueText(ArgumentValue(request, "Name")).c_str());
    HObject* inner = WriteInner(library);
    HDBView* view = GetViewOrDefault(inner, id);
    HVector* columns = ConversionList(view, "FIDs");
    HVector* infoColumns = ConversionList(view, "RIs");
    HDBFormView* formView = GetFormViewOrThrow(inner, IntArgument(request, "FVID"));

    for (int32_t kind = 1; kind <= 5; ++kind) {
        if (formView->GetProperty(FormViewRecordInfoName(kind)).AsInt() == 0) continue;
        infoColumns->Add(TextValue(ViewRecordInfoName(kind)));
        ConvertFormat(formView->GetRecordInfoFormat(kind),
                      [&] { return view->GetOrCreateRecordInfoFormat(kind); }, FormViewFormatToView);
    }
    // Dividers have no place in a list: only the ids that name fields are carried over.
    HVector* entries = GetFieldIDList(formView);
    for (int32_t i = 0; i < entries->GetCount(); ++i) {
        const int32_t fid = entries->GetAt(i).AsInt();
        if (!IsFieldOf(inner, fid)) continue;
        columns->Add(LongValue(fid));
        ConvertFormat(formView->GetFieldFormat(static_cast<uint32_t>(fid)),
                      [&] { return view->GetOrCreateFieldFormat(fid); }, FormViewFormatToView);
    }
    CopyAccess(view, formView);
    StampMTime(inner);
    return m_answer(id);
}
