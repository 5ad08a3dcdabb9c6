// The file store: open, create, load on demand, copy-on-write commit and the mirror update.
#include "objstore/odb_database.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/target.h"
#include "tktools/byte_order.h"
#include "tktools/cfx.h"

namespace {

constexpr int32_t kOpenTries = 100;
constexpr int32_t kOpenWaitMs = 100;
constexpr int32_t kDatabaseCopyChunk = 64 * 1024;
constexpr int64_t kMirrorGapJoined = 4096;
// Copied ranges at most this far apart are read in one read (its bytes between are not written).
constexpr int64_t kMirrorSpanGap = 8192;
// What stays loaded after a commit is bounded, so a long run of commits into a large store does
// not hold all of it in memory: a few thousand B-tree nodes of some kilobytes each.
constexpr int32_t kKeptAfterCommit = 8192;
// A node not asked for through this many commits is let go.
constexpr int32_t kIdleCommits = 8;

[[noreturn]] void RaiseFromDatabase(int32_t line, int32_t cause) { throw HFileException(kOdbDatabase, line, cause); }

void SyncOrRaise(HFile& file, int32_t line) {
    CommitStep("mirror-sync");
    if (!file.Flush()) RaiseFromDatabase(line, kFileCauseHardIO);
}

void CloseQuietly(HFile& file) {
    try {
        file.Close();
    } catch (const HException&) {
    }
}

// Whether the record header at head, with limit bytes of the record readable there, names the
// class classTag.
bool HeaderNamesClass(const unsigned char* head, int32_t limit, const char* classTag) {
    const int32_t tagLength = static_cast<int32_t>(GetLE32(head + 8));
    const size_t classLength = std::strlen(classTag);
    return tagLength > 0 && tagLength <= limit - kRecordHeaderSize && static_cast<size_t>(tagLength) == classLength &&
           std::memcmp(head + kRecordHeaderSize, classTag, classLength) == 0;
}

// A cause the system gives for a read it refused (no descriptor, no permission, the device),
// which says nothing about the bytes of the file.
bool IsSystemFileCause(int32_t cause) {
    return cause == kFileCauseTooManyOpen || cause == kFileCauseAccessDenied || cause == kFileCauseHardIO ||
           cause == kFileCauseLockViolation;
}

}  // namespace

void COIDTree::ReleaseCachedObject(void* object) {
    HPersist* persist = static_cast<HPersist*>(object);
    if (persist->GetListPosition()) m_store->UnlinkFromList(persist);
    HOdbDatabase::DestroyLoaded(persist);
}

HOdbDatabase::HOdbDatabase(int32_t growthStep, int32_t pageSize)
    : m_heap(&m_file, growthStep), m_index(this, &m_heap, pageSize) {}

HOdbDatabase::~HOdbDatabase() { Close(nullptr); }

void HOdbDatabase::MirrorFileName(const char* path, HString& out) {
    out = path;
    out += ".mrr";
}

void HOdbDatabase::Fail(HFileException* error, int32_t cause) {
    m_mode = kStoreClosed;
    Reset();
    if (m_heap.IsOpen()) CloseQuietly(m_file);
    if (error) error->SetCause(cause);
}

