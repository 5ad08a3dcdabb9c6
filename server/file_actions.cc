/*
 * Collects the file work of a request and carries it out later, together with the saving of its
 * data. Work waits either as items, which name files by components below the data folder, or as
 * actions, which hold finished paths. Run carries out the items, then saves the session, then
 * performs the actions. For work tied to a store, JoinCommit instead moves what lies below one
 * folder into a journal before the commit, and FinishCommitOf completes it afterwards. Failed
 * writes, copies and moves raise an HServerException; results of deletions are not examined.
 */
#include "server/file_actions.h"

#include "objstore/commit_log.h"
#include "server/file_journal.h"
#include "server/multipart.h"
#include "tktools/cfxfile.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr int32_t kReadCheckFlags = OpenBinary | OpenRead;               // 0x8001
constexpr int32_t kReadWriteCheckFlags = OpenBinary | OpenRead | OpenWrite;  // 0x8003

[[noreturn]] void Raise(HErrorCode code) { throw HServerException(code); }

// The file is opened only to learn whether access would be granted; nothing is read or written.
bool Opens(const std::string& path, int32_t flags) {
    HFile file;
    HFileException status;
    return file.Open(path.c_str(), flags, &status) != 0;
}

// Builds the path components in order; "DB", "File", 7 and 0 give DB/File/7, since a null second
// name and a zero second number are left out.
void Fill(HStringList& list, const char* name, const char* name2, int32_t id, int32_t id2) {
    list.AddTail(name);
    if (name2) list.AddTail(name2);
    list.AddNumber(id);
    if (id2 != 0) list.AddNumber(id2);
}

// False when the folder's name cannot be determined or the folder cannot be made; RunActions
// reports either as a failure of the action itself.
bool MakeParentFolder(const std::string& path) {
    HString folder;
    return GetDirectoryName(path.c_str(), folder) && MakeDirectory(folder.GetText(), 1);
}

}  // namespace

bool HFileQueues::BuildDataPath(const HStringList& components, bool createFolders, std::string& out) const {
    // Without components the path would be the data folder itself, which a queued delete must
    // never reach.
    if (components.IsEmpty()) return false;
    std::string path = m_programDirectory + "tva/file";
    for (auto* node = components.GetHeadPosition(); node; node = node->next) {
        path += "/";
        path += node->data.GetText();
        // Every component but the last is a folder. Deletes and copy sources pass false, so
        // looking for a missing file leaves no new folders behind.
        if (createFolders && node->next && !MakeDirectory(path.c_str(), 0)) return false;
    }
    out = path;
    return true;
}

// The queue owns the item; the returned pointer stays valid while the vector grows, because the
// item is allocated separately.
HServerFileItem* HFileQueues::AddDeleteItem() { return m_deletes.emplace_back(std::make_unique<HServerFileItem>()).get(); }

void HFileQueues::AddDeleteItemFor(const char* name, const char* name2, int32_t id, int32_t id2) {
    if (!name || id == 0) return;
    Fill(*AddDeleteItem(), name, name2, id, id2);
}

// The upload is only pointed to and must live until the queue has run. A null upload is skipped
// then.
HSaveItem* HFileQueues::AddSaveItem(HFileItem* upload) {
    HSaveItem* item = m_saves.emplace_back(std::make_unique<HSaveItem>()).get();
    item->upload = upload;
    return item;
}

void HFileQueues::AddSaveItemFor(HFileItem* upload, const char* name, const char* name2, int32_t id, int32_t id2) {
    if (!name || id == 0) return;
    Fill(AddSaveItem(upload)->components, name, name2, id, id2);
}

// A non-zero flag renames the source, zero copies it.
HCopyItem* HFileQueues::AddCopyItem(int32_t moveFlag) {
    HCopyItem* item = m_copies.emplace_back(std::make_unique<HCopyItem>()).get();
    item->moveFlag = moveFlag;
    return item;
}

void HFileQueues::AddCopyItemLists(const HStringList& source, const HStringList& target, int32_t moveFlag) {
    HCopyItem* item = AddCopyItem(moveFlag);
    item->source.AddTail(&source);
    item->target.AddTail(&target);
}

// Both sides share the name: "Photo" with 3 and 8 takes Photo/3 to Photo/8.
void HFileQueues::AddCopyItemFor(const char* name, int32_t sourceId, int32_t targetId, int32_t moveFlag) {
    HCopyItem* item = AddCopyItem(moveFlag);
    item->source.AddTail(name);
    item->source.AddNumber(sourceId);
    item->target.AddTail(name);
    item->target.AddNumber(targetId);
}

