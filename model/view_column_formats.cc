// The view column writers.
#include "model/view_column_formats.h"

#include "model/field_formats.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/views.h"
#include "tktools/value.h"

namespace {

// The settings that both view writers store the same way.
// thumbnail: whether the column takes the thumbnail settings.
void WriteFieldNameAndThumbnail(HObject* format, const HDBViewFieldFormatSettings& form, bool thumbnail) {
    // The wrap setting is passed inverted: a form value of 0 goes in as 1, and any other value as
    // 0.
    SetFieldNameFormat(format, form.fieldNameBgColor.GetText(), form.fieldNameSize, form.fieldNameColor.GetText(),
                       form.fieldNameWrap == 0 ? 1 : 0);
    // Both conditions are needed: a form that did not show these settings leaves the three members
    // at 0, and those zeros would be passed on as if chosen.
    if (thumbnail && form.formatThumbnail) SetThumbnailFormat(format, form.thumbnail, form.thumbWidth, form.thumbHeight);
}

void WriteDateTimeType(HObject* format, const HDBViewFieldFormatSettings& form) {
    // The call needs this flag, but nothing reads it here, since both callers stamp the content
    // root before writing.
    int32_t changed = 0;
    SetFormatTextIfChanged(format, nullptr, nullptr, "Type", form.type.GetText(), changed);
}

}  // namespace

// Passes the form's settings without asking what the column's type takes; only the thumbnail, type
// and file groups depend on the form's switches.
void SetViewFieldFormatFromForm(int32_t library, int32_t viewId, const HValue& column,
                                const HDBViewFieldFormatSettings& form) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HObject* format = GetOrCreateFormatByKey(GetViewOrDefault(inner, viewId), column);
    SetCellFormat(format, form.width, form.bgColor.GetText(), form.align.GetText(), form.vAlign.GetText(),
                  form.wrap == 0 ? 1 : 0, form.chop);
    SetFontFormat(format, form.size, form.color.GetText());
    SetStyleFormat(format, form.bold, form.italic, form.underline);
    WriteFieldNameAndThumbnail(format, form, true);
    if (form.formatType) WriteDateTimeType(format, form);
    if (form.formatFile) SetFormatInt(format, "Inline", form.inlineFile, 0);
}

void SetViewFieldFormatsFromForm(int32_t library, int32_t viewId, const std::vector<HValue>& columns,
                                 const HDBViewFieldFormatSettings& form) {
    HObject* inner = GetDatabaseInner(library, false);
    StampMTime(inner);
    HDBView* view = GetViewOrDefault(inner, viewId);
    for (const HValue& column : columns) {
        // A new checker for each column keeps one column's flags from reaching the next, and
        // checking before the format is fetched means a refused column gets none created.
        HDBViewFormatFieldChecker takes;
        takes.Check(library, column);
        HObject* format = GetOrCreateFormatByKey(view, column);
        // Replaces a setting the column does not take with 0: size 12 with m_fontSize 0 is passed
        // as 0.
        auto only = [](int32_t on, int32_t value) { return on != 0 ? value : 0; };
        // Width, background colour and both alignments go to every column unfiltered; only wrap
        // and chop depend on its type.
        SetCellFormat(format, form.width, form.bgColor.GetText(), form.align.GetText(), form.vAlign.GetText(),
                      only(takes.m_wrap, form.wrap == 0 ? 1 : 0), only(takes.m_chop, form.chop));
        SetFontFormat(format, only(takes.m_fontSize, form.size), takes.m_fontColor != 0 ? form.color.GetText() : "");
        SetStyleFormat(format, only(takes.m_bold, form.bold), only(takes.m_italic, form.italic),
                       only(takes.m_underline, form.underline));
        WriteFieldNameAndThumbnail(format, form, takes.m_thumbnail != 0);
        if (form.formatType && takes.m_dateTimeFormat != 0) WriteDateTimeType(format, form);
    }
}