int32_t HOdbDatabase::Open(const char* path, int32_t mode, HFileException* error, int32_t, int32_t) {
    if (m_mode != kStoreClosed || mode == kStoreClosed) return 0;
    if (!path || !::FileExists(path)) {
        if (error) error->SetCause(kFileCauseNotFound);
        return 0;
    }
    // A failed open (another process holds the file) keeps what CloseForReopen kept.
    if (!m_heap.Open(path, mode == kStoreReadOnly ? kStoreOpenRead : kStoreOpenWrite, error)) return 0;
    // Objects kept across CloseForReopen are what the file holds only when nobody wrote it.
    const bool kept = m_keptLoaded && m_heap.ReopenedUnchanged() && m_keptRoot != nullptr;
    if (m_keptLoaded && !kept) Reset();
    m_keptLoaded = false;
    if (kept) m_root = m_keptRoot;
    m_keptRoot = nullptr;
    // A commit that keeps the mirror did not finish: the file may be inconsistent.
    if (m_heap.GetStatus(kStatusCommitRunning)) {
        Fail(error, kFileCauseInvalidFile);
        return 0;
    }
    m_mode = mode;
    if (kept) return 1;
    HPersist* root = nullptr;
    // Only what the bytes say is damage: a read the system refused, or memory running out,
    // says nothing about the file, and is answered as what it is.
    int32_t cause = kFileCauseInvalidFile;
    try {
        root = LoadRoot();
    } catch (const HMemoryException&) {
        Fail(error, kFileCauseGeneric);
        throw;
    } catch (const std::bad_alloc&) {
        Fail(error, kFileCauseGeneric);
        throw;
    } catch (const HFileException& e) {
        if (IsSystemFileCause(e.GetCause())) cause = e.GetCause();
    } catch (const HException&) {
    }
    if (!root) {
        Fail(error, cause);
        return 0;
    }
    m_root = root;
    return 1;
}

int32_t HOdbDatabase::Create(const char* path, int32_t mode, HFileException* error) {
    if (m_mode != kStoreClosed || mode == kStoreClosed || mode == kStoreReadOnly) return 0;
    if (!path) return 0;
    if (::FileExists(path)) {
        if (error) error->SetCause(kFileCauseBadPath);
        return 0;
    }
    if (!m_heap.Open(path, kStoreOpenCreate, error)) return 0;
    HString created(path);
    bool ok = false;
    try {
        m_mode = mode;
        int32_t header = m_heap.Allocate(CIDTree::HeaderSize());
        CreateRoot();
        if (header > 0 && m_root && m_root->GetID() == 1 && Commit(1)) ok = true;
    } catch (const HException&) {
    } catch (const std::bad_alloc&) {
    }
    if (ok) {
        Close(nullptr);
        if (OpenRetrying(created.GetText(), mode)) return 1;
    }
    Fail(error, kFileCauseGeneric);
    RemoveFile(created.GetText());
    return 0;
}

int32_t HOdbDatabase::Close(HFileException*) {
    if (m_mode == kStoreClosed) {
        if (m_keptLoaded) Reset();
        m_keptLoaded = false;
        m_keptRoot = nullptr;
        m_heap.DropKept();
        if (m_heap.IsOpen()) CloseQuietly(m_file);
        return 0;
    }
    Reset();
    m_mode = kStoreClosed;
    CloseQuietly(m_file);
    return 1;
}

int32_t HOdbDatabase::CloseForReopen() {
    if (m_mode != kStoreReadWrite || IsModified()) return Close(nullptr);
    // What a commit leaves loaded: the objects as stored, as many as a commit keeps.
    DestroyNewObjects();
    bool keep = false;
    try {
        keep = TrimCacheAfterCommit() != 0;
    } catch (const HException&) {
    } catch (const std::bad_alloc&) {
    }
    m_mode = kStoreClosed;
    m_heap.CloseForReopen();
    m_keptLoaded = keep && m_heap.WaitsForReopen();
    if (!m_keptLoaded) Reset();
    m_keptRoot = m_keptLoaded ? m_root : nullptr;
    m_root = nullptr;
    return 1;
}

void HOdbDatabase::CloseLeavingObjects() {
    if (m_mode == kStoreClosed) {
        Close(nullptr);
        return;
    }
    m_mode = kStoreClosed;
    CloseQuietly(m_file);
}

int32_t HOdbDatabase::FileExists(const char* path) { return ::FileExists(path); }

int32_t HOdbDatabase::Commit(int32_t mirror) {
    if (m_mode == kStoreClosed || m_mode == kStoreReadOnly) return 0;
    // A record above the largest block raises here, before anything is written.
    ComputeBlockSizes();
    m_mirror = mirror;
    try {
        WriteModified();
    } catch (const HFileException& e) {
        m_mirror = 0;
        Close(nullptr);
        if (e.GetCause() == kFileCauseBadSeek) throw;
        return 0;
    } catch (const HException&) {
        m_mirror = 0;
        Close(nullptr);
        return 0;
    }
    m_mirror = 0;
    return 1;
}

