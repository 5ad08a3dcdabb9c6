// The view column writers.
#include "model/view_column_formats.h"

#include <cstdlib>
#include <vector>

#include "model/field_formats.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/views.h"
#include "server/cgi_args.h"
#include "tktools/value.h"

namespace {

// The format page's arguments: absent ones read as 0 and the empty text.
class HFormArgs {
public:
    explicit HFormArgs(HCGIArgs& args) : m_args(args) {}
    bool Has(const char* name) { return m_args.FindValue(name) != nullptr; }
    int32_t Int(const char* name) {
        HValue* value = m_args.FindValue(name);
        return value != nullptr ? value->AsInt() : 0;
    }
    HString Text(const char* name) {
        HValue* value = m_args.FindValue(name);
        return HString(value != nullptr ? value->AsString() : "");
    }
    // The values of a repeated argument, a text of digits read as a field id.
    std::vector<HValue> Columns(const char* name) {
        std::vector<HValue> columns;
        m_args.SetNameFilter(name);
        while (m_args.HasNextNamed()) {
            HValue value = m_args.NextNamed().GetValue();
            const char* text = value.GetString();
            if (text != nullptr && IsIntegerText(text, -1)) value.SetLong(std::atoi(text));
            columns.push_back(value);
        }
        return columns;
    }

private:
    HCGIArgs& m_args;
};

// The settings that both view writers store the same way.
// thumbnail: whether the column takes the thumbnail settings.
void WriteFieldNameAndThumbnail(HObject* format, HFormArgs& form, bool thumbnail) {
    SetFieldNameFormat(format, form.Text("FieldNameBgColor").GetText(), form.Int("FieldNameSize"),
                       form.Text("FieldNameColor").GetText(), form.Int("FieldNameWrap") == 0 ? 1 : 0);
    if (thumbnail && form.Has("FormatThumbnail"))
        SetThumbnailFormat(format, form.Int("Thumbnail"), form.Int("ThumbWidth"), form.Int("ThumbHeight"));
}

void WriteDateTimeType(HObject* format, HFormArgs& form) {
    int32_t changed = 0;
    SetFormatTextIfChanged(format, nullptr, nullptr, "Type", form.Text("Type").GetText(), changed);
}

}  // namespace

void SetViewFieldFormatFromForm(int32_t library, int32_t viewId, const HValue& column, HCGIArgs& args) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HObject* format = GetOrCreateFormatByKey(GetViewOrDefault(inner, viewId), column);
    HFormArgs form(args);
    SetCellFormat(format, form.Int("Width"), form.Text("BgColor").GetText(), form.Text("Align").GetText(),
                  form.Text("VAlign").GetText(), form.Int("Wrap") == 0 ? 1 : 0, form.Int("Chop"));
    SetFontFormat(format, form.Int("Size"), form.Text("Color").GetText());
    SetStyleFormat(format, form.Int("Bold"), form.Int("Italic"), form.Int("Underline"));
    WriteFieldNameAndThumbnail(format, form, true);
    if (form.Has("FormatType")) WriteDateTimeType(format, form);
    if (form.Has("FormatFile")) SetFormatInt(format, "Inline", form.Int("Inline"), 0);
}

void SetViewFieldFormatsFromForm(int32_t library, int32_t viewId, HCGIArgs& args) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HDBView* view = GetViewOrDefault(inner, viewId);
    HFormArgs form(args);
    for (const HValue& column : form.Columns("FIDS")) {
        HDBViewFormatFieldChecker takes;
        takes.Check(library, column);
        HObject* format = GetOrCreateFormatByKey(view, column);
        auto only = [](int32_t on, int32_t value) { return on != 0 ? value : 0; };
        SetCellFormat(format, form.Int("Width"), form.Text("BgColor").GetText(), form.Text("Align").GetText(),
                      form.Text("VAlign").GetText(), only(takes.m_wrap, form.Int("Wrap") == 0 ? 1 : 0),
                      only(takes.m_chop, form.Int("Chop")));
        SetFontFormat(format, only(takes.m_fontSize, form.Int("Size")),
                      takes.m_fontColor != 0 ? form.Text("Color").GetText() : "");
        SetStyleFormat(format, only(takes.m_bold, form.Int("Bold")), only(takes.m_italic, form.Int("Italic")),
                       only(takes.m_underline, form.Int("Underline")));
        WriteFieldNameAndThumbnail(format, form, takes.m_thumbnail != 0);
        if (form.Has("FormatType") && takes.m_dateTimeFormat != 0) WriteDateTimeType(format, form);
    }
}
