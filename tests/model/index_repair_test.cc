// The repair of the creation-time indexes of every library and template on real store files:
// a walk resumed across calls on a fake clock (also after its next entry went), the maintenance key, the system-log events and
// the stores left unrepaired; and a rebuild's commit that SIGTERM cannot cut short.
#include "model/index_repair.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "model/index_rebuild.h"
#include "model/library_root.h"
#include "model/records.h"
#include "model/templates.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "platform/signals.h"
#include "server/data_stores.h"
#include "server/store_open.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

class IndexRepairTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The request carries the maintenance key; the system log is kept in the main store.
        services.maintenanceKey = true;
        services.syslogRoot = StoredTarget("Syslog");
        OpenLibrariesForWriting();
    }
    // A rebuild leaves SIGTERM ignored; the next test starts as a process does.
    void TearDown() override { std::signal(SIGTERM, SIG_DFL); }

    // A library of count records, with an empty (stale) creation-time index when asked.
    int32_t AddLibrary(const char* name, int32_t count, bool createTimeIndex) {
        const int32_t number = Number(MakeLibrary(name));
        HObject* inner = GetDatabaseInner(number, false);
        for (int32_t i = 0; i < count; ++i) CreateRecordInDatabase(inner, 0)->SetProperty("CTime", Stamp(kModelNow - i));
        if (createTimeIndex) GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        ReleaseDatabase(number);
        return number;
    }
    // A template whose store holds a creation-time index with a leftover entry; without a
    // store when asked.
    int32_t AddTemplate(bool withStore = true) {
        HDBTemplates* list = GetOrCreateTemplates();
        HObject* item = CreateObjectOfClass(HDBTemplate::kClassTag, list);
        EXPECT_TRUE(list->Add(item));
        const int32_t number = Number(item);
        if (!withStore) return number;
        EXPECT_TRUE(services.CreateLibraryStoreFile(number));
        HDBTemplate* made = list->GetTemplate(number);
        HObject* inner = made->OpenInner(kAccessWrite);
        HObject* index = GetOrCreateChild(inner, "CreateTimeIndex", "DBIndexMap");
        HObject* leftover = CreateObjectOfClass("Object", inner);
        AsPersist(leftover)->MakePersistent();
        EXPECT_TRUE(AsDWordMap(index)->Add(Stamp(1), leftover));
        made->CloseInner();
        CloseTemplateStore(number);
        return number;
    }
    // A store's property, read and closed again.
    HValue StoreProperty(int32_t number, const char* name) {
        HValue value = services.OpenLibraryStore(number, kAccessRead)->GetProperty(name);
        services.CloseLibraryStore(number);
        return value;
    }
    int32_t IndexCount(int32_t number) {
        HObject* inner = services.OpenLibraryStore(number, kAccessRead);
        HObject* index = inner->GetObject("CreateTimeIndex");
        const int32_t count = index != nullptr ? index->GetProperty("Count").AsInt() : -1;
        services.CloseLibraryStore(number);
        return count;
    }
    // The operations of the system log's entries, in order.
    std::vector<int32_t> LoggedOperations() {
        std::vector<int32_t> operations;
        HObject* syslog = services.syslogRoot;
        HMap* logs = AsDWordMap(syslog->GetObject("Logs"));
        for (int32_t i = 1; logs != nullptr && i <= syslog->GetProperty("LastNumber").AsInt(); ++i)
            operations.push_back(logs->Get(LongValue(i))->GetProperty("Operation").AsInt());
        return operations;
    }
    HObject* LastLogEntry() {
        HObject* syslog = services.syslogRoot;
        return AsDWordMap(syslog->GetObject("Logs"))->Get(syslog->GetProperty("LastNumber"));
    }
    static std::vector<int32_t> Numbers(HObject* items) {
        std::vector<int32_t> numbers;
        HVector* vector = AsVector(items);
        for (int32_t i = 0; vector != nullptr && i < vector->GetCount(); ++i) numbers.push_back(vector->GetAt(i).AsInt());
        return numbers;
    }

    // Every reading of the clock is 16 seconds after the one before.
    time_t now = 1000;
    HDBIndexRepair repair{[this] { return now += 16; }};
    // A clock that stands still: one call walks everything.
    HDBIndexRepair steady{[] { return time_t{1000}; }};
};

