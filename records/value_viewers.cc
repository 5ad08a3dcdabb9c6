// The value viewers by field type and their factory's type table.
#include "records/value_viewers.h"

#include <string>

#include "model/fields.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/records.h"
#include "model/system_users.h"
#include "model/time_kinds.h"
#include "objstore/created_objects.h"
#include "objstore/object.h"
#include "query/date_calc.h"
#include "records/date_time_printer.h"
#include "records/file_viewers.h"
#include "records/time_span_writer.h"
#include "script/html_sanitizer.h"
#include "script/html_viewer.h"
#include "script/html_writer.h"
#include "script/script.h"
#include "server/response_buffer.h"
#include "tktools/error_codes.h"
#include "tktools/exceptions.h"
#include "tktools/text_truncate.h"

namespace {

// Asks the script for its output at each call, so no viewer keeps a response pointer that could go
// stale between two writes.
HResponse& ViewPage() { return GetScript().Output(); }

// The view points into the string's own buffer: the string must outlive it and stay unchanged.
// Callers here pass named locals, which live until the print call has returned.
std::string_view Text(const HBaseString& s) { return {s.GetText(), static_cast<size_t>(s.GetLength())}; }

// What an empty value shows. It goes out as raw markup through PutPageText, whereas stored text
// must go through PrintEscaped or PrintTextWithLinks.
void WriteBreak() { ViewPage().PutPageText("<br>"); }

// A copy of the record's value: a getter may answer a value shared with later reads.
HValue ValueOf(HDBValueGetter& getter, HObject* record) { return getter.GetValue(record); }

// The text of the field's property; empty when unset.
HString FieldText(HDBField& field, const char* name) {
    // An unset property becomes an empty string here, so callers can test the length or hand
    // GetText() on without a null check.
    const HValue& value = field.GetProperty(name);
    return HString(value.IsEmpty() ? "" : value.AsString());
}
int32_t FieldInt(HDBField& field, const char* name) { return field.GetProperty(name).AsInt(); }

// The chop length of a column format: "Chop" of its child "Cell"; 0 without either.
int32_t ChopLength(HObject* columnFormat) {
    if (columnFormat == nullptr) return 0;
    HObject* cell = columnFormat->GetObject("Cell");
    return cell != nullptr ? cell->GetProperty("Chop").AsInt() : 0;
}

// Prints the value escaped as one run, with no links made from it and no cut. It serves Radio,
// Select and Numbering fields, whose columns therefore ignore "Chop".
class HDBStringValueViewer : public HDBRecordValueViewer {
public:
    // The getter is referenced, not owned, here as in the other viewers of this file, so it must
    // live as long as the viewer that reads through it.
    explicit HDBStringValueViewer(HDBValueGetter& source) : m_source(source) {}
    void Write(HObject* record) override {
        // The local copy keeps the text behind AsString() alive until printing ends, even if
        // printing leads to another read through the same getter.
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        ViewPage().PrintEscaped(value.AsString(), false, false);
    }

private:
    HDBValueGetter& m_source;
};

// A User value: records keep the user's name, and one renamed since is shown by his present name.
class HDBUserValueViewer : public HDBRecordValueViewer {
public:
    explicit HDBUserValueViewer(HDBValueGetter& source) : m_source(source) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        ViewPage().PrintEscaped(HDBUserTable::ShownName(value.AsString()).GetText(), false, false);
    }

private:
    HDBValueGetter& m_source;
};

