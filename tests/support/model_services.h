// A small stand-in for the request behind the library model's door (model/library_services.h),
// for the model's tests and fuzz targets: library stores opened from their files below a program
// directory as a request opens them (same modes, the mirror made current on a write open), the
// request's file actions, a fixed request time, a user the test logs in, the system's named
// objects ("DB", "Profile", ...), the open folders and the drafts kept in memory. It installs
// itself into the door for its lifetime.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "model/library_services.h"
#include "objstore/commit_log.h"
#include "objstore/created_objects.h"
#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "objstore/odb_database.h"
#include "server/data_stores.h"
#include "query/draft_files.h"
#include "server/drafts.h"
#include "server/file_actions.h"
#include "server/file_journal.h"
#include "server/request.h"
#include "server/store_open.h"
#include "server/system_log.h"
#include "tktools/cfxfile.h"
#include "tktools/date_time.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

class HModelServices : public HDBLibraryServices {
public:
    // directory: the program directory, ending with a separator.
    explicit HModelServices(std::string directory, time_t now = 0)
        : m_directory(std::move(directory)), m_previous(Get()) {
        m_files.SetProgramDirectory(m_directory);
        SetRequestTime(now);
        Install(this);
    }
    ~HModelServices() override {
        m_created.Clear();
        if (Get() == this) Install(m_previous);
    }
    HModelServices(const HModelServices&) = delete;
    HModelServices& operator=(const HModelServices&) = delete;

    // ---- What the test sets ----
    void SetRequestTime(time_t now) {
        m_now = now;
        m_nowParts.SetFromTime(now);
    }
    // A child of the system object, found by name without regard to case (null: none); it
    // takes the place of one of the same name.
    void AddNamedObject(const char* name, HObject* object) {
        for (auto& [each, held] : m_system.named)
            if (IsName(name, each.c_str())) {
                held = object;
                return;
            }
        m_system.named.emplace_back(name, object);
    }
    // The request's user (null: a guest).
    void LogIn(HObject* user) { m_user = user; }
    // The mode of a library store opened "as the request's" (-1): kAccessRead until the test
    // asks for the libraries for writing, as a GET request.
    int32_t libraryAccess = kAccessRead;
    bool administrator = false;
    bool commandLineJob = false;
    bool maintenanceKey = false;
    bool singleLogin = false;
    std::string baseURL;
    // The program's file name as URLs name it.
    std::string programFileName = "db";
    std::string sessionId;
    // Where WriteSystemLog adds its entries; null refuses them as a log that does not open.
    HObject* syslogRoot = nullptr;

    // Commits as a request ends: the library stores opened for writing (each with the file
    // actions below its attachment folder), then the other file actions, then the removals.
    void Commit() {
        for (LibraryStoreEntry& open : m_libraries)
            if (open.store.GetMode() == kStoreReadWrite)
                m_files.JoinCommit(m_files.GetAttachmentFolder(open.number), GetLibraryStorePath(open.number),
                                   open.store);
        for (LibraryStoreEntry& open : m_libraries)
            if (open.store.GetMode() == kStoreReadWrite) {
                if (!open.store.Commit(1)) throw HServerException(HErrorCode::kStoreCommitFailed);
                m_files.FinishCommitOf(open.store);
            }
        m_files.RunQueuedItems();
        m_files.RunFileActions();
        CarryOutRemovals();
    }
    // The store files and folders queued for removal, closed and removed now.
    void CarryOutRemovals() {
        for (const std::string& path : std::exchange(m_storeRemovals, {})) {
            m_libraries.remove_if([&](LibraryStoreEntry& open) { return GetLibraryStorePath(open.number) == path; });
            RemoveStoreFileLocked(path, true, 0);
        }
        for (const std::string& folder : std::exchange(m_folderRemovals, {})) DeleteDirectory(folder.c_str(), 1);
    }

