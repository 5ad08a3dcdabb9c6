// A CSV file on its way in: the automatic encoding over a table of texts, the Shift_JIS form of
// UTF-8 files (golden bytes written by hand), and every refusal with the place it names.
#include "server/csv_upload.h"

#include <gtest/gtest.h>

#include <string>

#include "server/csv_reader.h"
#include "tests/support/temp_folder.h"
#include "tktools/cfxcoll.h"
#include "tktools/exceptions.h"

namespace {

TEST(CsvUpload, AutomaticEncoding) {
    struct Case {
        const char* what;
        std::string data;
        bool utf8;
    };
    const Case cases[] = {
        {"ASCII reads the same either way", "a,b\r\n1,2\r\n", false},
        {"a byte-order mark", "\xEF\xBB\xBF" "a,b\r\n", true},
        {"a mark before nothing else", "\xEF\xBB\xBF", true},
        {"kanji in UTF-8", "\xE5\xB1\xB1\xE7\x94\xB0,1\r\n", true},  // 山田
        {"kanji in Shift_JIS", "\x8E\x52\x93\x63,1\r\n", false},     // 山田
        // Two half-width katakana in Shift_JIS (ﾃｽ) are also the UTF-8 of "ý": plainly Shift_JIS.
        {"katakana that pass as UTF-8", "\xC3\xBD,1\r\n", false},
        // "é" alone would pass as two katakana; the kana beside it is UTF-8 only.
        {"Latin beside kana in UTF-8", "caf\xC3\xA9,\xE3\x81\x82\r\n", true},
        {"malformed UTF-8", "\xE5\xB1,1\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikeUtf8(c.data), c.utf8) << c.what;
    EXPECT_EQ(CsvEncodingFromText("UTF-8"), CsvEncoding::kUtf8);
    EXPECT_EQ(CsvEncodingFromText("sjis"), CsvEncoding::kSjis);
    EXPECT_EQ(CsvEncodingFromText(""), CsvEncoding::kAuto);
}

TEST(CsvUpload, Utf8BecomesTheShiftJisTheImportReads) {
    // 山田, 太郎 | "A" | a line break; then ｶ and ① (a vendor character); the mark dropped.
    const std::string utf8 =
        "\xEF\xBB\xBF\"\xE5\xB1\xB1\xE7\x94\xB0, \xE5\xA4\xAA\xE9\x83\x8E\",\"\"\"A\"\"\",\"1\n2\"\r\n"
        "\xEF\xBD\xB6,\xE2\x91\xA0\n";
    const std::string sjis =
        "\"\x8E\x52\x93\x63, \x91\xBE\x98\x59\",\"\"\"A\"\"\",\"1\n2\"\r\n"
        "\"\xB6\",\"\x87\x40\"\r\n";
    for (CsvEncoding encoding : {CsvEncoding::kAuto, CsvEncoding::kUtf8}) {
        std::string out;
        CsvRefusal refusal;
        ASSERT_TRUE(PrepareCsvUpload(utf8, encoding, out, refusal));
        EXPECT_EQ(out, sjis);
    }
    // Shift_JIS stays byte for byte.
    std::string out;
    CsvRefusal refusal;
    ASSERT_TRUE(PrepareCsvUpload(sjis, CsvEncoding::kAuto, out, refusal));
    EXPECT_EQ(out, sjis);
}

TEST(CsvUpload, RefusalsNameTheirPlace) {
    struct Case {
        const char* what;
        std::string data;
        CsvEncoding encoding;
        HErrorCode code;
        int64_t row;
        int32_t column;
        int64_t count;
        uint32_t character;
    };
    const std::string wide = std::string(1000, ',') + "\r\n";        // 1,001 columns
    const std::string fits = std::string(999, ',') + "\r\n";          // 1,000 columns
    // 999,000 columns on row 2: a comma that ends the data adds no empty field after it.
    const std::string commas = "a\r\n" + std::string(999000, ',');
    const std::string longCell = "a,b\r\nc,\"" + std::string(65537, 'x') + "\"\r\n";
    const Case cases[] = {
        {"a row too wide", "a\r\n" + wide, CsvEncoding::kAuto, HErrorCode::kCsvTooManyColumns, 2, 0, 1001, 0},
        {"a megabyte of commas", commas, CsvEncoding::kSjis, HErrorCode::kCsvTooManyColumns, 2, 0, 999000, 0},
        {"a cell too long", longCell, CsvEncoding::kAuto, HErrorCode::kCsvCellTooLong, 2, 2, 65537, 0},
        // 𠮷 (outside JIS X 0208 and code page 932) in row 3, column 2.
        {"no Shift_JIS form", "a\r\nb\r\nc,\xF0\xA0\xAE\xB7\r\n", CsvEncoding::kUtf8, HErrorCode::kCsvCharNotSjis, 3, 2,
         0, 0x20BB7},
        {"no Shift_JIS form, automatic", "\xE3\x81\x82,\xF0\xA0\xAE\xB7", CsvEncoding::kAuto,
         HErrorCode::kCsvCharNotSjis, 1, 2, 0, 0x20BB7},
        {"Shift_JIS read as UTF-8", "a,b\r\nc,\x8E\x52\r\n", CsvEncoding::kUtf8, HErrorCode::kCsvNotUtf8, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        CsvRefusal refusal;
        EXPECT_FALSE(PrepareCsvUpload(c.data, c.encoding, out, refusal)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_EQ(refusal.code, c.code) << c.what;
        EXPECT_EQ(refusal.row, c.row) << c.what;
        EXPECT_EQ(refusal.column, c.column) << c.what;
        EXPECT_EQ(refusal.count, c.count) << c.what;
        EXPECT_EQ(refusal.character, c.character) << c.what;
    }
    std::string out;
    CsvRefusal refusal;
    EXPECT_TRUE(PrepareCsvUpload(fits, CsvEncoding::kAuto, out, refusal)) << "1,000 columns fit";
    EXPECT_TRUE(CheckCsvColumns(fits, refusal));
    EXPECT_FALSE(CheckCsvColumns(wide, refusal));
    EXPECT_EQ(refusal.count, 1001);
}

TEST(CsvUpload, ScanHoldsNoMoreFieldsThanAskedButCountsThemAll) {
    const std::string data = "a,b,c,d\r\nx";
    HStringList fields;
    CsvScan scan = ScanCsvRecord(data.data(), data.size(), 0, true, false, fields, 2);
    EXPECT_EQ(scan.result, CsvScan::Result::kRecord);
    EXPECT_EQ(scan.fieldCount, 4u);
    EXPECT_EQ(fields.GetCount(), 2);
    EXPECT_EQ(scan.next, 9u);
}

// The file reader over a draft that never passed the upload's checks: a record past its limit is
// refused, not held.
TEST(CsvUpload, FileReaderRefusesARecordPastItsLimit) {
    TempFolder folder;
    const std::string path = folder / "draft";
    WriteFileBytes(path, "a,b\r\n" + std::string(1000, ',') + "\r\nc\r\n");
    HCSVReader reader(path.c_str());
    reader.SetFieldLimit(kMaxCsvColumns);
    ASSERT_TRUE(reader.ReadRecord());
    EXPECT_EQ(reader.GetCount(), 2);
    reader.ReleaseRecord();
    try {
        reader.ReadRecord();
        ADD_FAILURE() << "a record of 1,001 fields was read";
    } catch (const HServerException& refused) {
        EXPECT_EQ(refused.GetCode(), ToInt(HErrorCode::kCsvTooManyColumns));
    }
}

}  // namespace
