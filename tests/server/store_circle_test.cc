// Requests in processes of their own that hold one library's store and wait for another's: a
// circle of such waits ends at once with the busy answer for the one out of the order, and the
// other gets its store; a wait with no circle, or beside the claim of a waiter that was killed,
// waits and succeeds.
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/wait_claims.h"
#include "tests/server/store_fixture.h"

namespace {

using CircleFixture = StoreRequestTest;

// Exit status of a request child: 0 both stores opened and committed, 2 busy, 3 anything else.
constexpr int kCircleRequestDone = 0;
constexpr int kCircleRequestBusy = 2;

struct CircleLibraryRequest {
    int32_t first;         // the library held first
    int32_t then;          // the library waited for next; 0: none, the first is held for a second
    bool thenWriter;
};

struct CircleRequestEnd {
    int code = -1;
    int64_t secondOpenMilliseconds = -1;
};

// A request in a child process: it opens its first library for writing, says so on held, waits
// for a byte on go, opens the second library (with the real wait limit), commits and ends. Its
// end comes back on the pipe answer.
class CircleRequestChild {
public:
    CircleRequestChild(const std::string& program, const CircleLibraryRequest& request) {
        int held[2];
        if (pipe(held) != 0 || pipe(m_go) != 0 || pipe(m_answer) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            close(held[0]);
            close(m_go[1]);
            close(m_answer[0]);
            CircleRequestEnd end;
            HRequestStores stores;
            stores.GetContext().programDirectory = program;
            stores.GetContext().isPost = true;
            stores.GetContext().waitSecondsOverride = kStoreWaitSeconds;
            stores.SetFreeSpaceFunction(nullptr);
            auto open = [&](int32_t number, int32_t access) {
                return stores.OpenStoreFile(stores.GetLibraryEntry(number).store, "db", access, number, "qel", false,
                                            true, kStoreWaitSeconds);
            };
            end.code = 3;
            try {
                char c = open(request.first, kAccessWrite) ? 'h' : 'n';
                if (write(held[1], &c, 1) != 1 || read(m_go[0], &c, 1) != 1) _exit(3);
                const auto start = std::chrono::steady_clock::now();
                if (request.then == 0) {
                    usleep(1500000);
                    end.code = kCircleRequestDone;
                } else {
                    try {
                        end.code = open(request.then, request.thenWriter ? kAccessWrite : kAccessRead) ? kCircleRequestDone : 3;
                    } catch (const HServerException& e) {
                        end.code = e.GetCode() == 102 ? kCircleRequestBusy : 3;
                    }
                    end.secondOpenMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - start)
                                                     .count();
                }
                if (end.code == kCircleRequestDone) stores.Commit(nullptr);
            } catch (const HServerException&) {
                end.code = 3;
            }
            stores.Close(nullptr);
            if (write(m_answer[1], &end, sizeof end) != sizeof end) _exit(3);
            _exit(0);
        }
        close(held[1]);
        close(m_go[0]);
        close(m_answer[1]);
        char c = 0;
        m_holding = read(held[0], &c, 1) == 1 && c == 'h';
        close(held[0]);
    }
    ~CircleRequestChild() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_go[1]);
        close(m_answer[0]);
    }
    bool Holding() const { return m_holding; }
    void Go() {
        if (write(m_go[1], "g", 1) != 1) ADD_FAILURE() << "go";
    }
    CircleRequestEnd End() {
        CircleRequestEnd end;
        if (read(m_answer[0], &end, sizeof end) != sizeof end) end.code = -1;
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return end;
    }
    void Kill() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_go[2] = {-1, -1};
    int m_answer[2] = {-1, -1};
    bool m_holding = false;
};

// The claim files on the board, kept or not (the hidden ones being written aside).
std::vector<std::string> BoardFileNames(const std::string& board) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(board, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string()[0] != '.') names.push_back(it->path().filename().string());
    return names;
}

// Waits (a bounded while) until the board holds count claim files.
bool BoardFilesReach(const std::string& board, size_t count) {
    for (int i = 0; i < 2000; ++i) {
        if (BoardFileNames(board).size() >= count) return true;
        usleep(5000);
    }
    return false;
}

