// The condition of a condition format, by record-info column and by field type.
#include "query/condition_format_conditions.h"

#include "model/condition_formats.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/time_kinds.h"
#include "model/user_directory.h"
#include "query/search_dates.h"
#include "query/value_conditions.h"
#include "query/value_getters.h"

namespace {

// Turns one operator and value into a search condition. BuildForColumn picks record-info or field
// handling, and ForField and ForRecordInfo then choose the condition class and the getter it reads
// through. Null passes straight up to the caller and means that no condition can be built. A
// builder holds only its inputs, so one is made for each condition.
class HFormatConditionBuilder {
public:
    // The getter factory is fetched here, so its absence raises even for a column that would have
    // given null.
    HFormatConditionBuilder(const HDBFieldValueCondition& settings, int32_t login)
        : m_settings(settings),
          m_value(settings.value),
          m_operator(settings.op),
          m_login(login),
          m_getters(HDBValueGetterFactory::Slot::Require()) {}

    HDBConditionPtr BuildForColumn(HObject* owner, const HValue& fid) {
        // A string names a record-info column; any other value is taken as a field id in the
        // library that owns the format.
        if (fid.GetType() == kValueString) return ForRecordInfo(GetRecordInfo().Lookup(fid.GetString()));
        HDBField* field = GetFieldById(GetOwningInner(owner), fid.AsInt());
        return field != nullptr ? BuildForField(*field) : nullptr;
    }

    HDBConditionPtr BuildForField(HDBField& field) { return ForField(field.GetType(), field, field); }

private:
    HDBConditionPtr ForRecordInfo(RecordInfoKind kind) {
        // This relies on the enum's order: a kind inside the range that has no case of its own
        // below is compared as a date or date-time.
        if (kind < RecordInfoKind::kRNumber || kind > RecordInfoKind::kModifier) return nullptr;
        HDBValueGetter& getter = *m_getters.CreateRecordInfoGetter(kind);
        switch (kind) {
            case RecordInfoKind::kRNumber:
                // Unlike a field, a record-info number or date column has no condition for an
                // empty value, so an empty one gives null.
                if (m_value.IsEmpty()) return nullptr;
                return HDBNumberSearchCondition::Create(m_value.AsDouble(), m_operator, getter);
            case RecordInfoKind::kCreater:
            case RecordInfoKind::kModifier: return ForUserName(getter);
            default:
                if (m_value.IsEmpty()) return nullptr;
                // The value's own type picks the comparison: a date, a date-time (with 0 where a
                // field would pass its "Second" setting), or else a date word.
                if (m_value.GetType() == kValueDate) return HDBDateSearchCondition::Create(m_value.AsDate(), m_operator, getter);
                if (m_value.GetType() == kValueDateTime)
                    return HDBDateTimeSearchCondition::Create(m_value.AsDateTime(), 0, m_operator, getter);
                return ForDateWord(getter);
        }
    }

