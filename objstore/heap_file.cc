// The heap file's blocks, free list and header.
#include "objstore/heap_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

#include "objstore/commit_log.h"
#include "tktools/byte_order.h"

namespace {

constexpr int64_t kMaxLength = 0x7FFFFFFF;
// The read window's sizes: reads as long as the largest go straight to the file.
constexpr int32_t kMinReadWindow = 4096;
// A fresh window of a walk that reads one small block here and there (see SmallReads).
constexpr int32_t kSmallReadWindow = 512;
constexpr int32_t kMaxReadWindow = 65536;
// The data the first read of a block an object is loaded from takes with the block's words: a
// full index node's block, at about the cost of a read of the words alone.
constexpr int32_t kLoadReadData = 8192;
// Pending writes go to the file once this much has gathered, so a long commit stays in bounds.
constexpr size_t kMaxPendingBytes = 4 << 20;
// Pending runs at most this far apart go to the file as one write, up to the write's length.
constexpr int64_t kMaxJoinedGap = 1024;
constexpr int64_t kMaxJoinedWrite = 256 << 10;

[[noreturn]] void RaiseSeek(int32_t line) { throw HFileException(kHeapFile, line, kFileCauseBadSeek); }

}  // namespace

namespace {
// Runs are split past twice this length: short enough to scan, few enough to skip.
constexpr size_t kFreeRunLength = 64;
// The pass through the file that reads a long free list: its reads, and the walk's length after
// which it is made: at least this many blocks, and one block for every so many bytes of the file
// (a block read on the walk costs about what a pass costs for that many bytes).
constexpr int32_t kScanChunk = 1 << 20;
constexpr int64_t kScanAfterSteps = 64;
constexpr int64_t kScanWorthPerBlock = 16384;
}  // namespace

void CFreeListIndex::Clear() {
    m_runs.clear();
    m_at.clear();
}

void CFreeListIndex::Measure(Run& run) {
    run.largest = 0;
    for (const Entry& e : run.entries) run.largest = std::max(run.largest, e.size);
}

void CFreeListIndex::PushBack(int32_t start, int32_t size) {
    if (m_runs.empty() || m_runs.back().entries.size() >= kFreeRunLength) m_runs.emplace_back();
    Run& run = m_runs.back();
    run.entries.push_back({start, size});
    run.largest = std::max(run.largest, size);
    m_at[start] = {std::prev(m_runs.end()), size};
}

void CFreeListIndex::PushFront(int32_t start, int32_t size) {
    if (m_runs.empty()) m_runs.emplace_back();
    Run& run = m_runs.front();
    run.entries.insert(run.entries.begin(), Entry{start, size});
    run.largest = std::max(run.largest, size);
    m_at[start] = {m_runs.begin(), size};
    SplitIfLong(m_runs.begin());
}

void CFreeListIndex::SplitIfLong(RunList::iterator run) {
    if (run->entries.size() <= 2 * kFreeRunLength) return;
    auto later = m_runs.emplace(std::next(run));
    later->entries.assign(run->entries.begin() + kFreeRunLength, run->entries.end());
    run->entries.resize(kFreeRunLength);
    Measure(*run);
    Measure(*later);
    for (const Entry& e : later->entries) m_at.at(e.start).run = later;
}

CFreeListIndex::Entry& CFreeListIndex::Find(int32_t start, RunList::iterator& run) {
    run = m_at.at(start).run;
    for (Entry& e : run->entries)
        if (e.start == start) return e;
    throw std::out_of_range("free run");
}

void CFreeListIndex::Replace(int32_t start, int32_t newStart, int32_t newSize) {
    RunList::iterator run;
    Entry& e = Find(start, run);
    const bool shrinks = newSize < e.size && e.size == run->largest;
    e.start = newStart;
    e.size = newSize;
    // The entry's node moves to its new key: no allocation for the block that shrinks or grows.
    auto node = m_at.extract(start);
    node.key() = newStart;
    node.mapped() = {run, newSize};
    m_at.insert(std::move(node));
    if (shrinks) Measure(*run);
    else run->largest = std::max(run->largest, newSize);
}

void CFreeListIndex::Remove(int32_t start) {
    RunList::iterator run;
    Entry& e = Find(start, run);
    const bool largest = e.size == run->largest;
    run->entries.erase(run->entries.begin() + (&e - run->entries.data()));
    m_at.erase(start);
    if (run->entries.empty()) m_runs.erase(run);
    else if (largest) Measure(*run);
}

int32_t CFreeListIndex::FindFirstFit(int32_t size) const {
    for (const Run& run : m_runs) {
        if (run.largest < size) continue;
        for (const Entry& e : run.entries)
            if (e.size >= size) return e.start;
    }
    return -1;
}

bool CFreeListIndex::Get(int32_t start, Block& block) const {
    auto at = m_at.find(start);
    if (at == m_at.end()) return false;
    const RunList::iterator run = at->second.run;
    const std::vector<Entry>& entries = run->entries;
    size_t i = 0;
    while (i < entries.size() && entries[i].start != start) ++i;
    if (i == entries.size()) return false;
    block.start = start;
    block.size = entries[i].size;
    if (i > 0) block.prev = entries[i - 1].start;
    else block.prev = run == m_runs.begin() ? -1 : std::prev(run)->entries.back().start;
    if (i + 1 < entries.size()) block.next = entries[i + 1].start;
    else block.next = std::next(run) == m_runs.end() ? -1 : std::next(run)->entries.front().start;
    return true;
}

