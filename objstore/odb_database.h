// The file store: every object record and the identifier index in one heap file, loaded on
// demand, committed copy-on-write, with a byte-for-byte mirror file (path + ".mrr") and two
// status bytes that tell after a crash which of the two files can be trusted.
#pragma once

#include <cstdint>
#include <vector>

#include "objstore/commit_log.h"
#include "objstore/database.h"
#include "objstore/heap_file.h"
#include "objstore/id_tree.h"
#include "objstore/target.h"
#include "tktools/cfxfile.h"
#include "tktools/cfxstring.h"

class HOdbDatabase;

// A block size that a record of this system can have: a power of two from 64 up to the largest.
inline bool IsRecordBlockSize(int32_t size) {
    return size >= 64 && size <= kMaxRecordSize && (size & (size - 1)) == 0;
}

// The index of a file store: its leaves hold the loaded objects, so it is the object cache.
class COIDTree : public CIDTree {
public:
    COIDTree(HOdbDatabase* store, CHeapFile* heap, int32_t pageSize) : CIDTree(heap, pageSize), m_store(store) {}
    ~COIDTree() override { Discard(); }
    void ReleaseCachedObject(void* object) override;

private:
    HOdbDatabase* m_store;
};

// What a look at a store's mirror found: complete (status byte 2 clear), held by another
// process, or not usable (missing, short, incomplete, unreadable).
enum class HMirrorState { kComplete, kBusy, kUnusable };

// How a step of the crash protocol ended: done; another process holds the file (try again
// later); failed (nothing changed); the disk is full (nothing changed); or, for a restore, the
// store has no copy to trust (its mirror lags or was not made from it; nothing changed).
enum class HRecoveryResult { kDone, kBusy, kFailed, kDiskFull, kUntrusted };

// Open flags of the file store.
inline constexpr int32_t kStoreOpenRead = 0x8021;    // read, binary, deny write
inline constexpr int32_t kStoreOpenWrite = 0x8013;   // read-write, binary, deny all
inline constexpr int32_t kStoreOpenCreate = 0x29013; // create, fail if it exists, deny all

class HOdbDatabase : public HDatabase {
public:
    HOdbDatabase(int32_t growthStep, int32_t pageSize);
    ~HOdbDatabase() override;

    int32_t Open(const char* path, int32_t mode, HFileException* error, int32_t busyTimeout = 0,
                 int32_t reserved = 0) override;
    int32_t Create(const char* path, int32_t mode, HFileException* error) override;
    int32_t Close(HFileException* error = nullptr) override;
    // Close for a writer that lets others in and then opens the store again (a long walk
    // between its batches, right after a commit): what stays loaded after a commit
    // (TrimCacheAfterCommit) and the heap's free map are kept for that open, which keeps them
    // when nobody has written the file since (CHeapFile::CloseForReopen) and drops them
    // otherwise, before anything is read. A store with changes not committed is closed as by
    // Close; Close of the closed store drops what was kept.
    int32_t CloseForReopen();
    // Close for a process that ends right after: the file closes as Close closes it (what was
    // not committed is not written), and the loaded objects are left for the process's end to
    // take back instead of being freed one by one, which for a large import's thousands of
    // index nodes cost more than the rest of the request's end. The store is neither used nor
    // destroyed after it (its destructor would free them after all).
    void CloseLeavingObjects();
    int32_t FileExists(const char* path) override;
    int32_t Commit(int32_t mirror) override;
    int32_t Reopen() override;
    int32_t ObjectExists(uint32_t id) override;
    HPersist* LoadObject(uint32_t id, int32_t* loaded = nullptr) override;
    int32_t ReadStoredProperty(uint32_t id, const char* classTag, const char* name, HValue& value) override;
    // Whether the object of id is of the class classTag, told by a loaded object's own tag or
    // else by its record's header, without making the object; false when there is none. A
    // header that does not read raises as a load does.
    bool IsOfClass(uint32_t id, const char* classTag);
    int32_t DeleteObject(HPersist* object) override;
    int32_t RemoveID(uint32_t id) override;
    int32_t UnloadObject(HPersist* object) override;
    int32_t AssignID(HPersist* object) override;
    int32_t Compact(const char* path, int32_t reserved) override;
    uint32_t GetLastID() override;
    int32_t WriteModified() override;
    void DiscardCache() override;
    int32_t TrimCacheAfterCommit() override;
    HPersist* LoadRoot() override;
    HPersist* FindLoaded(uint32_t id) override;
    int32_t IsModified() override;

