#include "server/store_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/disk_space.h"
#include "platform/random.h"
#include "platform/share_file.h"
#include "platform/wait_claims.h"
#include "platform/wait_line.h"
#include "server/cgi_args.h"
#include "server/file_journal.h"
#include "server/wait_circle.h"
#include "tktools/cfx.h"
#include "tktools/digest.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr int32_t kWriteInterval = 10000;  // us between tries of a write open
constexpr int32_t kReadInterval = 100000;  // us between tries of a read open
// The store stands idle from its holder's close until the first in line tries again: that try
// comes often, as only the first in line (or the readers together at its head) tries at all.
constexpr int32_t kTurnInterval = 250;     // us between tries of an open without a place in the line
// The longest sleep of a waiter in the line (ms): it wakes by then to judge its wait.
constexpr int32_t kLongestSleep = 1000;
// The shortest time between two readings of the board of waits (s): a waiter without a place in
// the line wakes far more often than a circle can be worth looking for.
constexpr double kCircleLookInterval = 0.02;
// The board of waits, under the program folder (platform/wait_claims.h).
constexpr const char* kWaitBoardFolder = "tva/waits";

[[noreturn]] void RaiseOpenError(HErrorCode code) { throw HServerException(code); }

// One wait between tries (none for 0); a quit request ends the whole open as "busy".
void WaitBetweenTries(int32_t microseconds) {
    try {
        PumpMessages(0);
        if (microseconds <= 0) return;
        timespec left{microseconds / 1000000, static_cast<long>(microseconds % 1000000) * 1000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) PumpMessages(0);
        PumpMessages(0);
    } catch (const HServerException&) {
        throw;
    } catch (const HException&) {
        RaiseOpenError(HErrorCode::kStoreBusy);
    }
}

