// The records that a whole-library operation picks (by a search text, a search draft's key or a
// stored query). Shared by bulk deletion, re-lookup and bulk replacement, which walk the records
// in batches.
// Direction: the condition comes from the search-condition factory and the draft from the
// search-draft source, both installed by app/; a selection that needs a missing one raises
// kNotWired.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/record_maps.h"

class HObject;
class HDBSearchCondition;
struct HDBLibraryAccess;

inline bool IsGiven(const char* text) { return text != nullptr && *text != '\0'; }

// The records that a bulk operation picks, with the search condition built for the current
// batch: a condition may hold objects of the library's store, which the commit between
// batches drops.
class HRecordSelection {
public:
    HRecordSelection(int32_t library, const char* searchText, const char* draftKey, int32_t queryId)
        : m_library(library), m_searchText(searchText), m_draftKey(draftKey), m_queryId(queryId) {}
    HRecordSelection(const HRecordSelection&) = delete;
    HRecordSelection& operator=(const HRecordSelection&) = delete;
    ~HRecordSelection() { Release(); }

    // False when the selection can pick nothing at all (a draft key without a draft file).
    bool Prepare();
    // Whether the record of inner's library is picked (every record without a selection).
    bool Picks(HObject* inner, HObject* record);
    // Drops the condition; the next Picks builds it again (call before the store is flushed).
    void Release();
    // Walks in batches, as WalkRecordsInBatches does, the records the selection may pick: when
    // it is a stored query or a search draft that a field's index answers (a sole equality the
    // list pages take the index route for, or a comparison of an indexed number) only the
    // records the index names, else every record. visit must still ask Picks. Answers the
    // number of flushes. Call after Prepare.
    int32_t Walk(const HDBLibraryAccess& library, const std::function<void(HObject* inner, HObject* record)>& visit);
    // What the selection asks for, the same whenever the same selection is sent again: "t" and
    // the search text, "s" and the search's conditions as its draft file holds them (not the key,
    // which each sending of the search form makes anew), "q" and the query id; empty for every
    // record. Call after Prepare.
    std::string Identity() const;

private:
    HDBSearchCondition* Build(HObject* inner);
    // The object ids of the records the index names for Walk, in ascending record number;
    // false when the walk must ask every record.
    bool ReadCandidates(HObject* inner, std::vector<uint32_t>& ids);

    int32_t m_library;
    const char* m_searchText;
    const char* m_draftKey;
    int32_t m_queryId;
    std::string m_draftPath;
    HDBSearchCondition* m_condition = nullptr;
};