    static void MirrorFileName(const char* path, HString& out);

    // The crash protocol (store_recovery.cc): what a process does after another one stopped in
    // the middle of a commit. Waits, restore policy and error codes are the caller's.

    // The mirror of the store at path, looked at while holding it deny-all for a moment.
    static HMirrorState CheckMirror(const char* path);
    // After a write open: makes the mirror hold this store's bytes when it may not (the store
    // marks it stale, it is missing, its length differs, it is incomplete, or its pair mark is
    // not the store's or is none), by the atomic rewrite of platform/replace_file.h. A rebuild
    // first gives the store a fresh pair mark and its mirror-stale byte (synced), so that no
    // mirror made before pairs with it, and clears that byte (synced) once the copy is in place.
    // kDone when the mirror is current afterwards; kBusy when another process holds the mirror
    // (left alone); kFailed or kDiskFull with the mirror as it was and the store marked as having
    // no current mirror (as far as that mark could be written). The store stays open either way;
    // a store that is not open read-write gives kFailed. With always, the
    // mirror is rewritten even when it looks current: a store file put back by hand leaves the
    // mirror of the state it replaced, often of the same length and complete.
    HRecoveryResult RefreshMirror(bool always = false);
    // Replaces the store at path, which an open refused as damaged (commit-running byte set),
    // by its complete mirror. Holds the damaged file deny-all throughout, so no one opens it
    // meanwhile; the store path never goes missing; the damaged bytes stay as path + ".bak".
    // A kill at any point leaves the damaged store in place (restored again next time) or the
    // restored one. kDone also when the file is no longer damaged (another process restored
    // it); replaced (when given) tells whether this call put the mirror's copy in place. kBusy
    // when another process holds the store or its mirror; kFailed (also for a mirror that is
    // not complete) or kDiskFull with nothing changed. kUntrusted, with nothing changed, when
    // the store says that its mirror lags (status byte 3) or the mirror's pair mark is not the
    // store's: restoring would roll back answered commits or bring in another store's bytes.
    // A store and mirror that both lack the mark (written before stores carried it) are
    // trusted as they always were.
    static HRecoveryResult RestoreFromMirror(const char* path, bool* replaced = nullptr);
    // Deletes the closed store at path (and first, when asked, its mirror and the ".bak" a
    // restore kept) while holding it
    // deny-all, so that a process waiting for it finds no file when it gets its turn. kBusy
    // when another process holds it; kFailed when it cannot be opened or removed (or is gone).
    static HRecoveryResult RemoveStoreFile(const char* path, bool withMirror);
    // The same for this store, open read-write: its files are deleted before its hold ends,
    // then it is closed. False (nothing done) when it is not open read-write.
    bool RemoveWhileHeld(bool withMirror);
    // The heap of the open store laid out whole (CHeapFile::CheckLayout), for a store file
    // taken in from elsewhere; false when closed.
    bool CheckHeapLayout() { return m_mode != kStoreClosed && m_heap.CheckLayout(); }
    // True when this store is open on the file that path names now (any spelling of it).
    bool IsOpenOn(const char* path);
    // True when the mirror holds this open store's bytes as CompareStoreWithMirror's kSame
    // (objstore/store_restore.h) says; false when closed, or the mirror is held by a writer.
    // Reads only.
    bool MirrorHoldsStore();

