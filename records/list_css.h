// The style sheets of record lists: per column, the rules of the value cells, their
// condition-format variants, the header and the footer cell, for screen and print, for list and
// category views; and the bare declarations of one cell for a style attribute.
//
// The caller resolves the column: its format object (the view's column format, null when the
// view or the format is missing) and its display type (GetFieldDisplayType or
// GetRecordInfoDisplayType). Missing objects only leave declarations or rules out. Every value
// from a format goes through the declaration writers of HDBCSSViewer, which leave out a value
// that could break the style block.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "records/css_names.h"

class HDBField;
class HDBView;
class HObject;
class HValue;

// One column of a view as a template names it: a long value a field id, a text a record-info
// name. The format is the view's format of the column (null without view or format).
struct HDBListCSSColumn {
    HDBField* field = nullptr;  // null for a record-info column
    RecordInfoKind kind = RecordInfoKind::kNone;
    HObject* format = nullptr;
    int32_t displayType = -1;
};
// Resolves column among inner's fields and view's formats (view may be null); false for the
// empty value or a field id that names no field.
bool ResolveListCSSColumn(HObject* inner, HDBView* view, const HValue& column, HDBListCSSColumn& out);

class HDBRecordListCSSViewer : public HDBCSSViewer {
public:
    using HDBCSSViewer::HDBCSSViewer;

    // The field's rules: value class, header id, footer id, then one class rule per condition
    // format of the format's "Conditions" in list order (none without a format). omit: the
    // header gets no background.
    virtual void WriteFieldRules(HObject& field, int32_t displayType, HObject* format, bool omit);
    // The same for a record-info column; nothing for a kind outside 1-5.
    virtual void WriteRecordInfoRules(RecordInfoKind kind, HObject* format, bool omit);
    // Declarations only, for a style attribute: part 0 the value cell (with the condition format
    // or null), 1 the header cell, 2 the footer cell; any other part writes nothing.
    virtual void WritePart(int32_t displayType, HObject* format, int32_t part, bool omit, HObject* condition);

    // The rules of the view's column (ResolveListCSSColumn): WriteFieldRules or
    // WriteRecordInfoRules; nothing for a column that resolves to nothing, and nothing for a
    // record-info column in the category writers.
    void WriteColumnRules(HObject* inner, HDBView* view, const HValue& column, bool omit);
    // WritePart for the view's column; nothing for a column that resolves to nothing.
    void WriteColumnPart(HObject* inner, HDBView* view, const HValue& column, int32_t part, bool omit,
                         HObject* condition);

    virtual void WriteDefaultAlignment(int32_t displayType);
    virtual void WriteFormatStyle(HObject& format);
    virtual void WriteHeaderStyle(HObject* format, bool omit);
    virtual void WriteFooterStyle(HObject* format);
    virtual void WriteValueStyle(int32_t displayType, HObject* format, HObject* condition);
    virtual void WriteConditionStyle(HObject& format, HObject& condition);
    virtual void WriteHeaderFormatStyle(HObject* format, bool omit);

protected:
    // The column's rules under the given names; conditionClass names a condition format's rule.
    void WriteColumnRules(const HString& valueClass, const HString& headerId, const HString& footerId,
                          const std::function<HString(HObject&)>& conditionClass, int32_t displayType,
                          HObject* format, bool omit);
    // "Align", "VAlign" and "NoWrap" of the format's "Cell".
    void WriteCellAlignment(HObject& format);
    // The declarations of the column's value class rule.
    virtual void WriteValueRuleBody(int32_t displayType, HObject* format);
    // Whether WriteColumnRules writes record-info columns (the category column is a field).
    virtual bool TakesRecordInfoColumns() const { return true; }
};

// Print: fixed point sizes instead of relative ones; colours only in colour mode 1, background
// colours through the print colour map when mapping is 1.
class HDBRecordListPrintCSSViewer : public HDBRecordListCSSViewer {
public:
    HDBRecordListPrintCSSViewer(HResponse& out, int32_t pointSize, int32_t colorMode, int32_t colorMapping)
        : HDBRecordListCSSViewer(out), m_pointSize(pointSize), m_colorMode(colorMode), m_colorMapping(colorMapping) {}

    void WriteFontSize(int32_t step) override;
    void WriteDefaultAlignment(int32_t displayType) override;
    void WriteFormatStyle(HObject& format) override;
    void WriteConditionStyle(HObject& format, HObject& condition) override;
    void WriteHeaderStyle(HObject* format, bool omit) override;
    void WriteHeaderFormatStyle(HObject* format, bool omit) override;
    void WriteFooterStyle(HObject* format) override;
    virtual void WriteMappedBackgroundColor(std::string_view color);

protected:
    virtual const char* HeaderAlign() const { return "center"; }

private:
    int32_t m_pointSize;
    int32_t m_colorMode;
    int32_t m_colorMapping;
};

// The category column of a category view.
class HDBCategoryFieldCSSViewer : public HDBRecordListCSSViewer {
public:
    using HDBRecordListCSSViewer::HDBRecordListCSSViewer;
    void WriteDefaultAlignment(int32_t displayType) override;
    void WriteHeaderStyle(HObject* format, bool omit) override;

protected:
    // The default alignment, then the format's style when it has any of "Cell", "Font",
    // "Style", "FieldName", else the grey background; the normal size without a format.
    void WriteValueRuleBody(int32_t displayType, HObject* format) override;
    bool TakesRecordInfoColumns() const override { return false; }
};

// The category column in print: the list print writer with a left-aligned header.
class HDBCategoryFieldPrintCSSViewer : public HDBRecordListPrintCSSViewer {
public:
    using HDBRecordListPrintCSSViewer::HDBRecordListPrintCSSViewer;

protected:
    const char* HeaderAlign() const override { return "left"; }
    bool TakesRecordInfoColumns() const override { return false; }
};
