// The process's own search for tests below the pages: the value getters, the condition factory
// and the draft loader installed for the object's life (the slots' earlier holders come back
// afterwards), and search drafts saved under a draft key as the search form saves them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/library_services.h"
#include "model/record_maps.h"
#include "model/search_condition.h"
#include "objstore/object_lookups.h"
#include "query/search_conditions.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "server/drafts.h"

class HSavedSearch {
public:
    HSavedSearch()
        : m_getters(HDBValueGetterFactory::Slot::Get()),
          m_conditions(HDBConditionFactory::Get()),
          m_drafts(HDBSearchDraftSource::Get()) {
        HDBValueGetterFactory::Slot::Install(&getters);
        HDBConditionFactory::Install(&conditions);
        HDBSearchDraftSource::Install(&loader);
    }
    ~HSavedSearch() {
        HDBSearchDraftSource::Install(m_drafts);
        HDBConditionFactory::Install(m_conditions);
        HDBValueGetterFactory::Slot::Install(m_getters);
    }
    HSavedSearch(const HSavedSearch&) = delete;
    HSavedSearch& operator=(const HSavedSearch&) = delete;

    // Saves under key a draft of one condition on the field: its text and comparison ("EQ",
    // "CO", ...).
    static void SaveDraft(const char* key, int32_t fid, const char* text, const char* expr) {
        HDBSearchDraft draft;
        HDBSearchDraftCondition* condition = draft.AddCondition(1);
        condition->SetFID(std::to_string(fid).c_str());
        condition->SetText(text);
        condition->SetExpr(expr);
        draft.Save(HDBLibraryServices::Require().GetDraftContext(), key);
    }

    // Destroyed in reverse: the conditions before the getters they read through.
    HDBValueGetterFactory getters;
    HDBSearchConditionFactory conditions;
    HDBSearchDraftLoader loader;

private:
    HDBValueGetterFactory* m_getters;
    HDBConditionFactory* m_conditions;
    HDBSearchDraftSource* m_drafts;
};

// Another factory's conditions, counting the records they are asked about: how much of a
// library a walk visits. Installed for the object's life (the earlier factory comes back).
class HCountingConditionFactory : public HDBConditionFactory {
public:
    explicit HCountingConditionFactory(HDBConditionFactory& real) : m_real(real), m_former(HDBConditionFactory::Get()) {
        HDBConditionFactory::Install(this);
    }
    ~HCountingConditionFactory() override { HDBConditionFactory::Install(m_former); }
    HCountingConditionFactory(const HCountingConditionFactory&) = delete;
    HCountingConditionFactory& operator=(const HCountingConditionFactory&) = delete;

    HDBSearchCondition* CreateFromText(int32_t library, const char* text, int32_t access) override {
        return Wrap(m_real.CreateFromText(library, text, access));
    }
    HDBSearchCondition* CreateFromTexts(int32_t library, const HStringList& texts, int32_t access) override {
        return Wrap(m_real.CreateFromTexts(library, texts, access));
    }
    HDBSearchCondition* CreateFromQuery(int32_t library, HObject* query, int32_t access) override {
        return Wrap(m_real.CreateFromQuery(library, query, access));
    }
    void Release(HDBSearchCondition* condition) override {
        auto it = std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& c) { return c.get() == condition; });
        if (it == m_owned.end()) return;
        m_real.Release((*it)->inner);
        m_owned.erase(it);
    }

    int32_t asked = 0;  // records matched against any of the conditions

private:
    struct Counting : HDBSearchCondition {
        Counting(HDBSearchCondition* c, int32_t& n) : inner(c), count(n) {}
        int32_t Match(HObject* record) override {
            ++count;
            return inner->Match(record);
        }
        HDBSearchCondition* inner;
        int32_t& count;
    };
    HDBSearchCondition* Wrap(HDBSearchCondition* condition) {
        if (condition == nullptr) return nullptr;
        return m_owned.emplace_back(std::make_unique<Counting>(condition, asked)).get();
    }

    HDBConditionFactory& m_real;
    HDBConditionFactory* m_former;
    std::vector<std::unique_ptr<Counting>> m_owned;
};