int32_t HOdbDatabase::Reopen() {
    if (m_mode == kStoreClosed) return 0;
    HString path(m_file.GetPath());
    int32_t mode = m_mode;
    Close(nullptr);
    return OpenRetrying(path.GetText(), mode);
}

int32_t HOdbDatabase::OpenRetrying(const char* path, int32_t mode) {
    HFileException status;
    for (int32_t i = 0; i < kOpenTries; ++i) {
        if (i > 0) PumpMessages(kOpenWaitMs);
        status.SetCause(kFileCauseNone);
        if (Open(path, mode, &status)) return 1;
        if (status.GetCause() != kFileCauseSharingViolation) break;
    }
    return 0;
}

int32_t HOdbDatabase::ObjectExists(uint32_t id) {
    if (m_mode == kStoreClosed) return 0;
    return m_index.Find(id) > 0 ? 1 : 0;
}

HPersist* HOdbDatabase::LoadObject(uint32_t id, int32_t* loaded) {
    if (loaded) *loaded = 0;
    if (m_mode == kStoreClosed) return nullptr;
    void* cached = nullptr;
    int32_t position = m_index.Find(id, &cached);
    if (cached) return static_cast<HPersist*>(cached);
    if (position <= 0) return nullptr;
    // The index names a block; its size bounds everything read from the record.
    int32_t room = m_heap.GetBlockDataSize(position);
    if (room < kRecordHeaderSize) RaiseFromDatabase(760, kFileCauseInvalidFile);
    // The block holds the header (checked above), so the read is whole.
    unsigned char head[8];
    m_heap.ReadAt(position, head, 8);
    int32_t blockSize = static_cast<int32_t>(GetLE32(head));
    if (!IsRecordBlockSize(blockSize) || blockSize > room) RaiseFromDatabase(767, kFileCauseInvalidFile);
    if (GetLE32(head + 4) != id) return nullptr;
    std::vector<unsigned char> record;
    try {
        record.resize(static_cast<size_t>(blockSize));
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kOdbDatabase, 772);
    }
    m_heap.ReadAt(position, record.data(), blockSize);
    HPersist* object = ReadObjectRecord(record.data(), blockSize, id);
    if (!object) return nullptr;
    m_index.SetObject(id, object);
    object->SetRecordPosition(position);
    if (loaded) *loaded = 1;
    return object;
}

int32_t HOdbDatabase::ReadStoredProperty(uint32_t id, const char* classTag, const char* name, HValue& value) {
    value.Clear();
    if (m_mode == kStoreClosed) return 0;
    void* cached = nullptr;
    const int32_t position = m_index.Find(id, &cached);
    if (cached) {
        value = static_cast<HPersist*>(cached)->GetProperty(name);
        return 1;
    }
    if (position <= 0) return 0;
    // The block whole (a small record in one read) into a buffer kept between calls, since a
    // walk reads thousands, with the checks of a load.
    CHeapFile::SmallReads small(m_heap);
    const int32_t room = m_heap.ReadBlockData(position, m_peek);
    if (room < kRecordHeaderSize) RaiseFromDatabase(760, kFileCauseInvalidFile);
    const unsigned char* head = m_peek.data();
    const int32_t blockSize = static_cast<int32_t>(GetLE32(head));
    if (!IsRecordBlockSize(blockSize) || blockSize > room) RaiseFromDatabase(767, kFileCauseInvalidFile);
    if (GetLE32(head + 4) != id) return 0;
    if (!HeaderNamesClass(head, blockSize, classTag)) return HDatabase::ReadStoredProperty(id, classTag, name, value);
    const int32_t payload = kRecordHeaderSize + static_cast<int32_t>(std::strlen(classTag));
    // A registrar is never taken back, so a tag found registered once stays so.
    if (classTag != m_registeredPeekTag) {
        if (!IsClassTagRegistered(classTag)) return HDatabase::ReadStoredProperty(id, classTag, name, value);
        m_registeredPeekTag = classTag;
    }
    try {
        m_buffer.Attach(m_peek.data() + payload, blockSize - payload);
        m_propertyReader.Read(m_buffer, name, value);
        m_buffer.Release();
    } catch (...) {
        m_buffer.Release();
        throw;
    }
    return 1;
}

