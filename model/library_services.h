// What the library model needs of the request it serves, and nothing more: its library stores,
// its file actions, who is asking and when, the addresses it writes into links, the system's
// named objects and log. The model calls the request through this one interface (upward);
// app/ implements it over the request's system object and installs it at start-up.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "model/upward_slot.h"

class HDatabase;
class HObject;
class HFileItem;
class HFileQueues;
class HCreatedObjects;
struct HDateTime;
struct DraftContext;

class HDBLibraryServices : public HUpwardSlot<HDBLibraryServices> {
public:
    virtual ~HDBLibraryServices() = default;

    // ---- Library stores ----
    // The content root of library number's store, opened in this request on first use (mode as
    // the data stores take it: kAccessRead, kAccessWrite, or -1 for the request's mode); null
    // when it cannot be opened. Raises kNotWired when the request has no system object.
    virtual HObject* OpenLibraryStore(int32_t number, int32_t mode) = 0;
    // The same with one try and no wait: false when another request holds the store so that it
    // cannot be taken now (true also when there is no store to open: nothing to wait for).
    virtual bool TryOpenLibraryStore(int32_t /*number*/, int32_t /*mode*/) { return false; }
    // Releases library number's store without committing it; true when it was open.
    virtual bool CloseLibraryStore(int32_t number) = 0;
    // Whether library number's store is open in this request, and the open store (null when not).
    virtual bool IsLibraryStoreOpen(int32_t number) = 0;
    virtual HDatabase* GetOpenLibraryStore(int32_t number) = 0;
    // The libraries kept with library number's open store as taken along by its first open
    // (HDBDatabase::GetInner), which go with that store: empty when it opened, dropped when it
    // closes, kept while it is reopened. Null when the store is not open.
    virtual std::vector<int32_t>* GetTakenAlong(int32_t number) = 0;
    // The numbers of the libraries whose stores are open in this request.
    virtual std::vector<int32_t> ListOpenLibraries() = 0;
    // Creates the empty store file of a new library number; false when it cannot be written.
    virtual bool CreateLibraryStoreFile(int32_t number) = 0;
    // Closes library number's open store (committed by the caller) and opens it for writing
    // again, waiting as requests wait for a store, so that other requests get in between. When it
    // is not free at once, the later libraries held for reading only are let go of while it is
    // waited for and taken again after it (what was read of them is gone: fetch it anew). False,
    // or what the opening raised, with the store forgotten, when it does not open again.
    virtual bool ReopenLibraryStore(int32_t number) = 0;
    // Commits the main store and the system log (the main store first; kStoreCommitFailed, or
    // the free-space refusal) and closes both: a long walk over one library that follows keeps
    // no other request from them.
    virtual void CommitAndLetGoOfMainStore() = 0;
    // Commits the user's own store when this request holds it for writing (kStoreCommitFailed)
    // and closes it, so that the main store, which comes before it in the order of stores, can be
    // taken again; a later use opens it again in the request's mode. Nothing without one.
    virtual void CommitAndLetGoOfOwnStore() {}
    // The path of library number's store file.
    virtual std::string GetLibraryStorePath(int32_t number) = 0;
    // Library number's store was found unopenable and left as it is: the request's error pages
    // name it and the system log notes it. Nothing where no request keeps a log.
    virtual void NoteUnopenableLibrary(int32_t /*number*/) {}
    // Opens store as the file at path, outside the request's list of stores (access as the
    // stores take it; checkMirror restores from the mirror first; wait as requests wait, or not).
    virtual bool OpenStoreFileAt(HDatabase& store, const char* path, int32_t access, bool checkMirror, bool wait) = 0;
    // The free space of the data folder's disk; false when it cannot be asked.
    virtual bool GetFreeSpace(int32_t& bytes) = 0;
    // The number of the open library store that holds object; 0 when none does (and when the
    // request has no system object).
    virtual int32_t FindLibraryOfObject(HObject* object) = 0;
    // Takes the request's write slot of the libraries (the main store for writing).
    virtual void OpenLibrariesForWriting() = 0;

