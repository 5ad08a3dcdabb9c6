// The file operations of a request (deletes, uploads kept, copies, moves), queued while the
// template runs and carried out only after every store was committed, so that a failed commit
// leaves the attached files matching the stores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tktools/cfxcoll.h"
#include "tktools/error_codes.h"

class HDatabase;
class HFileItem;
class HFileJournal;

class HServerFileItem : public HStringList {};

struct HSaveItem {
    HStringList components;
    HFileItem* upload = nullptr;  // not owned
};

struct HCopyItem {
    HStringList source;
    HStringList target;
    int32_t moveFlag = 0;
};

enum HFileActionKind : int32_t { kFileActionWrite = 1, kFileActionCopy = 2, kFileActionMove = 3, kFileActionDelete = 4 };

struct HServerFileAction {
    int32_t kind = 0;
    std::string path;
    std::string second;
    HFileItem* upload = nullptr;  // not owned
};

class HFileQueues {
public:
    // The program directory (ending with a separator) below which "tva/file" lies.
    void SetProgramDirectory(const std::string& directory) { m_programDirectory = directory; }

    // program directory + "tva/file" + "/" + each component; with createFolders every folder but
    // the last component's is made when missing. False for an empty list or a folder not made.
    bool BuildDataPath(const HStringList& components, bool createFolders, std::string& out) const;

    HServerFileItem* AddDeleteItem();
    void AddDeleteItemFor(const char* name, const char* name2, int32_t id, int32_t id2);
    HSaveItem* AddSaveItem(HFileItem* upload);
    void AddSaveItemFor(HFileItem* upload, const char* name, const char* name2, int32_t id, int32_t id2);
    HCopyItem* AddCopyItem(int32_t moveFlag);
    void AddCopyItemLists(const HStringList& source, const HStringList& target, int32_t moveFlag);
    void AddCopyItemFor(const char* name, int32_t sourceId, int32_t targetId, int32_t moveFlag);
    void ClearDeleteItems() { m_deletes.clear(); }

    // 1 when queued (or the same upload to the same path is queued already); 0 for an empty
    // path; the checks raise 201, 202, 203 or 10302.
    int32_t AddFileWriteAction(HFileItem* upload, const std::string& path);
    int32_t AddFileCopyAction(const std::string& source, const std::string& target);
    int32_t AddFileMoveAction(const std::string& source, const std::string& target);
    // A delete's path may name a folder, which goes with everything in it.
    int32_t AddFileDeleteAction(const std::string& path);
    // The delete of library's whole attachment folder (GetAttachmentFolder), which joins the
    // library store's commit as the actions below it do.
    void AddAttachmentFolderDeleteAction(int32_t library);

    // The two steps of the commit (HDBSystem::Commit puts the session's save between them);
    // the first error raised stops each. The deletes, the saves and the copies:
    void RunQueuedItems();
    // Only the deletes, after which their list is empty: for work that commits its store before
    // the request ends (a bulk deletion between its batches). Those below a library's
    // attachment folder went with its store's commit (JoinCommit).
    void RunDeleteItems();
    // The file actions, after which that list is empty.
    void RunFileActions();
    // Only the file actions whose target lies below the folder (a path ending in '/'), in the
    // order queued, the deletes queued by components there first; the others stay queued. For
    // a store committed before the request ends (a notification send), so that its records
    // never name an attachment that is not written.
    void RunFileActionsBelow(const std::string& folder);
    // Both steps with saveSession between them.
    void Run(const std::function<void()>& saveSession);

    // program directory + "tva/file/DB/" + library + "/": where the library's attachments lie.
    std::string GetAttachmentFolder(int32_t library) const;
    // The file actions whose target lies below folder (a path ending in '/') or is the folder
    // itself, and the deletes queued by components (AddDeleteItem) of a file there, become part
    // of the commit of store (its file at storePath): journaled and staged now
    // (HFileJournal::Begin), carried out by FinishCommitOf once the store has committed, so that
    // a stop between the commit and the files leaves none that no record names. Nothing without
    // such actions.
    // Raises as Begin does, after undoing every journal begun in this request.
    void JoinCommit(const std::string& folder, const std::string& storePath, HDatabase& store);
    // After store's commit: its journal's actions carried out (HFileJournal::Finish).
    void FinishCommitOf(HDatabase& store);
    // A commit that failed: the journals not finished are left to their stores' next opening,
    // which undoes or finishes each as its store holds the token or not.
    void DropJournals();
    // One store's commit with its files: JoinCommit, then commit(); FinishCommitOf when it
    // answers true, DropJournals when false (answered).
    bool CommitJoined(const std::string& folder, const std::string& storePath, HDatabase& store,
                      const std::function<bool()>& commit);

    HFileQueues();
    ~HFileQueues();
    HFileQueues(const HFileQueues&) = delete;
    HFileQueues& operator=(const HFileQueues&) = delete;
    size_t GetFileActionCount() const { return m_actions.size(); }
    // True when nothing at all is queued: the two steps would do nothing.
    bool IsEmpty() const {
        return m_deletes.empty() && m_saves.empty() && m_copies.empty() && m_actions.empty() && m_journals.empty();
    }

private:
    // Each step is a commit step of the request (CommitStep), as the stores' are.
    static void RunActions(const std::vector<HServerFileAction>& actions);
    int32_t AddCopyOrMove(const std::string& source, const std::string& target, int32_t kind, HErrorCode error);
    std::vector<HServerFileAction> TakeActionsBelow(const std::string& folder);

    std::string m_programDirectory;
    std::vector<std::unique_ptr<HServerFileItem>> m_deletes;
    std::vector<std::unique_ptr<HSaveItem>> m_saves;
    std::vector<std::unique_ptr<HCopyItem>> m_copies;
    std::vector<HServerFileAction> m_actions;
    std::vector<std::pair<HDatabase*, std::unique_ptr<HFileJournal>>> m_journals;
};
