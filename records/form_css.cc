// The record-page and edit-form style-sheet writers.
#include "records/form_css.h"

#include <string>

#include "model/fields.h"
#include "model/form_views.h"
#include "objstore/object.h"

namespace {

// Writes the CSS rules for a form's fields on the record page, its print variant and the edit
// form. For the record page, a field or record-info item is first resolved to rule names, a
// display type and a format. WriteRules then opens each rule, runs the virtual style steps and
// closes it. Defaults are written before format values, because in CSS the later declaration of a
// property wins within a rule. The print class replaces steps and keeps that flow, while the edit
// form has a flow of its own.
constexpr const char* kHeaderBackground = "#cccccc";

// The form view's format of the field; null without a form view.
HObject* FormFieldFormat(HDBFormView* formView, HDBField& field) {
    return formView != nullptr ? formView->GetFieldFormat(field.GetID()) : nullptr;
}

// Only a Relation field hands over its related field; for the other types the second argument is
// null.
int32_t DisplayTypeOf(HDBField& field) {
    return GetFieldDisplayType(field, field.GetType() == FieldType::kRelation ? field.GetRelatedField() : nullptr);
}

}  // namespace

// ---- Record page

void HDBRecordViewCSSViewer::WriteRules(const HString& valueClass, const HString& headerId,
                                        const std::function<HString(HObject&)>& conditionClass,
                                        int32_t displayType, HObject* format, int32_t layout) {
    // EndRule belongs only to a Begin call that answered true. Keep the two paired, or the
    // following rules end up in the wrong block.
    if (BeginClassRule(valueClass)) {
        // The order matters: with a default of "left" and a format "Align" of "right", both
        // declarations are written and the second one takes effect.
        WriteDefaultStyle(displayType);
        if (format != nullptr)
            WriteFormatStyle(*format);
        else
            WriteFontSize(0);
        EndRule();
    }
    if (BeginIdRule(headerId)) {
        WriteHeaderStyle(format, layout);
        EndRule();
    }
    // The body reads *format, so it relies on being called only for conditions that were found in
    // a format.
    ForEachConditionFormat(format, [&](HObject& condition) {
        // This leaves the lambda only: one condition is skipped and the next ones still get their
        // rules.
        if (!BeginClassRule(conditionClass(condition))) return;
        WriteDefaultStyle(displayType);
        WriteConditionStyle(*format, condition);
        EndRule();
    });
}

void HDBRecordViewCSSViewer::WriteFieldRules(HDBField& field) {
    const HDBCSSClassName& names = GetCSSClassName();
    // The layout flag reaches only the header rule. Without a form view it is 0, and the header
    // then wraps unless its format says otherwise.
    const int32_t layout = m_formView != nullptr ? FormatInt(m_formView, "Layout") : 0;
    WriteRules(
        names.RecordValue(field), names.FieldName(field),
        [&](HObject& condition) { return names.RecordValueCondition(field, condition); }, DisplayTypeOf(field),
        FormFieldFormat(m_formView, field), layout);
}

void HDBRecordViewCSSViewer::WriteRecordInfoRules(RecordInfoKind kind) {
    const HDBCSSClassName& names = GetCSSClassName();
    HObject* format = m_formView != nullptr ? m_formView->GetRecordInfoFormat(static_cast<int32_t>(kind)) : nullptr;
    WriteRules(
        names.RecordInfoValue(kind), names.RecordInfoFieldName(kind),
        [&](HObject& condition) { return names.RecordInfoValueCondition(kind, condition); },
        GetRecordInfoDisplayType(kind), format, 0);
}

void HDBRecordViewCSSViewer::WriteDefaultStyle(int32_t displayType) {
    WriteBackgroundColor("#ffffff");
    WriteTextAlign("left");
    // The cast relies on display types using the same numbers as FieldType.
    const auto type = static_cast<FieldType>(displayType);
    const FieldTypeTraits& traits = FieldTypeTraitsOf(type);
    if (type == FieldType::kText) WriteVerticalAlign("top");
    if (traits.monospace) WriteMonospaceFont();
    if (traits.oneLine) WriteNoWrap();
}

