#include "server/store_open.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk_space.h"
#include "platform/random.h"
#include "platform/share_file.h"
#include "server/cgi_args.h"
#include "tktools/cfx.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr int32_t kWriteInterval = 10;   // ms between tries of a write open
constexpr int32_t kReadInterval = 100;   // ms between tries of a read open
constexpr int32_t kCopyBlock = 4096;
constexpr int32_t kMirrorOpenFlags = OpenBinary | ShareDenyAll | OpenRead;               // 0x8011
constexpr int32_t kCopyTempFlags = OpenBinary | OpenCreate | ShareDenyAll | OpenWrite;   // 0x9012
constexpr int32_t kStoreLockFlags = OpenBinary | ShareDenyAll | OpenRead;

[[noreturn]] void Raise(HErrorCode code) { throw HServerException(code); }

// One wait between tries; a quit request ends the whole open as "busy".
void WaitBetweenTries(int32_t milliseconds) {
    try {
        PumpMessages(milliseconds);
    } catch (const HServerException&) {
        throw;
    } catch (const HException&) {
        Raise(HErrorCode::kStoreBusy);
    }
}

std::string LowerAscii(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsExistingFile(const std::string& path) { return FileExists(path.c_str()) && !IsDirectory(path.c_str()); }

// By stat: an open would meet our own lock on the store.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(platform::NativePath(path.c_str()).c_str(), &st) != 0) return -1;
    return st.st_size;
}