// userId: for the creator's or modifier's name, the record's property with that user's id; the
// name is then shown as the user's present one.
class HDBLinesValueViewer : public HDBRecordValueViewer {
public:
    // userId is kept as a bare pointer, not copied, so it must be a string literal or something
    // that lives as long as the viewer.
    HDBLinesValueViewer(HDBValueGetter& source, int32_t chop, const char* userId = nullptr)
        : m_source(source), m_chop(chop), m_userId(userId) {}
    void Write(HObject* record) override {
        HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        // The present name is put in before the cut below, so that "Chop" applies to the name the
        // reader sees. Without a record there is no user id to look up, and the stored name stays.
        if (m_userId != nullptr && record != nullptr && value.GetType() == kValueString)
            value = TextValue(HDBUserTable::ShownName(value.AsString(), record->GetProperty(m_userId).AsInt()).GetText());
        // A chop of 0 means no cut. A value that is not a string is printed whole whatever the
        // chop.
        if (m_chop > 0 && value.GetType() == kValueString) {
            HString cut;
            TruncateWithDots(value.AsString(), m_chop, cut, 3, 0);
            // The links are made from the cut text, so a long address that was shortened is no
            // longer seen whole by the link printer.
            PrintTextWithLinks(Text(cut), 0);
            return;
        }
        PrintTextWithLinks(value.AsString(), 0);
    }

private:
    HDBValueGetter& m_source;
    int32_t m_chop;
    const char* m_userId;
};

// A Text field that keeps rich text: the record's markup, filtered again as it is shown (a value
// stored before the present filter passes it too), in a box that the list's cells bound; the
// lines of the plain text where the record holds no markup, for a cut column ("Chop" cuts
// plain text), and in the plain form.
class HDBRichTextValueViewer : public HDBLinesValueViewer {
public:
    // The base class keeps the same getter privately under the general getter type. The second
    // reference is needed for GetRecord and GetField, which WriteRich calls on the field getter.
    HDBRichTextValueViewer(HDBFieldValueGetter& source, int32_t chop)
        : HDBLinesValueViewer(source, chop), m_source(source), m_chop(chop) {}
    void Write(HObject* row) override {
        // Markup is tried only for an uncut column, as a cut could fall inside a tag. When
        // WriteRich gives false, the plain lines follow on the same page, so it must not have
        // written anything by then.
        if (m_chop == 0 && WriteRich(row)) return;
        HDBLinesValueViewer::Write(row);
    }
    // The qualified call goes past this class's own Write, so the markup is not tried here even
    // when the chop is 0.
    void WritePlain(HObject* row) override { HDBLinesValueViewer::Write(row); }

private:
    // Returns true once the markup is on the page. Each false return comes before the first
    // PutPageText; keep it so when adding a check, or the value would appear twice, once in part
    // and once as plain lines.
    bool WriteRich(HObject* row) {
        // The row handed in need not be the record that holds the value. The getter resolves it,
        // and both the markup and the plain text must come from that same record.
        HObject* record = m_source.GetRecord(row);
        HDBField* field = m_source.GetField();
        if (record == nullptr || field == nullptr || field->GetType() != FieldType::kText ||
            field->GetProperty("RichEdit").AsInt() == 0)
            return false;
        // The markup is held apart from the plain text, as the record's hidden value under the
        // field's id. A record without it has no string there and falls back to the lines.
        const HValue& rich = GetHiddenValue(record, static_cast<int32_t>(field->GetID()));
        if (rich.GetType() != kValueString) return false;
        HHtmlSanitizer sanitizer;
        // Markup that the filter refuses, or of which it leaves nothing, counts as no markup: the
        // reader then gets the plain text instead of an empty box.
        if (!sanitizer.Sanitize(HString(rich.AsString())) || sanitizer.GetOutput().IsEmpty()) return false;
        ViewPage().PutPageText("<div class=\"tv-richtext\">");
        // Only the filter's output may be passed on here. Passing the stored text would undo the
        // filtering just done.
        HHtmlViewer().View(sanitizer.GetOutput());
        ViewPage().PutPageText("</div>");
        return true;
    }

    HDBFieldValueGetter& m_source;
    int32_t m_chop;
};

