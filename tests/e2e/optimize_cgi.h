// "Database"."Optimize" through `db` run as a CGI program, or served by a warm parent through
// lighttpd (warm): the test build db_optimize, which reads a free-space figure ("free-space";
// a warm parent reads it once as it starts, so the warm tests set none) and a commit cut
// ("commit-cut") from files beside it. The library is laid out with the application's model in
// several commits, so that its store holds dead space, and read back with it; `db` opens it
// first after every cut.
// No page calls "Optimize" yet, so these test the method below the pages: the store is laid
// out with the model because its dead space and its commit steps must be known to the test.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/fields.h"
#include "model/folders.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/map.h"
#include "tests/e2e/stores.h"
#include "tests/e2e/warm_served.h"
#include "tests/support/power_loss_io.h"

namespace optimize_cgi {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Value(int32_t i) { return "value " + std::to_string(i % 7) + "-" + std::to_string(i); }

class OptimizeCgiTest : public ::testing::Test {
protected:
    // records: how many the library holds, added in batches of one commit each.
    void LayOut(int32_t records) {
        fs::remove(dir.Root() / "db");
        fs::copy_file(WEBDB_DB_OPTIMIZE_PATH, dir.Root() / "db");
        e2e::LayOutWithModel(dir.Root(), [&] {
            HDBDatabase* entry = CreateDatabaseEntry(GetRootFolder());
            entry->SetProperty("Name", "Library");
            library = static_cast<int32_t>(entry->GetID());
            fid = static_cast<int32_t>(CreateField(CreateDatabaseInner(entry), FieldType::kString)->GetID());
        });
        for (int32_t first = 1; first <= records; first += 10) {
            e2e::WithModel(dir.Root(), true, [&] {
                HObject* inner = WriteInner(library);
                for (int32_t i = first; i < first + 10 && i <= records; ++i)
                    CreateRecordInDatabase(inner, 0)->SetValue(fid, TextValue(Value(i).c_str()));
                RebuildFieldIndex(LibraryAccessOf(library), fid);
            });
        }
        count = records;
        store = StorePath();
        Page("Opt", "'$r = $Command.Database.Optimize\n[done]\n");
        Page("Check", "'$a = $Command.Database.CheckIndex " + std::to_string(library) + "\n[$a]\n");
        // A failed request makes the users store when there is none: it is there beforehand.
        e2e::MakeUsers(dir.Root(), {});
        if (warm) {
            served.Start(dir.Root(), WEBDB_DB_OPTIMIZE_PATH);
            door = served.door;
        }
    }

