// Which waiter of a circle of waits gives up: the board's claims as their text says them, the
// order of the stores, and the choice of the one to go (or none when nothing closes).
#include "server/wait_circle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Small tables of waiters are turned into boards of claims, and MustGiveUpWaiting is asked about
// each claim in turn. CircleClaimOf does the turning, giving each awaited or held store its
// identity and its order, so one set of named stores serves every table. The remaining tests send
// such a claim through its text form and back, and check how store paths and pairs of orders
// compare.
constexpr HStoreOrder kCircleMainOrder{kMainStoreOrder, 0};
constexpr HStoreOrder kCircleLibrary1{kLibraryStoreOrder, 1};
constexpr HStoreOrder kCircleLibrary2{kLibraryStoreOrder, 2};
constexpr HStoreOrder kCircleLibrary3{kLibraryStoreOrder, 3};
// Has no rank against the other orders, so a wait on such a store cannot be judged out of order
// and arrival has to decide.
constexpr HStoreOrder kCircleUnordered{};

// Identity and order are kept apart because two different stores may share one order, as other1
// and other2 do; only the identity tells those two apart.
struct CircleStore {
    const char* identity;
    HStoreOrder order;
};
const CircleStore kCircleMain{"main", kCircleMainOrder};
const CircleStore kCircleOne{"lib1", kCircleLibrary1};
const CircleStore kCircleTwo{"lib2", kCircleLibrary2};
const CircleStore kCircleThree{"lib3", kCircleLibrary3};
const CircleStore kCircleFirstOther{"other1", kCircleUnordered};
const CircleStore kCircleSecondOther{"other2", kCircleUnordered};

// The writer flag serves both sides of a claim: for an awaited store it says the waiter wants to
// write, for a held one that it holds it as a writer.
HClaimedStore CircleClaimed(const CircleStore& store, bool writer) { return {store.identity, writer, store.order}; }

struct CircleWaiter {
    const char* name;
    // Breaks the tie when several waiters in a circle are out of order or none can be ranked: the
    // highest arrival goes.
    uint64_t arrival;
    // Position in the awaited store's line, where a lower number is ahead. A reader at 20 is held
    // back by a writer at 10, but not once the two places are swapped.
    uint64_t place;
    CircleStore awaited;
    bool writes;  // the awaited store
    // True marks a store held as a writer. Two readers of one store do not block each other, so
    // this flag can decide whether a circle closes.
    std::vector<std::pair<CircleStore, bool>> held;
};

// Held stores keep their table order, which the text test relies on when it looks at the second
// one.
HWaitClaimContent CircleClaimOf(const CircleWaiter& waiter) {
    HWaitClaimContent claim;
    claim.name = waiter.name;
    claim.arrival = waiter.arrival;
    claim.place = waiter.place;
    claim.awaited = CircleClaimed(waiter.awaited, waiter.writes);
    for (const auto& [store, writer] : waiter.held) claim.held.push_back(CircleClaimed(store, writer));
    return claim;
}

// A waiter is out of order when it holds a store that comes after the one it awaits, and that
// outweighs arrival. In the circle of three, a came last with arrival 3, yet c goes, because it
// holds lib3 while waiting for lib1.
TEST(WaitCircle, TheOneToGiveUp) {
    constexpr bool W = true, R = false;
    struct Case {
        const char* what;
        std::vector<CircleWaiter> waiters;
        // Empty when nobody may give up, so a needless retreat fails the case just as a missed one
        // does.
        std::set<std::string> givingUp;
    } cases[] = {
        {"two libraries each way: the one holding the later library goes, whenever it came",
         {{"a", 1, 0, kCircleTwo, R, {{kCircleOne, W}}}, {"b", 2, 0, kCircleOne, R, {{kCircleTwo, W}}}},
         {"b"}},
        {"the same, the one out of order came first",
         {{"a", 2, 0, kCircleTwo, R, {{kCircleOne, W}}}, {"b", 1, 0, kCircleOne, R, {{kCircleTwo, W}}}},
         {"b"}},
        {"readers holding what the other reads close nothing",
         {{"a", 1, 0, kCircleTwo, R, {{kCircleOne, R}}}, {"b", 2, 0, kCircleOne, R, {{kCircleTwo, R}}}},
         {}},
        {"a reader holding what a writer wants closes the circle",
         {{"a", 1, 0, kCircleTwo, R, {{kCircleOne, R}}}, {"b", 2, 0, kCircleOne, W, {{kCircleTwo, W}}}},
         {"b"}},
        {"a chain that does not come back",
         {{"a", 1, 0, kCircleTwo, R, {{kCircleOne, W}}}, {"b", 2, 0, kCircleThree, R, {{kCircleTwo, W}}}},
         {}},
        {"three in a circle: only the last one is out of order",
         {{"a", 3, 0, kCircleTwo, W, {{kCircleOne, W}}},
          {"b", 1, 0, kCircleThree, W, {{kCircleTwo, W}}},
          {"c", 2, 0, kCircleOne, W, {{kCircleThree, W}, {kCircleMain, W}}}},
         {"c"}},
        {"both out of order: the later to come goes",
         {{"a", 1, 0, kCircleTwo, R, {{kCircleOne, W}, {kCircleThree, W}}}, {"b", 2, 0, kCircleOne, R, {{kCircleTwo, W}}}},
         {"b"}},
        {"both out of order, the other way round",
         {{"a", 2, 0, kCircleTwo, R, {{kCircleOne, W}, {kCircleThree, W}}}, {"b", 1, 0, kCircleOne, R, {{kCircleTwo, W}}}},
         {"a"}},
        {"stores outside the order: the later to come goes",
         {{"a", 5, 0, kCircleSecondOther, W, {{kCircleFirstOther, W}}}, {"b", 4, 0, kCircleFirstOther, W, {{kCircleSecondOther, W}}}},
         {"a"}},
        {"a later library held beside a circle of in-order waits does not pick its holder",
         {{"a", 1, 0, kCircleTwo, W, {{kCircleOne, W}}}, {"b", 2, 0, kCircleOne, W, {{kCircleMain, W}}},
          {"x", 3, 0, kCircleMain, W, {{kCircleThree, W}}}},
         {}},
        // The reader a waits in the second library's line behind the writer w, who waits for
        // the reader b, who waits for the first library, which a holds.
        {"a reader behind an earlier writer in the line",
         {{"a", 3, 20, kCircleTwo, R, {{kCircleOne, R}}}, {"w", 2, 10, kCircleTwo, W, {{kCircleMain, R}}},
          {"b", 1, 0, kCircleOne, W, {{kCircleTwo, R}}}},
         {"b"}},
        {"the same writer later in the line holds no one back",
         {{"a", 3, 10, kCircleTwo, R, {{kCircleOne, R}}}, {"w", 2, 20, kCircleTwo, W, {{kCircleMain, R}}},
          {"b", 1, 0, kCircleOne, W, {{kCircleTwo, R}}}},
         {}},
    };
    for (const Case& c : cases) {
        std::vector<HWaitClaimContent> board;
        // The board is filled before the first question, since a verdict depends on the claims of
        // the other waiters too.
        for (const CircleWaiter& waiter : c.waiters) board.push_back(CircleClaimOf(waiter));
        std::set<std::string> givingUp;
        for (const HWaitClaimContent& claim : board)
            if (MustGiveUpWaiting(claim, board)) givingUp.insert(claim.name);
        // Comparing whole sets also catches two waiters of one circle both giving up.
        EXPECT_EQ(givingUp, c.givingUp) << c.what;
    }
}