class HDBURLValueViewer : public HDBRecordValueViewer {
public:
    // Whether there is an alias and a new window is asked once, when the viewer is made, and holds
    // for every row it writes. Only the alias text is read per record.
    explicit HDBURLValueViewer(HDBURLValueGetter& source)
        : m_source(source), m_alias(source.HasAlias()), m_otherWindow(source.OpensNewWindow()) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        const std::string url = value.AsString();
        // A value stored before the editor's check, or by a path that had none, may name a
        // script: it is shown as text, never as a live link.
        if (!IsLinkUrlAllowed(url.c_str())) return ViewPage().PrintEscaped(url, false, true);
        ViewPage().PutPageText("<a");
        PrintUrlAttribute("href", url);
        if (m_otherWindow) PrintAttribute("target", "_blank");
        ViewPage().PutPageText(">");
        HString alias;
        if (m_alias) alias = m_source.GetAlias(record);
        // An empty alias falls back to the address, since a link without text could not be
        // clicked. Both views point at locals of this method, which outlive the call.
        ViewPage().PrintEscaped(alias.GetLength() > 0 ? Text(alias) : std::string_view(url), false, true);
        ViewPage().PutPageText("</a>");
    }

private:
    HDBURLValueGetter& m_source;
    int32_t m_alias;
    int32_t m_otherWindow;
};

// Shows a check image for a value that is present and a break for an empty one. Only emptiness
// decides; the value's content is not looked at.
class HDBBooleanValueViewer : public HDBRecordValueViewer {
public:
    explicit HDBBooleanValueViewer(HDBValueGetter& source) : m_source(source) {}
    void Write(HObject* record) override {
        if (m_source.GetValue(record).IsEmpty()) return WriteBreak();
        HValue path = GetScript().GetValue("IMG_PATH");
        // Without "IMG_PATH" the path starts at the site root. For example, "/img" gives
        // "/img/check20.gif", and an unset variable gives "/check20.gif".
        std::string src = path.IsEmpty() ? std::string() : std::string(path.AsString());
        src += "/check20.gif";
        ViewPage().PutPageText("<img");
        PrintAttribute("src", src);
        // The text is given as Shift_JIS bytes in escapes, so what reaches the page does not
        // depend on the encoding this source is saved in.
        PrintAttribute("alt", "\x83\x60\x83\x46\x83\x62\x83\x4E");  // チェック
        ViewPage().PutPageText(" />");
    }
    void WritePlain(HObject* record) override {
        // The plain form has no image: 1 stands for a present value and 0 for an empty one, each
        // closed by a break.
        ViewPage().PutPageText(m_source.GetValue(record).IsEmpty() ? "0<br>" : "1<br>");
    }

private:
    HDBValueGetter& m_source;
};

// Heads a calendar day with month, day and weekday. The year is left out, and a time of day in the
// value is dropped by AsDate.
class HDBCalendarKeyValueViewer : public HDBRecordValueViewer {
public:
    explicit HDBCalendarKeyValueViewer(HDBValueGetter& source) : m_source(source) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        const HDate date = value.AsDate();
        // Month 5 and day 3 give "5月 3日 (". The space after each escape also ends it: a hex escape
        // takes in every hex digit that follows, so a letter from a to f or a digit put there
        // would change the byte.
        std::string text = std::to_string(date.month) + "\x8C\x8E " + std::to_string(date.day) + "\x93\xFA (";  // 月 日
        const int32_t weekday = GregorianDayOfWeek(date);
        // A negative weekday means that none could be found for the date. The name is then
        // skipped, and the brackets stay empty.
        if (weekday >= 0) text += JapaneseWeekdayName(weekday);
        text += ')';
        ViewPage().PutPageText(text);
    }

private:
    HDBValueGetter& m_source;
};

class HDBNumberValueViewer : public HDBRecordValueViewer {
public:
    // The chain of formatting steps is built once from the format and reused for each record, so a
    // later change of the field's settings does not reach this viewer.
    HDBNumberValueViewer(HDBValueGetter& source, const HDBNumberValueFormat& format)
        : m_source(source), m_chain(format) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteEmpty();
        std::string text;
        m_chain.Write(value.AsDouble(), text);
        ViewPage().PutPageText(text);
    }
    // A hook of its own, so a derived viewer can change what an empty number shows without
    // repeating Write. The calculation viewer below reaches it for a row that is empty without
    // having failed.
    virtual void WriteEmpty() { WriteBreak(); }

