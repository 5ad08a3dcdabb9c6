// The condition classes of searches.
#include "query/value_conditions.h"

#include "model/record_comments.h"
#include "objstore/object.h"
#include "query/value_getters.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"

namespace {

using Operation = int32_t (HDBValueSearchCondition::*)(HObject*);

// The operation of each operator, in the order of the codes.
constexpr Operation kOperations[kSearchOperatorCount] = {
    &HDBValueSearchCondition::MatchContains,   &HDBValueSearchCondition::MatchNotContains,
    &HDBValueSearchCondition::MatchEqual,      &HDBValueSearchCondition::MatchNotEqual,
    &HDBValueSearchCondition::MatchOnOrAfter,  &HDBValueSearchCondition::MatchOnOrBefore,
    &HDBValueSearchCondition::MatchGreater,    &HDBValueSearchCondition::MatchGreaterOrEqual,
    &HDBValueSearchCondition::MatchLess,       &HDBValueSearchCondition::MatchLessOrEqual,
    &HDBValueSearchCondition::MatchOn,         &HDBValueSearchCondition::MatchOff,
};

// The operators each class is made for, one bit per code.
constexpr uint32_t Bit(SearchOperator op) { return 1u << static_cast<int32_t>(op); }
// The Create functions test these masks, so a condition object is made only with an operator its
// class is meant for. Adding an operator to a class means extending its mask as well as supplying
// the operation.
constexpr uint32_t kTextOperators = Bit(SearchOperator::kContains) | Bit(SearchOperator::kNotContains) |
                                    Bit(SearchOperator::kEqual) | Bit(SearchOperator::kNotEqual);
// Asking whether something is empty has just two forms: equal for empty, not equal for filled.
constexpr uint32_t kEmptyOperators = Bit(SearchOperator::kEqual) | Bit(SearchOperator::kNotEqual);
constexpr uint32_t kCompareOperators = Bit(SearchOperator::kGreater) | Bit(SearchOperator::kGreaterEqual) |
                                       Bit(SearchOperator::kLess) | Bit(SearchOperator::kLessEqual);
// Numbers take the four text operators in addition to the four comparisons.
constexpr uint32_t kNumberOperators = kTextOperators | kCompareOperators;
// Numbering fields accept equality and the four comparisons, but unlike numbers neither kContains
// nor kNotContains.
constexpr uint32_t kNumberingOperators = kEmptyOperators | kCompareOperators;
// Dates and times use kOnOrAfter and kOnOrBefore for their ranges; kGreater, kLess and their
// variants are not accepted for them.
constexpr uint32_t kDateOperators =
    kTextOperators | Bit(SearchOperator::kOnOrAfter) | Bit(SearchOperator::kOnOrBefore);
constexpr uint32_t kBooleanOperators = Bit(SearchOperator::kOn) | Bit(SearchOperator::kOff);

bool IsMadeFor(SearchOperator op, uint32_t operators) {
    const int32_t code = static_cast<int32_t>(op);
    // The range is tested before the shift, because shifting by a negative or too large count is
    // undefined in C++.
    return code >= 0 && code < kSearchOperatorCount && (operators & (1u << code)) != 0;
}

// Text search and comparison of rule "text": an empty value holds and equals only the empty
// text; an empty text is held by no other value.
bool TextContains(const HValue& value, const HString& text) {
    // The empty value is settled first, so the search function sees only values with content.
    if (value.IsEmpty()) return text.GetLength() == 0;
    return StrFindNoCase(value.AsString(), text.GetText(), -1, text.GetLength()) >= 0;
}
bool TextEquals(const HValue& value, const HString& text) {
    if (value.IsEmpty()) return text.GetLength() == 0;
    // The length test comes first: an empty text can equal nothing but an empty value, which the
    // line above has already answered.
    return text.GetLength() > 0 && StrCompareNoCaseLen(value.AsString(), text.GetText(), -1) == 0;
}
// Wraps plain text such as a link's alias in a value, so that TextContains applies the same rules
// to it as to a field value.
HValue TextValue(const HString& text) {
    HValue value;
    value.SetString(text);
    return value;
}

// The first comment, in list order, whose text passes the test.
template <class Test>
int32_t AnyComment(HObject* record, Test test) {
    // A null record and a record without a comment list both give 0, as if no comment had passed.
    HDBRecordComments* comments = record != nullptr ? GetRecordComments(record) : nullptr;
    if (comments == nullptr) return 0;
    for (HIterator* it = comments->GetIterator(); it != nullptr && it->HasMore();) {
        HObject* comment = it->Next();
        // The first passing comment ends the walk, so the test may not be called for the remaining
        // ones.
        if (comment != nullptr && test(comment->GetProperty("Comment"))) return 1;
    }
    return 0;
}

}  // namespace

