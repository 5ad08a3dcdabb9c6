// Reads arbitrary bytes as a search-draft file: never a crash, and what a loaded draft writes
// loads back to the same draft (a saved draft is read as it was saved).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "query/search_drafts.h"

FUZZ_TARGET(search_draft) {
    HDBSearchDraft draft;
    draft.Parse(std::string(reinterpret_cast<const char*>(data), size));
    std::string once = draft.Serialize();
    HDBSearchDraft again;
    again.Parse(once);
    if (again.Serialize() != once) std::abort();
    return 0;
}
