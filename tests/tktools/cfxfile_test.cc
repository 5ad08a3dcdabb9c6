// Files: open flags and share modes between processes, typed values, line reading, names,
// the file cursor, temporary files and the copy, rename and remove functions.
#include "tktools/cfxfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/platform/test_files.h"

namespace {

// Uses the stored length instead of stopping at the first NUL, so strings with NUL bytes inside
// compare in full.
std::string Str(const HString& s) { return std::string(s.GetText(), s.GetLength()); }

// Opens in this process and reports the status cause (0 on success).
int32_t CauseOfOpen(const std::string& path, int32_t flags) {
    // The file is local, so a successful open is closed again on return and leaves no lock for the
    // next attempt. A failed open must report a nonzero cause, or it would look like success to
    // the caller.
    HFile file;
    HFileException status;
    if (file.Open(path.c_str(), flags, &status)) return 0;
    EXPECT_NE(status.GetCause(), 0);
    return status.GetCause();
}

// Changes the working directory for the whole process and restores it at scope end. Declare it
// after the ScratchDir it points into: destruction runs in reverse, so the process has left the
// folder before the ScratchDir goes. A failed change aborts, since later relative paths would
// resolve in the wrong place.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& dir) {
        char buf[4096];
        saved_ = ::getcwd(buf, sizeof buf);
        if (::chdir(dir.c_str()) != 0) std::abort();
    }
    ~CurrentDirectory() {
        if (::chdir(saved_.c_str()) != 0) std::abort();
    }

private:
    std::string saved_;
};

}  // namespace

// One pair of opens: held is used by the child process that keeps the file open, second by this
// process while the child still holds it.
struct FlagCase {
    const char* name;
    int32_t held;
    int32_t second;
    int32_t cause;  // 0: the second open succeeds
};

class OpenFlagsBetweenProcesses : public ::testing::TestWithParam<FlagCase> {};

TEST_P(OpenFlagsBetweenProcesses, SecondOpenSucceedsOrIsASharingViolation) {
    const FlagCase& c = GetParam();
    ScratchDir dir;
    std::string path = dir / "store.odb";
    WriteFile(path, "stored bytes");
    ChildHolder holder([&] {
        static HFile file;  // stays open in the child until it is killed
        HFileException status;
        return file.Open(path.c_str(), c.held, &status) != 0;
    });
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(CauseOfOpen(path, c.second), c.cause);
    EXPECT_EQ(ReadFile(path), "stored bytes");  // no open truncated a file another process holds
}

