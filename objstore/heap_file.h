// The heap file: one store file as a heap of variable-sized blocks with a doubly linked free
// list, a 16-byte header whose first four bytes are the store's crash-state flags, and growth
// in fixed steps. Every value read back from the file is checked before it is used.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tktools/cfxfile.h"

inline constexpr char kHeapFile[] = "HeapFile";

class CCommitLog;

// Status bytes of the file header.
enum HHeapStatus : int32_t {
    // Bytes 0 and 1: the pair mark, a number the store shares with the mirror made from it (low
    // byte first); 0 in a file that no mirror was made from since stores began carrying it.
    kStatusPairLow = 0,
    kStatusPairHigh = 1,
    kStatusCommitRunning = 2,  // the store's writes of a mirrored commit are not complete
    kStatusMirrorStale = 3,    // the mirror does not hold the store's bytes
};

inline constexpr int32_t kHeapHeaderSize = 16;
inline constexpr int32_t kBlockOverhead = 16;     // size, two links, trailer
inline constexpr int32_t kBlockDataOffset = 12;   // data position = block start + 12
inline constexpr int32_t kMaxAllocation = 0x7FFFFFEF;

// The free list's blocks in list order, in runs that know their largest size: finding the
// first block that fits skips whole runs instead of reading every block from the file. Each
// block's list neighbours follow from that order, and its place in the file from a second,
// ordered index, so neither needs the file.
class CFreeListIndex {
public:
    struct Block {
        int32_t start;
        int32_t size;
        int32_t prev;
        int32_t next;
    };
    void Clear();
    bool IsEmpty() const { return m_runs.empty(); }
    bool Contains(int32_t start) const { return m_at.count(start) != 0; }
    // The start of the block last in list order; -1 when there is none.
    int32_t Last() const { return m_runs.empty() ? -1 : m_runs.back().entries.back().start; }
    // Adds a block at the list's end (as it is read) or at its head (as it is freed).
    void PushBack(int32_t start, int32_t size);
    void PushFront(int32_t start, int32_t size);
    // The block at start gives its place in the list to the block at newStart.
    void Replace(int32_t start, int32_t newStart, int32_t newSize);
    void Remove(int32_t start);
    // The start of the first block in list order of at least size bytes, or -1.
    int32_t FindFirstFit(int32_t size) const;
    // The block at start with its list neighbours (-1 at either end); false when none starts there.
    bool Get(int32_t start, Block& block) const;
    // The block whose trailer ends right before position; false when that is no free block.
    bool GetEndingAt(int32_t position, Block& block) const;
    // True when [position, position + count) overlaps a block's bytes (words, data or trailer).
    bool Touches(int32_t position, int32_t count) const;

private:
    struct Entry {
        int32_t start;
        int32_t size;
    };
    struct Run {
        std::vector<Entry> entries;
        int32_t largest = 0;
    };
    using RunList = std::list<Run>;
    struct Place {
        RunList::iterator run;
        int32_t size;
    };
    Entry& Find(int32_t start, RunList::iterator& run);
    static void Measure(Run& run);
    void SplitIfLong(RunList::iterator run);

    RunList m_runs;
    // Every block by its start, in file order.
    std::map<int32_t, Place> m_at;
};

class CHeapFile {
public:
    CHeapFile(HFile* file, int32_t growthStep);
    CHeapFile(const CHeapFile&) = delete;
    CHeapFile& operator=(const CHeapFile&) = delete;

    // Opens the file; 0 with the cause in status on failure (6 for a file too long for the
    // heap's 32-bit positions or a header that names no block inside it).
    // After CloseForReopen, an open of the file as that close left it (nobody wrote it since)
    // takes up the kept free map and says so (ReopenedUnchanged); otherwise the map is dropped
    // and the list read anew. A failed open keeps what was kept for the next try.
    int32_t Open(const char* path, int32_t flags, HFileException* status);
    void Close();
    // Close for a writer that lets others have the file and then opens it again (a long walk
    // between its batches): the file's stamp (HFile::StampForLaterWrites) and header are kept,
    // with the free map when one is loaded, for the next Open. Only a file left whole is
    // stamped: open for writing, nothing waiting to be written, header written, no commit
    // running.
    void CloseForReopen();
    // Something kept by CloseForReopen waits for the next Open.
    bool WaitsForReopen() const { return m_kept != nullptr; }
    void DropKept() { m_kept.reset(); }
    // The last Open found the file as CloseForReopen left it: what was read of it then still
    // holds.
    bool ReopenedUnchanged() const { return m_reopenedUnchanged; }
    bool IsOpen() const { return m_file->IsOpen(); }

