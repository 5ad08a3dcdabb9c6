// The records a whole-library operation picks.
#include "model/record_selection.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_map.h"
#include "model/index_rebuild.h"
#include "model/index_search.h"
#include "model/library_entries.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/search_condition.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

// The one condition of a stored query or a search draft without a second group; null otherwise.
// The groups are walked rather than asked for their head, which a draft's groups do not answer
// (so the list pages search a draft record by record, while a bulk walk may read the index).
HObject* OnlyConditionItem(HObject* query) {
    HCollection* second = AsCollection(query->GetObject("Conditions2"));
    if (second != nullptr && !second->IsEmpty()) return nullptr;
    HCollection* first = AsCollection(query->GetObject("Conditions"));
    if (first == nullptr || first->GetCount() != 1) return nullptr;
    HIterator* it = first->GetIterator();
    return it != nullptr && it->HasMore() ? it->Next() : nullptr;
}

}  // namespace

bool HRecordSelection::Prepare() {
    if (IsGiven(m_searchText) || !IsGiven(m_draftKey)) return true;
    // Another user's key selects nothing: his search is not this user's to act on.
    return HDBLibraryServices::Require().GetOwnDraftFilePath(m_draftKey, m_draftPath) &&
           FileExists(m_draftPath.c_str());
}

bool HRecordSelection::Picks(HObject* inner, HObject* record) {
    if (!IsGiven(m_searchText) && m_draftPath.empty() && m_queryId == 0) return true;
    if (m_condition == nullptr) m_condition = Build(inner);
    return m_condition->Match(record) != 0;
}

void HRecordSelection::Release() {
    if (m_condition == nullptr) return;
    if (HDBConditionFactory* factory = HDBConditionFactory::Get()) factory->Release(m_condition);
    m_condition = nullptr;
}

// With the field rights honoured (access 1), as the library's row set searches.
HDBSearchCondition* HRecordSelection::Build(HObject* inner) {
    HDBConditionFactory& factory = HDBConditionFactory::Require();
    HDBSearchCondition* condition = nullptr;
    if (IsGiven(m_searchText)) {
        // Word by word, as the list the user chose the records from searched them.
        condition = factory.CreateFromSearchText(m_library, m_searchText, 1);
    } else if (!m_draftPath.empty()) {
        HObject* draft = HDBSearchDraftSource::Require().LoadSearchDraft(m_library, m_draftPath.c_str());
        if (draft != nullptr) condition = factory.CreateFromQuery(m_library, draft, 1);
    } else {
        HObject* queries = GetChildObject(inner, "Queries", 0, nullptr);
        condition = factory.CreateFromQuery(m_library, GetListItemById(queries, m_queryId, 0), 1);
    }
    // A selection that cannot be built must not turn into "every record".
    if (condition == nullptr) throw HServerException(HErrorCode::kNotWired);
    return condition;
}

bool HRecordSelection::ReadCandidates(HObject* inner, std::vector<uint32_t>& ids) {
    ids.clear();
    // No index holds the words of a search text: it is asked of every record, as the list does.
    // Without the condition factory or the draft loader, the walk over every record raises as
    // the first record asks for the condition.
    if (IsGiven(m_searchText) || HDBConditionFactory::Get() == nullptr) return false;
    HObject* query = nullptr;
    if (!m_draftPath.empty()) {
        HDBSearchDraftSource* drafts = HDBSearchDraftSource::Get();
        if (drafts == nullptr) return false;
        query = drafts->LoadSearchDraft(m_library, m_draftPath.c_str());
    } else if (m_queryId != 0) {
        query = GetListItemById(GetChildObject(inner, "Queries", 0, nullptr), m_queryId, 0);
    }
    HObject* item = query != nullptr ? OnlyConditionItem(query) : nullptr;
    if (item == nullptr) return false;
    if (CanUseIndexForCondition(inner, item)) {
        HDBField* field = GetFieldById(inner, item->GetProperty("FID").AsInt());
        // A Numbering field's query text may be the bare number or the shown one: asked of every record.
        if (field->GetType() == FieldType::kNumbering) return false;
        auto* index = dynamic_cast<HDBIndexMap*>(field->GetObject("Index"));
        if (index == nullptr || !index->LoadRoot()) return false;
        const HValue key = HDBIndexSearch::ConvertKeyForField(inner, field, item->GetProperty("Text").AsString());
        // A large share is walked in record order sooner than loaded twice.
        const size_t limit = static_cast<size_t>(index->Count()) / 4;
        if (!HDBIndexSearch::ReadIndexEntryIds(*index, key, limit, ids)) return false;
    } else if (!ReadConditionComparisonCandidates(inner, item, ids)) {
        return false;
    }
    // The walk keeps the record-number order of the walk over every record.
    HDatabase* store = AsPersist(inner)->GetDatabase();
    std::vector<std::pair<int32_t, uint32_t>> numbered;
    numbered.reserve(ids.size());
    for (uint32_t id : ids) {
        int32_t loaded = 0;
        HPersist* record = store->LoadObject(id, &loaded);
        if (record == nullptr) continue;
        if (std::strcmp(record->GetClassTag(), HDBRecord::kClassTag) == 0)
            numbered.emplace_back(record->GetProperty("RNumber").AsInt(), id);
        if (loaded) record->Unload();
    }
    std::sort(numbered.begin(), numbered.end());
    ids.clear();
    for (const auto& entry : numbered) ids.push_back(entry.second);
    return true;
}

int32_t HRecordSelection::Walk(const HDBLibraryAccess& library,
                               const std::function<void(HObject* inner, HObject* record)>& visit) {
    std::vector<uint32_t> ids;
    if (!ReadCandidates(library.fetchInner(), ids)) return WalkRecordsInBatches(library, visit);
    return WalkListedRecordsInBatches(library, ids, visit);
}

std::string HRecordSelection::Identity() const {
    if (IsGiven(m_searchText)) return std::string("t") + m_searchText;
    if (!m_draftPath.empty()) {
        std::ifstream file(m_draftPath, std::ios::binary);
        return "s" + std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (m_queryId != 0) return "q" + std::to_string(m_queryId);
    return std::string();
}