    // Dense copies (store_copy.cc). Every copy keeps every identifier and the source's last
    // identifier, so identifiers of deleted objects are never given out again.
    // One object, with its own identifier, as a record of a copy target, serialised through
    // this store's buffer.
    int32_t CopyObjectInto(HOdbDatabase& target, HPersist* object);
    // The records of this open store into a new file; onlyLoadable drops records that do not load.
    int32_t CopyCompacted(const char* targetPath, int32_t onlyLoadable);
    // Compaction of this store, open read-write, into its own file's place (Compact after the
    // open): the copy (with onlyLoadable, only the records that load) replaces the file by
    // rename, its mirror likewise when the store has one (none is made otherwise). The store's
    // exclusive hold lasts until the copy is in place. The store is closed either way; 1 when
    // replaced, 0 (also when not open read-write) with the old file and mirror in place.
    int32_t CompactInPlace(int32_t onlyLoadable);
    // A store kept in SQLite written as a file store with its mirror. filter (null: keep all)
    // answers 0 for an object to be replaced by an empty "Object" record under its identifier.
    using ConvertFilter = int32_t (*)(HPersist* object, void* argument);
    int32_t ConvertFromSQLite(const char* sourcePath, const char* targetPath, ConvertFilter filter,
                              void* argument);
    // Puts the closed, finished store at newPath (with its mirror when it has one) in place of
    // the store at path, whose files then remain as backupPath and its mirror (when path
    // exists). The path never names no store: the old one is linked to the backup name and the
    // new one renamed over it; a mirror left beside the new store is not trusted until its own
    // is in place. 1 when the new store is in place; 0 with the old store still at path (and
    // newPath kept) when a step failed, also when backupPath exists already.
    static int32_t ReplaceKeepingBackup(const char* newPath, const char* path, const char* backupPath);
    // The heap of the open store (tests read its records and length).
    CHeapFile& GetHeap() { return m_heap; }
    COIDTree& GetIndex() { return m_index; }

private:
    friend class COIDTree;
    static void DestroyLoaded(HPersist* object) { DestroyObject(object); }

    // Open, tried again while another process holds the file (cause 11).
    int32_t OpenRetrying(const char* path, int32_t mode);
    // inPlace: a changed record whose block size stays is rewritten in its own block.
    void WriteObject(HPersist* object, bool inPlace);
    // RefreshMirror for a mirrored commit about to run on a store whose mirror does not hold it,
    // tried again for a moment while another process holds the mirror. The commit goes on only
    // after kDone; any other answer leaves the store's records as they were.
    HRecoveryResult RefreshMirrorForCommit();
    // A mirrored commit's last part: the logged regions copied into the mirror.
    void UpdateMirror();
    // The mirror file opened for writing when it is complete (its own byte 2 clear) and of this
    // store's pair mark; exists says whether there is a mirror file at all.
    bool OpenCompleteMirror(HFile& mirror, unsigned char status[4], bool& exists);
    // Whether the mirror holds every byte of the store as it stands (the store's byte 3 clear,
    // the mirror complete and of the store's pair mark): a commit can then rewrite records in
    // place (see WriteObject). exists (when given) says whether a mirror file was found.
    bool MirrorHoldsTheStore(bool* exists = nullptr);
    // A new pair mark, never 0, in the status bytes in memory.
    void SetFreshPairMark();
    // Whether status (a file's four status bytes) carries this store's pair mark.
    bool PairsWith(const unsigned char* status) const;
    // A commit that leaves the mirror behind: the mirror (when there is one) is marked
    // incomplete and the store marked so that the mirror is rebuilt at the next write open.
    void MarkMirrorStale();
    void Fail(HFileException* error, int32_t cause);
    // A copy target: the new file opened denying all others, mode 3, the index header allocated.
    int32_t StartCopy(const char* path);
    // Index and heap headers written with the last identifier given and mirrorStale as status
    // byte 3, the file synced and closed.
    void FinishCopy(uint32_t lastID, bool mirrorStale);
    int32_t CopyRecords(HOdbDatabase& target, int32_t onlyLoadable);

    HFile m_file;
    CHeapFile m_heap;
    // Loaded objects kept by CloseForReopen for the next open, and the root among them (the
    // closed store answers no root).
    bool m_keptLoaded = false;
    HPersist* m_keptRoot = nullptr;
    COIDTree m_index;
    int32_t m_mirror = 1;
    CCommitLog m_log;
    // The record bytes of ReadStoredProperty, kept for the next call.
    std::vector<unsigned char> m_peek;
    HStoredPropertyReader m_propertyReader;
    // The class tag that ReadStoredProperty last found registered.
    const char* m_registeredPeekTag = nullptr;
};
