// The search-condition factory: queries, drafts and free search words into condition trees.
#include "query/search_conditions.h"

#include <cfloat>
#include <cstring>
#include <string>

#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "model/record_comments.h"
#include "model/time_kinds.h"
#include "model/user_directory.h"
#include "query/condition_format_conditions.h"
#include "query/value_getters.h"
#include "tktools/char_class.h"
#include "tktools/collection.h"
#include "tktools/exceptions.h"

namespace {

// Both ParseNumberText calls pass this, so an any-field search and a free word read a number by
// the same rule.
constexpr int32_t kNumberDecimals = 10;

// The time part AsDateTime gives a typed date. Callers ask IsTimeValid and, when there is no time,
// compare by the date alone.
HTime NoTime() { return HTime{-1, -1, -1, -1}; }

// The text form of a value; typed values give their own text form.
std::string TextOf(const HValue& value) {
    // Tested before AsString, so an undefined value reads as an empty text.
    if (value.GetType() == kValueUndef) return std::string();
    const char* text = value.AsString();
    return text != nullptr ? std::string(text) : std::string();
}

// A date, time or date-time that arrives typed (a draft reads "da.", "tm.", "dt." texts back as
// typed values) is taken as it is; any other value is parsed from its text.
bool AsDateTime(const HValue& value, HDateTime& out, int32_t& withSeconds) {
    // Cleared first, so that each path that leaves it alone reports no seconds. The out value
    // counts only when the answer is true.
    withSeconds = 0;
    switch (value.GetType()) {
        case kValueDate:
            out.date = value.AsDate();
            out.time = NoTime();
            return out.date.IsValidDate();
        case kValueDateTime:
        case kValueTimeStamp:
            out = value.AsDateTime();
            // A typed date-time always counts as having seconds, even when they are 0; just a
            // parsed text can come without them.
            withSeconds = 1;
            return out.date.IsValidDate();
        default: {
            bool seconds = false;
            std::string text = TextOf(value);
            if (!ParseDateTime(text.c_str(), out, false, &seconds)) return false;
            withSeconds = seconds ? 1 : 0;
            return true;
        }
    }
}

// A typed date-time loses its time here and is taken as its date. Other types, a typed time among
// them, go through their text.
bool AsDate(const HValue& value, HDate& out) {
    if (value.GetType() == kValueDate || value.GetType() == kValueDateTime || value.GetType() == kValueTimeStamp) {
        out = value.AsDate();
        return out.IsValidDate();
    }
    std::string text = TextOf(value);
    return ParseDate(text.c_str(), out) != 0;
}

// Only a typed time is taken directly, and then with seconds. A typed date or date-time is turned
// into text and must parse as a time.
bool AsTime(const HValue& value, HTime& out, int32_t& withSeconds) {
    withSeconds = 0;
    if (value.GetType() == kValueTime) {
        out = value.AsTime();
        withSeconds = 1;
        return out.IsValid();
    }
    bool seconds = false;
    std::string text = TextOf(value);
    if (!ParseTime(text.c_str(), out, &seconds)) return false;
    withSeconds = seconds ? 1 : 0;
    return true;
}

// Asked before AsDouble is used on a value, so that a text which is no number gets its own
// treatment in the caller.
bool IsNumberValue(const HValue& value) {
    if (value.GetType() == kValueLong || value.GetType() == kValueDouble) return true;
    std::string text = TextOf(value);
    return IsDecimalText(text.c_str());
}

bool IsTextLike(FieldType type) { return FieldTypeTraitsOf(type).textLike; }

// The field whose values a condition on field reads: a Relation field's related field (in
// the related library); the field itself otherwise and when the relation gives none.
HDBField& ReadField(HDBField& field) {
    // This follows one relation at most: a related field that is itself a Relation is returned as
    // it stands, and RelatedType turns that case into kNone.
    if (field.GetType() != FieldType::kRelation) return field;
    HDBField* related = field.GetRelatedField();
    return related != nullptr ? *related : field;
}

// The related field's type of a Relation field, when it has one that can be searched (not
// another Relation); kNone otherwise.
FieldType RelatedType(HDBField& field) {
    // Since the answer is never kRelation, the builders that call themselves again with it cannot
    // loop through a chain of relations.
    const FieldType type = ReadField(field).GetType();
    return type == FieldType::kRelation ? FieldType::kNone : type;
}

// The time kind a TimeCalc field's result has, as the field type whose rules apply to it; a
// Relation field's kind is worked out in the related library.
FieldType TypeOfTimeCalcResult(HDBField& field) {
    // The builders use the answer to pick the kind of condition, while they keep the TimeCalc
    // field itself for the getter. With kNone they build no condition.
    switch (GetFieldTimeCalcKind(ReadField(field))) {
        case TimeKind::kDate: return FieldType::kDate;
        case TimeKind::kTime: return FieldType::kTime;
        case TimeKind::kDateTime: return FieldType::kDateTime;
        case TimeKind::kTimeSpan: return FieldType::kTimeSpan;
        default: return FieldType::kNone;
    }
}

// The logged-in user's "Name"; null for a guest.
const char* LoginUserName(HString& keep) {
    // The returned pointer points into keep, so the caller must let keep live, unchanged, for as
    // long as it uses the name.
    HObject* user = HDBUserDirectory::Require().GetCurrentUser();
    if (user == nullptr) return nullptr;
    keep = TextOf(user->GetProperty("Name")).c_str();
    return keep.GetText();
}

// Takes the place of a query item for which no condition could be built; see BuildConditionGroup.
HDBConditionPtr FalseCondition() { return std::make_unique<HDBFalseSearchCondition>(); }

}  // namespace

