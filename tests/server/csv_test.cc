// CSV: both readers over a table of cases with each line-end style, against python3's csv on
// generated files, and the "CSVFile" objects and draft column selections built on them.
#include "server/csv_objects.h"
#include "server/csv_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/multipart.h"
#include "tests/support/temp_folder.h"
#include "tktools/exceptions.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// GetNext returns the node it is given and moves p on to the one after it, which is why the loop
// has no step of its own. The texts are copied, so the result outlives the record it came from.
std::vector<std::string> Fields(const HStringList& list) {
    std::vector<std::string> out;
    for (HStringList::Node* p = list.GetHeadPosition(); p != nullptr;) out.push_back(list.GetNext(p).GetText());
    return out;
}

Records ReadWithFileReader(const std::string& path) {
    Records records;
    HCSVReader reader(path.c_str());
    while (reader.ReadRecord()) {
        records.push_back(Fields(reader));
        // Without the release ReadRecord would give the same record again and the loop would not
        // end. The fields are copied before it.
        reader.ReleaseRecord();
    }
    return records;
}

// An upload as the multipart reader leaves it: a temporary file and the browser's file name.
struct Upload {
    // The item's value is the browser's file name, which the upload reader checks, while the bytes
    // are read from the temporary path.
    Upload(const TempFolder& folder, const std::string& fileName, const std::string& bytes) : item("User") {
        item.m_tempPath = folder / "upload.tmp";
        WriteFileBytes(item.m_tempPath, bytes);
        item.m_value.SetString(fileName.c_str());
        item.m_size = static_cast<int32_t>(bytes.size());
    }
    ~Upload() { item.m_tempPath.clear(); }  // the folder removes the file
    HFileItem item;
};

// The name is fixed to one the reader accepts, so that only the bytes vary. Unlike the file
// reader, this one moves on with each ReadRow and needs no release.
Records ReadWithUploadReader(const TempFolder& folder, const std::string& bytes) {
    Upload upload(folder, "list.csv", bytes);
    HCSVUploadReader reader(upload.item);
    Records records;
    while (reader.ReadRow()) records.push_back(Fields(reader.GetFields()));
    return records;
}

// The text with each LF turned into the line end style.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
    // An LF inside quotes would be turned too, so texts with quoted line breaks are written out
    // byte by byte in a test of their own. With CR LF, "a\n\nb\n" becomes "a\r\n\r\nb\r\n".
    std::string out;
    for (char c : text) {
        if (c == '\n') out += lineEnd;
        else out += c;
    }
    return out;
}

}  // namespace