// A holds the first library and waits to read the second; B holds the second and waits to read
// the first, against the order of the libraries. Whichever of them comes to wait first, B gives
// up with the busy answer far sooner than the line's limit, and A then gets its store. Without a
// circle (B waits for nothing, keeping its library a while) A waits and gets it.
TEST_F(CircleFixture, ACircleOfTwoLibrariesEndsAtOnceForTheOneOutOfOrder) {
    MakeTestStore(DataPath("db/1.qel"));
    MakeTestStore(DataPath("db/2.qel"));
    const std::string board = program + "tva/waits";
    struct Case {
        const char* what;
        bool aWaitsFirst;
        int32_t bWaitsFor;
        int bEnds;
    } cases[] = {
        {"B comes to wait first", false, 1, kCircleRequestBusy},
        {"A comes to wait first", true, 1, kCircleRequestBusy},
        {"no circle: B keeps its library for a while", true, 0, kCircleRequestDone},
    };
    for (const Case& c : cases) {
        CircleRequestChild a(program, {1, 2, false});
        CircleRequestChild b(program, {2, c.bWaitsFor, false});
        ASSERT_TRUE(a.Holding() && b.Holding()) << c.what;
        CircleRequestChild& early = c.aWaitsFirst ? a : b;
        CircleRequestChild& late = c.aWaitsFirst ? b : a;
        early.Go();
        ASSERT_TRUE(BoardFilesReach(board, 1)) << c.what << ": no claim put up";
        late.Go();
        const CircleRequestEnd bEnd = b.End();
        const CircleRequestEnd aEnd = a.End();
        EXPECT_EQ(bEnd.code, c.bEnds) << c.what;
        EXPECT_EQ(aEnd.code, kCircleRequestDone) << c.what;
        if (c.bEnds == kCircleRequestBusy) {
            // The limit is 10 s; a circle found at once ends within a wake or two.
            EXPECT_LT(bEnd.secondOpenMilliseconds, 5000) << c.what;
        }
        EXPECT_TRUE(platform::WaitClaim::ReadKept(board.c_str()).empty()) << c.what << ": a claim left up";
    }
}

// A waiter killed while it waits leaves its claim's file, unlocked: a later waiter that would
// close a circle with what that claim says (it holds the main store and waits for the library
// that the later one holds) goes on waiting, gets its store when its holder lets go, and the
// dead claim is removed.
TEST_F(CircleFixture, AWaiterKilledWhileItWaitsLeavesNoCircleBehind) {
    const std::string main = DataPath("db.odb");
    const std::string library = DataPath("db/2.qel");
    MakeTestStore(main);
    MakeTestStore(library);
    const std::string board = program + "tva/waits";
    {
        // The killed waiter: holds the main store, waits for the library a holder keeps.
        StoreHolder libraryHolder(library, kStoreReadWrite);
        ASSERT_TRUE(libraryHolder.Holding());
        int held[2];
        ASSERT_EQ(pipe(held), 0);
        const pid_t killed = fork();
        if (killed == 0) {
            HRequestStores stores;
            stores.GetContext().programDirectory = program;
            stores.GetContext().isPost = true;
            stores.GetContext().waitSecondsOverride = kStoreWaitSeconds;
            stores.SetFreeSpaceFunction(nullptr);
            stores.m_db.accessMode = kAccessWrite;
            try {
                if (!stores.OpenStoreSlot(stores.m_db, 0, nullptr, true, kStoreWaitSeconds)) _exit(3);
                if (write(held[1], "h", 1) != 1) _exit(3);
                stores.OpenStoreFile(stores.GetLibraryEntry(2).store, "db", kAccessWrite, 2, "qel", false, true,
                                     kStoreWaitSeconds);
            } catch (const HServerException&) {
            }
            _exit(3);
        }
        char c;
        ASSERT_EQ(read(held[0], &c, 1), 1);
        close(held[0]);
        close(held[1]);
        const bool claimed = BoardFilesReach(board, 1);
        kill(killed, SIGKILL);
        waitpid(killed, nullptr, 0);
        ASSERT_TRUE(claimed) << "the waiter put up no claim";
    }
    std::vector<std::string> left = BoardFileNames(board);
    ASSERT_EQ(left.size(), 1u) << "the killed waiter's claim file is still there";
    const std::string deadClaim = board + "/" + left[0];

    StoreHolder mainHolder(main, kStoreReadWrite);
    ASSERT_TRUE(mainHolder.Holding());
    HRequestStores& later = stores;
    later.GetContext().isPost = true;
    later.GetContext().waitSecondsOverride = kStoreWaitSeconds;
    LibraryStoreEntry& entry = later.GetLibraryEntry(2);
    ASSERT_TRUE(later.OpenStoreFile(entry.store, "db", kAccessWrite, 2, "qel", false, true, kStoreWaitSeconds));
    // The main store's holder lets go a moment after the later waiter has read the board (which
    // removes the dead claim), or after a while if it never does.
    std::thread letGo([&] {
        for (int i = 0; i < 2000 && std::filesystem::exists(deadClaim); ++i) usleep(5000);
        usleep(300000);
        mainHolder.Release();
    });
    later.m_db.accessMode = kAccessRead;
    bool opened = false;
    try {
        opened = later.OpenStoreSlot(later.m_db, 0, nullptr, true, kStoreWaitSeconds);
    } catch (const HServerException& e) {
        ADD_FAILURE() << "the later waiter gave up with " << e.GetCode();
    }
    letGo.join();
    EXPECT_TRUE(opened);
    later.Close(nullptr);
    EXPECT_TRUE(BoardFileNames(board).empty()) << "the dead claim and the later waiter's own are gone";
}