    // ---- File actions ----
    // The request's file actions (attachments saved, copied and deleted with the commit).
    virtual HFileQueues& GetFileActions() = 0;
    // Queues the removal of a whole library's files, of its attachment folder (its records
    // cleared: a delete joined to the commit of the library's store), of one field's.
    virtual void QueueLibraryRemoval(int32_t number) = 0;
    virtual void QueueAttachmentFolderRemoval(int32_t number) = 0;
    virtual void QueueFieldAttachmentFolderRemoval(int32_t number, int32_t fid) = 0;
    // Queues, for the commit, the deletion of the file that components name below the files
    // folder (joined to a library store's commit when below its attachment folder), the writing
    // of upload there, and the copy of one file path to another (whose checks raise as the file
    // actions' do).
    virtual void QueueFileDeletion(const std::vector<std::string>& components) = 0;
    virtual void QueueUploadSave(HFileItem* upload, const std::vector<std::string>& components) = 0;
    virtual void QueueFileCopy(const std::string& source, const std::string& target) = 0;
    // Carries out the deletions queued so far that no store's commit took: for work that
    // committed its store before the request ends.
    virtual void RunQueuedFileDeletions() = 0;
    // Commits library number's open store by calling commit, with the file actions queued for
    // its attachments joined to that commit: carried out once it has committed, or left to the
    // store's next opening when commit fails (false). Without this, a later failure of the
    // request would leave committed records naming files never written.
    virtual bool CommitLibraryStoreWithFiles(int32_t number, HDatabase& store, const std::function<bool()>& commit) = 0;

    // ---- The request ----
    // When the request began (the same instant for all of it).
    virtual time_t GetRequestTime() = 0;
    virtual const HDateTime& GetRequestDateTime() = 0;
    // The objects created in this request.
    virtual HCreatedObjects& GetCreatedObjects() = 0;
    // The ids of the folders the visitor's pages show open, read from where the request carries
    // them (the "DBFolder" cookie) on first use; KeepOpenFolderSet writes them back there.
    virtual std::vector<int32_t>& GetOpenFolderIds() = 0;
    virtual void KeepOpenFolderSet() = 0;
    // The identifier of the request's session; empty when it has none.
    virtual std::string GetSessionId() = 0;
    // The request's drafts, and the file of a draft key text when the key is the request's own
    // (false for another user's key, a null text or one that fails the key check).
    virtual DraftContext& GetDraftContext() = 0;
    virtual bool GetOwnDraftFilePath(const char* keyText, std::string& path) = 0;

    // ---- Who asks ----
    // The logged-in user's identifier and object (0 and null for a guest or without a request).
    virtual int32_t GetCurrentUserId() = 0;
    virtual HObject* GetCurrentUser() = 0;
    // Whether the request's user is logged in as the library administrator.
    virtual bool IsAdministratorLoggedIn() = 0;
    // Whether the process runs a command-line job rather than a request.
    virtual bool IsCommandLineJob() = 0;

    // ---- Addresses ----
    // The program's base URL; false (out unchanged) when the request gives none.
    virtual bool GetBaseURL(std::string& out) = 0;
    // The program's file name as URLs name it, and its folder ending in '/'; empty when the
    // request has no server.
    virtual std::string GetProgramFileName() = 0;
    virtual std::string GetProgramDirectory() = 0;

    // ---- The system ----
    // The system object as an object: its named children ("DB", "Users", "Groups", "Profile").
    // Null when the request has none.
    virtual HObject* GetSystemObject() = 0;
    // Whether the request carries the maintenance key.
    virtual bool HasMaintenanceKey() = 0;
    // Whether the single-login add-on is installed.
    virtual bool IsSingleLoginInstalled() = 0;
    // Writes an entry of operation into the system log and returns it.
    virtual HObject* WriteSystemLog(int32_t operation) = 0;
};
