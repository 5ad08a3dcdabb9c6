// The record-list style-sheet writers, screen and print, list and category.
#include "records/list_css.h"

#include <string>

#include "model/fields.h"
#include "model/views.h"
#include "objstore/object.h"
#include "tktools/value.h"

namespace {

// Writes the CSS rules for the columns of a record list: value cells, header, footer and one
// variant per condition format. ResolveListCSSColumn turns a column setting into a field or a
// record-info kind, together with its format and display type. WriteFieldRules or
// WriteRecordInfoRules then adds the rule names, and the shared WriteColumnRules opens and closes
// the rules around the style steps. WritePart runs a single step without opening a rule. The print
// and category writers bring their own steps, and in each step a later declaration overrides an
// earlier one of the same property.
constexpr const char* kListHeaderBackground = "#cccccc";

}  // namespace

void HDBRecordListCSSViewer::WriteColumnRules(const HString& valueClass, const HString& headerId,
                                              const HString& footerId,
                                              const std::function<HString(HObject&)>& conditionClass,
                                              int32_t displayType, HObject* format, bool omit) {
    // Each EndRule sits behind a Begin call that answered true, and a rule that is not opened
    // leaves the others unaffected.
    if (BeginClassRule(valueClass)) {
        WriteValueRuleBody(displayType, format);
        EndRule();
    }
    if (BeginIdRule(headerId)) {
        WriteHeaderStyle(format, omit);
        EndRule();
    }
    if (BeginIdRule(footerId)) {
        WriteFooterStyle(format);
        EndRule();
    }
    // Conditions hang on the format, so a column without one is finished after its footer rule.
    if (format == nullptr) return;
    ForEachConditionFormat(format, [&](HObject& condition) {
        if (!BeginClassRule(conditionClass(condition))) return;
        // This goes straight to WriteValueStyle and not through WriteValueRuleBody, so the
        // fallback background of the category writer stays out of condition rules.
        WriteValueStyle(displayType, format, &condition);
        EndRule();
    });
}

void HDBRecordListCSSViewer::WriteValueRuleBody(int32_t displayType, HObject* format) {
    // The null condition selects the plain value style. The category writer has its own body at
    // this step.
    WriteValueStyle(displayType, format, nullptr);
}

// The lambda holds references to the field and the names, which is sound because WriteColumnRules
// uses it only before it returns.
void HDBRecordListCSSViewer::WriteFieldRules(HObject& field, int32_t displayType, HObject* format, bool omit) {
    const HDBCSSClassName& names = GetCSSClassName();
    WriteColumnRules(
        names.RecordValue(field), names.FieldName(field), names.Footer(field),
        [&](HObject& condition) { return names.RecordValueCondition(field, condition); }, displayType, format, omit);
}

void HDBRecordListCSSViewer::WriteRecordInfoRules(RecordInfoKind kind, HObject* format, bool omit) {
    const HDBCSSClassName& names = GetCSSClassName();
    WriteColumnRules(
        names.RecordInfoValue(kind), names.RecordInfoFieldName(kind), names.RecordInfoFooter(kind),
        [&](HObject& condition) { return names.RecordInfoValueCondition(kind, condition); },
        GetRecordInfoDisplayType(kind), format, omit);
}

void HDBRecordListCSSViewer::WritePart(int32_t displayType, HObject* format, int32_t part, bool omit,
                                       HObject* condition) {
    // omit matters only to the header and condition only to the value part. A part outside 0 to 2
    // writes nothing.
    switch (part) {
        case 0: WriteValueStyle(displayType, format, condition); break;
        case 1: WriteHeaderStyle(format, omit); break;
        case 2: WriteFooterStyle(format); break;
        default: break;
    }
}

bool ResolveListCSSColumn(HObject* inner, HDBView* view, const HValue& column, HDBListCSSColumn& out) {
    // The reset comes first because callers tell a field column from a record-info column by
    // whether field is null; a field left from an earlier use would mislead them.
    out = HDBListCSSColumn();
    if (column.IsEmpty()) return false;
    // The value's type decides, not its content: the text "12" is looked up as a record-info name,
    // while the number 12 is taken as a field id. A text column answers true whatever the lookup
    // gives.
    if (column.GetType() == kValueString) {
        out.kind = GetRecordInfo().Lookup(column.GetString());
        out.format = view != nullptr ? view->GetRecordInfoFormat(static_cast<int32_t>(out.kind)) : nullptr;
        out.displayType = GetRecordInfoDisplayType(out.kind);
        return true;
    }
    out.field = GetFieldById(inner, column.AsInt());
    // An id that matches no field answers false, and the callers then write nothing for that
    // column.
    if (out.field == nullptr) return false;
    out.format = view != nullptr ? view->GetFieldFormat(static_cast<int32_t>(out.field->GetID())) : nullptr;
    // Only a Relation column asks for its related field, which can then take part in choosing the
    // display type.
    HDBField* related = out.field->GetType() == FieldType::kRelation ? out.field->GetRelatedField() : nullptr;
    out.displayType = GetFieldDisplayType(*out.field, related);
    return true;
}

