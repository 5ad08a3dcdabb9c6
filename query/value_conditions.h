// The condition classes of searches: a value read through a value getter compared under one of
// the twelve search operators, comment conditions, and OR and AND sets. Stored queries, search
// drafts, free search text, conditional formats and notification conditions build trees of
// them; a row set calls Match once per record.
//
// Every Create answers null, making nothing, for an operator the class is not made for; the
// caller decides what stands in its place. Whoever receives a condition owns it; a set owns its
// members. Getters are not owned: the getter factory keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/search_condition.h"
#include "query/search_dates.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"

class HDBValueGetter;
class HDBURLValueGetter;
class HDBNumberingValueGetter;

using HDBConditionPtr = std::unique_ptr<HDBSearchCondition>;

// A value read through a getter and an operator. Match calls the operation of the operator's
// code (an operator outside 0-11 matches nothing); an operation a class does not support
// answers 0.
class HDBValueSearchCondition : public HDBSearchCondition {
public:
    int32_t Match(HObject* record) override;

    virtual int32_t MatchContains(HObject*) { return 0; }
    virtual int32_t MatchNotContains(HObject*) { return 0; }
    virtual int32_t MatchEqual(HObject*) { return 0; }
    virtual int32_t MatchNotEqual(HObject*) { return 0; }
    virtual int32_t MatchOnOrAfter(HObject*) { return 0; }
    virtual int32_t MatchOnOrBefore(HObject*) { return 0; }
    virtual int32_t MatchGreater(HObject*) { return 0; }
    virtual int32_t MatchGreaterOrEqual(HObject*) { return 0; }
    virtual int32_t MatchLess(HObject*) { return 0; }
    virtual int32_t MatchLessOrEqual(HObject*) { return 0; }
    virtual int32_t MatchOn(HObject*) { return 0; }
    virtual int32_t MatchOff(HObject*) { return 0; }

protected:
    HDBValueSearchCondition(SearchOperator op, HDBValueGetter& getter) : m_operator(op), m_getter(getter) {}
    const HValue& Value(HObject* record);

    SearchOperator m_operator;
    HDBValueGetter& m_getter;
};

// Text: CO/NC by the Shift_JIS-aware search (ASCII letters without case, double-byte characters
// exactly, matches only at character starts), EQ/NE by comparison without ASCII case. An empty
// value contains and equals only the empty text.
class HDBStringSearchCondition : public HDBValueSearchCondition {
public:
    static HDBConditionPtr Create(const char* text, SearchOperator op, HDBValueGetter& getter);
    int32_t MatchContains(HObject* record) override;
    int32_t MatchNotContains(HObject* record) override { return !MatchContains(record); }
    int32_t MatchEqual(HObject* record) override;
    int32_t MatchNotEqual(HObject* record) override { return !MatchEqual(record); }

    HDBStringSearchCondition(const char* text, SearchOperator op, HDBValueGetter& getter)
        : HDBValueSearchCondition(op, getter), m_text(text) {}

protected:
    HString m_text;
};

// A URL and, where the field has the alias option, the alias the record keeps for it.
class HDBURLSearchCondition : public HDBStringSearchCondition {
public:
    static HDBConditionPtr Create(const char* text, SearchOperator op, HDBURLValueGetter& getter);
    int32_t MatchContains(HObject* record) override;
    int32_t MatchNotContains(HObject* record) override;
    int32_t MatchEqual(HObject* record) override;
    int32_t MatchNotEqual(HObject* record) override;

    HDBURLSearchCondition(const char* text, SearchOperator op, HDBURLValueGetter& getter);

private:
    // The alias when the field has the option and the record a non-empty alias; else empty.
    HString ConsultedAlias(HObject* record);
    HDBURLValueGetter& m_urlGetter;
};

// EQ: the value is empty; NE: it is not.
class HDBEmptySearchCondition : public HDBValueSearchCondition {
public:
    static HDBConditionPtr Create(SearchOperator op, HDBValueGetter& getter);
    int32_t MatchEqual(HObject* record) override;
    int32_t MatchNotEqual(HObject* record) override { return !MatchEqual(record); }
    HDBEmptySearchCondition(SearchOperator op, HDBValueGetter& getter) : HDBValueSearchCondition(op, getter) {}
};