// Destroys the conditions from front to back, in the order Own took them, while m_owned itself
// still stands.
HDBSearchConditionFactory::~HDBSearchConditionFactory() {
    for (auto& condition : m_owned) condition.reset();
}

// Takes the condition over and answers a plain pointer, valid until Release or the end of the
// factory. Callers must not delete it. Null passes through unstored, which lets the Create methods
// answer null when there is nothing to search.
HDBSearchCondition* HDBSearchConditionFactory::Own(HDBConditionPtr condition) {
    if (condition == nullptr) return nullptr;
    m_owned.push_back(std::move(condition));
    return m_owned.back().get();
}

// Destroys a condition before the factory ends; the caller's pointer is dead afterwards. A pointer
// the factory does not own is ignored, as is null.
void HDBSearchConditionFactory::Release(HDBSearchCondition* condition) {
    if (condition == nullptr) return;
    for (auto it = m_owned.begin(); it != m_owned.end(); ++it) {
        if (it->get() == condition) {
            // The erase invalidates the iterator, so the method must leave at once and not go on
            // with the loop.
            m_owned.erase(it);
            return;
        }
    }
}

HDBValueGetterFactory& HDBSearchConditionFactory::Getters() { return HDBValueGetterFactory::Slot::Require(); }

HDBValueGetter& HDBSearchConditionFactory::RecordInfoGetter(RecordInfoKind kind) {
    return *Getters().CreateRecordInfoGetter(kind);
}

HDBValueGetter& HDBSearchConditionFactory::FieldGetter(HDBField& field) {
    // A Relation field takes the getter of its related field's type, made over the Relation
    // field itself so that it reads through the relation.
    switch (ReadField(field).GetType()) {
        // The casts to HDBURLValueGetter and HDBNumberingValueGetter in the condition builders
        // rest on these two cases. Sending either type to another Create call would make those
        // casts wrong.
        case FieldType::kURL: return *Getters().CreateURLGetter(field);
        case FieldType::kNumbering: return *Getters().CreateNumberingGetter(field);
        case FieldType::kCalc:
        case FieldType::kTimeCalc: return *Getters().CreateCalculateGetter(field);
        default: return *Getters().CreateFieldGetter(field);
    }
}

// Wraps the stored getter in one that gives present user names. The wrapper is handed to the
// getter factory, so the reference answered here stays usable after the call.
HDBValueGetter& HDBSearchConditionFactory::PresentUserGetter(HDBValueGetter& stored, const char* idProperty) {
    return *Getters().Adopt(std::make_unique<HDBPresentUserGetter>(stored, idProperty));
}

// Every kind but kCreater gets "MID", so this is meant for the two user columns; its callers pass
// just kCreater and kModifier.
HDBValueGetter& HDBSearchConditionFactory::UserInfoGetter(RecordInfoKind kind) {
    return PresentUserGetter(RecordInfoGetter(kind), kind == RecordInfoKind::kCreater ? "UID" : "MID");
}

// The type comes as its own argument because a Relation field is asked for with its related
// field's type: a relation to a User field needs the name wrapper too, though the field's own type
// is kRelation.
HDBValueGetter& HDBSearchConditionFactory::TextFieldGetter(HDBField& field, FieldType type) {
    return type == FieldType::kUser ? PresentUserGetter(FieldGetter(field), nullptr) : FieldGetter(field);
}

