// The form-input value editors and their factory by field type.
#include "records/tolva_value_editors.h"

#include <memory>
#include <string>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/records.h"
#include "records/file_value_editor.h"
#include "script/html_sanitizer.h"
#include "script/html_viewer.h"
#include "script/script.h"
#include "server/request.h"
#include "tktools/date_time_parts.h"
#include "tktools/exceptions.h"

namespace {

// Turns the arguments of a record form into the input that the value editor base classes ask for.
// The factory picks an editor by the field's type position, and the editor finds its arguments by
// names built from the field id. Text, number and flag inputs are looked up when asked for, except
// that the string editor reads and sanitises its input once, at construction. The date and time
// editors share one reader, which takes either a single text or separate parts and raises the
// error of its kind for unusable parts.
std::string FidName(HDBField* field, const char* prefix = "", const char* suffix = "") {
    return prefix + std::to_string(field->GetID()) + suffix;
}

// The argument's text into slot; null when the request has no such argument.
const HString* ArgText(HRequest& request, const std::string& name, HString& slot) {
    const HValue* value = request.GetArgs().FindValue(name);
    // Null means the form did not send the field, while a sent but blank argument gives an empty
    // text, so callers can tell the two apart.
    if (value == nullptr) return nullptr;
    slot = value->IsEmpty() ? "" : value->AsString();
    // The pointer is to the caller's slot, so it lasts as long as that slot and the next call with
    // the same slot overwrites the text.
    return &slot;
}

}  // namespace

// ---- String

HDBTolvaRecordStringValueEditor::HDBTolvaRecordStringValueEditor(HDBField* field, HRequest& request)
    : HDBRecordStringValueEditor(field), m_request(request) {
    // The result is ignored because an absent argument leaves the input empty, which is then
    // handled like a blank one.
    HString input;
    ArgText(m_request, FidName(field), input);
    // The call resolves to this class's own version even during construction, and needs m_request,
    // which the initialiser list has already set. In plain mode the rich text stays empty.
    if (IsRichEdit() == 0) {
        m_plainText = input;
        return;
    }
    if (input.IsEmpty()) return;
    HHtmlSanitizer sanitizer;
    if (!sanitizer.Sanitize(input)) {
        // Refused when the value is read, so that the form names the field and keeps the text.
        m_refusal = sanitizer.GetError();
        return;
    }
    m_richText = sanitizer.GetOutput();
    // The plain text is derived from the sanitised output, not from the raw input, so both forms
    // describe the same content.
    HtmlToText(m_richText, m_plainText);
}

// Unlike the editors built on ArgText, this never answers null: a field missing from the request
// reads as an empty text. A refusal is raised again at each read.
const HString* HDBTolvaRecordStringValueEditor::GetInputText() {
    if (m_refusal) throw HServerException(*m_refusal);
    return &m_plainText;
}

const HString* HDBTolvaRecordStringValueEditor::GetRichText() {
    if (m_refusal) throw HServerException(*m_refusal);
    return &m_richText;
}

// For field 12 the argument is "EditMode12"; absent or blank counts as 0, plain text. It is looked
// up afresh at each call, whereas the texts were fixed at construction.
int32_t HDBTolvaRecordStringValueEditor::IsRichEdit() {
    const HValue* mode = m_request.GetArgs().FindValue(FidName(m_field, "EditMode"));
    return mode != nullptr && !mode->IsEmpty() ? mode->AsInt() : 0;
}

// ---- URL, User, Image

HDBTolvaRecordURLValueEditor::HDBTolvaRecordURLValueEditor(HDBField* field, HRequest& request)
    : HDBRecordURLValueEditor(field), m_request(request) {}

const HString* HDBTolvaRecordURLValueEditor::GetInputText() { return ArgText(m_request, FidName(m_field), m_text); }

const HString* HDBTolvaRecordURLValueEditor::GetAliasText() {
    // A slot of its own, so that fetching the alias does not overwrite the text already returned
    // by GetInputText.
    return ArgText(m_request, FidName(m_field, "", "_Alias"), m_alias);
}

HDBTolvaRecordUserValueEditor::HDBTolvaRecordUserValueEditor(HDBField* field, HRequest& request)
    : HDBRecordUserValueEditor(field), m_request(request) {}

const HString* HDBTolvaRecordUserValueEditor::GetInputText() { return ArgText(m_request, FidName(m_field), m_text); }

HDBTolvaRecordImageValueEditor::HDBTolvaRecordImageValueEditor(HDBField* field, HRequest& request)
    : HDBRecordImageValueEditor(field), m_request(request) {}

const HString* HDBTolvaRecordImageValueEditor::GetInputText() { return ArgText(m_request, FidName(m_field), m_text); }