bool CFreeListIndex::GetEndingAt(int32_t position, Block& block) const {
    auto after = m_at.lower_bound(position);
    if (after == m_at.begin()) return false;
    const auto& [start, place] = *std::prev(after);
    if (static_cast<int64_t>(start) + place.size + kBlockOverhead != position) return false;
    return Get(start, block);
}

bool CFreeListIndex::Touches(int32_t position, int32_t count) const {
    // Blocks do not overlap: only the last one starting before the range's end can reach into it.
    auto after = m_at.lower_bound(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position) + count, kMaxLength)));
    if (after == m_at.begin()) return false;
    const auto& [start, place] = *std::prev(after);
    return static_cast<int64_t>(start) + place.size + kBlockOverhead > position;
}

CHeapFile::CHeapFile(HFile* file, int32_t growthStep) : m_file(file), m_growthStep(growthStep) {}

int32_t CHeapFile::Open(const char* path, int32_t flags, HFileException* status) {
    DropWindow();
    DropPending();
    ForgetFreeMap();
    m_reopenedUnchanged = false;
    std::unique_ptr<KeptFreeMap> kept = std::move(m_kept);
    // The first sync after an open always reaches the disk: it may carry what another process
    // left unsynced.
    m_unsynced = true;
    if (!m_file->Open(path, flags, status)) {
        m_kept = std::move(kept);
        return 0;
    }
    m_flags = flags;
    m_status[0] = m_status[1] = m_status[2] = m_status[3] = 0;
    m_rootPosition = -1;
    m_freeHead = -1;
    m_headerDirty = 0;
    m_log = nullptr;
    int64_t length = m_file->GetLength();
    if (length > kMaxLength) {
        m_file->Close();
        if (status) status->SetCause(kFileCauseInvalidFile);
        return 0;
    }
    m_length = static_cast<int32_t>(length);
    if (m_length == 0) return 1;
    unsigned char header[12] = {};
    m_file->Seek(0, 0);
    m_file->Read(header, sizeof header);
    std::memcpy(m_status, header, 4);
    m_rootPosition = static_cast<int32_t>(GetLE32(header + 4));
    m_freeHead = static_cast<int32_t>(GetLE32(header + 8));
    // The same file, written by nobody since the close: the list on disk is the one the map
    // followed. Whoever wrote it in between changed its stamp, however little it changed.
    HFileStamp now;
    if (kept && (flags & 3) != 0 && m_file->StampNow(now) && now == kept->stamp && m_length == kept->length &&
        std::memcmp(m_status, kept->status, 4) == 0 && m_rootPosition == kept->rootPosition &&
        m_freeHead == kept->freeHead) {
        m_reopenedUnchanged = true;
        if (kept->loaded) {
            m_freeMap = std::move(kept->map);
            m_freeRest = kept->rest;
            m_freeBeyond = std::move(kept->beyond);
            m_freeMapLoaded = true;
        }
    }
    return 1;
}

void CHeapFile::Close() {
    try {
        FlushPending();
    } catch (const HException&) {
    }
    DropWindow();
    ForgetFreeMap();
    m_kept.reset();
    m_log = nullptr;
    m_file->Close();
}

void CHeapFile::CloseForReopen() {
    std::unique_ptr<KeptFreeMap> kept;
    try {
        if (m_file->IsOpen() && (m_flags & 3) != 0 && m_pending.empty() && m_headerDirty == 0 &&
            m_status[kStatusCommitRunning] == 0) {
            kept = std::make_unique<KeptFreeMap>();
            if (!m_file->StampForLaterWrites(kept->stamp)) kept.reset();
        }
        if (kept) {
            std::memcpy(kept->status, m_status, 4);
            kept->rootPosition = m_rootPosition;
            kept->freeHead = m_freeHead;
            kept->length = m_length;
            kept->loaded = m_freeMapLoaded;
            kept->map = std::move(m_freeMap);
            kept->rest = m_freeRest;
            kept->beyond = std::move(m_freeBeyond);
        }
    } catch (const std::bad_alloc&) {
        kept.reset();
    }
    Close();
    m_kept = std::move(kept);
}

int64_t CHeapFile::Seek(int64_t offset, int32_t origin) {
    if (origin == 0) {
        if (offset < 0 || offset > m_length) RaiseSeek(105);
    } else if (origin == 1) {
        int64_t current = m_file->GetPosition();
        if (current > kMaxLength) RaiseSeek(112);
        if (offset > 0 && current + offset > m_length) RaiseSeek(115);
        if (offset < 0 && current + offset < 0) RaiseSeek(117);
    } else {
        if (offset > 0 || m_length + offset < 0) RaiseSeek(123);
    }
    return m_file->Seek(offset, origin);
}

