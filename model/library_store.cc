// Library entries and their stores.
#include "model/library_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/maintenance.h"
#include "objstore/commit_log.h"
#include "objstore/object_lookups.h"
#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "objstore/stored_list.h"
#include "objstore/store_settings.h"
#include "platform/wait_line.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

// The library's store when it is open in this request.
HDatabase* OpenStore(int32_t library) { return HDBLibraryServices::Require().GetOpenLibraryStore(library); }

bool FileSize(const std::string& path, int64_t& size) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    return true;
}

// A library's store committed before the request ends: the file actions queued for its
// attachments join that commit, or a later failure of the request would leave committed records
// naming files that were never written (or deleted records' files in place for good). False
// when commit fails; the journal is then left to the store's next opening.
bool CommitWithAttachments(int32_t library, HDatabase& store, const std::function<bool()>& commit) {
    return HDBLibraryServices::Require().CommitLibraryStoreWithFiles(library, store, commit);
}

}  // namespace

const HValue& HDBDatabase::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBDatabase> kRows[] = {
        {"Size", &HDBDatabase::SizeProperty},
        {"SizeMB", &HDBDatabase::SizeMBProperty},
        {"AdminIsMe", &HDBDatabase::AdminIsMeProperty},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

HObject* HDBDatabase::GetObject(const char* name) {
    static constexpr HObjectRow<HDBDatabase> kRows[] = {
        {"Inner", &HDBDatabase::InnerObject},
        {"InnerRead", &HDBDatabase::InnerReadObject},
    };
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetObject(name);
}

const HValue& HDBDatabase::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBDatabase> kRows[] = {{"Close", &HDBDatabase::CloseMethod}};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HTarget::Call(name, args);
}

namespace {

HObject* OpenListedLibrary(HDBLibraryServices& services, int32_t number, int32_t mode) {
    HObject* root = nullptr;
    try {
        root = services.OpenLibraryStore(number, mode);
    } catch (const HServerException& error) {
        if (IsStoreOpenFailure(error)) services.NoteUnopenableLibrary(number);
        throw;
    }
    // The main store lists the library, so a missing file is as damaged as a cut one.
    if (root == nullptr) {
        services.NoteUnopenableLibrary(number);
        throw HServerException(HErrorCode::kStoreOpenFailed);
    }
    return root;
}

// An earlier library taken after its later one was let go of: one that cannot be opened is left
// to the page that reads it, which says so.
void OpenEarlierWaiting(HDBLibraryServices& services, int32_t number, int32_t mode) {
    if (services.IsLibraryStoreOpen(number)) return;
    try {
        services.OpenLibraryStore(number, mode);
    } catch (const HServerException& error) {
        if (!IsStoreOpenFailure(error)) throw;
    }
}

// The libraries that inner reaches: those its relations read (their lookups, related key fields
// and related records). A record copy's destination is no reach: an ordinary request of its
// source never reads it, the one that copies takes it for writing itself, and the pages that show
// the definitions take theirs first (TakeEarlierLibraries), so that the source's readers and
// writers keep off the destination.
std::vector<int32_t> ReachedLibraries(HObject* inner) {
    std::vector<int32_t> reached;
    // Walked by position: the list's own iterator may be in a page's loop over it now (a library
    // held already, whose list the page walks while it reads another library).
    auto* members = dynamic_cast<HContainerList*>(inner->GetObject("FieldRelations"));
    const int32_t count = members != nullptr ? members->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        HObject* member = members->GetByID(static_cast<int32_t>(members->GetIDAt(i)));
        const int32_t library = member != nullptr ? member->GetProperty("RDID").AsInt() : 0;
        if (library > 0) reached.push_back(library);
    }
    return reached;
}

// A library after the one being opened, opened for reading only to learn what it reaches; false
// when it cannot be opened (damaged, missing, or held beyond the wait): the page that reads it
// says so then, as before.
bool OpenToLook(HDBLibraryServices& services, int32_t number) {
    try {
        return services.OpenLibraryStore(number, kAccessRead) != nullptr;
    } catch (const HServerException& error) {
        if (!IsStoreOpenFailure(error) && error.GetCode() != ToInt(HErrorCode::kStoreBusy)) throw;
        return false;
    }
}