// Conflicts are checked in both orders, because the sharing of the holder and that of the newcomer
// both count: a second open that shares fully is still refused while a writer holds the file. In
// the truncating cases the bytes must survive, so the refusal has to come before the truncation.
// The last pair reports denied access and not a sharing violation.
INSTANTIATE_TEST_SUITE_P(
    Flags, OpenFlagsBetweenProcesses,
    ::testing::Values(
        FlagCase{"TwoReaders", 0x8021, 0x8021, 0},
        FlagCase{"WriterThenReader", 0x8013, 0x8021, kFileCauseSharingViolation},
        FlagCase{"ReaderThenWriter", 0x8021, 0x8013, kFileCauseSharingViolation},
        FlagCase{"WriterThenWriter", 0x8013, 0x8013, kFileCauseSharingViolation},
        FlagCase{"WriterThenFullSharingRead", 0x8013, 0x8001, kFileCauseSharingViolation},
        FlagCase{"FullSharingThenWriter", 0x8001, 0x8013, kFileCauseSharingViolation},
        FlagCase{"ReaderThenFullSharingRead", 0x8021, 0x8001, 0},
        FlagCase{"FullSharingReadAndWrite", 0x8003, 0x8003, 0},
        FlagCase{"ReadDenyAllThenReader", 0x8011, 0x8021, kFileCauseSharingViolation},
        FlagCase{"ReaderThenDenyAllTruncate", 0x8021, 0x9013, kFileCauseSharingViolation},
        FlagCase{"ReaderThenDenyAllWriteTruncate", 0x8021, 0x9012, kFileCauseSharingViolation},
        FlagCase{"FullSharingThenDenyAllTruncate", 0x8001, 0x9013, kFileCauseSharingViolation},
        FlagCase{"WriterThenCopyTarget", 0x8013, 0x9002, kFileCauseSharingViolation},
        FlagCase{"NewStoreOverExisting", 0x8021, 0x29013, kFileCauseAccessDenied}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HFile, LockIsGoneWhenTheHolderIsKilled) {
    ScratchDir dir;
    std::string path = dir / "store.odb";
    WriteFile(path, "x");
    ChildHolder holder([&] {
        static HFile file;
        return file.Open(path.c_str(), 0x8013, nullptr) != 0;
    });
    ASSERT_TRUE(holder.opened());
    // Confirms that the lock is in force while the child lives. Without this the successful open
    // after the kill would prove nothing.
    EXPECT_EQ(CauseOfOpen(path, 0x8013), kFileCauseSharingViolation);
    holder.Kill();
    EXPECT_EQ(CauseOfOpen(path, 0x8013), 0);
}

TEST(HFile, OpenFailuresLeaveTheFileClosedWithTheirCause) {
    ScratchDir dir;
    std::string path = dir / "f";
    WriteFile(path, "abc");
    HFile file;
    // 99 stands for a cause left over from before, so a call that forgets to set the status is
    // noticed.
    HFileException status(99);
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, &status));
    EXPECT_EQ(Str(file.GetPath()), path);
    // Opening an object that is already open fails with 0 but reports no cause, so callers have to
    // look at the return value and not at the cause alone. The flags given here are not applied to
    // the file already held.
    EXPECT_EQ(file.Open((dir / "other").c_str(), 0x9013, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNone);
    EXPECT_EQ(Str(file.GetPath()), path);  // the open file is untouched
    file.Close();

    struct {
        std::string path;
        int32_t flags;
        int32_t cause;
    } cases[] = {
        {"", 0x8001, kFileCauseBadPath},
        {dir / "missing", 0x8001, kFileCauseNotFound},
        {dir / "no/such/folder", 0x9013, kFileCauseBadPath},
        {dir.path(), 0x8003, kFileCauseAccessDenied},  // a folder cannot be written
        {dir.path(), 0x8001, kFileCauseAccessDenied},  // nor read as a file
        {dir.path(), 0x8021, kFileCauseAccessDenied},
    };
    for (const auto& c : cases) {
        status.SetCause(99);
        EXPECT_EQ(file.Open(c.path.c_str(), c.flags, &status), 0) << c.path;
        EXPECT_EQ(status.GetCause(), c.cause) << c.path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(file.GetPath().IsEmpty());
    }
    // Too short to be made absolute: the open fails on an empty path even when the file exists.
    CurrentDirectory cwd(dir.path());
    WriteFile(dir / "a", "x");
    EXPECT_EQ(file.Open("a", 0x8001, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNotFound);
    EXPECT_TRUE(file.GetPath().IsEmpty());
}

// The join adds one separator, and none after the root: / with data/x.odb gives /data/x.odb. Paths
// that already count as absolute are returned unchanged, backslashes and drive letters included.
TEST(HFile, FullPathJoinsTheCurrentDirectory) {
    ScratchDir dir;
    ::mkdir((dir / "srv").c_str(), 0777);
    struct {
        std::string cwd;
        const char* path;
        std::string expected;
    } cases[] = {
        {dir / "srv", "data/x.odb", dir / "srv/data/x.odb"},
        {"/", "data/x.odb", "/data/x.odb"},
        {dir / "srv", "\\data", "\\data"},  // a leading separator is the Linux root
        {dir / "srv", "/abs/x", "/abs/x"},
        {dir / "srv", "D:\\srv\\x", "D:\\srv\\x"},
    };
    for (const auto& c : cases) {
        CurrentDirectory cwd(c.cwd);
        HString out;
        EXPECT_EQ(GetFullPath(c.path, out), 1);
        EXPECT_EQ(Str(out), c.expected) << c.path;
    }
    // A one-character path is refused with 0, and the output keeps its former text, so it must not
    // be read as a result after a failure.
    HString out("kept");
    EXPECT_EQ(GetFullPath("a", out), 0);
    EXPECT_EQ(Str(out), "kept");
}

TEST(HFile, TypedValuesInBothByteOrders) {
    ScratchDir dir;
    std::string path = dir / "typed";
    WriteFile(path, std::string("\x00\x00\x01\x02", 4));
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    // Order 0 reads the most significant byte first and 1 the least significant first. The bytes
    // 00 00 01 02 are thus 0x00000102 = 258 or 0x02010000 = 33619968.
    EXPECT_EQ(file.ReadInt32(0), 258);
    file.SeekToBegin();
    EXPECT_EQ(file.ReadInt32(1), 33619968);
    file.SeekToBegin();
    EXPECT_EQ(file.ReadInt16(0), 0);
    EXPECT_EQ(file.ReadInt16(0), 0x0102);
    file.Close();

    ASSERT_TRUE(file.Open(path.c_str(), 0x9013, nullptr));
    file.WriteInt16(-2, 0);
    file.WriteInt32(0x01020304, 1);
    file.WriteUInt32(0xFFFFFFFEu, 0);
    file.WriteDouble(1.5, 0);
    file.WriteDouble(-2.25, 1);
    file.Close();
    // The values follow each other without padding: 2 + 4 + 4 + 8 + 8 = 26 bytes. 1.5 is 3F F8 and
    // six zeros with order 0; -2.25 is C0 02 and six zeros, stored reversed with order 1.
    EXPECT_EQ(ReadFile(path), std::string("\xFF\xFE"
                                          "\x04\x03\x02\x01"
                                          "\xFF\xFF\xFF\xFE"
                                          "\x3F\xF8\x00\x00\x00\x00\x00\x00"
                                          "\x00\x00\x00\x00\x00\x00\x02\xC0",
                                          26));
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    EXPECT_EQ(file.ReadInt16(0), -2);
    EXPECT_EQ(file.ReadInt32(1), 0x01020304);
    EXPECT_EQ(file.ReadUInt32(0), 0xFFFFFFFEu);
    EXPECT_EQ(file.ReadDouble(0), 1.5);
    EXPECT_EQ(file.ReadDouble(1), -2.25);
}

TEST(HFile, TypedReadCutShortIsAnErrorNotZeros) {
    ScratchDir dir;
    std::string path = dir / "short";
    WriteFile(path, std::string("\x01\x02\x03", 3));
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    try {
        file.ReadInt32(0);
        FAIL() << "a 3-byte file gave a 4-byte value";
    } catch (const HFileException& e) {
        EXPECT_EQ(e.GetCause(), kFileCauseEndOfFile);
        EXPECT_STREQ(e.GetSourceFile(), "cfxfile");
    }
    // Starts over after the failed read. Two of the three bytes make one 16-bit value, and the
    // single byte left is too few for either of the reads that follow.
    file.SeekToBegin();
    EXPECT_EQ(file.ReadInt16(0), 0x0102);
    EXPECT_THROW(file.ReadInt16(0), HFileException);
    EXPECT_THROW(file.ReadDouble(0), HFileException);
}

// Reads at a position: what lies there (less at the end), and the file's own position untouched
// for the reads that follow.
TEST(HFile, ReadAtLeavesThePositionAlone) {
    ScratchDir dir;
    std::string path = dir / "positions";
    WriteFile(path, "0123456789");
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8021, nullptr));
    // Position 3 is neither a start nor an end of the reads in the table, so a ReadAt that moved
    // the file position would be noticed. Reads at or beyond the end (10 and 25) return 0 bytes
    // without raising; a negative position raises.
    file.Seek(3, 0);
    struct {
        int64_t position;
        uint32_t count;
        std::string read;
    } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {25, 4, ""}, {2, 0, ""}};
    for (const auto& c : cases) {
        char buf[8] = {};
        uint32_t got = file.ReadAt(c.position, buf, c.count);
        EXPECT_EQ(std::string(buf, got), c.read) << c.position;
        EXPECT_EQ(file.GetPosition(), 3) << c.position;
    }
    char next[2];
    ASSERT_EQ(file.Read(next, 2), 2u);
    EXPECT_EQ(std::string(next, 2), "34");
    try {
        file.ReadAt(-1, next, 1);
        ADD_FAILURE() << "a negative position was read";
    } catch (const HFileException& e) {
        EXPECT_EQ(e.GetCause(), kFileCauseBadSeek);
    }
}

