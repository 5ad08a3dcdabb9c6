// Forked requests adding records to one library at once, each opening the library's store for
// writing, adding through the editor and committing: numbers are unique, nothing is lost, and a
// request that cannot get the store in its wait is refused with the busy error 102 and leaves
// nothing behind.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "server/store_open.h"
#include "tests/records/record_editor_fixture.h"

namespace {

constexpr int kProcesses = 6;
constexpr int kAddsEach = 15;
constexpr int32_t kBusy = static_cast<int32_t>(HErrorCode::kStoreBusy);

class RecordEditorConcurrencyTest : public RecordEditorFixture {};

TEST_F(RecordEditorConcurrencyTest, ProcessesAddingAtOnceLoseNothing) {
    notifier.release = false;  // the request's own commit, as with notification off
    ASSERT_NE(ReleaseDatabase(library), nullptr);
    std::vector<std::pair<pid_t, int>> children;
    for (int p = 0; p < kProcesses; ++p) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Half the processes do not wait for the store at all: they meet it busy.
            RequireDBSystem().GetStores().GetContext().waitSecondsOverride = p % 2 ? 0 : 30;
            for (int i = 0; i < kAddsEach; ++i) {
                int32_t answer[2] = {i, 0};
                try {
                    ClearForm();
                    Arg(name, "p" + std::to_string(p) + "-" + std::to_string(i));
                    answer[1] = Add();
                    RequireDBSystem().Commit();
                } catch (const HServerException& e) {
                    answer[1] = -e.GetCode();
                } catch (...) {
                    answer[1] = -1;
                }
                RequireDBSystem().GetDataStores().CloseDatabaseStore(library);
                if (write(fds[1], answer, sizeof answer) != sizeof answer) _exit(5);
            }
            _exit(0);
        }
        close(fds[1]);
        children.push_back({pid, fds[0]});
    }
    // Record number → the text its process gave it.
    std::map<int32_t, std::string> added;
    int refused = 0;
    for (int p = 0; p < kProcesses; ++p) {
        int32_t answer[2];
        while (read(children[p].second, answer, sizeof answer) == sizeof answer) {
            if (answer[1] < 0) {
                EXPECT_EQ(-answer[1], kBusy) << "process " << p << " add " << answer[0];
                ++refused;
                continue;
            }
            const std::string text = "p" + std::to_string(p) + "-" + std::to_string(answer[0]);
            EXPECT_TRUE(added.emplace(answer[1], text).second) << "number " << answer[1] << " given twice";
        }
        close(children[p].second);
        int status = 0;
        waitpid(children[p].first, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
    }
    EXPECT_EQ(static_cast<int>(added.size()) + refused, kProcesses * kAddsEach);
    EXPECT_GE(added.size(), static_cast<size_t>(kProcesses / 2 * kAddsEach)) << "the waiting processes all got in";

    // The store holds exactly the answered records, each with its process's text, and its indexes.
    HOdbDatabase lib(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(lib.Open(GetStoreFilePath(library).c_str(), kStoreReadOnly, &status, 0, 0), 1);
    HObject* inner = lib.GetRootChild("Database");
    ASSERT_NE(inner, nullptr);
    for (const auto& [number, text] : added) {
        HRecord* record = AsRecord(GetRecord(inner, number));
        ASSERT_NE(record, nullptr) << number;
        EXPECT_STREQ(record->GetValue(name).AsString(), text.c_str());
    }
    EXPECT_EQ(inner->GetObject("Records")->GetProperty("Count").AsInt(), static_cast<int32_t>(added.size()));
    EXPECT_EQ(inner->GetObject("WhatsNew")->GetProperty("Count").AsInt(), static_cast<int32_t>(added.size()));
    EXPECT_EQ(GetFieldById(inner, name)->GetObject("Index")->GetProperty("Count").AsInt(),
              static_cast<int32_t>(added.size()));
    lib.Close(nullptr);
}

}  // namespace