    // ---- Library stores ----
    HObject* OpenLibraryStore(int32_t number, int32_t mode) override {
        if (number == 0) return nullptr;
        if (HDatabase* open = GetOpenLibraryStore(number)) return open->GetRootChild("Database");
        LibraryStoreEntry& entry = m_libraries.emplace_back(number);
        HObject* root = nullptr;
        try {
            if (OpenStoreFileAt(entry.store, GetLibraryStorePath(number).c_str(), mode == -1 ? libraryAccess : mode,
                                true, true))
                root = entry.store.GetRootChild("Database");
        } catch (...) {
            CloseLibraryStore(number);
            throw;
        }
        if (root == nullptr) CloseLibraryStore(number);
        return root;
    }
    // As a request tries a store once: false when another process holds it.
    bool TryOpenLibraryStore(int32_t number, int32_t mode) override {
        if (number == 0 || GetOpenLibraryStore(number) != nullptr) return true;
        LibraryStoreEntry& entry = m_libraries.emplace_back(number);
        try {
            if (OpenStoreFileAt(entry.store, GetLibraryStorePath(number).c_str(), mode == -1 ? libraryAccess : mode,
                                true, false))
                return true;
        } catch (const HServerException& error) {
            CloseLibraryStore(number);
            return error.GetCode() != ToInt(HErrorCode::kStoreBusy);
        }
        CloseLibraryStore(number);
        return true;
    }
    bool CloseLibraryStore(int32_t number) override {
        const size_t before = m_libraries.size();
        m_libraries.remove_if([number](LibraryStoreEntry& open) { return open.number == number; });
        return m_libraries.size() != before;
    }
    bool IsLibraryStoreOpen(int32_t number) override { return GetOpenLibraryStore(number) != nullptr; }
    HDatabase* GetOpenLibraryStore(int32_t number) override {
        for (LibraryStoreEntry& open : m_libraries)
            if (open.number == number) return &open.store;
        return nullptr;
    }
    std::vector<int32_t> ListOpenLibraries() override {
        std::vector<int32_t> numbers;
        for (LibraryStoreEntry& open : m_libraries) numbers.push_back(open.number);
        return numbers;
    }
    std::vector<int32_t>* GetTakenAlong(int32_t number) override {
        for (LibraryStoreEntry& open : m_libraries)
            if (open.number == number) return &open.takenAlong;
        return nullptr;
    }
    bool CreateLibraryStoreFile(int32_t number) override {
        const std::string path = GetLibraryStorePath(number);
        if (!MakeDirectory(path.substr(0, path.rfind('/')).c_str(), 1)) return false;
        HOdbDatabase fresh(0x80000, kStorePageSize);
        HFileException status;
        const bool made = CreateStoreInPlace(fresh, path.c_str(), kStoreReadOnly, &status, [](HDatabase& store) {
            store.SetRootChild("Database", store.CreateObject("Object"));
        });
        fresh.Close(nullptr);
        return made;
    }
    bool ReopenLibraryStore(int32_t number) override {
        for (LibraryStoreEntry& open : m_libraries)
            if (open.number == number) {
                open.store.CloseForReopen();
                CommitStep("let-others-in");
                if (OpenStoreFileAt(open.store, GetLibraryStorePath(number).c_str(), kAccessWrite, true, true))
                    return true;
                CloseLibraryStore(number);
                return false;
            }
        return false;
    }
    // The main store is the test's, in memory: nothing to let go of.
    void CommitAndLetGoOfMainStore() override {}
    std::string GetLibraryStorePath(int32_t number) override { return GetStoreFilePath(m_directory, number); }
    // As a request opens a store: one that another process holds is tried again for as long as
    // a request waits (kStoreBusy after that); with checkMirror, one whose commit was cut is put
    // back from its mirror first, and a write open makes the mirror current; a cut commit's file
    // actions are finished or undone.
    bool OpenStoreFileAt(HDatabase& store, const char* path, int32_t access, bool checkMirror, bool wait) override {
        if (store.GetMode() != kStoreClosed) return true;
        if (!FileExists(path)) return false;
        const int32_t mode = access == kAccessWrite ? kStoreReadWrite : kStoreReadOnly;
        bool restored = false;
        for (int32_t tries = wait ? kStoreWaitSeconds * 100 : 1;; --tries) {
            HFileException status;
            if (store.Open(path, mode, &status, 0, 0)) break;
            const int32_t cause = status.GetCause();
            if (cause == kFileCauseInvalidFile && checkMirror && !restored &&
                HOdbDatabase::RestoreFromMirror(path) == HRecoveryResult::kDone) {
                restored = true;
                continue;
            }
            if (cause != kFileCauseSharingViolation) throw HServerException(HErrorCode::kStoreOpenFailed);
            if (tries <= 1) throw HServerException(HErrorCode::kStoreBusy);
            ::usleep(10000);
        }
        if (checkMirror && mode == kStoreReadWrite)
            if (auto* file = dynamic_cast<HOdbDatabase*>(&store)) file->RefreshMirror();
        HFileJournal::Recover(store, path);
        return true;
    }
    bool GetFreeSpace(int32_t&) override { return false; }
    int32_t FindLibraryOfObject(HObject* object) override {
        HPersist* persist = AsPersist(object);
        HDatabase* store = persist != nullptr ? persist->GetDatabase() : nullptr;
        for (LibraryStoreEntry& open : m_libraries)
            if (store != nullptr && &open.store == store) return open.number;
        return 0;
    }
    void OpenLibrariesForWriting() override { libraryAccess = kAccessWrite; }

