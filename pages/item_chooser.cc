// The list pages' choice of a stored query, view or form view.
#include "pages/item_chooser.h"

#include "model/presets.h"
#include "objstore/dispatch.h"
#include "pages/form_readers.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// Gives back the id unchanged or throws, so it serves only explicit choices (asked for or preset);
// the default in ChooseItem is tested without it because an unusable default must fall through,
// not raise.
int32_t AllowedOrRefused(int32_t id, const HItemChoiceLookups& lookups) {
    if (id == kAllItems) {
        if (!lookups.canUseAll()) throw HServerException(lookups.denied);
        return kAllItems;
    }
    switch (lookups.use(id)) {
        case HItemChoiceLookups::Use::kMissing: throw HServerException(HErrorCode::kObjectMissing);
        case HItemChoiceLookups::Use::kDenied: throw HServerException(lookups.denied);
        case HItemChoiceLookups::Use::kUsable: break;
    }
    return id;
}

}  // namespace

int32_t ChooseItem(int32_t library, const HValue& given, const HValue& preset, const HItemChoiceLookups& lookups) {
    // Tested as text, not as a number: "0" is not empty, so it counts as asked for and is refused
    // below instead of falling to the preset or default.
    const std::string asked = ValueText(given);
    if (!asked.empty()) {
        if (IsName(asked.c_str(), "all")) return AllowedOrRefused(kAllItems, lookups);
        const int32_t id = given.AsInt();
        // Items are numbered from 1: a number that is not one names no item, never "all".
        if (id <= 0) throw HServerException(HErrorCode::kObjectMissing);
        return AllowedOrRefused(id, lookups);
    }
    // A kind that leaves presetItem unset ignores the preset; calling an empty std::function would
    // throw.
    if (!ValueText(preset).empty() && lookups.presetItem) {
        HDBScripts* scripts = GetScriptsOfDatabase(library);
        HDBScript* script = scripts != nullptr ? scripts->GetScript(preset.AsInt()) : nullptr;
        if (script == nullptr) throw HServerException(HErrorCode::kObjectMissing);
        // A preset naming no item gives 0, which equals kAllItems and so still has to pass
        // canUseAll.
        return AllowedOrRefused(lookups.presetItem(*script), lookups);
    }
    const int32_t fallback = lookups.defaultItem();
    // A missing or denied default is skipped silently.
    if (fallback != 0 && lookups.use(fallback) == HItemChoiceLookups::Use::kUsable) return fallback;
    if (lookups.canUseAll()) return kAllItems;
    const int32_t first = lookups.firstUsable();
    if (first == 0) throw HServerException(lookups.noneUsable);
    return first;
}
