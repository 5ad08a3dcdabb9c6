// What a request that holds stores and waits for another one tells the others (the claim it puts
// up on the board of platform/wait_claims.h), and whether the waits on the board close a circle
// through it in which it is the one to give up. The store opens (store_open.cc) use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a store stands in the order in which a request takes its stores: the users' store, the
// main store, the user's own store, then the libraries by number. A store outside that order
// (kind 0) comes neither before nor after any other.
struct HStoreOrder {
    int32_t kind = 0;
    int32_t number = 0;
    // True when both are in the order and this one comes after other.
    bool ComesAfter(const HStoreOrder& other) const {
        if (kind == 0 || other.kind == 0) return false;
        return kind != other.kind ? kind > other.kind : number > other.number;
    }
};
inline constexpr int32_t kUsersStoreOrder = 1;
inline constexpr int32_t kMainStoreOrder = 2;
inline constexpr int32_t kOwnStoreOrder = 3;
inline constexpr int32_t kLibraryStoreOrder = 4;

// The order of the store file at relativePath (its path under the data folder, as the program
// names it: "dbuser.odb", "db.odb", "users/12.odb", "db/3.qel"; letters in any case).
HStoreOrder StoreOrderOf(const std::string& relativePath);

struct HClaimedStore {
    std::string identity;  // platform::FileIdentity of the store file
    bool writer = false;   // held, or wanted, for writing
    HStoreOrder order;
};

struct HWaitClaimContent {
    std::string name;      // the claim's name on the board (not written into the text)
    uint64_t arrival = 0;  // when the wait began, on the monotonic clock
    uint64_t place = 0;    // its place in the awaited store's line (platform::WaitLine), 0: none
    HClaimedStore awaited;
    std::vector<HClaimedStore> held;
};

std::string FormatWaitClaim(const HWaitClaimContent& claim);
// False when text is not a whole claim; out is then left partly filled.
bool ParseWaitClaim(const std::string& text, HWaitClaimContent& out);

// True when self's wait closes a circle with the others' (each waits for a store that the next
// holds in a mode that conflicts, or stands behind the next in that store's line) and self is
// the one of that circle to give up: the latest to arrive of those that hold a store coming
// after the one they wait for, or the latest of all when none does. Every member of a circle
// judges it alike from the same board, so one of them gives up and the others go on. self may
// be among others (it is skipped).
bool MustGiveUpWaiting(const HWaitClaimContent& self, const std::vector<HWaitClaimContent>& others);