TEST(HFile, OperationsOnAClosedFileRaiseInvalidFile) {
    HFile file;
    char buf[4];
    // Each operation reports a line of its own, so the table also tells which check raised. If
    // Duplicate did return a copy, the delete would free it.
    struct {
        const char* name;
        std::function<void()> call;
        int32_t line;
    } cases[] = {
        {"Read", [&] { file.Read(buf, 4); }, 554},
        {"ReadAt", [&] { file.ReadAt(0, buf, 4); }, 558},
        {"Write", [&] { file.Write(buf, 4); }, 564},
        {"Seek", [&] { file.Seek(0, 0); }, 529},
        {"GetLength", [&] { file.GetLength(); }, 505},
        {"GetPosition", [&] { file.GetPosition(); }, 517},
        {"SetLength", [&] { file.SetLength(0); }, 541},
        {"Duplicate", [&] { delete file.Duplicate(); }, 476},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not raise";
        } catch (const HFileException& e) {
            EXPECT_EQ(e.GetCause(), kFileCauseInvalidFile) << c.name;
            EXPECT_EQ(e.GetLine(), c.line) << c.name;
        }
    }
    // Close and Flush are the exceptions: on a file that was not opened they succeed quietly.
    EXPECT_NO_THROW(file.Close());
    EXPECT_EQ(file.Flush(), 1);
}

TEST(HFile, ReadOnlyCreateMakesAReadOnlyFile) {
    ScratchDir dir;
    std::string path = dir / "ro";
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), OpenCreate | OpenRead | OpenBinary, nullptr));
    file.Close();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others. A usual umask of 022 clears the last
    // two anyway, so the owner's bit is the telling one.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(HFile, LengthsAndPositionsBeyondFourGigabytes) {
    ScratchDir dir;
    std::string path = dir / "big";
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x9013, nullptr));
    // The value is 5368709127. Cut to 32 bits it would be 1073741831, so a narrow type anywhere in
    // the length or seek calls would show. Seeking back 7 from the end lands exactly on 5 GiB,
    // where the number is written and read again.
    const int64_t big = (int64_t{5} << 30) + 7;  // sparse: no disk space used
    EXPECT_EQ(file.SetLength(big), 0);
    EXPECT_EQ(file.GetLength(), big);
    EXPECT_EQ(file.SeekToEnd(), big);
    EXPECT_EQ(file.Seek(-7, 1), int64_t{5} << 30);
    file.WriteInt32(42, 1);
    EXPECT_EQ(file.GetPosition(), (int64_t{5} << 30) + 4);
    file.Seek(int64_t{5} << 30, 0);
    EXPECT_EQ(file.ReadInt32(1), 42);
}