const HValue& HDBValueSearchCondition::Value(HObject* record) { return m_getter.GetValue(record); }

// Turns the operator into one call through kOperations. The table is indexed by the operator's
// code, so its order must follow the codes exactly. Whatever non-zero value the operation returns
// becomes 1.
int32_t HDBValueSearchCondition::Match(HObject* record) {
    const int32_t code = static_cast<int32_t>(m_operator);
    // A code outside the table would read past its end; such a condition matches no record.
    if (code < 0 || code >= kSearchOperatorCount) return 0;
    return (this->*kOperations[code])(record) ? 1 : 0;
}

HDBConditionPtr HDBStringSearchCondition::Create(const char* text, SearchOperator op, HDBValueGetter& getter) {
    // An unsuitable operator gives null, not an exception. HDBSearchConditionSet::Add skips null,
    // so the result can be passed on to it untested.
    if (!IsMadeFor(op, kTextOperators)) return nullptr;
    return std::make_unique<HDBStringSearchCondition>(text, op, getter);
}
int32_t HDBStringSearchCondition::MatchContains(HObject* record) { return TextContains(Value(record), m_text); }
int32_t HDBStringSearchCondition::MatchEqual(HObject* record) { return TextEquals(Value(record), m_text); }

// The getter is handed to the base as the general source of values and kept here a second time
// under its own type, because the alias functions are called through that type.
HDBURLSearchCondition::HDBURLSearchCondition(const char* text, SearchOperator op, HDBURLValueGetter& getter)
    : HDBStringSearchCondition(text, op, getter), m_urlGetter(getter) {}

HDBConditionPtr HDBURLSearchCondition::Create(const char* text, SearchOperator op, HDBURLValueGetter& getter) {
    if (!IsMadeFor(op, kTextOperators)) return nullptr;
    return std::make_unique<HDBURLSearchCondition>(text, op, getter);
}

// An empty result stands both for a getter without aliases and for a record whose alias is empty,
// so callers need just one length test.
HString HDBURLSearchCondition::ConsultedAlias(HObject* record) {
    return m_urlGetter.HasAlias() ? m_urlGetter.GetAlias(record) : HString();
}

// Looks at the address first and asks for the alias only when the address does not hold the text.
// An empty search text matches nothing here, which differs from the plain text condition, where it
// matches an empty value.
int32_t HDBURLSearchCondition::MatchContains(HObject* record) {
    if (m_text.GetLength() == 0) return 0;
    if (TextContains(Value(record), m_text)) return 1;
    const HString alias = ConsultedAlias(record);
    return alias.GetLength() > 0 && TextContains(TextValue(alias), m_text);
}

// Not the plain negation of MatchContains: one of the two texts lacking the search text is enough.
// With the text "shop", an address containing it and the alias "Home" match both operators. An
// empty alias is not counted as lacking the text, and an empty search text again matches nothing.
int32_t HDBURLSearchCondition::MatchNotContains(HObject* record) {
    if (m_text.GetLength() == 0) return 0;
    if (!TextContains(Value(record), m_text)) return 1;
    const HString alias = ConsultedAlias(record);
    return alias.GetLength() > 0 && !TextContains(TextValue(alias), m_text);
}

