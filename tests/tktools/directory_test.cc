// Paths and folders: directory names, normalisation, canonical and common paths, creation,
// removal and listing.
#include "tktools/directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/platform/test_files.h"

namespace {

// Copies by stored length instead of stopping at a NUL, so a string whose length and text disagree
// shows up in the comparison.
std::string PathOf(const HString& s) { return std::string(s.GetText(), s.GetLength()); }

// Keeps list order, so comparing the result with a vector checks the order as well as the
// contents; an empty list gives an empty vector.
std::vector<std::string> Items(const HStringList& list) {
    std::vector<std::string> out;
    // The loop has no step of its own: GetNext returns the element at pos and moves pos on, and a
    // null pos ends it.
    for (auto pos = list.GetHeadPosition(); pos;) out.push_back(PathOf(list.GetNext(pos)));
    return out;
}

// Gives an empty string when getcwd fails, for instance on a path that doesn't fit in the buffer;
// a later chdir to that empty string would then fail its assertion.
std::string Cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// Asks the system directly, so MakeDirectory and DeleteDirectory are checked independently of the
// library. A missing path gives false, and stat follows links, so a link to a directory counts as
// one.
bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary stream closes at the end of the statement, so the one-byte file is on disk when
// this returns. The parent directory must exist already.
void Touch(const std::string& p) { std::ofstream(p) << "x"; }

}  // namespace

// The path is cut at its last separator, and that separator goes too unless it is the root's:
// "D:/a/b.txt" gives "D:/a" but "D:/b.txt" gives "D:/". With no separator the result is 0.
TEST(Paths, DirectoryName) {
    struct {
        const char* path;
        int32_t result;
        const char* out;
    } cases[] = {
        {"D:/a/b.txt", 1, "D:/a"}, {"D:/b.txt", 1, "D:/"},   {"/b", 1, "/"},
        {"/srv/tva/data/", 1, "/srv/tva/data"}, {"a\\b\\c", 1, "a\\b"},
        {"/d/\x95\x5C", 1, "/d"},  // the kanji's second byte 0x5C is no separator
        {"\x95\x5C", 0, "kept"},   {"plain", 0, "kept"},
    };
    for (const auto& c : cases) {
        // The preset text shows whether a call that returns 0 left the output untouched.
        HString out("kept");
        EXPECT_EQ(GetDirectoryName(c.path, out), c.result) << c.path;
        EXPECT_EQ(PathOf(out), c.out) << c.path;
    }
}

// The result keeps its trailing separator and uses backslashes throughout. "cgi/db" loses "db" and
// is joined to the current directory, while a null path stands for the current directory itself.
TEST(Paths, AbsoluteDirectoryInTheSystemsForm) {
    ScratchDir dir;
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end; later tests would otherwise start in the scratch directory.
    std::string saved = Cwd();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // Read back from the system instead of taken from dir.path(), because getcwd returns a path
    // with links resolved and the two spellings may differ.
    std::string cwd = Cwd();
    std::string cwdSystem = cwd + "/";
    // The closing slash was added before this loop so that it is turned as well: "/t/x" becomes
    // "\t\x\".
    for (char& c : cwdSystem)
        if (c == '/') c = '\\';
    struct {
        const char* path;
        std::string out;
    } cases[] = {
        {"/srv/cgi/db", "\\srv\\cgi\\"},
        {"D:/srv/cgi/prog.exe", "D:\\srv\\cgi\\"},
        {"cgi/db", cwdSystem + "cgi\\"},
        {"./db", cwdSystem},
        {"db", cwdSystem},
        {nullptr, cwdSystem},
    };
    for (const auto& c : cases) {
        HString out("old");
        EXPECT_EQ(GetAbsoluteDirectory(c.path, out), 1);
        EXPECT_EQ(PathOf(out), c.out) << (c.path ? c.path : "null");
    }
    // Must come before dir goes out of scope, so the process isn't still standing in the scratch
    // directory at that point.
    ASSERT_EQ(::chdir(saved.c_str()), 0);
}