private:
    HDBValueGetter& m_source;
    HDBNumberValueChain m_chain;
};

// The mark of a calculation that gave no value.
void WriteCalcError() {
    ViewPage().PutPageText("<span");
    PrintAttribute("class", "calc-error");
    ViewPage().PutPageText(">Error!!</span>");
}

// A failed calculation (a record to compute from, no result) is marked; a row without a
// related record to compute from shows nothing.
class HDBCalculateValueViewer : public HDBNumberValueViewer {
public:
    HDBCalculateValueViewer(HDBFieldValueGetter& source, const HDBNumberValueFormat& format)
        : HDBNumberValueViewer(source, format), m_calculation(source) {}
    void Write(HObject* record) override {
        // The failure test must come first: the base Write shows any empty value as a break, and a
        // failed calculation would then look like a row with nothing to compute.
        if (m_calculation.IsValueEmpty(record)) return WriteError();
        HDBNumberValueViewer::Write(record);
    }
    virtual void WriteError() { WriteCalcError(); }

private:
    HDBFieldValueGetter& m_calculation;
};

}  // namespace

// Builds the look of a number from the field's own properties. For a Relation the makers pass the
// related field, so the number gets that field's unit, decimals and comma.
HDBNumberValueFormat RecordNumberFormat(HDBField& field) {
    HDBNumberValueFormat format;
    format.SetMinusMark(MinusMarkFromName(FieldText(field, "Minus").GetText()));
    HString unit = FieldText(field, "Unit");
    if (unit.GetLength() > 0) {
        format.SetUnit(unit);
        // The position matters only with a unit, so it is set only then. With Unit "kg", UnitPos 0
        // puts it after the number and any other value before it.
        format.SetUnitPosition(FieldInt(field, "UnitPos") ? kUnitBefore : kUnitAfter);
    }
    format.SetDecimals(FieldInt(field, "Decimal"));
    format.SetComma(FieldInt(field, "Comma"));
    return format;
}

namespace {

// Where a date or time viewer reads its format code, on every write: a field's "ViewFormat" or
// a view column format's "Type".
class HDBDateTimeValueFormat {
public:
    // Holder and property name are kept as bare pointers. The field or column format must outlive
    // the viewer, and the name should be a literal.
    HDBDateTimeValueFormat(HObject* holder, const char* property) : m_holder(holder), m_property(property) {}
    // The code's text; null without a holder or a value.
    const char* GetFormatCode() const {
        // A column without a format is allowed: CreateRecordInfoViewer passes its column format
        // through even when it is null. Write then hands the printer an empty code.
        if (m_holder == nullptr) return nullptr;
        const HValue& value = m_holder->GetProperty(m_property);
        return value.IsEmpty() ? nullptr : value.AsString();
    }

private:
    HObject* m_holder;
    const char* m_property;
};

// Selects both how the value is read (AsDate, AsTime or AsDateTime) and which print method gets
// it. The caller fixes it when making the viewer; the value's own type is not consulted.
enum class DateTimePart { kDate, kTime, kDateTime };

class HDBDateTimeValueViewer : public HDBRecordValueViewer {
public:
    HDBDateTimeValueViewer(HDBValueGetter& source, HDBDateTimeValueFormat format, DateTimePart part,
                           int32_t seconds)
        : m_source(source), m_format(format), m_part(part), m_seconds(seconds) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        // The code is copied: reading the value may replace the holder's text.
        const char* code = m_format.GetFormatCode();
        // The fallback is needed because a std::string must not be built from a null pointer.
        const std::string codeText = code != nullptr ? code : "";
        const HDBDateTimePrinter& printer = GetDateTimePrinter();
        switch (m_part) {
            case DateTimePart::kDate: printer.PrintDate(ViewPage(), value.AsDate(), codeText.c_str()); return;
            case DateTimePart::kTime:
                printer.PrintTime(ViewPage(), value.AsTime(), codeText.c_str(), m_seconds);
                return;
            case DateTimePart::kDateTime:
                printer.PrintDateTime(ViewPage(), value.AsDateTime(), codeText.c_str(), m_seconds);
                return;
        }
    }

private:
    HDBValueGetter& m_source;
    HDBDateTimeValueFormat m_format;
    DateTimePart m_part;
    int32_t m_seconds;
};

