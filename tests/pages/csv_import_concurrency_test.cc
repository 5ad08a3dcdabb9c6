// A CSV import of several batches into a library while forked requests add records to it: the
// import lets the waiting requests in between its batches and goes on from where it stopped, so
// every add gets in (none answers busy) and nothing of either is lost.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "model/fields.h"
#include "pages/csv_record_import.h"
#include "server/csv_reader.h"
#include "server/data_stores.h"
#include "server/drafts_area.h"
#include "server/store_open.h"
#include "tests/records/record_editor_fixture.h"

namespace {

constexpr int kAdders = 4;
constexpr int kRows = 2500;  // three batches: the import lets others in twice

class CsvImportConcurrencyTest : public RecordEditorFixture {};

// The places other processes hold in the line of the file (open file description locks on it).
int PlacesInLine(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    int count = 0;
    for (std::string line; std::getline(locks, line);)
        count += line.find("OFDLCK") != std::string::npos && line.find(inode) != std::string::npos;
    return count;
}

TEST_F(CsvImportConcurrencyTest, AddsWaitingForAnImportGetInBetweenItsBatches) {
    notifier.release = false;  // the request's own commit, as with notification off
    ASSERT_NE(ReleaseDatabase(library), nullptr);
    const std::string csvPath = programDirectory + "import.csv";
    {
        std::ofstream csv(csvPath, std::ios::binary);
        for (int i = 1; i <= kRows; ++i) csv << "imp" << i << "," << i << "\r\n";
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<std::pair<pid_t, int>> adders;
    for (int p = 0; p < kAdders; ++p) {
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(answer[0]);
            char c;
            while (read(go[0], &c, 1) < 0) {}
            // Longer than any batch takes: an add that waits through a batch still gets in.
            RequireDBSystem().GetStores().GetContext().waitSecondsOverride = 60;
            int32_t result = 0;
            try {
                ClearForm();
                Arg(name, "add" + std::to_string(p));
                result = Add();
                RequireDBSystem().Commit();
            } catch (const HServerException& e) {
                result = -e.GetCode();
            } catch (...) {
                result = -1;
            }
            _exit(write(answer[1], &result, sizeof result) == sizeof result ? 0 : 5);
        }
        close(answer[1]);
        adders.push_back({pid, answer[0]});
    }
    close(go[0]);

    // The import holds the library; then the adders come and wait for it.
    RequireDBSystem().GetStores().GetContext().waitSecondsOverride = 60;
    std::vector<int32_t> fieldIds;
    for (HDBField* field : ListFields(Inner())) fieldIds.push_back(static_cast<int32_t>(field->GetID()));
    close(go[1]);
    const std::string store = GetStoreFilePath(library);
    for (int i = 0; i < 3000 && PlacesInLine(store) < kAdders; ++i) usleep(10000);

    HCSVReader reader;
    ASSERT_TRUE(reader.Open(csvPath.c_str()));
    HDBCSVFieldDraft selection(system.GetDrafts().GetDraftContext(), "", true);
    HDBCSVImportPass pass;
    pass.fieldIds = fieldIds;
    int32_t count = 0;
    ASSERT_EQ(ImportCSVRecords(library, reader, pass, count, selection, nullptr), 1);
    // Every adder had its turn at the first batch's end; the import waits for their answers
    // before its next batch, as long as they take.
    std::set<int32_t> numbers;
    for (int p = 0; p < kAdders; ++p) {
        int32_t result = 0;
        EXPECT_EQ(read(adders[p].second, &result, sizeof result), static_cast<ssize_t>(sizeof result));
        EXPECT_GT(result, 0) << "adder " << p << " answered " << -result;
        if (result > 0) {
            EXPECT_TRUE(numbers.insert(result).second) << "number " << result << " given twice";
        }
        close(adders[p].second);
        int status = 0;
        waitpid(adders[p].first, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "adder " << p;
    }
    while (ImportCSVRecords(library, reader, pass, count, selection, nullptr) != 0) {}
    RequireDBSystem().Commit();
    EXPECT_EQ(count, kRows);

    // Every imported row and every add, once each, and the name index holds them all.
    ReleaseDatabase(library);
    HObject* inner = Inner();
    std::multiset<std::string> names;
    for (int32_t n = 1; n <= inner->GetProperty("LastNumber").AsInt(); ++n)
        if (HRecord* record = AsRecord(GetRecord(inner, n))) names.insert(record->GetValue(name).AsString());
    std::multiset<std::string> expected;
    for (int i = 1; i <= kRows; ++i) expected.insert("imp" + std::to_string(i));
    for (int p = 0; p < kAdders; ++p) expected.insert("add" + std::to_string(p));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(inner->GetObject("Records")->GetProperty("Count").AsInt(), kRows + kAdders);
    EXPECT_EQ(GetFieldById(inner, name)->GetObject("Index")->GetProperty("Count").AsInt(), kRows + kAdders);
}

}  // namespace