// The logged-in user (none for a guest: no condition), a name, or no name, compared with the
// present names of the users the records name.
HDBConditionPtr HDBSearchConditionFactory::BuildUserCondition(const Item& item, HDBValueGetter& getter) {
    // The login flag goes before the text, which is then not looked at.
    if (item.login) {
        HString name;
        // In a query this null becomes a false condition in BuildConditionGroup, so for a guest an
        // item about the logged-in user matches no record.
        if (LoginUserName(name) == nullptr) return nullptr;
        return HDBStringSearchCondition::Create(name.GetText(), item.op, getter);
    }
    if (item.text.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
    return HDBStringSearchCondition::Create(TextOf(item.text).c_str(), item.op, getter);
}

// Works out once what the builders share. With access 0 the rights are not asked: comments count
// as soon as they are enabled, and the builders do not test whether fields are readable. With any
// other value both tests apply.
HDBSearchConditionFactory::Scope HDBSearchConditionFactory::MakeScope(HObject* inner, int32_t access) {
    Scope scope;
    scope.inner = inner;
    scope.access = access;
    scope.commentsOk = IsRecordCommentEnabled(scope.inner) != 0 &&
                       (access == 0 || CanReadRecordComments(scope.inner) != 0);
    return scope;
}

// ---- Queries and drafts

HDBSearchCondition* HDBSearchConditionFactory::CreateFromQuery(int32_t library, HObject* query, int32_t access) {
    // Builds up to two groups, each joined by its own flag, and joins the groups by AND. With "OR"
    // 1 over A and B, and "OR2" 0 over C and D, the result is (A or B) and (C and D).
    if (query == nullptr) return nullptr;
    HCollection* first = AsCollection(query->GetObject("Conditions"));
    if (first == nullptr) return nullptr;
    Scope scope = MakeScope(GetDatabaseInner(library, true), access);
    HDBConditionPtr set1 = BuildConditionGroup(scope, *first, query->GetProperty("OR").AsInt());
    // The first group is required: without an item in it the answer is null, even when
    // "Conditions2" has items.
    if (set1 == nullptr) return nullptr;
    HCollection* second = AsCollection(query->GetObject("Conditions2"));
    if (second != nullptr && second->GetCount() > 0) {
        HDBConditionPtr set2 = BuildConditionGroup(scope, *second, query->GetProperty("OR2").AsInt());
        auto both = HDBAndSearchConditionSet::Create();
        both->Add(std::move(set1));
        both->Add(std::move(set2));
        return Own(std::move(both));
    }
    return Own(std::move(set1));
}

// Turns each item object into an Item, builds its condition and joins them by the flag. Null
// objects are skipped and leave no trace, unlike items that cannot be built.
HDBConditionPtr HDBSearchConditionFactory::BuildConditionGroup(const Scope& scope, HCollection& items, int32_t orFlag) {
    std::unique_ptr<HDBSearchConditionSet> set;
    if (orFlag != 0)
        set = HDBOrSearchConditionSet::Create();
    else
        set = HDBAndSearchConditionSet::Create();
    HIterator* walk = items.GetIterator();
    while (walk != nullptr && walk->HasMore()) {
        HObject* object = walk->Next();
        if (object == nullptr) continue;
        Item item;
        item.fid = object->GetProperty("FID");
        item.text = object->GetProperty("Text");
        std::string expr = TextOf(object->GetProperty("Expr"));
        item.op = SearchOperatorFromName(expr.c_str());
        // A missing or empty "Login" counts as 0, so the item is then searched by its text.
        item.login = !object->GetProperty("Login").IsEmpty() && object->GetProperty("Login").AsInt() != 0;
        item.daySpanValue = object->GetProperty("DaySpanValue").AsInt();
        std::string unit = TextOf(object->GetProperty("DaySpanExpr"));
        item.daySpanUnit = DaySpanUnitFromName(unit.c_str());
        HDBConditionPtr condition = BuildItem(scope, item);
        // An item without a condition (unknown field, unreadable text) counts as false and is not
        // dropped. In an AND group, dropping it would widen the result to what the other items
        // find; this way the group finds nothing. In an OR group the other items still decide.
        set->Add(condition != nullptr ? std::move(condition) : FalseCondition());
    }
    // An empty set has no meaning of its own here; null tells CreateFromQuery that the group holds
    // no items.
    if (set->Count() == 0) return nullptr;
    return set;
}

// The type of "FID" chooses the path: a string names a record column, a long other than 0 is a
// field number, and the rest, such as 0 or an empty value, searches any field. The string "12" is
// therefore looked up as a column name, not as field 12.
HDBConditionPtr HDBSearchConditionFactory::BuildItem(const Scope& scope, const Item& item) {
    if (item.fid.GetType() == kValueString) {
        const char* name = item.fid.GetString();
        if (StrCompareNoCase(name, "RComment") == 0) return BuildCommentCondition(scope, item.text, item.op);
        RecordInfoKind kind = GetRecordInfo().Lookup(name);
        // The time of the last comment takes its own path because it may be searched only when the
        // scope allows comments.
        if (kind == RecordInfoKind::kLRCTime) return BuildCommentTimeCondition(scope, item);
        if (kind != RecordInfoKind::kNone) return BuildRecordInfoCondition(kind, item);
        return nullptr;
    }
    if (item.fid.GetType() == kValueLong && item.fid.AsInt() != 0) {
        HDBField* field = GetFieldById(scope.inner, item.fid.AsInt());
        if (field == nullptr) return nullptr;
        return BuildFieldCondition(scope, *field, item);
    }
    return BuildAnyFieldSearch(scope, item);
}

// ---- Record information and comments

HDBConditionPtr HDBSearchConditionFactory::BuildRecordInfoCondition(RecordInfoKind kind, const Item& item) {
    // Made for every kind, but the two user columns do not use it: they take the wrapped getter of
    // UserInfoGetter instead.
    HDBValueGetter& getter = RecordInfoGetter(kind);
    switch (kind) {
        case RecordInfoKind::kRNumber:
            // The record number has no test for emptiness, unlike a Number field, so an empty text
            // gives no condition.
            if (item.text.IsEmpty()) return nullptr;
            return HDBNumberSearchCondition::Create(item.text.AsDouble(), item.op, getter);
        case RecordInfoKind::kCreater:
        case RecordInfoKind::kModifier:
            return BuildUserCondition(item, UserInfoGetter(kind));
        case RecordInfoKind::kCTime:
        case RecordInfoKind::kMTime:
        case RecordInfoKind::kLRCTime: {
            if (item.text.IsEmpty()) return nullptr;
            HDateTime dateTime;
            int32_t withSeconds = 0;
            // A date is tried before the keywords. A value with a time is compared as a date-time,
            // one without by its date alone, so no time of day has to be made up for it.
            if (AsDateTime(item.text, dateTime, withSeconds)) {
                if (dateTime.IsTimeValid())
                    return HDBDateTimeSearchCondition::Create(dateTime, withSeconds, item.op, getter);
                return HDBDateSearchCondition::Create(dateTime.date, item.op, getter);
            }
            return BuildDateKeywordCondition(item, getter);
        }
        default:
            return nullptr;
    }
}

HDBConditionPtr HDBSearchConditionFactory::BuildCommentTimeCondition(const Scope& scope, const Item& item) {
    // Keeps the comment rights in one place for callers that ask for this column by itself. An
    // empty text gives no condition, as with the other time columns.
    if (!scope.commentsOk || item.text.IsEmpty()) return nullptr;
    return BuildRecordInfoCondition(RecordInfoKind::kLRCTime, item);
}

HDBConditionPtr HDBSearchConditionFactory::BuildCommentCondition(const Scope& scope, const HValue& text, SearchOperator op) {
    if (!scope.commentsOk) return nullptr;
    // With an empty text the question is whether a record has comments at all, and the operator
    // says which way.
    if (text.IsEmpty()) return HDBEmptyRecordCommentSearchCondition::Create(op);
    return HDBRecordCommentSearchCondition::Create(TextOf(text).c_str(), op);
}

// ---- One field

HDBConditionPtr HDBSearchConditionFactory::BuildFieldCondition(const Scope& scope, HDBField& field, const Item& item) {
    // The right to read is tested here, once, on the field the item names.
    // BuildFieldConditionOfType does not repeat it when it calls itself for a related type.
    if (scope.access != 0 && !field.IsReadable()) return nullptr;
    return BuildFieldConditionOfType(scope, field, field.GetType(), item);
}

// The type can differ from the field's own: a Relation field comes back in with its related
// field's type. The field argument stays the Relation field, so that the getters read through the
// relation.
HDBConditionPtr HDBSearchConditionFactory::BuildFieldConditionOfType(const Scope& scope, HDBField& field, FieldType type,
                                                                     const Item& item) {
    const HValue& t = item.text;
    switch (type) {
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kFile:
        case FieldType::kImage: {
            HDBValueGetter& getter = FieldGetter(field);
            if (t.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
            return HDBStringSearchCondition::Create(TextOf(t).c_str(), item.op, getter);
        }
        case FieldType::kUser:
            // The one field type for which the item's login flag counts; other types look at the
            // text alone.
            return BuildUserCondition(item, PresentUserGetter(FieldGetter(field), nullptr));
        case FieldType::kNumber:
        case FieldType::kCalc: {
            HDBValueGetter& getter = FieldGetter(field);
            if (t.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
            // Typed numbers and decimal texts share this path: a long 12 and the text "12" both
            // compare as 12.0.
            if (IsNumberValue(t)) return HDBNumberSearchCondition::Create(t.AsDouble(), item.op, getter);
            // A text that is no number matches nothing, or under NE every value that is not empty.
            SearchOperator op = item.op == SearchOperator::kNotEqual ? SearchOperator::kNotEqual : SearchOperator::kGreater;
            // No finite number is greater than DBL_MAX, so "abc" finds none. The operator has to
            // be replaced as well: "less than" kept with DBL_MAX would match practically every
            // number.
            return HDBNumberSearchCondition::Create(DBL_MAX, op, getter);
        }
        case FieldType::kURL:
            // An empty text gets no HDBEmptySearchCondition here, unlike the text types above; the
            // URL condition receives "" and the operator.
            return HDBURLSearchCondition::Create(TextOf(t).c_str(), item.op,
                                                 static_cast<HDBURLValueGetter&>(FieldGetter(field)));
        case FieldType::kBoolean:
            // The operator alone states what is looked for; the item's text is not read.
            return HDBBooleanSearchCondition::Create(item.op, FieldGetter(field));
        case FieldType::kDate:
            return BuildDateCondition(item, FieldGetter(field));
        case FieldType::kTime:
            return BuildTimeCondition(item, FieldGetter(field));
        case FieldType::kDateTime:
            return BuildDateTimeCondition(item, FieldGetter(field));
        case FieldType::kNumbering: {
            auto& getter = static_cast<HDBNumberingValueGetter&>(FieldGetter(field));
            if (t.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
            std::string text = TextOf(t);
            if (t.GetType() == kValueLong || IsDigits(text.c_str()))
                return HDBNumberingSearchCondition::Create(t.AsInt(), item.op, getter);
            // The numbering text is compared as its bare number: another text finds none.
            SearchOperator op = item.op == SearchOperator::kNotEqual ? SearchOperator::kNotEqual : SearchOperator::kEqual;
            // The operator is replaced together with the number: "A-12" under "greater" becomes
            // "equal to -1", since "greater than -1" would match every numbering from 0 up.
            return HDBNumberingSearchCondition::Create(-1, op, getter);
        }
        case FieldType::kTimeSpan:
            return BuildTimeSpanCondition(item, FieldGetter(field));
        case FieldType::kTimeCalc: {
            HDBValueGetter& getter = FieldGetter(field);
            // Tested before the result kind is worked out, so a search for empty results gets a
            // condition even when the field's kind is none of the four below.
            if (t.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
            switch (TypeOfTimeCalcResult(field)) {
                case FieldType::kDate: return BuildDateCondition(item, getter);
                case FieldType::kTime: return BuildTimeCondition(item, getter);
                case FieldType::kDateTime: return BuildDateTimeCondition(item, getter);
                case FieldType::kTimeSpan: return BuildTimeSpanCondition(item, getter);
                default: return nullptr;
            }
        }
        case FieldType::kRelation: {
            // Calls itself with the same field and the related type. That type is never kRelation,
            // so this case is not reached a second time.
            const FieldType related = RelatedType(field);
            if (related == FieldType::kNone) return nullptr;
            return BuildFieldConditionOfType(scope, field, related, item);
        }
        case FieldType::kNone: return nullptr;
    }
    return nullptr;
}

// The last resort of the date builders, called once the text has failed to read as a date. A day
// span takes its count and unit from the item, since the word alone does not hold them; the other
// keywords go into the condition as they are.
HDBConditionPtr HDBSearchConditionFactory::BuildDateKeywordCondition(const Item& item, HDBValueGetter& getter) {
    std::string text = TextOf(item.text);
    DateKeyword word = DateKeywordFromName(text.c_str());
    if (word == DateKeyword::kDaySpan)
        return HDBDateDaySpanSearchCondition::Create(item.daySpanValue, item.daySpanUnit, item.op, getter);
    // A text that is no keyword and the keyword kDay both end without a condition, which makes a
    // query item false.
    if (word == DateKeyword::kDay || word == DateKeyword::kNone) return nullptr;
    return HDBDateExprSearchCondition::Create(word, item.op, getter);
}

// The order is empty text, then date, then keyword. A typed date-time is cut to its date here,
// whereas BuildDateTimeCondition would keep its time.
HDBConditionPtr HDBSearchConditionFactory::BuildDateCondition(const Item& item, HDBValueGetter& getter) {
    if (item.text.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
    HDate date;
    if (AsDate(item.text, date)) return HDBDateSearchCondition::Create(date, item.op, getter);
    return BuildDateKeywordCondition(item, getter);
}

HDBConditionPtr HDBSearchConditionFactory::BuildTimeCondition(const Item& item, HDBValueGetter& getter) {
    if (item.text.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
    HTime time;
    int32_t withSeconds = 0;
    // Times have no keywords, so a text that does not parse ends without a condition.
    if (!AsTime(item.text, time, withSeconds)) return nullptr;
    return HDBTimeSearchCondition::Create(time, withSeconds, item.op, getter);
}

HDBConditionPtr HDBSearchConditionFactory::BuildDateTimeCondition(const Item& item, HDBValueGetter& getter) {
    if (item.text.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
    HDateTime dateTime;
    int32_t withSeconds = 0;
    if (AsDateTime(item.text, dateTime, withSeconds)) {
        // A value with a time and one without take different conditions: a date alone must not be
        // compared as if it meant one certain time of that day.
        if (dateTime.IsTimeValid()) return HDBDateTimeSearchCondition::Create(dateTime, withSeconds, item.op, getter);
        return HDBDateSearchCondition::Create(dateTime.date, item.op, getter);
    }
    return BuildDateKeywordCondition(item, getter);
}

HDBConditionPtr HDBSearchConditionFactory::BuildTimeSpanCondition(const Item& item, HDBValueGetter& getter) {
    if (item.text.IsEmpty()) return HDBEmptySearchCondition::Create(item.op, getter);
    int32_t seconds = 0;
    std::string text = TextOf(item.text);
    if (!ParseTimeSpan(text.c_str(), seconds)) return nullptr;
    // A span is compared as a plain number of seconds: a text read as one and a half hours gives
    // 5400.
    return HDBNumberSearchCondition::Create(seconds, item.op, getter);
}

// ---- Any field

bool HDBSearchConditionFactory::TimeSpanOf(const char* text) {
    // Parses the text on the first call for a word and then answers from m_parsed, whatever text
    // is passed. ResetParsedText must therefore run before each new word. Callers also set
    // timeSpanTried themselves to rule a span out, and then the answer is false without a parse.
    if (!m_parsed.timeSpanTried) {
        // Set before the parse, so that a failed one is not repeated for each further TimeSpan
        // field.
        m_parsed.timeSpanTried = true;
        int32_t seconds = 0;
        if (ParseTimeSpan(text, seconds)) {
            m_parsed.isTimeSpan = true;
            m_parsed.spanSeconds = seconds;
        }
    }
    return m_parsed.isTimeSpan;
}

// Reads the text once as a number, else as a date or date-time, else as a time, and keeps the
// result in m_parsed for the fields. The first reading that fits shuts out the later ones. The
// loop over the fields has to come last, because it relies on those results. All parts are joined
// by OR and use the item's operator.
HDBConditionPtr HDBSearchConditionFactory::BuildAnyFieldSearch(const Scope& scope, const Item& item) {
    ResetParsedText();
    auto set = HDBOrSearchConditionSet::Create();
    const SearchOperator op = item.op;
    std::string s = TextOf(item.text);
    const bool empty = item.text.IsEmpty();
    for (RecordInfoKind kind : {RecordInfoKind::kCreater, RecordInfoKind::kModifier}) {
        // The user columns are compared with the text here; the login flag plays no part in an
        // any-field search.
        HDBValueGetter& getter = UserInfoGetter(kind);
        set->Add(empty ? HDBEmptySearchCondition::Create(op, getter) : HDBStringSearchCondition::Create(s.c_str(), op, getter));
    }
    double number = 0;
    if (!empty && ParseNumberText(s.c_str(), static_cast<int32_t>(s.size()), kNumberDecimals, number)) {
        // A number closes the date and time readings but leaves timeSpanTried unset, so a text
        // such as "15" is still tried as a span when a TimeSpan field comes up.
        m_parsed.isNumber = true;
        m_parsed.number = number;
        set->Add(HDBNumberSearchCondition::Create(number, op, RecordInfoGetter(RecordInfoKind::kRNumber)));
    }
    std::vector<RecordInfoKind> timeColumns = {RecordInfoKind::kCTime, RecordInfoKind::kMTime};
    // The last comment's time joins under the same flag that BuildCommentTimeCondition tests, so
    // it cannot bring in records by comments the user may not read.
    if (scope.commentsOk) timeColumns.push_back(RecordInfoKind::kLRCTime);
    if (!m_parsed.isNumber && !empty) {
        HDateTime dateTime;
        int32_t withSeconds = 0;
        if (AsDateTime(item.text, dateTime, withSeconds)) {
            // Marks the span as tried without parsing it: a text that reads as a date is not
            // searched as a span too.
            m_parsed.timeSpanTried = true;
            if (dateTime.IsTimeValid()) {
                m_parsed.isDateTime = true;
                m_parsed.date = dateTime.date;
                m_parsed.time = dateTime.time;
                m_parsed.withSeconds = withSeconds;
                for (RecordInfoKind kind : timeColumns)
                    set->Add(HDBDateTimeSearchCondition::Create(dateTime, withSeconds, op, RecordInfoGetter(kind)));
            } else {
                m_parsed.isDate = true;
                m_parsed.date = dateTime.date;
                for (RecordInfoKind kind : timeColumns)
                    set->Add(HDBDateSearchCondition::Create(dateTime.date, op, RecordInfoGetter(kind)));
            }
        }
    }
    // A time, unlike a date, does not mark the span as tried. A text that reads both ways is
    // compared as a time of day in Time fields and as seconds in TimeSpan fields.
    if (!m_parsed.isNumber && !m_parsed.isDate && !m_parsed.isDateTime && !empty) {
        HTime time;
        int32_t withSeconds = 0;
        if (AsTime(item.text, time, withSeconds)) {
            m_parsed.isTime = true;
            m_parsed.time = time;
            m_parsed.withSeconds = withSeconds;
            for (RecordInfoKind kind : timeColumns)
                set->Add(HDBTimeSearchCondition::Create(time, withSeconds, op, RecordInfoGetter(kind)));
        }
    }
    set->Add(BuildCommentCondition(scope, item.text, op));
    for (HDBField* field : ListFields(scope.inner)) {
        // Fields the user may not read are left out, so a record is not found by a value that is
        // hidden from him.
        if (scope.access != 0 && !field->IsReadable()) continue;
        // A null result goes to Add as it is, without a false condition in its place: in an OR, a
        // part that is false would change nothing.
        set->Add(BuildAnyFieldCondition(scope, *field, field->GetType(), op, item.text));
    }
    return set;
}

// Takes typed values from m_parsed, which BuildAnyFieldSearch must have filled for the same text.
// Null means that the text cannot be read as this field's type, so the field takes no part in the
// search.
HDBConditionPtr HDBSearchConditionFactory::BuildAnyFieldCondition(const Scope& scope, HDBField& field, FieldType type,
                                                                  SearchOperator op, const HValue& text) {
    const bool empty = text.IsEmpty();
    std::string s = TextOf(text);
    if (IsTextLike(type)) {
        HDBValueGetter& getter = TextFieldGetter(field, type);
        if (empty) return HDBEmptySearchCondition::Create(op, getter);
        return HDBStringSearchCondition::Create(s.c_str(), op, getter);
    }
    switch (type) {
        case FieldType::kURL:
            return HDBURLSearchCondition::Create(s.c_str(), op, static_cast<HDBURLValueGetter&>(FieldGetter(field)));
        case FieldType::kBoolean:
            return HDBBooleanSearchCondition::Create(op, FieldGetter(field));
        case FieldType::kNumber:
        case FieldType::kCalc:
            // isNumber is set just for a text that is not empty, so this test and the next cannot
            // both hold. The date and time cases follow the same pattern.
            if (m_parsed.isNumber) return HDBNumberSearchCondition::Create(m_parsed.number, op, FieldGetter(field));
            if (empty) return HDBEmptySearchCondition::Create(op, FieldGetter(field));
            return nullptr;
        case FieldType::kDate:
            if (m_parsed.isDate) return HDBDateSearchCondition::Create(m_parsed.date, op, FieldGetter(field));
            if (empty) return HDBEmptySearchCondition::Create(op, FieldGetter(field));
            return nullptr;
        case FieldType::kTime:
            if (m_parsed.isTime)
                return HDBTimeSearchCondition::Create(m_parsed.time, m_parsed.withSeconds, op, FieldGetter(field));
            if (empty) return HDBEmptySearchCondition::Create(op, FieldGetter(field));
            return nullptr;
        case FieldType::kDateTime:
            // A DateTime field accepts each of the three readings: a date compares the day, a time
            // alone compares the time of day on whatever date, and a full date-time compares both.
            if (m_parsed.isDate) return HDBDateSearchCondition::Create(m_parsed.date, op, FieldGetter(field));
            if (m_parsed.isTime)
                return HDBTimeSearchCondition::Create(m_parsed.time, m_parsed.withSeconds, op, FieldGetter(field));
            if (m_parsed.isDateTime) {
                HDateTime dateTime{m_parsed.date, m_parsed.time};
                return HDBDateTimeSearchCondition::Create(dateTime, m_parsed.withSeconds, op, FieldGetter(field));
            }
            if (empty) return HDBEmptySearchCondition::Create(op, FieldGetter(field));
            return nullptr;
        case FieldType::kTimeSpan:
            if (!empty && TimeSpanOf(s.c_str()))
                return HDBNumberSearchCondition::Create(m_parsed.spanSeconds, op, FieldGetter(field));
            if (empty) return HDBEmptySearchCondition::Create(op, FieldGetter(field));
            return nullptr;
        case FieldType::kTimeCalc: {
            FieldType kind = TypeOfTimeCalcResult(field);
            if (kind == FieldType::kNone) return nullptr;
            // The kind is one of the four time types, so the second call ends in one of their
            // cases. The field stays the TimeCalc field, and FieldGetter still gives its
            // calculating getter.
            return BuildAnyFieldCondition(scope, field, kind, op, text);
        }
        case FieldType::kRelation: {
            const FieldType related = RelatedType(field);
            if (related == FieldType::kNone) return nullptr;
            // The related type may be kTimeCalc, which calls once more for its result kind; it is
            // never kRelation, so the calls end there.
            return BuildAnyFieldCondition(scope, field, related, op, text);
        }
        // The text-like types are answered above.
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering:
        case FieldType::kNone: break;
    }
    return nullptr;
}

std::unique_ptr<HDBSearchCondition> HDBSearchConditionFactory::CreateForConditionFormat(HDBConditionFormat& format) {
    // The condition belongs to the caller and is not entered in m_owned, so Release does not apply
    // to it.
    return BuildConditionFormatCondition(format);
}

// ---- Free search words

HDBSearchCondition* HDBSearchConditionFactory::CreateFromText(int32_t library, const char* text, int32_t access) {
    // Tested before the library is looked up, so an empty word does not cause GetDatabaseInner to
    // be called.
    if (text == nullptr || *text == '\0') return nullptr;
    return CreateFromText(GetDatabaseInner(library, true), text, access);
}

HDBSearchCondition* HDBSearchConditionFactory::CreateFromText(HObject* inner, const char* text, int32_t access) {
    // Tested again, because callers that already hold the inner object come in here directly.
    if (text == nullptr || *text == '\0') return nullptr;
    Scope scope = MakeScope(inner, access);
    return Own(BuildFreeWord(scope, text));
}

HDBSearchCondition* HDBSearchConditionFactory::CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) {
    if (texts.GetCount() == 0) return nullptr;
    return CreateFromTexts(GetDatabaseInner(library, true), texts, access);
}

// Builds one OR set per word and joins the sets by AND: for "red" and "car" a record must match
// both, though each may match in a different field or column.
HDBSearchCondition* HDBSearchConditionFactory::CreateFromTexts(HObject* inner, const HStringList& texts, int32_t access) {
    if (texts.GetCount() == 0) return nullptr;
    Scope scope = MakeScope(inner, access);
    auto all = HDBAndSearchConditionSet::Create();
    // GetNext moves p on to the next node, which is why the loop has no step of its own. Each word
    // resets m_parsed in BuildFreeWord, so one word's number or date does not reach the next
    // word's fields.
    for (HStringList::Node* p = texts.GetHeadPosition(); p != nullptr;) all->Add(BuildFreeWord(scope, texts.GetNext(p).GetText()));
    return Own(std::move(all));
}

// Texts are searched by containing the word, and numbers, dates and times by equality. The word
// "15" finds the record number 15 and the user name "Room 15", but not the number 150.
HDBConditionPtr HDBSearchConditionFactory::BuildFreeWord(const Scope& scope, const char* word) {
    ResetParsedText();
    auto set = HDBOrSearchConditionSet::Create();
    const SearchOperator co = SearchOperator::kContains;
    const SearchOperator eq = SearchOperator::kEqual;
    for (RecordInfoKind kind : {RecordInfoKind::kCreater, RecordInfoKind::kModifier})
        set->Add(HDBStringSearchCondition::Create(word, co, UserInfoGetter(kind)));
    double number = 0;
    if (ParseNumberText(word, static_cast<int32_t>(std::strlen(word)), kNumberDecimals, number)) {
        m_parsed.isNumber = true;
        m_parsed.number = number;
        set->Add(HDBNumberSearchCondition::Create(number, eq, RecordInfoGetter(RecordInfoKind::kRNumber)));
    }
    std::vector<RecordInfoKind> timeColumns = {RecordInfoKind::kCTime, RecordInfoKind::kMTime};
    if (scope.commentsOk) timeColumns.push_back(RecordInfoKind::kLRCTime);
    // A word that reads as a number is not tried as a date or time, the same order as in
    // BuildAnyFieldSearch.
    if (!m_parsed.isNumber) {
        HDate date;
        HTime time;
        bool seconds = false;
        // Date and time are tried one after the other and at most one is kept. There is no
        // combined reading here, so isDateTime stays unset for a free word.
        if (ParseDate(word, date)) {
            m_parsed.isDate = true;
            // As in BuildAnyFieldSearch, a date rules out the span reading; the time branch below
            // leaves it open.
            m_parsed.timeSpanTried = true;
            m_parsed.date = date;
            for (RecordInfoKind kind : timeColumns) set->Add(HDBDateSearchCondition::Create(date, eq, RecordInfoGetter(kind)));
        } else if (ParseTime(word, time, &seconds)) {
            m_parsed.isTime = true;
            m_parsed.time = time;
            m_parsed.withSeconds = seconds ? 1 : 0;
            for (RecordInfoKind kind : timeColumns)
                set->Add(HDBTimeSearchCondition::Create(time, m_parsed.withSeconds, eq, RecordInfoGetter(kind)));
        }
        if (m_parsed.isDate || m_parsed.isTime) {
            Item item;
            item.text.SetString(word);
            item.op = eq;
            set->Add(BuildCommentTimeCondition(scope, item));
        }
    }
    HValue text;
    text.SetString(word);
    set->Add(BuildCommentCondition(scope, text, co));
    for (HDBField* field : ListFields(scope.inner)) {
        // The same test as in BuildAnyFieldSearch: with access 0 it is skipped and each field
        // takes part.
        if (scope.access != 0 && !field->IsReadable()) continue;
        set->Add(BuildTextFieldCondition(scope, *field, field->GetType(), word));
    }
    return set;
}

// The counterpart of BuildAnyFieldCondition for free words, without cases for an empty text. It
// needs m_parsed filled by BuildFreeWord for the same word, and answers null when the word does
// not fit the type: "blue" adds nothing for a Number field.
HDBConditionPtr HDBSearchConditionFactory::BuildTextFieldCondition(const Scope& scope, HDBField& field, FieldType type,
                                                                   const char* word) {
    const SearchOperator eq = SearchOperator::kEqual;
    if (IsTextLike(type)) return HDBStringSearchCondition::Create(word, SearchOperator::kContains, TextFieldGetter(field, type));
    switch (type) {
        case FieldType::kURL:
            return HDBURLSearchCondition::Create(word, SearchOperator::kContains,
                                                 static_cast<HDBURLValueGetter&>(FieldGetter(field)));
        case FieldType::kNumber:
        case FieldType::kCalc:
            if (!m_parsed.isNumber) return nullptr;
            return HDBNumberSearchCondition::Create(m_parsed.number, eq, FieldGetter(field));
        case FieldType::kDate:
            if (!m_parsed.isDate) return nullptr;
            return HDBDateSearchCondition::Create(m_parsed.date, eq, FieldGetter(field));
        case FieldType::kTime:
            if (!m_parsed.isTime) return nullptr;
            return HDBTimeSearchCondition::Create(m_parsed.time, m_parsed.withSeconds, eq, FieldGetter(field));
        case FieldType::kDateTime:
            // A free word holds a date or a time, so a DateTime field is compared by that part
            // alone.
            if (m_parsed.isDate) return HDBDateSearchCondition::Create(m_parsed.date, eq, FieldGetter(field));
            if (m_parsed.isTime)
                return HDBTimeSearchCondition::Create(m_parsed.time, m_parsed.withSeconds, eq, FieldGetter(field));
            return nullptr;
        case FieldType::kTimeSpan:
            // The first TimeSpan field triggers the parse and later ones reuse it. After a date
            // this answers false without parsing.
            if (!TimeSpanOf(word)) return nullptr;
            return HDBNumberSearchCondition::Create(m_parsed.spanSeconds, eq, FieldGetter(field));
        case FieldType::kTimeCalc: {
            FieldType kind = TypeOfTimeCalcResult(field);
            if (kind == FieldType::kNone) return nullptr;
            // Called again with the result's time type but the same field, so the computed value
            // is what gets compared.
            return BuildTextFieldCondition(scope, field, kind, word);
        }
        case FieldType::kRelation: {
            const FieldType related = RelatedType(field);
            if (related == FieldType::kNone) return nullptr;
            return BuildTextFieldCondition(scope, field, related, word);
        }
        // The text-like types are answered above; a free word never looks for a Boolean.
        case FieldType::kString:
        case FieldType::kText:
        case FieldType::kBoolean:
        case FieldType::kRadio:
        case FieldType::kSelect:
        case FieldType::kUser:
        case FieldType::kFile:
        case FieldType::kImage:
        case FieldType::kNumbering:
        case FieldType::kNone: break;
    }
    return nullptr;
}