// A board that cannot take a claim (its name a link to another folder, or a plain file): the
// holder that waits still ends busy by the line's limit, notes once for the system log which wait
// went unclaimed, and writes or removes nothing in the other folder.
TEST_F(CircleFixture, AWaitWhoseClaimCannotBePostedEndsByTheLimitAndIsNoted) {
    MakeTestStore(DataPath("db.odb"));
    MakeTestStore(DataPath("db/2.qel"));
    const std::string board = program + "tva/waits";
    const std::string elsewhere = program + "elsewhere";
    std::filesystem::create_directories(program + "tva");
    std::filesystem::create_directories(elsewhere);
    struct Case {
        const char* what;
        bool link;
    } cases[] = {{"the board a link to another folder", true}, {"the board a plain file", false}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(board);
        if (c.link) {
            std::filesystem::create_directory_symlink(elsewhere, board);
        } else {
            std::ofstream(board) << "not a folder";
        }
        // Left as a dead claim and an ordinary file would be, had the board been followed.
        std::ofstream(elsewhere + "/1-1a") << "arrival 1\n";
        std::ofstream(elsewhere + "/notes.txt") << "keep me";
        StoreHolder libraryHolder(DataPath("db/2.qel"), kStoreReadWrite);
        ASSERT_TRUE(libraryHolder.Holding()) << c.what;
        HRequestStores waiter;
        waiter.GetContext().programDirectory = program;
        waiter.GetContext().isPost = true;
        waiter.GetContext().waitSecondsOverride = 1;
        waiter.SetFreeSpaceFunction(nullptr);
        waiter.m_db.accessMode = kAccessWrite;
        ASSERT_TRUE(waiter.OpenStoreSlot(waiter.m_db, 0, nullptr, true, 1)) << c.what;
        int code = 0;
        try {
            waiter.OpenStoreFile(waiter.GetLibraryEntry(2).store, "db", kAccessWrite, 2, "qel", false, true, 1);
        } catch (const HServerException& e) {
            code = e.GetCode();
        }
        EXPECT_EQ(code, 102) << c.what;
        const HRequestStores::OpenRefusal unposted = waiter.TakeUnpostedClaim();
        EXPECT_NE(unposted.name.find("2.qel"), std::string::npos) << c.what << ": " << unposted.name;
        EXPECT_NE(unposted.cause, 0) << c.what;
        EXPECT_EQ(waiter.TakeUnpostedClaim().name, "") << c.what << ": handed over once";
        waiter.Close(nullptr);
        std::vector<std::string> there;
        for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) there.push_back(entry.path().filename());
        std::sort(there.begin(), there.end());
        EXPECT_EQ(there, (std::vector<std::string>{"1-1a", "notes.txt"})) << c.what;
    }
}

