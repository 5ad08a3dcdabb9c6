// Record values as mail text, by field type.
#include "mail/mail_record_values.h"

#include <algorithm>
#include <iterator>

#include "mail/notification_conditions.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/time_kinds.h"
#include "objstore/record.h"
#include "query/search_dates.h"

namespace {

// Turns a record's stored values into text according to the field's type. RecordValueText starts
// from a record: it fetches the value, handles URL and relation fields itself because they need
// the record, and passes the rest to ValueText, which picks a formatter by type. A relation leads
// back into RecordValueText with the related record, while m_following lists the fields being
// followed so that a circle ends. The text is built in the shared m_result and returned as a
// pointer into it, so a caller must use or copy one answer before asking the same generator for
// the next.
const char kCalcError[] = "Error!!";

const char kWordToday[] = "\x8D\xA1\x93\xFA";  // 今日
const char kWordYesterday[] = "\x8D\xF0\x93\xFA";  // 昨日
const char kWordTomorrow[] = "\x96\xBE\x93\xFA";  // 明日
const char kWordThisWeek[] = "\x8D\xA1\x8F\x54";  // 今週
const char kWordLastWeek[] = "\x90\xE6\x8F\x54";  // 先週
const char kWordNextWeek[] = "\x97\x88\x8F\x54";  // 来週
const char kWordThisMonth[] = "\x8D\xA1\x8C\x8E";  // 今月
const char kWordLastMonth[] = "\x90\xE6\x8C\x8E";  // 先月
const char kWordNextMonth[] = "\x97\x88\x8C\x8E";  // 来月
const char kWordThisYear[] = "\x8D\xA1\x94\x4E";  // 今年
const char kWordLastYear[] = "\x8D\xF0\x94\x4E";  // 昨年
const char kWordNextYear[] = "\x97\x88\x94\x4E";  // 来年
// DateWordText uses the DateKeyword value as the index, so the order must match that enum: index 3
// gives 今週. A word added or moved here needs the same change there.
const char* const kDateWords[] = {kWordToday,     kWordYesterday, kWordTomorrow,  kWordThisWeek,
                                  kWordLastWeek,  kWordNextWeek,  kWordThisMonth, kWordLastMonth,
                                  kWordNextMonth, kWordThisYear,  kWordLastYear,  kWordNextYear};

// The units of a day span, in the order of DaySpanUnit.
const char kDaysAfter[] = "\x93\xFA\x8C\xE3";  // 日後
const char kDaysBefore[] = "\x93\xFA\x91\x4F";  // 日前
const char kMonthsAfter[] = "\x8C\x8E\x8C\xE3";  // 月後
const char kMonthsBefore[] = "\x8C\x8E\x91\x4F";  // 月前
const char kYearsAfter[] = "\x94\x4E\x8C\xE3";  // 年後
const char kYearsBefore[] = "\x94\x4E\x91\x4F";  // 年前
// Entry 0 also serves as the fallback for an unknown unit, so 日後 has to stay first.
const char* const kDaySpanUnitWords[] = {kDaysAfter, kDaysBefore, kMonthsAfter, kMonthsBefore, kYearsAfter, kYearsBefore};

}  // namespace

