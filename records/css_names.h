// The class and id names that record cells carry, the CSS declaration writers that every
// record style sheet uses, the display type that picks a column's default style, and the
// colour mapping of the print style sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/field_types.h"
#include "tktools/cfxstring.h"

class HDBField;
class HObject;
class HResponse;

// The names of cells. Stateless: the one process-wide instance is GetCSSClassName(). Every name
// is a fixed word and decimal identifiers, so it needs no escaping in a selector or attribute.
// An empty text means "no name": no rule is written for it.
class HDBCSSClassName {
public:
    virtual ~HDBCSSClassName() = default;
    // "record-value-<field id>": the class of a field's value cells.
    virtual HString RecordValue(HObject& field) const;
    // The class of a record-info column's value cells; empty for kinds other than 1-5.
    virtual HString RecordInfoValue(RecordInfoKind kind) const;
    // RecordValue, "-", the condition format's id: a value cell whose record matches it.
    virtual HString RecordValueCondition(HObject& field, HObject& conditionFormat) const;
    // RecordInfoValue, "-", the condition format's id; empty when RecordInfoValue is.
    virtual HString RecordInfoValueCondition(RecordInfoKind kind, HObject& conditionFormat) const;
    // "fieldname-<field id>": the id of a field's header cell.
    virtual HString FieldName(HObject& field) const;
    // The id of a record-info column's header cell; empty for kinds other than 1-5.
    virtual HString RecordInfoFieldName(RecordInfoKind kind) const;
    // "comment-<field id>": the class of a field's comment on the edit form.
    virtual HString Comment(HObject& field) const;
    // "footer-<field id>": the id of a field's footer cell.
    virtual HString Footer(HObject& field) const;
    // The id of a record-info column's footer cell; empty for kinds other than 1-5.
    virtual HString RecordInfoFooter(RecordInfoKind kind) const;
};
const HDBCSSClassName& GetCSSClassName();

// Whether a stored format value may go into a style declaration: not empty, and only letters,
// digits, blanks and "#%.,()-". Anything else could end the declaration, the rule or the style
// element, so the writers leave such a declaration out.
bool IsSafeStyleValue(std::string_view value);

// The percentage of a "Size" step: 1 120, 2 150, 3 200, -1 80 (90 for Netscape 4), -2 60 (80
// for Netscape 4), any other step 100.
int32_t FontSizePercent(int32_t step, bool netscape4);
// The monospace declaration for a browser: "font-family:monospace;" except on Netscape 4, which
// gets a single space on a Mac and the Japanese monospace face first elsewhere.
const char* MonospaceDeclaration(bool netscape4, bool mac);

// Base of every record style-sheet writer. Each operation writes one declaration to the page
// output given at construction; the text operations write nothing for a value that
// IsSafeStyleValue refuses. Subclasses add the view or form they style.
class HDBCSSViewer {
public:
    explicit HDBCSSViewer(HResponse& out) : m_out(out) {}
    virtual ~HDBCSSViewer() = default;
    HDBCSSViewer(const HDBCSSViewer&) = delete;
    HDBCSSViewer& operator=(const HDBCSSViewer&) = delete;

    virtual void WriteBackgroundColor(std::string_view color);
    virtual void WriteTextAlign(std::string_view align);
    virtual void WriteVerticalAlign(std::string_view align);
    virtual void WriteNoWrap();
    // The step's percentage for the request's browser (FontSizePercent).
    virtual void WriteFontSize(int32_t step);
    virtual void WriteFontSizePt(int32_t points);
    virtual void WriteColor(std::string_view color);
    virtual void WriteBold();
    virtual void WriteItalic();
    virtual void WriteUnderline();
    // The monospace declaration for the browser of the process's first call.
    virtual void WriteMonospaceFont();

protected:
    HResponse& Output() { return m_out; }
    // "." + class + "{" or "#" + id + "{"; false (nothing written) for an empty name, in which
    // case the caller writes no declarations and no EndRule.
    bool BeginClassRule(const HBaseString& name);
    bool BeginIdRule(const HBaseString& name);
    void EndRule();

private:
    void WriteDeclaration(std::string_view property, std::string_view value);
    HResponse& m_out;
};

// A print background colour through the print colour map (left column compared without ASCII
// case); any other colour unchanged.
std::string_view PrintColorMap(std::string_view color);

// The FieldType that chooses a field's default style: its own type; a TimeCalc field's result
// kind; a Relation field's related field's (relatedField, resolved by the caller), -1 when it
// has none.
int32_t GetFieldDisplayType(HDBField& field, HDBField* relatedField);
// 1 gives 2 (Number), 2 and 4 give 10 (DateTime), 3 and 5 give 0 (String), other kinds -1.
int32_t GetRecordInfoDisplayType(RecordInfoKind kind);

// Reading the stored formats of views and form views: a missing object or property reads as the
// empty text or 0.
std::string FormatText(HObject* object, const char* key);
int32_t FormatInt(HObject* object, const char* key);
// The format's child object; null for a null format or no such child.
HObject* FormatChild(HObject* format, const char* name);
// Every condition format of the format's "Conditions", in list order; nothing without either.
void ForEachConditionFormat(HObject* format, const std::function<void(HObject&)>& fn);
