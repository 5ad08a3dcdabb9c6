// The value replacers by field type, their replace editors (value editors whose input is the
// replacement) and their request inputs.
#include "records/value_replacers.h"

#include <string>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/type_change.h"
#include "objstore/record.h"
#include "query/search_dates.h"
#include "records/value_editors.h"
#include "script/script.h"
#include "server/request.h"
#include "tktools/date_time_parts.h"
#include "tktools/exceptions.h"

namespace {

// Replaces one field's value in one record at a time. ReplaceIn first decides whether the record
// matches the old value, unless a nonzero replaceType asks for a plain overwrite. It then feeds
// the new value to a replace editor, so the checks and index upkeep of a form update apply here
// too. Number, date, time and span replacers afterwards recompute the calculated fields that
// depend on the field. The old and new values come from virtual getters, and most of the
// request-backed ones parse their argument on first use and keep the result for later records.
[[noreturn]] void Raise(HErrorCode code) { throw HServerException(code); }

// The record's value of the field as text; empty for an empty value.
HString ValueText(HRecord* record, int32_t fid) {
    const HValue& value = record->GetValue(fid);
    return HString(value.IsEmpty() ? "" : value.AsString());
}

// ---- Replace editors: the record form's value editors, fed with the replacement.

class HDBReplaceStringValueEditor : public HDBRecordStringValueEditor {
public:
    // The editor keeps its own copy of the text, because the getter hands out a pointer that must
    // stay valid while the update runs.
    HDBReplaceStringValueEditor(HDBField* field, const HString& text) : HDBRecordStringValueEditor(field), m_text(text) {}
    const HString* GetInputText() override { return &m_text; }

private:
    HString m_text;
};

// Radio and Select write through the string editor.
using HDBReplaceSelectValueEditor = HDBReplaceStringValueEditor;

// The alias travels with the link because the URL input step removes the hidden alias when it is
// given an empty one. A caller that wants to keep the present alias must therefore pass it in.
class HDBReplaceURLValueEditor : public HDBRecordURLValueEditor {
public:
    HDBReplaceURLValueEditor(HDBField* field, const HString& url, const HString& alias)
        : HDBRecordURLValueEditor(field), m_url(url), m_alias(alias) {}
    const HString* GetInputText() override { return &m_url; }
    const HString* GetAliasText() override { return &m_alias; }

private:
    HString m_url;
    HString m_alias;
};

// The user base class changes only the default, which Update does not use, so a replacement is
// written by the plain string rules.
class HDBReplaceUserValueEditor : public HDBRecordUserValueEditor {
public:
    HDBReplaceUserValueEditor(HDBField* field, const HString& text) : HDBRecordUserValueEditor(field), m_text(text) {}
    const HString* GetInputText() override { return &m_text; }

private:
    HString m_text;
};

// The new address passes the scheme and extension checks of the image editor, so a replacement can
// raise an error even when the old address was accepted.
class HDBReplaceImageValueEditor : public HDBRecordImageValueEditor {
public:
    HDBReplaceImageValueEditor(HDBField* field, const HString& text) : HDBRecordImageValueEditor(field), m_text(text) {}
    const HString* GetInputText() override { return &m_text; }

private:
    HString m_text;
};

// A flag of 0 removes the record's value; a nonzero flag stores 1.
class HDBReplaceBooleanValueEditor : public HDBRecordBooleanValueEditor {
public:
    HDBReplaceBooleanValueEditor(HDBField* field, int32_t flag) : HDBRecordBooleanValueEditor(field), m_flag(flag) {}
    int32_t GetInputFlag() override { return m_flag; }

private:
    int32_t m_flag;
};

// The number goes through the same decimals, "Min" and "Max" checks as a typed one, so a
// replacement outside the bounds raises an error.
class HDBReplaceNumberValueEditor : public HDBRecordNumberValueEditor {
public:
    HDBReplaceNumberValueEditor(HDBField* field, double number) : HDBRecordNumberValueEditor(field) {
        m_value.SetDouble(number);
    }
    const HValue& GetInputValue() override { return m_value; }

private:
    HValue m_value;
};

// The date, time and date-time editors with the new moment as their input.
template <class Editor>
class HDBReplaceMomentValueEditor : public Editor {
public:
    // The moment is copied into the editor since the getter returns a reference to it. The base
    // class still runs its CheckValue on it before storing.
    HDBReplaceMomentValueEditor(HDBField* field, const HValue& value) : Editor(field), m_value(value) {}
    const HValue& GetInputValue() override { return m_value; }

private:
    HValue m_value;
};

using HDBReplaceDateValueEditor = HDBReplaceMomentValueEditor<HDBRecordDateValueEditor>;
using HDBReplaceTimeValueEditor = HDBReplaceMomentValueEditor<HDBRecordTimeValueEditor>;
using HDBReplaceDateTimeValueEditor = HDBReplaceMomentValueEditor<HDBRecordDateTimeValueEditor>;

// The new seconds split into the units the field shows, largest first; a unit not shown stays
// empty, so what lies below the smallest shown unit is dropped.
class HDBReplaceTimeSpanValueEditor : public HDBRecordTimeSpanValueEditor {
public:
    // With only hours and minutes shown, 93784 seconds become 26 hours (93600, rest 184) and 3
    // minutes (rest 4). The base editor then sums these parts to 93780, and the last 4 seconds are
    // gone.
    HDBReplaceTimeSpanValueEditor(HDBField* field, int32_t seconds) : HDBRecordTimeSpanValueEditor(field) {
        int64_t rest = seconds;
        for (int32_t i = 0; i < 4; ++i) {
            if (field->GetProperty(kTimeSpanUnits[i].setting).AsInt() == 0) continue;
            m_units[i] = std::to_string(rest / kTimeSpanUnits[i].seconds).c_str();
            rest %= kTimeSpanUnits[i].seconds;
            m_shown[i] = true;
        }
    }
    const HString* GetDaysInput() override { return Unit(0); }
    const HString* GetHoursInput() override { return Unit(1); }
    const HString* GetMinutesInput() override { return Unit(2); }
    const HString* GetSecondsInput() override { return Unit(3); }

private:
    // A null part stands for a unit that is not shown. The base editor tests the same settings and
    // does not ask for such a unit, so a required field is not refused because of it.
    const HString* Unit(int32_t i) const { return m_shown[i] ? &m_units[i] : nullptr; }