// Units and style are read and copied when the viewer is made, unlike the date and time viewer
// above, which reads its format code again on every write.
class HDBTimeSpanValueViewer : public HDBRecordValueViewer {
public:
    HDBTimeSpanValueViewer(HDBValueGetter& source, HDBField& settingField)
        : m_source(source),
          m_days(FieldInt(settingField, "UnitDay")),
          m_hours(FieldInt(settingField, "UnitHour")),
          m_minutes(FieldInt(settingField, "UnitMinute")),
          m_seconds(FieldInt(settingField, "UnitSecond")),
          m_style(FieldText(settingField, "ViewFormat")) {}
    void Write(HObject* record) override {
        const HValue value = ValueOf(m_source, record);
        if (value.IsEmpty()) return WriteBreak();
        WriteTimeSpan(ViewPage(), value, m_style.GetText(), m_days, m_hours, m_minutes, m_seconds);
    }

private:
    HDBValueGetter& m_source;
    int32_t m_days, m_hours, m_minutes, m_seconds;
    HString m_style;
};

// Wraps the viewer of the calculation's result kind: this class only decides between the error
// mark and the result, and the inner viewer does the formatting.
class HDBTimeCalcValueViewer : public HDBRecordValueViewer {
public:
    HDBTimeCalcValueViewer(HDBFieldValueGetter& source, HDBRecordValueViewer* inner)
        : m_source(source), m_inner(inner) {}
    void Write(HObject* record) override {
        // Tested before the inner viewer runs, because that one would show the failed result as a
        // plain break.
        if (m_source.IsValueEmpty(record)) return WriteError();
        // The inner viewer reads through the same calculation getter as the test above, so both
        // speak of the same result. It is null when the field's kind is none of the four that
        // CreateViewerOfType knows.
        if (m_inner != nullptr) return m_inner->Write(record);
        WriteBreak();
    }
    virtual void WriteError() { WriteCalcError(); }

private:
    HDBFieldValueGetter& m_source;
    HDBRecordValueViewer* m_inner;  // owned by the factory
};

using Context = HDBRecordValueViewerFactory::Context;
using Viewer = std::unique_ptr<HDBRecordValueViewer>;