    // Positions checked against the heap's length (cause 9 when outside).
    int64_t Seek(int64_t offset, int32_t origin);

    // A fresh block of at least size data bytes: its data position, or -1 when no block can be
    // had. The first free block in list order that fits is taken. A damaged free list raises
    // HFileException cause 6 and changes nothing. With data, the block holds its count bytes
    // (count <= size) and zeros after them, written with the block's own words.
    int32_t Allocate(int32_t size, const void* data = nullptr, int32_t count = 0);
    // Gives a block back, merging free neighbours; a position that does not name an allocated
    // block, or neighbours that do not look sound, leave everything as it was.
    void Free(int32_t position);

    // Data size of the allocated block at a data position; 0 when the position names none.
    int32_t GetBlockDataSize(int32_t position);
    // The same, with the block's data bytes read into data (left unspecified when 0).
    int32_t ReadBlockData(int32_t position, std::vector<unsigned char>& data);

    // Pending writes, then the status bytes and (when changed) the root position and free-list
    // head; synced to disk when the latter changed.
    void WriteHeader();
    // Pending writes, then the status bytes alone, synced to disk.
    void FlushStatus();
    // The same without the sync: the next sync (the next commit's first step) carries them.
    void WriteStatus();
    // Every write so far on its way to the disk; raises cause 10 when the system refuses.
    void Sync();
    // Hands the pending writes to the file, in position order; a failure raises and drops them.
    void FlushPending();

    void SetCommitLog(CCommitLog* log) { m_log = log; }
    void LogRegion(int32_t position, int32_t length);

    // At the current position; a short read gives 0.
    int32_t ReadInt32();
    void WriteInt32(int32_t value);
    // Whole ranges at a position: a short read leaves the rest zero; writes are logged. A read
    // leaves the file's position where it was (ReadInt32 reads after a Seek). Small reads are
    // served from a window of the file's bytes read ahead (see m_window). A write waits in
    // memory until the next header write, status write or sync (or until enough has gathered),
    // and reads see it meanwhile; Close hands what waits to the file.
    void ReadAt(int32_t position, void* buffer, int32_t count);
    void WriteAt(int32_t position, const void* buffer, int32_t count);
    // ReadAt straight from the file, leaving the read window alone: for a caller that reads
    // ranges once, in order, and knows how far each read should reach (the mirror's copy of a
    // commit), where a window grown by the walk read up to 64 KB for every few hundred bytes.
    void ReadThrough(int32_t position, void* buffer, int32_t count);
    // Reads the block at a data position, its words, dataSize bytes of data and the trailer
    // after them, into the window in one read, so that the checks and reads of the block that
    // follow cost no more: a page read through them took three reads and 16 KB. Nothing when
    // the window holds it already or it is larger than a window.
    void PrefetchBlock(int32_t position, int32_t dataSize);
    // While one lives, a read outside the window starts a small one: for a walk that reads a
    // small record here and there over the whole file, where most of a full window's bytes
    // were copied for nothing.
    class SmallReads {
    public:
        explicit SmallReads(CHeapFile& heap) : m_heap(heap), m_was(heap.m_smallReads) { heap.m_smallReads = true; }
        ~SmallReads() { m_heap.m_smallReads = m_was; }
        SmallReads(const SmallReads&) = delete;
        SmallReads& operator=(const SmallReads&) = delete;

    private:
        CHeapFile& m_heap;
        bool m_was;
    };

