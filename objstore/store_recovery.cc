// The crash protocol of the file store: the look at a mirror, its rebuild after a write open,
// the restore of a store that a crash left damaged, and removing a store while holding it.
// A commit leaves status byte 2 set while the store's own writes are incomplete (the mirror then
// holds the old state) and byte 3 set while the mirror lags behind the store. Bytes 0 and 1,
// zero in files written before, carry the pair mark: a number given to the store whenever its
// mirror is rebuilt and copied into the mirror with its bytes, so that a mirror left by another
// store under the same name is never taken for this one's.
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "objstore/odb_database.h"
#include "objstore/store_restore.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "tktools/cfx.h"
#include "tktools/cfxfile.h"

namespace {

constexpr int32_t kHoldFlags = OpenBinary | ShareDenyAll | OpenRead;  // 0x8011
constexpr uint32_t kCopyBlock = 64 * 1024;
constexpr int32_t kCommitRefreshTries = 20;
constexpr int32_t kCommitRefreshWaitMs = 50;

std::string MirrorOf(const char* path) {
    HString mirror;
    HOdbDatabase::MirrorFileName(path, mirror);
    return mirror.GetText();
}

// The four status bytes at the start of an open file; false when there are fewer.
bool ReadStatusBytes(HFile& file, unsigned char (&bytes)[4]) {
    try {
        file.SeekToBegin();
        return file.Read(bytes, 4) == 4;
    } catch (const HFileException&) {
        return false;
    }
}

bool SamePairMark(const unsigned char* a, const unsigned char* b) {
    return a[kStatusPairLow] == b[kStatusPairLow] && a[kStatusPairHigh] == b[kStatusPairHigh];
}

// What was kept of a store beside it: its mirror, and the bytes a restore replaced (".bak"),
// which would otherwise outlive the store they belonged to.
void RemoveKeptCopies(const char* path) {
    RemoveFile(MirrorOf(path).c_str());
    RemoveFile((std::string(path) + ".bak").c_str());
}

// Opens the file at path for reading, denying every other open.
HRecoveryResult HoldDenyAll(HFile& file, const char* path) {
    HFileException status;
    if (file.Open(path, kHoldFlags, &status)) return HRecoveryResult::kDone;
    return status.GetCause() == kFileCauseSharingViolation ? HRecoveryResult::kBusy : HRecoveryResult::kFailed;
}

// Copies the whole of source over target by the atomic rewrite, with the mirror-stale byte clear
// in the copy: a byte-for-byte copy is current with the bytes it was made from. With keepBackup
// the old target first gets the second name target + ".bak", so its path never goes missing.
HRecoveryResult CopyOver(HFile& source, const std::string& target, bool keepBackup) {
    std::string native = platform::NativePath(target.c_str());
    platform::HReplacingFile copy;
    int err = copy.Open(native, platform::ReplacementMode(native));
    try {
        std::vector<unsigned char> block(kCopyBlock);
        source.SeekToBegin();
        for (bool first = true; !err; first = false) {
            uint32_t n = source.Read(block.data(), kCopyBlock);
            if (first && n >= 4) block[kStatusMirrorStale] = 0;
            CommitStep("replace-write");
            if (n) err = copy.Write(block.data(), n);
            if (n < kCopyBlock) break;
        }
    } catch (const HException&) {
        return HRecoveryResult::kFailed;
    } catch (const std::bad_alloc&) {
        return HRecoveryResult::kFailed;
    }
    if (!err && keepBackup) {
        std::string backup = native + ".bak";
        platform::HFileIO& io = platform::FileIO();
        io.Unlink(backup.c_str());
        if (io.Link(native.c_str(), backup.c_str()) != 0) CopyFileTo(native.c_str(), backup.c_str(), 0);
        platform::SyncFolder(platform::FolderOf(native));
    }
    CommitStep("replace-install");
    if (!err) err = copy.Commit();
    if (!err || copy.IsInstalled()) return HRecoveryResult::kDone;
    return err == ENOSPC ? HRecoveryResult::kDiskFull : HRecoveryResult::kFailed;
}

// Both files held against writers while they are compared.
constexpr int32_t kCompareFlags = OpenBinary | ShareDenyWrite | OpenRead;

// The store and its mirror hold the same bytes, the store marked with a pair mark and marking
// neither a running commit nor a lagging mirror. Reads both from their starts.
bool SameBytes(HFile& store, HFile& mirror) {
    try {
        if (store.GetLength() != mirror.GetLength()) return false;
        store.SeekToBegin();
        mirror.SeekToBegin();
        std::vector<unsigned char> a(kCopyBlock), b(kCopyBlock);
        for (bool first = true;; first = false) {
            const uint32_t n = store.Read(a.data(), kCopyBlock);
            if (mirror.Read(b.data(), kCopyBlock) != n) return false;
            if (first && (n < 4 || a[kStatusCommitRunning] != 0 || a[kStatusMirrorStale] != 0 ||
                          (a[kStatusPairLow] == 0 && a[kStatusPairHigh] == 0)))
                return false;
            if (std::memcmp(a.data(), b.data(), n) != 0) return false;
            if (n < kCopyBlock) return true;
        }
    } catch (const HException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

HMirrorState HOdbDatabase::CheckMirror(const char* path) {
    HFile mirror;
    switch (HoldDenyAll(mirror, MirrorOf(path).c_str())) {
    case HRecoveryResult::kDone: break;
    case HRecoveryResult::kBusy: return HMirrorState::kBusy;
    default: return HMirrorState::kUnusable;
    }
    unsigned char bytes[4];
    return ReadStatusBytes(mirror, bytes) && bytes[kStatusCommitRunning] == 0 ? HMirrorState::kComplete
                                                                             : HMirrorState::kUnusable;
}

bool HOdbDatabase::PairsWith(const unsigned char* status) const {
    const unsigned char own[4] = {m_heap.GetStatus(kStatusPairLow), m_heap.GetStatus(kStatusPairHigh), 0, 0};
    return SamePairMark(own, status);
}

void HOdbDatabase::SetFreshPairMark() {
    unsigned char mark[2] = {};
    while (mark[0] == 0 && mark[1] == 0) platform::SecureRandomBytes(mark, sizeof mark);
    m_heap.SetStatus(kStatusPairLow, mark[0]);
    m_heap.SetStatus(kStatusPairHigh, mark[1]);
}

HRecoveryResult HOdbDatabase::RefreshMirror(bool always) {
    if (m_mode != kStoreReadWrite) return HRecoveryResult::kFailed;
    HString path(m_file.GetPath());
    std::string mirror = MirrorOf(path.GetText());
    const bool marked = m_heap.GetStatus(kStatusPairLow) != 0 || m_heap.GetStatus(kStatusPairHigh) != 0;
    if (!m_heap.GetStatus(kStatusMirrorStale) && !always && marked) {
        // Same length, complete and of this store's mark: kept as it is (its bytes are not
        // compared). A store without a mark cannot tell its own mirror from a left-over one.
        struct stat st {};
        if (::stat(platform::NativePath(mirror.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == m_file.GetLength()) {
            HFile held;
            switch (HoldDenyAll(held, mirror.c_str())) {
            case HRecoveryResult::kBusy: return HRecoveryResult::kBusy;
            case HRecoveryResult::kDone: {
                unsigned char head[4];
                if (ReadStatusBytes(held, head) && head[kStatusCommitRunning] == 0 && PairsWith(head))
                    return HRecoveryResult::kDone;
                break;
            }
            default: break;
            }
        }
    }
    // The store takes a fresh mark and says its mirror lags before the copy starts: until the
    // copy is in place, no mirror (the old one, or one another store left) pairs with it.
    SetFreshPairMark();
    m_heap.SetStatus(kStatusMirrorStale, 1);
    try {
        m_heap.FlushStatus();
    } catch (const HFileException&) {
        return HRecoveryResult::kFailed;
    }
    HRecoveryResult copied = CopyOver(m_file, mirror, false);
    if (copied != HRecoveryResult::kDone) return copied;
    m_heap.SetStatus(kStatusMirrorStale, 0);
    try {
        m_heap.FlushStatus();
    } catch (const HFileException&) {
        m_heap.SetStatus(kStatusMirrorStale, 1);
        return HRecoveryResult::kFailed;
    }
    return HRecoveryResult::kDone;
}

HRecoveryResult HOdbDatabase::RefreshMirrorForCommit() {
    // Another process holds the mirror only for the moment of a look at it.
    HRecoveryResult result = RefreshMirror();
    for (int32_t i = 0; result == HRecoveryResult::kBusy && i < kCommitRefreshTries; ++i) {
        PumpMessages(kCommitRefreshWaitMs);
        result = RefreshMirror();
    }
    return result;
}

HRecoveryResult HOdbDatabase::RestoreFromMirror(const char* path, bool* replaced) {
    if (replaced) *replaced = false;
    HFile held;
    HRecoveryResult got = HoldDenyAll(held, path);
    if (got != HRecoveryResult::kDone) return got;
    unsigned char head[4];
    if (!ReadStatusBytes(held, head)) return HRecoveryResult::kUntrusted;
    if (head[kStatusCommitRunning] == 0) return HRecoveryResult::kDone;
    // The store's own word that the mirror does not hold its bytes: the mirror is older than
    // commits that were answered.
    if (head[kStatusMirrorStale] != 0) return HRecoveryResult::kUntrusted;
    HFile mirror;
    got = HoldDenyAll(mirror, MirrorOf(path).c_str());
    if (got != HRecoveryResult::kDone) return got;
    unsigned char mirrorHead[4];
    if (!ReadStatusBytes(mirror, mirrorHead) || mirrorHead[kStatusCommitRunning] != 0) return HRecoveryResult::kFailed;
    if (!SamePairMark(head, mirrorHead)) return HRecoveryResult::kUntrusted;
    HRecoveryResult copied = CopyOver(mirror, path, true);
    if (replaced) *replaced = copied == HRecoveryResult::kDone;
    return copied;
}

HRecoveryResult HOdbDatabase::RemoveStoreFile(const char* path, bool withMirror) {
    HFile held;
    HRecoveryResult got = HoldDenyAll(held, path);
    if (got != HRecoveryResult::kDone) return got;
    if (withMirror) RemoveKeptCopies(path);
    return RemoveFile(path) ? HRecoveryResult::kDone : HRecoveryResult::kFailed;
}

bool HOdbDatabase::RemoveWhileHeld(bool withMirror) {
    if (m_mode != kStoreReadWrite) return false;
    HString path(m_file.GetPath());
    if (withMirror) RemoveKeptCopies(path.GetText());
    RemoveFile(path.GetText());
    Close(nullptr);
    return true;
}

bool HOdbDatabase::IsOpenOn(const char* path) {
    if (m_mode == kStoreClosed || !path) return false;
    struct stat open {}, named {};
    return ::stat(platform::NativePath(m_file.GetPath().GetText()).c_str(), &open) == 0 &&
           ::stat(platform::NativePath(path).c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

HMirrorRestore RestoreUnopenableStore(const char* path) {
    const std::string mirrorPath = MirrorOf(path);
    if (!::FileExists(mirrorPath.c_str())) return HMirrorRestore::kNoMirror;
    HFile held;
    switch (HoldDenyAll(held, path)) {
    case HRecoveryResult::kDone: break;
    case HRecoveryResult::kBusy: return HMirrorRestore::kBusy;
    // Nothing left to compare the mirror's mark with.
    default: return HMirrorRestore::kMirrorForeign;
    }
    unsigned char head[4];
    if (!ReadStatusBytes(held, head)) return HMirrorRestore::kMirrorForeign;
    // The store's own word that commits were answered after its mirror's last update: the
    // mirror would drop them, as the crash path's restore refuses to.
    if (head[kStatusMirrorStale] != 0) return HMirrorRestore::kMirrorBehind;
    // Read as a store before it is held: a store's opens take a lock of their own. Nobody
    // writes the mirror meanwhile, as only a commit of the store (held here) does.
    {
        HOdbDatabase mirror(0x10000, 4096);
        HFileException status;
        if (!mirror.Open(mirrorPath.c_str(), kStoreReadOnly, &status, 0, 0))
            return status.GetCause() == kFileCauseSharingViolation ? HMirrorRestore::kBusy
                                                                  : HMirrorRestore::kMirrorIncomplete;
        if (!mirror.CheckHeapLayout()) return HMirrorRestore::kMirrorIncomplete;
    }
    HFile mirror;
    switch (HoldDenyAll(mirror, mirrorPath.c_str())) {
    case HRecoveryResult::kDone: break;
    case HRecoveryResult::kBusy: return HMirrorRestore::kBusy;
    default: return HMirrorRestore::kNoMirror;
    }
    unsigned char mirrorHead[4];
    if (!ReadStatusBytes(mirror, mirrorHead) || mirrorHead[kStatusCommitRunning] != 0)
        return HMirrorRestore::kMirrorIncomplete;
    if (!SamePairMark(head, mirrorHead)) return HMirrorRestore::kMirrorForeign;
    // No mark on either: any store's mirror left under this name would match.
    if (head[kStatusPairLow] == 0 && head[kStatusPairHigh] == 0) return HMirrorRestore::kUnmarked;
    switch (CopyOver(mirror, path, true)) {
    case HRecoveryResult::kDone: return HMirrorRestore::kDone;
    case HRecoveryResult::kDiskFull: return HMirrorRestore::kDiskFull;
    default: return HMirrorRestore::kFailed;
    }
}

HMirrorMatch CompareStoreWithMirror(const char* path) {
    HFile store, mirror;
    HFileException status;
    for (auto [file, name] : {std::pair<HFile*, std::string>{&store, path}, {&mirror, MirrorOf(path)}}) {
        if (file->Open(name.c_str(), kCompareFlags, &status)) continue;
        return status.GetCause() == kFileCauseSharingViolation ? HMirrorMatch::kHeld : HMirrorMatch::kDiffers;
    }
    return SameBytes(store, mirror) ? HMirrorMatch::kSame : HMirrorMatch::kDiffers;
}

bool HOdbDatabase::MirrorHoldsStore() {
    if (m_mode == kStoreClosed) return false;
    HFile mirror;
    HFileException status;
    if (!mirror.Open(MirrorOf(m_file.GetPath().GetText()).c_str(), kCompareFlags, &status)) return false;
    return SameBytes(m_file, mirror);
}