bool HOdbDatabase::IsOfClass(uint32_t id, const char* classTag) {
    if (m_mode == kStoreClosed) return false;
    void* cached = nullptr;
    const int32_t position = m_index.Find(id, &cached);
    if (cached) return std::strcmp(static_cast<HPersist*>(cached)->GetClassTag(), classTag) == 0;
    if (position <= 0) return false;
    const int32_t room = m_heap.GetBlockDataSize(position);
    if (room < kRecordHeaderSize) RaiseFromDatabase(760, kFileCauseInvalidFile);
    // The header and as many bytes as the tag has: a large record is not read whole.
    const int32_t length = kRecordHeaderSize + static_cast<int32_t>(std::strlen(classTag));
    if (length > room) return false;
    std::vector<unsigned char> head(static_cast<size_t>(length));
    CHeapFile::SmallReads small(m_heap);
    m_heap.ReadAt(position, head.data(), length);
    return GetLE32(head.data() + 4) == id && HeaderNamesClass(head.data(), length, classTag);
}

int32_t HOdbDatabase::DeleteObject(HPersist* object) {
    if (m_mode == kStoreClosed || !object || object->GetDatabase() != this) return 0;
    if (!RemoveID(object->GetID())) return 0;
    int32_t position = object->GetRecordPosition();
    if (object->GetListPosition()) UnlinkFromList(object);
    if (object == m_root) m_root = nullptr;
    DestroyObject(object);
    if (position > 0) m_deleted.Add(static_cast<uint32_t>(position));
    return 1;
}

int32_t HOdbDatabase::RemoveID(uint32_t id) {
    if (m_mode == kStoreClosed) return 0;
    return m_index.Remove(id);
}

int32_t HOdbDatabase::UnloadObject(HPersist* object) {
    if (m_mode == kStoreClosed || !object || object->GetDatabase() != this) return 0;
    // The root stays loaded for as long as the store is open.
    if (object->IsModified() || object == m_root) return 0;
    if (m_index.GetObject(object->GetID()) != object || !m_index.SetObject(object->GetID(), nullptr)) return 0;
    DestroyObject(object);
    return 1;
}

int32_t HOdbDatabase::AssignID(HPersist* object) {
    if (m_mode == kStoreClosed || !object || object->GetDatabase() != this || object->GetID() != 0) return 0;
    uint32_t id = m_index.Insert(object, 0);
    ForgetNew(object);
    object->SetID(id);
    return 1;
}

uint32_t HOdbDatabase::GetLastID() { return m_mode == kStoreClosed ? 0 : m_index.GetLastID(); }

void HOdbDatabase::DiscardCache() { m_index.Discard(); }

int32_t HOdbDatabase::TrimCacheAfterCommit() {
    // Nobody else writes the file while it is open for writing, and the commit left every
    // loaded object as stored: what stays is what a reload would read.
    if (m_mode != kStoreReadWrite || HDatabase::IsModified()) return 0;
    HPersist* root = m_root;
    bool rootStays = false;
    int32_t kept = 0;
    m_index.ReleaseLoaded([&](void* object, bool stayed) {
        HPersist* persist = static_cast<HPersist*>(object);
        const bool stays = kept < kKeptAfterCommit && (stayed || persist->StaysLoadedAfterCommit());
        kept += stays ? 1 : 0;
        if (persist == root) rootStays = stays;
        return stays;
    }, kIdleCommits);
    if (!rootStays) m_root = LoadObject(1);
    return m_root ? 1 : 0;
}

