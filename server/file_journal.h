// The file actions of a store's records made part of the store's commit. Before the store
// commits, each new file is written beside its target under a staging name and every action is
// listed in a journal beside the store, with a token that the commit stores in the store's
// root; after the commit the staged files are renamed into place and the journal goes. A
// request stopped in between leaves the journal: the next opening of the store finishes the
// actions when its root holds the token (the commit completed) and undoes them when it does not,
// so the store's records never name a file that is missing or half written.
#pragma once

#include <string>
#include <vector>

#include "server/file_actions.h"

class HDatabase;

class HFileJournal {
public:
    // The journal of the store file at storePath: the store's path + ".fj".
    static std::string PathFor(const std::string& storePath);
    // The root property that holds the token of the store's last journaled commit.
    static constexpr const char* kTokenName = "FileJournal";

    // Lists the actions in the journal, stages the new files (an upload moved, a copy written,
    // a move's source linked or copied) and sets the token in store's root, which the caller's
    // commit then stores. Raises the action's error (kFileWriteFailed, kFileCopyFailed,
    // kFileMoveFailed, kUploadCutShort) after undoing what it staged; the store is then unmarked.
    void Begin(const std::string& storePath, HDatabase& store, std::vector<HServerFileAction> actions);
    // After the store's commit: every action carried out, the journal removed. Raises
    // kFileWriteFailed when a staged file cannot be put in place (the journal stays, and the
    // next opening finishes it).
    void Finish();
    // The store's commit failed: the staged files and the journal go. Never raises.
    void Abandon() noexcept;

    // At an opening of the store at storePath (store open on it): finishes or undoes a journal
    // that a stopped request left. True when there was one.
    static bool Recover(HDatabase& store, const std::string& storePath);

    // One journaled action: kind as HFileActionKind; staged is empty for a delete; source is the
    // file a move takes away.
    struct Entry {
        int32_t kind = 0;
        std::string staged, target, source;
    };

private:
    std::string m_path;
    std::string m_token;
    std::vector<Entry> m_entries;
};