// Copies the text into m_result, which lets callers pass the text of a local string that is about
// to be destroyed, as URLText does. Null becomes the empty string.
const char* HDBMailRecordValueGenerator::Answer(const char* text) {
    m_result = text != nullptr ? text : "";
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::ValueText(const HValue& value, HDBField& field) {
    FieldType type = field.GetType();
    // Emptiness is settled before the type is looked at. A calculated field without a value shows
    // "Error!!", and every other type shows nothing.
    if (value.IsEmpty())
        return Answer(type == FieldType::kCalc || type == FieldType::kTimeCalc ? kCalcError : "");
    switch (type) {
        case FieldType::kNumber: return NumberText(value, field);
        case FieldType::kBoolean: return BooleanText(value);
        case FieldType::kDate: return DateText(value);
        case FieldType::kTime: return TimeText(value, field);
        case FieldType::kDateTime: return DateTimeText(value, field);
        case FieldType::kCalc: return CalcText(value, field);
        case FieldType::kTimeSpan: return TimeSpanText(value, field);
        case FieldType::kTimeCalc: return TimeCalcText(value, field);
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kURL:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering: return PlainText(value);
        // A relation's text comes from another record, which cannot be reached from a value alone,
        // so this way in gives an empty text. RecordValueText handles the type instead.
        case FieldType::kRelation:
        case FieldType::kNone: break;
    }
    return Answer("");
}

const char* HDBMailRecordValueGenerator::RecordValueText(HObject* record, HDBField& field) {
    FieldType type = field.GetType();
    HRecord* stored = AsRecord(record);
    if (stored == nullptr) return Answer("");
    const HValue& value = stored->GetValue(static_cast<int32_t>(field.GetID()));
    // A relation is let through even when its own value is empty, because its text is read from
    // the related record.
    if (value.IsEmpty() && type != FieldType::kRelation)
        return Answer(type == FieldType::kCalc || type == FieldType::kTimeCalc ? kCalcError : "");
    switch (type) {
        // The title of a URL is a hidden value of the record, so the record is needed here.
        // Through ValueText, a URL field yields the address alone.
        case FieldType::kURL: return URLText(value, field, record);
        case FieldType::kRelation: return RelationText(field, record);
        default: return ValueText(value, field);
    }
}

const char* HDBMailRecordValueGenerator::PlainText(const HValue& value) { return Answer(value.AsString()); }

const char* HDBMailRecordValueGenerator::NumberText(const HValue& value, HDBField& field) {
    HString number;
    ValueToText(value, field.GetProperty("Decimal").AsInt(), number);
    HString unit(field.GetProperty("Unit").AsString());
    // The unit follows the number unless UnitPos holds something: "12" with unit "kg" gives "12kg"
    // when UnitPos is empty and "kg12" otherwise. Calculated fields take the same path through
    // CalcText.
    if (field.GetProperty("UnitPos").IsEmpty())
        m_result.Format("%s%s", number.GetText(), unit.GetText());
    else
        m_result.Format("%s%s", unit.GetText(), number.GetText());
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::URLText(const HValue& value, HDBField& field, HObject* record) {
    HString url(value.AsString());
    HString title(GetHiddenValue(record, static_cast<int32_t>(field.GetID())).AsString());
    if (title.IsEmpty()) return Answer(url.GetText());
    // The title comes first, with the address on a line of its own; without a title the address
    // stands alone.
    m_result.Format("%s\n%s", title.GetText(), url.GetText());
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::BooleanText(const HValue& value) {
    // Only the presence of a value counts, not its content: whatever is stored reads as "on".
    return Answer(value.IsEmpty() ? "off" : "on");
}

const char* HDBMailRecordValueGenerator::DateText(const HValue& value) {
    // A string in a date field is taken as the name of a date keyword and answered with a word. It
    // must be caught before AsDate, which is meant for real dates.
    if (value.GetType() == kValueString) return DateWordText(value);
    HDate date = value.AsDate();
    if (!date.IsValidDate()) return Answer("");
    FormatDate(date, m_result);
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::TimeText(const HValue& value, HDBField& field) {
    HTime time = value.AsTime();
    if (!time.IsValid()) return Answer("");
    FormatTimeOfField(time, m_result, field);
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::DateTimeText(const HValue& value, HDBField& field) {
    if (value.GetType() == kValueString) return DateWordText(value);
    HDateTime dateTime = value.AsDateTime();
    if (!dateTime.IsValid()) return Answer("");
    FormatDateTimeOfField(dateTime, m_result, field);
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::CalcText(const HValue& value, HDBField& field) {
    if (value.IsEmpty()) return Answer(kCalcError);
    return NumberText(value, field);
}

const char* HDBMailRecordValueGenerator::TimeSpanText(const HValue& value, HDBField& field) {
    FormatTimeSpanOfField(value.AsInt(), m_result, field);
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::TimeCalcText(const HValue& value, HDBField& field) {
    // The kind of result set on the field, not the type of the value, picks the formatter. A kind
    // not listed gives an empty text.
    switch (GetFieldTimeCalcKind(field)) {
        case TimeKind::kDate: return DateText(value);
        case TimeKind::kTime: return TimeText(value, field);
        case TimeKind::kDateTime: return DateTimeText(value, field);
        case TimeKind::kTimeSpan: return TimeSpanText(value, field);
        default: return Answer("");
    }
}

const char* HDBMailRecordValueGenerator::RelationText(HDBField& field, HObject* record) {
    // Stops circles of relations. If field A leads to B and B back to A, the list holds A and B
    // when A comes up again, and the answer is empty. The test compares fields, not records, so a
    // second pass through the same field ends the chain even when it would reach another record.
    if (std::find(m_following.begin(), m_following.end(), &field) != m_following.end()) return Answer("");
    auto* relation = dynamic_cast<HDBFieldRelation*>(field.GetLookupRelation());
    HObject* inner = GetOwningInner(&field);
    // The null tests must come before IsValid and GetRelatedRecord, which use these pointers. A
    // break anywhere in the chain, including no related record, gives an empty text and no error.
    if (relation == nullptr || inner == nullptr || relation->IsValid() == 0) return Answer("");
    HObject* related = GetRelatedRecord(inner, *relation, record);
    HDBField* relatedField = related != nullptr ? field.GetRelatedField() : nullptr;
    if (relatedField == nullptr) return Answer("");
    m_following.push_back(&field);
    try {
        // The returned pointer can be ignored because the text is left in m_result, which is
        // returned below.
        RecordValueText(related, *relatedField);
    } catch (...) {
        // The field is taken off the list on failure too. Left on it, the field would look as if
        // it were still being followed, and later calls on this generator would answer it with an
        // empty text.
        m_following.pop_back();
        throw;
    }
    m_following.pop_back();
    return m_result.GetText();
}

const char* HDBMailRecordValueGenerator::DateWordText(const HValue& value) {
    int32_t word = static_cast<int32_t>(DateKeywordFromName(value.AsString()));
    // The keyword is checked against the table before it is used as an index, so a value outside
    // the twelve words gives an empty text.
    if (word < 0 || word >= static_cast<int32_t>(std::size(kDateWords))) return Answer("");
    return Answer(kDateWords[word]);
}

const char* HDBNotificationMailRecordValueGenerator::DateWordText(const HValue& value) {
    // Only the day span needs the notification condition, which holds its number and unit; the
    // other keywords use the fixed words of the base class.
    if (DateKeywordFromName(value.AsString()) != DateKeyword::kDaySpan)
        return HDBMailRecordValueGenerator::DateWordText(value);
    int32_t unit = static_cast<int32_t>(DaySpanUnitFromName(m_condition.GetDaySpanExpr()));
    // An unknown unit does not drop the text; it is shown as days after.
    if (unit < 0 || unit >= static_cast<int32_t>(std::size(kDaySpanUnitWords))) unit = 0;
    // A span value of 3 with unit index 1 gives "3日前". The text is built in m_daySpan, and Answer
    // then copies it into m_result, where callers such as RelationText expect it.
    m_daySpan.Format("%d%s", m_condition.GetDaySpanValue(), kDaySpanUnitWords[unit]);
    return Answer(m_daySpan.GetText());
}
