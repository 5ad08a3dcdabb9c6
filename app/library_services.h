// The library model's door to the request (model/library_services.h), implemented over the
// request's system object: app/ is where the ambient system object may be read.
#pragma once

#include "model/library_services.h"

// Answers the library model's calls that need the running request: library stores, queued file
// work, the request's time and session, its user and the system object. Each method overrides one
// of HDBLibraryServices, so model code calls through that interface. HProcess holds a reference to
// the shared instance, and WireProcess puts it into the interface's slot. UnwireProcess leaves it
// there, so the slot stays filled after an HProcess and the system object inside it are gone.
class HDBRequestLibraryServices : public HDBLibraryServices {
public:
    HObject* OpenLibraryStore(int32_t number, int32_t mode) override;
    bool TryOpenLibraryStore(int32_t number, int32_t mode) override;
    bool CloseLibraryStore(int32_t number) override;
    bool IsLibraryStoreOpen(int32_t number) override;
    HDatabase* GetOpenLibraryStore(int32_t number) override;
    std::vector<int32_t>* GetTakenAlong(int32_t number) override;
    // Returned by value: the caller walks a list of its own, so opening or closing a library
    // inside the loop does not disturb the iteration.
    std::vector<int32_t> ListOpenLibraries() override;
    bool CreateLibraryStoreFile(int32_t number) override;
    bool ReopenLibraryStore(int32_t number) override;
    void CommitAndLetGoOfMainStore() override;
    void CommitAndLetGoOfOwnStore() override;
    std::string GetLibraryStorePath(int32_t number) override;
    void NoteUnopenableLibrary(int32_t number) override;
    bool OpenStoreFileAt(HDatabase& store, const char* path, int32_t access, bool checkMirror, bool wait) override;
    // The amount comes back through a signed 32-bit number, whose ceiling is 2,147,483,647 bytes,
    // just under 2 GiB.
    bool GetFreeSpace(int32_t& bytes) override;
    int32_t FindLibraryOfObject(HObject* object) override;
    void OpenLibrariesForWriting() override;

    HFileQueues& GetFileActions() override;
    void QueueLibraryRemoval(int32_t number) override;
    void QueueAttachmentFolderRemoval(int32_t number) override;
    void QueueFieldAttachmentFolderRemoval(int32_t number, int32_t fid) override;
    void QueueFileDeletion(const std::vector<std::string>& components) override;
    void QueueUploadSave(HFileItem* upload, const std::vector<std::string>& components) override;
    void QueueFileCopy(const std::string& source, const std::string& target) override;
    void RunQueuedFileDeletions() override;
    // The commit arrives as a callable, so the implementation, not the caller, decides when it
    // runs relative to the file work.
    bool CommitLibraryStoreWithFiles(int32_t number, HDatabase& store, const std::function<bool()>& commit) override;

    time_t GetRequestTime() override;
    const HDateTime& GetRequestDateTime() override;
    HCreatedObjects& GetCreatedObjects() override;
    // A mutable reference, unlike ListOpenLibraries: a caller's change goes into the list itself.
    std::vector<int32_t>& GetOpenFolderIds() override;
    void KeepOpenFolderSet() override;
    std::string GetSessionId() override;
    DraftContext& GetDraftContext() override;
    bool GetOwnDraftFilePath(const char* keyText, std::string& path) override;

    int32_t GetCurrentUserId() override;
    HObject* GetCurrentUser() override;
    bool IsAdministratorLoggedIn() override;
    bool IsCommandLineJob() override;

    bool GetBaseURL(std::string& out) override;
    std::string GetProgramFileName() override;
    std::string GetProgramDirectory() override;

    HObject* GetSystemObject() override;
    bool HasMaintenanceKey() override;
    bool IsSingleLoginInstalled() override;
    HObject* WriteSystemLog(int32_t operation) override;
};

// The process's one instance: it keeps no state of its own (it reads whichever system object
// the request has), so the process and the tests' programs share it.
HDBRequestLibraryServices& GetRequestLibraryServices();