// Returns 0 for an empty path and 1 when the write is queued or already was.
int32_t HFileQueues::AddFileWriteAction(HFileItem* upload, const std::string& path) {
    if (path.empty()) return 0;
    // An existing target is tested now, so that one that cannot be written stops the request
    // before the action runs.
    if (FileExists(path.c_str()) && !Opens(path, kReadWriteCheckFlags)) Raise(HErrorCode::kFileWriteFailed);
    // The same upload to the same path is written once: the write moves the upload away, so a
    // second one (a form rebuilt twice in a request) would fail the commit.
    for (const HServerFileAction& queued : m_actions)
        if (queued.kind == kFileActionWrite && queued.upload == upload && queued.path == path) return 1;
    m_actions.push_back({kFileActionWrite, path, "", upload});
    return 1;
}

// The source must exist when the action is queued, so it cannot be a file that an earlier queued
// action has yet to produce. The error code tells the caller's copy from its move.
int32_t HFileQueues::AddCopyOrMove(const std::string& source, const std::string& target, int32_t kind, HErrorCode error) {
    if (source.empty() || target.empty()) return 0;
    if (!FileExists(source.c_str())) Raise(HErrorCode::kUploadCutShort);
    if (!Opens(source, kReadCheckFlags)) Raise(error);
    if (FileExists(target.c_str()) && !Opens(target, kReadWriteCheckFlags)) Raise(error);
    m_actions.push_back({kind, source, target, nullptr});
    return 1;
}

int32_t HFileQueues::AddFileCopyAction(const std::string& source, const std::string& target) {
    return AddCopyOrMove(source, target, kFileActionCopy, HErrorCode::kFileCopyFailed);
}

int32_t HFileQueues::AddFileMoveAction(const std::string& source, const std::string& target) {
    return AddCopyOrMove(source, target, kFileActionMove, HErrorCode::kFileMoveFailed);
}

// Nothing is tested here; the target may be a file or a folder, which RunActions decides when it
// runs.
int32_t HFileQueues::AddFileDeleteAction(const std::string& path) {
    if (path.empty()) return 0;
    m_actions.push_back({kFileActionDelete, path, "", nullptr});
    return 1;
}

// The session is saved between the two stages, so an exception from the items leaves it unsaved
// and the actions undone. An empty function skips the saving.
void HFileQueues::Run(const std::function<void()>& saveSession) {
    RunQueuedItems();
    if (saveSession) saveSession();
    RunFileActions();
}

void HFileQueues::RunDeleteItems() {
    std::string path;
    for (auto& item : m_deletes)
        if (BuildDataPath(*item, false, path)) RemoveFile(path.c_str());
    m_deletes.clear();
}

void HFileQueues::RunQueuedItems() {
    // Deletes go first so that they cannot remove a file saved to the same path below.
    RunDeleteItems();
    std::string path;
    for (auto& item : m_saves) {
        if (!item->upload) continue;
        if (!BuildDataPath(item->components, true, path) || !item->upload->MoveTo(path)) Raise(HErrorCode::kFileWriteFailed);
    }
    // Copies follow the saves, so an upload stored just before can serve as a source.
    for (auto& item : m_copies) {
        std::string source, target;
        if (!BuildDataPath(item->source, false, source) || !FileExists(source.c_str())) Raise(HErrorCode::kUploadCutShort);
        HErrorCode error = item->moveFlag ? HErrorCode::kFileMoveFailed : HErrorCode::kFileCopyFailed;
        if (!BuildDataPath(item->target, true, target)) Raise(error);
        // A rename replaces an existing target in one step.
        bool done = item->moveFlag ? RenameFile(source.c_str(), target.c_str(), 0) != 0
                                   : CopyFileTo(source.c_str(), target.c_str(), 0) != 0;
        if (!done) Raise(error);
    }
}

void HFileQueues::RunFileActions() {
    std::vector<HServerFileAction> actions;
    // The queue is emptied before the run, so an action that throws does not leave the list to be
    // run a second time.
    actions.swap(m_actions);
    RunActions(actions);
}

HFileQueues::HFileQueues() = default;
// Defined here, where HFileJournal is a complete type, as destroying the held journals requires.
HFileQueues::~HFileQueues() = default;

// The closing separator matters to TakeActionsBelow: it keeps library 1 from matching the files of
// library 12.
std::string HFileQueues::GetAttachmentFolder(int32_t library) const {
    return m_programDirectory + "tva/file/DB/" + std::to_string(library) + "/";
}