HPersist* HOdbDatabase::LoadRoot() {
    int32_t position = m_heap.GetRootPosition();
    if (position <= 0) return nullptr;
    m_index.ReadHeader(position);
    return LoadObject(1);
}

HPersist* HOdbDatabase::FindLoaded(uint32_t id) {
    if (m_mode == kStoreClosed) return nullptr;
    return static_cast<HPersist*>(m_index.GetObject(id));
}

int32_t HOdbDatabase::IsModified() { return HDatabase::IsModified() || m_index.IsDirty(); }

void HOdbDatabase::WriteObject(HPersist* object, bool inPlace) {
    // The record is built first, in a buffer of exactly its block size: a Save that writes more
    // than its size promised raises here, before the heap is touched for it.
    WriteObjectRecord(object);
    const int32_t old = object->GetRecordPosition();
    if (inPlace && old > 0 && object->GetStoredBlockSize() == object->GetBlockSize()) {
        // The record in its own block, when the mirror holds the store as it was: a commit that
        // fails part way leaves the store marked (byte 2) for the mirror to replace, as it does
        // for the index pages and block words rewritten in place. A fresh block for each record
        // made a large import's commit take, release and relink a block for every index node,
        // and rewrite the identifier pages that name them, all over the file.
        m_heap.WriteAt(old, m_buffer.GetData(), object->GetBlockSize());
        m_index.SetPosition(object->GetID(), old);
    } else {
        if (old > 0) m_deleted.Add(static_cast<uint32_t>(old));
        // The whole block, zeros past the record, with the block's words: blocks taken one after
        // another then reach the file as one write instead of several per record.
        int32_t position = m_heap.Allocate(object->GetBlockSize(), m_buffer.GetData(), object->GetBlockSize());
        if (position == -1) RaiseFromDatabase(870, kFileCauseGeneric);
        object->SetRecordPosition(position);
        m_index.SetPosition(object->GetID(), position);
    }
    object->SetStoredBlockSize(object->GetBlockSize());
    object->ClearModified();
}

int32_t HOdbDatabase::WriteModified() {
    if (m_mode == kStoreClosed || !IsModified()) return 1;
    bool mirrored = m_mirror != 0;
    // Records are rewritten in their own blocks only while the mirror can undo the commit.
    bool mirrorExists = false;
    bool mirrorHolds = mirrored && MirrorHoldsTheStore(&mirrorExists);
    if (mirrored && mirrorExists && !mirrorHolds) {
        // A mirror that lags (an earlier commit of this open could not update it) or was made
        // from another store cannot undo this commit: cut, the store would be marked both cut
        // and without a copy, and no opening could trust it again. The mirror is brought back
        // first, as a write open does; failing that, the commit is refused with nothing written.
        if (RefreshMirrorForCommit() != HRecoveryResult::kDone) RaiseFromDatabase(886, kFileCauseHardIO);
        mirrorHolds = MirrorHoldsTheStore(&mirrorExists);
    }
    const bool inPlace = mirrorHolds && !m_modifiedList.IsEmpty();
    if (mirrored) {
        m_heap.SetStatus(kStatusCommitRunning, 1);
        // A mirror that does not hold the store (a missing one is rebuilt at the next write
        // open) is marked as such with the same write: a cut commit must not be undone from it.
        if (mirrorExists && !mirrorHolds) m_heap.SetStatus(kStatusMirrorStale, 1);
        m_heap.FlushStatus();
        m_log.RemoveAll();
        m_heap.SetCommitLog(&m_log);
    } else {
        MarkMirrorStale();
    }
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next)
        WriteObject(static_cast<HPersist*>(p->data), inPlace);
    for (HPtrList::Node* p = m_modifiedList.GetHeadPosition(); p; p = p->next)
        static_cast<HPersist*>(p->data)->SetListPosition(nullptr);
    m_modifiedList.RemoveAll();
    if (m_index.IsDirty()) m_index.WriteHeader(m_heap.GetRootPosition());
    // Released in file order: each release reads its block's words, and in that order the
    // reads run forwards through the read window instead of jumping about the file.
    std::vector<int32_t> released;
    try {
        released.reserve(static_cast<size_t>(m_deleted.GetSize()));
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kOdbDatabase, 905);
    }
    for (int32_t i = 0; i < m_deleted.GetSize(); ++i) released.push_back(static_cast<int32_t>(m_deleted.GetAt(i)));
    std::sort(released.begin(), released.end());
    {
        // A large library's commit releases blocks all over the file: small reads, grown only
        // where the releases lie close together.
        CHeapFile::SmallReads small(m_heap);
        for (int32_t position : released) m_heap.Free(position);
    }
    m_deleted.RemoveAll();
    m_heap.WriteHeader();
    m_heap.SetCommitLog(nullptr);
    // Everything written reaches the disk before the commit-running mark is cleared.
    m_heap.Sync();
    CommitStep("synced");
    // The header write took every dirty page with it; left dirty, the index would make the
    // next commit rewrite it unchanged, with all of a commit's syncs.
    m_index.MarkWritten();
    m_buffer.Release();
    if (!mirrored) return 1;
    m_heap.SetStatus(kStatusCommitRunning, 0);
    if (m_log.IsEmpty()) {
        m_heap.FlushStatus();
        return 1;
    }
    UpdateMirror();
    m_log.RemoveAll();
    return 1;
}