// The open file store is the file at path (whatever form either path was written in).
bool IsStoreOf(HDatabase& store, const std::string& path) {
    auto* file = dynamic_cast<HOdbDatabase*>(&store);
    if (!file || store.GetMode() == kStoreClosed) return false;
    struct stat open {}, named {};
    return ::stat(platform::NativePath(file->GetHeap().GetFile()->GetPath().GetText()).c_str(), &open) == 0 &&
           ::stat(platform::NativePath(path.c_str()).c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool LinkPath(const std::string& from, const std::string& to) {
    return ::link(platform::NativePath(from.c_str()).c_str(), platform::NativePath(to.c_str()).c_str()) == 0;
}

std::string RandomSuffix() {
    unsigned char bytes[6];
    platform::SecureRandomBytes(bytes, sizeof bytes);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

}  // namespace

bool GetProgramDriveFreeSpace(const std::string& programDirectory, int32_t& out) {
    uint64_t bytes = 0;
    if (!platform::FreeDiskBytes(programDirectory.c_str(), bytes)) return false;
    out = bytes > 0x7FFFFFFFull ? -1 : static_cast<int32_t>(bytes);
    return true;
}

std::string MakeDataFilePath(const StoreRequestContext& context, const char* name, int32_t number,
                             const char* extension) {
    const char* ext = extension && *extension ? extension : "odb";
    const char* folder = context.dataFolder.empty() ? "data" : context.dataFolder.c_str();
    HString path;
    if (number != 0)
        path.Format("%s%s/%s/%d.%s", context.programDirectory.c_str(), folder, name, number, ext);
    else
        path.Format("%s%s/%s.%s", context.programDirectory.c_str(), folder, name, ext);
    return path.GetText();
}

std::string MakeStoreShortName(const char* name, int32_t number, const char* extension) {
    const char* ext = extension && *extension ? extension : "odb";
    HString text;
    if (number != 0)
        text.Format("%s/%d.%s", name ? name : "", number, ext);
    else
        text.Format("%s.%s", name ? name : "", ext);
    return LowerAscii(text.GetText());
}

void SetStoreNameArgument(HCGIArgs* args, const std::string& text) {
    if (args == nullptr) return;
    HProperty* arg = args->FindByName("ODBName");
    if (!arg) arg = &args->Add("ODBName");
    if (text.empty())
        arg->SetValue(HValue());
    else
        arg->GetValue().SetString(text.c_str(), static_cast<int32_t>(text.size()));
}

bool CheckMirrorFile(HFile& file, const char* mirrorPath, HFileException* status) {
    if (!file.Open(mirrorPath, kMirrorOpenFlags, status)) return false;
    unsigned char bytes[4] = {0, 0, 0, 0};
    try {
        if (file.Read(bytes, 4) == 4 && bytes[kStatusCommitRunning] == 0) {
            file.SeekToBegin();
            return true;
        }
    } catch (const HFileException&) {
    }
    file.Close();
    return false;
}

bool CopyStoreFile(HFile& source, const char* targetPath, bool keepBackup) {
    std::string target = targetPath;
    std::string temp = target + ".tmp";
    HFile copy;
    HFileException status;
    if (!copy.Open(temp.c_str(), kCopyTempFlags, &status)) return false;
    auto discard = [&] {
        copy.Close();
        RemoveFile(temp.c_str());
    };
    try {
        copy.SeekToBegin();
        copy.SetLength(0);
        source.SeekToBegin();
        char block[kCopyBlock];
        for (;;) {
            uint32_t got = source.Read(block, kCopyBlock);
            if (got == 0) break;
            copy.Write(block, got);
        }
        // The copy holds the store's bytes, so its mirror is whatever the copy's own mirror is.
        unsigned char head[4] = {0, 0, 0, 0};
        source.SeekToBegin();
        if (source.Read(head, 4) == 4 && head[kStatusMirrorStale] != 0) {
            head[kStatusMirrorStale] = 0;
            copy.SeekToBegin();
            copy.Write(head, 4);
        }
        if (!copy.Flush()) {
            discard();
            return false;
        }
    } catch (const HFileException& e) {
        discard();
        if (e.GetCause() == kFileCauseDiskFull) {
            source.Close();
            Raise(HErrorCode::kDiskNearlyFull);
        }
        return false;
    } catch (const HException&) {
        discard();
        return false;
    }
    copy.Close();
    if (keepBackup) {
        // The old file gets its second name before the new one takes the first: the target
        // path never goes missing.
        std::string backup = target + ".bak";
        RemoveFile(backup.c_str());
        if (!LinkPath(target, backup)) CopyFileTo(target.c_str(), backup.c_str(), 0);
        platform::SyncParentDirectory(backup.c_str());
    }
    if (!RenameFile(temp.c_str(), target.c_str(), 0)) {
        RemoveFile(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveStoreFileLocked(const std::string& path, bool withMirror, int32_t waitSeconds) {
    int32_t tries = waitSeconds > 0 ? waitSeconds * 1000 / kWriteInterval : 1;
    for (int32_t i = 0; i < tries; ++i) {
        if (i > 0) WaitBetweenTries(kWriteInterval);
        HFile lock;
        HFileException status;
        if (!lock.Open(path.c_str(), kStoreLockFlags, &status)) {
            if (status.GetCause() == kFileCauseSharingViolation) continue;
            return false;
        }
        // Whoever waits for this file finds its path gone once we let go, and opens nothing.
        if (withMirror) RemoveFile((path + ".mrr").c_str());
        bool removed = RemoveFile(path.c_str()) != 0;
        lock.Close();
        return removed;
    }
    return false;
}

int32_t CreateStoreInPlace(HDatabase& store, const char* path, int32_t mode, HFileException* status) {
    auto fail = [status](int32_t cause) {
        if (status) status->SetCause(cause);
        return 0;
    };
    if (!path || !*path || store.GetMode() != kStoreClosed) return fail(kFileCauseGeneric);
    if (FileExists(path)) return fail(kFileCauseBadPath);
    std::string temp = std::string(path) + ".new" + RandomSuffix();
    if (!store.Create(temp.c_str(), kStoreReadWrite, status)) return 0;
    store.Close(nullptr);
    if (!RenameFile(temp.c_str(), path, 1)) {
        int err = errno;
        RemoveFile(temp.c_str());
        return fail(err == EEXIST ? kFileCauseBadPath : kFileCauseGeneric);
    }
    for (int32_t i = 0; i < 100; ++i) {
        if (i > 0) WaitBetweenTries(kReadInterval);
        HFileException openStatus;
        if (store.Open(path, mode, &openStatus, 0, 0)) return 1;
        if (openStatus.GetCause() != kFileCauseSharingViolation) return fail(openStatus.GetCause());
    }
    return fail(kFileCauseSharingViolation);
}

HRequestStores::HRequestStores() : m_freeSpace(GetProgramDriveFreeSpace) {}

int32_t HRequestStores::EffectiveWait(int32_t timeout) const {
    return m_context.waitSecondsOverride >= 0 ? m_context.waitSecondsOverride : timeout;
}

int32_t HRequestStores::ChooseOpenMode(int32_t accessMode) const {
    if (accessMode == kAccessRead || m_context.readOnly) return kStoreReadOnly;
    if (accessMode == kAccessWrite || m_context.isPost) return kStoreReadWrite;
    return kStoreReadOnly;
}

bool HRequestStores::OpenStoreFile(HDatabase& store, const char* s, int32_t accessMode, int32_t number,
                                   const char* extension, bool pathGiven, bool checkMirror, int32_t timeout) {
    if (store.GetMode() != kStoreClosed) return true;
    std::string path;
    std::string given = s ? s : "";
    if (pathGiven) {
        path = given;
    } else {
        given = LowerAscii(s);
        if (given.empty()) return false;
        path = MakeDataFilePath(m_context, given.c_str(), number, extension);
    }
    if (!IsExistingFile(path)) return false;

    int32_t openMode = ChooseOpenMode(accessMode);
    int32_t interval = openMode == kStoreReadWrite ? kWriteInterval : kReadInterval;
    int32_t wait = EffectiveWait(timeout);
    int32_t tries = wait > 0 ? wait * 1000 / interval : 1;
    if (tries < 1) tries = 1;

    SetStoreNameArgument(m_context.args, MakeStoreShortName(given.c_str(), number, extension));
    for (int32_t i = 0; i < tries; ++i) {
        if (i > 0) WaitBetweenTries(interval);
        HFileException status;
        if (store.Open(path.c_str(), openMode, &status, 0, 0)) {
            if (checkMirror && openMode == kStoreReadWrite)
                if (auto* file = dynamic_cast<HOdbDatabase*>(&store)) CheckMirrorAfterWriteOpen(*file, path);
            SetStoreNameArgument(m_context.args, "");
            return true;
        }
        int32_t cause = status.GetCause();
        if (cause == kFileCauseSharingViolation) continue;
        if (!checkMirror || cause != kFileCauseInvalidFile) Raise(HErrorCode::kStoreOpenFailed);
        HandleDamagedStore(path, given.c_str(), number, openMode);
    }
    Raise(HErrorCode::kStoreBusy);
}

void HRequestStores::CheckMirrorAfterWriteOpen(HOdbDatabase& store, const std::string& path) {
    std::string mirror = path + ".mrr";
    CHeapFile& heap = store.GetHeap();
    bool stale = heap.GetStatus(kStatusMirrorStale) != 0;
    if (!stale && IsExistingFile(path) && IsExistingFile(mirror) && FileSize(path) == FileSize(mirror)) {
        HFile file;
        HFileException status;
        if (CheckMirrorFile(file, mirror.c_str(), &status)) return;  // closed on leaving
        if (status.GetCause() == kFileCauseSharingViolation) return;
    }
    // The copy replaces the mirror in one rename, so no moment is left without one.
    if (CopyStoreFile(*heap.GetFile(), mirror.c_str(), false) && stale) {
        heap.SetStatus(kStatusMirrorStale, 0);
        heap.FlushStatus();
    }
}

void HRequestStores::HandleDamagedStore(const std::string& path, const char* s, int32_t number, int32_t openMode) {
    if (m_context.restoreMode && openMode != kStoreReadOnly) Raise(HErrorCode::kStoreOpenFailed);
    std::string mirrorPath = path + ".mrr";
    if (!FileExists(mirrorPath.c_str())) Raise(HErrorCode::kStoreOpenFailed);
    HFile mirror;
    HFileException status;
    if (!CheckMirrorFile(mirror, mirrorPath.c_str(), &status)) {
        if (status.GetCause() == kFileCauseSharingViolation) return;
        Raise(HErrorCode::kStoreOpenFailed);
    }
    if (!m_context.restoreMode) {
        m_damaged.path = path;
        m_damaged.name = s ? s : "";
        m_damaged.number = number;
        Raise(HErrorCode::kStoreDamaged);
    }
    // The damaged file is replaced only while no one else has it open; whoever still waits for
    // it finds the path naming the restored file. Someone may have restored it meanwhile.
    HFile lock;
    HFileException lockStatus;
    if (!lock.Open(path.c_str(), kStoreLockFlags, &lockStatus)) {
        if (lockStatus.GetCause() == kFileCauseSharingViolation || lockStatus.GetCause() == kFileCauseNotFound)
            return;
        Raise(HErrorCode::kStoreOpenFailed);
    }
    unsigned char head[4] = {0, 0, 0, 0};
    if (lock.Read(head, 4) == 4 && head[kStatusCommitRunning] == 0) return;
    if (!CopyStoreFile(mirror, path.c_str(), true)) Raise(HErrorCode::kStoreOpenFailed);
}

bool HRequestStores::OpenStoreSlot(StoreSlot& slot, int32_t number, const char* extension, bool checkMirror,
                                   int32_t timeout) {
    return OpenStoreFile(slot.store, slot.name, slot.accessMode, number, extension, false, checkMirror, timeout);
}

bool HRequestStores::OpenUsersStoreSlot(UsersStoreSlot& slot, int32_t number, const char* extension,
                                        bool checkMirror, int32_t timeout) {
    if (!slot.store) slot.store = std::make_unique<HOdbDatabase>(0x80000, kStorePageSize);
    if (!dynamic_cast<HOdbDatabase*>(slot.store.get())) return false;
    return OpenStoreFile(*slot.store, slot.name, slot.accessMode, number, extension, false, checkMirror, timeout);
}

bool HRequestStores::OpenSQLiteStore(HDatabase& store, const char* path, int32_t timeout) {
    if (store.GetMode() != kStoreClosed) return true;
    if (!path || !*path || !IsExistingFile(path)) return false;
    HFileException status;
    if (store.Open(path, kStoreReadOnly, &status, EffectiveWait(timeout), 0)) return true;
    int32_t cause = status.GetCause();
    if (cause == kFileCauseSharingViolation || cause == kFileCauseLockViolation) Raise(HErrorCode::kStoreBusy);
    Raise(HErrorCode::kStoreOpenFailed);
}

LibraryStoreEntry& HRequestStores::GetLibraryEntry(int32_t number) {
    for (LibraryStoreEntry& entry : m_libraries)
        if (entry.number == number) return entry;
    return m_libraries.emplace_back(number);
}

void HRequestStores::QueueStoreFileRemoval(const std::string& path, bool withMirror) {
    for (StoreRemoval& removal : m_storeRemovals)
        if (removal.path == path) {
            removal.withMirror = removal.withMirror || withMirror;
            return;
        }
    m_storeRemovals.push_back({path, withMirror});
}

namespace {
void AddOnce(std::vector<std::string>& list, const std::string& path) {
    for (const std::string& known : list)
        if (known == path) return;
    list.push_back(path);
}
}  // namespace

void HRequestStores::QueueFolderRemoval(const std::string& path) { AddOnce(m_folderRemovals, path); }
void HRequestStores::QueueFolderEmptying(const std::string& path) { AddOnce(m_folderEmptyings, path); }

void HRequestStores::CommitStore(HDatabase& store) {
    if (!(m_commitStore ? m_commitStore(store) : store.Commit(1))) Raise(HErrorCode::kStoreCommitFailed);
}

bool HRequestStores::IsAtFreeSpaceLimit() const {
    int32_t freeBytes = 0;
    return m_freeSpace && m_freeSpace(m_context.programDirectory, freeBytes) &&
           static_cast<uint32_t>(freeBytes) <= kCommitFreeSpaceLimit;
}

void HRequestStores::CheckFreeSpace() const {
    if (IsAtFreeSpaceLimit()) Raise(HErrorCode::kDiskNearlyFull);
}

void HRequestStores::Commit(const std::function<void()>& queueStep) {
    CheckFreeSpace();
    CommitStores();
    if (queueStep) queueStep();
    CarryOutRemovals();
}

void HRequestStores::CommitStores() {
    // A store counts only when this request opened it for writing: one opened for reading (the
    // read-only switch, or a mode raised after the open) has nothing it may write.
    auto writable = [this](int32_t accessMode, HDatabase& store) {
        return accessMode != kAccessRead && (m_context.isPost || accessMode == kAccessWrite) &&
               store.GetMode() == kStoreReadWrite;
    };
    if (m_usersStore.store && writable(m_usersStore.accessMode, *m_usersStore.store)) CommitStore(*m_usersStore.store);
    for (StoreSlot* slot : {&m_db, &m_users, &m_syslog})
        if (writable(slot->accessMode, slot->store)) CommitStore(slot->store);
    if (m_libraryAccessMode != kAccessRead && (m_context.isPost || m_libraryAccessMode == kAccessWrite))
        for (LibraryStoreEntry& entry : m_libraries)
            if (entry.store.GetMode() == kStoreReadWrite) CommitStore(entry.store);
}

void HRequestStores::CloseOpenStoreOf(const std::string& path) {
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
        if (IsStoreOf(it->store, path)) {
            it = m_libraries.erase(it);
        } else {
            ++it;
        }
    }
    for (StoreSlot* slot : {&m_db, &m_users, &m_syslog})
        if (IsStoreOf(slot->store, path)) slot->store.Close(nullptr);
    if (m_usersStore.store && IsStoreOf(*m_usersStore.store, path)) m_usersStore.store->Close(nullptr);
}

void HRequestStores::CarryOutRemovals() {
    std::vector<StoreRemoval> stores;
    stores.swap(m_storeRemovals);
    for (const StoreRemoval& removal : stores) {
        // Our own open of the file (committed by now) would keep us from taking its lock.
        CloseOpenStoreOf(removal.path);
        RemoveStoreFileLocked(removal.path, removal.withMirror, EffectiveWait(kStoreWaitSeconds));
    }
    std::vector<std::string> folders;
    folders.swap(m_folderRemovals);
    for (const std::string& folder : folders) DeleteDirectory(folder.c_str(), 1);
    folders.clear();
    folders.swap(m_folderEmptyings);
    for (const std::string& folder : folders) DeleteDirectoryContents(folder.c_str());
}

void HRequestStores::Close(const std::function<void()>& sessionStep) {
    if (m_usersStore.store) m_usersStore.store->Close(nullptr);
    if (sessionStep) sessionStep();
    m_db.store.Close(nullptr);
    m_users.store.Close(nullptr);
    m_syslog.store.Close(nullptr);
    m_libraries.clear();
}