// Both readers have to give the same records for each text and line end. A comma at the end makes
// an empty field only when a line end follows it: "a,b," and LF gives three fields, but "a," at
// the end of the data gives one. An empty line is a record with one empty field, while an empty
// file has no record.
TEST(CsvReaders, CasesWithEveryLineEndStyle) {
    struct Case {
        const char* name;
        std::string text;  // LF stands for the line end under test
        Records records;
    } cases[] = {
        {"two fields and a comma", "a,b,\n", {{"a", "b", ""}}},
        {"quoted comma and quotes", "\"x,\"\"y\"\"\",z\n", {{"x,\"y\"", "z"}}},
        {"three fields, the middle quoted", "a,\"b\",c\n", {{"a", "b", "c"}}},
        {"empty line", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"last record without a line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a comma that ends the data adds no field", "a,", {{"a"}}},
        {"bytes after a closing quote are dropped", "\"ab\"cd,e\n", {{"ab", "e"}}},
        {"a quote inside an unquoted field is a byte", "a\"b,c\n", {{"a\"b", "c"}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"unterminated quote ends with the data", "\"abc", {{"abc"}}},
        {"nothing", "", {}},
        {"Shift_JIS bytes stand as they are", "\x83\x5c,\x94\x5c\n", {{"\x83\x5c", "\x94\x5c"}}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
            std::string bytes = WithLineEnds(c.text, lineEnd);
            // For a lone CR the second character is the terminating zero, which tells it from CR
            // LF.
            SCOPED_TRACE(std::string(c.name) + " with line end " + (lineEnd[0] == '\n' ? "LF" : lineEnd[1] ? "CR LF" : "CR"));
            WriteFileBytes(folder / "in.csv", bytes);
            EXPECT_EQ(ReadWithFileReader(folder / "in.csv"), c.records);
            EXPECT_EQ(ReadWithUploadReader(folder, bytes), c.records);
        }
    }
}

TEST(CsvReaders, QuotedLineBreaksAndTheLineBreakReference) {
    TempFolder folder;
    struct Case {
        // Written as it stands, because here the kind of line break inside and outside the quotes
        // is what counts.
        std::string bytes;
        Records file;    // the file reader turns "&#010;" into LF
        Records upload;  // the upload reader keeps the bytes
    } cases[] = {
        // A quoted field holds CR like LF; only line ends outside quotes end a record.
        {"\"a\rb\",c\rd\n", {{"a\rb", "c"}, {"d"}}, {{"a\rb", "c"}, {"d"}}},
        {"\"a\r\nb\"\r\nc", {{"a\r\nb"}, {"c"}}, {{"a\r\nb"}, {"c"}}},
        {"\"x&#010;y\",p&#010;q\n", {{"x\ny", "p\nq"}}, {{"x&#010;y", "p&#010;q"}}},
        {"&#010", {{"&#010"}}, {{"&#010"}}},
    };
    for (const Case& c : cases) {
        WriteFileBytes(folder / "in.csv", c.bytes);
        EXPECT_EQ(ReadWithFileReader(folder / "in.csv"), c.file) << c.bytes;
        EXPECT_EQ(ReadWithUploadReader(folder, c.bytes), c.upload) << c.bytes;
    }
}

TEST(CsvReaders, FileReaderHoldsItsRecordAndCountsInSixtyFourBits) {
    TempFolder folder;
    WriteFileBytes(folder / "in.csv", "a,b\r\nc\n");
    HCSVReader reader;
    EXPECT_FALSE(reader.ReadRecord());  // not open
    ASSERT_TRUE(reader.Open((folder / "in.csv").c_str()));
    EXPECT_FALSE(reader.Open((folder / "in.csv").c_str()));  // already open
    // The seven bytes are a, comma, b, CR, LF, c and LF.
    EXPECT_EQ(reader.GetLength(), 7);
    ASSERT_TRUE(reader.ReadRecord());
    ASSERT_TRUE(reader.ReadRecord());  // held: the same record again
    EXPECT_EQ(Fields(reader), (std::vector<std::string>{"a", "b"}));
    // The position stands behind the whole CR LF, at 3 + 2, and the second call for the held
    // record did not move it.
    EXPECT_EQ(reader.GetPosition(), 5);
    reader.ReleaseRecord();
    ASSERT_TRUE(reader.ReadRecord());
    EXPECT_EQ(Fields(reader), (std::vector<std::string>{"c"}));
    reader.ReleaseRecord();
    EXPECT_FALSE(reader.ReadRecord());
    EXPECT_EQ(reader.GetPosition(), 7);
    // Closed first, so that the refusal of the missing file below cannot come from a file that is
    // still open.
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open((folder / "missing.csv").c_str()));
}

// A file of 5 GiB, sparse so that it takes a few blocks of disk: its length is counted past 32
// bits, and its first record reads as in any file. (The position past 4 GiB is read in the slow
// tests.)
TEST(CsvReaders, FileReaderCountsTheLengthPastFourGibibytes) {
    TempFolder folder;
    const std::string path = folder / "big.csv";
    WriteFileBytes(path, "a,b\n");
    // 5368709120 bytes; cut to 32 bits it would read as 1073741824.
    const int64_t length = int64_t{5} << 30;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(length));
    HCSVReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetLength(), length);
    ASSERT_TRUE(reader.ReadRecord());
    EXPECT_EQ(Fields(reader), (std::vector<std::string>{"a", "b"}));
    // Only the first line counts as consumed, however much of the file was read ahead.
    EXPECT_EQ(reader.GetPosition(), 4);
}