    std::string StorePath() const { return GetStoreFilePath(dir.Root().string() + "/", library); }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query) { return e2e::Send(door, e2e::CgiEnv("GET", query)); }
    e2e::Result Optimize(const std::string& did) { return Get("page=Opt&rw=di&DID=" + did); }
    e2e::Result Optimize() { return Optimize(std::to_string(library)); }
    // The steps of the last request run with a "commit-cut" file, by name.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        std::ifstream lines(dir.Root() / "commit-steps");
        for (std::string line; std::getline(lines, line);) steps.push_back(line);
        return steps;
    }
    // The free bytes every later `db` is told ("unknown": it cannot ask); empty: the disk's own.
    void SetFreeSpace(const std::string& figure) {
        if (figure.empty())
            fs::remove(dir.Root() / "free-space");
        else
            WriteBytes(dir.Root() / "free-space", figure);
    }

    // The code the error page shows ("<code></p>"), 0 when the page ran through.
    static int32_t ErrorOf(const e2e::Result& r) {
        for (size_t end = r.out.find("</p>"); end != std::string::npos; end = r.out.find("</p>", end + 1)) {
            size_t begin = end;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(r.out[begin - 1]))) --begin;
            if (begin != end) return std::stoi(r.out.substr(begin, end - begin));
        }
        return r.out.find("[done]") != std::string::npos ? 0 : -1;
    }

    // Every file of the data folders with its bytes.
    std::map<std::string, std::string> DataFiles() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.Root() / "tva/data"))
            if (e.is_regular_file()) out[fs::relative(e.path(), dir.Root()).string()] = ReadBytes(e.path());
        return out;
    }
    // The same, each file as its size and a hash of its bytes: what a comparison prints.
    std::map<std::string, std::string> Fingerprints() const {
        std::map<std::string, std::string> out;
        for (const auto& [name, bytes] : DataFiles())
            out[name] = std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>{}(bytes));
        return out;
    }
    // The store file's inode: a new one tells that a copy took the file's place.
    ino_t StoreInode() const {
        struct stat st {};
        return ::stat(store.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    void PutBack(const std::map<std::string, std::string>& files) {
        for (const auto& e : fs::recursive_directory_iterator(dir.Root() / "tva/data"))
            if (e.is_regular_file() && !files.count(fs::relative(e.path(), dir.Root()).string())) fs::remove(e.path());
        for (const auto& [name, bytes] : files) WriteBytes(dir.Root() / name, bytes);
    }

    // `db` opens the library and finds its index complete; then, read with the model, every
    // record holds its value and is found under it in the field's index, which holds nothing
    // else: the index equals a rebuild. "LastOptimize" is answered.
    HValue CheckLibrary() {
        auto r = Get("page=Check&rw=in");
        EXPECT_NE(r.out.find("\n[1]"), std::string::npos) << r.out;
        HValue stamp;
        e2e::WithModel(dir.Root(), false, [&] {
            HObject* inner = ReadInner(library);
            HDBField* field = GetFieldById(inner, fid);
            HObject* indexObject = field != nullptr ? field->GetObject("Index") : nullptr;
            HMap* index = AsDWordMap(indexObject);
            if (index == nullptr) {
                ADD_FAILURE() << "no index";
                return;
            }
            EXPECT_EQ(indexObject->GetProperty("Count").AsInt(), count);
            for (int32_t i = 1; i <= count; ++i) {
                HRecord* record = AsRecord(GetRecord(inner, i));
                if (record == nullptr) {
                    ADD_FAILURE() << "record " << i << " is gone";
                    continue;
                }
                EXPECT_EQ(std::string(record->GetValue(fid).AsString()), Value(i));
                EXPECT_EQ(index->ContainsEntry(record->GetValue(fid), record->GetID()), 1) << "record " << i;
            }
            stamp = inner->GetProperty("LastOptimize");
        });
        return stamp;
    }

    // A kill at a step of the request (the compaction's and its commit's): `db` then opens the
    // library with every record and an index equal to a rebuild. Before the store was replaced,
    // nothing is stamped. With every, at every step; else at the first step of each kind and
    // the last step.
    void KillAtSteps(int32_t records, bool every) {
        LayOut(records);
        const auto fresh = DataFiles();
        WriteBytes(dir.Root() / "commit-cut", "-1");
        ASSERT_EQ(ErrorOf(Optimize()), 0);
        const std::vector<std::string> steps = Steps();
        ASSERT_GT(steps.size(), 10u);
        size_t installed = 0;
        while (installed < steps.size() && steps[installed] != "install-store") ++installed;
        ASSERT_LT(installed, steps.size());
        std::set<std::string> seen;
        for (size_t k = 0; k < steps.size(); ++k) {
            if (!every && !seen.insert(steps[k]).second && k + 1 != steps.size()) continue;
            SCOPED_TRACE("killed at step " + std::to_string(k) + " " + steps[k]);
            PutBack(fresh);
            WriteBytes(dir.Root() / "commit-cut", std::to_string(k));
            const e2e::Result killed = Optimize();
            EXPECT_TRUE(e2e::KilledAnswer(door, killed)) << killed.out;
            EXPECT_EQ(Steps().size(), k + 1) << "the hook ends the request at its step";
            const HValue stamp = CheckLibrary();
            if (k <= installed) {
                EXPECT_TRUE(stamp.IsEmpty()) << "stamped before the store was replaced";
            }
        }
        if (warm) served.ExpectSameParent();
    }

    // The same for a power loss before a write, sync, rename or removal of the request, run by
    // the model in a process of its own: every unsynced byte and name is lost. Every stride-th
    // step, and the last.
    void PowerLossAtSteps(int32_t records, int stride) {
        LayOut(records);
        const auto fresh = DataFiles();
        const std::vector<std::string> folders = {(dir.Root() / "tva/data").string(),
                                                  (dir.Root() / "tva/data/db").string()};
        auto optimize = [&] {
            bool done = false;
            e2e::WithModel(dir.Root(), false, [&] {
                HDBOptimizer::Require().OptimizeLibrary(library, 0);
                RequireDBSystem().Commit();
                done = true;
            });
            return done;
        };
        const int steps = RunUntilPowerCut(folders, -1, optimize);
        ASSERT_GT(steps, 10);
        std::vector<int> cuts;
        for (int k = 0; k < steps; k += stride) cuts.push_back(k);
        if (cuts.back() != steps - 1) cuts.push_back(steps - 1);
        for (int k : cuts) {
            SCOPED_TRACE("power lost at step " + std::to_string(k));
            PutBack(fresh);
            EXPECT_EQ(RunUntilPowerCut(folders, k, optimize), -1);
            CheckLibrary();
        }
        PutBack(fresh);
        const std::string laidOut = ReadBytes(store);
        EXPECT_EQ(RunUntilPowerCut(folders, steps, optimize), steps);
        // The power cut after the run writes every file anew, so an inode may come back with its
        // old number: the compacted bytes tell that the copy took the file's place.
        EXPECT_NE(ReadBytes(store), laidOut) << "replaced";
        EXPECT_FALSE(CheckLibrary().IsEmpty()) << "the power went after the commit: all of it is kept";
    }

    // One process optimises the library again and again while others add records to it and
    // read it, all through `db`: every request succeeds or answers 102, and every record whose
    // number was answered is there afterwards, with the index complete.
    void OptimiseWhileOthersWork(int32_t records, int rounds) {
        LayOut(records);
        Page("Add", "'$n = $Command.Record.Add\n[added $n]\n");
        std::mutex lock;
        std::vector<int32_t> added;
        std::vector<std::string> unexpected;
        int optimized = 0;
        auto run = [&](const std::string& query, int times) {
            for (int i = 0; i < times; ++i) {
                auto r = Get(query);
                const int32_t code = ErrorOf(r);
                std::lock_guard<std::mutex> hold(lock);
                const size_t at = r.out.find("[added ");
                if (code == 0) ++optimized;
                if (code <= 0 && at != std::string::npos)
                    added.push_back(std::stoi(r.out.substr(at + 7)));
                else if (code != 0 && code != 102 && !(code < 0 && r.out.find("\n[1]") != std::string::npos))
                    unexpected.push_back(query + ": " + r.out);
            }
        };
        const std::string lib = "&DID=" + std::to_string(library);
        std::vector<std::thread> others;
        others.emplace_back(run, "page=Opt&rw=di" + lib, rounds);
        others.emplace_back(run, "page=Add&rw=in" + lib, 2 * rounds);
        others.emplace_back(run, "page=Add&rw=in" + lib, 2 * rounds);
        others.emplace_back(run, "page=Check&rw=in", 2 * rounds);
        for (std::thread& t : others) t.join();
        EXPECT_TRUE(unexpected.empty()) << unexpected.front();
        EXPECT_FALSE(added.empty());
        EXPECT_GT(optimized, 0);
        EXPECT_NE(Get("page=Check&rw=in").out.find("\n[1]"), std::string::npos);
        e2e::WithModel(dir.Root(), false, [&] {
            HObject* inner = ReadInner(library);
            for (int32_t number : added) EXPECT_NE(GetRecord(inner, number), nullptr) << "record " << number << " lost";
            for (int32_t i = 1; i <= count; ++i) EXPECT_NE(GetRecord(inner, i), nullptr) << "record " << i << " lost";
        });
    }

    e2e::ProgramDir dir;
    int32_t library = 0, fid = 0, count = 0;
    std::string store;
    // Set by a derived fixture's constructor: the requests go through lighttpd to a warm parent
    // of the test build, started once the library is laid out, instead of to the CGI program.
    bool warm = false;
    e2e::Door door{dir.Program(), ""};
    e2e::WarmServed served;
};

class OptimizeWarmTest : public OptimizeCgiTest {
protected:
    OptimizeWarmTest() { warm = true; }
};

}  // namespace optimize_cgi
