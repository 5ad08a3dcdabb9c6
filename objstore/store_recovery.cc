// The crash protocol of the file store: the look at a mirror, its rebuild after a write open,
// the restore of a store that a crash left damaged, and removing a store while holding it.
// A commit leaves status byte 2 set while the store's own writes are incomplete (the mirror then
// holds the old state) and byte 3 set while the mirror lags behind the store.
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "objstore/odb_database.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "tktools/cfxfile.h"

namespace {

constexpr int32_t kHoldFlags = OpenBinary | ShareDenyAll | OpenRead;  // 0x8011
constexpr uint32_t kCopyBlock = 64 * 1024;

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

HRecoveryResult HOdbDatabase::RefreshMirror(bool always) {
    if (m_mode != kStoreReadWrite) return HRecoveryResult::kFailed;
    HString path(m_file.GetPath());
    std::string mirror = MirrorOf(path.GetText());
    bool stale = m_heap.GetStatus(kStatusMirrorStale) != 0;
    if (!stale && !always) {
        // Same length and complete: kept as it is (its bytes are not compared).
        struct stat st {};
        if (::stat(platform::NativePath(mirror.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == m_file.GetLength()) {
            switch (CheckMirror(path.GetText())) {
            case HMirrorState::kComplete: return HRecoveryResult::kDone;
            case HMirrorState::kBusy: return HRecoveryResult::kBusy;
            case HMirrorState::kUnusable: break;
            }
        }
    }
    HRecoveryResult copied = CopyOver(m_file, mirror, false);
    if (copied != HRecoveryResult::kDone || !stale) return copied;
    m_heap.SetStatus(kStatusMirrorStale, 0);
    try {
        m_heap.FlushStatus();
    } catch (const HFileException&) {
        m_heap.SetStatus(kStatusMirrorStale, 1);
        return HRecoveryResult::kFailed;
    }
    return HRecoveryResult::kDone;
}

HRecoveryResult HOdbDatabase::RestoreFromMirror(const char* path, bool* replaced) {
    if (replaced) *replaced = false;
    HFile held;
    HRecoveryResult got = HoldDenyAll(held, path);
    if (got != HRecoveryResult::kDone) return got;
    unsigned char head[4];
    if (ReadStatusBytes(held, head) && head[kStatusCommitRunning] == 0) return HRecoveryResult::kDone;
    HFile mirror;
    got = HoldDenyAll(mirror, MirrorOf(path).c_str());
    if (got != HRecoveryResult::kDone) return got;
    if (!ReadStatusBytes(mirror, head) || head[kStatusCommitRunning] != 0) return HRecoveryResult::kFailed;
    HRecoveryResult copied = CopyOver(mirror, path, true);
    if (replaced) *replaced = copied == HRecoveryResult::kDone;
    return copied;
}

HRecoveryResult HOdbDatabase::RemoveStoreFile(const char* path, bool withMirror) {
    HFile held;
    HRecoveryResult got = HoldDenyAll(held, path);
    if (got != HRecoveryResult::kDone) return got;
    if (withMirror) RemoveFile(MirrorOf(path).c_str());
    return RemoveFile(path) ? HRecoveryResult::kDone : HRecoveryResult::kFailed;
}

bool HOdbDatabase::RemoveWhileHeld(bool withMirror) {
    if (m_mode != kStoreReadWrite) return false;
    HString path(m_file.GetPath());
    if (withMirror) RemoveFile(MirrorOf(path.GetText()).c_str());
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