void CHeapFile::ReadAt(int32_t position, void* buffer, int32_t count) {
    // Loading an object reads a few small ranges at known places: positional reads, served
    // from the read window where it holds them.
    if (position < 0 || position > m_length) RaiseSeek(105);
    if (count <= 0) return;
    const int64_t end = static_cast<int64_t>(position) + count;
    // Allocation reads back the free block words it has just written: no file read for them.
    if (!m_pending.empty()) {
        auto run = m_pending.upper_bound(position);
        if (run != m_pending.begin() && (--run)->first + static_cast<int64_t>(run->second.size()) >= end) {
            std::memcpy(buffer, run->second.data() + (position - run->first), static_cast<size_t>(count));
            return;
        }
    }
    if (count >= kMaxReadWindow) {
        uint32_t got = m_file->ReadAt(position, buffer, static_cast<uint32_t>(count));
        if (got < static_cast<uint32_t>(count)) std::memset(static_cast<char*>(buffer) + got, 0, count - got);
        OverlayPending(position, static_cast<unsigned char*>(buffer), count);
        return;
    }
    if (!WindowHolds(position, end)) {
        const int64_t windowEnd = static_cast<int64_t>(m_windowStart) + m_windowLength;
        // A read just past the window is a walk through neighbouring blocks: the window grows
        // for it. Any other read starts small again, as scattered loads use little of each.
        const bool onwards = m_windowLength > 0 && position >= m_windowStart && position <= windowEnd + kMinReadWindow;
        const int32_t fresh = m_smallReads ? kSmallReadWindow : kMinReadWindow;
        m_windowSize = onwards ? std::min(m_windowSize * 2, kMaxReadWindow) : fresh;
        if (!m_window) m_window.reset(new unsigned char[kMaxReadWindow]);
        // Never past the heap's length: bytes there are no block's and may change.
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(std::max(m_windowSize, count), m_length - position));
        m_windowLength = 0;
        const uint32_t got = want > 0 ? m_file->ReadAt(position, m_window.get(), static_cast<uint32_t>(want)) : 0;
        m_windowStart = position;
        m_windowLength = static_cast<int32_t>(got);
    }
    const int64_t held = std::min<int64_t>(end, static_cast<int64_t>(m_windowStart) + m_windowLength) - position;
    const int64_t have = std::max<int64_t>(0, held);
    std::memcpy(buffer, m_window.get() + (position - m_windowStart), static_cast<size_t>(have));
    if (have < count) std::memset(static_cast<char*>(buffer) + have, 0, static_cast<size_t>(count - have));
    OverlayPending(position, static_cast<unsigned char*>(buffer), count);
}

void CHeapFile::ReadThrough(int32_t position, void* buffer, int32_t count) {
    if (position < 0 || position > m_length) RaiseSeek(105);
    if (count <= 0) return;
    const uint32_t got = m_file->ReadAt(position, buffer, static_cast<uint32_t>(count));
    if (got < static_cast<uint32_t>(count)) std::memset(static_cast<char*>(buffer) + got, 0, count - got);
    OverlayPending(position, static_cast<unsigned char*>(buffer), count);
}

void CHeapFile::PrefetchBlock(int32_t position, int32_t dataSize) {
    const int64_t start = static_cast<int64_t>(position) - kBlockDataOffset;
    const int64_t end = static_cast<int64_t>(position) + dataSize + 4;
    if (start < 0 || dataSize < 0 || end - start > kMaxReadWindow || start >= m_length) return;
    if (WindowHolds(start, end)) return;
    if (!m_window) m_window.reset(new unsigned char[kMaxReadWindow]);
    // Never past the heap's length, as ReadAt.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(end, m_length) - start);
    m_windowLength = 0;
    const uint32_t got = m_file->ReadAt(static_cast<int32_t>(start), m_window.get(), static_cast<uint32_t>(want));
    m_windowStart = static_cast<int32_t>(start);
    m_windowLength = static_cast<int32_t>(got);
    m_windowSize = m_smallReads ? kSmallReadWindow : kMinReadWindow;
}

void CHeapFile::OverlayPending(int32_t position, unsigned char* buffer, int32_t count) const {
    if (m_pending.empty()) return;
    const int64_t end = static_cast<int64_t>(position) + count;
    auto run = m_pending.upper_bound(position);
    if (run != m_pending.begin()) --run;
    for (; run != m_pending.end() && run->first < end; ++run) {
        const int64_t from = std::max<int64_t>(position, run->first);
        const int64_t to = std::min<int64_t>(end, run->first + static_cast<int64_t>(run->second.size()));
        if (from < to)
            std::memcpy(buffer + (from - position), run->second.data() + (from - run->first), static_cast<size_t>(to - from));
    }
}

void CHeapFile::WriteAt(int32_t position, const void* buffer, int32_t count) {
    // A write past the heap's length would break the tiling of blocks up to the end.
    if (static_cast<int64_t>(position) + count > m_length) RaiseSeek(131);
    if (position < 0) RaiseSeek(105);
    if (count <= 0) return;
    // The heap's own changes of the list run with the map set aside; any other write that
    // reaches a free block makes the map read the list again, which then judges it.
    if (m_freeMapLoaded && TouchesKnownFree(position, count)) ForgetFreeMap();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const int64_t end = static_cast<int64_t>(position) + count;
    // The runs that overlap or touch [position, end) become one: the first of them grows to
    // hold the others and the new bytes, which are copied last so that they win.
    auto first = m_pending.upper_bound(position);
    if (first != m_pending.begin()) {
        auto before = std::prev(first);
        if (before->first + static_cast<int64_t>(before->second.size()) >= position) first = before;
    }
    auto last = first;
    while (last != m_pending.end() && last->first <= end) ++last;
    if (first == last || first->first > position) {
        std::vector<unsigned char> run(bytes, bytes + count);
        int64_t runEnd = end;
        for (auto it = first; it != last; ++it)
            runEnd = std::max<int64_t>(runEnd, it->first + static_cast<int64_t>(it->second.size()));
        run.resize(static_cast<size_t>(runEnd - position));
        for (auto it = first; it != last; ++it) {
            const int64_t itEnd = it->first + static_cast<int64_t>(it->second.size());
            if (itEnd > end)
                std::memcpy(run.data() + (end - position), it->second.data() + (end - it->first), static_cast<size_t>(itEnd - end));
            m_pendingBytes -= it->second.size();
        }
        m_pending.erase(first, last);
        m_pendingBytes += run.size();
        m_pending.emplace(position, std::move(run));
    } else {
        std::vector<unsigned char>& run = first->second;
        m_pendingBytes -= run.size();
        int64_t runEnd = std::max<int64_t>(first->first + static_cast<int64_t>(run.size()), end);
        for (auto it = std::next(first); it != last; ++it)
            runEnd = std::max<int64_t>(runEnd, it->first + static_cast<int64_t>(it->second.size()));
        run.resize(static_cast<size_t>(runEnd - first->first));
        for (auto it = std::next(first); it != last; ++it) {
            std::memcpy(run.data() + (it->first - first->first), it->second.data(), it->second.size());
            m_pendingBytes -= it->second.size();
        }
        std::memcpy(run.data() + (position - first->first), bytes, static_cast<size_t>(count));
        m_pendingBytes += run.size();
        m_pending.erase(std::next(first), last);
    }
    m_unsynced = true;
    LogRegion(position, count);
    if (m_pendingBytes > kMaxPendingBytes) FlushPending();
}