TEST(CsvReaders, RecordsLongerThanTheReadChunk) {
    TempFolder folder;
    std::string big(300000, 'x');
    // Of the three quotes at the end the first two stand for one quote in the data and the third
    // closes the field, so the field is 200001 bytes long.
    std::string quoted = "\"" + std::string(200000, 'y') + "\"\"\"";  // ends in a doubled quote
    WriteFileBytes(folder / "in.csv", big + "," + quoted + "\r\nz");
    Records records = ReadWithFileReader(folder / "in.csv");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (std::vector<std::string>{big, std::string(200000, 'y') + "\""}));
    // The last record has neither a line end nor a comma and still has to come out after the long
    // one.
    EXPECT_EQ(records[1], (std::vector<std::string>{"z"}));
}

TEST(CsvUploadReader, FileNameMustEndInCsv) {
    TempFolder folder;
    struct Case {
        // The extension is compared without regard to case, and only the last one counts, so
        // list.csv.txt is refused. In the last row the dot follows 0x83, a lead byte of Shift_JIS,
        // and does not start an extension. Its literal is split because the c of csv would
        // otherwise be read as a hex digit.
        const char* name;
        bool accepted;
    } cases[] = {{"list.csv", true}, {"LIST.CSV", true}, {"a.b.Csv", true}, {"list", false}, {"list.txt", false},
                 {"list.csv.txt", false}, {"", false}, {"\x83\x2e" "csv", false}};
    for (const Case& c : cases) {
        Upload upload(folder, c.name, "a\n");
        try {
            // The constructor itself refuses a wrong name by throwing, so the two lines after it
            // run only for an accepted one.
            HCSVUploadReader reader(upload.item);
            EXPECT_TRUE(c.accepted) << c.name;
            EXPECT_EQ(reader.ReadRow(), 1);
        } catch (const HServerException& e) {
            EXPECT_FALSE(c.accepted) << c.name;
            EXPECT_EQ(e.GetCode(), 10303);
        }
    }
    // An upload whose file is gone gives no rows.
    Upload gone(folder, "gone.csv", "a\n");
    // The name still passes, so the reader is made, and the missing file shows only as a first
    // ReadRow of 0.
    gone.item.m_tempPath = folder / "nothing-here";
    HCSVUploadReader reader(gone.item);
    EXPECT_EQ(reader.ReadRow(), 0);
}

