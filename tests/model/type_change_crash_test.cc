// A type change over 2500 records on a real store file, killed (SIGKILL) at steps of each of its
// commits: after the store's own recovery the change, ended from its mark (or made again when
// nothing of it was committed), converts every value exactly once, whatever batches had been
// committed.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "model/record_indexes.h"
#include "model/stopped_work.h"
#include "model/type_change.h"
#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "tests/query/calc_library.h"
#include "tests/support/cut_child.h"
#include "tests/support/store_recovery.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int32_t kCrashRecords = 2500;

int g_killAt = -1;
int g_steps = 0;

void StepHook(const char*) {
    if (g_steps++ == g_killAt) raise(SIGKILL);
}

// The span of record i, and the text it becomes in days, hours, minutes and seconds.
int32_t SpanOf(int32_t i) { return i * 3661; }
std::string TextOf(int32_t i) {
    HString text;
    FormatTimeSpan(SpanOf(i), text, true, true, true, true);
    return text.GetText();
}

// The library's store, opened for writing after the recovery the server runs: a store refused
// as damaged is restored from its mirror, and the mirror brought up to date.
class LibraryFile {
public:
    explicit LibraryFile(const std::string& path) {
        OpenAfterCrash(m_store, path);
        EXPECT_EQ(m_store.RefreshMirror(), HRecoveryResult::kDone);
        access.fetchInner = [this] { return m_store.GetRootChild("Database"); };
        access.flush = [this] {
            commitStarts.push_back(g_steps);
            EXPECT_EQ(m_store.CommitAndReload(1), 1);
        };
    }
    int32_t Commit() {
        commitStarts.push_back(g_steps);
        return m_store.Commit(1);
    }
    HObject* Inner() { return access.fetchInner(); }

    HDBLibraryAccess access;
    std::vector<int> commitStarts;

private:
    HOdbDatabase m_store{0x10000, 4096};
};

