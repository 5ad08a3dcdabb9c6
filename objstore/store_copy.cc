// Dense copies of whole stores: a file store compacted into a new file, and conversions between
// the file store and the SQLite store. Every copy keeps each identifier and the last one given.
//
// A finished copy replaces its store by rename, never by deleting first. When a mirror goes with
// it, the copy carries status byte 3 (mirror stale) until the mirror copy is in place too, so a
// crash between the two renames leaves a store whose mirror is rebuilt at the next write open.
#include <algorithm>
#include <new>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/odb_database.h"
#include "objstore/sqlite_database.h"
#include "tktools/byte_order.h"
#include "platform/file_io.h"
#include "platform/share_file.h"
#include "tktools/cfxfile.h"

namespace {

constexpr int32_t kCopyGrowthStep = 0x80000;
constexpr int32_t kCopyPageSize = 4096;
// Create or truncate, binary, read-write, deny read and write.
constexpr int32_t kCopyOpenFlags = 0x9013;
constexpr int32_t kConvertBatch = 1000;
constexpr int32_t kCopyChunk = 64 * 1024;

HString WithSuffix(const char* path, const char* suffix) {
    HString out(path);
    out += suffix;
    return out;
}

// A durable copy of a finished store file as its mirror: the same bytes with both status bytes
// of the mirror's own use (2 and 3) clear.
bool WriteMirrorCopy(const HString& from, const HString& to) {
    HFile source, target;
    HFileException status;
    if (!source.Open(from.GetText(), OpenRead | OpenBinary | ShareDenyWrite, &status)) return false;
    if (!target.Open(to.GetText(), OpenCreate | OpenWrite | OpenBinary | ShareDenyAll, &status)) return false;
    try {
        std::vector<unsigned char> chunk(kCopyChunk);
        bool first = true;
        for (;;) {
            uint32_t n = source.Read(chunk.data(), kCopyChunk);
            if (first && n >= 4) chunk[2] = chunk[3] = 0;
            first = false;
            if (n) target.Write(chunk.data(), n);
            if (n < static_cast<uint32_t>(kCopyChunk)) break;
        }
        CommitStep("copy-mirror-sync");
        if (!target.Flush()) return false;
        target.Close();
    } catch (const HException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Puts a finished copy in place of the store at path, then (when given) the mirror copy in place
// of its mirror, then clears the copy's mirror-stale byte. False only when the store itself
// could not be replaced, which leaves the old store in use.
//
// With a mirror, the copy is held open with the store's own exclusive share mode from before it
// takes the store's name until its mirror is in place: another process that opened the new
// store in between would rebuild the mirror and commit, and the older mirror copy renamed after
// that would no longer match its store.
bool InstallCopy(const HString& copy, const char* path, const HString* mirrorCopy, const HString& mirror) {
    HFile held;
    HFileException status;
    if (mirrorCopy && !held.Open(copy.GetText(), kStoreOpenWrite, &status)) return false;
    CommitStep("install-store");
    if (!RenameFile(copy.GetText(), path, 0)) {
        // A rename that happened but whose folder sync failed has still replaced the store.
        if (::FileExists(copy.GetText())) return false;
    }
    if (!mirrorCopy) return true;
    CommitStep("install-mirror");
    if (!RenameFile(mirrorCopy->GetText(), mirror.GetText(), 0)) {
        if (::FileExists(mirrorCopy->GetText())) RemoveFile(mirrorCopy->GetText());
        return true;
    }
    CommitStep("install-clear-stale");
    try {
        unsigned char head[4];
        held.SeekToBegin();
        if (held.Read(head, 4) == 4 && head[kStatusMirrorStale]) {
            head[kStatusMirrorStale] = 0;
            held.SeekToBegin();
            held.Write(head, 4);
            held.Flush();
        }
    } catch (const HException&) {
        // The byte stays set: the next write open rebuilds the mirror.
    }
    held.Close();
    return true;
}

void RemoveCopies(const HString& copy, const HString* mirrorCopy) {
    if (FileExists(copy.GetText())) RemoveFile(copy.GetText());
    if (mirrorCopy && FileExists(mirrorCopy->GetText())) RemoveFile(mirrorCopy->GetText());
}

}  // namespace

int32_t HOdbDatabase::StartCopy(const char* path) {
    HFileException status;
    if (!m_heap.Open(path, kCopyOpenFlags, &status)) return 0;
    m_mode = kStoreReadWrite;
    if (m_heap.Allocate(CIDTree::HeaderSize()) <= 0) {
        Close(nullptr);
        RemoveFile(path);
        return 0;
    }
    return 1;
}

void HOdbDatabase::FinishCopy(uint32_t lastID, bool mirrorStale) {
    m_index.ReserveID(lastID);
    if (m_index.IsDirty()) m_index.WriteHeader(m_heap.GetRootPosition());
    m_heap.SetStatus(kStatusMirrorStale, mirrorStale ? 1 : 0);
    // A mirror copied from this file pairs with it; none made before does.
    SetFreshPairMark();
    m_heap.WriteHeader();
    CommitStep("copy-sync");
    m_heap.Sync();
    Close(nullptr);
}

int32_t HOdbDatabase::CopyObjectInto(HOdbDatabase& target, HPersist* object) {
    int32_t size = BlockSizeFor(object->GetSaveSize());
    if (size <= 0) return 0;
    uint32_t id = object->GetID();
    if (!target.m_index.InsertID(id)) return 0;
    object->ComputeBlockSize();
    WriteObjectRecord(object);
    // The whole block, so that the bytes past the payload are zero as in the SQLite store.
    int32_t position = target.m_heap.Allocate(size, m_buffer.GetData(), size);
    m_buffer.Release();
    if (position == -1) return 0;
    if (!target.m_index.SetPosition(id, position)) return 0;
    CommitStep("copy-record");
    return 1;
}

int32_t HOdbDatabase::CopyRecords(HOdbDatabase& target, int32_t onlyLoadable) {
    // Identifiers go into the copy's index in their order; the records are then read in the
    // order they lie in the file, so the reads run forwards instead of jumping for each one.
    struct Placed {
        int32_t position;
        uint32_t id;
    };
    std::vector<Placed> placed;
    uint32_t last = GetLastID();
    for (uint64_t i = 1; i <= last; ++i) {
        uint32_t id = static_cast<uint32_t>(i);
        int32_t position = m_index.Find(id);
        if (position <= 0) continue;
        if (onlyLoadable) {
            int32_t loaded = 0;
            HPersist* object = LoadObject(id, &loaded);
            if (!object) continue;
            if (loaded && object != m_root) UnloadObject(object);
        }
        if (!target.m_index.InsertID(id)) return 0;
        try {
            placed.push_back({position, id});
        } catch (const std::bad_alloc&) {
            throw HBadAllocException(kOdbDatabase, 640);
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.position < b.position; });
    std::vector<unsigned char> block;
    for (const Placed& record : placed) {
        // The source's block size, checked against its heap block before anything is copied.
        const int32_t room = m_heap.ReadBlockData(record.position, block);
        int32_t blockSize = room >= 4 ? static_cast<int32_t>(GetLE32(block.data())) : 0;
        if (!IsRecordBlockSize(blockSize) || blockSize > room) throw HFileException(kOdbDatabase, 645, kFileCauseInvalidFile);
        int32_t at = target.m_heap.Allocate(blockSize, block.data(), blockSize);
        if (at == -1) throw HFileException(kOdbDatabase, 652, kFileCauseGeneric);
        if (!target.m_index.SetPosition(record.id, at)) return 0;
        CommitStep("copy-record");
    }
    return 1;
}

int32_t HOdbDatabase::CopyCompacted(const char* targetPath, int32_t onlyLoadable) {
    if (m_mode == kStoreClosed || !targetPath || ::FileExists(targetPath)) return 0;
    HOdbDatabase target(kCopyGrowthStep, kCopyPageSize);
    if (!target.StartCopy(targetPath)) return 0;
    bool ok = false;
    try {
        ok = CopyRecords(target, onlyLoadable) != 0;
        if (ok) target.FinishCopy(GetLastID(), false);
    } catch (const HException&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        target.Close(nullptr);
        RemoveFile(targetPath);
    }
    return ok ? 1 : 0;
}

int32_t HOdbDatabase::Compact(const char* path, int32_t) {
    if (m_mode != kStoreClosed || !path || !::FileExists(path)) return 0;
    HFileException status;
    if (!Open(path, kStoreReadWrite, &status)) return 0;
    return CompactInPlace(0);
}

int32_t HOdbDatabase::CompactInPlace(int32_t onlyLoadable) {
    if (m_mode != kStoreReadWrite) return 0;
    // Held for writing throughout: no other process opens the store until its copy has
    // replaced it, and one that waits for it then finds the path naming the new file.
    HString path(m_file.GetPath());
    HString copy = WithSuffix(path.GetText(), ".dup");
    HString mirror;
    MirrorFileName(path.GetText(), mirror);
    HString mirrorCopy = WithSuffix(mirror.GetText(), ".dup");
    bool hasMirror = ::FileExists(mirror.GetText()) != 0;
    RemoveCopies(copy, &mirrorCopy);
    bool ok = false;
    HOdbDatabase target(kCopyGrowthStep, kCopyPageSize);
    try {
        if (target.StartCopy(copy.GetText()) && CopyRecords(target, onlyLoadable)) {
            target.FinishCopy(GetLastID(), hasMirror);
            CommitStep("compact-copied");
            ok = !hasMirror || WriteMirrorCopy(copy, mirrorCopy);
            ok = ok && InstallCopy(copy, path.GetText(), hasMirror ? &mirrorCopy : nullptr, mirror);
        }
    } catch (const HException&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    target.Close(nullptr);
    Close(nullptr);
    if (!ok) RemoveCopies(copy, &mirrorCopy);
    return ok ? 1 : 0;
}

int32_t HOdbDatabase::ConvertFromSQLite(const char* sourcePath, const char* targetPath, ConvertFilter filter,
                                        void* argument) {
    if (!sourcePath || !targetPath) return 0;
    HSQLiteDatabase source;
    if (!source.Open(sourcePath, kStoreReadOnly, nullptr, 10)) return 0;
    HString copy = WithSuffix(targetPath, ".dup");
    HString mirror;
    MirrorFileName(targetPath, mirror);
    HString mirrorCopy = WithSuffix(mirror.GetText(), ".dup");
    RemoveCopies(copy, &mirrorCopy);
    HOdbDatabase target(kCopyGrowthStep, kCopyPageSize);
    if (!target.StartCopy(copy.GetText())) return 0;
    bool ok = true;
    try {
        HDWordArray ids;
        uint32_t next = 0;
        while (ok) {
            if (!source.ListIDs(ids, next, kConvertBatch)) {
                ok = false;
                break;
            }
            if (ids.GetSize() == 0) break;
            for (int32_t k = 0; ok && k < ids.GetSize(); ++k) {
                uint32_t id = ids.GetAt(k);
                int32_t loaded = 0;
                // An object that does not load fails the conversion: nothing is replaced silently.
                HPersist* object = source.LoadObject(id, &loaded);
                if (!object) {
                    ok = false;
                    break;
                }
                if (!filter || filter(object, argument)) {
                    ok = CopyObjectInto(target, object) != 0;
                } else {
                    HPersist* placeholder = HObjectRegisterBase::CreateObject(&target, "Object");
                    if (!placeholder) {
                        ok = false;
                    } else {
                        placeholder->SetID(id);
                        try {
                            ok = CopyObjectInto(target, placeholder) != 0;
                        } catch (...) {
                            DestroyObject(placeholder);
                            throw;
                        }
                        DestroyObject(placeholder);
                    }
                }
                if (loaded && object != source.GetRoot()) source.UnloadObject(object);
            }
            uint32_t last = ids.GetAt(ids.GetSize() - 1);
            if (last == UINT32_MAX) break;
            next = last + 1;
        }
        if (ok) {
            target.FinishCopy(source.GetLastID(), true);
            ok = WriteMirrorCopy(copy, mirrorCopy) && InstallCopy(copy, targetPath, &mirrorCopy, mirror);
        }
    } catch (const HException&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    target.Close(nullptr);
    source.Close(nullptr);
    if (!ok) RemoveCopies(copy, &mirrorCopy);
    return ok ? 1 : 0;
}

int32_t HSQLiteDatabase::ConvertFromFileStore(const char* fileStorePath, const char* databasePath, Progress progress,
                                              void* argument) {
    static const char kPrefix[] = "Database convert";
    if (!fileStorePath || !databasePath || m_connection) return 0;
    HOdbDatabase source(0x80000, 4096);
    HFileException status;
    if (!source.Open(fileStorePath, kStoreReadOnly, &status)) {
        ReportError(kPrefix, "Failed to open odb database (%d)", status.GetCause());
        return 0;
    }
    // Built beside the target and renamed over it once complete and checked.
    HString temp = WithSuffix(databasePath, ".tmp");
    HString tempJournal = WithSuffix(temp.GetText(), "-journal");
    RemoveCopies(temp, &tempJournal);
    if (!Create(temp.GetText(), kStoreCreating, nullptr)) {
        ReportError(kPrefix, "Failed to create database (%d)", m_lastResult);
        return 0;
    }
    bool ok = true;
    uint32_t id = 0;
    try {
        CHeapFile& heap = source.GetHeap();
        COIDTree& index = source.GetIndex();
        uint32_t last = source.GetLastID();
        std::vector<unsigned char> block;
        for (uint64_t i = 1; ok && i <= last; ++i) {
            id = static_cast<uint32_t>(i);
            int32_t position = index.Find(id);
            if (position <= 0) continue;
            if (progress) progress(argument);
            unsigned char head[8];
            heap.ReadAt(position, head, 8);
            int32_t blockSize = static_cast<int32_t>(GetLE32(head));
            // A record is copied as it is, so it is checked first as the file store reads it.
            if (!IsRecordBlockSize(blockSize) || blockSize > heap.GetBlockDataSize(position) ||
                GetLE32(head + 4) != id)
                throw HFileException(kSQLiteDatabase, 1640, kFileCauseInvalidFile);
            block.resize(static_cast<size_t>(blockSize));
            heap.ReadAt(position, block.data(), blockSize);
            if (!PutRecord(id == 1 ? kUpdate : kInsert, id, block.data(), blockSize)) {
                ReportError(kPrefix, "Unexpected return value of sqlite3_step (%d)", m_lastResult);
                ok = false;
            }
        }
        if (ok) {
            HString sql;
            sql.Format("UPDATE SQLITE_SEQUENCE SET seq=%u WHERE name='tk_main'", last);
            if (!Exec(sql.GetText())) {
                ReportError(kPrefix, "Failed to adjust last OID (%d)", m_lastResult);
                ok = false;
            }
        }
    } catch (const HFileException& e) {
        ReportError(kPrefix, "FileException occurred, OID=%u (%d)", id, e.GetCause());
        ok = false;
    } catch (const std::bad_alloc&) {
        ReportError(kPrefix, "Memory allocation failure occurred, OID=%u (%s)", id, "bad_alloc");
        ok = false;
    } catch (const HException&) {
        ReportError(kPrefix, "Unexpected failure occurred, OID=%u", id);
        ok = false;
    }
    if (ok) {
        m_changed = 1;
        if (!Close(nullptr)) {
            ReportError(kPrefix, "Failed to close converted database (%d)", m_lastResult);
            ok = false;
        } else if (!Open(temp.GetText(), kStoreReadOnly, nullptr, 10)) {
            ReportError(kPrefix, "Failed to open converted database (%d)", m_lastResult);
            ok = false;
        } else {
            if (!IntegrityCheck()) {
                ReportError(kPrefix, "Integrity check failed");
                ok = false;
            }
            if (!Close(nullptr)) {
                ReportError(kPrefix, "Failed to close integrity checked database (%d)", m_lastResult);
                ok = false;
            }
        }
    }
    source.Close(nullptr);
    if (ok) {
        // A journal left by an earlier writer of the target must not be played into the new file.
        HString journal = WithSuffix(databasePath, "-journal");
        if (::FileExists(journal.GetText()) && !RemoveFile(journal.GetText())) {
            ReportError(kPrefix, "Failed to remove existing journal file %s", journal.GetText());
            ok = false;
        } else if (!RenameFile(temp.GetText(), databasePath, 0)) {
            ReportError(kPrefix, "Failed to remove existing odbx/qelx database");
            ok = false;
        }
    }
    if (!ok) {
        m_changed = 0;
        Close(nullptr);
        if (::FileExists(temp.GetText()) && !RemoveFileRetry(temp.GetText(), 5, 100))
            ReportError(kPrefix, "Failed to remove incomplete odbx/qelx database");
    }
    return ok ? 1 : 0;
}

namespace {

// Sets the closed store's mirror-stale byte, synced: the mirror beside it is rebuilt at the next
// write open instead of being trusted.
bool MarkFileMirrorStale(const char* path) {
    HFile file;
    HFileException status;
    if (!file.Open(path, kStoreOpenWrite, &status)) return false;
    try {
        unsigned char head[4];
        if (file.Read(head, 4) != 4) return false;
        head[kStatusMirrorStale] = 1;
        file.SeekToBegin();
        file.Write(head, 4);
        CommitStep("replace-mark-stale");
        if (!file.Flush()) return false;
        file.Close();
    } catch (const HException&) {
        return false;
    }
    return true;
}

// A second name for an existing file, never replacing one; the folder synced.
bool LinkDurably(const HString& from, const HString& to) {
    std::string nativeFrom = platform::NativePath(from.GetText()), nativeTo = platform::NativePath(to.GetText());
    if (platform::FileIO().Link(nativeFrom.c_str(), nativeTo.c_str()) != 0) return false;
    return platform::SyncFolder(platform::FolderOf(nativeTo)) == 0;
}

}  // namespace

int32_t HOdbDatabase::ReplaceKeepingBackup(const char* newPath, const char* path, const char* backupPath) {
    if (!newPath || !path || !backupPath || !::FileExists(newPath)) return 0;
    HString newMirror, mirror, backupMirror;
    MirrorFileName(newPath, newMirror);
    MirrorFileName(path, mirror);
    MirrorFileName(backupPath, backupMirror);
    // Until its own mirror is in place, the new store must not trust the old one at its name.
    if (!MarkFileMirrorStale(newPath)) return 0;
    if (::FileExists(path)) {
        // Linked, not renamed: the path names the old store until the new one replaces it.
        if (!LinkDurably(HString(path), HString(backupPath))) return 0;
        CommitStep("replace-backup");
        if (::FileExists(mirror.GetText()) && !LinkDurably(mirror, backupMirror)) {
            RemoveFile(backupPath);
            return 0;
        }
        CommitStep("replace-backup-mirror");
    }
    bool hasNewMirror = ::FileExists(newMirror.GetText()) != 0;
    return InstallCopy(HString(newPath), path, hasNewMirror ? &newMirror : nullptr, mirror) ? 1 : 0;
}
