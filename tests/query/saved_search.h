// The process's own search for tests below the pages: the value getters, the condition factory
// and the draft loader installed for the object's life (the slots' earlier holders come back
// afterwards), and search drafts saved under a draft key as the search form saves them.
#pragma once

#include <cstdint>
#include <string>

#include "model/record_maps.h"
#include "model/search_condition.h"
#include "query/search_conditions.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "server/db_system.h"
#include "server/drafts_area.h"
#include "server/server_global.h"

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
        draft.Save(RequireDBSystem().GetDrafts().GetDraftContext(), key);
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