    HString m_units[4];
    bool m_shown[4] = {false, false, false, false};
};

// Writes through the editor as a record form's update does (the field index follows).
void Write(HDBRecordValueEditor&& editor, HRecord* record) { editor.Update(record, 1); }

// Replaces every occurrence of old by new in text; the number replaced.
int32_t ReplaceAll(HString& text, const HString& oldText, const HString& newText) {
    // An empty text has nothing to replace, and the 0 tells the caller that the record does not
    // match.
    if (text.IsEmpty()) return 0;
    return text.Replace(oldText.GetText(), oldText.GetLength(), newText.GetText(), newText.GetLength());
}

// A sign or a decimal point fails, as in "-5" or "1.5". An empty text passes, so callers must deal
// with emptiness first.
bool IsDigits(const HString& text) {
    for (int32_t i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) < '0' || text.GetAt(i) > '9') return false;
    return true;
}

}  // namespace

// ---- Protocol

int32_t HDBRecordValueReplacer::FieldId() const { return static_cast<int32_t>(m_field->GetID()); }

// Call this only after the field's new value is in the record, since the dependent calculations
// read it from there. The list of dependents is built on the first call and reused for later
// records, so it holds only as long as the library's field definitions stay the same during the
// run.
void HDBRecordValueReplacer::RecalcDependents(HRecord* record) {
    HObject* inner = GetOwningInner(m_field);
    if (inner == nullptr) Raise(HErrorCode::kObjectMissing);
    if (!m_dependentsKnown) {
        // The field itself seeds the list, so that the calculations that read it, directly or
        // through other calculations, can be found from it.
        m_dependents = {FieldId()};
        CollectDependentCalcFields(inner->GetObject("Fields"), FieldId(), m_dependents);
        // The seed is the first entry and is taken out again, because only the calculated fields
        // are to be recomputed, not the field that was just replaced.
        m_dependents.erase(m_dependents.begin());
        m_dependentsKnown = true;
    }
    if (!m_dependents.empty()) RecomputeDependentCalcFields(inner, record, m_dependents);
}