// The first open of library number in this request (held now, in mode): takes every library it
// reaches, directly or through the libraries those reach, also through libraries after it, that
// comes before it and after every library held already, for reading, so that the page never waits
// for one of them while it holds a later one (a ring: the middle library's form reads the last,
// whose relations read the first). So are those that the libraries held already reach: opened
// later, one of them would be waited for while this one is held. Each is taken at once if it is
// free; one that is taken by another request makes this open let go of what it took after it
// (nothing of it is used yet), wait for it, and take those again in order. A library after this
// one is only opened to read what it reaches and let go of again: the page takes it when it
// reads it, in order and in the mode it asks. One before a library held already is left to be
// opened as before: waited for now, it would be waited for while that one is held. Answers the
// libraries kept, which go with this one's store.
std::vector<int32_t> TakeReachedLibraries(HDBLibraryServices& services, int32_t number, int32_t mode) {
    std::vector<int32_t> held = services.ListOpenLibraries();
    held.erase(std::remove(held.begin(), held.end(), number), held.end());
    const int32_t lastHeld = held.empty() ? 0 : *std::max_element(held.begin(), held.end());
    std::set<int32_t> seen(held.begin(), held.end());
    seen.insert(number);
    std::set<int32_t> pending;
    auto reach = [&](int32_t library) {
        HDatabase* store = services.GetOpenLibraryStore(library);
        HObject* root = store != nullptr ? store->GetRootChild("Database") : nullptr;
        if (root == nullptr) return;
        for (int32_t reached : ReachedLibraries(root))
            if (reached > lastHeld && seen.count(reached) == 0) pending.insert(reached);
    };
    reach(number);
    for (int32_t library : held) reach(library);
    std::vector<int32_t> kept;
    while (!pending.empty()) {
        const int32_t next = *pending.begin();
        pending.erase(pending.begin());
        if (!seen.insert(next).second) continue;
        if (next > number) {
            if (!OpenToLook(services, next)) continue;
            reach(next);
            services.CloseLibraryStore(next);
            continue;
        }
        if (!services.TryOpenLibraryStore(next, kAccessRead)) {
            std::vector<int32_t> after{number};
            for (int32_t library : kept)
                if (library > next) after.push_back(library);
            std::sort(after.begin(), after.end());
            for (int32_t library : after) services.CloseLibraryStore(library);
            OpenEarlierWaiting(services, next, kAccessRead);
            for (int32_t library : after) {
                if (library == number) OpenListedLibrary(services, number, mode);
                else OpenEarlierWaiting(services, library, kAccessRead);
            }
            // What they reach may have changed while they were let go of.
            for (int32_t library : after) reach(library);
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [&](int32_t library) { return !services.IsLibraryStoreOpen(library); }),
                       kept.end());
        }
        if (!services.IsLibraryStoreOpen(next)) continue;
        kept.push_back(next);
        reach(next);
    }
    return kept;
}

}  // namespace

bool TakeEarlierLibraries(const std::vector<HDBLibraryTake>& given, int32_t later) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    HDatabase* laterStore = services.GetOpenLibraryStore(later);
    const bool laterWrites = laterStore != nullptr && laterStore->GetMode() == kStoreReadWrite;
    // Only the earlier ones not held yet: any other is in order whenever it is taken.
    std::vector<HDBLibraryTake> earlier;
    for (const HDBLibraryTake& take : given) {
        if (take.library <= 0 || take.library >= later) continue;
        // One held for reading only and wanted for writing (a record copy's destination that the
        // source's relations read too, or that its page showed) is let go of and taken again: a
        // store keeps the mode of its first open, and nothing of one held for reading is changed.
        HDatabase* open = services.GetOpenLibraryStore(take.library);
        const bool write = take.mode == kAccessWrite || (take.mode == -1 && laterWrites);
        if (open != nullptr && write && open->GetMode() != kStoreReadWrite) services.CloseLibraryStore(take.library);
        if (!services.IsLibraryStoreOpen(take.library)) earlier.push_back(take);
    }
    bool taken = true;
    for (const auto& [number, mode] : earlier)
        if (!services.IsLibraryStoreOpen(number) && !services.TryOpenLibraryStore(number, mode)) {
            taken = false;
            break;
        }
    if (taken) return false;
    // Waited for while later is held, the earlier one could be held by a request that waits for
    // later: later is let go of first, unless it holds what this request changed.
    HDatabase* held = services.GetOpenLibraryStore(later);
    const bool letGo = held == nullptr || held->IsModified() == 0;
    int32_t laterMode = -1;
    if (held != nullptr && letGo) {
        laterMode = held->GetMode() == kStoreReadWrite ? kAccessWrite : kAccessRead;
        services.CloseLibraryStore(later);
    }
    for (const auto& [number, mode] : earlier) OpenEarlierWaiting(services, number, mode);
    if (held != nullptr && letGo) OpenListedLibrary(services, later, laterMode);
    return held != nullptr && letGo;
}