// Generated files, read by python3's csv module (as latin-1, so every byte stands for itself)
// and by both readers. The generator writes what both agree on: every empty field quoted (an
// empty line and a final comma are read differently by python), no "&#010;".
TEST(CsvReaders, AgreeWithPythonOnGeneratedFiles) {
    TempFolder folder;
    // The fixed seed makes the same files on each run. The numbers are cut down with % because the
    // standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 random(20261212);
    // Holds the bytes with a meaning in CSV, semicolon and tab, which must not separate fields,
    // and Shift_JIS pairs, one of which ends in the byte of a backslash.
    const std::string alphabet = "ab ,\"\r\n;\t\x83\x5c\x82\xa0z";
    const char* lineEnds[] = {"\n", "\r\n", "\r"};
    std::vector<std::string> files;
    std::string paths;
    for (int file = 0; file < 60; ++file) {
        std::string bytes;
        int records = 1 + static_cast<int>(random() % 30);
        for (int r = 0; r < records; ++r) {
            int fields = 1 + static_cast<int>(random() % 6);
            for (int f = 0; f < fields; ++f) {
                if (f) bytes += ',';
                std::string field;
                int length = static_cast<int>(random() % 12);
                for (int i = 0; i < length; ++i) field += alphabet[random() % alphabet.size()];
                // Quotes are needed for an empty field and for one with a comma, quote, CR or LF.
                // Of the others about one in four is quoted as well, so that needless quotes are
                // read too.
                bool quote = field.empty() || field.find_first_of(",\"\r\n") != std::string::npos || random() % 4 == 0;
                if (!quote) {
                    bytes += field;
                    continue;
                }
                bytes += '"';
                // A quote in the data is doubled, so a"b is written as "a""b".
                for (char c : field) bytes += c == '"' ? std::string("\"\"") : std::string(1, c);
                bytes += '"';
            }
            // Each record draws its own line end, so one file can mix all three, and the last
            // record goes without one about half the time. A CR that ends a record cannot join
            // with an LF of the next field, because a field with an LF starts with a quote.
            if (r + 1 < records || random() % 2) bytes += lineEnds[random() % 3];
        }
        std::string path = folder / ("gen" + std::to_string(file) + ".csv");
        WriteFileBytes(path, bytes);
        files.push_back(bytes);
        // The order of the arguments is the order in which the answers come back, and so the index
        // into the expected records.
        paths += " " + path;
    }
    // One line a record, each field in hex ("-" when empty); one line "=" after each file.
    std::string cmd = "python3 -c 'import csv,sys\n"
                      "for p in sys.argv[1:]:\n"
                      "    for row in csv.reader(open(p, newline=\"\", encoding=\"latin-1\")):\n"
                      "        print(\" \".join(f.encode(\"latin-1\").hex() or \"-\" for f in row))\n"
                      "    print(\"=\")'" +
                      paths;
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Starts with the entry for the first file, and each "=" opens another. After 60 files there
    // are 61 entries, the last one empty.
    std::vector<Records> expected(1);
    // The longest row has 6 fields of 11 bytes, which is 132 hex digits, 5 blanks and the LF, so
    // fgets gets each row whole.
    char line[1 << 16];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // No row can start with this sign, since its first character is a hex digit or "-".
        if (line[0] == '=') {
            expected.emplace_back();
            continue;
        }
        std::vector<std::string> row;
        std::istringstream words(line);
        std::string hex;
        // Words are split at blanks, so an empty field would vanish without its "-".
        while (words >> hex) {
            std::string field;
            // Two digits make one byte: 6122 gives a and a quote.
            if (hex != "-")
                for (size_t i = 0; i + 1 < hex.size(); i += 2) field += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            row.push_back(field);
        }
        expected.back().push_back(row);
    }
    // Checked before any comparison, so that a missing python3 or a failed script shows here and
    // not as a difference between readers.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(expected.size(), files.size() + 1);
    for (size_t file = 0; file < files.size(); ++file) {
        // A failure prints the bytes of the generated file, which is gone with its folder after
        // the test.
        SCOPED_TRACE(files[file]);
        EXPECT_EQ(ReadWithFileReader(folder / ("gen" + std::to_string(file) + ".csv")), expected[file]);
        EXPECT_EQ(ReadWithUploadReader(folder, files[file]), expected[file]);
    }
}

TEST(CsvRows, WalkEveryRecordAndStartAgain) {
    TempFolder folder;
    WriteFileBytes(folder / "in.csv", "a,b\n\"c,d\",e,f\n");
    HDBCSVRows rows;
    rows.SetFile((folder / "in.csv").c_str());
    // The file as a whole answers as a collection and not as a vector; each row it yields answers
    // as a vector of fields.
    auto* collection = static_cast<HCollection*>(rows.QueryKind(kKindCollection));
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(rows.QueryKind(kKindVector), nullptr);
    // The second walk shows that GetIterator begins at the first record again after a walk has
    // reached the end.
    for (int walk = 0; walk < 2; ++walk) {
        Records seen;
        HIterator* it = collection->GetIterator();
        while (it->HasMore()) {
            HObject* row = it->Next();
            auto* vector = static_cast<HVector*>(row->QueryKind(kKindVector));
            ASSERT_NE(vector, nullptr);
            std::vector<std::string> fields;
            HVectorIterator* values = vector->GetIterator();
            while (values->HasMore()) fields.push_back(values->Next().AsString());
            EXPECT_EQ(static_cast<size_t>(vector->GetCount()), fields.size());
            // HasMore has to be asked before Next: reading past the last field throws.
            EXPECT_THROW(values->Next(), HInvalidArgumentException);
            seen.push_back(fields);
        }
        EXPECT_EQ(seen, (Records{{"a", "b"}, {"c,d", "e", "f"}}));
    }
    // The collection taken earlier follows the new file name, and a missing file is an empty walk,
    // not an error.
    rows.SetFile((folder / "missing.csv").c_str());
    EXPECT_FALSE(collection->GetIterator()->HasMore());
}