// ---- Text groups

int32_t HDBStringValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    HString result;
    // GetOld is not called in overwrite mode, so a request that overwrites needs no old text.
    if (replaceType != 0) {
        // The editor drops the hidden rich text: the new plain text replaces the whole value.
        result = GetNew();
    } else {
        // A rich text's visible value is derived from its HTML: rewriting it here would part them.
        if (m_field->GetType() == FieldType::kText && m_field->GetProperty("RichEdit").AsInt() != 0 &&
            !GetHiddenValue(record, FieldId()).IsEmpty())
            return 0;
        result = ValueText(record, FieldId());
        // Matching is by part of the text: with old "red" and new "blue", "red car, red bus"
        // becomes "blue car, blue bus". A text without the old part leaves the record unwritten.
        if (ReplaceAll(result, GetOld(), GetNew()) == 0) return 0;
    }
    Write(HDBReplaceStringValueEditor(m_field, result), record);
    // The answer tells that the record matched, not that its value differs: Write drops the result
    // of Update.
    return 1;
}

int32_t HDBURLValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    const bool usesAlias = m_field->GetProperty("Alias").AsInt() != 0;
    const HValue& hidden = GetHiddenValue(record, FieldId());
    // The alias is copied out before the write, which replaces the hidden value it is read from.
    // With "Alias" off it is empty, and the editor then removes the hidden value.
    HString alias(usesAlias && !hidden.IsEmpty() ? hidden.AsString() : "");
    HString url;
    if (replaceType != 0) {
        // Overwriting changes the link alone; the alias read above is passed on as it was.
        url = GetNew();
    } else {
        url = ValueText(record, FieldId());
        int32_t replaced = ReplaceAll(url, GetOld(), GetNew());
        // The link and the alias are both searched, and a hit in either is enough. If the old text
        // is only in the alias, the link is written back unchanged beside the new alias.
        replaced += ReplaceAll(alias, GetOld(), GetNew());
        if (replaced == 0) return 0;
    }
    Write(HDBReplaceURLValueEditor(m_field, url, alias), record);
    return 1;
}

namespace {

// Matching for Select, Radio and User: the whole value, ASCII case ignored.
bool MatchesChoice(HRecord* record, int32_t fid, const HString& old) {
    // A record without a value never matches, not even when the old text is empty too.
    const HString value = ValueText(record, fid);
    return !value.IsEmpty() && value.CompareNoCase(old) == 0;
}

}  // namespace

int32_t HDBSelectValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    // The old choice is asked for only when matching. In overwrite mode the test stops at
    // replaceType, so the error for a missing old text cannot arise.
    if (replaceType == 0 && !MatchesChoice(record, FieldId(), GetOld())) return 0;
    Write(HDBReplaceSelectValueEditor(m_field, GetNew()), record);
    return 1;
}

int32_t HDBUserValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0 && !MatchesChoice(record, FieldId(), GetOld())) return 0;
    // The new name is passed on as plain text; no user is looked up for it at this point.
    Write(HDBReplaceUserValueEditor(m_field, GetNew()), record);
    return 1;
}

int32_t HDBImageValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    HString result;
    if (replaceType != 0) {
        result = GetNew();
    } else {
        result = ValueText(record, FieldId());
        // The old text may be any part of the address, such as a folder name shared by many
        // images. The editor checks the finished address, not the replaced part.
        if (ReplaceAll(result, GetOld(), GetNew()) == 0) return 0;
    }
    Write(HDBReplaceImageValueEditor(m_field, result), record);
    return 1;
}