    // ---- File actions ----
    HFileQueues& GetFileActions() override { return m_files; }
    void QueueLibraryRemoval(int32_t number) override {
        m_storeRemovals.push_back(GetLibraryStorePath(number));
        m_folderRemovals.push_back(m_directory + "tva/file/DB/" + std::to_string(number));
    }
    void QueueAttachmentFolderRemoval(int32_t number) override { m_files.AddAttachmentFolderDeleteAction(number); }
    void QueueFieldAttachmentFolderRemoval(int32_t number, int32_t fid) override {
        m_folderRemovals.push_back(m_directory + "tva/file/DB/" + std::to_string(number) + "/" + std::to_string(fid));
    }
    void QueueFileDeletion(const std::vector<std::string>& components) override {
        HServerFileItem* item = m_files.AddDeleteItem();
        for (const std::string& component : components) item->AddTail(component.c_str());
    }
    void QueueUploadSave(HFileItem* upload, const std::vector<std::string>& components) override {
        HSaveItem* item = m_files.AddSaveItem(upload);
        for (const std::string& component : components) item->components.AddTail(component.c_str());
    }
    void QueueFileCopy(const std::string& source, const std::string& target) override {
        m_files.AddFileCopyAction(source, target);
    }
    void RunQueuedFileDeletions() override { m_files.RunDeleteItems(); }
    bool CommitLibraryStoreWithFiles(int32_t number, HDatabase& store, const std::function<bool()>& commit) override {
        return m_files.CommitJoined(m_files.GetAttachmentFolder(number), GetLibraryStorePath(number), store, commit);
    }

    // ---- The request ----
    time_t GetRequestTime() override { return m_now; }
    const HDateTime& GetRequestDateTime() override { return m_nowParts; }
    HCreatedObjects& GetCreatedObjects() override { return m_created; }
    std::vector<int32_t>& GetOpenFolderIds() override { return m_openFolderIds; }
    // The set stays in memory: keptOpenFolders counts the write-backs.
    void KeepOpenFolderSet() override { ++keptOpenFolders; }
    int32_t keptOpenFolders = 0;
    std::string GetSessionId() override { return sessionId; }
    DraftContext& GetDraftContext() override {
        m_drafts.programDirectory = m_directory;
        m_drafts.requestTime = m_now;
        m_drafts.loginUserId = GetCurrentUserId();
        m_drafts.purgeFolder = [this](const std::string& folder) { m_folderRemovals.push_back(folder); };
        return m_drafts;
    }
    bool GetOwnDraftFilePath(const char* keyText, std::string& path) override {
        return DraftKeyFilePath(GetDraftContext(), keyText, path);
    }

    // ---- Who asks ----
    int32_t GetCurrentUserId() override { return m_user != nullptr ? static_cast<int32_t>(m_user->GetID()) : 0; }
    HObject* GetCurrentUser() override { return m_user; }
    bool IsAdministratorLoggedIn() override { return administrator; }
    bool IsCommandLineJob() override { return commandLineJob; }

    // ---- Addresses ----
    bool GetBaseURL(std::string& out) override {
        if (baseURL.empty()) return false;
        out = baseURL;
        return true;
    }
    std::string GetProgramFileName() override { return programFileName; }
    std::string GetProgramDirectory() override { return m_directory; }

    // ---- The system ----
    HObject* GetSystemObject() override { return &m_system; }
    bool HasMaintenanceKey() override { return maintenanceKey; }
    bool IsSingleLoginInstalled() override { return singleLogin; }
    HObject* WriteSystemLog(int32_t operation) override {
        if (syslogRoot == nullptr) throw HServerException(HErrorCode::kStoreOpenFailed);
        return AddSystemLog(syslogRoot, operation, {m_now, m_user});
    }

private:
    // The system object: its named children only.
    struct HNamedObjects : HObject {
        HObject* GetObject(const char* name) override {
            for (auto& [each, object] : named)
                if (IsName(name, each.c_str())) return object;
            return nullptr;
        }
        std::vector<std::pair<std::string, HObject*>> named;
    };

    std::string m_directory;
    HDBLibraryServices* m_previous;
    time_t m_now = 0;
    HDateTime m_nowParts;
    HObject* m_user = nullptr;
    HNamedObjects m_system;
    HFileQueues m_files;
    std::vector<std::string> m_storeRemovals;
    std::vector<std::string> m_folderRemovals;
    std::list<LibraryStoreEntry> m_libraries;
    std::vector<int32_t> m_openFolderIds;
    DraftContext m_drafts;
    // Declared last so that the page objects in it go before the stores they read.
    HCreatedObjects m_created;
};
