// Share modes between processes, durable renames and deletes, tree removal and path separators.
#include "platform/share_file.h"
#include "tests/platform/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::OpenRequest;
using platform::ShareMode;

namespace {

using TempDir = ScratchDir;

// Exercises shared opens, renames, deletes and path conversion, mostly on real files in a scratch
// folder. For sharing, Request builds the request, a Holder opens the file in a forked child and
// keeps it, and TryOpen then tries from this process. Holder's constructor waits for the child's
// answer, so the order of the two opens is fixed; a test checks opened() first, since a failed
// holder would make the second result meaningless.
OpenRequest Request(int access, ShareMode share, bool create = false, bool truncate = false) {
    OpenRequest r;
    r.access = access;
    r.share = share;
    r.create = create;
    r.truncate = truncate;
    return r;
}

// A child process that opens a file and holds it until killed.
class Holder : public ChildHolder {
public:
    // The child never closes the descriptor from OpenShared, as that would end the hold. Capturing
    // by reference works because the child runs the lambda inside the base constructor, while path
    // and request still exist.
    Holder(const std::string& path, const OpenRequest& request)
        : ChildHolder([&] { return platform::OpenShared(path.c_str(), request) >= 0; }) {}
};

// Opens in this process; returns 0 on success or the errno of the failure.
int TryOpen(const std::string& path, const OpenRequest& request) {
    int fd = platform::OpenShared(path.c_str(), request);
    // errno is taken before another call can change it. On success the descriptor is closed below,
    // so one try leaves no lock behind for the next.
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

// The holder's access and mode are used first, in the child, and the opener's second, in this
// process. name becomes the test's suffix, so it must not contain spaces.
struct ShareCase {
    const char* name;
    int holderAccess;
    ShareMode holderShare;
    int openerAccess;
    ShareMode openerShare;
    bool allowed;
};

class ShareBetweenProcesses : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareBetweenProcesses, SecondOpenIsAllowedOrRefusedAsSharingViolation) {
    const ShareCase& c = GetParam();
    TempDir dir;
    std::string file = dir / "store.odb";
    WriteFile(file, "contents");
    Holder holder(file, Request(c.holderAccess, c.holderShare));
    ASSERT_TRUE(holder.opened());
    int err = TryOpen(file, Request(c.openerAccess, c.openerShare));
    if (c.allowed) {
        EXPECT_EQ(err, 0) << std::strerror(err);
    } else {
        EXPECT_EQ(err, EWOULDBLOCK);
    }
}

// In this table an open is refused exactly when either side asks for kDenyAll, whichever came
// first. Access alone does not decide it: two O_RDWR opens with kDenyNone are both allowed.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShareBetweenProcesses,
    ::testing::Values(
        ShareCase{"ReadersShare", O_RDONLY, ShareMode::kDenyWrite, O_RDONLY, ShareMode::kDenyWrite, true},
        ShareCase{"WriterExcludesReader", O_RDWR, ShareMode::kDenyAll, O_RDONLY, ShareMode::kDenyWrite, false},
        ShareCase{"ReaderExcludesWriter", O_RDONLY, ShareMode::kDenyWrite, O_RDWR, ShareMode::kDenyAll, false},
        ShareCase{"WriterExcludesWriter", O_RDWR, ShareMode::kDenyAll, O_RDWR, ShareMode::kDenyAll, false},
        ShareCase{"WriterExcludesFullSharing", O_RDWR, ShareMode::kDenyAll, O_RDONLY, ShareMode::kDenyNone, false},
        ShareCase{"FullSharingExcludesWriter", O_RDONLY, ShareMode::kDenyNone, O_RDWR, ShareMode::kDenyAll, false},
        ShareCase{"FullSharingBesideReader", O_RDONLY, ShareMode::kDenyNone, O_RDONLY, ShareMode::kDenyWrite, true},
        ShareCase{"FullSharingBesideFullSharing", O_RDWR, ShareMode::kDenyNone, O_RDWR, ShareMode::kDenyNone, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShareFile, CreateThatTruncatesLeavesAHeldFileIntact) {
    TempDir dir;
    std::string file = dir / "held";
    for (ShareMode held : {ShareMode::kDenyWrite, ShareMode::kDenyNone, ShareMode::kDenyAll}) {
        WriteFile(file, "precious");
        Holder holder(file, Request(O_RDONLY, held));
        ASSERT_TRUE(holder.opened());
        // O_TRUNC given to the system's open would empty the file before a lock could be tried, so
        // the refused open must be shown to leave the bytes in place.
        EXPECT_EQ(TryOpen(file, Request(O_RDWR, ShareMode::kDenyAll, true, true)), EWOULDBLOCK);
        EXPECT_EQ(ReadFile(file), "precious");
    }
}

TEST(ShareFile, TruncatesOnceTheLockIsHeld) {
    TempDir dir;
    std::string file = dir / "f";
    WriteFile(file, "old contents");
    // Starts as true, so the false below must have been written by OpenShared.
    bool created = true;
    int fd = platform::OpenShared(file.c_str(), Request(O_RDWR, ShareMode::kDenyAll, true, true), &created);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(created);
    ::close(fd);
    EXPECT_EQ(ReadFile(file), "");
}

TEST(ShareFile, LockIsGoneWhenTheHolderIsKilled) {
    TempDir dir;
    std::string file = dir / "f";
    WriteFile(file, "x");
    Holder holder(file, Request(O_RDWR, ShareMode::kDenyAll));
    ASSERT_TRUE(holder.opened());
    ASSERT_EQ(TryOpen(file, Request(O_RDWR, ShareMode::kDenyAll)), EWOULDBLOCK);
    // Kill also waits for the child to end, so its descriptors are closed and the next open does
    // not race with the dying process.
    holder.Kill();
    EXPECT_EQ(TryOpen(file, Request(O_RDWR, ShareMode::kDenyAll)), 0);
}

// Another process renames a new file over the path between our open and our lock (it held
// the old file deny-all until then). The lock we get is on a file the path no longer names, so
// the open must start again and hand back the new file.
std::string g_replaceWith;

void ReplaceOnce(const char* native) {
    if (g_replaceWith.empty()) return;
    std::string temp = g_replaceWith;
    // Cleared so that a second call, when the open starts again, returns at the top. Otherwise
    // each retry could find yet another new file and never settle.
    g_replaceWith.clear();
    WriteFile(temp, "new");
    if (::rename(temp.c_str(), native) != 0) std::abort();
}

TEST(ShareFile, LockedFileIsTheOneThePathNames) {
    TempDir dir;
    std::string file = dir / "store.odb";
    for (bool create : {false, true}) {
        WriteFile(file, "old");
        g_replaceWith = dir / "next";
        platform::SetBeforeLockHook(ReplaceOnce);
        int fd = platform::OpenShared(file.c_str(), Request(O_RDWR, ShareMode::kDenyAll, create, create));
        // Unset before the first assertion, which on failure would leave the test with the hook
        // still in place for later ones.
        platform::SetBeforeLockHook(nullptr);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_TRUE(g_replaceWith.empty());
        struct stat locked {}, named {};
        // fstat follows the descriptor, stat the path. Had OpenShared kept its first descriptor,
        // locked would show the old file's inode and named that of the file ReplaceOnce moved in.
        ASSERT_EQ(::fstat(fd, &locked), 0);
        ASSERT_EQ(::stat(file.c_str(), &named), 0);
        EXPECT_EQ(locked.st_ino, named.st_ino) << create;
        ::close(fd);
        // Truncation, when asked, hit the file that is there now, and only once it was locked.
        EXPECT_EQ(ReadFile(file), create ? "" : "new") << create;
    }
}

TEST(ShareFile, CreateReportsANewFileAndExclusiveRefusesAnExistingOne) {
    TempDir dir;
    std::string file = dir / "new";
    bool created = false;
    OpenRequest create = Request(O_RDWR, ShareMode::kDenyAll, true);
    int fd = platform::OpenShared(file.c_str(), create, &created);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(created);
    ::close(fd);
    // The first descriptor is closed, so this refusal comes from the file's existence and not from
    // a lock. created is still true from the first call, and the failing one must reset it.
    create.exclusive = true;
    EXPECT_EQ(platform::OpenShared(file.c_str(), create, &created), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(created);
}

TEST(ShareFile, ReadOnlyCreateMakesAReadOnlyFile) {
    TempDir dir;
    std::string file = dir / "ro";
    OpenRequest r = Request(O_RDONLY, ShareMode::kDenyNone, true);
    r.permission = 0444;
    int fd = platform::OpenShared(file.c_str(), r);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The umask can clear permission bits but not add them, so this holds under any umask.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

struct PathCase {
    const char* name;
    std::string system;
    std::string native;
};

class NativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePathTest, ConvertsOnlySeparatorBackslashes) {
    EXPECT_EQ(platform::NativePath(GetParam().system.c_str()), GetParam().native);
}

// In SjisTrailByte, 0x95 is a lead byte and takes 0x5C with it unchanged; the next backslash
// stands alone and becomes a slash. 0xB1 is no lead byte, so the backslash after it is converted.
// A lead byte at the very end has no partner and is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Paths, NativePathTest,
    ::testing::Values(
        PathCase{"Slashes", "/srv/tva/data", "/srv/tva/data"},
        PathCase{"Backslashes", "\\srv\\tva\\data\\", "/srv/tva/data/"},
        // 0x95 0x5C is one character (a kanji) whose second byte is a backslash.
        PathCase{"SjisTrailByte", "/d/\x95\x5C\\x", "/d/\x95\x5C/x"},
        PathCase{"TrailByteAtEnd", "a\\\x83\x5C", "a/\x83\x5C"},
        PathCase{"HalfWidthKanaIsSingleByte", "\xB1\\b", "\xB1/b"},
        PathCase{"LeadByteAtEnd", "a\\\x81", "a/\x81"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShareFile, RenameReplacesAtomicallyOrKeepsTheTarget) {
    TempDir dir;
    std::string from = dir / "from", to = dir / "to";
    WriteFile(from, "new");
    WriteFile(to, "old");
    // The last argument decides about an existing target: true refuses it with EEXIST, false
    // replaces it.
    EXPECT_FALSE(platform::RenamePath(from.c_str(), to.c_str(), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(to), "old");
    EXPECT_EQ(ReadFile(from), "new");

    // A reader holding the old file keeps reading it whole while the name moves on.
    int reader = ::open(to.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(platform::RenamePath(from.c_str(), to.c_str(), false));
    EXPECT_EQ(ReadFile(to), "new");
    EXPECT_FALSE(fs::exists(from));
    char buf[8] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "old");
    ::close(reader);

    EXPECT_TRUE(platform::RenamePath(to.c_str(), from.c_str(), true));
    EXPECT_EQ(ReadFile(from), "new");
}

TEST(ShareFile, RemoveDirectoryContentsDoesNotFollowLinksOutOfTheTree) {
    TempDir dir;
    fs::create_directories(dir / "outside/deep");
    WriteFile(dir / "outside/keep.txt", "keep");
    WriteFile(dir / "outside/deep/keep2.txt", "keep");
    fs::create_directories(dir / "tree/sub/subsub");
    WriteFile(dir / "tree/a.txt", "a");
    WriteFile(dir / "tree/sub/b.txt", "b");
    WriteFile(dir / "tree/sub/subsub/c.txt", "c");
    // The links themselves must go, as the emptiness check shows, while what they point to stays.
    fs::create_directory_symlink(dir / "outside", dir / "tree/sub/linkdir");
    fs::create_symlink(dir / "outside/keep.txt", dir / "tree/linkfile");

    EXPECT_TRUE(platform::RemoveDirectoryContents((dir / "tree").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "tree"));
    EXPECT_TRUE(fs::is_empty(dir / "tree"));
    EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(dir / "outside/deep/keep2.txt"), "keep");

    // The folder itself given as a link is refused, and its target stays whole.
    fs::create_directory_symlink(dir / "outside", dir / "alias");
    // With the trailing slash the system's path lookup goes through the link, so testing the path
    // as given for being a link would see a plain folder.
    EXPECT_FALSE(platform::RemoveDirectoryContents((dir / "alias/").c_str()));
    EXPECT_TRUE(fs::exists(dir / "outside/deep/keep2.txt"));
}

TEST(ShareFile, AFolderIsNoFile) {
    TempDir dir;
    // The system itself lets a folder be opened with O_RDONLY, so for that access without create
    // EISDIR has to come from OpenShared.
    for (int access : {O_RDONLY, O_RDWR}) {
        EXPECT_EQ(TryOpen(dir.path(), Request(access, ShareMode::kDenyWrite)), EISDIR) << access;
        EXPECT_EQ(TryOpen(dir.path(), Request(access, ShareMode::kDenyNone, true)), EISDIR) << access;
    }
}

TEST(ShareFile, RemovePathDeletesFilesOnly) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    fs::create_directory(dir / "d");
    EXPECT_TRUE(platform::RemovePath((dir / "f").c_str()));
    EXPECT_FALSE(fs::exists(dir / "f"));
    // The folder is empty, so it is refused for being a folder, not for its contents; std::remove
    // would have deleted it.
    EXPECT_FALSE(platform::RemovePath((dir / "d").c_str()));
    EXPECT_FALSE(platform::RemovePath((dir / "missing").c_str()));
}
