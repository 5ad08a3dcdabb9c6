// A copy step of `db` killed inside its commit: the test build of the program (db_commit_cut,
// with the hook of commit_cut_hook.cc) kills itself before commit step N of the one request
// that finds the control file. The program folder's data and attachments are saved once the
// definition is stored and put back before each cut, so that every cut meets the same step.
// After a kill the next request opens both libraries (putting back a store that was cut while
// being written, and finishing or undoing the files its commit staged), and "Dst" must hold its
// two old records or those and the ten copies, every attachment present whole, every record under
// its own number; the same step posted again (its run key, its start) copies nothing twice.
// RecordCopyCrashWarm sends the same requests through lighttpd to a warm parent: each kill ends
// one child, and the parent that served before the first serves after the last.
#pragma once

#include <iostream>
#include <sstream>

#include "tests/e2e/record_copy_world.h"
#include "tests/e2e/warm_served.h"

namespace e2e {

class RecordCopyCrash : public RecordCopyWorld {
protected:
    void SetUp() override {
        RecordCopyWorld::SetUp();
        fs::remove(dir.Root() / "db");
        fs::copy_file(WEBDB_DB_COMMIT_CUT_PATH, dir.Root() / "db");
        if (warm) {
            served.Start(dir.Root(), WEBDB_DB_COMMIT_CUT_PATH);
            if (HasFatalFailure()) return;
            door = served.door;
        }
        Page("RcOpen", "[$System.DB.Databases.$A.InnerRead.LastNumber|$System.DB.Databases.$B.InnerRead.LastNumber]\n");
        definition = AddUsual();
        Browser("boss");
        fs::create_directories(dir.Root() / "saved/tva");
        for (const char* folder : {"tva/data", "tva/file"})
            fs::copy(dir.Root() / folder, dir.Root() / "saved" / folder, fs::copy_options::recursive);
    }

    void Restore() {
        for (const char* folder : {"tva/data", "tva/file"}) {
            fs::remove_all(dir.Root() / folder);
            fs::copy(dir.Root() / "saved" / folder, dir.Root() / folder, fs::copy_options::recursive);
        }
    }
    // The next request of the program is killed before its commit step (-1: never); it writes
    // the names of its steps.
    void Arm(int step) { std::ofstream(dir.Root() / "commit-cut") << step << "\n"; }
    std::vector<std::string> StepNames() {
        std::istringstream in(ReadAll(dir.Root() / "commit-steps"));
        std::vector<std::string> names;
        for (std::string name; in >> name;) names.push_back(name);
        return names;
    }
    // The run's key, as the run page carries it from step to step.
    static constexpr const char* kRunKey = "&RunKey=1-crash-run";
    // The first step of the run, as the page posts it.
    Result FirstStep() { return Send("page=RcExec&rw=in" + Num("DID", src) + Num("RCID", definition) + kRunKey); }

