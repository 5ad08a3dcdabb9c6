// Exception family: causes, messages, and what a handler of a base class catches.
#include "tktools/exceptions.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

// Checks how system error numbers become small cause codes, how messages are built from errno, and
// what survives a throw caught by a base class. The cause lookups take a code as an argument or
// read errno themselves, so tests of the latter set errno just before the call.
TEST(Exceptions, WindowsErrorsMapToCauses) {
    struct { uint32_t code; int32_t cause; } cases[] = {
        {0, 0}, {2, 2}, {6, 2}, {3, 3}, {267, 3}, {4, 4}, {5, 5}, {183, 5}, {999, 5},
        {11, 6}, {145, 7}, {62, 8}, {25, 9}, {131, 9}, {23, 10}, {997, 10},
        {32, 11}, {33, 12}, {167, 12}, {39, 13}, {112, 13}, {38, 14}, {998, 1}, {1, 1},
    };
    for (auto& c : cases) EXPECT_EQ(FileErrorCauseFromWindowsError(c.code), c.cause) << c.code;
}

TEST(Exceptions, ErrnoMapsToTheSameMeanings) {
    struct { int err; int32_t cause; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {ENOTEMPTY, 7},
        {ESPIPE, 9}, {EIO, 10}, {EWOULDBLOCK, 11}, {ENOLCK, 12}, {ENOSPC, 13}, {E2BIG, 1},
    };
    for (auto& c : cases) EXPECT_EQ(FileErrorCauseFromErrno(c.err), c.cause) << c.err;
    // With no argument to pass, the lookup must take errno; ENOSPC gives 13, as in the table
    // above.
    errno = ENOSPC;
    EXPECT_EQ(GetFileErrorCause(), 13);
}

TEST(Exceptions, ErrorMessageIsCutToTheBuffer) {
    HException e("cfxcoll", 42);
    // Set after e is constructed, so the text matched below follows errno at the time of the call.
    errno = ENOENT;
    // The size counts the terminator: one byte leaves an empty string, five leave four characters,
    // and both cuts still return true.
    char one[1] = {'x'};
    EXPECT_TRUE(e.GetErrorMessage(one, 1));
    EXPECT_EQ(one[0], '\0');
    char small[5];
    EXPECT_TRUE(e.GetErrorMessage(small, 5));
    EXPECT_EQ(std::strlen(small), 4u);
    EXPECT_EQ(std::strncmp(small, std::strerror(ENOENT), 4), 0);
}

TEST(Exceptions, ReportErrorWritesTheLine) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    errno = ENOENT;
    HException("x", 1).ReportError(f);
    // open_memstream guarantees text only after a flush or close; the buffer outlives the stream
    // and must be freed.
    std::fclose(f);
    EXPECT_EQ(std::string(text), std::string("Exception occured : ") + std::strerror(ENOENT) + "\n");
    free(text);
}

TEST(Exceptions, HandlersSeeSourceLineAndCode) {
    try {
        throw HInvalidArgumentException("cfxstring", 1188);
    } catch (const HException& e) {
        EXPECT_STREQ(e.GetSourceFile(), "cfxstring");
        EXPECT_EQ(e.GetLine(), 1188);
    }
    try {
        throw HServerException(403);
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 403);
        EXPECT_EQ(e.GetSourceFile(), nullptr);
        EXPECT_EQ(e.GetLine(), 0);
    }
    try {
        throw HRegexException(5, "cfxregex", 77, "a(");
    } catch (const HToolsException& e) {
        EXPECT_EQ(e.GetCode(), 5);
        // The downcast is valid only because this try block throws nothing but HRegexException.
        EXPECT_STREQ(static_cast<const HRegexException&>(e).GetPattern(), "a(");
    }
    HFileException status;
    EXPECT_EQ(status.GetCause(), 0);
    status.SetCause(11);
    HFileException copy = status;
    EXPECT_EQ(copy.GetCause(), 11);
}