int32_t HDBURLSearchCondition::MatchEqual(HObject* record) {
    if (TextEquals(Value(record), m_text)) return 1;
    // Without alias support the address alone decides. This is asked separately from the alias
    // text, because the next step treats an empty alias as a value in its own right.
    if (!m_urlGetter.HasAlias()) return 0;
    const HString alias = m_urlGetter.GetAlias(record);
    // An empty alias equals the empty text, so with aliases in use a search for the empty text
    // also finds a record that has an address but no alias.
    if (alias.GetLength() == 0) return m_text.GetLength() == 0;
    return alias.CompareNoCase(m_text) == 0;
}

// An address that differs settles the match. If the address is equal, a filled alias that differs
// from the text still gives a match, while an empty alias does not.
int32_t HDBURLSearchCondition::MatchNotEqual(HObject* record) {
    if (!TextEquals(Value(record), m_text)) return 1;
    const HString alias = ConsultedAlias(record);
    return alias.GetLength() > 0 && alias.CompareNoCase(m_text) != 0;
}

HDBConditionPtr HDBEmptySearchCondition::Create(SearchOperator op, HDBValueGetter& getter) {
    if (!IsMadeFor(op, kEmptyOperators)) return nullptr;
    return std::make_unique<HDBEmptySearchCondition>(op, getter);
}
// Tests the value itself, so no comparison text is needed.
int32_t HDBEmptySearchCondition::MatchEqual(HObject* record) { return Value(record).IsEmpty(); }

HDBConditionPtr HDBNumberSearchCondition::Create(double number, SearchOperator op, HDBValueGetter& getter) {
    if (!IsMadeFor(op, kNumberOperators)) return nullptr;
    return std::make_unique<HDBNumberSearchCondition>(number, op, getter);
}
// Takes the comparison as a plain function pointer, so a lambda passed in may not capture
// anything. An empty value fails every comparison, and a search for 0 therefore does not find
// records without a number.
int32_t HDBNumberSearchCondition::Compared(HObject* record, bool (*test)(double, double)) {
    const HValue& value = Value(record);
    return !value.IsEmpty() && test(value.AsDouble(), m_number);
}
int32_t HDBNumberSearchCondition::MatchEqual(HObject* record) {
    // Exact equality of doubles, with no tolerance: a stored 0.1 + 0.2 does not equal 0.3.
    return Compared(record, [](double a, double b) { return a == b; });
}

HDBNumberingSearchCondition::HDBNumberingSearchCondition(int32_t number, SearchOperator op,
                                                         HDBNumberingValueGetter& getter)
    : HDBValueSearchCondition(op, getter), m_numberingGetter(getter), m_number(number) {}

HDBConditionPtr HDBNumberingSearchCondition::Create(int32_t number, SearchOperator op, HDBNumberingValueGetter& getter) {
    if (!IsMadeFor(op, kNumberingOperators)) return nullptr;
    return std::make_unique<HDBNumberingSearchCondition>(number, op, getter);
}
// Reports two things: whether there is a number at all, and in order how it compares. A record
// without a number matches none of the operations built on this.
bool HDBNumberingSearchCondition::Compare(HObject* record, int32_t& order) {
    // Reads the number through the numbering getter's own GetNumber, not through Value, which the
    // other conditions use.
    const HValue& number = m_numberingGetter.GetNumber(record);
    if (number.IsEmpty()) return false;
    const int32_t n = number.AsInt();
    // Compares instead of subtracting, so numbers far apart cannot overflow. With 5 in the record
    // and 7 in the condition the order is -1.
    order = n < m_number ? -1 : n > m_number ? 1 : 0;
    return true;
}
int32_t HDBNumberingSearchCondition::MatchEqual(HObject* record) {
    int32_t order;
    // Compare leaves order unset when it returns false, so it must stay on the left of the && here
    // and in the four methods below.
    return Compare(record, order) && order == 0;
}
int32_t HDBNumberingSearchCondition::MatchGreater(HObject* record) {
    int32_t order;
    return Compare(record, order) && order > 0;
}
int32_t HDBNumberingSearchCondition::MatchGreaterOrEqual(HObject* record) {
    int32_t order;
    return Compare(record, order) && order >= 0;
}
int32_t HDBNumberingSearchCondition::MatchLess(HObject* record) {
    int32_t order;
    return Compare(record, order) && order < 0;
}
int32_t HDBNumberingSearchCondition::MatchLessOrEqual(HObject* record) {
    int32_t order;
    return Compare(record, order) && order <= 0;
}

