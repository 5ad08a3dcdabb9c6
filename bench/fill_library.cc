// Lays out the stores of a program directory for the page benchmarks (bench/ui_pages.sh,
// bench/totaling_page.sh): the library "Items" filled from the fixed data set's CSV
// (bench/dataset.py) through the record editor, committing every 1,000 records, its stored
// totaling, stored query and views, and a users store with one user.
//   fill_library PROGRAM_DIRECTORY CSV [RECORDS] [INDEXES]
// RECORDS (default all) takes only the first rows. INDEXES: "items" (default: "Num" sorted, "Day"
// indexed), "none" (no field index) or "sortable" (every field that can sort sorted). Prints one line: the library's number, its
// field numbers (Title, Num, Day, Note), the totaling's id, the query's id, the list view's id
// and the month grid view's id.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "bench/items_library.h"
#include "tktools/exceptions.h"

int main(int argc, char** argv) try {
    if (argc < 3) ItemsFail("usage: fill_library PROGRAM_DIRECTORY CSV [RECORDS] [INDEXES]");
    std::string root = argv[1];
    if (root.back() != '/') root += '/';
    const int32_t records = argc > 3 ? std::atoi(argv[3]) : std::numeric_limits<int32_t>::max();
    auto* items = new HItemsLibrary(root);  // left to the exit: the stores are committed by then
    items->MakeUsers();
    const std::string indexes = argc > 4 ? argv[4] : "items";
    if (indexes != "items" && indexes != "none" && indexes != "sortable") ItemsFail("INDEXES: items, none or sortable");
    const int32_t library = items->MakeLibrary(indexes == "none"       ? HItemsLibrary::Indexes::kNone
                                               : indexes == "sortable" ? HItemsLibrary::Indexes::kSortable
                                                                       : HItemsLibrary::Indexes::kItems);
    items->Load(argv[2], records);
    const int32_t totaling = items->MakeTotaling();
    const int32_t query = items->MakeQuery();
    const HItemsLibrary::Views views = items->MakeViews();
    items->Release();
    std::printf("%d %d %d %d %d %d %d %d %d\n", library, items->GetFid(HItemsLibrary::kTitle),
                items->GetFid(HItemsLibrary::kNum), items->GetFid(HItemsLibrary::kDay),
                items->GetFid(HItemsLibrary::kNote), totaling, query, views.list, views.calendar);
    return 0;
} catch (const HToolsException& e) {
    std::fprintf(stderr, "fill_library: error %d\n", e.GetCode());
    return 1;
}