std::string LowerAscii(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether an open's cause says that the file's bytes are not a store (cut, unreadable as one,
// gone in between); the others are the system's refusals, which leave the file as sound as it was.
bool IsDamageCause(int32_t cause) {
    return cause == kFileCauseInvalidFile || cause == kFileCauseEndOfFile || cause == kFileCauseBadSeek ||
           cause == kFileCauseNotFound || cause == kFileCauseBadPath;
}

bool IsExistingFile(const std::string& path) { return FileExists(path.c_str()) && !IsDirectory(path.c_str()); }

std::string RandomSuffix() {
    unsigned char bytes[6];
    platform::SecureRandomBytes(bytes, sizeof bytes);
    return BytesToLowerHex(bytes, sizeof bytes);
}

// Whether the request holds a store open (the session aside): its wait for another one then
// takes a holder's place in the line (platform/wait_line.h).
bool HoldsAnyStore(HRequestStores& stores) {
    auto open = [](HDatabase& store) { return store.GetMode() != kStoreClosed; };
    if (stores.m_usersStore.store && open(*stores.m_usersStore.store)) return true;
    for (StoreSlot* slot : {&stores.m_db, &stores.m_users, &stores.m_syslog})
        if (open(slot->store)) return true;
    for (LibraryStoreEntry& entry : stores.GetLibraryStores())
        if (open(entry.store)) return true;
    return false;
}

uint64_t WaitArrivalNow() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Whether the waits on the board close a circle through self in which self is to give up.
bool FindsCircleToLeave(const std::string& board, const HWaitClaimContent& self) {
    std::vector<HWaitClaimContent> others;
    for (platform::WaitClaim::Posted& posted : platform::WaitClaim::ReadKept(board.c_str())) {
        HWaitClaimContent claim;
        if (!ParseWaitClaim(posted.text, claim)) continue;
        claim.name = std::move(posted.name);
        others.push_back(std::move(claim));
    }
    return MustGiveUpWaiting(self, others);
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

bool RemoveStoreFileLocked(const std::string& path, bool withMirror, int32_t waitSeconds) {
    int32_t tries = waitSeconds > 0 ? waitSeconds * (1000000 / kWriteInterval) : 1;
    for (int32_t i = 0; i < tries; ++i) {
        if (i > 0) WaitBetweenTries(kWriteInterval);
        HRecoveryResult result = HOdbDatabase::RemoveStoreFile(path.c_str(), withMirror);
        if (result != HRecoveryResult::kBusy) return result == HRecoveryResult::kDone;
    }
    return false;
}

int32_t CreateStoreInPlace(HDatabase& store, const char* path, int32_t mode, HFileException* status,
                           const std::function<void(HDatabase&)>& fill) {
    auto fail = [status](int32_t cause) {
        if (status) status->SetCause(cause);
        return 0;
    };
    if (!path || !*path || store.GetMode() != kStoreClosed) return fail(kFileCauseGeneric);
    if (FileExists(path)) return fail(kFileCauseBadPath);
    std::string temp = std::string(path) + ".new" + RandomSuffix();
    if (!store.Create(temp.c_str(), kStoreReadWrite, status)) return 0;
    if (fill) {
        fill(store);
        if (!store.Commit(0)) {
            store.Close(nullptr);
            RemoveFile(temp.c_str());
            return fail(kFileCauseGeneric);
        }
    }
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
    int32_t wait = EffectiveWait(timeout);

    std::string shortName = MakeStoreShortName(given.c_str(), number, extension);
    SetStoreNameArgument(m_context.args, shortName);
    if (pathGiven) shortName = path;
    // Waiters are let in in the order they came (see platform/wait_line.h). The wait ends as
    // busy only when the line stood still for the whole wait (one holder kept the store all
    // that time) or, however it moved, after kStoreLineWaitFactor waits.
    platform::WaitLine line;
    const bool writer = openMode == kStoreReadWrite;
    if (wait > 0) line.Join(path.c_str(), writer, HoldsAnyStore(*this));
    HStopwatch start, moved, now;
    start.Start();
    moved = start;
    uint64_t ahead = line.EarliestAhead();
    // A holder that has to wait puts up a claim of what it holds and what it waits for, and
    // gives up at once, as busy, when the waits close a circle in which it is the one to go
    // (server/wait_circle.h); the others of the circle then go on instead of all waiting out
    // the limit. Nothing is written by a request that holds nothing or waits for nothing.
    platform::WaitClaim claim;
    HWaitClaimContent waiting;
    const std::string board =
        m_context.programDirectory.empty() ? std::string() : m_context.programDirectory + kWaitBoardFolder;
    bool claimTried = false;
    double lastLook = 0;
    auto postClaim = [&] {
        waiting.arrival = WaitArrivalNow();
        waiting.place = line.GetPlace();
        const std::string dataPrefix = m_context.programDirectory +
                                       (m_context.dataFolder.empty() ? "data" : m_context.dataFolder) + "/";
        auto describe = [&](const std::string& storePath, bool storeWriter) {
            HClaimedStore claimed;
            claimed.identity = platform::FileIdentity(storePath.c_str());
            claimed.writer = storeWriter;
            if (storePath.compare(0, dataPrefix.size(), dataPrefix) == 0)
                claimed.order = StoreOrderOf(storePath.substr(dataPrefix.size()));
            return claimed;
        };
        waiting.awaited = describe(path, writer);
        ForEachHeldStore([&](HDatabase& held, const std::string& heldPath) {
            HClaimedStore claimed = describe(heldPath, held.GetMode() == kStoreReadWrite);
            if (!claimed.identity.empty()) waiting.held.push_back(std::move(claimed));
        });
        if (waiting.held.empty() || waiting.awaited.identity.empty()) return;
        if (claim.Post(board.c_str(), FormatWaitClaim(waiting))) {
            waiting.name = claim.GetName();
        } else if (m_unpostedClaim.name.empty()) {
            m_unpostedClaim = {shortName, errno};
        }
    };
    int32_t restores = 0;
    // The first try, and the one after a restore, come without a wait.
    bool atOnce = true;
    for (;;) {
        if (!atOnce) {
            now.Start();
            const double stillSeconds = now.SecondsSince(moved);
            if (wait <= 0 || stillSeconds >= wait ||
                now.SecondsSince(start) >= static_cast<double>(wait) * kStoreLineWaitFactor)
                break;
            // Asleep until the place ahead goes, or at the head until the holder lets go; woken
            // at least each kLongestSleep to judge the wait.
            const int32_t sleep = std::clamp(static_cast<int32_t>((wait - stillSeconds) * 1000) + 1, 1, kLongestSleep);
            const double waited = now.SecondsSince(start);
            if (!claimTried && !board.empty()) {
                claimTried = true;
                postClaim();
                lastLook = waited - kCircleLookInterval;
            }
            if (claim.IsPosted() && waited - lastLook >= kCircleLookInterval) {
                lastLook = waited;
                if (FindsCircleToLeave(board, waiting)) {
                    line.Leave();
                    claim.Withdraw();
                    RaiseOpenError(HErrorCode::kStoreBusy);
                }
            }
            if (!line.IsJoined()) WaitBetweenTries(kTurnInterval);
            else if (ahead != 0) line.SleepWhileAhead(sleep);
            else platform::WaitLine::SleepUntilFree(path.c_str(), writer, sleep);
            WaitBetweenTries(0);
            const uint64_t earliest = line.EarliestAhead();
            if (earliest != ahead) {
                ahead = earliest;
                moved.Start();
            }
        }
        atOnce = false;
        if (ahead != 0) continue;  // not this one's turn yet
        HFileException status;
        if (store.Open(path.c_str(), openMode, &status, 0, 0)) {
            line.Leave();
            claim.Withdraw();
            std::erase_if(m_openedPaths, [&store](const OpenedPath& opened) { return opened.store == &store; });
            m_openedPaths.push_back({&store, path});
            if (checkMirror && openMode == kStoreReadWrite)
                if (auto* file = dynamic_cast<HOdbDatabase*>(&store)) RefreshMirrorAfterWriteOpen(*file);
            // A request stopped between its store's commit and its files: finished or undone now.
            HFileJournal::Recover(store, path);
            SetStoreNameArgument(m_context.args, "");
            return true;
        }
        int32_t cause = status.GetCause();
        if (cause == kFileCauseSharingViolation) continue;
        if (!IsDamageCause(cause)) {
            line.Leave();
            m_refusals.push_back({shortName, cause});
            RaiseOpenError(cause == kFileCauseTooManyOpen ? HErrorCode::kStoreBusy : HErrorCode::kFileReadOrSeek);
        }
        if (!checkMirror || cause != kFileCauseInvalidFile) RaiseOpenError(HErrorCode::kStoreOpenFailed);
        bool restored = false;
        try {
            restored = RestoreDamagedStore(path, shortName);
        } catch (const HServerException&) {
            m_damaged = {path, given, number};  // the error page names the store
            throw;
        }
        if (!restored) continue;
        // No longer marked as cut: opened again at once. Refused a second time, the store is
        // damaged in a way its mirror does not mend (its root does not load).
        if (++restores > 1) RaiseOpenError(HErrorCode::kStoreOpenFailed);
        atOnce = true;
    }
    RaiseOpenError(HErrorCode::kStoreBusy);
}

void HRequestStores::RefreshMirrorAfterWriteOpen(HOdbDatabase& store) {
    // A mirror held by another process is left to it. One that cannot be rebuilt stops the
    // request before it writes: the store now says its mirror lags, and the rebuild is tried
    // again at the next write open.
    switch (store.RefreshMirror()) {
    case HRecoveryResult::kDone:
    case HRecoveryResult::kBusy: return;
    case HRecoveryResult::kDiskFull:
        store.Close(nullptr);
        RaiseOpenError(HErrorCode::kDiskNearlyFull);
    default:
        store.Close(nullptr);
        RaiseOpenError(HErrorCode::kStoreOpenFailed);
    }
}

bool HRequestStores::TakeRestoredStore(const std::string& shortName) {
    const auto found = std::find(m_restored.begin(), m_restored.end(), shortName);
    if (found == m_restored.end()) return false;
    m_restored.erase(found);
    return true;
}

bool HRequestStores::RestoreDamagedStore(const std::string& path, const std::string& shortName) {
    switch (HOdbDatabase::CheckMirror(path.c_str())) {
    case HMirrorState::kComplete: break;
    case HMirrorState::kBusy: return false;
    case HMirrorState::kUnusable: RaiseOpenError(HErrorCode::kStoreOpenFailed);
    }
    // The mirror holds the last complete commit; the cut one was never answered. Readers and
    // writers alike restore: whoever gets the deny-all hold first copies, the others wait for
    // it as for a writer and then find the path naming the restored file.
    bool replaced = false;
    switch (HOdbDatabase::RestoreFromMirror(path.c_str(), &replaced)) {
    case HRecoveryResult::kDone:
        if (replaced) m_restored.push_back(shortName);
        return true;
    case HRecoveryResult::kBusy: return false;
    case HRecoveryResult::kDiskFull: RaiseOpenError(HErrorCode::kDiskNearlyFull);
    case HRecoveryResult::kUntrusted:
        // Both files stay as they are for whoever mends the store by hand.
        AddUnrestorable(shortName);
        break;
    case HRecoveryResult::kFailed: break;
    }
    RaiseOpenError(HErrorCode::kStoreOpenFailed);
}

void HRequestStores::NoteUnopenableStore(const std::string& path, const char* name, int32_t number,
                                         const char* extension) {
    const std::string given = LowerAscii(name);
    m_damaged = {path, given, number};
    AddUnrestorable(MakeStoreShortName(given.c_str(), number, extension));
}

void HRequestStores::AddUnrestorable(const std::string& shortName) {
    // A store tried again in the same request (a list's row, then a part of the page) is logged once.
    for (const std::string& noted : m_unrestorable)
        if (noted == shortName) return;
    m_unrestorable.push_back(shortName);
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
    if (cause == kFileCauseSharingViolation || cause == kFileCauseLockViolation) RaiseOpenError(HErrorCode::kStoreBusy);
    RaiseOpenError(HErrorCode::kStoreOpenFailed);
}

LibraryStoreEntry& HRequestStores::GetLibraryEntry(int32_t number) {
    for (LibraryStoreEntry& entry : m_libraries)
        if (entry.number == number) return entry;
    return m_libraries.emplace_back(number);
}

LibraryStoreEntry* HRequestStores::FindLibraryEntry(int32_t number) {
    for (LibraryStoreEntry& entry : m_libraries)
        if (entry.number == number) return &entry;
    return nullptr;
}

void HRequestStores::RemoveLibraryEntry(int32_t number) {
    m_libraries.remove_if([number](const LibraryStoreEntry& entry) { return entry.number == number; });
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
    if (!(m_commitStore ? m_commitStore(store) : store.Commit(1))) RaiseOpenError(HErrorCode::kStoreCommitFailed);
}

bool HRequestStores::GetFreeSpace(int32_t& out) const {
    return m_freeSpace && m_freeSpace(m_context.programDirectory, out);
}

bool HRequestStores::IsAtFreeSpaceLimit() const {
    int32_t freeBytes = 0;
    return GetFreeSpace(freeBytes) && static_cast<uint32_t>(freeBytes) <= kCommitFreeSpaceLimit;
}

void HRequestStores::CheckFreeSpace() const {
    if (IsAtFreeSpaceLimit()) RaiseOpenError(HErrorCode::kDiskNearlyFull);
}

void HRequestStores::Commit(const std::function<void()>& queueStep) {
    CheckFreeSpace();
    CommitStores();
    if (queueStep) queueStep();
    CarryOutRemovals();
}

void HRequestStores::ForEachStoreToCommit(const std::function<void(HDatabase&)>& call) {
    // A store counts only when this request opened it for writing: one opened for reading (the
    // read-only switch, or a mode raised after the open) has nothing it may write.
    auto writable = [this](int32_t accessMode, HDatabase& store) {
        return accessMode != kAccessRead && (m_context.isPost || accessMode == kAccessWrite) &&
               store.GetMode() == kStoreReadWrite;
    };
    if (m_usersStore.store && writable(m_usersStore.accessMode, *m_usersStore.store)) call(*m_usersStore.store);
    for (StoreSlot* slot : {&m_db, &m_users, &m_syslog})
        if (writable(slot->accessMode, slot->store)) call(slot->store);
    if (m_libraryAccessMode != kAccessRead && (m_context.isPost || m_libraryAccessMode == kAccessWrite))
        for (LibraryStoreEntry& entry : m_libraries)
            if (entry.store.GetMode() == kStoreReadWrite) call(entry.store);
}

void HRequestStores::CommitStores(const std::function<void(HDatabase&)>& afterEach) {
    ForEachStoreToCommit([this, &afterEach](HDatabase& store) {
        CommitStore(store);
        if (afterEach) afterEach(store);
    });
}

void HRequestStores::ForEachLibraryToCommit(const std::function<void(int32_t, HDatabase&)>& call) {
    for (LibraryStoreEntry& entry : m_libraries)
        ForEachStoreToCommit([&](HDatabase& store) {
            if (&store == &entry.store) call(entry.number, store);
        });
}

bool HRequestStores::HasStoreToCommit() {
    bool found = false;
    ForEachStoreToCommit([&found](HDatabase&) { found = true; });
    return found || !m_storeRemovals.empty() || !m_folderRemovals.empty() || !m_folderEmptyings.empty();
}

void HRequestStores::CommitSlot(StoreSlot& slot) {
    if (slot.store.GetMode() == kStoreReadWrite) CommitStore(slot.store);
}

bool HRequestStores::ReleaseOpenStoreOf(const std::string& path, bool withMirror) {
    bool removed = false;
    // A store this request holds read-write is removed before its hold ends: no one waiting
    // for it can open it in between. One held for reading is let go of first.
    auto release = [&](HDatabase& store) {
        auto* file = dynamic_cast<HOdbDatabase*>(&store);
        if (!file || !file->IsOpenOn(path.c_str())) return false;
        if (file->RemoveWhileHeld(withMirror)) removed = true;
        else file->Close(nullptr);
        return true;
    };
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
        if (release(it->store)) {
            it = m_libraries.erase(it);
        } else {
            ++it;
        }
    }
    for (StoreSlot* slot : {&m_db, &m_users, &m_syslog}) release(slot->store);
    if (m_usersStore.store) release(*m_usersStore.store);
    return removed;
}

void HRequestStores::ForEachHeldStore(const std::function<void(HDatabase&, const std::string&)>& call) {
    // A recorded store is only compared by its address: an entry freed since is never reached.
    auto visit = [&](HDatabase& store) {
        if (store.GetMode() == kStoreClosed) return;
        for (const OpenedPath& opened : m_openedPaths) {
            if (opened.store != &store) continue;
            auto* file = dynamic_cast<HOdbDatabase*>(&store);
            if (file == nullptr || file->IsOpenOn(opened.path.c_str())) call(store, opened.path);
            return;
        }
    };
    if (m_usersStore.store) visit(*m_usersStore.store);
    for (StoreSlot* slot : {&m_db, &m_users, &m_syslog}) visit(slot->store);
    for (LibraryStoreEntry& entry : m_libraries) visit(entry.store);
}

void HRequestStores::CarryOutRemovals() {
    std::vector<StoreRemoval> stores;
    stores.swap(m_storeRemovals);
    for (const StoreRemoval& removal : stores) {
        bool removed = ReleaseOpenStoreOf(removal.path, removal.withMirror);
        if (m_removalHook) m_removalHook(removal.path);
        if (!removed) RemoveStoreFileLocked(removal.path, removal.withMirror, EffectiveWait(kStoreWaitSeconds));
    }
    std::vector<std::string> folders;
    folders.swap(m_folderRemovals);
    for (const std::string& folder : folders) DeleteDirectory(folder.c_str(), 1);
    folders.clear();
    folders.swap(m_folderEmptyings);
    for (const std::string& folder : folders) DeleteDirectoryContents(folder.c_str());
}

namespace {

bool g_libraryObjectsLeftToProcessEnd = false;

}  // namespace

void SetLibraryObjectsLeftToProcessEnd(bool left) { g_libraryObjectsLeftToProcessEnd = left; }

void HRequestStores::Close(const std::function<void()>& sessionStep) {
    if (m_usersStore.store) m_usersStore.store->Close(nullptr);
    if (sessionStep) sessionStep();
    m_db.store.Close(nullptr);
    m_users.store.Close(nullptr);
    m_syslog.store.Close(nullptr);
    m_openedPaths.clear();
    if (!g_libraryObjectsLeftToProcessEnd) {
        m_libraries.clear();
        return;
    }
    for (LibraryStoreEntry& entry : m_libraries) entry.store.CloseLeavingObjects();
    // Never destroyed, so that what the stores hold stays reachable until the process ends.
    static auto* left = new std::list<LibraryStoreEntry>;
    left->splice(left->end(), m_libraries);
}

namespace {

// A leftover of a killed request only: a live request holds its temporaries under a lock, or
// keeps its moved-aside copy while its process lives, and has touched them within the hour.
constexpr time_t kAbandonedAfterSeconds = 3600;

bool AllOf(std::string_view text, int (*test)(int)) {
    if (text.empty()) return false;
    for (char c : text)
        if (!test(static_cast<unsigned char>(c))) return false;
    return true;
}

// The creator's process of "<store>-bak<pid>" (0: not such a name).
pid_t BackupCreator(std::string_view name) {
    size_t at = name.rfind("-bak");
    if (at == std::string_view::npos || at == 0) return 0;
    std::string_view digits = name.substr(at + 4);
    if (digits.size() > 9 || !AllOf(digits, isdigit)) return 0;
    return static_cast<pid_t>(std::atol(std::string(digits).c_str()));
}

bool IsStoreTemporaryName(std::string_view name) {
    size_t at = name.rfind(".new");
    if (at != std::string_view::npos && at > 0 && name.size() - at == 4 + 12 && AllOf(name.substr(at + 4), isxdigit))
        return true;
    return name.size() > 4 && name.substr(name.size() - 4) == ".dup";
}

// Removes the file when nobody holds it: taken under the exclusive lock that every opener of a
// store asks for in its own way, so no request can have it open while it goes.
bool RemoveWhenUnheld(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

void SweepFolder(const std::string& folder, const std::string& relative, time_t now, int depth,
                 std::vector<std::string>& removed) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < 4) SweepFolder(path, relative + name + "/", now, depth + 1, removed);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        pid_t creator = BackupCreator(name);
        if (creator == 0 && !IsStoreTemporaryName(name)) continue;
        // A rename keeps the time of the last write: the change time says when it was moved aside.
        if (std::max(st.st_mtime, st.st_ctime) + kAbandonedAfterSeconds > now) continue;
        if (creator != 0 && (::kill(creator, 0) == 0 || errno != ESRCH)) continue;
        if (RemoveWhenUnheld(path)) removed.push_back(relative + name);
    }
}

}  // namespace

std::vector<std::string> RemoveAbandonedStoreFiles(const std::string& dataFolder, time_t now) {
    std::vector<std::string> removed;
    std::string folder = platform::NativePath(dataFolder.c_str());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    SweepFolder(folder, "", now, 0, removed);
    return removed;
}