// ---- Boolean, Number

int32_t HDBBooleanValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    // There is no matching mode for a boolean: type 0 leaves the record alone, and only an
    // overwrite writes.
    if (replaceType == 0) return 0;
    Write(HDBReplaceBooleanValueEditor(m_field, GetNew()), record);
    return 1;
}

int32_t HDBNumberValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0) {
        double number = 0;
        // The comparison is exact: a stored 2.5 matches an old value of 2.5, while 2.4999 does
        // not. A value that cannot be read as a number is no match.
        if (!ValueToNumber(record->GetValue(FieldId()), 15, number) || number != GetOld()) return 0;
    }
    // This has to be asked before GetNew, which raises an error when the argument is absent. The
    // null editor clears the value through the same update path, so the index follows.
    if (IsNewEmpty())
        Write(HDBRecordNullValueEditor(m_field), record);
    else
        Write(HDBReplaceNumberValueEditor(m_field, GetNew()), record);
    RecalcDependents(record);
    return 1;
}

// ---- Dates and times

int32_t HDBDateValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0) {
        const HValue& value = record->GetValue(FieldId());
        // The type is tested before the conversion, so a record without a date is skipped and the
        // old date is not read for it.
        if (value.GetType() != kValueDate) return 0;
        const HDate date = value.AsDate(), old = GetOld();
        if (date.year != old.year || date.month != old.month || date.day != old.day) return 0;
    }
    HValue next;
    next.SetDate(GetNew());
    Write(HDBReplaceDateValueEditor(m_field, next), record);
    // Dependent calculations are refreshed after the write and only for records that matched; the
    // early returns above skip this work.
    RecalcDependents(record);
    return 1;
}

int32_t HDBDateTimeValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0) {
        const HValue& value = record->GetValue(FieldId());
        // A value of another kind, or none, cannot equal the old moment and is skipped before it
        // is converted.
        if (value.GetType() != kValueDateTime) return 0;
        if (HDBDateTimeComparator::CompareDateTime(value.AsDateTime(), GetOld(), 1) != 0) return 0;
    }
    HValue next;
    next.SetDateTime(GetNew());
    Write(HDBReplaceDateTimeValueEditor(m_field, next), record);
    RecalcDependents(record);
    return 1;
}

int32_t HDBTimeValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0) {
        const HValue& value = record->GetValue(FieldId());
        if (value.GetType() != kValueTime) return 0;
        // Zero from the comparator means equal times; any other answer leaves the record as it is.
        if (HDBDateTimeComparator::CompareTime(value.AsTime(), GetOld(), 1) != 0) return 0;
    }
    HValue next;
    next.SetTime(GetNew());
    Write(HDBReplaceTimeValueEditor(m_field, next), record);
    RecalcDependents(record);
    return 1;
}

int32_t HDBTimeSpanValueReplacer::ReplaceIn(HRecord* record, int32_t replaceType) {
    if (replaceType == 0) {
        const HValue& value = record->GetValue(FieldId());
        // The emptiness test keeps an absent value apart from a span of zero: a search for 0
        // seconds does not touch records that have no span.
        if (value.IsEmpty() || value.AsInt() != GetOld()) return 0;
    }
    // What is stored may be less than the requested seconds, because the editor keeps only the
    // units the field shows.
    Write(HDBReplaceTimeSpanValueEditor(m_field, GetNew()), record);
    RecalcDependents(record);
    return 1;
}

// ---- Request inputs

HString ReplaceArgText(HRequest& request, const char* name) {
    // A missing argument and an empty one both come back as an empty text, so callers cannot tell
    // them apart by this result.
    const HValue* value = request.GetArgs().FindValue(name);
    return HString(value == nullptr || value->IsEmpty() ? "" : value->AsString());
}