struct Slice {
    int32_t resume, answer, libraries, templates;
};

TEST_F(IndexRepairTest, ResumedAcrossCallsUntilDone) {
    const int32_t big = AddLibrary("big", 1001, true);
    const int32_t plain = AddLibrary("plain", 3, false);
    const int32_t small = AddLibrary("small", 2, true);
    const int32_t first = AddTemplate();
    const int32_t second = AddTemplate();

    // The budget runs out after 32 seconds: two entries per call, the last call one.
    const Slice slices[] = {{0, small, 2, 0}, {small, -second, 3, 1}, {-second, 0, 3, 2}};
    for (const Slice& s : slices) {
        SCOPED_TRACE(s.resume);
        int32_t libraries = -1, templates = -1;
        EXPECT_EQ(repair.RepairAll(s.resume, libraries, templates), s.answer);
        EXPECT_EQ(libraries, s.libraries);
        EXPECT_EQ(templates, s.templates);
        if (s.answer == small) {
            EXPECT_EQ(StoreProperty(big, "RepairedCreateTimeIndex"), Long(1));
            EXPECT_TRUE(StoreProperty(small, "RepairedCreateTimeIndex").IsEmpty()) << "not reached yet";
            EXPECT_TRUE(GetDBRoot()->GetProperty("RepairedAllCreateTimeIndex").IsEmpty());
        }
    }
    for (int32_t number : {big, plain, small, first, second})
        EXPECT_EQ(StoreProperty(number, "RepairedCreateTimeIndex"), Long(1)) << number;
    EXPECT_EQ(IndexCount(big), 1001);
    EXPECT_EQ(IndexCount(small), 2);
    EXPECT_EQ(IndexCount(plain), -1) << "no index is made where there was none";
    EXPECT_EQ(IndexCount(first), 0) << "a template's index is emptied";
    EXPECT_EQ(IndexCount(second), 0);
    EXPECT_EQ(GetDBRoot()->GetProperty("RepairedAllCreateTimeIndex"), Long(1));
    // Event 21 when the walk starts, 22 when it ends; nothing left unrepaired.
    EXPECT_EQ(LoggedOperations(), (std::vector<int32_t>{21, 22}));
    EXPECT_EQ(LastLogEntry()->GetObject("UnrepairedDBs"), nullptr);
    EXPECT_EQ(LastLogEntry()->GetObject("UnrepairedTemplates"), nullptr);
}

TEST_F(IndexRepairTest, StoresThatCannotBeOpenedAreListedUnrepaired) {
    const int32_t kept = AddLibrary("kept", 2, true);
    const int32_t lost = AddLibrary("lost", 2, true);
    const int32_t template_ = AddTemplate();
    const int32_t bare = AddTemplate(false);
    std::filesystem::remove(GetStoreFilePath(lost));

    int32_t libraries = 0, templates = 0;
    EXPECT_EQ(steady.RepairAll(0, libraries, templates), 0);
    EXPECT_EQ(libraries, 2);
    EXPECT_EQ(templates, 2);
    EXPECT_EQ(StoreProperty(kept, "RepairedCreateTimeIndex"), Long(1));
    EXPECT_EQ(StoreProperty(template_, "RepairedCreateTimeIndex"), Long(1));
    HObject* last = LastLogEntry();
    EXPECT_EQ(last->GetProperty("Operation"), Long(22));
    EXPECT_EQ(Numbers(last->GetObject("UnrepairedDBs")), (std::vector<int32_t>{lost}));
    EXPECT_EQ(Numbers(last->GetObject("UnrepairedTemplates")), (std::vector<int32_t>{bare}));
}

