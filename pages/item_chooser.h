// The choice of the stored item (a query, a view, a form view) that a list page runs for a
// library: the one asked for, a preset's, the user's default, all records without one, or the
// first usable one. Each kind answers the same questions through its own look-ups.
#pragma once

#include <cstdint>
#include <functional>

#include "tktools/error_codes.h"

class HDBScript;
class HValue;

// What the chooser asks about one kind of item of one library.
struct HItemChoiceLookups {
    enum class Use { kMissing, kDenied, kUsable };
    // Whether the user may use all records without an item.
    std::function<bool()> canUseAll;
    // One item by its number.
    std::function<Use(int32_t id)> use;
    // The item a preset names (0: none).
    std::function<int32_t(HDBScript& preset)> presetItem;
    // The user's default item (0: none or gone).
    std::function<int32_t()> defaultItem;
    // The first usable item in list order (0: none).
    std::function<int32_t()> firstUsable;
    // Raised when the item asked for (or all records) is not allowed, and when nothing is.
    HErrorCode denied;
    HErrorCode noneUsable;
};

// The chooser's answer for all records without an item; items are numbered from 1.
inline constexpr int32_t kAllItems = 0;

// The item for library's list page, or kAllItems:
// - given "all" (any case): kAllItems when allowed, else lookups.denied;
// - given a number: it when usable; kObjectMissing when there is no such item, else denied;
// - else a preset number: the preset of the library's "Scripts" (kObjectMissing when the list
//   or the preset is missing), then its item as above, 0 standing for "all";
// - else the default item when usable, else kAllItems when allowed, else the first usable item,
//   else lookups.noneUsable.
int32_t ChooseItem(int32_t library, const HValue& given, const HValue& preset, const HItemChoiceLookups& lookups);
