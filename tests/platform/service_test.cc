// Service names, state numbers and the reading of unit properties.
#include "platform/service.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// Checks three conversions by table: a service name to its unit name, an ActiveState word to a
// number, and a unit's property lines to an error code and that number. The .service ending is
// added when missing, and a refused name comes back as an empty string.
TEST(UnitNameFor, AcceptsOnlyUnitNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"lighttpd", "lighttpd.service"},
        {"lighttpd.service", "lighttpd.service"},
        {"getty@tty1", "getty@tty1.service"},
        {"", ""},
        {".service", ""},
        {"../../etc/passwd", ""},
        {"a/b", ""},
        {"-x", ""},
        {"web server", ""},
        {std::string(300, 'a'), ""},
    };
    for (const auto& [name, unit] : cases) EXPECT_EQ(platform::UnitNameFor(name), unit) << name;
}

TEST(ServiceState, MapsActiveStates) {
    // Matching is exact, so "Active" gives 0 like the empty word.
    const std::pair<const char*, int32_t> cases[] = {
        {"active", 4}, {"reloading", 4}, {"refreshing", 4}, {"inactive", 1}, {"failed", 1},
        {"maintenance", 1}, {"activating", 2}, {"deactivating", 3}, {"", 0}, {"Active", 0},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(platform::ServiceStateFromActiveState(text), number) << text;
}

TEST(ServiceState, ReadsUnitProperties) {
    struct Case {
        const char* text;
        int result;
        int32_t state;
    };
    const Case cases[] = {
        {"LoadState=loaded\nActiveState=active\n", 0, 4},
        {"ActiveState=activating\nLoadState=loaded\n", 0, 2},
        {"LoadState=masked\nActiveState=inactive", 0, 1},
        {"LoadState=not-found\nActiveState=inactive\n", ENOENT, -7},
        {"LoadState=loaded\n", EPROTO, -7},
        {"LoadState=loaded\nActiveState=bogus\n", EPROTO, -7},
        {"", EPROTO, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No state maps to -7, so finding it afterwards shows that a failed parse leaves the
        // caller's variable alone. An unknown word such as bogus is EPROTO here, not state 0.
        int32_t state = -7;
        EXPECT_EQ(platform::ParseUnitProperties(c.text, &state), c.result);
        EXPECT_EQ(state, c.state);
    }
}

}  // namespace