    uint8_t GetStatus(int32_t index) const { return m_status[index]; }
    void SetStatus(int32_t index, uint8_t value) { m_status[index] = value; }
    // Walks the whole file as the heap lays it out, for a file taken in from elsewhere: blocks
    // follow one another from the header to the file's end exactly, each free block carries its
    // trailer, and the free list from its head visits each free block once, linked back to the
    // one before. True when all of that holds. Reads only; raises what a read raises.
    bool CheckLayout();
    int32_t GetRootPosition() const { return m_rootPosition; }
    int32_t GetFreeHead() const { return m_freeHead; }
    int32_t GetLength() const { return m_length; }
    int32_t GetOpenFlags() const { return m_flags; }
    HFile* GetFile() const { return m_file; }

private:
    using FreeBlock = CFreeListIndex::Block;
    // Reads the block at start; true when it is a free block that tiles inside the file.
    bool ReadFreeBlock(int32_t start, FreeBlock& block);
    bool ReadBlockWords(int32_t start, int32_t& size, int32_t& prev, int32_t& next);
    // The size in the words of an allocated block at start that ends inside the file.
    bool ReadAllocatedSize(int64_t start, int32_t& size);
    int32_t ReadWordAt(int32_t position);
    // A block start that may hold a block: after the header, room for the overhead.
    bool IsBlockStart(int64_t start) const;

    void WriteWords(int32_t position, int32_t a, int32_t b, int32_t c);
    void MarkUsed(int32_t start, int32_t size);
    void WriteFreeBlock(int32_t start, int32_t size, int32_t prev, int32_t next, bool trailer = true);
    // The list's links to a block that takes the place between prev and next (-1: none).
    void LinkFreeBlock(int32_t start, int32_t prev, int32_t next);
    void Unlink(int32_t prev, int32_t next);
    void WriteTrailer(int32_t start, int32_t size);
    int32_t Grow(int32_t size, int32_t& start);
    // The words and trailer of every block that does not look allocated, in one pass along the
    // tiling of the file from its start (the pending writes laid over the file's bytes), in file
    // order.
    // The pass ends early where the tiling does; the list walk reads any block it did not see.
    struct ScannedBlock {
        int32_t start;
        int32_t size;
        int32_t prev;
        int32_t next;
        int32_t trailer;
    };
    void ScanFreeLooking(std::vector<ScannedBlock>& blocks);
    // ReadFreeBlock with the words taken from a pass when it saw the block: the same checks on
    // the same bytes.
    bool ReadFreeBlockFrom(const std::vector<ScannedBlock>& scanned, int32_t start, FreeBlock& block);
    // The free map follows the list on disk from its head as far as it has been read (see
    // m_freeRest). StartFreeMap reads the head block, or the whole list of a short file; every
    // check of the list is made on the blocks as they are read. A failure part way through a
    // change forgets it.
    void StartFreeMap();
    // Reads the list's next block onto the map's end, checked and linked back to the last one;
    // its size.
    int32_t ReadNextFree(const std::vector<ScannedBlock>& scanned);
    // Reads on until the map's first block of at least size bytes has another after it (its
    // list neighbours are then known and checked) or the list ends.
    void ReadFreeMore(int32_t size);
    // A free block beyond the part of the list read, checked whole and linked both ways to its
    // list neighbours; false when it is not such a block.
    bool ReadListedBeyond(int32_t start, FreeBlock& block);
    // True when [position, position + count) overlaps a free block the map or m_freeBeyond knows.
    bool TouchesKnownFree(int32_t position, int32_t count) const;
    // Applies a change already written to the list; a map that cannot follow is read again.
    template <typename Change>
    void FollowInMap(Change change) {
        try {
            change();
            m_freeMapLoaded = true;
        } catch (const std::out_of_range&) {
            ForgetFreeMap();
        }
    }
    void ForgetFreeMap() {
        m_freeMap.Clear();
        m_freeBeyond.clear();
        m_freeRest = -1;
        m_freeMapLoaded = false;
    }
    // The free block the map offers for size, with its links; false when it names none that fits.
    bool TakeFromMap(int32_t size, FreeBlock& block);
    [[noreturn]] void Damaged(int32_t line);
    // Forgets the read window: every write to the file, growth, open and close does.
    void DropWindow() { m_windowLength = 0; }
    // Whether the read window holds the bytes [start, end).
    bool WindowHolds(int64_t start, int64_t end) const {
        return m_windowLength > 0 && start >= m_windowStart && end <= static_cast<int64_t>(m_windowStart) + m_windowLength;
    }
    // Copies the pending bytes that fall inside [position, position + count) over buffer.
    void OverlayPending(int32_t position, unsigned char* buffer, int32_t count) const;
    void DropPending() {
        m_pending.clear();
        m_pendingBytes = 0;
    }

