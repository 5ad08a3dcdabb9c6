// Buffer and record-header strings on a real file: golden bytes, short reads, damaged lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "objstore/data_file.h"
#include "objstore/database_buffer.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

// Gives each test an empty file of its own under /tmp and removes it afterwards. Tests close one
// HFile and open another on the same path, so what they read back has gone through the file.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/datafile_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        // Only the unique name is wanted; the tests open the file again through HFile.
        close(fd);
        path = tmpl;
    }
    void TearDown() override { std::remove(path.c_str()); }

    // The ASSERT in here returns from this helper only: after a failed open the calling test still
    // runs on.
    void Open(HFile& f) {
        HFileException status;
        ASSERT_EQ(f.Open(path.c_str(), OpenRead | OpenWrite | OpenKeepContents | OpenBinary, &status), 1)
            << status.GetCause();
    }
    // Reads through stdio, so the golden bytes do not depend on the HFile code under test. The int
    // keeps a 0xFF byte distinct from EOF.
    std::vector<unsigned char> Bytes() {
        std::vector<unsigned char> out;
        FILE* f = std::fopen(path.c_str(), "rb");
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return out;
    }
    std::string path;
};

TEST_F(DataFileTest, StringsHaveALittleEndianLengthThenTheBytes) {
    HFile f;
    Open(f);
    CDataFile data(&f);
    data.WriteString("Record");
    data.WriteString("", 0);
    HString sjis("\x95\x5C", 2);  // a character whose second byte is a backslash
    data.WriteString(sjis);
    f.Close();
    // Three records of 4 + 6, 4 + 0 and 4 + 2 bytes, 20 in all, with no terminators or padding
    // between them.
    EXPECT_EQ(Bytes(), (std::vector<unsigned char>{6, 0, 0, 0, 'R', 'e', 'c', 'o', 'r', 'd', 0, 0, 0, 0,
                                                    2, 0, 0, 0, 0x95, 0x5C}));
    HFile g;
    Open(g);
    CDataFile back(&g);
    HString a, b, c;
    back.ReadString(a);
    back.ReadString(b);
    back.ReadString(c);
    EXPECT_STREQ(a.GetText(), "Record");
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(c.GetLength(), 2);
    EXPECT_THROW(back.ReadString(a), HFileException);  // nothing left: a short read
}

TEST_F(DataFileTest, DamagedLengthsAreRefusedBeforeReserving) {
    struct Case { std::vector<unsigned char> bytes; };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}},             // negative
        {{0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}},  // far beyond the file
        {{3, 0, 0, 0, 'a', 'b'}},               // one byte short
    };
    for (const auto& c : cases) {
        // Mode "wb" truncates, so no bytes of the previous case lie behind a shorter one.
        FILE* w = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), w);
        std::fclose(w);
        HFile f;
        Open(f);
        CDataFile data(&f);
        HString s;
        try {
            data.ReadString(s);
            ADD_FAILURE() << "accepted a damaged length";
        } catch (const HToolsException& e) {
            EXPECT_EQ(e.GetCode(), 3);
        }
    }
}

TEST_F(DataFileTest, BufferWritesOnlyWhatWasWrittenAndReadsShortWithZeros) {
    HFile f;
    Open(f);
    HDatabaseBuffer out;
    out.Allocate(64);
    out.WriteInt32(1);
    out.WriteInt32(2);
    out.WriteInt32(3);
    // The count is the cursor's position, three words of 4 bytes, and not the 64 allocated.
    EXPECT_EQ(out.WriteTo(f), 12);
    HDatabaseBuffer empty;
    EXPECT_EQ(empty.WriteTo(f), 0);
    f.Close();
    EXPECT_EQ(Bytes().size(), 12u);

    HFile g;
    Open(g);
    HDatabaseBuffer in;
    // Asks for 16 bytes where the file holds 12. The return value is the count really read, while
    // the buffer still spans 16, so the fourth word below lies inside it and does not raise.
    EXPECT_EQ(in.ReadFrom(g, 16), 12);
    EXPECT_EQ(in.ReadInt32(), 1);
    EXPECT_EQ(in.ReadInt32(), 2);
    EXPECT_EQ(in.ReadInt32(), 3);
    EXPECT_EQ(in.ReadInt32(), 0);  // the short read left zeros
}

}  // namespace