bool LetGoOfUnchangedLibrariesAfter(int32_t library) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    bool letGo = false;
    for (int32_t held : services.ListOpenLibraries()) {
        HDatabase* store = held > library ? services.GetOpenLibraryStore(held) : nullptr;
        if (store != nullptr && store->IsModified() == 0) letGo |= services.CloseLibraryStore(held);
    }
    return letGo;
}

void HoldForReadingOnly(int32_t library) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    HDatabase* store = services.GetOpenLibraryStore(library);
    if (store == nullptr || store->GetMode() != kStoreReadWrite || store->IsModified() != 0) return;
    services.CloseLibraryStore(library);
    GetDatabaseInner(library, true);
}

HObject* HDBDatabase::GetInner(bool readOnly) {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    const auto number = static_cast<int32_t>(GetID());
    const int32_t mode = readOnly ? kAccessRead : -1;
    const bool wasOpen = services.IsLibraryStoreOpen(number);
    HObject* root = OpenListedLibrary(services, number, mode);
    if (wasOpen) return root;
    // The order of the library stores (docs/architecture.md): what it reaches is taken now,
    // before anything of it is used.
    const std::vector<int32_t> kept = TakeReachedLibraries(services, number, mode);
    // Let go of and taken again meanwhile, it may be a new store. Those kept go with it:
    // LetGoOfLibrary lets go of them with it, and they go when it closes.
    root = OpenListedLibrary(services, number, mode);
    if (std::vector<int32_t>* along = services.GetTakenAlong(number)) along->insert(along->end(), kept.begin(), kept.end());
    return root;
}

const HValue& HDBDatabase::SizeProperty() {
    int64_t size = 0;
    if (!FileSize(GetStoreFilePath(static_cast<int32_t>(GetID())), size)) return HValue::Empty();
    return m_answer(static_cast<int32_t>(size));
}

const HValue& HDBDatabase::SizeMBProperty() {
    int64_t size = 0;
    if (!FileSize(GetStoreFilePath(static_cast<int32_t>(GetID())), size)) return HValue::Empty();
    m_answer.Value().SetDouble(static_cast<double>(size) / 1048576.0);
    return m_answer.Value();
}

const HValue& HDBDatabase::AdminIsMeProperty() { return m_answer.TrueOrEmpty(CanEditDatabase(this) != 0); }

// A store opened for writing stays open: closing it would drop what the request changed there,
// and the request's commit is what keeps those changes.
const HValue& HDBDatabase::CloseMethod(HArgs&) {
    return m_answer.TrueOrEmpty(CloseReadLibraryStore(static_cast<int32_t>(GetID())));
}

bool CloseReadLibraryStore(int32_t library) {
    HDatabase* open = OpenStore(library);
    if (open == nullptr || open->GetMode() == kStoreReadWrite) return false;
    return HDBLibraryServices::Require().CloseLibraryStore(library);
}

bool LetGoOfLibrary(int32_t library) {
    std::vector<int32_t>* along = HDBLibraryServices::Require().GetTakenAlong(library);
    // Read before the store closes: the list goes with it.
    const std::vector<int32_t> earlier = along != nullptr ? *along : std::vector<int32_t>();
    if (!CloseReadLibraryStore(library)) return false;
    for (int32_t each : earlier) CloseReadLibraryStore(each);
    return true;
}