    // type: the type the value is read as; source: the field the getter reads (a Relation field
    // reads through the relation); field: the field whose settings count.
    HDBConditionPtr ForField(FieldType type, HDBField& source, HDBField& field) {
        // source stays the same through the recursive calls while type and field change. For a
        // Relation field whose related field is a Number, the second pass has type kNumber and the
        // related field's settings, but the getter is still made from the Relation field.
        switch (type) {
            case FieldType::kString:
            case FieldType::kText:
            case FieldType::kRadio:
            case FieldType::kSelect:
            case FieldType::kFile:
            case FieldType::kImage: return ForText(FieldGetter(source));
            case FieldType::kNumber:
            case FieldType::kCalc:
            case FieldType::kTimeSpan: {
                HDBValueGetter& getter = FieldGetter(source);
                // Emptiness is tested before the value is converted, so an empty value becomes a
                // test for emptiness and not a comparison with a number.
                if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, getter);
                return HDBNumberSearchCondition::Create(m_value.AsDouble(), m_operator, getter);
            }
            case FieldType::kURL:
                return HDBURLSearchCondition::Create(m_value.AsString(), m_operator, *m_getters.CreateURLGetter(source));
            // Only the operator counts for a Boolean field; the value is not read.
            case FieldType::kBoolean: return HDBBooleanSearchCondition::Create(m_operator, FieldGetter(source));
            case FieldType::kUser: return ForUserName(FieldGetter(source));
            case FieldType::kDate: {
                HDBValueGetter& getter = FieldGetter(source);
                if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, getter);
                if (m_value.GetType() == kValueDate) return HDBDateSearchCondition::Create(m_value.AsDate(), m_operator, getter);
                return ForDateWord(getter);
            }
            case FieldType::kTime: {
                HDBValueGetter& getter = FieldGetter(source);
                if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, getter);
                // Times have no keywords to fall back on, unlike dates, so a value of another type
                // gives null.
                if (m_value.GetType() != kValueTime) return nullptr;
                return HDBTimeSearchCondition::Create(m_value.AsTime(), WithSeconds(field), m_operator, getter);
            }
            case FieldType::kDateTime: {
                HDBValueGetter& getter = FieldGetter(source);
                if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, getter);
                if (m_value.GetType() == kValueDateTime)
                    return HDBDateTimeSearchCondition::Create(m_value.AsDateTime(), WithSeconds(field), m_operator, getter);
                return ForDateWord(getter);
            }
            case FieldType::kNumbering:
                if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, FieldGetter(source));
                return HDBNumberingSearchCondition::Create(m_value.AsInt(), m_operator, *m_getters.CreateNumberingGetter(source));
            case FieldType::kTimeCalc: {
                // The calculation's result kind decides the comparison. TypeOfTimeKind never
                // answers kTimeCalc or kRelation, so this recursion goes one level deep.
                FieldType kind = TypeOfTimeKind(GetFieldTimeCalcKind(field));
                return kind != FieldType::kNone ? ForField(kind, source, field) : nullptr;
            }
            case FieldType::kRelation: {
                if (!m_settings.followRelation) return nullptr;
                // Built again for the related field, read through the relation; a Relation field
                // of the related library leads no further.
                HDBField* related = field.GetRelatedField();
                if (related == nullptr || related->GetType() == FieldType::kRelation) return nullptr;
                // The longest chain is Relation, then TimeCalc, then a plain type such as kDate.
                return ForField(related->GetType(), source, *related);
            }
            case FieldType::kNone: return nullptr;
        }
        return nullptr;
    }

    HDBValueGetter& FieldGetter(HDBField& source) { return *m_getters.CreateFieldGetter(source); }

    HDBConditionPtr ForText(HDBValueGetter& getter) {
        if (m_value.IsEmpty()) return HDBEmptySearchCondition::Create(m_operator, getter);
        return HDBStringSearchCondition::Create(m_value.AsString(), m_operator, getter);
    }

    // "Login": the name of the user viewing the page (none for a guest); else as a text.
    HDBConditionPtr ForUserName(HDBValueGetter& getter) {
        // With the login flag set the format's value is ignored and the current user's name is
        // compared instead. The user directory is needed only in that case.
        if (m_login == 0) return ForText(getter);
        HObject* user = HDBUserDirectory::Require().GetCurrentUser();
        if (user == nullptr) return nullptr;
        HString name(user->GetProperty("Name").AsString());
        return HDBStringSearchCondition::Create(name.GetText(), m_operator, getter);
    }

    HDBConditionPtr ForDateWord(HDBValueGetter& getter) {
        DateKeyword word = DateKeywordFromName(m_value.AsString());
        // The day span takes its count and unit from the settings; the value supplies only the
        // keyword. The other accepted words need nothing beyond the word itself.
        if (word == DateKeyword::kDaySpan)
            return HDBDateDaySpanSearchCondition::Create(m_settings.daySpanValue,
                                                         DaySpanUnitFromName(m_settings.daySpanExpr), m_operator, getter);
        if (word == DateKeyword::kDay || word == DateKeyword::kNone) return nullptr;
        return HDBDateExprSearchCondition::Create(word, m_operator, getter);
    }

    // Reduces the setting to 1 or 0. Callers pass field and not source, so a related field's own
    // setting applies.
    static int32_t WithSeconds(HDBField& field) { return field.GetProperty("Second").AsInt() != 0 ? 1 : 0; }

    static FieldType TypeOfTimeKind(TimeKind kind) {
        switch (kind) {
            case TimeKind::kDate: return FieldType::kDate;
            case TimeKind::kTime: return FieldType::kTime;
            case TimeKind::kDateTime: return FieldType::kDateTime;
            case TimeKind::kTimeSpan: return FieldType::kTimeSpan;
            default: return FieldType::kNone;
        }
    }

    // Held by reference, so the settings, and the text daySpanExpr points to, must outlive the
    // builder.
    const HDBFieldValueCondition& m_settings;
    HValue m_value;
    SearchOperator m_operator;
    int32_t m_login;
    HDBValueGetterFactory& m_getters;
};

}  // namespace

std::unique_ptr<HDBSearchCondition> BuildConditionFormatCondition(HDBConditionFormat& format) {
    // This local keeps the unit text alive while the builder reads it through
    // settings.daySpanExpr.
    HString dayUnit(format.GetDaySpanExpr());
    HDBFieldValueCondition settings{format.GetValue(), SearchOperatorFromName(format.GetExpr()),
                                    format.GetDaySpanValue(), dayUnit.GetText(), true};
    return HFormatConditionBuilder(settings, format.GetLogin()).BuildForColumn(&format, format.GetFID());
}

std::unique_ptr<HDBSearchCondition> BuildFieldValueCondition(HDBField& field, const HDBFieldValueCondition& settings) {
    // A login of 0 keeps ForUserName from asking for the current user.
    return HFormatConditionBuilder(settings, 0).BuildForField(field);
}