void CHeapFile::FlushPending() {
    try {
        while (!m_pending.empty()) {
            // Runs a few bytes apart (the words and trailers of the blocks a commit releases, one
            // block from the next) cost one system call each. Such a group goes as one write,
            // with the file's own bytes between the runs read first and written back unchanged.
            auto first = m_pending.begin();
            auto last = std::next(first);
            int64_t end = first->first + static_cast<int64_t>(first->second.size());
            while (last != m_pending.end() && last->first - end <= kMaxJoinedGap &&
                   last->first + static_cast<int64_t>(last->second.size()) - first->first <= kMaxJoinedWrite) {
                end = last->first + static_cast<int64_t>(last->second.size());
                ++last;
            }
            const int32_t position = first->first;
            const unsigned char* bytes = first->second.data();
            size_t count = first->second.size();
            if (std::next(first) != last) {
                const size_t joined = static_cast<size_t>(end - position);
                if (m_joined.size() < joined) m_joined.resize(joined);  // grown only: every byte is read
                if (m_file->ReadAt(position, m_joined.data(), static_cast<uint32_t>(joined)) == joined) {
                    for (auto it = first; it != last; ++it)
                        std::memcpy(m_joined.data() + (it->first - position), it->second.data(), it->second.size());
                    bytes = m_joined.data();
                    count = joined;
                } else {
                    last = std::next(first);  // bytes between that the file lacks: the run goes alone
                }
            }
            // A step for every run, as when each went alone.
            for (auto it = first; it != last; ++it) CommitStep("write");
            m_file->WriteAt(position, bytes, static_cast<uint32_t>(count));
            // The window keeps the file's bytes: it takes the ones just written.
            const int64_t from = std::max<int64_t>(position, m_windowStart);
            const int64_t to = std::min<int64_t>(position + static_cast<int64_t>(count),
                                                 static_cast<int64_t>(m_windowStart) + m_windowLength);
            if (from < to)
                std::memcpy(m_window.get() + (from - m_windowStart), bytes + (from - position), static_cast<size_t>(to - from));
            for (auto it = first; it != last; ++it) m_pendingBytes -= it->second.size();
            m_pending.erase(first, last);
        }
    } catch (...) {
        // What did not reach the file is dropped: the commit failed and its caller closes.
        DropWindow();
        DropPending();
        throw;
    }
}

int32_t CHeapFile::ReadInt32() {
    FlushPending();
    unsigned char bytes[4] = {};
    m_file->Read(bytes, 4);
    return static_cast<int32_t>(GetLE32(bytes));
}

void CHeapFile::WriteInt32(int32_t value) {
    unsigned char bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(value));
    const int64_t position = m_file->GetPosition();
    WriteAt(static_cast<int32_t>(position), bytes, 4);
    m_file->Seek(position + 4, 0);
}

void CHeapFile::LogRegion(int32_t position, int32_t length) {
    if (m_log) m_log->Add(position, length);
}

void CHeapFile::Sync() {
    FlushPending();
    // A commit syncs its header and then everything: the second has nothing left to do.
    if (!m_unsynced) return;
    CommitStep("sync");
    if (!m_file->Flush()) throw HFileException(kHeapFile, 160, kFileCauseHardIO);
    m_unsynced = false;
}

void CHeapFile::WriteHeader() {
    unsigned char header[kHeapHeaderSize] = {};
    std::memcpy(header, m_status, 4);
    PutLE32(header + 4, static_cast<uint32_t>(m_rootPosition));
    PutLE32(header + 8, static_cast<uint32_t>(m_freeHead));
    FlushPending();
    DropWindow();
    CommitStep("header");
    m_unsynced = true;
    m_file->WriteAt(0, header, m_headerDirty ? kHeapHeaderSize : 4);
    if (m_headerDirty) {
        Sync();
        m_headerDirty = 0;
        LogRegion(4, 12);
    }
}

void CHeapFile::WriteStatus() {
    FlushPending();
    DropWindow();
    CommitStep("status");
    m_unsynced = true;
    m_file->WriteAt(0, m_status, 4);
}

void CHeapFile::FlushStatus() {
    WriteStatus();
    Sync();
}

bool CHeapFile::IsBlockStart(int64_t start) const {
    return start >= kHeapHeaderSize && start + kBlockOverhead <= m_length;
}

bool CHeapFile::ReadBlockWords(int32_t start, int32_t& size, int32_t& prev, int32_t& next) {
    if (!IsBlockStart(start)) return false;
    unsigned char words[12];
    ReadAt(start, words, 12);
    size = static_cast<int32_t>(GetLE32(words));
    prev = static_cast<int32_t>(GetLE32(words + 4));
    next = static_cast<int32_t>(GetLE32(words + 8));
    return true;
}