void HOdbDatabase::MarkMirrorStale() {
    HString mirrorPath;
    MirrorFileName(m_file.GetPath().GetText(), mirrorPath);
    // A missing mirror is rebuilt at the next write open anyway.
    if (!::FileExists(mirrorPath.GetText())) return;
    HFile mirror;
    HFileException status;
    if (mirror.Open(mirrorPath.GetText(), kStoreOpenWrite, &status)) {
        try {
            unsigned char bytes[4] = {};
            if (mirror.Read(bytes, 4) == 4 && !bytes[2]) {
                bytes[2] = 1;
                CommitStep("mirror-stale");
                mirror.WriteAt(0, bytes, 4);
                mirror.Flush();
            }
        } catch (const HException&) {
        }
        CloseQuietly(mirror);
    }
    if (!m_heap.GetStatus(kStatusMirrorStale)) {
        m_heap.SetStatus(kStatusMirrorStale, 1);
        m_heap.FlushStatus();
    }
}

bool HOdbDatabase::OpenCompleteMirror(HFile& mirror, unsigned char status[4], bool& exists) {
    HString mirrorPath;
    MirrorFileName(m_file.GetPath().GetText(), mirrorPath);
    exists = ::FileExists(mirrorPath.GetText()) != 0;
    HFileException error;
    bool usable = false;
    if (exists && mirror.Open(mirrorPath.GetText(), kStoreOpenWrite, &error)) {
        try {
            usable = mirror.Read(status, 4) == 4 && !status[kStatusCommitRunning] && PairsWith(status);
        } catch (const HException&) {
        }
        if (!usable) CloseQuietly(mirror);
    }
    return usable;
}

bool HOdbDatabase::MirrorHoldsTheStore(bool* exists) {
    if (exists) *exists = true;  // a store marked stale keeps its mark whatever is found
    if (m_heap.GetStatus(kStatusMirrorStale)) return false;
    HFile mirror;
    unsigned char status[4] = {};
    bool found = false;
    const bool usable = OpenCompleteMirror(mirror, status, found);
    if (exists) *exists = found;
    if (!usable) return false;
    CloseQuietly(mirror);
    return true;
}