void HDBRecordViewCSSViewer::WriteAlignment(HObject& format, std::string_view defaultAlign) {
    const std::string align = FormatText(&format, "Align");
    // The screen styles pass {} here, so an empty "Align" leaves the "left" of WriteDefaultStyle
    // in force. The text is kept in a named local because the view passed on points into it.
    WriteTextAlign(align.empty() ? defaultAlign : std::string_view(align));
    WriteVerticalAlign(FormatText(&format, "VAlign"));
    if (FormatInt(&format, "NoWrap") != 0) WriteNoWrap();
}

void HDBRecordViewCSSViewer::WriteFormatStyle(HObject& format) {
    WriteBackgroundColor(FormatText(&format, "BgColor"));
    WriteAlignment(format, {});
    WriteFontSize(FormatInt(&format, "Size"));
    WriteColor(FormatText(&format, "Color"));
    // The flags only add a style; a value of 0 writes nothing and does not cancel one set
    // elsewhere.
    if (FormatInt(&format, "Bold") != 0) WriteBold();
    if (FormatInt(&format, "Italic") != 0) WriteItalic();
    if (FormatInt(&format, "Underline") != 0) WriteUnderline();
}

// The format's own colours are not repeated here. If the format is red and the condition sets only
// "Bold", this rule turns the text bold and says nothing about colour.
void HDBRecordViewCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteAlignment(format, {});
    WriteBackgroundColor(FormatText(&condition, "BgColor"));
    WriteColor(FormatText(&condition, "Color"));
    WriteFontSize(FormatInt(&condition, "Size"));
    if (FormatInt(&condition, "Bold") != 0) WriteBold();
    if (FormatInt(&condition, "Italic") != 0) WriteItalic();
    if (FormatInt(&condition, "Underline") != 0) WriteUnderline();
}

// Bold comes before the format is looked at, and no "FieldName" setting takes it back.
void HDBRecordViewCSSViewer::WriteHeaderStyle(HObject* format, int32_t layout) {
    WriteBold();
    if (HObject* name = FormatChild(format, "FieldName"))
        WriteHeaderFormatStyle(*name, layout);
    else
        WriteDefaultHeaderStyle();
}

// The layout flag is not passed on to here, so it has no effect on a header without "FieldName"
// settings.
void HDBRecordViewCSSViewer::WriteDefaultHeaderStyle() {
    WriteTextAlign("left");
    WriteBackgroundColor(kHeaderBackground);
    WriteFontSize(0);
}

void HDBRecordViewCSSViewer::WriteHeaderFormatStyle(HObject& fieldNameFormat, int32_t layout) {
    const std::string background = FormatText(&fieldNameFormat, "BgColor");
    WriteBackgroundColor(background.empty() ? kHeaderBackground : std::string_view(background));
    const std::string align = FormatText(&fieldNameFormat, "Align");
    WriteTextAlign(align.empty() ? "left" : std::string_view(align));
    WriteVerticalAlign(FormatText(&fieldNameFormat, "VAlign"));
    // Either source is enough: layout 1 with "NoWrap" 0 still keeps the header on one line.
    if (layout != 0 || FormatInt(&fieldNameFormat, "NoWrap") != 0) WriteNoWrap();
    WriteFontSize(FormatInt(&fieldNameFormat, "Size"));
    WriteColor(FormatText(&fieldNameFormat, "Color"));
}

// ---- Record page, print

void HDBRecordViewPrintCSSViewer::WriteFontSize(int32_t) {}

// WriteRules still calls WriteFontSize(0) for a field without a format. The empty override above
// drops that call, so this point size stays the only one in the rule.
void HDBRecordViewPrintCSSViewer::WriteDefaultStyle(int32_t displayType) {
    WriteFontSizePt(m_pointSize);
    // The qualified name is needed; a plain call would come back to this override without end.
    HDBRecordViewCSSViewer::WriteDefaultStyle(displayType);
}

void HDBRecordViewPrintCSSViewer::WriteFormatStyle(HObject& format) {
    WriteAlignment(format, "left");
    // Only alignment and wrapping are taken over outside colour mode 1. The format's size, bold,
    // italic and underline are not read in either mode.
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(FormatText(&format, "BgColor"));
    WriteColor(FormatText(&format, "Color"));
}

void HDBRecordViewPrintCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteAlignment(format, "left");
    // Outside colour mode 1 the condition itself is never read, so all conditions of one format
    // get the same declarations.
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(FormatText(&condition, "BgColor"));
    WriteColor(FormatText(&condition, "Color"));
}

void HDBRecordViewPrintCSSViewer::WriteHeaderStyle(HObject* format, int32_t layout) {
    WriteBold();
    // The header does not pass through WriteDefaultStyle, so it has to set the point size itself.
    WriteFontSizePt(m_pointSize);
    if (HObject* name = FormatChild(format, "FieldName")) return WriteHeaderFormatStyle(*name, layout);
    WriteTextAlign("left");
    WriteMappedBackgroundColor(kHeaderBackground);
}

void HDBRecordViewPrintCSSViewer::WriteHeaderFormatStyle(HObject& fieldNameFormat, int32_t layout) {
    const std::string align = FormatText(&fieldNameFormat, "Align");
    WriteTextAlign(align.empty() ? "left" : std::string_view(align));
    WriteVerticalAlign(FormatText(&fieldNameFormat, "VAlign"));
    if (layout != 0 || FormatInt(&fieldNameFormat, "NoWrap") != 0) WriteNoWrap();
    // Alignment is already written at this point. In the other modes a "BgColor" of "#ffcc00" is
    // ignored and the default grey goes to the mapping instead.
    if (m_colorMode != 1) return WriteMappedBackgroundColor(kHeaderBackground);
    const std::string background = FormatText(&fieldNameFormat, "BgColor");
    WriteMappedBackgroundColor(background.empty() ? kHeaderBackground : std::string_view(background));
    WriteColor(FormatText(&fieldNameFormat, "Color"));
}

// The callers hand over "BgColor" without a check, so an empty text arrives here too and, with
// mapping 1, goes to the colour map.
void HDBRecordViewPrintCSSViewer::WriteMappedBackgroundColor(std::string_view color) {
    WriteBackgroundColor(m_colorMapping == 1 ? PrintColorMap(color) : color);
}

// ---- Edit form

void HDBRecordEditCSSViewer::WriteFieldRules(HDBField& field) {
    const HDBCSSClassName& names = GetCSSClassName();
    HObject* format = FormFieldFormat(m_formView, field);
    // The three rules are independent: one that is not opened does not stop the others.
    if (BeginIdRule(names.FieldName(field))) {
        WriteFieldNameStyle(format);
        EndRule();
    }
    if (BeginClassRule(names.RecordValue(field))) {
        WriteValueStyle(field, format);
        EndRule();
    }
    if (BeginClassRule(names.Comment(field))) {
        WriteCommentStyle(format);
        EndRule();
    }
}

void HDBRecordEditCSSViewer::WriteFieldNameStyle(HObject* format) {
    if (format == nullptr) return WriteFontSize(0);
    // With a format present no font size is written, even when it has no "FieldName" child.
    if (FormatInt(FormatChild(format, "FieldName"), "NoWrap") != 0) WriteNoWrap();
}

void HDBRecordEditCSSViewer::WriteValueStyle(HDBField& field, HObject* format) {
    const FieldType type = field.GetType();
    // A writable field returns before the format's "NoWrap" is looked at and gets no font size
    // either. Radio is left free to wrap.
    if (field.IsWritable()) {
        if (type != FieldType::kRadio) WriteNoWrap();
        return;
    }
    // Shown as text: the types that read badly when broken keep to one line.
    if (FieldTypeTraitsOf(type).oneLine || FormatInt(format, "NoWrap") != 0) WriteNoWrap();
    WriteFontSize(0);
}

void HDBRecordEditCSSViewer::WriteCommentStyle(HObject* format) {
    // A null format and a format without a "Comment" child both end in the small green default
    // below.
    if (HObject* comment = FormatChild(format, "Comment")) {
        WriteFontSize(FormatInt(comment, "Size"));
        const std::string color = FormatText(comment, "Color");
        WriteColor(color.empty() ? "#000000" : std::string_view(color));
        return;
    }
    WriteFontSize(-1);
    WriteColor("green");
}