bool CHeapFile::ReadFreeBlock(int32_t start, FreeBlock& block) {
    block.start = start;
    if (!ReadBlockWords(start, block.size, block.prev, block.next)) return false;
    if (block.size <= 0 || static_cast<int64_t>(start) + block.size + kBlockOverhead > m_length) return false;
    if (block.prev == 0 || block.next == 0) return false;
    if (block.prev != -1 && !IsBlockStart(block.prev)) return false;
    if (block.next != -1 && !IsBlockStart(block.next)) return false;
    return ReadWordAt(start + kBlockDataOffset + block.size) == start;
}

int32_t CHeapFile::ReadWordAt(int32_t position) {
    unsigned char word[4];
    ReadAt(position, word, 4);
    return static_cast<int32_t>(GetLE32(word));
}

bool CHeapFile::ReadAllocatedSize(int64_t start, int32_t& size) {
    int32_t prev, next;
    if (!IsBlockStart(start) || !ReadBlockWords(static_cast<int32_t>(start), size, prev, next)) return false;
    return prev == 0 && next == 0 && size > 0 && start + size + kBlockOverhead <= m_length;
}

int32_t CHeapFile::GetBlockDataSize(int32_t position) {
    int32_t size;
    const int64_t start = static_cast<int64_t>(position) - kBlockDataOffset;
    // The block is read next (its trailer here, then its record): a read that takes a block of
    // the common sizes whole with its words, and a second only for a larger one, instead of a
    // read for each of those parts.
    if (!m_smallReads && !WindowHolds(start, start + kBlockDataOffset)) PrefetchBlock(position, kLoadReadData);
    if (!ReadAllocatedSize(start, size)) return 0;
    if (!m_smallReads) PrefetchBlock(position, size);
    return ReadWordAt(static_cast<int32_t>(start + kBlockDataOffset + size)) == start ? size : 0;
}

int32_t CHeapFile::ReadBlockData(int32_t position, std::vector<unsigned char>& data) {
    int32_t size;
    const int64_t start = static_cast<int64_t>(position) - kBlockDataOffset;
    if (!ReadAllocatedSize(start, size)) return 0;
    try {
        data.resize(static_cast<size_t>(size) + 4);
    } catch (const std::bad_alloc&) {
        throw HBadAllocException(kHeapFile, 395);
    }
    // The data and the trailer in one read: the next block's words then follow in the window.
    ReadAt(position, data.data(), size + 4);
    if (GetLE32(data.data() + size) != start) return 0;
    data.resize(static_cast<size_t>(size));
    return size;
}

void CHeapFile::WriteWords(int32_t position, int32_t a, int32_t b, int32_t c) {
    unsigned char words[12];
    PutLE32(words, static_cast<uint32_t>(a));
    PutLE32(words + 4, static_cast<uint32_t>(b));
    PutLE32(words + 8, static_cast<uint32_t>(c));
    WriteAt(position, words, 12);
}

void CHeapFile::WriteTrailer(int32_t start, int32_t size) {
    unsigned char word[4];
    PutLE32(word, static_cast<uint32_t>(start));
    WriteAt(start + kBlockDataOffset + size, word, 4);
}

void CHeapFile::MarkUsed(int32_t start, int32_t size) {
    // The words last: the block's data is written next, right after them.
    WriteTrailer(start, size);
    WriteWords(start, size, 0, 0);
}

void CHeapFile::WriteFreeBlock(int32_t start, int32_t size, int32_t prev, int32_t next, bool trailer) {
    WriteWords(start, size, prev, next);
    if (trailer) WriteTrailer(start, size);
    LinkFreeBlock(start, prev, next);
}

void CHeapFile::LinkFreeBlock(int32_t start, int32_t prev, int32_t next) {
    unsigned char word[4];
    PutLE32(word, static_cast<uint32_t>(start));
    if (prev == -1) {
        m_freeHead = start;
        m_headerDirty = 1;
    } else {
        WriteAt(prev + 8, word, 4);
    }
    if (next != -1) WriteAt(next + 4, word, 4);
}

void CHeapFile::Unlink(int32_t prev, int32_t next) {
    unsigned char word[4];
    if (prev == -1) {
        m_freeHead = next;
        m_headerDirty = 1;
    } else {
        PutLE32(word, static_cast<uint32_t>(next));
        WriteAt(prev + 8, word, 4);
    }
    if (next != -1) {
        PutLE32(word, static_cast<uint32_t>(prev));
        WriteAt(next + 4, word, 4);
    }
}

void CHeapFile::Damaged(int32_t line) { throw HFileException(kHeapFile, line, kFileCauseInvalidFile); }

int32_t CHeapFile::Grow(int32_t size, int32_t& start) {
    int64_t length = m_length;
    int64_t newLength;
    int32_t dataSize;
    if (m_growthStep <= 0) {
        if (0x7FFFFFEF - static_cast<int64_t>(size) < length) return 0;
        if (length == 0) length = kHeapHeaderSize;
        newLength = length + size + kBlockOverhead;
        dataSize = size;
    } else {
        int64_t g = m_growthStep;
        if (g * (kMaxLength / g) - size - kBlockOverhead < length) return 0;
        if (length == 0) length = kHeapHeaderSize;
        newLength = g * ((length + size + 15) / g + 1);
        dataSize = static_cast<int32_t>(newLength - length - kBlockOverhead);
    }
    if (newLength > kMaxLength) return 0;
    CommitStep("grow");
    DropWindow();
    m_unsynced = true;
    m_file->SetLength(newLength);
    int32_t oldLength = m_length;
    m_length = static_cast<int32_t>(newLength);
    start = static_cast<int32_t>(length);
    LogRegion(oldLength, m_length - oldLength);
    return dataSize;
}