TEST(HFile, SeekBeforeTheStartIsABadSeek) {
    ScratchDir dir;
    std::string path = dir / "f";
    WriteFile(path, "abc");
    HFile file;
    HStdioFile stdio;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    ASSERT_TRUE(stdio.Open(path.c_str(), 0x8001, nullptr));
    // Origin 0 counts from the start, 1 from the current position and 2 from the end, so -4 from
    // the end of three bytes is position -1. Calling through HFile* reaches the override in
    // HStdioFile, which raises from its own line.
    struct {
        HFile* file;
        int64_t offset;
        int32_t origin;
        int32_t line;
    } cases[] = {{&file, -1, 0, 533}, {&file, -4, 2, 533}, {&stdio, -1, 0, 1078}, {&stdio, -4, 2, 1078}};
    for (const auto& c : cases) {
        // Standing at 1 first makes an unchanged position distinct from one reset to 0.
        c.file->Seek(1, 0);
        try {
            c.file->Seek(c.offset, c.origin);
            ADD_FAILURE() << c.line << " " << c.offset << " did not raise";
        } catch (const HFileException& e) {
            EXPECT_EQ(e.GetCause(), kFileCauseBadSeek) << c.line;
            EXPECT_EQ(e.GetLine(), c.line);
        }
        EXPECT_EQ(c.file->Seek(0, 1), 1) << c.line;  // the position is where it was
    }
}

// Exposes the descriptor so that a failing close can be staged.
class FragileFile : public HFile {
public:
    // Closes the descriptor without telling the object, which still counts itself open, so its own
    // close fails. No other file may be opened in between: the system could hand out the same
    // number again, and the close would then hit that file.
    void PullDescriptor() { ::close(m_fd); }
};

TEST(HFile, FailedCloseIsReportedByCloseAndSwallowedByTheDestructor) {
    ScratchDir dir;
    std::string path = dir / "f";
    {
        FragileFile file;
        ASSERT_TRUE(file.Open(path.c_str(), 0x9013, nullptr));
        file.PullDescriptor();
        // The error reaches the caller, yet the object is closed afterwards, so a failed Close is
        // not to be repeated.
        EXPECT_THROW(file.Close(), HFileException);
        EXPECT_FALSE(file.IsOpen());
    }
    {
        // Allocated with new so that the destructor runs inside the checked statement. There the
        // same failure must not get out.
        auto* file = new FragileFile;
        ASSERT_TRUE(file->Open(path.c_str(), 0x9013, nullptr));
        file->PullDescriptor();
        EXPECT_NO_THROW(delete file);
    }
}

TEST(HFile, DuplicateSharesTheDescriptorAndPath) {
    ScratchDir dir;
    std::string path = dir / "f";
    WriteFile(path, "abcdef");
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8021, nullptr));
    file.Seek(2, 0);
    std::unique_ptr<HFile> copy(file.Duplicate());
    EXPECT_EQ(Str(copy->GetPath()), path);
    // The duplicate stands at 2, where the original was moved, and not at the start.
    EXPECT_EQ(copy->GetPosition(), 2);
    file.Close();
    // The lock stays with the duplicate until it closes too.
    EXPECT_EQ(CauseOfOpen(path, 0x8013), kFileCauseSharingViolation);
    copy->Close();
    EXPECT_EQ(CauseOfOpen(path, 0x8013), 0);
}

// A stamp taken for later writes tells the file as it was left from one written since, however
// soon after: by the same descriptor, by another open (as another process would), with the same
// bytes, or by another file renamed into its place. A file system whose times are too coarse
// gives no stamp at all.
TEST(HFile, AStampForLaterWritesDiffersAfterAnyWriteOrReplacement) {
    ScratchDir dir;
    const std::string path = dir / "stamped";
    WriteFile(path, "abcdef");
    enum class Write { kNone, kSameDescriptor, kAnotherOpen, kRenamedOver };
    int stamped = 0;
    for (int round = 0; round < 5; ++round) {
        for (Write write : {Write::kNone, Write::kSameDescriptor, Write::kAnotherOpen, Write::kRenamedOver}) {
            SCOPED_TRACE(static_cast<int>(write));
            HFile file;
            ASSERT_TRUE(file.Open(path.c_str(), 0x8002, nullptr));
            HFileStamp stamp, now;
            // No stamp means that this round has nothing to compare. The count of stamps taken
            // decides at the end whether the test checked something or has to be skipped.
            if (!file.StampForLaterWrites(stamp)) continue;
            ++stamped;
            switch (write) {
            case Write::kNone: break;
            // Writing the a that is already there keeps contents and length the same, so a
            // comparison of bytes or sizes could not tell that a write took place.
            case Write::kSameDescriptor: file.WriteAt(0, "a", 1); break;
            case Write::kAnotherOpen: {
                file.Close();
                HFile other;
                ASSERT_TRUE(other.Open(path.c_str(), 0x8002, nullptr));
                other.WriteAt(0, "a", 1);
                other.Close();
                ASSERT_TRUE(file.Open(path.c_str(), 0x8002, nullptr));
                break;
            }
            case Write::kRenamedOver:
                file.Close();
                // The replacement has the same bytes and takes over the same name. The file has to
                // be opened again after the rename, because the old descriptor would still refer
                // to the replaced file.
                WriteFile(path + ".new", "abcdef");
                ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
                ASSERT_TRUE(file.Open(path.c_str(), 0x8002, nullptr));
                break;
            }
            ASSERT_TRUE(file.StampNow(now));
            if (write == Write::kNone) {
                EXPECT_EQ(now, stamp);
            }
            else EXPECT_FALSE(now == stamp);
        }
    }
    if (stamped == 0) GTEST_SKIP() << "the file system keeps coarse times here";
}