// ---- Number, Boolean

HDBTolvaRecordNumberValueEditor::HDBTolvaRecordNumberValueEditor(HDBField* field, HRequest& request)
    : HDBRecordNumberValueEditor(field), m_request(request) {}

const HValue& HDBTolvaRecordNumberValueEditor::GetInputValue() {
    const HValue* value = m_request.GetArgs().FindValue(FidName(m_field));
    // The reference points into the request's arguments rather than to a copy, one reason why the
    // request must outlive the editor.
    return value != nullptr ? *value : HValue::Empty();
}

HDBTolvaRecordBooleanValueEditor::HDBTolvaRecordBooleanValueEditor(HDBField* field, HRequest& request)
    : HDBRecordBooleanValueEditor(field), m_request(request) {}

// Browsers send nothing for an unticked checkbox, so an absent argument has to read as 0 and not
// as an error.
int32_t HDBTolvaRecordBooleanValueEditor::GetInputFlag() {
    const HValue* value = m_request.GetArgs().FindValue(FidName(m_field));
    return value != nullptr && !value->IsEmpty() ? value->AsInt() : 0;
}

// ---- Date, time, date-time

namespace {

// A kind other than date or time falls through to the date-time code.
HErrorCode KindError(int32_t kind) {
    if (kind == static_cast<int32_t>(TimeKind::kDate)) return HErrorCode::kInvalidDate;
    if (kind == static_cast<int32_t>(TimeKind::kTime)) return HErrorCode::kInvalidTime;
    return HErrorCode::kInvalidDateTime;
}

}  // namespace

HDBTolvaDateTimeInput::HDBTolvaDateTimeInput(HDBField* field, HRequest& request, int32_t kind)
    : m_field(field), m_request(request), m_kind(kind) {}

// The text box is tried first, then the separate parts are counted, composed and tested with
// check, which must belong to the same kind as m_kind. The result lives in m_parsed, so the next
// Read changes what an earlier reference shows.
const HValue& HDBTolvaDateTimeInput::Read(int32_t (*check)(const HValue&)) {
    // Without this a second read that finds no parts would return the previous moment.
    m_parsed.Clear();
    HCGIArgs& args = m_request.GetArgs();
    // The argument's presence decides, not its content: a blank text box still wins over any split
    // parts.
    if (const HValue* text = args.FindValue(FidName(m_field, "Text"))) {
        // Time too: its text box is parsed as the other two are, not taken as typed.
        ParseTypedMoment(text->IsEmpty() ? "" : text->AsString(), m_kind, m_parsed, true);
        return m_parsed;
    }
    static const char* const kDateParts[] = {"Year", "Month", "Day"};
    static const char* const kTimeParts[] = {"Hour", "Minute", "Second"};
    std::vector<const char*> parts;
    // Each test leaves out one kind, so a date asks for three parts, a time for three and a
    // date-time for all six.
    if (m_kind != static_cast<int32_t>(TimeKind::kTime)) parts.insert(parts.end(), std::begin(kDateParts), std::end(kDateParts));
    if (m_kind != static_cast<int32_t>(TimeKind::kDate)) parts.insert(parts.end(), std::begin(kTimeParts), std::end(kTimeParts));
    const bool secondsOptional = m_field->GetProperty("Second").AsInt() == 0;
    const std::string base = FidName(m_field) + ".";
    // Blank parts are counted rather than refused at once, because only after the loop is it known
    // whether the whole input was left blank. Year 2024 with a blank month and day gives given 1,
    // missing 2, hence an error.
    int32_t given = 0, missing = 0;
    for (const char* part : parts) {
        const HValue* value = args.FindValue(base + part);
        if (value != nullptr && !value->IsEmpty()) {
            // The request reader types a number as a long; any other text is no part of a moment.
            if (value->GetType() != kValueLong) throw HServerException(KindError(m_kind));
            // Optional seconds still count when they are filled in, so seconds alone, with hour
            // and minute blank, are an incomplete time.
            ++given;
        } else if (!(secondsOptional && std::string(part) == "Second")) {
            ++missing;
        }
    }
    // Must come before the test of missing: a wholly blank input also has missing parts, but means
    // the empty value.
    if (given == 0) return m_parsed;
    if (missing != 0) throw HServerException(KindError(m_kind));
    ComposeDateTimeParts([&](const char* part) { return args.FindValue(base + part); }, m_parsed);
    // Every part was given, so an unset result means the parts name no valid moment.
    if (check(m_parsed) != 0) throw HServerException(KindError(m_kind));
    return m_parsed;
}