HObject* GetDatabaseInner(int32_t library, bool readOnly) {
    auto* entry = dynamic_cast<HDBDatabase*>(GetDatabaseEntry(library));
    if (entry == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return entry->GetInner(readOnly);
}

bool IsStoreOpenFailure(const HServerException& error) {
    return error.GetCode() == ToInt(HErrorCode::kStoreOpenFailed);
}

HObject* ReadInnerIfOpens(int32_t library) {
    try {
        return ReadInner(library);
    } catch (const HServerException& error) {
        if (!IsStoreOpenFailure(error)) throw;
        return nullptr;
    }
}

HObject* GetOwningInner(HObject* object) {
    HPersist* persist = AsPersist(object);
    HDatabase* store = persist != nullptr ? persist->GetDatabase() : nullptr;
    return store != nullptr ? store->GetRootChild("Database") : nullptr;
}

int32_t GetLibraryOfObject(HObject* object) { return HDBLibraryServices::Require().FindLibraryOfObject(object); }

HObject* GetFolderOfObject(HObject* object) {
    int32_t library = GetLibraryOfObject(object);
    return library != 0 ? GetDatabaseFolder(library) : nullptr;
}

std::string GetStoreFilePath(int32_t number) { return HDBLibraryServices::Require().GetLibraryStorePath(number); }

HDBDatabase* CreateDatabaseEntry(HObject* folder) {
    GetOrCreateRelation(folder, "Databases", RelationKind::MemberList, "Parent", "Relation");
    HObject* list = GetChildObject(GetDBRoot(), "Databases", kKindCollection, "List");
    auto* entry = dynamic_cast<HDBDatabase*>(CreateObjectOfClass(HDBDatabase::kClassTag, list));
    if (entry == nullptr || !AsCollection(list)->Add(entry)) throw HServerException(HErrorCode::kObjectNotCreated);
    if (!entry->SetRelation("Parent", folder, "Databases", RelationKind::Member))
        throw HServerException(HErrorCode::kObjectNotCreated);
    return entry;
}

HDBDatabase* CreateNamedDatabaseEntry(HObject* folder, const char* name, const HValue& memo) {
    HString trimmed;
    SetTrimmedText(trimmed, name);
    CheckWholeText(memo.IsEmpty() ? nullptr : memo.AsString(), true);
    HDBDatabase* entry = CreateDatabaseEntry(folder);
    CheckNameFreeInFolder(folder, trimmed.GetText(), HErrorCode::kNameTaken, entry->GetID());
    entry->SetProperty("Name", trimmed.GetText());
    entry->SetProperty("Memo", memo);
    return entry;
}

void StampNewDatabaseInner(HObject* inner, HObject* entry, const HValue& memoHtml) {
    inner->SetProperty("Name", HValue(entry->GetProperty("Name")));
    inner->SetProperty("Memo", HValue(entry->GetProperty("Memo")));
    HValue type(entry->GetProperty("Type"));
    if (!type.IsEmpty()) inner->SetProperty("Type", type);
    inner->SetProperty("MemoHtml", memoHtml);
    StampMTime(inner, "CTime");
    StampUser(inner, "UID", "Creater");
    StampMTime(inner);
}

HObject* CreateDatabaseInner(HDBDatabase* entry) {
    if (!HDBLibraryServices::Require().CreateLibraryStoreFile(static_cast<int32_t>(entry->GetID())))
        throw HServerException(HErrorCode::kStoreCreateFailed);
    HObject* inner = entry->GetInner(false);
    inner->SetProperty("Version", "8.0");
    return inner;
}

int32_t FlushDatabaseStore(HDatabase& store) { return store.CommitAndReload(1); }

int32_t FlushDatabase(int32_t library) {
    HDatabase* open = OpenStore(library);
    if (open == nullptr || open->GetMode() != kStoreReadWrite) return 0;
    return CommitWithAttachments(library, *open, [&] { return FlushDatabaseStore(*open) != 0; }) ? 1 : 0;
}

void EndUnfinishedImport(int32_t library) {
    // The library's store says the making ended once its last rows are committed (its run's mark
    // gone, its list of runs kept): it goes to disk and is let go of first. The entry's mark is
    // then taken off in the order of stores, the user's own store (after the main store) let go
    // of before the main store is taken again.
    ReleaseDatabaseStore(library);
    HDBLibraryServices::Require().CommitAndLetGoOfOwnStore();
    try {
        HObject* entry = GetDatabaseEntry(library);
        if (entry->GetProperty(kImportUnfinished).AsInt() != 0) entry->RemoveProperty(kImportUnfinished);
    } catch (const HServerException& error) {
        // The library is made and listed whatever the main store does meanwhile: its store says
        // so, and the entry's mark is read against it.
        if (error.GetCode() != ToInt(HErrorCode::kStoreBusy)) throw;
    }
}

void EndUnfinishedMerge(HObject* inner) {
    // Not touched without the mark: the root would be written for nothing.
    if (!inner->GetProperty(kMergeUnfinished).IsEmpty()) inner->RemoveProperty(kMergeUnfinished);
}

namespace {

constexpr char kImportRunKind[] = "import";

HObject* ImportRunList(HObject* inner, bool create) {
    return create ? GetChildObject(inner, kImportRuns, kKindCollection, "List")
                  : GetChildOfClass(inner, kImportRuns, "List");
}

}  // namespace

void EndUnfinishedImportInStore(HObject* inner) {
    // A store from before runs were told apart gets the list: the entry's mark then reads as the
    // store says, with nothing of the making left.
    ImportRunList(inner, true);
}

HObject* FindImportRun(HObject* inner, uint32_t id) {
    HCollection* list = id != 0 ? AsCollection(ImportRunList(inner, false)) : nullptr;
    return list != nullptr ? list->GetByID(static_cast<int32_t>(id)) : nullptr;
}

void MarkImportRun(HObject* inner, HDBImportRun& run, int32_t count) {
    if (run.ended) return;
    HObject* mark = FindImportRun(inner, run.id);
    if (mark == nullptr) {
        HObject* list = ImportRunList(inner, true);
        mark = CreateObjectOfClass("Object", list);
        if (!AsCollection(list)->Add(mark)) throw HServerException(HErrorCode::kObjectNotCreated);
        mark->SetProperty("Name", run.name);
        StampMTime(mark, "Time");
        if (run.import) mark->SetProperty("Kind", kImportRunKind);
        if (run.header) mark->SetProperty("Header", LongValue(1));
        if (!run.encoding.empty()) mark->SetProperty("Encoding", run.encoding.c_str());
        if (!run.columns.empty()) mark->SetProperty("Columns", run.columns.c_str());
        run.id = mark->GetID();
    }
    mark->SetProperty("Count", LongValue(run.base + count));
    if (run.digest.empty()) return;
    // Lengths as text: a file may pass what a stored number holds.
    mark->SetProperty("Size", std::to_string(run.size).c_str());
    mark->SetProperty("Pass", LongValue(run.pass));
    mark->SetProperty("At", std::to_string(run.at).c_str());
    mark->SetProperty("Digest", run.digest.c_str());
}

void EndImportRun(HObject* inner, HDBImportRun& run) {
    if (run.ended) return;
    run.ended = true;
    if (HObject* mark = FindImportRun(inner, run.id)) AsCollection(ImportRunList(inner, false))->Remove(mark);
    for (uint32_t repeated : run.repeats)
        if (HObject* mark = FindImportRun(inner, repeated)) AsCollection(ImportRunList(inner, false))->Remove(mark);
    if (run.import) ImportRunList(inner, true);
}

void EndAllImportRuns(HObject* inner) {
    HCollection* list = AsCollection(ImportRunList(inner, false));
    if (list != nullptr && !list->IsEmpty()) list->RemoveAll();
}

std::vector<HObject*> ListImportRuns(HObject* inner, bool import) {
    std::vector<HObject*> runs;
    HCollection* list = AsCollection(ImportRunList(inner, false));
    for (HIterator* it = list != nullptr ? list->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
        HObject* mark = it->Next();
        if (mark != nullptr && (std::strcmp(mark->GetProperty("Kind").AsString(), kImportRunKind) == 0) == import)
            runs.push_back(mark);
    }
    return runs;
}

bool KeepsImportRuns(HObject* inner) { return ImportRunList(inner, false) != nullptr; }

bool ContinueImportRun(HObject* inner, uint32_t id, HDBImportRun& run) {
    HObject* mark = FindImportRun(inner, id);
    if (mark == nullptr) return false;
    run.id = id;
    run.name = mark->GetProperty("Name").AsString();
    run.import = std::strcmp(mark->GetProperty("Kind").AsString(), kImportRunKind) == 0;
    run.base = mark->GetProperty("Count").AsInt();
    run.digest = mark->GetProperty("Digest").AsString();
    run.size = std::strtoll(mark->GetProperty("Size").AsString(), nullptr, 10);
    run.pass = mark->GetProperty("Pass").AsInt();
    run.at = std::strtoll(mark->GetProperty("At").AsString(), nullptr, 10);
    return true;
}

namespace {

int32_t g_batchesHeldAtMost = kBatchesHeldAtMost;

}  // namespace

void SetBatchesHeldAtMost(int32_t batches) { g_batchesHeldAtMost = batches > 0 ? batches : kBatchesHeldAtMost; }

bool FlushDatabaseLettingOthersIn(int32_t library, int32_t& heldBatches, bool now) {
    HDatabase* open = OpenStore(library);
    if (open == nullptr || open->GetMode() != kStoreReadWrite) throw HServerException(HErrorCode::kStoreCommitFailed);
    // Where a batch ends, before the walk decides whether to let go: tests stop here to queue.
    CommitStep("batch-end");
    HDBLibraryServices& services = HDBLibraryServices::Require();
    // Each commit costs more as the library grows (the batch dirties more index pages): held on
    // while nobody waits, up to a bound on what stays in memory and what a crash takes back.
    if (++heldBatches < g_batchesHeldAtMost && !now &&
        !platform::WaitLine::AnyoneWaiting(services.GetLibraryStorePath(library).c_str()))
        return false;
    heldBatches = 0;
    if (!CommitWithAttachments(library, *open, [&] { return open->Commit(1) != 0; }))
        throw HServerException(HErrorCode::kStoreCommitFailed);
    if (!services.ReopenLibraryStore(library)) throw HServerException(HErrorCode::kStoreOpenFailed);
    return true;
}

void CommitAndLetGoOfMainStore() { HDBLibraryServices::Require().CommitAndLetGoOfMainStore(); }

HObject* GetHeldDatabaseInner(int32_t library) {
    HDatabase* open = OpenStore(library);
    HObject* inner = open != nullptr && open->GetMode() == kStoreReadWrite ? open->GetRootChild("Database") : nullptr;
    if (inner == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
    return inner;
}

void CommitDatabaseKeepingObjects(int32_t library) {
    HDatabase* open = OpenStore(library);
    if (open == nullptr || open->GetMode() != kStoreReadWrite) return;
    if (!CommitWithAttachments(library, *open, [&] { return open->Commit(1) != 0; }))
        throw HServerException(HErrorCode::kStoreCommitFailed);
}

HObject* ReleaseDatabase(int32_t library) {
    HObject* entry = GetDatabaseEntry(library);
    ReleaseDatabaseStore(library);
    return entry;
}

void ReleaseDatabaseStore(int32_t library) {
    HDatabase* open = OpenStore(library);
    const bool writable = open != nullptr && open->GetMode() == kStoreReadWrite;
    // Committed before the store is let go of, with its files in place.
    if (writable && !CommitWithAttachments(library, *open, [&] { return open->Commit(1) != 0; }))
        throw HServerException(HErrorCode::kStoreCommitFailed);
    HDBLibraryServices::Require().CloseLibraryStore(library);
}

void RemoveNewDatabaseStore(int32_t library) noexcept {
    try {
        HDBLibraryServices& services = HDBLibraryServices::Require();
        services.CloseLibraryStore(library);
        std::string path = services.GetLibraryStorePath(library);
        RemoveFile((path + ".mrr").c_str());
        RemoveFile(path.c_str());
    } catch (...) {
        // Cleaning up after a failure must not hide the failure: a file left behind is replaced
        // by the next library of that number.
    }
}

void CopyStoreIntoPlace(const std::string& source, const std::string& target, HErrorCode copyFailure) {
    HOdbDatabase held(0x80000, kStorePageSize);
    if (!HDBLibraryServices::Require().OpenStoreFileAt(held, source.c_str(), kAccessRead, true, false))
        throw HServerException(HErrorCode::kStoreOpenFailed);
    // A mirror left by an earlier file of that name would not match the copy.
    HString mirror;
    HOdbDatabase::MirrorFileName(target.c_str(), mirror);
    RemoveFile(mirror.GetText());
    const bool copied = CopyStoreFileHeld(source.c_str(), target.c_str());
    held.Close(nullptr);
    if (!copied) throw HServerException(copyFailure);
    CommitStep("store-copied");
}

namespace {

// Opens the store file and runs work on it; damage that shows while it opens or once its objects
// are read is the same failure as a file that does not open as a store (401), not a failed file
// operation.
template <typename Work>
auto WithTakenInStore(HOdbDatabase& store, Work work) {
    auto refuse = [&store]() {
        try {
            store.Close(nullptr);
        } catch (const HException&) {
            // Closing a damaged store may meet the damage again; the answer is the same.
        }
        return HServerException(HErrorCode::kStoreOpenFailed);
    };
    try {
        return work();
    } catch (const HToolsException& e) {
        // A record that reads past its own bytes.
        if (dynamic_cast<const HServerException*>(&e) != nullptr || e.GetCode() != ToInt(HToolsCode::kStoredDataOverrun))
            throw;
        throw refuse();
    } catch (const HFileException&) {
        throw refuse();
    }
}

// The taken-in store file opened by its path and its content root "Database": kStoreOpenFailed
// when it does not open, kObjectMissing (the store closed again) without that root.
HObject* OpenTakenInRoot(HOdbDatabase& store, const char* path, int32_t access) {
    if (!HDBLibraryServices::Require().OpenStoreFileAt(store, path, access, false, true))
        throw HServerException(HErrorCode::kStoreOpenFailed);
    HObject* root = store.GetRootChild("Database");
    if (root == nullptr) {
        store.Close(nullptr);
        throw HServerException(HErrorCode::kObjectMissing);
    }
    return root;
}

}  // namespace

// Reads every object record of the taken-in store (each one that the index names must decode
// as an object of its identifier) and lets each go again; a file damaged anywhere fails here,
// before anything of it is kept, instead of in a library made from it later.
void ReadWholeStore(const char* path) {
    HOdbDatabase store(0x80000, kStorePageSize);
    WithTakenInStore(store, [&] {
        OpenTakenInRoot(store, path, kAccessRead);
        if (!store.CheckHeapLayout()) throw HFileException(__FILE__, __LINE__, kFileCauseInvalidFile);
        const uint32_t last = store.GetLastID();
        for (uint64_t i = 1; i <= last; ++i) {
            const auto id = static_cast<uint32_t>(i);
            if (!store.ObjectExists(id)) continue;
            int32_t loaded = 0;
            HPersist* object = store.LoadObject(id, &loaded);
            if (object == nullptr) throw HFileException(__FILE__, __LINE__, kFileCauseInvalidFile);
            // Objects loaded before the walk (the root and what opening read) stay.
            if (loaded) store.UnloadObject(object);
        }
        store.Close(nullptr);
    });
}

void ConvertStoreFile(const char* path) {
    ReadWholeStore(path);
    HOdbDatabase store(0x80000, kStorePageSize);
    WithTakenInStore(store, [&] {
        HObject* root = OpenTakenInRoot(store, path, kAccessWrite);
        HDBLibraryConverter::Require().ConvertLibrary(root);
    });
    const int32_t committed = store.Commit(1);
    store.Close(nullptr);
    if (!committed) throw HServerException(HErrorCode::kStoreCommitFailed);
}

int32_t ReadStoreRecordCount(const char* path) {
    HOdbDatabase store(0x80000, kStorePageSize);
    const int32_t count = WithTakenInStore(store, [&] {
        HObject* root = OpenTakenInRoot(store, path, kAccessRead);
        HObject* records = root->GetObject("Records");
        const int32_t n = records != nullptr ? records->GetProperty("Count").AsInt() : 0;
        store.Close(nullptr);
        return n;
    });
    return count;
}

bool CopyStoreFileHeld(const char* from, const char* to) {
    HFile source;
    HFileException status;
    if (!source.Open(from, OpenRead | OpenBinary | ShareDenyWrite, &status)) return false;
    try {
        return CopyFileContents(source, to, 0) != 0;
    } catch (const HFileException&) {
        return false;
    }
}