TEST(HFile, DeleteOnCloseRemovesTheFile) {
    ScratchDir dir;
    std::string path = dir / "gone";
    HFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x9013 | OpenDeleteOnClose, nullptr));
    EXPECT_TRUE(FileExists(path.c_str()));
    file.Close();
    EXPECT_FALSE(FileExists(path.c_str()));
}

// ---- line reading ---------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::string bytes;
    // When nonzero, the line end stays on the returned line, and a CR LF pair is reduced to a
    // single LF.
    int32_t keepLineEnd;
    std::vector<std::string> lines;
};

class ReadStringTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadStringTest, SplitsLinesAsTheSystemDoes) {
    const LineCase& c = GetParam();
    ScratchDir dir;
    std::string path = dir / "lines";
    WriteFile(path, c.bytes);
    HStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    // Starts with old text so that an append instead of a replacement would show. At the end of
    // the file ReadString returns 0 and empties the string, and a further call does the same.
    HString line("stale");
    std::vector<std::string> got;
    while (file.ReadString(line, c.keepLineEnd)) got.push_back(Str(line));
    EXPECT_EQ(got, c.lines);
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_EQ(file.ReadString(line, c.keepLineEnd), 0);
}

const std::string k600(600, 'x');
// A CR as the last byte of a 255-byte piece, its LF the first of the next.
const std::string k254(254, 'y');

// A final LF ends the last line and does not start another, so a, LF, b, LF gives two lines. A CR
// counts as part of a line end when LF follows; elsewhere it stays in the text. The 600-byte line
// spans three pieces of 255, and the 254-byte one puts the CR last in its piece.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadStringTest,
    ::testing::Values(
        LineCase{"CrLfDropped", "ab\r\ncd", 0, {"ab", "cd"}},
        LineCase{"CrLfKeptAsLf", "ab\r\ncd", 1, {"ab\n", "cd"}},
        LineCase{"LfDropped", "a\nb\n", 0, {"a", "b"}},
        LineCase{"LfKept", "a\nb\n", 1, {"a\n", "b\n"}},
        LineCase{"LoneCrIsNoLineEnd", "a\rb\nc\r", 0, {"a\rb", "c\r"}},
        LineCase{"EmptyLines", "\n\r\n\n", 0, {"", "", ""}},
        LineCase{"EmptyFile", "", 0, {}},
        LineCase{"LongLineWhole", k600 + "\r\nz", 0, {k600, "z"}},
        LineCase{"CrLfAcrossPieces", k254 + "\r\nz\n", 0, {k254, "z"}},
        LineCase{"CrLfAcrossPiecesKept", k254 + "\r\nz\n", 1, {k254 + "\n", "z\n"}},
        LineCase{"NulBytesKept", std::string("a\0b\n\0\n", 6), 0, {std::string("a\0b", 3), std::string("\0", 1)}},
        LineCase{"Utf8MarkerLineKept", "\xEF\xBB\xBF;coding: utf-8\r\nx", 0, {"\xEF\xBB\xBF;coding: utf-8", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HStdioFile, ReadLineFillsABufferOnePieceAtATime) {
    ScratchDir dir;
    std::string path = dir / "lines";
    WriteFile(path, "abc\r\ndefghij\n");
    HStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    // Six bytes hold five characters and the terminator. A longer line comes back in pieces:
    // defgh, then ij with its LF. With the line end dropped, a full piece looks the same as a
    // whole line.
    char buf[6];
    ASSERT_NE(file.ReadLine(buf, sizeof buf, 0), nullptr);
    EXPECT_STREQ(buf, "abc");
    ASSERT_NE(file.ReadLine(buf, sizeof buf, 0), nullptr);
    EXPECT_STREQ(buf, "defgh");
    ASSERT_NE(file.ReadLine(buf, sizeof buf, 1), nullptr);
    EXPECT_STREQ(buf, "ij\n");
    EXPECT_EQ(file.ReadLine(buf, sizeof buf, 0), nullptr);
}

TEST(HStdioFile, WritesStringsAndReportsCounts) {
    ScratchDir dir;
    std::string path = dir / "out";
    HStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x9013, nullptr));
    EXPECT_EQ(file.WriteString(nullptr, -1), 0);
    EXPECT_EQ(file.WriteString("", -1), 0);
    EXPECT_EQ(file.WriteString("abc", 0), 0);
    // A length of -1 takes the text up to its NUL, other lengths cut it: 3 + 2 + 2 gives the 7
    // bytes found after the flush.
    EXPECT_EQ(file.WriteString("abc", -1), 3);
    EXPECT_EQ(file.WriteString("defg", 2), 2);
    EXPECT_EQ(file.WriteString(HString("\r\n")), 2);
    // The qualified call skips the override in HStdioFile and asks for the length of the file
    // itself, which stays 0 until the stream's buffer is flushed.
    EXPECT_EQ(file.HFile::GetLength(), 0);  // still in the stream's buffer
    EXPECT_EQ(file.Flush(), 1);
    EXPECT_EQ(file.HFile::GetLength(), 7);
    // Reading back through the same stream after writing.
    EXPECT_EQ(file.Seek(0, 0), 0);
    HString line;
    EXPECT_EQ(file.ReadString(line, 0), 1);
    EXPECT_EQ(Str(line), "abcde");
    // This write follows a read with no seek by the caller. It must land behind the line just read
    // and not overwrite it.
    EXPECT_EQ(file.WriteString("more", -1), 4);
    file.Close();
    EXPECT_EQ(ReadFile(path), "abcde\r\nmore");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_THROW(file.WriteString("x", 1), HFileException);
}