// Shared by the conditions that supply an Order function, whose sign says whether the value lies
// before, at or after the condition. An empty value is neither before nor after and is left out
// before Order is called.
int32_t HDBOrderedSearchCondition::MatchOnOrAfter(HObject* record) {
    const HValue& value = Value(record);
    return !value.IsEmpty() && Order(value) >= 0;
}
int32_t HDBOrderedSearchCondition::MatchOnOrBefore(HObject* record) {
    const HValue& value = Value(record);
    return !value.IsEmpty() && Order(value) <= 0;
}

HDBConditionPtr HDBDateSearchCondition::Create(const HDate& date, SearchOperator op, HDBValueGetter& getter) {
    if (!IsMadeFor(op, kDateOperators)) return nullptr;
    return std::make_unique<HDBDateSearchCondition>(date, op, getter);
}
// The sign follows the value: negative when the record's date lies before the condition's date.
int32_t HDBDateSearchCondition::Order(const HValue& value) { return value.AsDate().Compare(m_date); }

HDBConditionPtr HDBTimeSearchCondition::Create(const HTime& time, int32_t withSeconds, SearchOperator op,
                                               HDBValueGetter& getter) {
    if (!IsMadeFor(op, kDateOperators)) return nullptr;
    return std::make_unique<HDBTimeSearchCondition>(time, withSeconds, op, getter);
}
int32_t HDBTimeSearchCondition::Order(const HValue& value) {
    // The withSeconds setting given at creation goes to the comparator with each comparison.
    return HDBDateTimeComparator::CompareTime(value.AsTime(), m_time, m_withSeconds);
}

HDBConditionPtr HDBDateTimeSearchCondition::Create(const HDateTime& dateTime, int32_t withSeconds, SearchOperator op,
                                                   HDBValueGetter& getter) {
    if (!IsMadeFor(op, kDateOperators)) return nullptr;
    return std::make_unique<HDBDateTimeSearchCondition>(dateTime, withSeconds, op, getter);
}
int32_t HDBDateTimeSearchCondition::Order(const HValue& value) {
    // Unlike the comparator of the replacers, an empty time is ordered too: an empty value is
    // never equal to a condition's date-time.
    const HDateTime dateTime = value.AsDateTime();
    const int32_t byDate = dateTime.date.Compare(m_dateTime.date);
    // The times are looked at only when the dates are the same. A value of 3 May 08:00 therefore
    // lies after a condition of 2 May 23:00, although its time is earlier.
    return byDate != 0 ? byDate : HDBDateTimeComparator::CompareTime(dateTime.time, m_dateTime.time, m_withSeconds);
}

HDBConditionPtr HDBDateExprSearchCondition::Create(DateKeyword word, SearchOperator op, HDBValueGetter& getter) {
    if (!IsMadeFor(op, kDateOperators)) return nullptr;
    return std::make_unique<HDBDateExprSearchCondition>(word, op, getter);
}
// Measures a date against a whole range, so all days inside it count as equal. With a range from
// the 1st to the 7th, the 4th gives 0, the 31st before it gives -1 and the 8th gives 1.
int32_t HDBDateExprSearchCondition::CompareToKeyword(const HDate& date) {
    HDate first, last;
    // The range is worked out anew from the request's date at each call, and the keyword alone is
    // kept in the condition. If no range results, the date is reported as equal.
    if (!GetDateKeywordRange(GetRequestDate(), m_word, first, last)) return 0;
    if (date.Compare(first) < 0) return -1;
    return date.Compare(last) > 0 ? 1 : 0;
}

