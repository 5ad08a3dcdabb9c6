// The search conditions that row sets filter records with, as the library model sees them:
// the condition's test and the process's factory that builds and owns conditions.
// Direction: the queries library (query/) implements the factory (HDBSearchConditionFactory);
// app/ installs it in the process wiring. A row set that has to search without one raises kNotWired: a search never
// quietly matches nothing because the factory is missing.
#pragma once

#include <cstdint>
#include <memory>

#include "objstore/search.h"
#include "tktools/cfxcoll.h"
#include "tktools/exceptions.h"

class HObject;
class HDBConditionFormat;

class HDBSearchCondition {
public:
    virtual ~HDBSearchCondition() = default;
    // 1 when the record matches, else 0.
    virtual int32_t Match(HObject* record) = 0;
};

class HDBConditionFactory {
public:
    virtual ~HDBConditionFactory() = default;
    // Conditions stay owned by the factory until Release; null when nothing can be built.
    virtual HDBSearchCondition* CreateFromText(int32_t library, const char* text, int32_t access) = 0;
    virtual HDBSearchCondition* CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) = 0;
    virtual HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) = 0;
    virtual void Release(HDBSearchCondition* condition) = 0;
    // A search text as the record lists search it: split into words (HSearch::Parse: at blanks
    // and full-width spaces, a double-quoted run one word), every word to be found; the whole
    // text when it holds no word. Null as the builders answer.
    HDBSearchCondition* CreateFromSearchText(int32_t library, const char* text, int32_t access) {
        HSearch search;
        search.m_searchText = text;
        search.Parse();
        return search.m_terms.IsEmpty() ? CreateFromText(library, search.m_searchText.GetText(), access)
                                        : CreateFromTexts(library, search.m_terms, access);
    }
    // The condition a condition format stands for, built from its column, operator and value
    // (and the viewing user for "Login"); the caller owns it. Null when none can be built (a
    // deleted field, an empty value where one is needed, an operator the column's type does not
    // take): the format then never matches. A factory without the condition classes raises
    // kNotWired rather than let every format quietly never match.
    virtual std::unique_ptr<HDBSearchCondition> CreateForConditionFormat(HDBConditionFormat& format) {
        throw HServerException(HErrorCode::kNotWired);
    }

    // The process's factory, or null when none is installed.
    static HDBConditionFactory* Get() { return s_instance; }
    // The process's factory for a search that must run: raises HServerException kNotWired
    // when none is installed.
    static HDBConditionFactory& Require() {
        if (s_instance == nullptr) throw HServerException(HErrorCode::kNotWired);
        return *s_instance;
    }
    // Installs the factory (null removes it); the caller keeps it alive while installed.
    static void Install(HDBConditionFactory* factory) { s_instance = factory; }

private:
    static inline HDBConditionFactory* s_instance = nullptr;
};