TEST(HStdioFile, StreamModes) {
    HStdioFile file;
    HString mode;
    struct {
        int32_t flags;
        const char* mode;
    } cases[] = {{0x8001, "rb"}, {0x8003, "w+b"}, {0x9002, "wb"}, {0x4001, "rt"},
                 {0x41002, "a"}, {0x21003, "w+"}, {0x1, "r"}};
    // The object is not open here: the mode text is worked out from the flags alone. The return
    // value is its length, for example 3 for w+b.
    for (const auto& c : cases) {
        EXPECT_EQ(file.GetStreamMode(c.flags, mode), static_cast<int32_t>(std::strlen(c.mode)));
        EXPECT_EQ(Str(mode), c.mode) << std::hex << c.flags;
    }
}

TEST(HStdioFile, AttachTakesADescriptor) {
    HStdioFile file;
    HFileException status;
    EXPECT_EQ(file.Attach(-1, 0x8001, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNotFound);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write end is closed before reading, so that the reader meets an end of file after the
    // three bytes and cannot block waiting for more.
    ASSERT_EQ(::write(fds[1], "hi\n", 3), 3);
    ::close(fds[1]);
    ASSERT_TRUE(file.Attach(fds[0], 0x8001, &status));
    EXPECT_TRUE(file.GetPath().IsEmpty());
    HString line;
    EXPECT_EQ(file.ReadString(line, 0), 1);
    EXPECT_EQ(Str(line), "hi");
    // As with Open, attaching to an object already in use returns 0 and sets the cause to none.
    EXPECT_EQ(file.Attach(fds[0], 0x8001, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseNone);
}

struct MarkerCase {
    const char* name;
    std::string bytes;
    int32_t expected;
};

class MarkerLineTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerLineTest, FindsTheCodingMarkerOnTheFirstLine) {
    ScratchDir dir;
    std::string path = dir / "ini";
    WriteFile(path, GetParam().bytes);
    HStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x8001, nullptr));
    EXPECT_EQ(file.HasMarkerLine(";", "coding: utf-8"), GetParam().expected);
    HString first;
    file.ReadString(first, 0);  // the file stands at its beginning again
    // rfind with position 0 tests whether the file starts with the line read. That holds if the
    // search for the marker has put the file back at its beginning; after the first line it would
    // fail. An empty file passes with an empty line.
    EXPECT_EQ(GetParam().bytes.rfind(Str(first), 0), 0u);
}

// The marker has to stand in a comment on the first line, and a byte order mark before the comment
// sign is skipped. It must also end there: a space may follow, but the x in utf-8x makes it
// another word.
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerLineTest,
    ::testing::Values(MarkerCase{"Plain", "; coding: utf-8\r\n[S]\r\n", 1},
                      MarkerCase{"AfterByteOrderMark", "\xEF\xBB\xBF; coding: utf-8\n", 1},
                      MarkerCase{"FollowedBySpaceAndText", ";-*- coding: utf-8 -*-\n", 1},
                      MarkerCase{"LetterAfterMarker", "; coding: utf-8x\n", 0},
                      MarkerCase{"NotAComment", "# coding: utf-8\n", 0},
                      MarkerCase{"SecondLineOnly", "[S]\n; coding: utf-8\n", 0},
                      MarkerCase{"EmptyFile", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- names ----------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string path;
    int32_t result;
    std::string fileName;
    std::string baseName;
};

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTest, LastComponentAndItsBase) {
    const NameCase& c = GetParam();
    // The preset text shows what an empty path does: both functions return 0 and leave their
    // output alone. A path ending in a separator is different, as it succeeds with an empty name.
    HString name("untouched"), base("untouched");
    EXPECT_EQ(GetFileName(c.path.c_str(), name), c.result);
    EXPECT_EQ(GetFileBaseName(c.path.c_str(), base), c.result);
    EXPECT_EQ(Str(name), c.fileName);
    EXPECT_EQ(Str(base), c.baseName);
}

