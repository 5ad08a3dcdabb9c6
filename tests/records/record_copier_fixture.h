// The fixture of the record copy tests: two libraries on their store files, laid out with the
// model, a copy definition between them, one request's step at a time, and a step whose
// request is killed at a chosen step of its commit.
#pragma once

#include "records/record_copier.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/access.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/folders.h"
#include "model/library_root.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/record_maps.h"
#include "model/records.h"
#include "model/stopped_work.h"
#include "query/calculators.h"
#include "query/stored_queries.h"
#include "objstore/commit_log.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "server/store_open.h"
#include "server/db_system.h"
#include "tests/model/record_fixture.h"
#include "tests/support/on_request.h"
#include "tests/query/saved_search.h"
#include "tests/support/cut_child.h"
#include "tests/support/quiet_services.h"
#include "tests/support/raised_code.h"
#include "tests/support/temp_folder.h"

namespace copier_fixture {

// What the copy told the notification; each send commits and releases the destination's store,
// as the mail layer's senders do.
class CopyNotifierDouble : public HDBQuietNotifier {
public:
    void SendCopyNotification(int32_t destination, int32_t source, int32_t count) override {
        ReleaseDatabase(destination);
        sent.push_back(std::to_string(destination) + " from " + std::to_string(source) + ": " + std::to_string(count));
    }
    std::vector<std::string> sent;
};

// A value as text; a number without trailing zeros.
inline std::string Shown(const HValue& value) {
    if (value.IsEmpty()) return "";
    if (value.GetType() != kValueDouble) return value.AsString();
    std::ostringstream text;
    text << value.AsDouble();
    return text.str();
}

}  // namespace copier_fixture

using copier_fixture::CopyNotifierDouble;
using copier_fixture::Shown;

class RecordCopierTest : public OnRequest<RecordFixture> {
protected:
    void SetUp() override {
        static auto* classes = new HDBRecordCopierRegistrars;
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        static auto* queryClasses = new HDBQueryRegistrars;
        (void)classes, (void)calculatorClasses, (void)queryClasses;
        RecordFixture::SetUp();
        HDBNotifier::Install(&notifier);
        HDBCalculatorSlot::Install(&calculators);
        source = library;
        // The fixture's record 1 was made without stamps: it goes, numbering goes on from 2.
        ASSERT_EQ(AsDWordMap(SourceInner()->GetObject("Records"))->RemoveKey(Long(1)), 1);
        destination = Number(MakeLibrary("Archive"));
        As(1);
    }
    void TearDown() override {
        HDBCalculatorSlot::Install(nullptr);
        HDBNotifier::Install(nullptr);
        RecordFixture::TearDown();
    }

    // The request's login user (0: a guest) and a draft key he made, as the pages make them.
    void LogIn(int32_t who) { request.SetLogin(who == 0 ? nullptr : User(who), ""); }
    std::string OwnKey(const char* name, int32_t who = 1) {
        return std::string("1-") + name + "-u" + std::to_string(Id(who));
    }

    HObject* SourceInner() { return GetDatabaseInner(source, false); }
    HObject* DestinationInner() { return GetDatabaseInner(destination, false); }
    static int32_t Fid(HObject* object) { return static_cast<int32_t>(object->GetID()); }
    static int32_t AddField(HObject* inner, FieldType type, std::vector<std::pair<const char*, HValue>> settings = {}) {
        HDBField* field = CreateField(inner, type);
        for (auto& s : settings) field->SetProperty(s.first, s.second);
        return Fid(field);
    }
    HDBField* SourceField(int32_t fid) { return GetFieldById(SourceInner(), fid); }
    HDBField* DestinationField(int32_t fid) { return GetFieldById(DestinationInner(), fid); }

