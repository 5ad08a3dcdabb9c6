// The process's search-condition factory (installed by the app/ wiring): free-text conditions
// over a record's information columns and values, owned by the factory until released.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/search_condition.h"
#include "tktools/cfxstring.h"

// A record matches when one of the texts occurs (any = 1) or every text occurs (any = 0).
class HDBTextCondition : public HDBSearchCondition {
public:
    HDBTextCondition(std::vector<HString> texts, int32_t any) : m_texts(std::move(texts)), m_any(any) {}
    int32_t Match(HObject* record) override;

private:
    std::vector<HString> m_texts;
    int32_t m_any;
};

class HDBTextConditionFactory : public HDBSearchConditionFactory {
public:
    HDBSearchCondition* CreateFromText(int32_t library, const char* text, int32_t access) override;
    HDBSearchCondition* CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) override;
    // Stored queries are built by the query classes, which do not exist yet: null, so a row
    // set searching by a stored query matches no record until they do.
    HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) override { return nullptr; }
    void Release(HDBSearchCondition* condition) override;

    int32_t GetOwnedCount() const { return static_cast<int32_t>(m_owned.size()); }
    // Conditions built so far, released or not (for tests that count builds).
    int32_t GetBuiltCount() const { return m_built; }

private:
    HDBSearchCondition* Own(std::unique_ptr<HDBSearchCondition> condition);

    std::vector<std::unique_ptr<HDBSearchCondition>> m_owned;
    int32_t m_built = 0;
};