void HDBRecordListCSSViewer::WriteColumnRules(HObject* inner, HDBView* view, const HValue& column, bool omit) {
    HDBListCSSColumn resolved;
    if (!ResolveListCSSColumn(inner, view, column, resolved)) return;
    // A record-info column is written only if this writer takes such columns; otherwise it is
    // passed over silently.
    if (resolved.field != nullptr)
        WriteFieldRules(*resolved.field, resolved.displayType, resolved.format, omit);
    else if (TakesRecordInfoColumns())
        WriteRecordInfoRules(resolved.kind, resolved.format, omit);
}

void HDBRecordListCSSViewer::WriteColumnPart(HObject* inner, HDBView* view, const HValue& column, int32_t part,
                                             bool omit, HObject* condition) {
    HDBListCSSColumn resolved;
    // Unlike WriteColumnRules, this does not ask TakesRecordInfoColumns, so a record-info column
    // gets its part from every writer.
    if (ResolveListCSSColumn(inner, view, column, resolved))
        WritePart(resolved.displayType, resolved.format, part, omit, condition);
}

void HDBRecordListCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    const FieldTypeTraits& traits = FieldTypeTraitsOf(static_cast<FieldType>(displayType));
    if (traits.monospace) WriteMonospaceFont();
    // A type may have no list alignment of its own; the cell then keeps what it inherits, unless
    // the format sets one afterwards.
    if (traits.listAlign != nullptr) WriteTextAlign(traits.listAlign);
    if (traits.oneLine) WriteNoWrap();
}

// The format and condition styles share this step, so a condition cannot change how its cell is
// aligned or wrapped.
void HDBRecordListCSSViewer::WriteCellAlignment(HObject& format) {
    HObject* cell = FormatChild(&format, "Cell");
    WriteTextAlign(FormatText(cell, "Align"));
    WriteVerticalAlign(FormatText(cell, "VAlign"));
    if (FormatInt(cell, "NoWrap") != 0) WriteNoWrap();
}

// A list format keeps its settings in the children "Cell", "Font" and "Style". Any of them may be
// absent, and the readers are then handed null.
void HDBRecordListCSSViewer::WriteFormatStyle(HObject& format) {
    HObject* cell = FormatChild(&format, "Cell");
    WriteBackgroundColor(FormatText(cell, "BgColor"));
    WriteCellAlignment(format);
    HObject* font = FormatChild(&format, "Font");
    WriteFontSize(FormatInt(font, "Size"));
    WriteColor(FormatText(font, "Color"));
    HObject* style = FormatChild(&format, "Style");
    if (FormatInt(style, "Bold") != 0) WriteBold();
    if (FormatInt(style, "Italic") != 0) WriteItalic();
    if (FormatInt(style, "Underline") != 0) WriteUnderline();
}

void HDBRecordListCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteCellAlignment(format);
    // A condition holds its settings directly, without the "Cell", "Font" and "Style" children of
    // the format.
    WriteBackgroundColor(FormatText(&condition, "BgColor"));
    WriteColor(FormatText(&condition, "Color"));
    WriteFontSize(FormatInt(&condition, "Size"));
    if (FormatInt(&condition, "Bold") != 0) WriteBold();
    if (FormatInt(&condition, "Italic") != 0) WriteItalic();
    if (FormatInt(&condition, "Underline") != 0) WriteUnderline();
}

void HDBRecordListCSSViewer::WriteValueStyle(int32_t displayType, HObject* format, HObject* condition) {
    WriteDefaultAlignment(displayType);
    // The early return keeps the format's own colours and size out of a condition rule. A
    // condition that comes without a format leaves just the type's defaults.
    if (condition != nullptr) {
        if (format != nullptr) WriteConditionStyle(*format, *condition);
        return;
    }
    if (format != nullptr)
        WriteFormatStyle(*format);
    else
        WriteFontSize(0);
}

// Bold and centring are set before the format is read, and the header step below does not change
// either.
void HDBRecordListCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    WriteTextAlign("center");
    WriteHeaderFormatStyle(format, omit);
}

void HDBRecordListCSSViewer::WriteHeaderFormatStyle(HObject* format, bool omit) {
    HObject* name = FormatChild(format, "FieldName");
    if (name == nullptr) {
        // omit drops only the background; no-wrap and size are written all the same.
        if (!omit) WriteBackgroundColor(kListHeaderBackground);
        WriteNoWrap();
        WriteFontSize(0);
        return;
    }
    if (!omit) {
        std::string background = FormatText(name, "BgColor");
        // An empty "BgColor" falls back to the same grey that a header without settings gets.
        WriteBackgroundColor(background.empty() ? kListHeaderBackground : background);
    }
    WriteFontSize(FormatInt(name, "Size"));
    WriteColor(FormatText(name, "Color"));
    if (!FormatText(name, "NoWrap").empty()) WriteNoWrap();
}