// The base name loses just the last extension, so a.b.txt gives a.b, and a dot in a folder name is
// ignored. A name with a single leading dot has an empty base.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"Plain", "D:/srv/a.b.txt", 1, "a.b.txt", "a.b"},
        NameCase{"Backslashes", "\\srv\\x.odb", 1, "x.odb", "x"},
        NameCase{"NoSeparator", "name.ini", 1, "name.ini", "name"},
        NameCase{"EndsInSeparator", "/srv/", 1, "", ""},
        NameCase{"DotInFolderOnly", "/a.d/file", 1, "file", "file"},
        NameCase{"OnlyLeadingDot", "/srv/.profile", 1, ".profile", ""},
        // 0x95 0x5C is one kanji whose second byte is a backslash: not a separator.
        NameCase{"SjisTrailByte", "/d/\x95\x5C.txt", 1, "\x95\x5C.txt", "\x95\x5C"},
        NameCase{"Empty", "", 0, "untouched", "untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

// A separator of either kind at the start is enough. A drive needs a letter, a colon and a
// separator: D:x is relative to the drive's current folder, and 1: is no drive. A null path is
// simply not absolute.
TEST(FilePaths, AbsoluteForms) {
    struct {
        const char* path;
        bool absolute;
    } cases[] = {{"/srv", true}, {"\\srv", true}, {"D:/x", true}, {"d:\\x", true},
                 {"D:x", false}, {"1:/x", false}, {"srv/x", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "null");
}

// ---- the file cursor ------------------------------------------------------------------------

class FileIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "bytes";
        std::string bytes;
        // The values run from 0 to 250, so 0xFF cannot occur in the data and clearly means that
        // there is no byte. As 251 is prime, the pattern repeats just every 251 bytes, and a byte
        // taken from a wrong place in a window is likely to differ.
        for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
        WriteFile(path_, bytes);
        ASSERT_TRUE(file_.Open(path_.c_str(), 0x8001, nullptr));
    }
    static uint8_t ByteAt(int64_t i) { return static_cast<uint8_t>(i * 7 % 251); }

    ScratchDir dir_;
    std::string path_;
    // Declared after dir_, so it is destroyed and closed before the folder object goes.
    HFile file_;
};

TEST_F(FileIteratorTest, StepsBackFromTheEndAcrossWindows) {
    file_.SeekToEnd();
    // The cursor starts at the file's current position, here the end, 10000. There is no byte at
    // that position, so the current and next bytes read as 0xFF while the previous one is the last
    // of the file.
    HFileIterator it(&file_);
    EXPECT_EQ(it.GetPosition(), 10000);
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_FALSE(it.HasMore());
    EXPECT_EQ(it.GetCurrent(), 0xFF);
    EXPECT_EQ(it.PeekNext(), 0xFF);
    EXPECT_EQ(it.PeekPrevious(), ByteAt(9999));
    for (int64_t i = 9999; i >= 0; --i) {
        ASSERT_EQ(it.StepBack(), ByteAt(i)) << i;
        ASSERT_EQ(it.GetPosition(), i);
    }
    EXPECT_TRUE(it.IsAtBegin());
    EXPECT_EQ(it.PeekPrevious(), 0xFF);
    // Stepping back from position 0 returns 0xFF and leaves HasMore false although the whole file
    // lies ahead. A loop that walks backwards can therefore stop on HasMore.
    EXPECT_EQ(it.StepBack(), 0xFF);
    EXPECT_FALSE(it.HasMore());
    EXPECT_EQ(it.StepBack(), 0xFF);
}

TEST_F(FileIteratorTest, AdvancesAcrossWindowsAndPeeksOverTheirEdges) {
    HFileIterator it(&file_);
    EXPECT_TRUE(it.IsAtBegin());
    EXPECT_EQ(it.GetCurrent(), ByteAt(0));
    // Created without a file and given one by Assign. It stays at 4094 while the other cursor runs
    // on to 10000, so their distance is 5906 and the two do not share a position.
    HFileIterator mark;
    for (int64_t i = 1; i < 10000; ++i) {
        if (i == 4095) {
            // At the last byte of the first window: the next byte lies beyond it.
            EXPECT_EQ(it.PeekNext(), ByteAt(4095));
            mark.Assign(it);
        }
        ASSERT_EQ(it.Advance(), ByteAt(i)) << i;
        if (i == 4095) {
            EXPECT_EQ(it.PeekPrevious(), ByteAt(4094));
        }
    }
    EXPECT_EQ(it.Advance(), 0xFF);
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_EQ(it.Distance(mark), 10000 - 4094);
    EXPECT_EQ(mark.GetCurrent(), ByteAt(4094));
    EXPECT_EQ(mark.Next().GetCurrent(), ByteAt(4095));
}

TEST(HFileIteratorNoFile, RaisesInvalidFile) {
    HFileIterator it;
    // Moving or peeking without a file raises, but GetCurrent returns 0xFF, the same answer as at
    // the end of a file.
    EXPECT_THROW(it.Advance(), HFileException);
    EXPECT_THROW(it.StepBack(), HFileException);
    EXPECT_THROW(it.PeekNext(), HFileException);
    EXPECT_THROW(it.PeekPrevious(), HFileException);
    EXPECT_EQ(it.GetCurrent(), 0xFF);
}

// ---- temporary files and the free functions ---------------------------------------------------

