// One crash round: a writer killed at a commit step, then recovery; the state found must be
// the old or the new one, and the store and mirror usable for the next round.
#pragma once

#include <gtest/gtest.h>

#include "crash_harness.h"

namespace crash {

// Returns the state after recovery (old or new), failing the test otherwise.
inline StoreState CrashRound(const std::string& path, const StoreState& from, const StoreState& to, int killAt,
                             const std::string& label, std::string* howOut = nullptr) {
    int result = RunWriter(path, from, to, killAt);
    EXPECT_NE(result, -2) << label << ": writer failed";
    std::string how;
    StoreState found;
    try {
        found = Recover(path, std::max(LastID(from), LastID(to)), how);
        if (howOut) *howOut = how;
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": " << e.what();
        return from;
    }
    bool old = found == from, now = found == to;
    if (!old && !now) {
        std::string diff;
        for (const auto& [id, data] : to)
            if (!found.count(id) || found.at(id) != data) diff += " new:" + std::to_string(id) + "/" + std::to_string(data.size()) + (found.count(id) ? "=" + std::to_string(found.at(id).size()) : "-");
        for (const auto& [id, data] : found)
            if (!to.count(id)) diff += " extra:" + std::to_string(id) + (from.count(id) ? "(old)" : "");
        ADD_FAILURE() << label << " (" << how << ", writer " << result << ", kill " << killAt << "):" << diff;
    }
    if (result >= 0) {
        EXPECT_TRUE(now) << label << ": a finished commit was lost";
    }
    // A store refused as damaged was cut inside its own writes: its mirror holds the old state.
    if (how == "restored") {
        EXPECT_TRUE(old) << label << ": the mirror did not hold the old state";
    }
    return now ? to : from;
}

}  // namespace crash