HDBConditionPtr HDBDateDaySpanSearchCondition::Create(int32_t count, DaySpanUnit unit, SearchOperator op,
                                                      HDBValueGetter& getter) {
    // Day spans accept the same operators as fixed dates and keywords, so the three date
    // conditions can stand in for one another.
    if (!IsMadeFor(op, kDateOperators)) return nullptr;
    return std::make_unique<HDBDateDaySpanSearchCondition>(count, unit, op, getter);
}

HDBConditionPtr HDBBooleanSearchCondition::Create(SearchOperator op, HDBValueGetter& getter) {
    if (!IsMadeFor(op, kBooleanOperators)) return nullptr;
    return std::make_unique<HDBBooleanSearchCondition>(op, getter);
}
// Any non-zero number counts as on, not just 1.
int32_t HDBBooleanSearchCondition::MatchOn(HObject* record) { return Value(record).AsInt() != 0; }

HDBConditionPtr HDBRecordCommentSearchCondition::Create(const char* text, SearchOperator op) {
    if (!IsMadeFor(op, kTextOperators)) return nullptr;
    return std::make_unique<HDBRecordCommentSearchCondition>(text, op);
}
// Does not go through the table of operations. The negative operators negate the answer for the
// whole record: kNotContains means that no comment holds the text, not that some comment lacks it.
// A record without comments therefore matches kNotContains and kNotEqual.
int32_t HDBRecordCommentSearchCondition::Match(HObject* record) {
    switch (m_operator) {
        case SearchOperator::kContains: return MatchContains(record);
        case SearchOperator::kNotContains: return !MatchContains(record);
        case SearchOperator::kEqual: return MatchEqual(record);
        case SearchOperator::kNotEqual: return !MatchEqual(record);
        default: return 0;
    }
}
int32_t HDBRecordCommentSearchCondition::MatchContains(HObject* record) {
    // Comments are tested one at a time, so the text has to occur within a single comment.
    return AnyComment(record, [&](const HValue& text) { return TextContains(text, m_text); });
}
int32_t HDBRecordCommentSearchCondition::MatchEqual(HObject* record) {
    return AnyComment(record, [&](const HValue& text) { return TextEquals(text, m_text); });
}

HDBConditionPtr HDBEmptyRecordCommentSearchCondition::Create(SearchOperator op) {
    if (!IsMadeFor(op, kEmptyOperators)) return nullptr;
    return std::make_unique<HDBEmptyRecordCommentSearchCondition>(op);
}
int32_t HDBEmptyRecordCommentSearchCondition::Match(HObject* record) {
    HDBRecordComments* comments = record != nullptr ? GetRecordComments(record) : nullptr;
    // Emptiness is a matter of the list, not of the texts: a comment with an empty text still
    // makes the record count as commented. A null record counts as having no comments.
    const bool none = comments == nullptr || comments->IsEmpty();
    if (m_operator == SearchOperator::kEqual) return none;
    if (m_operator == SearchOperator::kNotEqual) return !none;
    return 0;
}

HDBSearchConditionSet::~HDBSearchConditionSet() {
    // Releases the conditions in the order they were added, while the set still exists.
    for (auto& member : m_members) member.reset();
}

void HDBSearchConditionSet::Add(HDBConditionPtr condition) {
    // Takes over ownership. Null, the answer of a Create function to an unsuitable operator, is
    // left out, so the Match loops can call each member without a test.
    if (condition != nullptr) m_members.push_back(std::move(condition));
}

// Stops at the first member that matches, so later ones may not be evaluated. A set without
// members matches nothing.
int32_t HDBOrSearchConditionSet::Match(HObject* record) {
    for (auto& member : m_members)
        if (member->Match(record)) return 1;
    return 0;
}

// Stops at the first member that fails. A set without members matches every record, the opposite
// of the Or set, which matters when Add has dropped all conditions.
int32_t HDBAndSearchConditionSet::Match(HObject* record) {
    for (auto& member : m_members)
        if (!member->Match(record)) return 0;
    return 1;
}
