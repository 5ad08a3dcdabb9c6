// The records a whole-library operation picks, and the reach of a right over them.
#include "model/record_selection.h"

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/record_maps.h"
#include "model/search_condition.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/server_global.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

int32_t RecordRightScope(HObject* inner, int32_t library, int32_t right) {
    switch (right) {
        case 1:
            if (CanRead(inner) || CanEditDatabaseById(library)) return 1;
            return CreatorCanRead(inner) ? 0 : -1;
        case 2: return CanWrite(inner) ? 1 : (CreatorCanWrite(inner) ? 0 : -1);
        case 8: return CanDelete(inner) ? 1 : (CreatorCanDelete(inner) ? 0 : -1);
        case 15: return 1;
        default: return -1;
    }
}

bool HRecordSelection::Prepare() {
    if (IsGiven(m_searchText) || !IsGiven(m_draftKey)) return true;
    DraftKey key(RequireDBSystem().GetDrafts().GetDraftContext(), m_draftKey);
    return key.GetFilePath(m_draftPath) && FileExists(m_draftPath.c_str());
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