TEST(CsvFieldDraft, SelectionKeptBesideTheDraftFile) {
    TempFolder folder;
    DraftContext context;
    context.programDirectory = folder.path().string() + "/";
    context.requestTime = 3600 * 5;  // slot 3
    // Only this folder is made here. The DB/File/3 below it has to come from the draft when it
    // writes its file.
    std::filesystem::create_directories(folder.path() / "tva/file");
    {
        // The block ends the draft before its file is read, so the check holds even if the file is
        // written as late as the destructor.
        HDBCSVFieldDraft draft(context, "3abc", false);
        EXPECT_EQ(draft.GetCount(), 0);
        draft.Add("12");
        draft.Add("CTime");
        draft.Add("12");  // one of each
        draft.Add("7");
        draft.Remove("7");
        // A number is found by its text, so 12 matches the entry "12".
        EXPECT_TRUE(draft.ContainsId(12));
        EXPECT_FALSE(draft.ContainsId(7));
        EXPECT_STREQ(draft.GetAt(1), "CTime");
        // Two entries are left, so 0 and 1 are the valid indexes; one past them or a negative one
        // gives null.
        EXPECT_EQ(draft.GetAt(2), nullptr);
        EXPECT_EQ(draft.GetAt(-1), nullptr);
    }
    std::string path;
    HDBCSVFieldDraft probe(context, "3abc", true);
    probe.GetFilePath(path);
    EXPECT_EQ(path, folder / "tva/file/DB/File/3/3abc.fid");
    // One entry a line, in the order added; the repeated 12 appears once and the removed 7 not at
    // all.
    EXPECT_EQ(ReadFileBytes(path), "12\nCTime\n");
    // A file with CR LF line ends reads as one with LF.
    WriteFileBytes(path, "5\r\nMTime\r\n");
    {
        HDBCSVFieldDraft draft(context, "3abc", false);
        EXPECT_TRUE(draft.ContainsId(5));
        EXPECT_TRUE(draft.Contains("MTime"));
        // Two and not more: the CR is neither an entry nor part of one, or MTime would not have
        // been found.
        EXPECT_EQ(draft.GetCount(), 2);
    }
    // A key that could name something outside the draft folder names no file and writes none.
    for (const char* key : {"../x", "3/x", "", "3abc\r\n"}) {
        HDBCSVFieldDraft draft(context, key, false);
        draft.Add("1");
        std::string none;
        draft.GetFilePath(none);
        EXPECT_EQ(none, "") << key;
    }
}

TEST(CsvFieldProperties, FoundByKeyAndMadeOnDemand) {
    HDBCSVFieldProperties properties;
    // Find adds nothing for a missing key, so the count at the end comes from GetOrAdd alone.
    EXPECT_EQ(properties.Find(4), nullptr);
    HDBCSVFieldProperty* four = properties.GetOrAdd(4);
    four->m_value = 2;
    EXPECT_EQ(properties.GetOrAdd(9)->m_key, 9);
    // The entry of key 4 stays at its address after another was added, so a caller may hold the
    // pointer while the set grows, and asking again makes no second entry.
    EXPECT_EQ(properties.GetOrAdd(4), four);
    EXPECT_EQ(properties.Find(4)->m_value, 2);
    EXPECT_EQ(properties.GetCount(), 2);
}
