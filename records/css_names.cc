// The cell names, the declaration writers with their value check, the print colour map and the
// display types.
#include "records/css_names.h"

#include "model/fields.h"
#include "model/time_kinds.h"
#include "objstore/object.h"
#include "server/cgi_env.h"
#include "server/response_buffer.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/value.h"

namespace {

// Names the cells of record pages, writes the CSS rules that style them and reads the stored
// formats behind those rules. A style writer opens a rule with a name from HDBCSSClassName, writes
// declarations and closes it with EndRule; an empty name makes the Begin call return false, and
// the caller then skips the whole rule. Text values pass IsSafeStyleValue on their way out through
// WriteDeclaration. The Format helpers accept null objects, so a caller can walk a partly filled
// format without checks of its own.
HString WithId(const char* prefix, uint32_t id) {
    HString text;
    text.Format("%s%u", prefix, id);
    return text;
}

// The record-info word of kinds 1-5 after prefix; empty for every other kind.
HString RecordInfoName(const char* prefix, RecordInfoKind kind) {
    static constexpr const char* kWords[] = {"number", "create-time", "creator", "modify-time", "modifier"};
    int32_t k = static_cast<int32_t>(kind);
    // Guards the table lookup below, which uses k - 1: kind 1 reads the first word and kind 5 the
    // last.
    if (k < 1 || k > 5) return HString();
    // Prefix "record-value-" and kind 2 give "record-value-create-time".
    HString text(prefix);
    text += kWords[k - 1];
    return text;
}

HString WithConditionId(const HString& base, HObject& conditionFormat) {
    // Keeps "no name" as it is; otherwise an unnamed column with format 7 would get the name "-7".
    if (base.IsEmpty()) return HString();
    HString text;
    // Base "record-value-12" and format 7 give "record-value-12-7".
    text.Format("%s-%u", base.GetText(), conditionFormat.GetID());
    return text;
}

// A list of what is allowed, so a character not thought of is refused. Semicolon, colon, quotes,
// braces, slash and angle brackets are all outside it, as are bytes above 0x7F: "#ffcccc" passes,
// "red;}" does not.
bool IsStyleValueChar(unsigned char c) {
    if (IsAsciiAlnum(c) || c == ' ') return true;
    switch (c) {
        case '#': case '%': case '.': case ',': case '(': case ')': case '-': return true;
        default: return false;
    }
}

}  // namespace

HString HDBCSSClassName::RecordValue(HObject& field) const { return WithId("record-value-", field.GetID()); }
HString HDBCSSClassName::RecordInfoValue(RecordInfoKind kind) const { return RecordInfoName("record-value-", kind); }
HString HDBCSSClassName::RecordValueCondition(HObject& field, HObject& conditionFormat) const {
    // Goes through the virtual RecordValue, so a subclass that renames the plain class renames the
    // conditional one with it.
    return WithConditionId(RecordValue(field), conditionFormat);
}
HString HDBCSSClassName::RecordInfoValueCondition(RecordInfoKind kind, HObject& conditionFormat) const {
    return WithConditionId(RecordInfoValue(kind), conditionFormat);
}
HString HDBCSSClassName::FieldName(HObject& field) const { return WithId("fieldname-", field.GetID()); }
HString HDBCSSClassName::RecordInfoFieldName(RecordInfoKind kind) const { return RecordInfoName("fieldname-", kind); }
HString HDBCSSClassName::Comment(HObject& field) const { return WithId("comment-", field.GetID()); }
HString HDBCSSClassName::Footer(HObject& field) const { return WithId("footer-", field.GetID()); }
HString HDBCSSClassName::RecordInfoFooter(RecordInfoKind kind) const { return RecordInfoName("footer-", kind); }

namespace {
// Made with the program rather than at its first use, which in a warm child was a write into a
// page of the parent's.
const HDBCSSClassName kNamer;
}  // namespace

const HDBCSSClassName& GetCSSClassName() { return kNamer; }

bool IsSafeStyleValue(std::string_view value) {
    // An empty value would otherwise leave a declaration such as "color:;" in the sheet.
    if (value.empty()) return false;
    for (char c : value)
        if (!IsStyleValueChar(static_cast<unsigned char>(c))) return false;
    return true;
}

int32_t FontSizePercent(int32_t step, bool netscape4) {
    switch (step) {
        case 1: return 120;
        case 2: return 150;
        case 3: return 200;
        case -1: return netscape4 ? 90 : 80;
        case -2: return netscape4 ? 80 : 60;
        // Steps outside the table are not clamped: 4 gives 100, not 200.
        default: return 100;
    }
}

const char* MonospaceDeclaration(bool netscape4, bool mac) {
    if (!netscape4) return "font-family:monospace;";
    return mac ? " " : "font-family:'MS Gothic',monospace;";
}

void HDBCSSViewer::WriteDeclaration(std::string_view property, std::string_view value) {
    // The check comes before any output, so a refused value leaves no half-written declaration.
    // The property is not checked; the callers pass fixed words.
    if (!IsSafeStyleValue(value)) return;
    m_out.PutPageText(property);
    m_out.PutPageText(":");
    m_out.PutPageText(value);
    m_out.PutPageText(";");
}

