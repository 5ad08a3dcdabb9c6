// The board of waits' claims: kept while their claimant lives and keeps them, gone (and removed)
// once it takes them down or dies; the identity of a file under any spelling of its path.
#include "platform/wait_claims.h"
#include "tests/platform/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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
