// The CSV file reader over more than 4 GiB: the position counts every byte consumed past 32 bits.
#include "server/csv_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_folder.h"

// Records of 1 MiB each: a hole (read as NUL bytes, a field of its own) and one LF, written as
// one byte per record so that the file takes a few megabytes of disk, not gigabytes.
TEST(CsvReadersSlow, FileReaderCountsThePositionPastFourGibibytes) {
    TempFolder folder;
    const std::string path = folder / "big.csv";
    constexpr int64_t kRecord = int64_t{1} << 20;
    constexpr int64_t kRecords = 4097;  // one more than 4 GiB holds
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (int64_t i = 1; i <= kRecords; ++i) ASSERT_EQ(::pwrite(fd, "\n", 1, i * kRecord - 1), 1);
    ASSERT_EQ(::close(fd), 0);

    HCSVReader reader(path.c_str());
    ASSERT_EQ(reader.GetLength(), kRecords * kRecord);
    int64_t records = 0;
    while (reader.ReadRecord()) {
        ASSERT_EQ(reader.GetCount(), 1) << "the hole is one field of the record " << records;
        ++records;
        reader.ReleaseRecord();
    }
    EXPECT_EQ(records, kRecords);
    EXPECT_EQ(reader.GetPosition(), kRecords * kRecord);
    EXPECT_GT(reader.GetPosition(), int64_t{1} << 32);
}