void HDBCSSViewer::WriteBackgroundColor(std::string_view color) { WriteDeclaration("background-color", color); }
void HDBCSSViewer::WriteTextAlign(std::string_view align) { WriteDeclaration("text-align", align); }
void HDBCSSViewer::WriteVerticalAlign(std::string_view align) { WriteDeclaration("vertical-align", align); }
void HDBCSSViewer::WriteNoWrap() { m_out.PutPageText("white-space:nowrap;"); }
void HDBCSSViewer::WriteFontSize(int32_t step) {
    m_out.PutPageText("font-size:");
    m_out.PutPageInt(FontSizePercent(step, IsNetscape4()));
    m_out.PutPageText("%;");
}
// Integers skip the value check, since digits and a minus sign cannot end a declaration.
void HDBCSSViewer::WriteFontSizePt(int32_t points) {
    m_out.PutPageText("font-size:");
    m_out.PutPageInt(points);
    m_out.PutPageText("pt;");
}
void HDBCSSViewer::WriteColor(std::string_view color) { WriteDeclaration("color", color); }
void HDBCSSViewer::WriteBold() { m_out.PutPageText("font-weight:bold;"); }
void HDBCSSViewer::WriteItalic() { m_out.PutPageText("font-style:italic;"); }
void HDBCSSViewer::WriteUnderline() { m_out.PutPageText("text-decoration:underline;"); }
void HDBCSSViewer::WriteMonospaceFont() {
    // The browser does not change within a process (one request).
    static const char* const kDeclaration = MonospaceDeclaration(IsNetscape4(), IsMac());
    m_out.PutPageText(kDeclaration);
}

// The name is written unescaped, so it must be one of the generated names. Each true result needs
// one EndRule, or the open brace would swallow the rules that follow.
bool HDBCSSViewer::BeginClassRule(const HBaseString& name) {
    if (name.IsEmpty()) return false;
    m_out.PutPageText(".");
    m_out.PutPageText(std::string_view(name.GetText(), static_cast<size_t>(name.GetLength())));
    m_out.PutPageText("{");
    return true;
}

bool HDBCSSViewer::BeginIdRule(const HBaseString& name) {
    if (name.IsEmpty()) return false;
    m_out.PutPageText("#");
    m_out.PutPageText(std::string_view(name.GetText(), static_cast<size_t>(name.GetLength())));
    m_out.PutPageText("{");
    return true;
}

void HDBCSSViewer::EndRule() { m_out.PutPageText("}\n"); }

// The result is either a constant of the table or the caller's own view, so it may live no longer
// than the text passed in. "#F0F0F0" gives "#c0c0c0"; "#f0f" has another length, matches no row
// and comes back as it is.
std::string_view PrintColorMap(std::string_view color) {
    static constexpr std::string_view kMap[][2] = {
        {"#ffffff", "#ffffff"}, {"#f0f0f0", "#c0c0c0"}, {"#cccccc", "#969696"},
        {"#ccccff", "#ccccff"}, {"#ccffcc", "#ccffcc"}, {"#ffcccc", "#ff99cc"},
        {"#ccffff", "#ccffff"}, {"#ffccff", "#cc99ff"}, {"#ffffcc", "#ffffcc"},
    };
    for (const auto& row : kMap) {
        // Equal sizes are required first, so the comparison reads past the end of neither text.
        if (row[0].size() == color.size() &&
            StrCompareNoCaseLen(row[0].data(), color.data(), static_cast<int32_t>(color.size())) == 0)
            return row[1];
    }
    return color;
}

int32_t GetFieldDisplayType(HDBField& field, HDBField* relatedField) {
    HDBField* shown = &field;
    if (field.GetType() == FieldType::kRelation) {
        if (relatedField == nullptr) return -1;
        // Only one relation is followed: a related field that is itself a Relation gives the
        // Relation type.
        shown = relatedField;
    }
    // Tests the field found above, not the one passed in, so a relation to a TimeCalc field also
    // gives the result kind.
    if (shown->GetType() == FieldType::kTimeCalc) return static_cast<int32_t>(GetFieldTimeCalcKind(*shown));
    return static_cast<int32_t>(shown->GetType());
}

int32_t GetRecordInfoDisplayType(RecordInfoKind kind) {
    switch (kind) {
        case RecordInfoKind::kRNumber: return static_cast<int32_t>(FieldType::kNumber);
        case RecordInfoKind::kCTime:
        case RecordInfoKind::kMTime: return static_cast<int32_t>(FieldType::kDateTime);
        case RecordInfoKind::kCreater:
        case RecordInfoKind::kModifier: return static_cast<int32_t>(FieldType::kString);
        default: return -1;
    }
}

// Returns a copy, so the text does not depend on the property staying unchanged.
std::string FormatText(HObject* object, const char* key) {
    if (object == nullptr) return {};
    const HValue& value = object->GetProperty(key);
    return value.IsEmpty() ? std::string() : std::string(value.AsString());
}

// A caller cannot tell a missing property from a stored 0.
int32_t FormatInt(HObject* object, const char* key) {
    if (object == nullptr) return 0;
    const HValue& value = object->GetProperty(key);
    return value.IsEmpty() ? 0 : value.AsInt();
}

// Passes null through, so lookups of nested children can be chained.
HObject* FormatChild(HObject* format, const char* name) { return format == nullptr ? nullptr : format->GetObject(name); }

void ForEachConditionFormat(HObject* format, const std::function<void(HObject&)>& fn) {
    HObject* list = FormatChild(format, "Conditions");
    // The cast relies on having asked for the collection kind; a "Conditions" object that is no
    // collection is treated like a missing one.
    auto* conditions = list == nullptr ? nullptr : static_cast<HCollection*>(list->QueryKind(kKindCollection));
    if (conditions == nullptr) return;
    for (HIterator* it = conditions->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* condition = it->Next();
        // Empty slots are skipped, so fn can rely on a real object.
        if (condition != nullptr) fn(*condition);
    }
}
