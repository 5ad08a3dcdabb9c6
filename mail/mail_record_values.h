// A record's values as plain mail text, by field type: the record contents of a notification
// body, the field tokens of its subject and the value of a field-value condition's sentence.
#pragma once

#include <cstdint>
#include <vector>

#include "tktools/cfxstring.h"
#include "tktools/value.h"

class HDBField;
class HDBNotificationCondition;
class HObject;

// Each operation writes its text into the generator's one result and answers it: valid until
// the next call, never null (an empty text instead). Nothing raises for a missing field,
// relation or related record: that part is simply empty.
class HDBMailRecordValueGenerator {
public:
    // inner: the content root of the library the values are read for.
    explicit HDBMailRecordValueGenerator(HObject* inner) : m_inner(inner) {}
    virtual ~HDBMailRecordValueGenerator() = default;
    HDBMailRecordValueGenerator(const HDBMailRecordValueGenerator&) = delete;
    HDBMailRecordValueGenerator& operator=(const HDBMailRecordValueGenerator&) = delete;

    // A value as the field's type shows it, without a record: an empty value is "Error!!" for
    // Calc and TimeCalc and empty otherwise; a URL without its title; a Relation empty.
    virtual const char* ValueText(const HValue& value, HDBField& field);
    // The record's value of the field; a Relation field is read from the related record. A
    // Relation field met again on the way (relations in a cycle) gives the empty text.
    virtual const char* RecordValueText(HObject* record, HDBField& field);
    virtual const char* PlainText(const HValue& value);
    // With the field's "Decimal" decimals; the "Unit" after it, or before it with "UnitPos".
    virtual const char* NumberText(const HValue& value, HDBField& field);
    // The record's link title, a line break and the URL; the URL alone without a title.
    virtual const char* URLText(const HValue& value, HDBField& field, HObject* record);
    virtual const char* BooleanText(const HValue& value);
    // A text value is a date word; an invalid date gives the empty text.
    virtual const char* DateText(const HValue& value);
    virtual const char* TimeText(const HValue& value, HDBField& field);
    virtual const char* DateTimeText(const HValue& value, HDBField& field);
    virtual const char* CalcText(const HValue& value, HDBField& field);
    virtual const char* TimeSpanText(const HValue& value, HDBField& field);
    // By the calculator's result kind; a date span or no kind gives the empty text.
    virtual const char* TimeCalcText(const HValue& value, HDBField& field);
    virtual const char* RelationText(HDBField& field, HObject* record);
    // Today ... NextYear in Japanese; any other word the empty text.
    virtual const char* DateWordText(const HValue& value);

protected:
    const char* Answer(const char* text);
    HObject* m_inner;
    HString m_result;

private:
    // The Relation fields being followed, to stop at a cycle.
    std::vector<HDBField*> m_following;
};

// The value of a notification condition: the date word "DaySpan" is the condition's count and
// unit ("3日前").
class HDBNotificationMailRecordValueGenerator : public HDBMailRecordValueGenerator {
public:
    HDBNotificationMailRecordValueGenerator(HObject* inner, HDBNotificationCondition& condition)
        : HDBMailRecordValueGenerator(inner), m_condition(condition) {}
    ~HDBNotificationMailRecordValueGenerator() override = default;
    const char* DateWordText(const HValue& value) override;

private:
    HDBNotificationCondition& m_condition;
    HString m_daySpan;
};