// In the makers the value comes through c.field, while c.settingField supplies the look. The two
// differ only for a Relation, where the second is the related field.
Viewer MakeLines(const Context& c) {
    return std::make_unique<HDBLinesValueViewer>(*c.getters.CreateFieldGetter(c.field), ChopLength(c.columnFormat));
}
Viewer MakeText(const Context& c) {
    return std::make_unique<HDBRichTextValueViewer>(*c.getters.CreateFieldGetter(c.field), ChopLength(c.columnFormat));
}
Viewer MakeNumber(const Context& c) {
    return std::make_unique<HDBNumberValueViewer>(*c.getters.CreateFieldGetter(c.field), RecordNumberFormat(c.settingField));
}
// Takes no settings from the context: the alias and window flags come from the URL getter itself.
Viewer MakeURL(const Context& c) {
    return std::make_unique<HDBURLValueViewer>(*c.getters.CreateURLGetter(c.field));
}
Viewer MakeBoolean(const Context& c) { return std::make_unique<HDBBooleanValueViewer>(*c.getters.CreateFieldGetter(c.field)); }
Viewer MakeString(const Context& c) { return std::make_unique<HDBStringValueViewer>(*c.getters.CreateFieldGetter(c.field)); }
Viewer MakeUser(const Context& c) { return std::make_unique<HDBUserValueViewer>(*c.getters.CreateFieldGetter(c.field)); }
// Shared by the Date, Time and DateTime makers and by the TimeCalc branch of CreateViewerOfType.
// "Second" is read only where a time is shown; a pure date passes 0, which its print call does not
// use.
Viewer DateTimeViewer(HDBValueGetter& source, HDBField& settingField, DateTimePart part) {
    return std::make_unique<HDBDateTimeValueViewer>(source, HDBDateTimeValueFormat(&settingField, "ViewFormat"), part,
                                                    part == DateTimePart::kDate ? 0 : FieldInt(settingField, "Second"));
}
Viewer MakeDate(const Context& c) { return DateTimeViewer(*c.getters.CreateFieldGetter(c.field), c.settingField, DateTimePart::kDate); }
Viewer MakeTime(const Context& c) { return DateTimeViewer(*c.getters.CreateFieldGetter(c.field), c.settingField, DateTimePart::kTime); }
Viewer MakeDateTime(const Context& c) {
    return DateTimeViewer(*c.getters.CreateFieldGetter(c.field), c.settingField, DateTimePart::kDateTime);
}
Viewer MakeFile(const Context& c) {
    return std::make_unique<HDBFileValueViewer>(*c.getters.CreateFieldGetter(c.field), c.field, c.settingField,
                                                c.columnFormat);
}
Viewer MakeImage(const Context& c) {
    return std::make_unique<HDBImageValueViewer>(*c.getters.CreateFieldGetter(c.field), c.field, c.settingField,
                                                 c.columnFormat);
}
// Uses the calculation getter, because the viewer must be able to tell a failed calculation from
// an empty row.
Viewer MakeCalc(const Context& c) {
    return std::make_unique<HDBCalculateValueViewer>(*c.getters.CreateCalculateGetter(c.field),
                                                     RecordNumberFormat(c.settingField));
}
Viewer MakeTimeSpan(const Context& c) {
    return std::make_unique<HDBTimeSpanValueViewer>(*c.getters.CreateFieldGetter(c.field), c.settingField);
}

using Maker = Viewer (*)(const Context&);
// By position. TimeCalc is made by the factory itself (its inner viewer is kept in the factory's
// list too); a Relation shows its related field through that field's viewer and has none.
constexpr Maker kMakers[] = {
    /* String    */ MakeLines,
    /* Text      */ MakeText,
    /* Number    */ MakeNumber,
    /* URL       */ MakeURL,
    /* Boolean   */ MakeBoolean,
    /* Radio     */ MakeString,
    /* Select    */ MakeString,
    /* User      */ MakeUser,
    /* Date      */ MakeDate,
    /* Time      */ MakeTime,
    /* DateTime  */ MakeDateTime,
    /* File      */ MakeFile,
    /* Image     */ MakeImage,
    /* Calc      */ MakeCalc,
    /* Numbering */ MakeString,
    /* TimeSpan  */ MakeTimeSpan,
    /* TimeCalc  */ nullptr,
    /* Relation  */ nullptr,
};
// Stops the build when a field type is added without a row here. It checks the count only, not the
// order: a row must stand at the position equal to its FieldType number, or fields get another
// type's viewer.
static_assert(sizeof kMakers / sizeof kMakers[0] == kFieldTypeCount);

}  // namespace

// Ignores the record, so a field that is not readable looks the same whether or not it holds a
// value.
void HDBEmptyValueViewer::Write(HObject*) { WriteBreak(); }

// The preview getters must be set up before a preview viewer is asked for; otherwise this raises
// an error instead of following a null pointer.
HDBValueGetterFactory& HDBPreviewValueGetters::Require() {
    if (s_factory == nullptr) throw HServerException(HErrorCode::kInvalidArgument);
    return *s_factory;
}