// The entry a call would go on at is changed before that call: deleted, or its store made
// unreadable. The call goes on with every entry after its place and repairs the last one; a
// place after every library goes on with the templates.
TEST_F(IndexRepairTest, AContinuationGoesOnWhateverBecameOfItsEntry) {
    enum class Change { kDeleted, kUnreadable, kNone };
    const struct {
        const char* name;
        Change change;
        bool templateResume;
    } cases[] = {
        {"library deleted", Change::kDeleted, false},
        {"library store unreadable", Change::kUnreadable, false},
        {"template deleted", Change::kDeleted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two entries per call of the moving clock.
        std::vector<int32_t> libraries;
        for (const char* name : {"a", "b", "c", "d"}) libraries.push_back(AddLibrary(name, 2, true));
        std::vector<int32_t> templates = {AddTemplate(), AddTemplate(), AddTemplate()};
        int32_t counted = 0, templateCount = 0;
        int32_t resume = repair.RepairAll(0, counted, templateCount);
        ASSERT_EQ(resume, libraries[2]);
        if (c.templateResume) {
            resume = repair.RepairAll(resume, counted, templateCount);
            ASSERT_EQ(resume, -templates[0]);
        }
        const int32_t gone = resume > 0 ? resume : -resume;
        if (c.change == Change::kDeleted) {
            HCollection* list = AsCollection(resume > 0 ? GetDBRoot()->GetObject("Databases") : GetOrCreateTemplates());
            ASSERT_TRUE(list->RemoveByID(gone));
        } else {
            std::filesystem::remove(GetStoreFilePath(gone));
        }
        for (int32_t calls = 0; resume != 0 && calls < 10; ++calls) resume = repair.RepairAll(resume, counted, templateCount);
        EXPECT_EQ(resume, 0);
        std::vector<int32_t> after;
        for (int32_t number : libraries)
            if (number > gone && !c.templateResume) after.push_back(number);
        for (int32_t number : templates)
            if (c.templateResume ? number > gone : true) after.push_back(number);
        for (int32_t number : after) EXPECT_EQ(StoreProperty(number, "RepairedCreateTimeIndex"), Long(1)) << number;
        // Out of the way of the next case.
        for (int32_t number : libraries) AsCollection(GetDBRoot()->GetObject("Databases"))->RemoveByID(number);
        for (int32_t number : templates) GetOrCreateTemplates()->RemoveByID(number);
    }
}

// A place after every library goes on with the templates; after every template it only finishes.
TEST_F(IndexRepairTest, APlaceAfterEveryEntryOfAListGoesOnWithTheNext) {
    const int32_t library = AddLibrary("lib", 2, true);
    const int32_t item = AddTemplate();
    int32_t libraries = 0, templates = 0;
    EXPECT_EQ(steady.RepairAll(987654, libraries, templates), 0);
    EXPECT_EQ(libraries, 1);
    EXPECT_EQ(templates, 1);
    EXPECT_EQ(GetDBRoot()->GetProperty("RepairedAllCreateTimeIndex"), Long(1));
    EXPECT_EQ(LoggedOperations(), (std::vector<int32_t>{22})) << "a resumed walk does not log its start";
    EXPECT_EQ(Numbers(LastLogEntry()->GetObject("UnrepairedDBs")), (std::vector<int32_t>{library}));
    EXPECT_TRUE(Numbers(LastLogEntry()->GetObject("UnrepairedTemplates")).empty());
    EXPECT_EQ(steady.RepairAll(-987654, libraries, templates), 0);
    EXPECT_EQ(Numbers(LastLogEntry()->GetObject("UnrepairedDBs")), (std::vector<int32_t>{library}));
    EXPECT_TRUE(Numbers(LastLogEntry()->GetObject("UnrepairedTemplates")).empty());
    EXPECT_EQ(StoreProperty(item, "RepairedCreateTimeIndex"), Long(1));
}

TEST_F(IndexRepairTest, RefusedWithoutMaintenanceKey) {
    const int32_t library = AddLibrary("lib", 2, true);
    services.maintenanceKey = false;
    int32_t libraries = -1, templates = -1;
    EXPECT_EQ(RaisedCode([&] { repair.RepairAll(0, libraries, templates); }), 13660);
    // Nothing changed: no log, no marker, not even the template list.
    EXPECT_FALSE(std::filesystem::exists(MakeSyslogStorePath(programDirectory)));
    EXPECT_TRUE(LoggedOperations().empty());
    EXPECT_TRUE(GetDBRoot()->GetProperty("RepairedAllCreateTimeIndex").IsEmpty());
    EXPECT_EQ(GetDBRoot()->GetObject("Templates"), nullptr);
    EXPECT_TRUE(StoreProperty(library, "RepairedCreateTimeIndex").IsEmpty());
}

TEST_F(IndexRepairTest, SkipFlagLeavesRepairedStoresAlone) {
    const int32_t library = AddLibrary("lib", 5, true);
    EXPECT_EQ(repair.RepairDatabase(library, true), 1);
    ReleaseDatabase(library);
    EXPECT_EQ(IndexCount(library), 5);
    // Stale again; the marker says repaired, so the skipping repair leaves it.
    AsDWordMap(GetDatabaseInner(library, false)->GetObject("CreateTimeIndex"))->RemoveAll();
    EXPECT_EQ(repair.RepairDatabase(library, true), 1);
    EXPECT_EQ(GetDatabaseInner(library, false)->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(repair.RepairDatabase(library, false), 1);
    ReleaseDatabase(library);
    EXPECT_EQ(IndexCount(library), 5);
    EXPECT_EQ(RaisedCode([&] { repair.RepairDatabase(987654, false); }), 501);

    HDBTemplate* item = GetOrCreateTemplates()->GetTemplate(AddTemplate());
    HObject* inner = item->OpenInner(kAccessWrite);
    inner->SetProperty("RepairedCreateTimeIndex", Long(1));
    EXPECT_EQ(repair.RepairTemplate(item, true), 1);
    EXPECT_EQ(inner->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 1) << "left alone";
    EXPECT_EQ(repair.RepairTemplate(item, false), 1);
    EXPECT_EQ(inner->GetObject("CreateTimeIndex")->GetProperty("Count").AsInt(), 0);
    EXPECT_EQ(repair.RepairTemplate(GetOrCreateTemplates()->GetTemplate(AddTemplate(false)), false), 0);
}

// A rebuild in a request that holds the library only for reading cannot commit its batches: it
// fails at the first one instead of going on as if they had been kept.
TEST_F(IndexRepairTest, RebuildThatCannotCommitFails) {
    const int32_t library = AddLibrary("lib", 1001, true);
    GetDatabaseInner(library, true);
    // The store is open for reading only: the first change is refused, before any commit.
    EXPECT_EQ(RaisedCode([&] { RebuildCreateTimeIndex(LibraryAccessOf(library)); }),
              static_cast<int32_t>(HErrorCode::kStoreOpenedForReading));
    services.CloseLibraryStore(library);
    EXPECT_EQ(IndexCount(library), 0);
}

// The web server's SIGTERM arrives while a rebuild commits its first batch: the process goes on
// to the end and the store holds every record in the index. Without the rebuild's protection the
// same signal ends the process (the control).
TEST_F(IndexRepairTest, SigtermCannotCutRebuildCommit) {
    const int32_t library = AddLibrary("lib", 2001, true);
    auto runChild = [&](bool signalBeforeWalk) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGTERM, SIG_DFL);
            if (signalBeforeWalk) ::kill(::getpid(), SIGTERM);
            int32_t flushes = 0;
            HDBLibraryAccess access{[&] {
                                        ++flushes;
                                        ::kill(::getpid(), SIGTERM);
                                        FlushDatabase(library);
                                    },
                                    [&] { return GetDatabaseInner(library, false); }};
            try {
                RebuildCreateTimeIndex(access);
                ReleaseDatabase(library);
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(flushes == 2 ? 0 : 5);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return status;
    };
    const int control = runChild(true);
    EXPECT_TRUE(WIFSIGNALED(control) && WTERMSIG(control) == SIGTERM) << control;
    EXPECT_EQ(IndexCount(library), 0) << "the control changed nothing";

    const int status = runChild(false);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(IndexCount(library), 2001);
}

}  // namespace