std::vector<HServerFileAction> HFileQueues::TakeActionsBelow(const std::string& folder) {
    // The folder itself too (its removal), named without its closing separator.
    auto isBelow = [&folder](const std::string& target) {
        // For the folder "DB/7/" this accepts "DB/7/a" by its beginning and "DB/7" by the second
        // test, but not "DB/70/a".
        return target.compare(0, folder.size(), folder) == 0 ||
               (!folder.empty() && target.size() + 1 == folder.size() && folder.compare(0, target.size(), target) == 0);
    };
    std::vector<HServerFileAction> below, others;
    // The deletes queued by components first, as RunQueuedItems runs them before the rest.
    std::vector<std::unique_ptr<HServerFileItem>> deletesLeft;
    std::string path;
    for (auto& item : m_deletes) {
        // An item whose path cannot be built stays in the queue with those of other folders.
        if (BuildDataPath(*item, false, path) && isBelow(path))
            below.push_back({kFileActionDelete, path, "", nullptr});
        else
            deletesLeft.push_back(std::move(item));
    }
    m_deletes.swap(deletesLeft);
    for (HServerFileAction& action : m_actions) {
        // Copies and moves are judged by where they write, so a move out of the folder is not
        // taken.
        const std::string& target = action.kind == kFileActionCopy || action.kind == kFileActionMove ? action.second : action.path;
        (isBelow(target) ? below : others).push_back(std::move(action));
    }
    m_actions.swap(others);
    return below;
}

void HFileQueues::AddAttachmentFolderDeleteAction(int32_t library) {
    const std::string folder = GetAttachmentFolder(library);
    // The separator is cut off so that the path names the folder itself.
    AddFileDeleteAction(folder.substr(0, folder.size() - 1));
}

void HFileQueues::RunFileActionsBelow(const std::string& folder) { RunActions(TakeActionsBelow(folder)); }

void HFileQueues::JoinCommit(const std::string& folder, const std::string& storePath, HDatabase& store) {
    std::vector<HServerFileAction> below = TakeActionsBelow(folder);
    // With nothing to do there is no journal, and FinishCommitOf later finds none for this store.
    if (below.empty()) return;
    auto journal = std::make_unique<HFileJournal>();
    try {
        journal->Begin(storePath, store, std::move(below));
    } catch (...) {
        // Nothing has committed yet: every journal of the request is undone with this one.
        for (auto& [held, begun] : m_journals) begun->Abandon();
        m_journals.clear();
        throw;
    }
    // The store's address is the key, so FinishCommitOf must be given the same object.
    m_journals.emplace_back(&store, std::move(journal));
}

bool HFileQueues::CommitJoined(const std::string& folder, const std::string& storePath, HDatabase& store,
                               const std::function<bool()>& commit) {
    // The journal has to begin before the commit, so that the file work is on record by the time
    // the store's data change.
    JoinCommit(folder, storePath, store);
    if (!commit()) {
        // A refused commit drops the journals of all stores joined so far, not just this one's.
        DropJournals();
        return false;
    }
    FinishCommitOf(store);
    return true;
}

void HFileQueues::FinishCommitOf(HDatabase& store) {
    for (auto it = m_journals.begin(); it != m_journals.end(); ++it) {
        if (it->first != &store) continue;
        // Taken out of the list before it finishes, so an exception from Finish does not leave it
        // held. Erasing invalidates the iterator, hence the return straight after.
        std::unique_ptr<HFileJournal> journal = std::move(it->second);
        m_journals.erase(it);
        journal->Finish();
        return;
    }
}

void HFileQueues::DropJournals() { m_journals.clear(); }

void HFileQueues::RunActions(const std::vector<HServerFileAction>& actions) {
    // Actions run in the order queued. The first failure throws: later ones do not run, and those
    // already done are not reversed here.
    for (const HServerFileAction& action : actions) {
        CommitStep("file-action");
        switch (action.kind) {
        case kFileActionWrite:
            if (!action.upload || !MakeParentFolder(action.path) || !action.upload->MoveTo(action.path)) Raise(HErrorCode::kFileWriteFailed);
            break;
        case kFileActionCopy:
            // Checked again although it was checked on queueing, as the file may have gone in the
            // meantime.
            if (!FileExists(action.path.c_str())) Raise(HErrorCode::kUploadCutShort);
            if (!MakeParentFolder(action.second) || !CopyFileTo(action.path.c_str(), action.second.c_str(), 0))
                Raise(HErrorCode::kFileCopyFailed);
            break;
        case kFileActionMove:
            if (!FileExists(action.path.c_str())) Raise(HErrorCode::kUploadCutShort);
            if (!MakeParentFolder(action.second) || !RenameFile(action.path.c_str(), action.second.c_str(), 0))
                Raise(HErrorCode::kFileMoveFailed);
            break;
        case kFileActionDelete:
            if (IsDirectory(action.path.c_str()))
                DeleteDirectory(action.path.c_str(), 1);
            else
                RemoveFile(action.path.c_str());
            break;
        }
    }
}
