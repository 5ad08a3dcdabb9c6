// The library entry HDBDatabase and its own store: a library's content root (root "Database"
// of the file "tva/data/db/<number>.qel") is opened on first use through the system object's
// data stores and looked up there each time, never kept in the entry, so that no entry holds an
// object of a store that was committed and reloaded, released or closed.
// After FlushDatabaseStore, ReleaseDatabase or a notification sender, every object of that
// library fetched before (content root, fields, records) is gone: fetch it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/target.h"
#include "tktools/cfxstring.h"

class HDatabase;
class HObject;
class HServerException;
enum class HErrorCode : int32_t;

class HDBDatabase : public HTarget {
public:
    static constexpr const char* kClassTag = "DBDatabase";
    explicit HDBDatabase(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // "Size", "SizeMB", "AdminIsMe"; then the stored properties.
    const HValue& GetProperty(const char* name) override;
    // "Inner" (the request's mode for libraries) and "InnerRead" (read-only); then the children.
    HObject* GetObject(const char* name) override;
    // "Close".
    const HValue& Call(const char* name, HArgs& args) override;

    // The content root, opening the store on first use in this request (read-only when asked;
    // a store already open keeps its mode). Raises kStoreOpenFailed when it cannot be opened.
    HObject* GetInner(bool readOnly);
    // Nothing is kept in the entry: the next GetInner asks the open stores again.
    void ForgetInner() {}

protected:
    ~HDBDatabase() override = default;

private:
    const HValue& SizeProperty();
    const HValue& SizeMBProperty();
    const HValue& AdminIsMeProperty();
    HObject* InnerObject() { return GetInner(false); }
    HObject* InnerReadObject() { return GetInner(true); }
    const HValue& CloseMethod(HArgs& args);

    HAnswer m_answer;
};

struct HDBDatabaseRegistrars {
    HObjectRegister<HDBDatabase> database;
};

// The content root of the library number: "InnerRead" when readOnly, else "Inner". 501 when
// there is no such entry, 401 when its store cannot be opened.
HObject* GetDatabaseInner(int32_t library, bool readOnly);
// The same, for reading and for writing.
inline HObject* ReadInner(int32_t library) { return GetDatabaseInner(library, true); }
inline HObject* WriteInner(int32_t library) { return GetDatabaseInner(library, false); }
// Whether error is the refusal of a store that cannot be opened (kStoreOpenFailed): what a page
// that lists many libraries catches for each, so that one damaged store stays its own row's
// trouble while its own pages answer the refusal.
bool IsStoreOpenFailure(const HServerException& error);
// ReadInner, or null when the library's store cannot be opened (kStoreOpenFailed; what else
// opening raises, such as 501 or busy, still raises).
HObject* ReadInnerIfOpens(int32_t library);
// The root "Database" of the store that holds object; null when it belongs to no store.
HObject* GetOwningInner(HObject* object);
// The number of the library whose open store holds object; 0 when none does.
int32_t GetLibraryOfObject(HObject* object);
// The folder of the library whose open store holds object; null when none.
HObject* GetFolderOfObject(HObject* object);
// "<program directory>tva/data/db/<number>.qel".
std::string GetStoreFilePath(int32_t number);

// A new entry in "DB" → "Databases", linked to folder ("Parent" / "Databases").
HDBDatabase* CreateDatabaseEntry(HObject* folder);
// CreateDatabaseEntry, then the entry's "Name" (the text trimmed; kNameEmpty when nothing is
// left, kNameTaken when a sub-folder or library of the folder has it) and "Memo".
HDBDatabase* CreateNamedDatabaseEntry(HObject* folder, const char* name, const HValue& memo);
// What every new library's content root takes over: "Name", "Memo" and, when the entry has one,
// "Type" from the entry; "MemoHtml" as given (the caller filters it); "CTime", the creator
// ("UID", "Creater") and "MTime" of the request.
void StampNewDatabaseInner(HObject* inner, HObject* entry, const HValue& memoHtml);
// Makes the library's store file (kStoreCreateFailed when it cannot be made), opens it and sets
// "Version" to "8.0".
HObject* CreateDatabaseInner(HDBDatabase* entry);
// Commits the store and drops its loaded objects (every object of it must be fetched again);
// the store's result.
int32_t FlushDatabaseStore(HDatabase& store);
// The same for a library's open store; 0 when the library is not open or not writable. After
// the commit the file actions queued for the library's attachments run (their errors raise).
int32_t FlushDatabase(int32_t library);
// The end of the CSV making of a library listed before it finished (its entry's
// kImportUnfinished), in the request that made it: the library's store is committed and let go
// of (kStoreCommitFailed), the user's own store likewise, then the main store is taken again in
// the order of stores and the entry's mark removed with the request's commit. The library is
// made whatever the main store does: busy there leaves the mark, which is read against the
// library's store (EndUnfinishedImportInStore). Other failures of the main store raise.
void EndUnfinishedImport(int32_t library);
// The end of a library's making by a later run (a continuation, or any merge into a store from
// before runs were told apart), with the request's commit of the library's own store, which the
// request holds already: the store keeps the list of runs, so that the entry's mark, which only
// the main store holds, reads as ended (see the "ImportUnfinished" page method).
void EndUnfinishedImportInStore(HObject* inner);
// The content root's mark of a CSV merge into the library that has not ended, as stores written
// before runs were told apart keep it: the count of records it had taken in. Read as one stopped
// merge of no known file; any merge that ends, or the emptying of the library, removes it.
inline constexpr char kMergeUnfinished[] = "MergeUnfinished";
// The end of a merge into the library of content root inner (or the emptying of it): that older
// mark goes with the store's next commit. Nothing without the mark.
void EndUnfinishedMerge(HObject* inner);

// The runs of CSV files into the library that have not ended, each with its own mark: the
// content root's list kImportRuns of plain objects, oldest first, each holding the file's name
// ("Name"), the records taken in when it last committed ("Count"), when it began ("Time") and,
// for the library's own making from the file, "Kind" "import". A run's mark is written into the
// library's own store with the batches it commits and removed in the commit of its last rows, so
// that a run stopped after a batch commit (a failure or a kill) leaves a library that says so, one
// that committed nothing or everything leaves none, and no run touches another's mark. Emptying
// the library removes them all.
inline constexpr char kImportRuns[] = "MergeRuns";
// One run as its walk carries it between batches (the stored objects are fetched anew after each
// commit; the run is found again by its id).
struct HDBImportRun {
    // The stored mark's id; 0 until the first mark is written.
    uint32_t id = 0;
    // The file's name as the user chose it (a path's last part for the command line).
    HString name;
    // The library's own making from the file, not a merge into it.
    bool import = false;
    // Records taken in by the stopped run this one continues.
    int32_t base = 0;
    // The mark was removed: the run's last rows are in.
    bool ended = false;
    // What tells the run's file from any other and where the run stands in it, so that a
    // continuation takes exactly the rows it did not take ("Size", "Pass", "At", "Digest" in the
    // mark): the file's length; the pass (kRunSinglePass over a file without record numbers,
    // kRunNumberedPass and kRunUnnumberedPass where a file with record numbers is read twice); the
    // byte position after the last row of the pass its last commit took; the SHA-256 (lower hex)
    // of the file's bytes read by then (up to that position, the whole file in the second pass).
    // Empty digest: not known (a mark written before marks held it).
    int64_t size = 0;
    int32_t pass = 0;
    int64_t at = 0;
    std::string digest;
    // Stopped runs of the same file that this run takes again whole: their marks go with its end.
    std::vector<uint32_t> repeats;
    // How the run reads its file, so that a continuation's page starts as the run read it
    // ("Header", "Encoding", "Columns" in the mark, written when it is made): the first line
    // names the fields; the encoding the upload was read in ("auto", "sjis", "utf8"); the record
    // information columns read before the fields, their names separated by spaces.
    bool header = false;
    std::string encoding;
    std::string columns;
};
inline constexpr int32_t kRunSinglePass = 0;
inline constexpr int32_t kRunNumberedPass = 1;
inline constexpr int32_t kRunUnnumberedPass = 2;
// The bytes of the file the run's digest covers.
inline int64_t RunDigestEnd(const HDBImportRun& run) { return run.pass == kRunUnnumberedPass ? run.size : run.at; }
// Writes run's mark on the content root inner: made (with the request's time) when it has none
// or it was removed meanwhile (the library emptied), its count set to run.base + count and, when
// run's digest is known, the file's identification and the run's place with it. Goes to disk
// with the store's next commit. Nothing once the run ended.
void MarkImportRun(HObject* inner, HDBImportRun& run, int32_t count);
// The end of run: its mark, and those of the runs it repeats, go with the store's next commit
// (the commit of its last rows); the list is made for a library's making, so that its store shows
// it knows runs. Nothing else changes.
void EndImportRun(HObject* inner, HDBImportRun& run);
// The emptying of the library: every run's mark goes with the store's next commit.
void EndAllImportRuns(HObject* inner);
// The marks of inner's runs that have not ended, oldest first, of the library's making (import)
// or of merges; empty for a store without the list.
std::vector<HObject*> ListImportRuns(HObject* inner, bool import);
// Whether inner's store keeps runs apart (it has the list): a store without it is read as its
// older marks say.
bool KeepsImportRuns(HObject* inner);
// run, continuing the stopped run of id in inner: its name, kind, count, and its file's
// identification and place when the mark holds them; false (run unchanged) when no such run is left.
bool ContinueImportRun(HObject* inner, uint32_t id, HDBImportRun& run);
// The mark of inner's run of id that has not ended; null when none.
HObject* FindImportRun(HObject* inner, uint32_t id);
// The end of a batch of the long walks (imports, replacements, recomputations): when a request
// waits for the library's store (it stands in the store's wait line), or kBatchesHeldAtMost
// batches went by without a commit (heldBatches, the walk's count of them, kept here), or with
// now, the store is committed and let go of, so that the waiting requests get their turn, and
// opened for writing again behind them; otherwise the walk holds on to it, uncommitted. Either
// way every object of the library must be fetched again (what others changed meanwhile is
// there). True when it committed. Raises kStoreCommitFailed when the
// library is not open for writing or the commit fails, and what opening raises (102 when the
// wait runs out, kStoreOpenFailed when the store is gone); the batches before stay committed.
inline constexpr int32_t kBatchesHeldAtMost = 10;
// Tests of what each batch's commit leaves set 1 (every batch commits, as when somebody waits at
// each batch's end); 0 brings back kBatchesHeldAtMost.
void SetBatchesHeldAtMost(int32_t batches);
bool FlushDatabaseLettingOthersIn(int32_t library, int32_t& heldBatches, bool now = false);
// Commits the main store and the system log when this request holds them for writing (103 at
// the free-space limit, kStoreCommitFailed when a commit fails; the main store first) and lets go
// of both, so that a long walk over one library that follows (GetHeldDatabaseInner) keeps no
// other request from them. Every object of either fetched before is gone; a later use opens
// them again in the request's mode.
void CommitAndLetGoOfMainStore();
// The content root of a library whose store this request holds for writing, reached without the
// main store that lists it: for a long walk that let go of the main store. kStoreOpenFailed when
// the request does not hold it for writing.
HObject* GetHeldDatabaseInner(int32_t library);
// Commits the library's store when open for writing (kStoreCommitFailed) and runs the file
// actions queued for its attachments, keeping the store open and every object of it valid: what
// the request changed is durable before a slow step while the running template and its callers
// still use the library's objects. Nothing when the library is not open for writing.
void CommitDatabaseKeepingObjects(int32_t library);
// Commits the library's store when open for writing (kStoreCommitFailed) and closes it, then runs
// the file actions queued for its attachments as FlushDatabase does; answers the entry.
HObject* ReleaseDatabase(int32_t library);
// The same for any store of that number (a template's too), without the entry: 501 never.
void ReleaseDatabaseStore(int32_t number);
// Lets go of library's store when this request holds it for reading only (one held for writing
// keeps what the request changed there); true when it did.
bool CloseReadLibraryStore(int32_t library);
// CloseReadLibraryStore, and of the earlier libraries its first open took along for its
// relations those held for reading: a page that reads one library after another and nothing
// through their relations (the top page).
bool LetGoOfLibrary(int32_t library);
// Lets go of the libraries this request holds after library with nothing of them changed (held
// for reading, or for writing before anything was changed), keeping every other: a step that
// must then wait for library for writing (a re-lookup building its related key's index) waits
// holding none after it, and takes them again, in order, when it reads them. True when it let go
// of any (what was read of them is gone: fetch it anew).
bool LetGoOfUnchangedLibrariesAfter(int32_t library);
// A library this request holds for writing with nothing changed since its last commit is held for
// reading only from now on (let go of and taken again), so that a walk of another library that
// follows does not keep it from others nor wait while it holds it for writing. Nothing for a
// library held otherwise. What was read of it is gone: fetch it anew.
void HoldForReadingOnly(int32_t library);
// Takes the stores of the libraries earlier (in the order of numbers), each in its mode, while
// this request holds library later, without waiting while later is held: each at once when free,
// or else later, when nothing of it was changed, is let go of, the earlier ones waited for, and
// later taken again in the mode it had. Those of earlier that are held already, or that do not
// come before later, are left as they are, except that one held for reading only and wanted for
// writing (kAccessWrite, or -1 while later is held for writing) is let go of and taken again so.
// True when later was let go of (what was read of it is gone: fetch it again). A page that is about to change later and then read another library
// calls it first, while nothing of later is changed.
struct HDBLibraryTake {
    int32_t library = 0;
    int32_t mode = -1;  // kAccessRead, kAccessWrite, or -1 for the request's mode
};
bool TakeEarlierLibraries(const std::vector<HDBLibraryTake>& earlier, int32_t later);
// Undoes the store of a library being created: closes it without committing and removes its
// file and mirror, so that nothing of it is left for the next library of that number. Raises
// nothing.
void RemoveNewDatabaseStore(int32_t library) noexcept;
// Reads the whole store file first (every object record the index names must decode;
// kStoreOpenFailed when one does not, nothing changed), then opens it for writing (waiting up to
// 10 seconds; kStoreOpenFailed, also for damage found while it is read), runs the data converter on its root "Database" (kObjectMissing
// without one), commits and closes it.
void ConvertStoreFile(const char* path);
// Opens the store file read-only (kStoreOpenFailed when it cannot be opened or is damaged; kObjectMissing
// without a root "Database") and answers the count of its "Records" (0 without them).
int32_t ReadStoreRecordCount(const char* path);
// Copies the store file from to the path to: the source is held under a shared lock (no writer
// meanwhile), the copy is written to a temporary beside the target, synced and renamed into
// place, so that a kill leaves the old target or the whole copy. False when either fails.
bool CopyStoreFileHeld(const char* from, const char* to);
// CopyStoreFileHeld of a store that must open as one first: source is held as a reader holds a
// store (no waiting; a store whose commit was cut is put back from its mirror first); an older
// file at target is replaced and its mirror removed. Raises what opening raises
// (kStoreOpenFailed when source is no store, kStoreBusy), copyFailure when the copy cannot be
// made (target untouched).
void CopyStoreIntoPlace(const std::string& source, const std::string& target, HErrorCode copyFailure);
