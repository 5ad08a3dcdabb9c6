// The board of waits' claims: kept while their claimant lives and keeps them, gone (and removed)
// once it takes them down or dies; the identity of a file under any spelling of its path.
#include "platform/wait_claims.h"
#include "tests/platform/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> ClaimTextsOnBoard(const std::string& folder) {
    std::vector<std::string> texts;
    for (const platform::WaitClaim::Posted& posted : platform::WaitClaim::ReadKept(folder.c_str()))
        texts.push_back(posted.name + "=" + posted.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

size_t FilesOnBoard(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(WaitClaims, KeptWhilePostedAndGoneOnceTakenDown) {
    ScratchDir dir;
    const std::string board = dir / "waits";
    EXPECT_TRUE(platform::WaitClaim::ReadKept(board.c_str()).empty()) << "no board yet";
    platform::WaitClaim first, second;
    ASSERT_TRUE(first.Post(board.c_str(), "one\n"));
    ASSERT_TRUE(second.Post(board.c_str(), "two\n"));
    EXPECT_NE(first.GetName(), second.GetName());
    EXPECT_EQ(ClaimTextsOnBoard(board), (std::vector<std::string>{first.GetName() + "=one\n", second.GetName() + "=two\n"}));
    // Posted again, a claim replaces its own text instead of adding one.
    ASSERT_TRUE(first.Post(board.c_str(), "one again\n"));
    EXPECT_EQ(ClaimTextsOnBoard(board).size(), 2u);
    first.Withdraw();
    EXPECT_FALSE(first.IsPosted());
    EXPECT_EQ(ClaimTextsOnBoard(board), (std::vector<std::string>{second.GetName() + "=two\n"}));
    second.Withdraw();
    EXPECT_TRUE(ClaimTextsOnBoard(board).empty());
    EXPECT_EQ(FilesOnBoard(board), 0u);
}

// A claimant killed while its claim is up leaves a file that nobody keeps: it never reads as a
// claim, and the first reader removes it. A hidden name (a claim being written) is never read.
TEST(WaitClaims, AKilledClaimantsClaimIsGoneAndRemoved) {
    ScratchDir dir;
    const std::string board = dir / "waits";
    ChildHolder claimant([&] {
        static platform::WaitClaim claim;  // kept until the kill
        return claim.Post(board.c_str(), "held\n");
    });
    ASSERT_TRUE(claimant.opened());
    ASSERT_EQ(ClaimTextsOnBoard(board).size(), 1u);
    EXPECT_NE(ClaimTextsOnBoard(board)[0].find("=held\n"), std::string::npos);
    WriteFile(board + "/.being-written", "half");
    claimant.Kill();
    EXPECT_EQ(FilesOnBoard(board), 2u) << "the killed claimant's file and the hidden one";
    EXPECT_TRUE(ClaimTextsOnBoard(board).empty());
    EXPECT_EQ(FilesOnBoard(board), 1u) << "the killed claimant's file is removed, the fresh hidden one kept";
}

// ReadKept run in a child that a bound ends: a board that blocks it shows as a failure, not as a
// hung test. The names it read, sorted; "blocked" when the bound ended it.
std::vector<std::string> ReadKeptWithin(const std::string& board, unsigned seconds) {
    int fds[2];
    if (::pipe(fds) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        std::string names;
        for (const platform::WaitClaim::Posted& posted : platform::WaitClaim::ReadKept(board.c_str()))
            names += posted.name + "\n";
        const ssize_t n = ::write(fds[1], names.data(), names.size());
        ::_exit(n == static_cast<ssize_t>(names.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return {"blocked"};
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) names.push_back(text.substr(at, end - at));
    std::sort(names.begin(), names.end());
    return names;
}

// What else may stand in the board's folder: the board reads only the regular files it wrote,
// never waits on one, never follows a link, and removes only its own names that nobody keeps.
TEST(WaitClaims, OnlyItsOwnRegularFilesAreReadOrRemoved) {
    struct Stranger {
        const char* what;
        const char* name;
        std::function<void(const std::string& path, const std::string& outside)> make;
        bool outsideFile;  // the case puts a file outside the board, which must stay as it was
    };
    const std::vector<Stranger> strangers = {
        {"a FIFO named as a claim", "4242-abc", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); }, false},
        {"a link named as a claim to an unlocked file", "4243-abc",
         [](const std::string& path, const std::string& outside) {
             WriteFile(outside, "arrival 1\n");
             [[maybe_unused]] int r = ::symlink(outside.c_str(), path.c_str());
         },
         true},
        {"a folder named as a claim", "4244-abc", [](const std::string& path, const std::string&) { ::mkdir(path.c_str(), 0700); }, false},
        {"an unlocked file of another name", "notes.txt", [](const std::string& path, const std::string&) { WriteFile(path, "keep me"); }, false},
        {"an old unlocked hidden file of another name", ".notes", [](const std::string& path, const std::string&) {
             WriteFile(path, "keep me");
             struct timespec old[2] = {{1, 0}, {1, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), old, 0);
         }, false},
    };
    for (const Stranger& stranger : strangers) {
        ScratchDir dir;
        const std::string board = dir / "waits";
        const std::string outside = dir / "outside";
        platform::WaitClaim live;
        ASSERT_TRUE(live.Post(board.c_str(), "live\n")) << stranger.what;
        const std::string path = board + "/" + stranger.name;
        stranger.make(path, outside);
        EXPECT_EQ(ReadKeptWithin(board, 5), std::vector<std::string>{live.GetName()}) << stranger.what;
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << stranger.what << ": removed";
        if (stranger.outsideFile) EXPECT_EQ(ReadFile(outside), "arrival 1\n") << stranger.what;
    }
}

// A board whose name is a link to another folder is refused: nothing there is removed, and no
// claim is written there.
TEST(WaitClaims, ABoardThatIsALinkIsNeitherReadNorWritten) {
    ScratchDir dir;
    const std::string elsewhere = dir / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // Files a reader would take for dead claims, and an ordinary one.
    WriteFile(elsewhere + "/100-1a", "arrival 1\n");
    WriteFile(elsewhere + "/report.txt", "keep me");
    const std::string board = dir / "waits";
    ASSERT_EQ(::symlink(elsewhere.c_str(), board.c_str()), 0);
    EXPECT_EQ(ReadKeptWithin(board, 5), std::vector<std::string>{});
    platform::WaitClaim claim;
    EXPECT_FALSE(claim.Post(board.c_str(), "held\n"));
    EXPECT_FALSE(claim.IsPosted());
    EXPECT_EQ(FilesOnBoard(elsewhere), 2u);
    EXPECT_EQ(ReadFile(elsewhere + "/100-1a"), "arrival 1\n");
    EXPECT_EQ(ReadFile(elsewhere + "/report.txt"), "keep me");
}

// A claim is taken down from the folder it was posted in, also when the board's name was made a
// link elsewhere meanwhile.
TEST(WaitClaims, AClaimIsTakenDownWhereItWasPosted) {
    ScratchDir dir;
    const std::string board = dir / "waits";
    const std::string elsewhere = dir / "elsewhere";
    platform::WaitClaim claim;
    ASSERT_TRUE(claim.Post(board.c_str(), "held\n"));
    const std::string name = claim.GetName();
    ASSERT_EQ(::rename(board.c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    WriteFile(elsewhere + "/" + name, "not the claim");
    ASSERT_EQ(::symlink(elsewhere.c_str(), board.c_str()), 0);
    claim.Withdraw();
    EXPECT_EQ(ReadFile(elsewhere + "/" + name), "not the claim");
    EXPECT_EQ(FilesOnBoard(dir / "moved"), 0u);
}

TEST(WaitClaims, FileIdentityIsTheSameForEverySpelling) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
    WriteFile(dir / "sub/a.odb", "a");
    WriteFile(dir / "sub/b.odb", "b");
    const std::string identity = platform::FileIdentity((dir / "sub/a.odb").c_str());
    EXPECT_FALSE(identity.empty());
    EXPECT_EQ(platform::FileIdentity((dir / "sub/../sub//a.odb").c_str()), identity);
    EXPECT_EQ(platform::FileIdentity((dir / "sub\\a.odb").c_str()), identity) << "the system's separator";
    EXPECT_NE(platform::FileIdentity((dir / "sub/b.odb").c_str()), identity);
    EXPECT_EQ(platform::FileIdentity((dir / "sub/missing.odb").c_str()), "");
}

}  // namespace