// The argument is read with the same 10 decimals as in HDBTolvaNumberValueReplacer, so a text
// accepted here is also accepted there. A missing argument is not a number.
bool IsReplaceNumber(HRequest& request, const char* name) {
    const HValue* value = request.GetArgs().FindValue(name);
    double number = 0;
    return value != nullptr && ValueToNumber(*value, 10, number) != 0;
}

template <class Base>
const HString& HDBTolvaTextReplacer<Base>::GetOld() {
    if (!m_oldRead) {
        m_old = ReplaceArgText(m_request, "OldStr");
        m_oldRead = true;
    }
    // The check stands outside the block that reads the argument, so each call raises the error
    // again instead of handing out a kept empty text. An empty old text would give the search
    // nothing to look for.
    if (m_old.IsEmpty()) Raise(HErrorCode::kReplaceOldEmpty);
    return m_old;
}

template <class Base>
const HString& HDBTolvaTextReplacer<Base>::GetNew() {
    // A separate flag marks the argument as read, because an empty new text is a valid result and
    // could not serve as that mark.
    if (!m_newRead) {
        m_new = ReplaceArgText(m_request, "NewStr");
        m_newRead = true;
    }
    // An empty text is allowed and deletes what was found: old "red " with an empty new text turns
    // "red car" into "car".
    return m_new;
}

// The template's member functions are defined in this source file, so every base that other
// sources use must be instantiated here. A new text replacer without such a line would fail to
// link.
template class HDBTolvaTextReplacer<HDBStringValueReplacer>;
template class HDBTolvaTextReplacer<HDBURLValueReplacer>;
template class HDBTolvaTextReplacer<HDBSelectValueReplacer>;
template class HDBTolvaTextReplacer<HDBUserValueReplacer>;
template class HDBTolvaTextReplacer<HDBImageValueReplacer>;

namespace {

int32_t ArgFlag(HRequest& request, const char* name) {
    const HValue* value = request.GetArgs().FindValue(name);
    // A missing or empty flag counts as 0.
    return value == nullptr || value->IsEmpty() ? 0 : value->AsInt();
}

}  // namespace

int32_t HDBTolvaBooleanValueReplacer::GetOld() { return ArgFlag(m_request, "OldStr"); }

// The flag is read from the request at each call. An absent "NewStr" gives 0, so the write then
// removes the value.
int32_t HDBTolvaBooleanValueReplacer::GetNew() { return ArgFlag(m_request, "NewStr"); }

double HDBTolvaNumberValueReplacer::GetOld() {
    if (!m_oldRead) {
        // The empty case has its own error and must come first. Once it is ruled out the argument
        // surely exists, so the pointer in the next step can be followed without a null test.
        if (ReplaceArgText(m_request, "OldStr").IsEmpty()) Raise(HErrorCode::kReplaceOldEmpty);
        if (!ValueToNumber(*m_request.GetArgs().FindValue("OldStr"), 10, m_old))
            Raise(HErrorCode::kReplaceNumberInvalid);
        // The flag is set only after a successful parse, so a bad number raises its error on every
        // call.
        m_oldRead = true;
    }
    return m_old;
}

double HDBTolvaNumberValueReplacer::GetNew() {
    if (!m_newRead) {
        const HValue* value = m_request.GetArgs().FindValue("NewStr");
        // An absent argument is an error here, so ReplaceIn asks IsNewEmpty first and does not
        // come this far when the number is to be cleared.
        if (value == nullptr || !ValueToNumber(*value, 10, m_new)) Raise(HErrorCode::kReplaceNumberInvalid);
        m_newRead = true;
    }
    return m_new;
}

bool HDBTolvaNumberValueReplacer::IsNewEmpty() { return ReplaceArgText(m_request, "NewStr").IsEmpty(); }