    // Loading an object reads three or four small ranges, and objects loaded one after another
    // mostly lie side by side: one system call each was most of a page's time. The window keeps
    // the bytes of the last read ahead. Nobody else writes the file while it is open (readers
    // deny writers, writers deny all) and every write of ours drops it, so it stays true.
    std::unique_ptr<unsigned char[]> m_window;
    // Walking the free list for every allocation made a commit's cost grow with the number of
    // free blocks, and reading back the words of the block taken and its list neighbours cost
    // system calls for every allocation. The map is read from the list, checked as it is read,
    // and follows it change for change, so the choice is the same as the walk's and the links it
    // gives are the ones on disk; it lasts while the file is open (nobody else writes it then),
    // and across CloseForReopen while nobody writes it either.
    // A write of any other kind that reaches a free block drops it.
    CFreeListIndex m_freeMap;
    bool m_freeMapLoaded = false;
    // The file as CloseForReopen left it, and the map then: a long walk that lets other
    // writers in between its batches opened the store again for each, and read its list again
    // each time, most of a batch's time in a large library.
    struct KeptFreeMap {
        HFileStamp stamp;
        bool loaded;
        uint8_t status[4];
        int32_t rootPosition;
        int32_t freeHead;
        int32_t length;
        CFreeListIndex map;
        int32_t rest;
        std::map<int32_t, int32_t> beyond;
    };
    std::unique_ptr<KeptFreeMap> m_kept;
    bool m_reopenedUnchanged = false;
    // Reading the whole list made every write of a large store cost a pass through its file.
    // The map holds the list's first blocks in list order, read as far as the first fit of an
    // allocation (and one block further, whose back link then checks that fit's next link):
    // first fit in list order needs no more. This is the start of the first block not read;
    // -1 when the map holds the whole list.
    int32_t m_freeRest = -1;
    // Free blocks beyond the part of the list read that releases met beside them (start ->
    // size), kept in step like the map: a release of words left inside one changes nothing.
    std::map<int32_t, int32_t> m_freeBeyond;
    int32_t m_windowStart = 0;
    int32_t m_windowLength = 0;
    int32_t m_windowSize = 0;
    bool m_smallReads = false;

    // A commit writes each block's words, trailer, neighbours' links and data as separate small
    // writes, most of them side by side: one system call each was most of a commit's time. They
    // wait here as runs of bytes keyed by position, merged where they touch, and go to the file
    // sorted, one call per run. Nothing reaches the file before the status write that opens a
    // mirrored commit, and everything does before its sync: the crash protocol sees the same.
    std::map<int32_t, std::vector<unsigned char>> m_pending;
    // A block laid out whole by Allocate with data, kept for the next one.
    std::vector<unsigned char> m_image;
    // Pending runs joined with the file's bytes between them, for one write.
    std::vector<unsigned char> m_joined;
    size_t m_pendingBytes = 0;

    HFile* m_file;
    // Something was written or the length changed since the last sync.
    bool m_unsynced = false;
    int32_t m_minSplit = 32;
    CCommitLog* m_log = nullptr;
    uint8_t m_status[4] = {0, 0, 0, 0};
    int32_t m_flags = 0;
    int32_t m_rootPosition = -1;
    int32_t m_freeHead = -1;
    int32_t m_length = 0;
    int32_t m_growthStep;
    int32_t m_headerDirty = 0;
};