    // A definition of the source library into the destination with the pairs.
    HDBRecordCopier* NewCopier(const char* name, std::vector<std::pair<int32_t, int32_t>> pairs = {}) {
        HDBRecordCopiers* list = GetOrCreateRecordCopiersOfDatabase(source);
        HDBRecordCopier* copier = list->NewRecordCopier();
        copier->SetName(name, *list);
        copier->SetDestinationLibrary(destination);
        for (auto [from, to] : pairs) copier->AddFieldPair(from, to);
        return copier;
    }
    HDBRecordCopier* Copier(int32_t id) { return GetRecordCopiersOfDatabase(source)->GetRecordCopier(id); }
    static std::vector<std::pair<int32_t, int32_t>> Pairs(HDBRecordCopier* copier) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        HCollection* list = copier->GetFieldPairs();
        if (list == nullptr) return pairs;
        for (HIterator* it = list->GetIterator(); it->HasMore();) {
            HObject* pair = it->Next();
            pairs.emplace_back(pair->GetProperty("SrcFID").AsInt(), pair->GetProperty("DestFID").AsInt());
        }
        return pairs;
    }

    // A source record made by the user (1 or 2) with the values.
    HRecord* SourceRecord(std::vector<std::pair<int32_t, HValue>> values, int32_t who = 1) {
        HObject* inner = SourceInner();
        HRecord* record = CreateRecordInDatabase(inner, 0);
        record->SetProperty("UID", Long(Id(who)));
        record->SetProperty("Creater", HValue(User(who)->GetProperty("Name")));
        for (auto& [fid, value] : values) record->SetValue(fid, value);
        return record;
    }
    // A source record whose File field holds an attachment of the size.
    HRecord* SourceRecordWithFile(int32_t fid, size_t bytes, char fill = 'a') {
        HRecord* record = SourceRecord({{fid, Text("data.bin")}});
        HString path;
        BuildAttachmentPath(path, source, record->GetProperty("RNumber").AsInt(), fid);
        std::filesystem::create_directories(std::filesystem::path(path.GetText()).parent_path());
        WriteFileBytes(path.GetText(), std::string(bytes, fill));
        return record;
    }
    std::string Attachment(int32_t library, int32_t record, int32_t fid) {
        HString path;
        BuildAttachmentPath(path, library, record, fid);
        return std::filesystem::exists(path.GetText()) ? ReadFileBytes(path.GetText()) : "(none)";
    }
    int32_t DestinationCount() {
        HObject* records = DestinationInner()->GetObject("Records");
        return records != nullptr ? records->GetProperty("Count").AsInt() : 0;
    }
    // The value of the field in each destination record, by record number.
    std::vector<std::string> DestinationValues(int32_t fid) {
        std::vector<std::string> values;
        HObject* inner = DestinationInner();
        const int32_t last = inner->GetProperty("LastNumber").AsInt();
        for (int32_t n = 1; n <= last; ++n)
            if (HObject* record = GetRecord(inner, n)) values.push_back(Shown(AsRecord(record)->GetValue(fid)));
        return values;
    }

    // The request ends: both stores are committed (with their queued file copies) and closed,
    // so the next request loads the definition, and its counts, afresh.
    void EndRequest() {
        ReleaseDatabase(destination);
        ReleaseDatabase(source);
    }
    // One request's step of the definition over the selection, as the page object runs it:
    // the caller's position and count go in and come back.
    struct Position {
        int32_t head = 0;
        int32_t headId = 0;
        int32_t count = 0;
    };
    using Selection = std::function<int32_t(HDBRecordCopier&, Position&)>;
    static int32_t All(HDBRecordCopier& copier, Position& at) { return copier.RunAll(at.head, at.headId); }
    int32_t Step(int32_t id, Position& at, const Selection& select = All, std::function<time_t()> clock = nullptr) {
        HDBRecordCopier* copier = Copier(id);
        copier->SetClock(clock ? clock : [] { return time_t{1000}; });
        copier->SetProgressCounter(&at.count);
        const int32_t more = select(*copier, at);
        lastDropped = copier->GetRunCounts().dropped;
        EndRequest();
        return more;
    }
    // The steps until the run is finished; the count copied by each.
    std::vector<int32_t> StepsToTheEnd(int32_t id, const Selection& select = All,
                                       std::function<time_t()> clock = nullptr, Position* at = nullptr) {
        Position own;
        Position& position = at != nullptr ? *at : own;
        std::vector<int32_t> steps;
        for (int32_t guard = 0; guard < 100; ++guard) {
            const int32_t before = position.count;
            const int32_t more = Step(id, position, select, clock);
            steps.push_back(position.count - before);
            if (more == 0) return steps;
        }
        ADD_FAILURE() << "the run never finished";
        return steps;
    }


    // One step of a copy with attachments (ten of twelve records, each with its file) in a forked
    // request, killed at each step that cutsOf(total) picks of the total steps of its commit (the
    // files journaled and staged, the stores' syncs, the files put in place). The next opening of
    // the destination must find the old state (no record, no file) or the step's ten records each
    // with its whole attachment, and the step posted again (same run key) copies nothing twice.
    void CheckAStepKilledAt(const std::function<std::vector<int>(int)>& cutsOf) {
        const int32_t from = AddField(SourceInner(), FieldType::kFile);
        const int32_t to = AddField(DestinationInner(), FieldType::kFile);
        std::vector<int32_t> numbers;
        for (int32_t i = 0; i < 12; ++i)
            numbers.push_back(
                SourceRecordWithFile(from, 3000 + i, static_cast<char>('a' + i))->GetProperty("RNumber").AsInt());
        const int32_t id = Fid(NewCopier("killed", {{from, to}}));
        EndRequest();
        RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
        RequireDBSystem().GetDataStores().CloseDatabaseStore(destination);
        const std::string storePath = GetStoreFilePath(destination);
        const std::string store = ReadFileBytes(storePath), mirror = ReadFileBytes(storePath + ".mrr");
        // The step marks its run in the source too: each cut starts from the same source.
        const std::string sourcePath = GetStoreFilePath(source);
        const std::string sourceStore = ReadFileBytes(sourcePath), sourceMirror = ReadFileBytes(sourcePath + ".mrr");
        const std::filesystem::path files = programDirectory + "tva/file/DB/" + std::to_string(destination);
        constexpr const char* kKey = "1-killed-u1";
        auto restore = [&] {
            RequireDBSystem().GetDataStores().CloseDatabaseStore(source);
            RequireDBSystem().GetDataStores().CloseDatabaseStore(destination);
            WriteFileBytes(storePath, store);
            WriteFileBytes(storePath + ".mrr", mirror);
            WriteFileBytes(sourcePath, sourceStore);
            WriteFileBytes(sourcePath + ".mrr", sourceMirror);
            std::filesystem::remove(storePath + ".fj");
            std::filesystem::remove_all(files);
        };
        // The step in a forked request, killed at step killAt (-1: never): the steps it went through,
        // or -1 when it was killed.
        auto run = [&](int killAt) {
            const HCutRun run = RunCutChild([&](std::vector<int>& report) {
                HDBRecordCopier* copier = Copier(id);
                copier->SetClock([] { return time_t{1000}; });
                copier->SetRunKey(kKey);
                int32_t count = 0, head = 0, headId = 0;
                copier->SetProgressCounter(&count);
                s_copyKillAt = killAt;
                s_copySteps = 0;
                SetCommitStepHook(CopyStepHook);
                if (copier->RunAll(head, headId) != 1 || head != numbers[10] || count != 10) return 3;
                RequireDBSystem().Commit();
                report.push_back(s_copySteps);
                return 0;
            });
            if (run.killed) return -1;
            EXPECT_TRUE(run.finished) << "the step failed";
            return run.First();
        };
        auto filesIn = [&] {
            std::vector<std::string> names;
            if (std::filesystem::exists(files))
                for (const auto& entry : std::filesystem::recursive_directory_iterator(files))
                    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
            return names;
        };
        // As the next request finds the destination: old (nothing) or new (ten records, every file).
        auto check = [&] {
            const int32_t count = DestinationCount();
            EXPECT_TRUE(count == 0 || count == 10) << count;
            EXPECT_FALSE(std::filesystem::exists(storePath + ".fj")) << "a journal left after the opening";
            if (count == 0) {
                EXPECT_EQ(filesIn(), std::vector<std::string>{}) << "files of records not there";
            }
            if (count == 10) {
                EXPECT_EQ(filesIn().size(), 10u) << "a staged file left, or one missing";
                for (int32_t i = 0; i < 10; ++i)
                    EXPECT_EQ(Attachment(destination, i + 1, to), Attachment(source, numbers[static_cast<size_t>(i)], from))
                        << "record " << i + 1;
            }
            return count == 10;
        };
        const int total = run(-1);
        ASSERT_GT(total, 20) << "ten files staged and put in place, and the stores' syncs";
        EXPECT_TRUE(check());
        int olds = 0, news = 0;
        for (int cut : cutsOf(total)) {
            SCOPED_TRACE("killed at step " + std::to_string(cut) + " of " + std::to_string(total));
            restore();
            ASSERT_EQ(run(cut), -1);
            const bool isNew = check();
            (isNew ? news : olds) += 1;
            // The step posted again, as the page's retry does: it copies what is missing, once.
            Position at;
            EXPECT_EQ(Step(id, at, [&](HDBRecordCopier& c, Position& p) {
                          c.SetRunKey(kKey);
                          return c.RunAll(p.head, p.headId);
                      }),
                      1);
            EXPECT_EQ(at.count, 10);
            EXPECT_EQ(at.head, numbers[10]);
            EXPECT_TRUE(check()) << "after the step posted again";
        }
        EXPECT_GE(olds, 1);
        EXPECT_GE(news, 1);
        restore();
    }
    static inline int s_copyKillAt = -1;
    static inline int s_copySteps = 0;
    static void CopyStepHook(const char*) {
        if (s_copySteps++ == s_copyKillAt) raise(SIGKILL);
    }

    CopyNotifierDouble notifier;
    HDBQueryCalculators calculators;
    int32_t source = 0;
    int32_t destination = 0;
    int32_t lastDropped = 0;
};