namespace {

// These names form the start of the argument names, as in "DateOldStr" or "TimeNewStr". Any kind
// other than date and time falls through to "DateTime".
const char* KindName(int32_t kind) {
    if (kind == static_cast<int32_t>(TimeKind::kDate)) return "Date";
    if (kind == static_cast<int32_t>(TimeKind::kTime)) return "Time";
    return "DateTime";
}

// A moment of the kind with every part it needs valid; a date-time from text may lack its time.
bool IsValidMoment(const HValue& value, int32_t kind, bool timeOptional) {
    switch (static_cast<TimeKind>(kind)) {
        // The type is tested before the conversion, so an empty value or one of another kind is
        // simply invalid.
        case TimeKind::kDate: return value.GetType() == kValueDate && value.AsDate().IsValidDate();
        case TimeKind::kTime: return value.GetType() == kValueTime && value.AsTime().IsValid();
        default: {
            if (value.GetType() != kValueDateTime) return false;
            const HDateTime moment = value.AsDateTime();
            // A negative hour means that no time was given. A text with only a date is then judged
            // by its date alone, while separately entered parts must form a complete moment.
            if (timeOptional && moment.time.hour < 0) return moment.date.IsValidDate();
            return moment.IsValid();
        }
    }
}

}  // namespace

// Two forms of input are accepted: one argument holding the whole moment, or several holding its
// parts. The result is not validated here and may be empty; HDBTolvaMomentInput::Read checks it
// afterwards.
HValue ReplaceTypedMoment(HRequest& request, const std::string& name, int32_t kind) {
    HCGIArgs& args = request.GetArgs();
    HValue out;
    // A whole value takes precedence: when it is present and not empty, the parts are not looked
    // at, even if it cannot be parsed.
    if (const HValue* value = args.FindValue(name); value != nullptr && !value->IsEmpty()) {
        if (value->GetType() == kValueString)
            ParseValueOfKind(value->AsString(), kind, out, false);
        else
            out = *value;
        return out;
    }
    // Each part is looked up under the argument name, a dot and the part's name, so all parts of
    // the old date start with "DateOldStr.".
    ComposeDateTimeParts([&](const char* part) { return args.FindValue(name + "." + part); }, out);
    return out;
}

namespace {

// "OldStr"/"NewStr" parsed as a moment of the kind; the empty value when it cannot be read.
HValue TextMoment(const HString& text, int32_t kind) {
    // A text that cannot be parsed leaves this value empty. Read then reports an invalid moment,
    // not a missing one, because it judges emptiness by the text itself.
    HValue out;
    if (kind == static_cast<int32_t>(TimeKind::kDate)) {
        HDate date = kEmptyDate;
        if (ParseDate(text.GetText(), date)) out.SetDate(date);
    } else if (kind == static_cast<int32_t>(TimeKind::kTime)) {
        HTime time = kEmptyTime;
        if (ParseTime(text.GetText(), time)) out.SetTime(time);
    } else {
        HDateTime moment = kEmptyDateTime;
        if (ParseDateTime(text.GetText(), moment, false)) out.SetDateTime(moment);
    }
    return out;
}

}  // namespace

const HValue& HDBTolvaMomentInput::Read(bool old) {
    // Slot 0 keeps the old moment and slot 1 the new one. Each is parsed once, however many
    // records are replaced.
    const int32_t slot = old ? 0 : 1;
    if (m_read[slot]) return m_values[slot];
    const char* which = old ? "OldStr" : "NewStr";
    HValue value;
    bool empty;
    if (m_textMode) {
        const HString text = ReplaceArgText(m_request, which);
        empty = text.IsEmpty();
        if (!empty) value = TextMoment(text, m_kind);
    } else {
        // The kind's name goes in front, so the date form reads "DateOldStr" where text mode reads
        // plain "OldStr".
        value = ReplaceTypedMoment(m_request, std::string(KindName(m_kind)) + which, m_kind);
        empty = value.IsEmpty();
    }
    if (empty && old) Raise(HErrorCode::kReplaceOldEmpty);
    // An empty new moment also ends here: its type does not match the kind, so it raises the
    // invalid error and cannot be used to clear a field.
    if (!IsValidMoment(value, m_kind, m_textMode)) Raise(HErrorCode::kReplaceDateTimeInvalid);
    m_values[slot] = value;
    // The slot is marked only after the value has passed, so an invalid argument is never answered
    // from the cache.
    m_read[slot] = true;
    return m_values[slot];
}