TEST(HTempFile, FreshNameWithProcessAndRandomPrefix) {
    ScratchDir dir;
    ::setenv("TMP", "/somewhere/else", 1);
    HTempFile a, b;
    HFileException status;
    ASSERT_TRUE(a.Open(dir.path().c_str(), 0x21003, &status));
    // The folder is given once without and once with a trailing separator, and both must work.
    // Only b is marked for deletion on close.
    ASSERT_TRUE(b.Open((dir.path() + "/").c_str(), 0x21003 | OpenDeleteOnClose, &status));
    EXPECT_STREQ(std::getenv("TMP"), "/somewhere/else");
    ::unsetenv("TMP");
    HString nameA, nameB;
    a.GetFileName(nameA);
    b.GetFileName(nameB);
    EXPECT_NE(Str(nameA), Str(nameB));
    char pid[16];
    // The process id is written with at least five hex digits, so 1234 becomes 004d2. A larger id
    // takes more digits, which is why the length check uses strlen(pid) and not 5.
    std::snprintf(pid, sizeof pid, "%05x", static_cast<unsigned>(::getpid()));
    EXPECT_EQ(Str(nameA).rfind(pid, 0), 0u) << Str(nameA);
    EXPECT_GE(Str(nameA).size(), std::strlen(pid) + 10);
    EXPECT_EQ(Str(a.GetPath()), dir / Str(nameA));
    // The path is copied while the file is still open, so the check after Close does not depend on
    // what a closed object returns.
    std::string pathB = Str(b.GetPath());
    b.Close();
    EXPECT_FALSE(FileExists(pathB.c_str()));
    EXPECT_TRUE(FileExists(Str(a.GetPath()).c_str()));

    HTempFile c;
    EXPECT_EQ(c.Open("", 0, &status), 0);
    EXPECT_EQ(status.GetCause(), kFileCauseBadPath);
    EXPECT_EQ(c.Open((dir / "missing").c_str(), 0, &status), 0);
    EXPECT_FALSE(c.IsOpen());
}

TEST(FileFunctions, RenameReplacesAtomicallyOrKeepsTheTarget) {
    ScratchDir dir;
    std::string from = dir / "from", to = dir / "to";
    WriteFile(from, "new");
    WriteFile(to, "old");
    // A reader holding the old file keeps reading it whole: the name moved, nothing was deleted
    // first.
    HFile reader;
    ASSERT_TRUE(reader.Open(to.c_str(), 0x8001, nullptr));
    // With a nonzero last argument an existing target is kept and the call returns 0, leaving both
    // files as they were. With 0 the target is replaced.
    EXPECT_EQ(RenameFile(from.c_str(), to.c_str(), 1), 0);
    EXPECT_EQ(ReadFile(to), "old");
    EXPECT_EQ(RenameFile(from.c_str(), to.c_str(), 0), 1);
    EXPECT_EQ(ReadFile(to), "new");
    EXPECT_FALSE(FileExists(from.c_str()));
    char buf[4] = {};
    EXPECT_EQ(reader.Read(buf, 3), 3u);
    EXPECT_STREQ(buf, "old");
    // from was renamed away above, so every attempt fails and the result is 0. The way back
    // succeeds even with the target protected, because no file has that name any more.
    EXPECT_EQ(RenameFileRetry(from.c_str(), to.c_str(), 0, 3, 1), 0);
    EXPECT_EQ(RenameFileRetry(to.c_str(), from.c_str(), 1, 3, 1), 1);
}

TEST(FileFunctions, RemoveCopyAndTimes) {
    ScratchDir dir;
    std::string a = dir / "a", b = dir / "b";
    WriteFile(a, std::string(10000, 'q') + "end");
    EXPECT_EQ(CopyFileTo(a.c_str(), b.c_str(), 1), 1);
    EXPECT_EQ(ReadFile(b), ReadFile(a));
    EXPECT_EQ(CopyFileTo(a.c_str(), b.c_str(), 1), 0);
    // The target is made longer than the 10003 bytes of the source, so bytes left over from it
    // would show after the copy.
    WriteFile(b, std::string(20000, 'z'));
    EXPECT_EQ(CopyFileTo(a.c_str(), b.c_str(), 0), 1);
    EXPECT_EQ(ReadFile(b), ReadFile(a));  // truncated first, not overlaid

    HFile source;
    ASSERT_TRUE(source.Open(a.c_str(), 0x8001, nullptr));
    // The copy must hold the whole file although the source stands at 5, and the source must be
    // back at 5 afterwards.
    source.Seek(5, 0);
    EXPECT_EQ(CopyFileContents(source, (dir / "c").c_str(), 0), 1);
    EXPECT_EQ(source.GetPosition(), 5);
    EXPECT_EQ(ReadFile(dir / "c"), ReadFile(a));
    HFile closed;
    EXPECT_EQ(CopyFileContents(closed, (dir / "d").c_str(), 0), 0);

    EXPECT_EQ(SetFileTimes(a.c_str(), 1000000000), 1);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(source.SetFileTime(0), 1);

    // A folder does not count as an existing file, and RemoveFile refuses it. Removing b a second
    // time returns 0, even with retries, because it is already gone.
    EXPECT_EQ(FileExists(dir.path().c_str()), 0);
    EXPECT_EQ(RemoveFile(dir.path().c_str()), 0);
    EXPECT_EQ(RemoveFile(b.c_str()), 1);
    EXPECT_EQ(RemoveFileRetry(b.c_str(), 2, 1), 0);
    EXPECT_EQ(FileExists(b.c_str()), 0);
}
