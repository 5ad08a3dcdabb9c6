// The style sheets of the record page and the edit form: per field (or record-info item) of a
// form view, the rules of its value cells, its condition-format variants and its header cell,
// and on the edit form its comment; the record page also in a print variant.
//
// Each writer is built for one call of a "FormView" page method, over the form view that the
// request names (null when it names none: then no field has a format). Every value from a
// format goes through the declaration writers of HDBCSSViewer, which leave out a value that could
// break the style block.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "records/css_names.h"

class HDBField;
class HDBFormView;

class HDBRecordViewCSSViewer : public HDBCSSViewer {
public:
    HDBRecordViewCSSViewer(HResponse& out, HDBFormView* formView) : HDBCSSViewer(out), m_formView(formView) {}

    // The value class, the header id and one class per condition format of the field's format.
    virtual void WriteFieldRules(HDBField& field);
    // The same for a record-info item; nothing for a kind outside 1-5. The header never takes
    // the layout flag.
    virtual void WriteRecordInfoRules(RecordInfoKind kind);
    // White background, left alignment, then by display type: monospace for String, top and
    // monospace for Text, no wrap for Number, Date, Time, DateTime, Image and Calc.
    virtual void WriteDefaultStyle(int32_t displayType);
    // The format's own colours, alignment, no-wrap, size (always) and font style.
    virtual void WriteFormatStyle(HObject& format);
    // The format's alignment and no-wrap, then the condition format's colours, size and style.
    virtual void WriteConditionStyle(HObject& format, HObject& condition);
    // Bold, then the format's "FieldName" (format may be null) or the default header.
    virtual void WriteHeaderStyle(HObject* format, int32_t layout);
    // Left, grey background, normal size.
    virtual void WriteDefaultHeaderStyle();
    // The "FieldName" settings, grey and left when empty; no wrap when layout is nonzero too.
    virtual void WriteHeaderFormatStyle(HObject& fieldNameFormat, int32_t layout);

protected:
    // The rules under the given names; conditionClass names a condition format's rule.
    void WriteRules(const HString& valueClass, const HString& headerId,
                    const std::function<HString(HObject&)>& conditionClass, int32_t displayType, HObject* format,
                    int32_t layout);
    // "Align" (or the default when empty and given), "VAlign" and a nonzero "NoWrap" of the
    // format's own properties.
    void WriteAlignment(HObject& format, std::string_view defaultAlign);

    HDBFormView* m_formView;
};

// Print: a fixed point size; colours only in colour mode 1, backgrounds through the print colour
// map when mapping is 1.
class HDBRecordViewPrintCSSViewer : public HDBRecordViewCSSViewer {
public:
    HDBRecordViewPrintCSSViewer(HResponse& out, HDBFormView* formView, int32_t pointSize, int32_t colorMode,
                                int32_t colorMapping)
        : HDBRecordViewCSSViewer(out, formView),
          m_pointSize(pointSize),
          m_colorMode(colorMode),
          m_colorMapping(colorMapping) {}

    // Relative sizes are not printed: the point size stands first in every value rule.
    void WriteFontSize(int32_t step) override;
    void WriteDefaultStyle(int32_t displayType) override;
    void WriteFormatStyle(HObject& format) override;
    void WriteConditionStyle(HObject& format, HObject& condition) override;
    void WriteHeaderStyle(HObject* format, int32_t layout) override;
    void WriteHeaderFormatStyle(HObject& fieldNameFormat, int32_t layout) override;
    // The colour through the print colour map when mapping is 1, else unchanged.
    virtual void WriteMappedBackgroundColor(std::string_view color);

private:
    int32_t m_pointSize;
    int32_t m_colorMode;
    int32_t m_colorMapping;
};

class HDBRecordEditCSSViewer : public HDBCSSViewer {
public:
    HDBRecordEditCSSViewer(HResponse& out, HDBFormView* formView) : HDBCSSViewer(out), m_formView(formView) {}

    // The header id, the value class (by whether the request's user may write the field) and
    // the comment class.
    virtual void WriteFieldRules(HDBField& field);
    // Without a format the normal size; with one, no wrap when its "FieldName" asks for it.
    virtual void WriteFieldNameStyle(HObject* format);
    // A writable field: no wrap except for Radio. A field shown as text: no wrap for the
    // one-line types or the format's "NoWrap", then the normal size.
    virtual void WriteValueStyle(HDBField& field, HObject* format);
    // The format's "Comment" size and colour (black when empty); without one a step smaller
    // in green.
    virtual void WriteCommentStyle(HObject* format);

private:
    HDBFormView* m_formView;
};