// The kind given here must fit the accessors below: Read lets only a value of that kind through,
// which is what makes the AsDate conversions valid.
HDBTolvaDateValueReplacer::HDBTolvaDateValueReplacer(HDBField* field, HRequest& request, bool textMode)
    : HDBDateValueReplacer(field), m_input(request, static_cast<int32_t>(TimeKind::kDate), textMode) {}

// The argument is parsed when the first record needs it, so its error appears during the
// replacement, not when the replacer is built.
HDate HDBTolvaDateValueReplacer::GetOld() { return m_input.Old().AsDate(); }

HDate HDBTolvaDateValueReplacer::GetNew() { return m_input.New().AsDate(); }

HDBTolvaDateTimeValueReplacer::HDBTolvaDateTimeValueReplacer(HDBField* field, HRequest& request, bool textMode)
    : HDBDateTimeValueReplacer(field), m_input(request, static_cast<int32_t>(TimeKind::kDateTime), textMode) {}

HDateTime HDBTolvaDateTimeValueReplacer::GetOld() { return m_input.Old().AsDateTime(); }

// In text mode the moment may come without a time. It is passed on in that state, and the
// date-time editor's CheckValue has the final say before it is stored.
HDateTime HDBTolvaDateTimeValueReplacer::GetNew() { return m_input.New().AsDateTime(); }

HDBTolvaTimeValueReplacer::HDBTolvaTimeValueReplacer(HDBField* field, HRequest& request, bool textMode)
    : HDBTimeValueReplacer(field), m_input(request, static_cast<int32_t>(TimeKind::kTime), textMode) {}

HTime HDBTolvaTimeValueReplacer::GetOld() { return m_input.Old().AsTime(); }

HTime HDBTolvaTimeValueReplacer::GetNew() { return m_input.New().AsTime(); }

// Works out the old or new span in seconds and keeps it per slot. Text mode parses one argument;
// otherwise four unit arguments are summed.
int32_t HDBTolvaTimeSpanValueReplacer::Read(bool old) {
    const int32_t slot = old ? 0 : 1;
    if (m_read[slot]) return m_values[slot];
    const char* which = old ? "OldStr" : "NewStr";
    int32_t total = 0;
    if (m_textMode) {
        const HString text = ReplaceArgText(m_request, which);
        if (text.IsEmpty() && old) Raise(HErrorCode::kReplaceOldEmpty);
        // In text mode an empty new span is an error, so it cannot be used to clear the field.
        if (text.IsEmpty() || !ParseTimeSpan(text.GetText(), total)) Raise(HErrorCode::kReplaceTimeSpanInvalid);
    } else {
        // The order must match kTimeSpanUnits, because the same index picks the argument name and
        // the number of seconds it is multiplied by.
        static const char* const kUnits[4] = {"Day", "Hour", "Minute", "Second"};
        bool given = false;
        for (int32_t i = 0; i < 4; ++i) {
            const HString part = ReplaceArgText(m_request, (std::string(kUnits[i]) + which).c_str());
            if (part.IsEmpty()) continue;
            // Blank units have been skipped already, which matters because IsDigits accepts an
            // empty text.
            if (!IsDigits(part)) Raise(HErrorCode::kReplaceTimeSpanInvalid);
            // With "DayOldStr" 1 and "MinuteOldStr" 30 the total is 86400 + 1800 = 88200. The
            // units are read whether or not the field shows them.
            AddTimeSpanPart(total, part.GetText(), kTimeSpanUnits[i].seconds);
            given = true;
        }
        // Only the old span needs at least one unit. With all units blank, the new span is 0
        // seconds.
        if (!given && old) Raise(HErrorCode::kReplaceOldEmpty);
    }
    m_values[slot] = total;
    m_read[slot] = true;
    return total;
}
