// Reads arbitrary bytes as a library-search draft file: never a crash, found numbers without
// duplicates, and what a loaded draft writes loads back to the same draft.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "query/library_search.h"

FUZZ_TARGET(library_search_draft) {
    HDBLibrarySearchDraft draft("");
    draft.Parse(std::string(reinterpret_cast<const char*>(data), size));
    const auto& found = draft.Found().Numbers();
    if (std::set<int32_t>(found.begin(), found.end()).size() != found.size()) std::abort();
    const std::string once = draft.Serialize();
    HDBLibrarySearchDraft again("");
    again.Parse(once);
    if (again.Serialize() != once) std::abort();
    return 0;
}