// Numbers as doubles; an empty value is no number (it matches only NE and NC). CO acts as EQ.
class HDBNumberSearchCondition : public HDBValueSearchCondition {
public:
    static HDBConditionPtr Create(double number, SearchOperator op, HDBValueGetter& getter);
    int32_t MatchContains(HObject* record) override { return MatchEqual(record); }
    int32_t MatchNotContains(HObject* record) override { return !MatchEqual(record); }
    int32_t MatchEqual(HObject* record) override;
    int32_t MatchNotEqual(HObject* record) override { return !MatchEqual(record); }
    int32_t MatchGreater(HObject* record) override { return Compared(record, [](double a, double b) { return a > b; }); }
    int32_t MatchGreaterOrEqual(HObject* record) override { return Compared(record, [](double a, double b) { return a >= b; }); }
    int32_t MatchLess(HObject* record) override { return Compared(record, [](double a, double b) { return a < b; }); }
    int32_t MatchLessOrEqual(HObject* record) override { return Compared(record, [](double a, double b) { return a <= b; }); }

    HDBNumberSearchCondition(double number, SearchOperator op, HDBValueGetter& getter)
        : HDBValueSearchCondition(op, getter), m_number(number) {}

private:
    int32_t Compared(HObject* record, bool (*test)(double, double));
    double m_number;
};

// The bare number a numbering field keeps, as a signed 32-bit integer (not the formatted text).
class HDBNumberingSearchCondition : public HDBValueSearchCondition {
public:
    static HDBConditionPtr Create(int32_t number, SearchOperator op, HDBNumberingValueGetter& getter);
    int32_t MatchEqual(HObject* record) override;
    int32_t MatchNotEqual(HObject* record) override { return !MatchEqual(record); }
    int32_t MatchGreater(HObject* record) override;
    int32_t MatchGreaterOrEqual(HObject* record) override;
    int32_t MatchLess(HObject* record) override;
    int32_t MatchLessOrEqual(HObject* record) override;

    HDBNumberingSearchCondition(int32_t number, SearchOperator op, HDBNumberingValueGetter& getter);

private:
    // The value's number compared with the condition's: -1, 0, 1; missing for an empty number.
    bool Compare(HObject* record, int32_t& order);
    HDBNumberingValueGetter& m_numberingGetter;
    int32_t m_number;
};

// The comparisons of dates, times and date-times: an order against the condition's value
// (the empty date or time orders before every real one). EQ: order 0 (no emptiness test);
// AE and BE: a non-empty value at or after, at or before; CO acts as EQ; NC and NE negate it.
class HDBOrderedSearchCondition : public HDBValueSearchCondition {
public:
    int32_t MatchContains(HObject* record) override { return MatchEqual(record); }
    int32_t MatchNotContains(HObject* record) override { return !MatchEqual(record); }
    int32_t MatchEqual(HObject* record) override { return Order(Value(record)) == 0; }
    int32_t MatchNotEqual(HObject* record) override { return !MatchEqual(record); }
    int32_t MatchOnOrAfter(HObject* record) override;
    int32_t MatchOnOrBefore(HObject* record) override;

protected:
    using HDBValueSearchCondition::HDBValueSearchCondition;
    virtual int32_t Order(const HValue& value) = 0;
};

class HDBDateSearchCondition : public HDBOrderedSearchCondition {
public:
    static HDBConditionPtr Create(const HDate& date, SearchOperator op, HDBValueGetter& getter);
    HDBDateSearchCondition(const HDate& date, SearchOperator op, HDBValueGetter& getter)
        : HDBOrderedSearchCondition(op, getter), m_date(date) {}

protected:
    int32_t Order(const HValue& value) override;

private:
    HDate m_date;
};

// Hours and minutes, and seconds when the condition's text named them; hundredths never.
class HDBTimeSearchCondition : public HDBOrderedSearchCondition {
public:
    static HDBConditionPtr Create(const HTime& time, int32_t withSeconds, SearchOperator op, HDBValueGetter& getter);
    HDBTimeSearchCondition(const HTime& time, int32_t withSeconds, SearchOperator op, HDBValueGetter& getter)
        : HDBOrderedSearchCondition(op, getter), m_time(time), m_withSeconds(withSeconds) {}

protected:
    int32_t Order(const HValue& value) override;

private:
    HTime m_time;
    int32_t m_withSeconds;
};

class HDBDateTimeSearchCondition : public HDBOrderedSearchCondition {
public:
    static HDBConditionPtr Create(const HDateTime& dateTime, int32_t withSeconds, SearchOperator op,
                                  HDBValueGetter& getter);
    HDBDateTimeSearchCondition(const HDateTime& dateTime, int32_t withSeconds, SearchOperator op, HDBValueGetter& getter)
        : HDBOrderedSearchCondition(op, getter), m_dateTime(dateTime), m_withSeconds(withSeconds) {}

protected:
    int32_t Order(const HValue& value) override;

private:
    HDateTime m_dateTime;
    int32_t m_withSeconds;
};

