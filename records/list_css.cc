// The record-list style-sheet writers, screen and print, list and category.
#include "records/list_css.h"

#include <string>

#include "model/fields.h"
#include "model/views.h"
#include "objstore/object.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace {

// The text of a property of object; empty for a null object or an unset property.
std::string Text(HObject* object, const char* key) {
    if (object == nullptr) return {};
    const HValue& value = object->GetProperty(key);
    return value.IsEmpty() ? std::string() : std::string(value.AsString());
}

int32_t Int(HObject* object, const char* key) {
    if (object == nullptr) return 0;
    const HValue& value = object->GetProperty(key);
    return value.IsEmpty() ? 0 : value.AsInt();
}

HObject* Child(HObject* format, const char* name) { return format == nullptr ? nullptr : format->GetObject(name); }

// Every condition format of the format's "Conditions", in list order.
template <typename Fn>
void ForEachCondition(HObject* format, Fn fn) {
    HObject* list = Child(format, "Conditions");
    auto* conditions = list == nullptr ? nullptr : static_cast<HCollection*>(list->QueryKind(kKindCollection));
    if (conditions == nullptr) return;
    for (HIterator* it = conditions->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* condition = it->Next();
        if (condition != nullptr) fn(*condition);
    }
}

constexpr const char* kHeaderBackground = "#cccccc";

}  // namespace

void HDBRecordListCSSViewer::WriteColumnRules(const HString& valueClass, const HString& headerId,
                                              const HString& footerId,
                                              const std::function<HString(HObject&)>& conditionClass,
                                              int32_t displayType, HObject* format, bool omit) {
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
    if (format == nullptr) return;
    ForEachCondition(format, [&](HObject& condition) {
        if (!BeginClassRule(conditionClass(condition))) return;
        WriteValueStyle(displayType, format, &condition);
        EndRule();
    });
}

void HDBRecordListCSSViewer::WriteValueRuleBody(int32_t displayType, HObject* format) {
    WriteValueStyle(displayType, format, nullptr);
}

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
    switch (part) {
        case 0: WriteValueStyle(displayType, format, condition); break;
        case 1: WriteHeaderStyle(format, omit); break;
        case 2: WriteFooterStyle(format); break;
        default: break;
    }
}

bool ResolveListCSSColumn(HObject* inner, HDBView* view, const HValue& column, HDBListCSSColumn& out) {
    out = HDBListCSSColumn();
    if (column.IsEmpty()) return false;
    if (column.GetType() == kValueString) {
        out.kind = GetRecordInfo().Lookup(column.GetString());
        out.format = view != nullptr ? view->GetRecordInfoFormat(static_cast<int32_t>(out.kind)) : nullptr;
        out.displayType = GetRecordInfoDisplayType(out.kind);
        return true;
    }
    out.field = GetFieldById(inner, column.AsInt());
    if (out.field == nullptr) return false;
    out.format = view != nullptr ? view->GetFieldFormat(static_cast<int32_t>(out.field->GetID())) : nullptr;
    HDBField* related = out.field->GetType() == FieldType::kRelation ? out.field->GetRelatedField() : nullptr;
    out.displayType = GetFieldDisplayType(*out.field, related);
    return true;
}

void HDBRecordListCSSViewer::WriteColumnRules(HObject* inner, HDBView* view, const HValue& column, bool omit) {
    HDBListCSSColumn resolved;
    if (!ResolveListCSSColumn(inner, view, column, resolved)) return;
    if (resolved.field != nullptr)
        WriteFieldRules(*resolved.field, resolved.displayType, resolved.format, omit);
    else if (TakesRecordInfoColumns())
        WriteRecordInfoRules(resolved.kind, resolved.format, omit);
}

void HDBRecordListCSSViewer::WriteColumnPart(HObject* inner, HDBView* view, const HValue& column, int32_t part,
                                             bool omit, HObject* condition) {
    HDBListCSSColumn resolved;
    if (ResolveListCSSColumn(inner, view, column, resolved))
        WritePart(resolved.displayType, resolved.format, part, omit, condition);
}

void HDBRecordListCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    switch (static_cast<FieldType>(displayType)) {
        case FieldType::kString:
        case FieldType::kText: WriteMonospaceFont(); break;
        case FieldType::kNumber:
        case FieldType::kCalc:
            WriteTextAlign("right");
            WriteNoWrap();
            break;
        case FieldType::kBoolean:
        case FieldType::kNumbering: WriteTextAlign("left"); break;
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
            WriteTextAlign("left");
            WriteNoWrap();
            break;
        case FieldType::kImage: WriteNoWrap(); break;
        default: break;
    }
}

void HDBRecordListCSSViewer::WriteCellAlignment(HObject& format) {
    HObject* cell = Child(&format, "Cell");
    WriteTextAlign(Text(cell, "Align"));
    WriteVerticalAlign(Text(cell, "VAlign"));
    if (Int(cell, "NoWrap") != 0) WriteNoWrap();
}

void HDBRecordListCSSViewer::WriteFormatStyle(HObject& format) {
    HObject* cell = Child(&format, "Cell");
    WriteBackgroundColor(Text(cell, "BgColor"));
    WriteCellAlignment(format);
    HObject* font = Child(&format, "Font");
    WriteFontSize(Int(font, "Size"));
    WriteColor(Text(font, "Color"));
    HObject* style = Child(&format, "Style");
    if (Int(style, "Bold") != 0) WriteBold();
    if (Int(style, "Italic") != 0) WriteItalic();
    if (Int(style, "Underline") != 0) WriteUnderline();
}

void HDBRecordListCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteCellAlignment(format);
    WriteBackgroundColor(Text(&condition, "BgColor"));
    WriteColor(Text(&condition, "Color"));
    WriteFontSize(Int(&condition, "Size"));
    if (Int(&condition, "Bold") != 0) WriteBold();
    if (Int(&condition, "Italic") != 0) WriteItalic();
    if (Int(&condition, "Underline") != 0) WriteUnderline();
}

void HDBRecordListCSSViewer::WriteValueStyle(int32_t displayType, HObject* format, HObject* condition) {
    WriteDefaultAlignment(displayType);
    if (condition != nullptr) {
        if (format != nullptr) WriteConditionStyle(*format, *condition);
        return;
    }
    if (format != nullptr)
        WriteFormatStyle(*format);
    else
        WriteFontSize(0);
}

void HDBRecordListCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    WriteTextAlign("center");
    WriteHeaderFormatStyle(format, omit);
}

void HDBRecordListCSSViewer::WriteHeaderFormatStyle(HObject* format, bool omit) {
    HObject* name = Child(format, "FieldName");
    if (name == nullptr) {
        if (!omit) WriteBackgroundColor(kHeaderBackground);
        WriteNoWrap();
        WriteFontSize(0);
        return;
    }
    if (!omit) {
        std::string background = Text(name, "BgColor");
        WriteBackgroundColor(background.empty() ? kHeaderBackground : background);
    }
    WriteFontSize(Int(name, "Size"));
    WriteColor(Text(name, "Color"));
    if (!Text(name, "NoWrap").empty()) WriteNoWrap();
}

void HDBRecordListCSSViewer::WriteFooterStyle(HObject*) {
    WriteNoWrap();
    WriteBackgroundColor(kHeaderBackground);
    WriteColor(kHeaderBackground);
}

// ---- Print ----

void HDBRecordListPrintCSSViewer::WriteFontSize(int32_t) {}

void HDBRecordListPrintCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    WriteFontSizePt(m_pointSize);
    HDBRecordListCSSViewer::WriteDefaultAlignment(displayType);
}

void HDBRecordListPrintCSSViewer::WriteFormatStyle(HObject& format) {
    WriteCellAlignment(format);
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(Text(Child(&format, "Cell"), "BgColor"));
    WriteColor(Text(Child(&format, "Font"), "Color"));
}

void HDBRecordListPrintCSSViewer::WriteConditionStyle(HObject& format, HObject& condition) {
    WriteCellAlignment(format);
    if (m_colorMode != 1) return;
    WriteMappedBackgroundColor(Text(&condition, "BgColor"));
    WriteColor(Text(&condition, "Color"));
}

void HDBRecordListPrintCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    WriteTextAlign(HeaderAlign());
    WriteHeaderFormatStyle(format, omit);
}

void HDBRecordListPrintCSSViewer::WriteHeaderFormatStyle(HObject* format, bool omit) {
    WriteFontSizePt(m_pointSize);
    HObject* name = Child(format, "FieldName");
    if (m_colorMode != 1 || name == nullptr) {
        WriteMappedBackgroundColor(kHeaderBackground);
        return;
    }
    if (!omit) {
        std::string background = Text(name, "BgColor");
        WriteMappedBackgroundColor(background.empty() ? kHeaderBackground : background);
    }
    WriteColor(Text(name, "Color"));
}

void HDBRecordListPrintCSSViewer::WriteFooterStyle(HObject*) {
    WriteNoWrap();
    WriteMappedBackgroundColor(kHeaderBackground);
    WriteColor(kHeaderBackground);
    WriteFontSizePt(m_pointSize);
}

void HDBRecordListPrintCSSViewer::WriteMappedBackgroundColor(std::string_view color) {
    WriteBackgroundColor(m_colorMapping == 1 ? PrintColorMap(color) : color);
}

// ---- Category ----

void HDBCategoryFieldCSSViewer::WriteValueRuleBody(int32_t displayType, HObject* format) {
    WriteDefaultAlignment(displayType);
    bool styled = false;
    for (const char* child : {"Cell", "Font", "Style", "FieldName"}) styled = styled || Child(format, child) != nullptr;
    if (styled)
        WriteFormatStyle(*format);
    else
        WriteBackgroundColor("#f0f0f0");
    if (format == nullptr) WriteFontSize(0);
}

void HDBCategoryFieldCSSViewer::WriteDefaultAlignment(int32_t displayType) {
    switch (static_cast<FieldType>(displayType)) {
        case FieldType::kString:
        case FieldType::kText: WriteMonospaceFont(); break;
        case FieldType::kNumber:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kDateTime:
        case FieldType::kImage:
        case FieldType::kCalc: WriteNoWrap(); break;
        default: break;
    }
}

void HDBCategoryFieldCSSViewer::WriteHeaderStyle(HObject* format, bool omit) {
    WriteBold();
    WriteTextAlign("left");
    WriteHeaderFormatStyle(format, omit);
}