void HOdbDatabase::UpdateMirror() {
    HFile mirror;
    unsigned char mirrorStatus[4] = {};
    bool exists = false;
    const bool usable = OpenCompleteMirror(mirror, mirrorStatus, exists);
    // One status write makes the store trusted again (byte 2 cleared) and, whenever a mirror
    // exists that this commit leaves behind, says so (byte 3).
    if (!usable) {
        if (exists) m_heap.SetStatus(kStatusMirrorStale, 1);
        m_heap.FlushStatus();
        return;
    }
    m_heap.SetStatus(kStatusMirrorStale, 1);
    m_heap.FlushStatus();
    // From here on the commit stands: a failure only leaves the mirror marked for rebuilding.
    try {
        mirrorStatus[2] = 1;
        CommitStep("mirror-begin");
        mirror.WriteAt(0, mirrorStatus, 4);
        SyncOrRaise(mirror, 830);

        std::vector<CCommitLog::Region> regions = m_log.GetRegions();
        std::sort(regions.begin(), regions.end(),
                  [](const CCommitLog::Region& a, const CCommitLog::Region& b) { return a.position < b.position; });
        std::vector<unsigned char> chunk;
        try {
            chunk.resize(kDatabaseCopyChunk);
        } catch (const std::bad_alloc&) {
            throw HBadAllocException(kOdbDatabase, 823);
        }
        // Regions a short gap apart are copied as one: the gap's bytes are the same in both
        // files (the mirror was complete), and one write costs less than two.
        std::vector<std::pair<int64_t, int64_t>> ranges;  // start, end
        for (size_t i = 0; i < regions.size();) {
            int64_t start = regions[i].position;
            int64_t end = start + regions[i].length;
            for (++i; i < regions.size() && regions[i].position <= end + kMirrorGapJoined; ++i)
                end = std::max<int64_t>(end, static_cast<int64_t>(regions[i].position) + regions[i].length);
            // Status bytes are the mirror's own.
            start = std::max<int64_t>(start, 4);
            if (start < end) ranges.push_back({start, end});
        }
        // Read in spans of whole ranges lying close together, one read each, and never further
        // than the last range of a span: a commit of a large library writes blocks all over
        // the file, and a read window that grew along them read many times what it copied.
        for (size_t i = 0; i < ranges.size();) {
            const int64_t spanStart = ranges[i].first;
            size_t j = i + 1;
            int64_t spanEnd = ranges[i].second;
            while (j < ranges.size() && ranges[j].first - spanEnd <= kMirrorSpanGap &&
                   ranges[j].second - spanStart <= kDatabaseCopyChunk)
                spanEnd = ranges[j++].second;
            if (spanEnd - spanStart <= kDatabaseCopyChunk) {
                m_heap.ReadThrough(static_cast<int32_t>(spanStart), chunk.data(), static_cast<int32_t>(spanEnd - spanStart));
                for (size_t k = i; k < j; ++k) {
                    CommitStep("mirror-write");
                    mirror.WriteAt(ranges[k].first, chunk.data() + (ranges[k].first - spanStart),
                                   static_cast<uint32_t>(ranges[k].second - ranges[k].first));
                }
            } else {
                for (int64_t at = spanStart; at < spanEnd;) {
                    int32_t n = static_cast<int32_t>(std::min<int64_t>(kDatabaseCopyChunk, spanEnd - at));
                    m_heap.ReadThrough(static_cast<int32_t>(at), chunk.data(), n);
                    CommitStep("mirror-write");
                    mirror.WriteAt(at, chunk.data(), static_cast<uint32_t>(n));
                    at += n;
                }
            }
            i = j;
        }
        SyncOrRaise(mirror, 850);
        mirrorStatus[2] = 0;
        CommitStep("mirror-end");
        mirror.WriteAt(0, mirrorStatus, 4);
        SyncOrRaise(mirror, 856);
        mirror.Close();
        // Not synced: lost with the power, it only makes the next write open rebuild a mirror
        // that was current; the next commit's first sync carries it, after the mirror's own.
        m_heap.SetStatus(kStatusMirrorStale, 0);
        m_heap.WriteStatus();
    } catch (...) {
        CloseQuietly(mirror);
        m_heap.SetStatus(kStatusMirrorStale, 1);
        try {
            m_heap.FlushStatus();
        } catch (...) {
        }
    }
}