// A relative date ("Today", "ThisWeek" ...): the range is worked out from the request date at
// every match; a word without a range orders every date inside it.
class HDBDateExprSearchCondition : public HDBOrderedSearchCondition {
public:
    static HDBConditionPtr Create(DateKeyword word, SearchOperator op, HDBValueGetter& getter);
    HDBDateExprSearchCondition(DateKeyword word, SearchOperator op, HDBValueGetter& getter)
        : HDBOrderedSearchCondition(op, getter), m_word(word) {}
    // The value's date against the range: negative before, 0 inside, positive after.
    int32_t CompareToKeyword(const HDate& date);

protected:
    int32_t Order(const HValue& value) override { return CompareToKeyword(value.AsDate()); }

private:
    DateKeyword m_word;
};

// A date a span away from the request date, fixed when the condition is made. CO and NC never
// match.
class HDBDateDaySpanSearchCondition : public HDBDateSearchCondition {
public:
    static HDBConditionPtr Create(int32_t count, DaySpanUnit unit, SearchOperator op, HDBValueGetter& getter);
    HDBDateDaySpanSearchCondition(int32_t count, DaySpanUnit unit, SearchOperator op, HDBValueGetter& getter)
        : HDBDateSearchCondition(MoveRequestDateBySpan(count, unit), op, getter) {}
    int32_t MatchContains(HObject*) override { return 0; }
    int32_t MatchNotContains(HObject*) override { return 0; }
};

// ON: the value's integer is not 0; NO: it is (an empty value is not checked).
class HDBBooleanSearchCondition : public HDBValueSearchCondition {
public:
    static HDBConditionPtr Create(SearchOperator op, HDBValueGetter& getter);
    int32_t MatchOn(HObject* record) override;
    int32_t MatchOff(HObject* record) override { return !MatchOn(record); }
    HDBBooleanSearchCondition(SearchOperator op, HDBValueGetter& getter) : HDBValueSearchCondition(op, getter) {}
};

// A comment of the record ("Comments", newest first) contains (CO) or equals (EQ, ASCII case
// ignored) the text; NC and NE negate. A record without comments matches neither CO nor EQ.
class HDBRecordCommentSearchCondition : public HDBSearchCondition {
public:
    static HDBConditionPtr Create(const char* text, SearchOperator op);
    int32_t Match(HObject* record) override;
    int32_t MatchEqual(HObject* record);
    int32_t MatchContains(HObject* record);
    HDBRecordCommentSearchCondition(const char* text, SearchOperator op) : m_operator(op), m_text(text) {}

private:
    SearchOperator m_operator;
    HString m_text;
};

// EQ: the record has no comment; NE: it has one.
class HDBEmptyRecordCommentSearchCondition : public HDBSearchCondition {
public:
    static HDBConditionPtr Create(SearchOperator op);
    int32_t Match(HObject* record) override;
    explicit HDBEmptyRecordCommentSearchCondition(SearchOperator op) : m_operator(op) {}

private:
    SearchOperator m_operator;
};

// What stands in for a condition that could not be made: matches nothing.
class HDBFalseSearchCondition : public HDBSearchCondition {
public:
    int32_t Match(HObject*) override { return 0; }
};

// Members are asked in the order added, and no further once the answer is known.
class HDBSearchConditionSet : public HDBSearchCondition {
public:
    // Deletes the members in the order they were added.
    ~HDBSearchConditionSet() override;
    // Takes the condition over (null is ignored).
    void Add(HDBConditionPtr condition);
    int32_t Count() const { return static_cast<int32_t>(m_members.size()); }

protected:
    std::vector<HDBConditionPtr> m_members;
};

// Matches when any member does; an empty set matches nothing.
class HDBOrSearchConditionSet : public HDBSearchConditionSet {
public:
    static std::unique_ptr<HDBOrSearchConditionSet> Create() { return std::make_unique<HDBOrSearchConditionSet>(); }
    int32_t Match(HObject* record) override;
};

// Matches when every member does; an empty set matches everything.
class HDBAndSearchConditionSet : public HDBSearchConditionSet {
public:
    static std::unique_ptr<HDBAndSearchConditionSet> Create() { return std::make_unique<HDBAndSearchConditionSet>(); }
    int32_t Match(HObject* record) override;
};
