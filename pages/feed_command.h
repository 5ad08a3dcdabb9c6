// "Feed": the pages that keep a library's RSS feeds (create, change, copy, delete, rights), the
// tests of which fields may serve an item's title, link and description, the key check of the
// feed page and the feed's address written into a page. The library model does the work.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBFeedCommand : public HDBBaseCommand {
public:
    ~HDBFeedCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    // Yes-or-no and true-or-empty answers are 1 or the empty value.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Number(const char* name);

    // A feed from the form of library "DID"; its number. 10204 for an empty name, 13630 for a
    // name another feed has, 501 for an unknown field as "ItemMTimeFID".
    const HValue& AddMethod(HArgs& args);
    // Whether field s0 of library "DID" may give a description, a title, a link.
    const HValue& CanSetToDescFieldMethod(HArgs& args);
    const HValue& CanSetToTitleFieldMethod(HArgs& args);
    const HValue& CanSetToURLFieldMethod(HArgs& args);
    // Whether feed "FDID" of library "DID" exists and its key is s0 exactly.
    const HValue& CheckKeyMethod(HArgs& args);
    // A copy of feed "FDID"; its number. 501 when it does not exist.
    const HValue& CopyMethod(HArgs& args);
    // Feed "FDID" removed. 501 when the library has no feeds.
    const HValue& DeleteMethod(HArgs& args);
    // Whether library "DID" has a valid feed that the user is not denied.
    const HValue& EnableAccessMethod(HArgs& args);
    // Whether some field of library "DID" may give a description (or comments are on), a
    // title, a link.
    const HValue& ExistFieldForDescMethod(HArgs& args);
    const HValue& ExistFieldForTitleMethod(HArgs& args);
    const HValue& ExistFieldForURLMethod(HArgs& args);
    // Whether feed s1 of library s0 is valid; 501 when it does not exist.
    const HValue& IsValidFeedMethod(HArgs& args);
    // Whether feed s1 of library s0 has a title, a description setting that fits.
    const HValue& IsValidTitleFieldMethod(HArgs& args);
    const HValue& IsValidDescFieldMethod(HArgs& args);
    // A name for a new feed of library "DID".
    const HValue& GetInitialNameMethod(HArgs& args);
    // Feed "FDID" takes the form as "Add" reads it. 501 when it does not exist.
    const HValue& ModifyMethod(HArgs& args);
    // Feed "FDID"'s rights from the access form; nothing when it does not exist.
    const HValue& SetAccessMethod(HArgs& args);
    // The address of feed s1 of library s0 into the page, HTML-escaped; nothing when it does
    // not exist.
    const HValue& ViewRSSURLMethod(HArgs& args);
};