// Require is reached only for a nonzero preview, so ordinary lists and forms work without any
// preview getters.
HDBValueGetterFactory& HDBRecordValueViewerFactory::Getters(int32_t preview) {
    return preview ? HDBPreviewValueGetters::Require() : m_getters;
}

// The factory owns each viewer it hands out, and callers must not delete them. The returned
// pointer stays good as the list grows, since only the owning pointers move, not the viewers.
// Nothing is reused: each call adds an entry.
HDBRecordValueViewer* HDBRecordValueViewerFactory::Keep(std::unique_ptr<HDBRecordValueViewer> viewer) {
    m_viewers.push_back(std::move(viewer));
    return m_viewers.back().get();
}

// For a field shown with its own settings. A readable Relation has no maker and raises
// kInvalidArgument here; such fields go through CreateViewerFollowingRelation.
HDBRecordValueViewer* HDBRecordValueViewerFactory::CreateViewer(HDBField& field, HObject* columnFormat,
                                                                int32_t preview) {
    if (!field.IsReadable()) return Keep(std::make_unique<HDBEmptyValueViewer>());
    return CreateViewerOfType(field.GetType(), field, field, columnFormat, preview);
}

HDBRecordValueViewer* HDBRecordValueViewerFactory::CreateViewerFollowingRelation(HDBField& field,
                                                                                 HDBField* relatedField,
                                                                                 HObject* columnFormat,
                                                                                 int32_t preview) {
    if (field.GetType() != FieldType::kRelation) return CreateViewerOfType(field.GetType(), field, field, columnFormat, preview);
    // A Relation whose related field is missing or not readable keeps its place in the row and
    // shows a break.
    if (relatedField == nullptr || !relatedField->IsReadable()) return Keep(std::make_unique<HDBEmptyValueViewer>());
    // Type and settings come from the related field, the value through the Relation. One that
    // points to a Number field gets a number viewer with that field's unit and decimals. Only one
    // step is followed: a related field that is itself a Relation raises kInvalidArgument.
    return CreateViewerOfType(relatedField->GetType(), field, *relatedField, columnFormat, preview);
}

HDBRecordValueViewer* HDBRecordValueViewerFactory::CreateViewerOfType(FieldType type, HDBField& field,
                                                                      HDBField& settingField, HObject* columnFormat,
                                                                      int32_t preview) {
    const auto position = static_cast<int32_t>(type);
    // The range tests must stand before the table lookup, which would otherwise read outside
    // kMakers. TimeCalc is let through with its null entry because the branch below makes it.
    if (position < 0 || position >= kFieldTypeCount || (kMakers[position] == nullptr && type != FieldType::kTimeCalc))
        throw HServerException(HErrorCode::kInvalidArgument);
    HDBValueGetterFactory& getters = Getters(preview);
    Context context{field, settingField, columnFormat, getters};
    if (type == FieldType::kTimeCalc) {
        // One getter serves both the wrapper and its inner viewer, so the failure test and the
        // shown result rest on the same calculation.
        HDBFieldValueGetter& calculation = *getters.CreateCalculateGetter(field);
        HDBRecordValueViewer* inner = nullptr;
        switch (GetFieldTimeCalcKind(settingField)) {
            // The inner viewer goes into the factory's list too, since the wrapper holds only a
            // plain pointer to it.
            case TimeKind::kDate: inner = Keep(DateTimeViewer(calculation, settingField, DateTimePart::kDate)); break;
            case TimeKind::kTime: inner = Keep(DateTimeViewer(calculation, settingField, DateTimePart::kTime)); break;
            case TimeKind::kDateTime:
                inner = Keep(DateTimeViewer(calculation, settingField, DateTimePart::kDateTime));
                break;
            case TimeKind::kTimeSpan:
                inner = Keep(std::make_unique<HDBTimeSpanValueViewer>(calculation, settingField));
                break;
            // Any other kind leaves the inner viewer null: a failed calculation still shows the
            // error mark, and a successful one shows a break.
            default: break;
        }
        return Keep(std::make_unique<HDBTimeCalcValueViewer>(calculation, inner));
    }
    return Keep(kMakers[position](context));
}