bool CHeapFile::ReadFreeBlockFrom(const std::vector<ScannedBlock>& scanned, int32_t start, FreeBlock& block) {
    auto seen = std::lower_bound(scanned.begin(), scanned.end(), start,
                                 [](const ScannedBlock& b, int32_t at) { return b.start < at; });
    if (seen == scanned.end() || seen->start != start) return ReadFreeBlock(start, block);
    // ReadFreeBlock's checks, on the words the pass read at the same place.
    block = {start, seen->size, seen->prev, seen->next};
    if (!IsBlockStart(start)) return false;
    if (block.size <= 0 || static_cast<int64_t>(start) + block.size + kBlockOverhead > m_length) return false;
    if (block.prev == 0 || block.next == 0) return false;
    if (block.prev != -1 && !IsBlockStart(block.prev)) return false;
    if (block.next != -1 && !IsBlockStart(block.next)) return false;
    return seen->trailer == start;
}

namespace {

// The heap's words read through chunk, refilled from the file where a word falls outside it;
// false past the file's end. afterRead (when given) sees each refill.
std::function<bool(int64_t, int32_t&)> ChunkedWords(HFile* file, int64_t length, std::vector<unsigned char>& chunk,
                                                  std::function<void(int64_t, unsigned char*, uint32_t)> afterRead = {}) {
    auto held = std::make_shared<std::pair<int64_t, int64_t>>(0, 0);
    return [file, length, &chunk, afterRead, held](int64_t at, int32_t& value) {
        if (at < held->first || at + 4 > held->second) {
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), length - at);
            const uint32_t got = want >= 4 ? file->ReadAt(at, chunk.data(), static_cast<uint32_t>(want)) : 0;
            *held = {at, at + got};
            if (got < 4) return false;
            if (afterRead) afterRead(at, chunk.data(), got);
        }
        value = static_cast<int32_t>(GetLE32(chunk.data() + (at - held->first)));
        return true;
    };
}

}  // namespace

void CHeapFile::ScanFreeLooking(std::vector<ScannedBlock>& blocks) {
    blocks.clear();
    std::vector<unsigned char> chunk;
    try {
        chunk.resize(kScanChunk);
    } catch (const std::bad_alloc&) {
        return;
    }
    // A commit reads on along the list after its first writes: they are the list's bytes.
    auto word = ChunkedWords(m_file, m_length, chunk, [this](int64_t at, unsigned char* bytes, uint32_t got) {
        OverlayPending(static_cast<int32_t>(at), bytes, static_cast<int32_t>(got));
    });
    for (int64_t at = kHeapHeaderSize; at + kBlockOverhead <= m_length;) {
        int32_t size, prev, next, trailer = 0;
        if (!word(at, size) || !word(at + 4, prev) || !word(at + 8, next)) return;
        if (size <= 0 || at + size + kBlockOverhead > m_length) return;
        if (prev != 0 || next != 0) {
            if (!word(at + kBlockDataOffset + size, trailer)) return;
            blocks.push_back({static_cast<int32_t>(at), size, prev, next, trailer});
        }
        at += static_cast<int64_t>(size) + kBlockOverhead;
    }
}

bool CHeapFile::CheckLayout() {
    if (m_length == 0) return true;
    if (m_length < kHeapHeaderSize) return false;
    if (m_freeHead != -1 && !IsBlockStart(m_freeHead)) return false;
    if (m_rootPosition != -1 && !IsBlockStart(static_cast<int64_t>(m_rootPosition) - kBlockDataOffset)) return false;
    std::vector<unsigned char> chunk;
    chunk.resize(kScanChunk);
    auto word = ChunkedWords(m_file, m_length, chunk);
    std::set<int32_t> free;
    int64_t at = kHeapHeaderSize;
    while (at < m_length) {
        int32_t size, prev, next, trailer;
        if (at + kBlockOverhead > m_length || !word(at, size) || !word(at + 4, prev) || !word(at + 8, next)) return false;
        if (size <= 0 || at + size + kBlockOverhead > m_length) return false;
        if (prev != 0 || next != 0) {
            if (!word(at + kBlockDataOffset + size, trailer) || trailer != at) return false;
            free.insert(static_cast<int32_t>(at));
        }
        at += static_cast<int64_t>(size) + kBlockOverhead;
    }
    if (at != m_length) return false;
    size_t listed = 0;
    for (int32_t start = m_freeHead, before = -1; start != -1; ++listed) {
        FreeBlock block;
        if (listed >= free.size() || free.count(start) == 0 || !ReadFreeBlock(start, block) || block.prev != before)
            return false;
        before = start;
        start = block.next;
    }
    return listed == free.size();
}

void CHeapFile::StartFreeMap() {
    ForgetFreeMap();
    if (m_freeHead != -1 && !IsBlockStart(m_freeHead)) Damaged(250);
    m_freeRest = m_freeHead;
    m_freeMapLoaded = true;
    // A short file's list is read whole: that costs no more than a few reads, and a complete
    // map judges every neighbour a release meets without reading it.
    if (m_length <= kScanChunk) ReadFreeMore(kMaxAllocation + 1);
    else if (m_freeRest != -1) ReadNextFree({});
}

int32_t CHeapFile::ReadNextFree(const std::vector<ScannedBlock>& scanned) {
    const int32_t start = m_freeRest;
    const int32_t expectedPrev = m_freeMap.Last();
    FreeBlock block;
    // A block read twice is a cycle; one that does not link back to the last is not its next.
    if (m_freeMap.Contains(start) || !ReadFreeBlockFrom(scanned, start, block) || block.prev != expectedPrev) {
        ForgetFreeMap();
        Damaged(256);
    }
    m_freeMap.PushBack(start, block.size);
    m_freeBeyond.erase(start);
    m_freeRest = block.next;
    return block.size;
}