TEST(WaitCircle, ClaimTextReadsBackAndACutOneIsNoClaim) {
    // The arrival is larger than 32 bits can hold, so a narrowing anywhere on the way through the
    // text would show.
    HWaitClaimContent claim = CircleClaimOf({"x", 123456789012345ull, 77, kCircleTwo, true, {{kCircleMain, false}, {kCircleThree, true}}});
    const std::string text = FormatWaitClaim(claim);
    HWaitClaimContent read;
    ASSERT_TRUE(ParseWaitClaim(text, read)) << text;
    // Formatting the parsed claim again compares everything the text carries at once; the checks
    // below pin single values.
    EXPECT_EQ(FormatWaitClaim(read), text);
    EXPECT_EQ(read.arrival, claim.arrival);
    EXPECT_EQ(read.place, 77u);
    EXPECT_EQ(read.awaited.identity, "lib2");
    EXPECT_TRUE(read.awaited.writer);
    // Stops the test on a wrong count, because the next line indexes the second entry.
    ASSERT_EQ(read.held.size(), 2u);
    EXPECT_EQ(read.held[1].order.number, 3);
    // The first text loses its last four characters, the length of "end" and its newline. The
    // others have no wait line, a letter where the wait line's first number belongs, and nothing
    // at all.
    for (const std::string& bad : {text.substr(0, text.size() - 4), std::string("arrival 1\nplace 0\nend\n"),
                                   std::string("arrival 1\nplace 0\nwait x 2 0 id\nend\n"), std::string()}) {
        HWaitClaimContent out;
        EXPECT_FALSE(ParseWaitClaim(bad, out)) << bad;
    }
}

// The whole path has to fit: a further suffix, a name that is no number or an extra folder gives
// 0, 0. Only libraries carry their number, so users/12.odb still gets 0, while DB/12.QEL shows
// that letter case does not matter.
TEST(WaitCircle, TheOrderOfStoreFiles) {
    struct Case {
        const char* path;
        int32_t kind;
        int32_t number;
    } cases[] = {
        {"DBUser.odb", kUsersStoreOrder, 0}, {"db.odb", kMainStoreOrder, 0},    {"users/12.odb", kOwnStoreOrder, 0},
        {"users/anon.odb", kOwnStoreOrder, 0}, {"db/3.qel", kLibraryStoreOrder, 3}, {"DB/12.QEL", kLibraryStoreOrder, 12},
        {"syslog.odb", 0, 0},                  {"db/3.qel.new", 0, 0},              {"db/x.qel", 0, 0},
        {"db/3/4.qel", 0, 0},                  {"users/a/b.odb", 0, 0},
    };
    for (const Case& c : cases) {
        const HStoreOrder order = StoreOrderOf(c.path);
        EXPECT_EQ(order.kind, c.kind) << c.path;
        EXPECT_EQ(order.number, c.number) << c.path;
    }
    // Checked both ways round, since two stores that each came after the other would put both
    // waiters out of order.
    EXPECT_TRUE(kCircleLibrary2.ComesAfter(kCircleLibrary1));
    EXPECT_FALSE(kCircleLibrary1.ComesAfter(kCircleLibrary2));
    EXPECT_TRUE(kCircleLibrary1.ComesAfter(kCircleMainOrder));
    // An unordered store is not after an ordered one, nor the reverse below. With other1 and
    // other2 the choice therefore falls to arrival, and 5 goes rather than 4.
    EXPECT_FALSE(kCircleUnordered.ComesAfter(kCircleMainOrder));
    EXPECT_FALSE(kCircleLibrary3.ComesAfter(kCircleUnordered));
}

}  // namespace