// Text and background get the same grey, so text in the footer cell does not stand out from it.
// The format is not used.
void HDBRecordListCSSViewer::WriteFooterStyle(HObject*) {
    WriteNoWrap();
    WriteBackgroundColor(kListHeaderBackground);
    WriteColor(kListHeaderBackground);
}

// ---- Print ----

void HDBRecordListPrintCSSViewer::WriteFontSize(int32_t) {}

void HDBRecordListPrintCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    // WriteValueStyle starts with this step for plain and condition rules alike, so setting the
    // point size here covers both. Relative sizes are dropped by the empty override above.
    WriteFontSizePt(m_pointSize);
    HDBRecordListCSSViewer::WriteDefaultAlignment(displayType);
}

void HDBRecordListPrintCSSViewer::WriteFormatStyle(HObject& format) {
    WriteCellAlignment(format);
    // Outside colour mode 1 only the cell's alignment and wrapping are kept. The "Style" child and
    // the font size are not read in any mode.
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(FormatText(FormatChild(&format, "Cell"), "BgColor"));
    WriteColor(FormatText(FormatChild(&format, "Font"), "Color"));
}

void HDBRecordListPrintCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteCellAlignment(format);
    // With colours off, each condition of a format yields the same declarations, because the
    // condition is read only below.
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(FormatText(&condition, "BgColor"));
    WriteColor(FormatText(&condition, "Color"));
}

void HDBRecordListPrintCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    // The alignment is asked for through HeaderAlign instead of being fixed to "center" as on
    // screen.
    WriteTextAlign(HeaderAlign());
    WriteHeaderFormatStyle(format, omit);
}

void HDBRecordListPrintCSSViewer::WriteHeaderFormatStyle(HObject* format, bool omit) {
    // Headers do not run WriteDefaultAlignment, so the point size has to be set here.
    WriteFontSizePt(m_pointSize);
    HObject* name = FormatChild(format, "FieldName");
    // Without colours, or without "FieldName" settings, the header gets the default grey and no
    // text colour.
    if (m_colorMode != 1 || name == nullptr) {
        WriteMappedBackgroundColor(kListHeaderBackground);
        return;
    }
    if (!omit) {
        std::string background = FormatText(name, "BgColor");
        WriteMappedBackgroundColor(background.empty() ? kListHeaderBackground : background);
    }
    WriteColor(FormatText(name, "Color"));
}

void HDBRecordListPrintCSSViewer::WriteFooterStyle(HObject*) {
    WriteNoWrap();
    WriteMappedBackgroundColor(kListHeaderBackground);
    WriteColor(kListHeaderBackground);
    // The footer sets its own point size for the same reason as the header: the value defaults are
    // not part of its rule.
    WriteFontSizePt(m_pointSize);
}

void HDBRecordListPrintCSSViewer::WriteMappedBackgroundColor(std::string_view color) {
    // Only mapping 1 uses the print colour map; with any other number the colour is passed on
    // unchanged.
    WriteBackgroundColor(m_colorMapping == 1 ? PrintColorMap(color) : color);
}

// ---- Category ----

void HDBCategoryFieldCSSViewer::WriteValueRuleBody(int32_t displayType, HObject* format) {
    WriteDefaultAlignment(displayType);
    bool styled = false;
    // A format with none of these children counts as unstyled. One that has only "FieldName"
    // counts as styled, so the light grey is left out even though no "Cell" colour replaces it. A
    // null format leaves styled false, which keeps *format below from being reached.
    for (const char* child : {"Cell", "Font", "Style", "FieldName"}) styled = styled || FormatChild(format, child) != nullptr;
    if (styled)
        WriteFormatStyle(*format);
    else
        WriteBackgroundColor("#f0f0f0");
    // WriteFormatStyle is not run for a null format, so the normal size is added here. A format
    // without any of the four children gets the grey and no size.
    if (format == nullptr) WriteFontSize(0);
}

// The type's list alignment is left out on purpose of this step's role in categories: alignment
// comes only from the format's "Cell".
void HDBCategoryFieldCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    const FieldTypeTraits& traits = FieldTypeTraitsOf(static_cast<FieldType>(displayType));
    if (traits.monospace) WriteMonospaceFont();
    if (traits.oneLine) WriteNoWrap();
}

void HDBCategoryFieldCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    // Category headers start from the left, not the centre; colours and size still come from the
    // header format step.
    WriteTextAlign("left");
    WriteHeaderFormatStyle(format, omit);
}