void CHeapFile::ReadFreeMore(int32_t size) {
    // The list runs all over the file: each block read on the walk costs a read of its own,
    // and a store that has lived a while holds tens of thousands of free blocks. Once a walk
    // has cost about what one pass through the whole file costs, the rest of it comes from
    // such a pass.
    std::vector<ScannedBlock> scanned;
    bool scanDone = false;
    bool found = m_freeMap.FindFirstFit(size) != -1;
    // Each block read on the walk is a few hundred bytes somewhere in the file: a full window
    // for each read ten times the bytes the walk used.
    SmallReads small(*this);
    for (int64_t steps = 0; m_freeRest != -1; ++steps) {
        if (!scanDone && steps >= kScanAfterSteps && steps * kScanWorthPerBlock >= m_length) {
            ScanFreeLooking(scanned);
            scanDone = true;
        }
        const int32_t read = ReadNextFree(scanned);
        if (found) break;
        found = read >= size;
    }
}

bool CHeapFile::TakeFromMap(int32_t size, FreeBlock& block) {
    // The part of the list read was checked as it was read and the map has followed every
    // change since: the block and its links come from it, and the list is read further only
    // when no block of that part fits or the one that fits is the last read.
    if (!m_freeMapLoaded) StartFreeMap();
    int32_t fit = m_freeMap.FindFirstFit(size);
    if (m_freeRest != -1 && (fit == -1 || fit == m_freeMap.Last())) {
        ReadFreeMore(size);
        fit = m_freeMap.FindFirstFit(size);
    }
    if (fit == -1) return false;
    if (m_freeMap.Get(fit, block)) return true;
    ForgetFreeMap();
    Damaged(263);
}

int32_t CHeapFile::Allocate(int32_t size, const void* data, int32_t count) {
    if ((m_flags & 3) == 0 || size < 1 || size > kMaxAllocation || count < 0 || count > size) return -1;
    FreeBlock block{};
    const bool reuse = TakeFromMap(size, block);
    int32_t start = block.start;
    int32_t grown = 0;
    if (!reuse) {
        grown = Grow(size, start);
        if (grown == 0) return -1;
    }
    m_freeMapLoaded = false;
    const int32_t rest = start + size + kBlockOverhead;
    const int32_t restSize = (reuse ? block.size : grown) - size - kBlockOverhead;
    const bool split = restSize + kBlockOverhead >= m_minSplit;
    // The rest takes the block's place in the list, or a grown block's rest becomes the head.
    const int32_t restPrev = reuse ? block.prev : -1;
    const int32_t restNext = reuse ? block.next : m_freeHead;
    if (data) {
        // The block's words, its data, zeros up to its end, its trailer and the rest's words lie
        // side by side: one run of bytes instead of four pieces the data is written between.
        const int32_t held = split ? size : (reuse ? block.size : grown);
        try {
            m_image.resize(static_cast<size_t>(held) + kBlockOverhead + (split ? 12 : 0));
        } catch (const std::bad_alloc&) {
            throw HBadAllocException(kHeapFile, 540);
        }
        // Every byte is set below (the image is kept from the last block): only the bytes that
        // no word or data covers are cleared, not the whole block before the data goes over it.
        unsigned char* image = m_image.data();
        PutLE32(image, static_cast<uint32_t>(held));
        std::memset(image + 4, 0, 8);
        if (count) std::memcpy(image + kBlockDataOffset, data, static_cast<size_t>(count));
        std::memset(image + kBlockDataOffset + count, 0, static_cast<size_t>(held - count));
        PutLE32(image + kBlockDataOffset + held, static_cast<uint32_t>(start));
        if (split) {
            PutLE32(image + kBlockOverhead + held, static_cast<uint32_t>(restSize));
            PutLE32(image + kBlockOverhead + held + 4, static_cast<uint32_t>(restPrev));
            PutLE32(image + kBlockOverhead + held + 8, static_cast<uint32_t>(restNext));
        }
        WriteAt(start, image, static_cast<int32_t>(m_image.size()));
        if (split) {
            WriteTrailer(rest, restSize);
            LinkFreeBlock(rest, restPrev, restNext);
        } else if (reuse) {
            Unlink(block.prev, block.next);
        }
    } else if (split) {
        WriteFreeBlock(rest, restSize, restPrev, restNext);
        MarkUsed(start, size);
    } else if (reuse) {
        Unlink(block.prev, block.next);
        unsigned char zeros[8] = {};
        WriteAt(start + 4, zeros, 8);
    } else {
        MarkUsed(start, grown);
    }
    FollowInMap([&] {
        if (reuse && split) m_freeMap.Replace(start, rest, restSize);
        else if (reuse) m_freeMap.Remove(start);
        else if (split) m_freeMap.PushFront(rest, restSize);
    });
    if (m_rootPosition == -1) {
        m_rootPosition = start + kBlockDataOffset;
        m_headerDirty = 1;
    }
    return start + kBlockDataOffset;
}