// One path with what both functions must make of it. The root is a component of its own in parts,
// and canonical is ignored when result is 0.
struct NormalCase {
    // Becomes the last part of the generated test name, so it must be unique in the suite and hold
    // just letters, digits or underscores.
    const char* name;
    const char* path;
    int32_t result;
    std::vector<std::string> parts;
    std::string canonical;
};

class NormalizeTest : public ::testing::TestWithParam<NormalCase> {};

// Runs the splitting and the joining function on the same row, so the two can't drift apart. On
// failure they differ: the list must be empty, while the string keeps its earlier value.
TEST_P(NormalizeTest, ComponentsAndCanonicalForm) {
    const NormalCase& c = GetParam();
    HStringList list;
    EXPECT_EQ(NormalizePath(c.path, list), c.result);
    EXPECT_EQ(Items(list), c.parts);
    HString out("kept");
    EXPECT_EQ(GetCanonicalPath(c.path, out), c.result);
    EXPECT_EQ(PathOf(out), c.result ? c.canonical : "kept");
}

// "D:/a/../b/./c" collects D: and a, drops a at "..", skips "." and ends as D:, b, c. The root
// can't be dropped, so "D:/../a" fails even though it goes down again afterwards. A "/" root is
// joined without a second slash.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalizeTest,
    ::testing::Values(
        NormalCase{"DriveDotsResolved", "D:/a/../b/./c", 1, {"D:", "b", "c"}, "D:/b/c"},
        NormalCase{"DriveBackslashes", "D:\\a\\\\b\\", 1, {"D:", "a", "b"}, "D:/a/b"},
        NormalCase{"BareDrive", "D:/", 1, {"D:"}, "D:/"},
        NormalCase{"AboveTheDrive", "D:/..", 0, {}, ""},
        NormalCase{"AboveTheDriveThenDown", "D:/../a", 0, {}, ""},
        NormalCase{"LinuxRoot", "/srv//tva/./data/../file", 1, {"/", "srv", "tva", "file"}, "/srv/tva/file"},
        NormalCase{"LinuxBackslashRoot", "\\srv\\tva", 1, {"/", "srv", "tva"}, "/srv/tva"},
        NormalCase{"RootAlone", "/", 1, {"/"}, "/"},
        NormalCase{"AboveTheRoot", "/a/../..", 0, {}, ""},
        NormalCase{"SjisTrailByteStays", "/x/\x95\x5C/y", 1, {"/", "x", "\x95\x5C", "y"}, "/x/\x95\x5C/y"},
        NormalCase{"Empty", "", 0, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, RelativePathsStartAtTheCurrentDirectory) {
    ScratchDir dir;
    std::string saved = Cwd();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    HString out;
    // Neither a nor b is created here, so the ".." has to be resolved on the text of the path and
    // not by asking the file system.
    EXPECT_EQ(GetCanonicalPath("a/../b", out), 1);
    EXPECT_EQ(PathOf(out), Cwd() + "/b");
    ASSERT_EQ(::chdir(saved.c_str()), 0);
}

// Unlike NormalizePath, a leading separator yields no root component, and both kinds of slash
// split. The stale entry shows that the list is emptied before it is filled.
TEST(Paths, SplitSkipsEmptyComponents) {
    HStringList list;
    list.AddTail("stale");
    EXPECT_EQ(SplitPath("//a\\b//c/", list), 1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
    // The list still holds a, b and c from the call before, so this shows that an empty path
    // clears it even though the result is 0.
    EXPECT_EQ(SplitPath("", list), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

// Result 0 means the same path, 1 that they part, 2 that the first contains the second, 3 the
// reverse, and -1 a failure. Paths are normalised first and compared without regard to case;
// "d:/A/x" with "D:/a/y" gives "d:/A", in the first path's spelling.
TEST(Paths, CommonPath) {
    struct {
        const char* a;
        const char* b;
        int32_t result;
        const char* out;
    } cases[] = {
        {"D:/a/b", "D:/a/b/c", 2, "D:/a/b"},
        {"D:/a/b/c", "D:/a/b", 3, "D:/a/b"},
        {"d:/A/x", "D:/a/y", 1, "d:/A"},
        {"C:/a", "D:/a", 1, ""},
        {"D:/a/./b", "D:\\a\\b", 0, "D:/a/b"},
        {"/srv/tva", "/srv/tva/data", 2, "/srv/tva"},
        {"/srv/a", "D:/srv/a", 1, ""},
        {"/srv", "srv", -1, ""},
        {"D:/..", "D:/a", -1, ""},
    };
    for (const auto& c : cases) {
        HString out;
        EXPECT_EQ(GetCommonPath(c.a, c.b, out), c.result) << c.a << " " << c.b;
        EXPECT_EQ(PathOf(out), c.out) << c.a << " " << c.b;
    }
}

// Surrounding white space goes, runs of either slash become one backslash and a closing separator
// is dropped. No exception is made for a drive root, so "C:\" becomes "C:", unlike the canonical
// form, which keeps "D:/".
TEST(Paths, NormalizeWindowsPath) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" D:/data//files/ ", "D:\\data\\files"},
        {"\t\\\\\\\\srv\\\\x\r\n", "\\srv\\x"},
        {"C:\\", "C:"},
        {"   ", ""},
        {"\x95\x5C/", "\x95\x5C"},  // a trailing second byte 0x5C is no separator
    };
    for (const Case& c : cases) {
        // The function rewrites its argument, so each row works on its own copy.
        HString path(c.in);
        NormalizeWindowsPath(path);
        EXPECT_STREQ(path.GetText(), c.out) << c.in;
    }
}

// Two dots in a row are refused anywhere, even inside "a..b", while a single dot is refused just
// when it is the whole name. Control bytes, 0x7F and double-byte characters are refused too;
// spaces pass.
TEST(Paths, SafeFileNames) {
    struct {
        const char* name;
        int32_t safe;
    } cases[] = {{"a.b", 1},       {"log20240101.csv", 1}, {"a..b", 0}, {"..", 0},   {".", 0},
                 {"a/b", 0},       {"a\\b", 0},            {"a\tb", 0}, {"a\x7F", 0}, {"\x82\xA0", 0},
                 {"with space", 1}, {"", 0},               {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << (c.name ? c.name : "null");
}

TEST(Directories, MakeCreatesEveryLevelOrNone) {
    ScratchDir dir;
    std::string deep = dir / "l1/l2/l3";
    // With 0 as second argument only the last level may be made, and l1/l2 doesn't exist yet; with
    // 1 the missing parents are made as well.
    EXPECT_EQ(MakeDirectory(deep.c_str(), 0), 0);
    EXPECT_EQ(MakeDirectory(deep.c_str(), 1), 1);
    EXPECT_TRUE(IsDir(deep));
    EXPECT_EQ(MakeDirectory((deep + "/").c_str(), 1), 1);  // exists already
    EXPECT_EQ(MakeDirectory("", 1), 0);

    // A name too long for the file system fails the third level: the first goes again.
    std::string tooLong(300, 'n');
    // Linux file systems commonly allow 255 bytes in a name, so 300 fails after m1 and m2 have
    // been made, and both must be removed again.
    EXPECT_EQ(MakeDirectory((dir / "m1/m2/" + tooLong).c_str(), 1), 0);
    EXPECT_FALSE(IsDir(dir / "m1"));
    // The same when a missing parent fails.
    EXPECT_EQ(MakeDirectory((dir / "p1/" + tooLong + "/p3").c_str(), 1), 0);
    EXPECT_FALSE(IsDir(dir / "p1"));
    // A file in the way of a parent.
    Touch(dir / "file");
    // A regular file can't hold entries, so the parent "sub" can't be made.
    EXPECT_EQ(MakeDirectory((dir / "file/sub/x").c_str(), 1), 0);
    EXPECT_EQ(IsDirectory((dir / "file").c_str()), 0);
    EXPECT_EQ(IsDirectory(dir.path().c_str()), 1);
}

TEST(Directories, DeleteRecursivelyWithoutFollowingLinks) {
    ScratchDir dir;
    ASSERT_EQ(MakeDirectory((dir / "tree/a/b").c_str(), 1), 1);
    ASSERT_EQ(MakeDirectory((dir / "outside").c_str(), 0), 1);
    Touch(dir / "outside/keep");
    Touch(dir / "tree/f1");
    Touch(dir / "tree/a/b/f2");
    // The link sits inside the tree but points out of it. Deletion has to remove the link itself;
    // entering it would destroy outside/keep, which is checked below.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);

    EXPECT_EQ(DeleteDirectory((dir / "tree").c_str(), 0), 0);  // not empty
    EXPECT_EQ(DeleteDirectoryContents((dir / "tree/").c_str()), 1);
    EXPECT_TRUE(IsDir(dir / "tree"));
    // Plain rmdir succeeds only on an empty directory, so this also proves that the link and the
    // nested levels are gone.
    EXPECT_EQ(::rmdir((dir / "tree").c_str()), 0);  // it was left empty
    EXPECT_TRUE(IsDir(dir / "outside"));
    EXPECT_EQ(::access((dir / "outside/keep").c_str(), F_OK), 0);

    ASSERT_EQ(MakeDirectory((dir / "tree2/x").c_str(), 1), 1);
    Touch(dir / "tree2/x/y");
    EXPECT_EQ(DeleteDirectory((dir / "tree2").c_str(), 1), 1);
    EXPECT_FALSE(IsDir(dir / "tree2"));
    EXPECT_EQ(DeleteDirectoryContents(""), 0);
    EXPECT_EQ(DeleteDirectoryContents((dir / "missing").c_str()), 0);
}

namespace {

// What Record collects: paths and kinds grow together, so the same index means the same entry. A
// stopAfter of -1 matches no size, so nothing is stopped by default.
struct Seen {
    std::vector<std::string> paths;
    std::vector<int32_t> kinds;
    int32_t stopAfter = -1;
};

// The data pointer must be the Seen given to EnumerateDirectory. The entry is stored before the
// count is compared, so stopAfter 1 records the first entry and then returns 0 to stop.
int32_t Record(const char* path, int32_t kind, void* data) {
    auto* seen = static_cast<Seen*>(data);
    seen->paths.push_back(path);
    seen->kinds.push_back(kind);
    return static_cast<int32_t>(seen->paths.size()) == seen->stopAfter ? 0 : 1;
}

// The object form of the callback. It returns nonzero up to the 99th entry, far more than the
// fixture holds, so it doesn't cut a listing short.
class Counter : public HDirectoryCallbackTarget {
public:
    int32_t OnDirectoryEntry(const char*, int32_t) override { return ++count < 100; }
    int count = 0;
};

}  // namespace

class EnumerateTest : public ::testing::Test {
protected:
    // Runs anew before each test of the fixture. The files are made out of name order so that
    // sorted results can't come from creation order, and sub/inner shows whether a listing
    // descends.
    void SetUp() override {
        Touch(dir_ / "b.txt");
        Touch(dir_ / "a.TXT");
        Touch(dir_ / "c.log");
        ASSERT_EQ(MakeDirectory((dir_ / "sub").c_str(), 0), 1);
        Touch(dir_ / "sub/inner");
    }
    ScratchDir dir_;
};

// Results come in name order, prefixed with the directory as given. A directory without a mask
// lists its own entries and doesn't descend, and "*.txt" finds "a.TXT" because case is ignored.
TEST_F(EnumerateTest, PatternsFlagsAndStops) {
    const std::string d = dir_.path();
    struct {
        std::string pattern;
        int32_t flags;
        std::vector<std::string> paths;
    } cases[] = {
        {d, kListBoth, {d + "/a.TXT", d + "/b.txt", d + "/c.log", d + "/sub"}},
        {d + "/", kListBoth, {d + "/a.TXT", d + "/b.txt", d + "/c.log", d + "/sub"}},
        {d, kListFiles, {d + "/a.TXT", d + "/b.txt", d + "/c.log"}},
        {d, kListDirectories, {d + "/sub"}},
        {d + "/*.txt", kListBoth, {d + "/a.TXT", d + "/b.txt"}},
        {d + "/*.*", kListFiles, {d + "/a.TXT", d + "/b.txt", d + "/c.log"}},
        {d + "/sub", kListBoth, {d + "/sub/inner"}},
    };
    std::string before = Cwd();
    for (const auto& c : cases) {
        Seen seen;
        EXPECT_EQ(EnumerateDirectory(c.pattern.c_str(), c.flags, Record, &seen), 1) << c.pattern;
        EXPECT_EQ(seen.paths, c.paths) << c.pattern;
    }
    Seen kinds;
    EnumerateDirectory(d.c_str(), kListBoth, Record, &kinds);
    // Kind 1 is a file and 2 a directory, in the same order as the paths.
    EXPECT_EQ(kinds.kinds, (std::vector<int32_t>{1, 1, 1, 2}));

    Seen stop;
    stop.stopAfter = 1;
    EXPECT_EQ(EnumerateDirectory(d.c_str(), kListBoth, Record, &stop), 0);
    EXPECT_EQ(stop.paths.size(), 1u);
    // stop already holds one path, so Record would now return 1. The 0 here and for the missing
    // directory therefore comes from the enumeration itself, not from a stop.
    EXPECT_EQ(EnumerateDirectory(d.c_str(), 0, Record, &stop), 0);
    EXPECT_EQ(EnumerateDirectory(d.c_str(), kListBoth, nullptr, nullptr), 0);
    EXPECT_EQ(EnumerateDirectory((d + "/missing").c_str(), kListBoth, Record, &stop), 0);
    EXPECT_EQ(Cwd(), before);

    Counter counter;
    EXPECT_EQ(EnumerateDirectory(d.c_str(), kListBoth, &counter), 1);
    EXPECT_EQ(counter.count, 4);
}

// '*' and '?' are the only wildcards ('*' makes a mask, '?' alone does not); '?' takes a
// double-byte character whole.
TEST(Enumerate, MasksKnowOnlyStarAndQuestionMark) {
    ScratchDir dir;
    for (const char* name : {"x[1].txt", "x1.txt", "ab.txt", "\x95\x5C.txt", "\x95\x5Cz.txt"}) Touch(dir / name);
    const std::string d = dir.path();
    struct {
        const char* mask;
        std::vector<std::string> names;
    } cases[] = {
        {"x[1]*", {"x[1].txt"}},
        {"X1.*", {"x1.txt"}},
        {"?.txt*", {"\x95\x5C.txt"}},
        {"??.txt*", {"ab.txt", "x1.txt", "\x95\x5Cz.txt"}},
        {"?z.*", {"\x95\x5Cz.txt"}},
        {"\x95\x5C*", {"\x95\x5C.txt", "\x95\x5Cz.txt"}},
        {"*1*.t?t", {"x1.txt", "x[1].txt"}},
        {"*.log", {}},
    };
    for (const auto& c : cases) {
        HStringList list;
        // A mask that matches nothing, such as "*.log", is still a success with an empty list.
        EXPECT_EQ(ListDirectory((d + "/" + c.mask).c_str(), &list, kListFiles), 1) << c.mask;
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(d + "/" + name);
        EXPECT_EQ(Items(list), expected) << c.mask;
    }
}

// A null pattern and "." give bare names, while a named directory stays in front as written: "sub"
// gives "sub/inner" and ".." gives "../sub".
TEST_F(EnumerateTest, RelativePatternsAndLists) {
    std::string saved = Cwd();
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    struct {
        const char* pattern;
        std::vector<std::string> paths;
    } cases[] = {
        {nullptr, {"a.TXT", "b.txt", "c.log", "sub"}},
        {".", {"a.TXT", "b.txt", "c.log", "sub"}},
        {"*.log", {"c.log"}},
        {"sub", {"sub/inner"}},
    };
    for (const auto& c : cases) {
        HStringList list;
        EXPECT_EQ(ListDirectory(c.pattern, &list, kListBoth), 1);
        EXPECT_EQ(Items(list), c.paths) << (c.pattern ? c.pattern : "null");
    }
    // From inside sub, ".." is the fixture's directory, whose one subdirectory is sub itself.
    ASSERT_EQ(::chdir((dir_ / "sub").c_str()), 0);
    HStringList up;
    EXPECT_EQ(ListDirectory("..", &up, kListDirectories), 1);
    EXPECT_EQ(Items(up), (std::vector<std::string>{"../sub"}));
    EXPECT_EQ(ListDirectory("..", nullptr, kListBoth), 0);
    ASSERT_EQ(::chdir(saved.c_str()), 0);
}
