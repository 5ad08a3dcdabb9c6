// Rewriting through a temporary: the target holds the old or the new content, nothing between.
#include "platform/replace_file.h"

#include "tests/support/temp_folder.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Rewrites files in a temporary folder and checks the target's bytes together with the number of
// entries, since a leftover temporary shows up as an extra one. The tests cover a rewrite that
// commits, one dropped before Commit, and failures at the open and at the rename.
size_t EntriesIn(const TempFolder& dir) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) n += e.exists();
    return n;
}

TEST(HReplacingFile, CommitReplacesWithTheGivenMode) {
    TempFolder dir;
    WriteFileBytes(dir / "f", "old");
    ASSERT_EQ(platform::ReplaceFileContent(dir / "f", "new content", 0604), 0);
    EXPECT_EQ(ReadFileBytes(dir / "f"), "new content");
    struct stat st;
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST(HReplacingFile, AnAbandonedRewriteLeavesTheOldFileAlone) {
    TempFolder dir;
    WriteFileBytes(dir / "f", "old");
    {
        platform::HReplacingFile file;
        ASSERT_EQ(file.Open(dir / "f", 0644), 0);
        fputs("half of the new", file.GetStream());
        // Flushing moves the text out of the stream's buffer, so the unchanged target shows that
        // it went to another file, the second entry counted below.
        fflush(file.GetStream());
        EXPECT_EQ(ReadFileBytes(dir / "f"), "old");
        EXPECT_EQ(EntriesIn(dir), 2u);
    }
    EXPECT_EQ(ReadFileBytes(dir / "f"), "old");
    EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST(HReplacingFile, FailuresNameTheStepAndLeaveNoTemporary) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "sub");
    WriteFileBytes(dir / "sub/inside", "x");

    platform::HReplacingFile missing;
    EXPECT_EQ(missing.Open(dir / "no/such/f", 0644), ENOENT);
    EXPECT_STREQ(missing.GetFailedStep(), "open");

    // A non-empty folder cannot be renamed over.
    platform::HReplacingFile onto_folder;
    // Open succeeds although the target is a folder. onto_folder is still alive at the final
    // count, so the failed Commit itself must have removed the temporary.
    ASSERT_EQ(onto_folder.Open(dir / "sub", 0644), 0);
    EXPECT_NE(onto_folder.Commit(), 0);
    EXPECT_STREQ(onto_folder.GetFailedStep(), "rename");
    EXPECT_EQ(ReadFileBytes(dir / "sub/inside"), "x");
    EXPECT_EQ(EntriesIn(dir), 1u);
}

}  // namespace