HDBRecordValueViewer* HDBRecordValueViewerFactory::CreateRecordInfoViewer(RecordInfoKind kind, HObject* columnFormat) {
    HDBValueGetterFactory& getters = m_getters;
    switch (kind) {
        case RecordInfoKind::kRNumber:
            return Keep(std::make_unique<HDBNumberValueViewer>(*getters.CreateRecordInfoGetter(kind), HDBNumberValueFormat()));
        case RecordInfoKind::kCreater:
        case RecordInfoKind::kModifier:
            // The record keeps the creator's id under "UID" and the modifier's under "MID".
            // Swapping them would show the other person's present name.
            return Keep(std::make_unique<HDBLinesValueViewer>(*getters.CreateRecordInfoGetter(kind), ChopLength(columnFormat),
                                                              kind == RecordInfoKind::kCreater ? "UID" : "MID"));
        case RecordInfoKind::kCTime:
        case RecordInfoKind::kMTime:
            // These times belong to the record, not to a field, so the format code comes from the
            // column format's "Type", and the seconds setting is fixed at 0.
            return Keep(std::make_unique<HDBDateTimeValueViewer>(*getters.CreateRecordInfoGetter(kind),
                                                                 HDBDateTimeValueFormat(columnFormat, "Type"),
                                                                 DateTimePart::kDateTime, 0));
        default: throw HServerException(HErrorCode::kInvalidArgument);
    }
}

// Chooses the date that places a record in a calendar. "DateFID" is either empty (creation time),
// a text naming one of the record's own times, or the number of a field in inner.
HDBRecordValueViewer* HDBRecordValueViewerFactory::CreateCalendarKeyViewer(HObject* view, HObject* inner) {
    HDBValueGetterFactory& getters = m_getters;
    // A null view is treated like a view without "DateFID", so both fall to the creation time.
    const HValue key = view != nullptr ? view->GetProperty("DateFID") : HValue();
    if (key.IsEmpty()) return Keep(std::make_unique<HDBCalendarKeyValueViewer>(*getters.CreateRecordInfoGetter(RecordInfoKind::kCTime)));
    if (key.GetType() == kValueString) {
        RecordInfoKind kind = GetRecordInfo().Lookup(key.AsString());
        // Of the record's own properties only the two times give a day. Any other name, such as
        // that of the creator, gets the empty viewer, not an error.
        if (kind == RecordInfoKind::kCTime || kind == RecordInfoKind::kMTime)
            return Keep(std::make_unique<HDBCalendarKeyValueViewer>(*getters.CreateRecordInfoGetter(kind)));
        return Keep(std::make_unique<HDBEmptyValueViewer>());
    }
    HDBField* field = GetFieldById(inner, key.AsInt());
    // The view may still name a field that inner no longer has. The calendar then shows breaks
    // instead of failing.
    if (field == nullptr) return Keep(std::make_unique<HDBEmptyValueViewer>());
    return Keep(std::make_unique<HDBCalendarKeyValueViewer>(*getters.CreateFieldGetter(*field)));
}

// Finds the factory among the created objects or adds it on the first call, so later callers share
// it and its list of viewers. Only that first call asks the Slot for the getter factory. The
// created objects own the result, so the reference must not be kept beyond them.
HDBRecordValueViewerFactory& GetRequestViewerFactory() {
    HCreatedObjects& created = HDBLibraryServices::Require().GetCreatedObjects();
    if (auto* factory = created.Find<HDBRecordValueViewerFactory>()) return *factory;
    return *created.Add(std::make_unique<HDBRecordValueViewerFactory>(HDBValueGetterFactory::Slot::Require()));
}