void CHeapFile::Free(int32_t position) {
    if ((m_flags & 3) == 0) return;
    int64_t b64 = static_cast<int64_t>(position) - kBlockDataOffset;
    if (!IsBlockStart(b64)) return;
    int32_t b = static_cast<int32_t>(b64);
    int32_t s, links0, links1;
    if (!ReadBlockWords(b, s, links0, links1) || links0 != 0 || links1 != 0 || s <= 0) return;
    int64_t end = b64 + s + kBlockOverhead;
    if (end > m_length) return;
    if (ReadWordAt(b + kBlockDataOffset + s) != b) return;

    // The neighbours come from the map, or from their own words when they lie beyond the part
    // of the list read; a list or neighbour that does not read sound leaves the block as it was.
    FreeBlock next{}, prev{};
    // 1: a free neighbour the map holds; 2: one beyond the part of the list read.
    int32_t nextState = 0, prevState = 0;
    try {
        if (!m_freeMapLoaded) StartFreeMap();
        // Words left inside a merged free block look like a block of their own: a release of
        // one must not put a block inside another into the list.
        if (TouchesKnownFree(b, s + kBlockOverhead)) return;
        if (end < m_length) {
            // The block after it: free and known to the map, or judged by its own words (it lies
            // right after the released one, mostly in the bytes just read).
            if (m_freeMap.Get(static_cast<int32_t>(end), next)) {
                nextState = 1;
                // Its place goes to the released block: the block after it in the list is read
                // and checked before its back link is written.
                if (next.start == m_freeMap.Last() && m_freeRest != -1) {
                    ReadNextFree({});
                    if (!m_freeMap.Get(static_cast<int32_t>(end), next)) return;
                }
            } else {
                int32_t ns, np, nn;
                if (!ReadBlockWords(static_cast<int32_t>(end), ns, np, nn) || ns <= 0 ||
                    end + ns + kBlockOverhead > m_length)
                    return;
                if (np != 0 || nn != 0) {
                    if (m_freeRest == -1 || !ReadListedBeyond(static_cast<int32_t>(end), next)) return;
                    nextState = 2;
                }
            }
        }
        if (m_freeMap.GetEndingAt(b, prev)) {
            prevState = 1;
        } else if (m_freeRest != -1 && b > kHeapHeaderSize) {
            // The block before it, through its trailer in front of the block: it must end right
            // where this one starts. Words left inside a free block the map does not know
            // mostly fail that, and are left alone.
            const int32_t p = ReadWordAt(b - 4);
            int32_t ps, pp, pn;
            if (p >= b || !IsBlockStart(p) || !ReadBlockWords(p, ps, pp, pn) || ps <= 0 ||
                static_cast<int64_t>(p) + ps + kBlockOverhead != b || (pp == 0) != (pn == 0))
                return;
            if (pp != 0) {
                if (!ReadListedBeyond(p, prev)) return;
                prevState = 2;
            }
        }
    } catch (const HFileException&) {
        return;
    }
    const int32_t p = prev.start;

    // The map follows only a change that was written whole.
    m_freeMapLoaded = false;
    int32_t size = s;
    if (nextState != 0 && prevState != 0) {
        Unlink(next.prev, next.next);
        size = prev.size + next.size + s + 2 * kBlockOverhead;
        unsigned char word[4];
        PutLE32(word, static_cast<uint32_t>(size));
        WriteAt(p, word, 4);
        WriteTrailer(p, size);
    } else if (nextState != 0) {
        size = next.size + s + kBlockOverhead;
        WriteFreeBlock(b, size, next.prev, next.next);
    } else if (prevState != 0) {
        size = prev.size + s + kBlockOverhead;
        unsigned char word[4];
        PutLE32(word, static_cast<uint32_t>(size));
        WriteAt(p, word, 4);
        WriteTrailer(p, size);
    } else {
        // The trailer already names the block (checked above): only the words change.
        WriteFreeBlock(b, s, -1, m_freeHead, false);
    }
    // Merged blocks keep the list place of the neighbour they grew from; a lone one is the head.
    // Beyond the part of the list read only the known blocks follow, and the start of that part
    // when the released block took the place of its first block.
    FollowInMap([&] {
        if (nextState == 2) {
            m_freeBeyond.erase(next.start);
            if (prevState == 0) m_freeBeyond[b] = size;
            if (m_freeRest == next.start) m_freeRest = prevState == 0 ? b : next.next;
        } else if (nextState == 1 && prevState != 0) {
            m_freeMap.Remove(next.start);
        } else if (nextState == 1) {
            m_freeMap.Replace(next.start, b, size);
        }
        if (prevState == 1) m_freeMap.Replace(p, p, size);
        else if (prevState == 2) m_freeBeyond[p] = size;
        else if (nextState == 0) m_freeMap.PushFront(b, s);
    });
}

bool CHeapFile::ReadListedBeyond(int32_t start, FreeBlock& block) {
    if (m_freeMap.Contains(start) || !ReadFreeBlock(start, block)) return false;
    // The head is always read: a block beyond has a block before it in the list, and only the
    // last block read may be that one.
    if (block.prev == -1 || block.next == start || block.prev == start) return false;
    if (m_freeMap.Contains(block.prev)) {
        if (block.prev != m_freeMap.Last() || m_freeRest != start) return false;
    } else {
        FreeBlock before;
        if (!ReadFreeBlock(block.prev, before) || before.next != start) return false;
    }
    if (block.next == -1) return true;
    FreeBlock after;
    return !m_freeMap.Contains(block.next) && ReadFreeBlock(block.next, after) && after.prev == start;
}

bool CHeapFile::TouchesKnownFree(int32_t position, int32_t count) const {
    if (m_freeMap.Touches(position, count)) return true;
    auto after = m_freeBeyond.lower_bound(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position) + count, kMaxLength)));
    if (after == m_freeBeyond.begin()) return false;
    const auto& [start, size] = *std::prev(after);
    return static_cast<int64_t>(start) + size + kBlockOverhead > position;
}