    // Where the destination's commit begins: its files are journaled first. (The source's commit
    // of the run's mark, before any copy, comes earlier.)
    static std::vector<std::string>::const_iterator DestinationCommit(const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), "file-journal");
    }
    // A few cuts of the destination's commit: while the files are journaled and staged, while the
    // library store is marked as being written (its first write and its header), while its mirror
    // is copied, and before the last attachment is put in place.
    static std::vector<int> SomeCuts(const std::vector<std::string>& names) {
        std::vector<int> cuts;
        for (const char* name : {"file-journal", "file-stage", "write", "header", "mirror-write"}) {
            const auto at = std::find(DestinationCommit(names), names.end(), name);
            if (at != names.end()) cuts.push_back(static_cast<int>(at - names.begin()));
        }
        const auto last = std::find(names.rbegin(), names.rend(), "file-action");
        if (last != names.rend()) cuts.push_back(static_cast<int>(names.rend() - last) - 1);
        return cuts;
    }

    // What one cut left, checked; a line for the report.
    struct Outcome {
        bool killed = false;
        bool copied = false;  // the new state
        int missing = 0;      // copies whose attachment is not in place
        int strays = 0;       // other files left in the attachment folder
    };
    Outcome CutAt(int cut, const std::string& name) {
        Outcome outcome;
        Restore();
        Arm(cut);
        const Result killed = FirstStep();
        outcome.killed = KilledAnswer(door, killed);
        // Killed exactly when the hook came to the cut's step (it writes the step, then kills).
        EXPECT_EQ(outcome.killed, StepNames().size() == static_cast<size_t>(cut) + 1) << name << ": " << killed.out;
        // The next request opens both libraries.
        const std::string opened = Ask("page=RcOpen" + Num("A", src) + Num("B", dst));
        EXPECT_EQ(opened.find('E'), std::string::npos) << name << ": " << opened;
        const std::vector<CopiedRecord> records = DstRecords();
        EXPECT_TRUE(records.size() == kOldRecords || records.size() == kOldRecords + 10)
            << name << ": " << records.size() << " records, neither the old state nor the new";
        outcome.copied = records.size() == kOldRecords + 10;
        std::set<std::string> expected;
        for (const CopiedRecord& r : records) {
            if (r.doc.empty()) continue;
            const fs::path file = AttachmentPath(dst, dDoc, r.number);
            expected.insert(file.filename().string());
            if (!fs::exists(file)) {
                ++outcome.missing;
                continue;
            }
            EXPECT_EQ(ReadAll(file), BytesOf(SourceOf(r))) << name << ": the attachment of record " << r.number;
        }
        const fs::path folder = dir.Root() / "tva/file/DB" / std::to_string(dst) / std::to_string(dDoc);
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                outcome.strays += expected.count(entry.path().filename().string()) == 0;
        // A kill comes between two file copies, never inside one: no partial or staged file is left,
        // and the copies' files are in place with them.
        EXPECT_EQ(outcome.strays, 0) << name;
        EXPECT_EQ(outcome.missing, 0) << name;
        EXPECT_FALSE(fs::exists(dir.Root() / "tva/data/db" / (std::to_string(dst) + ".qel.fj"))) << name;
        // The source is untouched either way.
        for (int n = 1; n <= kSourceRecords; ++n) EXPECT_EQ(ReadAll(AttachmentPath(src, doc, n)), BytesOf(n)) << name;

        // The step posted again, as the browser's retry posts it: ten copies in all, whatever the
        // kill left, answered as the first time; the run then goes on to its end with every copy
        // under a number of its own.
        std::string answer = Step(definition, kRunKey);
        EXPECT_EQ(answer.substr(0, 5), "1|10|") << name << ": " << answer;
        EXPECT_EQ(DstRecords().size(), static_cast<size_t>(kOldRecords + 10)) << name << ": the step copied twice";
        answer = Step(definition, std::string(kRunKey) + "&Count=10&Head=11&HID=" + std::to_string(sourceIds[11]));
        EXPECT_EQ(Split(answer)[1], "12") << name << ": " << answer;
        const std::vector<CopiedRecord> after = DstRecords();
        EXPECT_EQ(after.size(), static_cast<size_t>(kOldRecords + kSourceRecords)) << name;
        std::set<std::string> numbers;
        for (const CopiedRecord& r : after) {
            if (!r.seq.empty()) {
                EXPECT_TRUE(numbers.insert(r.seq).second) << name << ": number " << r.seq << " twice";
            }
        }
        return outcome;
    }

    // The destination's store is committed once its mark is cleared after it was synced: a kill
    // before its sync leaves the old state, one after the mark is cleared the new.
    void CutEach(const std::vector<int>& cuts, const std::vector<std::string>& names) {
        const int synced = static_cast<int>(std::find(DestinationCommit(names), names.end(), "synced") - names.begin());
        const int cleared = static_cast<int>(std::find(names.begin() + std::min<int>(synced, names.size()), names.end(),
                                                       "status") - names.begin());
        for (int cut : cuts) {
            const std::string name = std::to_string(cut) + ":" + (cut < static_cast<int>(names.size()) ? names[cut] : "?");
            const Outcome o = CutAt(cut, name);
            std::cout << "cut " << name << (o.killed ? " killed" : " ran through") << ", "
                      << (o.copied ? "new" : "old") << " state, " << o.missing << " attachments not in place, "
                      << o.strays << " other files\n";
            if (cut < synced) {
                EXPECT_FALSE(o.copied) << name;
            }
            if (cut > cleared) {
                EXPECT_TRUE(o.copied) << name;
            }
        }
        if (warm) served.ExpectSameParent();
    }

    // The cuts of SomeCuts after a dry run.
    void CutSome() {
        const std::vector<std::string> names = DryRun();
        const std::vector<int> cuts = SomeCuts(names);
        EXPECT_EQ(cuts.size(), 6u) << ::testing::PrintToString(names);
        CutEach(cuts, names);
    }
    // A cut before each step of the commit in turn.
    void CutEvery() {
        const std::vector<std::string> names = DryRun();
        std::vector<int> cuts;
        for (int step = 0; step < static_cast<int>(names.size()); ++step) cuts.push_back(step);
        CutEach(cuts, names);
    }

    // The steps of one uncut first step.
    std::vector<std::string> DryRun() {
        Arm(-1);
        const Result run = FirstStep();
        EXPECT_EQ(BracketedAnswer(run).substr(0, 5), "1|10|") << run.out;
        std::vector<std::string> names = StepNames();
        EXPECT_FALSE(names.empty());
        return names;
    }

    int32_t definition = 0;
    // Set by a derived fixture's constructor: the requests go through lighttpd to a warm parent of
    // the test build, whose children take the cut, instead of to the CGI program.
    bool warm = false;
    WarmServed served;
};

class RecordCopyCrashWarm : public RecordCopyCrash {
protected:
    RecordCopyCrashWarm() { warm = true; }
};

}  // namespace e2e