class TypeChangeCrashTest : public CalcLibrary {
protected:
    void SetUp() override {
        CalcLibrary::SetUp();
        path = folder.path().string() + "/lib.qel";
        HOdbDatabase store(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(store.Create(path.c_str(), kStoreReadWrite, &status), 1);
        HPersist* inner = store.CreateObject("Object");
        ASSERT_EQ(store.SetRootChild("Database", inner), 1);
        HDBField* field = CreateField(inner, FieldType::kTimeSpan);
        fid = static_cast<int32_t>(field->GetID());
        for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"}) field->SetProperty(unit, Long(1));
        for (int32_t i = 1; i <= kCrashRecords; ++i) CreateRecordInDatabase(inner, 0)->SetValue(fid, Long(SpanOf(i)));
        ASSERT_EQ(store.Commit(1), 1);
        ASSERT_EQ(store.RefreshMirror(), HRecoveryResult::kDone);
        ASSERT_EQ(store.Close(nullptr), 1);
        original = ReadFileBytes(path);
        originalMirror = ReadFileBytes(path + ".mrr");
    }

    // The change in a forked process stopped at step killAt (-1: never). Answers the steps at
    // which each commit started and the total, or nothing when the writer was killed.
    std::vector<int> RunChange(int killAt) {
        const HCutRun run = RunCutChild([&](std::vector<int>& report) {
            g_killAt = killAt;
            g_steps = 0;
            SetCommitStepHook(StepHook);
            LibraryFile lib(path);
            ChangeFieldType(lib.access, fid, FieldType::kString);
            const int rc = lib.Commit() ? 0 : 3;
            lib.commitStarts.push_back(g_steps);
            report = lib.commitStarts;
            return rc;
        });
        if (run.killed) return {};
        EXPECT_TRUE(run.finished);
        return run.report;
    }

    // How many values are texts; every one that is must be its record's text.
    int32_t CountConverted(HObject* inner) {
        int32_t converted = 0;
        for (int32_t i = 1; i <= kCrashRecords; ++i) {
            const HValue& value = AsRecord(GetRecord(inner, i))->GetValue(fid);
            if (value.GetType() != kValueString) {
                EXPECT_EQ(value.AsInt(), SpanOf(i)) << i;
                continue;
            }
            EXPECT_EQ(value.AsString(), TextOf(i)) << i;
            ++converted;
        }
        return converted;
    }

    TempFolder folder;
    std::string path;
    std::string original, originalMirror;
    int32_t fid = 0;
};

// The commit between batches reloads the store and frees every object of the old root, the
// changed field too: each batch converts with the field as the reloaded root holds it (under the
// address sanitizer a field kept from before the reload is a use after free).
TEST_F(TypeChangeCrashTest, EachBatchConvertsWithTheFieldOfTheReloadedRoot) {
    {
        LibraryFile lib(path);
        ChangeFieldType(lib.access, fid, FieldType::kString);
        EXPECT_EQ(lib.commitStarts.size(), 2u) << "two reloads between the three batches";
        EXPECT_NE(lib.Inner(), nullptr);
        ASSERT_EQ(lib.Commit(), 1);
    }
    LibraryFile lib(path);
    EXPECT_EQ(CountConverted(lib.Inner()), kCrashRecords);
    EXPECT_STREQ(GetFieldById(lib.Inner(), fid)->GetProperty("Type").AsString(), "String");
}

TEST_F(TypeChangeCrashTest, RerunAfterAKillAtEachCommitConvertsEveryValueOnce) {
    // A run to the end: two commits between the three batches, then the caller's.
    std::vector<int> starts = RunChange(-1);
    ASSERT_EQ(starts.size(), 4u);
    const int total = starts.back();
    // The first, a middle and the last step of every commit.
    std::vector<int> cuts;
    for (size_t k = 0; k + 1 < starts.size(); ++k)
        for (int step : {starts[k], (starts[k] + starts[k + 1]) / 2, starts[k + 1] - 1}) cuts.push_back(step);
    ASSERT_EQ(cuts.back(), total - 1);

    std::set<int32_t> seen;
    for (int cut : cuts) {
        SCOPED_TRACE("killed at step " + std::to_string(cut) + " of " + std::to_string(total));
        WriteFileBytes(path, original);
        WriteFileBytes(path + ".mrr", originalMirror);
        ASSERT_TRUE(RunChange(cut).empty()) << "the writer was killed";
        {
            LibraryFile lib(path);
            const int32_t converted = CountConverted(lib.Inner());
            // Only whole batches are ever found.
            EXPECT_EQ(converted % 1000 == 0 || converted == kCrashRecords, true) << converted;
            HDBField* field = GetFieldById(lib.Inner(), fid);
            const char* type = field->GetProperty("Type").AsString();
            if (converted < kCrashRecords) {
                EXPECT_STREQ(type, "TimeSpan") << "the type follows the last value";
            }
            // From the first commit on the field says that its change has not ended, and its
            // values are read as the type they have until it is ended.
            const bool stopped = converted > 0 && converted < kCrashRecords;
            EXPECT_EQ(!field->GetProperty(kTypeChanging).IsEmpty(), stopped);
            EXPECT_EQ(ListStoppedWork(lib.Inner()).size(), stopped ? 1u : 0u);
            seen.insert(converted);
            // Ended as the pages offer, or (nothing stopped) made again.
            if (stopped)
                EXPECT_TRUE(FinishFieldTypeChange(lib.access, fid));
            else
                ChangeFieldType(lib.access, fid, FieldType::kString);
            ASSERT_EQ(lib.Commit(), 1);
        }
        LibraryFile lib(path);
        EXPECT_EQ(CountConverted(lib.Inner()), kCrashRecords);
        EXPECT_STREQ(GetFieldById(lib.Inner(), fid)->GetProperty("Type").AsString(), "String");
        EXPECT_TRUE(ListStoppedWork(lib.Inner()).empty());
    }
    // Kills found nothing, one batch and two batches committed.
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1000, 2000, kCrashRecords}));
}

}  // namespace
