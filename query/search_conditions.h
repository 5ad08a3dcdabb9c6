// The process's search-condition factory (installed by the app/ wiring): it turns a stored
// query, a search draft or free search words into a tree of conditions over one library, field
// type by field type, and owns every tree it hands out until it is released.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/field_types.h"
#include "model/search_condition.h"
#include "query/value_conditions.h"
#include "tktools/cfxstring.h"
#include "tktools/date_time.h"
#include "tktools/value.h"

class HDBField;
class HDBValueGetterFactory;

class HDBSearchConditionFactory : public HDBConditionFactory {
public:
    HDBSearchConditionFactory() = default;
    HDBSearchConditionFactory(const HDBSearchConditionFactory&) = delete;
    HDBSearchConditionFactory& operator=(const HDBSearchConditionFactory&) = delete;
    // Deletes every tree still owned, in the order they were made.
    ~HDBSearchConditionFactory() override;

    // The tree of a stored query or a search draft ("OR", "OR2", "Conditions", "Conditions2");
    // null when "Conditions" is missing, not a collection or yields no condition. With access
    // nonzero, fields the user may not read and unreadable comments give no condition.
    HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) override;
    // An OR set over every column for one free search word; null for a null or empty text.
    HDBSearchCondition* CreateFromText(int32_t library, const char* text, int32_t access) override;
    // An AND set of one such OR set per word; null for an empty list.
    HDBSearchCondition* CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) override;
    // The same over a content root the caller already holds (no library-number look-up).
    HDBSearchCondition* CreateFromText(HObject* inner, const char* text, int32_t access);
    HDBSearchCondition* CreateFromTexts(HObject* inner, const HStringList& texts, int32_t access);
    // The condition of a condition format, by its column's type (condition_format_conditions.h);
    // the caller owns it.
    std::unique_ptr<HDBSearchCondition> CreateForConditionFormat(HDBConditionFormat& format) override;
    // Deletes an owned tree and forgets it; nothing for any other object.
    void Release(HDBSearchCondition* condition) override;

    size_t GetOwnedCount() const { return m_owned.size(); }

private:
    // What the text being worked on turned out to be (reset before each word or item without a
    // field).
    struct ParsedText {
        bool isNumber = false;
        bool isDate = false;
        bool isTime = false;
        bool isDateTime = false;
        bool isTimeSpan = false;
        bool timeSpanTried = false;
        double number = -1.0;
        HDate date{HDate::kNoYear, -1, -1};
        HTime time{-1, -1, -1, -1};
        int32_t withSeconds = 0;
        int32_t spanSeconds = 0;
    };
    // One item of a query group as read from its properties.
    struct Item {
        HValue fid;
        HValue text;
        SearchOperator op = SearchOperator::kContains;
        bool login = false;
        int32_t daySpanValue = 0;
        DaySpanUnit daySpanUnit = DaySpanUnit::kDaysAfter;
    };
    // The library being searched and whether rights apply.
    struct Scope {
        HObject* inner = nullptr;
        int32_t access = 0;
        bool commentsOk = false;
    };

    HDBSearchCondition* Own(HDBConditionPtr condition);
    void ResetParsedText() { m_parsed = ParsedText(); }
    Scope MakeScope(HObject* inner, int32_t access);

    HDBConditionPtr BuildConditionGroup(const Scope& scope, HCollection& items, int32_t orFlag);
    HDBConditionPtr BuildItem(const Scope& scope, const Item& item);
    HDBConditionPtr BuildRecordInfoCondition(RecordInfoKind kind, const Item& item);
    HDBConditionPtr BuildCommentTimeCondition(const Scope& scope, const Item& item);
    HDBConditionPtr BuildCommentCondition(const Scope& scope, const HValue& text, SearchOperator op);
    HDBConditionPtr BuildFieldCondition(const Scope& scope, HDBField& field, const Item& item);
    HDBConditionPtr BuildFieldConditionOfType(const Scope& scope, HDBField& field, FieldType type, const Item& item);
    HDBConditionPtr BuildUserCondition(const Item& item, HDBValueGetter& getter);
    HDBConditionPtr BuildDateCondition(const Item& item, HDBValueGetter& getter);
    HDBConditionPtr BuildTimeCondition(const Item& item, HDBValueGetter& getter);
    HDBConditionPtr BuildDateTimeCondition(const Item& item, HDBValueGetter& getter);
    HDBConditionPtr BuildTimeSpanCondition(const Item& item, HDBValueGetter& getter);
    // A relative-date word or a day span for the text; null for "Day" or no word.
    HDBConditionPtr BuildDateKeywordCondition(const Item& item, HDBValueGetter& getter);
    HDBConditionPtr BuildAnyFieldSearch(const Scope& scope, const Item& item);
    HDBConditionPtr BuildAnyFieldCondition(const Scope& scope, HDBField& field, FieldType type, SearchOperator op,
                                           const HValue& text);
    HDBConditionPtr BuildFreeWord(const Scope& scope, const char* word);
    HDBConditionPtr BuildTextFieldCondition(const Scope& scope, HDBField& field, FieldType type, const char* word);
    // The time span of the text, parsed when first needed.
    bool TimeSpanOf(const char* text);

    HDBValueGetter& RecordInfoGetter(RecordInfoKind kind);
    // The getter a field's type reads through (its own value, a URL, a numbering, a calculation).
    HDBValueGetter& FieldGetter(HDBField& field);
    // stored made to answer the user's present name (HDBPresentUserGetter), owned by the factory.
    HDBValueGetter& PresentUserGetter(HDBValueGetter& stored, const char* idProperty);
    // The creator's or modifier's present name (a user is one person in every search).
    HDBValueGetter& UserInfoGetter(RecordInfoKind kind);
    // What a text-like search reads of a field whose values are of type: a user's present name
    // for a User value (also a related one), else FieldGetter.
    HDBValueGetter& TextFieldGetter(HDBField& field, FieldType type);
    static HDBValueGetterFactory& Getters();

    ParsedText m_parsed;
    std::vector<std::unique_ptr<HDBSearchCondition>> m_owned;
};