// Requests again and again from both sides, each writing its mark into both libraries: those
// that take the libraries in their order never answer busy, those against it may (when they
// close a circle), none waits as long as the line's limit, and each request's marks are in both
// libraries when it was answered done and in neither when it was busy.
TEST_F(CircleFixture, RequestsFromBothSidesEndCirclesWithoutWaitingOutTheLimit) {
    MakeTestStore(DataPath("db/1.qel"));
    MakeTestStore(DataPath("db/2.qel"));
    constexpr int kEachSide = 3;
    constexpr int kRounds = 4;
    struct Tally {
        int done = 0;
        int busy = 0;
        int other = 0;
        int64_t slowestMilliseconds = 0;
        uint32_t busyRounds = 0;  // bit r: round r answered busy
    };
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    struct Side {
        pid_t pid;
        int answer;
        bool inOrder;
    };
    std::vector<Side> sides;
    for (int i = 0; i < 2 * kEachSide; ++i) {
        const bool inOrder = i % 2 == 0;
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            close(answer[0]);
            char c;
            while (read(start[0], &c, 1) < 0) {}
            Tally tally;
            for (int round = 0; round < kRounds; ++round) {
                const auto began = std::chrono::steady_clock::now();
                HRequestStores stores;
                stores.GetContext().programDirectory = program;
                stores.GetContext().isPost = true;
                stores.GetContext().waitSecondsOverride = kStoreWaitSeconds;
                stores.SetFreeSpaceFunction(nullptr);
                const std::string mark = "p" + std::to_string(i) + "r" + std::to_string(round);
                try {
                    for (int32_t number : inOrder ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 1}) {
                        HOdbDatabase& store = stores.GetLibraryEntry(number).store;
                        if (!stores.OpenStoreFile(store, "db", kAccessWrite, number, "qel", false, true,
                                                  kStoreWaitSeconds))
                            throw std::runtime_error("missing");
                        store.SetRootChild(mark.c_str(), store.CreateObject("Object"));
                        usleep(20000);
                    }
                    stores.Commit(nullptr);
                    ++tally.done;
                } catch (const HServerException& e) {
                    if (e.GetCode() == 102) {
                        ++tally.busy;
                        tally.busyRounds |= 1u << round;
                    } else {
                        ++tally.other;
                    }
                } catch (const std::exception&) {
                    ++tally.other;
                }
                stores.Close(nullptr);
                const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count();
                tally.slowestMilliseconds = std::max(tally.slowestMilliseconds, took);
            }
            _exit(write(answer[1], &tally, sizeof tally) == sizeof tally ? 0 : 3);
        }
        close(answer[1]);
        sides.push_back({pid, answer[0], inOrder});
    }
    close(start[0]);
    close(start[1]);  // all start at once
    std::vector<Tally> tallies(sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
        tallies[i].other = -1;
        if (read(sides[i].answer, &tallies[i], sizeof(Tally)) != sizeof(Tally)) ADD_FAILURE() << "side " << i;
        waitpid(sides[i].pid, nullptr, 0);
        close(sides[i].answer);
    }
    for (size_t i = 0; i < sides.size(); ++i) {
        const Tally& tally = tallies[i];
        EXPECT_EQ(tally.other, 0) << "side " << i;
        if (sides[i].inOrder) EXPECT_EQ(tally.busy, 0) << "side " << i << " took the libraries in their order";
        EXPECT_LT(tally.slowestMilliseconds, kStoreWaitSeconds * 1000) << "side " << i;
        for (int round = 0; round < kRounds; ++round) {
            const std::string mark = "p" + std::to_string(i) + "r" + std::to_string(round);
            const bool stored = (tally.busyRounds & (1u << round)) == 0;
            for (int32_t number : {1, 2})
                EXPECT_EQ(StoreHasChild(DataPath("db/" + std::to_string(number) + ".qel"), mark.c_str()), stored)
                    << mark << " in library " << number;
        }
    }
}

}  // namespace