HDBTolvaRecordDateValueEditor::HDBTolvaRecordDateValueEditor(HDBField* field, HRequest& request)
    : HDBRecordDateValueEditor(field), m_input(field, request, static_cast<int32_t>(TimeKind::kDate)) {}

// The check has to match the kind given to m_input in the constructor, as do those of the two
// editors below.
const HValue& HDBTolvaRecordDateValueEditor::GetInputValue() { return m_input.Read(CheckDateValue); }

HDBTolvaRecordTimeValueEditor::HDBTolvaRecordTimeValueEditor(HDBField* field, HRequest& request)
    : HDBRecordTimeValueEditor(field), m_input(field, request, static_cast<int32_t>(TimeKind::kTime)) {}

const HValue& HDBTolvaRecordTimeValueEditor::GetInputValue() { return m_input.Read(CheckTimeValue); }

HDBTolvaRecordDateTimeValueEditor::HDBTolvaRecordDateTimeValueEditor(HDBField* field, HRequest& request)
    : HDBRecordDateTimeValueEditor(field), m_input(field, request, static_cast<int32_t>(TimeKind::kDateTime)) {}

const HValue& HDBTolvaRecordDateTimeValueEditor::GetInputValue() { return m_input.Read(CheckDateTimeValue); }

// ---- Time span

HDBTolvaRecordTimeSpanValueEditor::HDBTolvaRecordTimeSpanValueEditor(HDBField* field, HRequest& request)
    : HDBRecordTimeSpanValueEditor(field), m_request(request) {}

// The index runs from 0 to 3, days to seconds, as the getters pass it. One slot per unit keeps all
// four returned pointers valid side by side.
const HString* HDBTolvaRecordTimeSpanValueEditor::Unit(int32_t index) {
    return ArgText(m_request, FidName(m_field, "", kTimeSpanUnits[index].suffix), m_units[index]);
}

// ---- Factory

namespace {

using Editor = std::unique_ptr<HDBRecordValueEditor>;
using EditorMaker = Editor (*)(HDBField*, HRequest&);

// An editor that reads the field's form inputs.
template <class E>
Editor FromInput(HDBField* field, HRequest& request) {
    return std::make_unique<E>(field, request);
}
// An editor that computes the value, or (the null editor) leaves it alone.
template <class E>
Editor WithoutInput(HDBField* field, HRequest&) {
    // The request parameter is unused and unnamed; it is there so that both templates fit
    // EditorMaker and can share the table.
    return std::make_unique<E>(field);
}

// By position.
constexpr EditorMaker kEditorMakers[] = {
    /* String    */ FromInput<HDBTolvaRecordStringValueEditor>,
    /* Text      */ FromInput<HDBTolvaRecordStringValueEditor>,
    /* Number    */ FromInput<HDBTolvaRecordNumberValueEditor>,
    /* URL       */ FromInput<HDBTolvaRecordURLValueEditor>,
    /* Boolean   */ FromInput<HDBTolvaRecordBooleanValueEditor>,
    /* Radio     */ FromInput<HDBTolvaRecordStringValueEditor>,
    /* Select    */ FromInput<HDBTolvaRecordStringValueEditor>,
    /* User      */ FromInput<HDBTolvaRecordUserValueEditor>,
    /* Date      */ FromInput<HDBTolvaRecordDateValueEditor>,
    /* Time      */ FromInput<HDBTolvaRecordTimeValueEditor>,
    /* DateTime  */ FromInput<HDBTolvaRecordDateTimeValueEditor>,
    /* File      */ FromInput<HDBTolvaRecordFileValueEditor>,
    /* Image     */ FromInput<HDBTolvaRecordImageValueEditor>,
    /* Calc      */ WithoutInput<HDBRecordNumberCalcValueEditor>,
    /* Numbering */ WithoutInput<HDBRecordNumberingValueEditor>,
    /* TimeSpan  */ FromInput<HDBTolvaRecordTimeSpanValueEditor>,
    /* TimeCalc  */ WithoutInput<HDBRecordTimeCalcValueEditor>,
    /* Relation  */ WithoutInput<HDBRecordNullValueEditor>,
};
// Catches a field type added without an entry, but not two entries swapped: the order must follow
// the FieldType values.
static_assert(sizeof kEditorMakers / sizeof kEditorMakers[0] == kFieldTypeCount);

}  // namespace

std::unique_ptr<HDBRecordValueEditor> CreateTolvaRecordValueEditor(HDBField* field, HRequest& request) {
    const auto position = static_cast<int32_t>(field->GetType());
    // A type outside the table gets the null editor instead of an index past its ends.
    if (position < 0 || position >= kFieldTypeCount) return std::make_unique<HDBRecordNullValueEditor>(field);
    return kEditorMakers[position](field, request);
}
