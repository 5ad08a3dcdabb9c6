#include "server/file_journal.h"

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "objstore/commit_log.h"
#include "objstore/database.h"
#include "objstore/object.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "server/multipart.h"
#include "tktools/cfxfile.h"
#include "tktools/digest.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

constexpr const char* kJournalHeader = "FJ1";

std::string JournalNewToken() {
    unsigned char bytes[8];
    platform::SecureRandomBytes(bytes, sizeof bytes);
    return BytesToLowerHex(bytes, sizeof bytes);
}

bool JournalMakeParentFolder(const std::string& path) {
    HString folder;
    return GetDirectoryName(path.c_str(), folder) && MakeDirectory(folder.GetText(), 1);
}

// A linked file's bytes may not have reached the disk under its first name either.
bool JournalSyncFile(const std::string& path) {
    platform::HFileIO& io = platform::FileIO();
    const int fd = io.Open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    const bool synced = io.Sync(fd) == 0;
    io.Close(fd);
    return synced;
}

// A move's source stays where it is until the commit completed: linked under the staging name
// (copied where the file system cannot link).
bool JournalStageMove(const std::string& source, const std::string& staged) {
    if (platform::FileIO().Link(source.c_str(), staged.c_str()) == 0)
        return JournalSyncFile(staged) && platform::SyncFolder(platform::FolderOf(staged)) == 0;
    return CopyFileTo(source.c_str(), staged.c_str(), 0) != 0;
}

std::string JournalPathKey(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// Removes path, a file or a folder with all it holds, except the names in kept (and the folders
// that lead to them): what the journal's actions after the removal stage or put there. Links
// are removed as links. What cannot be removed stays.
void JournalRemoveKeeping(const std::filesystem::path& path, const std::set<std::string>& kept) {
    std::error_code error;
    if (kept.count(JournalPathKey(path.string())) != 0) return;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        RemoveFile(path.string().c_str());
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) JournalRemoveKeeping(entry.path(), kept);
    DeleteDirectory(path.string().c_str(), 0);  // fails, as meant, on a folder that keeps a staged file
}

// Carries out entries[at]; each step can be repeated after a stop, also once later entries ran.
// False when a staged file is there and cannot be put in place. A delete may name a folder (a
// library's attachments): the files staged by the journal's actions stay, and so do the
// targets of the actions after it, which on a replay are already in place (their staged files
// gone) and on the first run are replaced by them anyway.
bool JournalApply(const std::vector<HFileJournal::Entry>& entries, size_t at) {
    const HFileJournal::Entry& entry = entries[at];
    if (entry.kind == kFileActionDelete) {
        std::set<std::string> kept;
        for (size_t i = 0; i < entries.size(); ++i) {
            const HFileJournal::Entry& other = entries[i];
            if (other.staged.empty()) continue;
            kept.insert(JournalPathKey(other.staged));
            if (i > at) kept.insert(JournalPathKey(other.target));
        }
        JournalRemoveKeeping(entry.target, kept);
        return true;
    }
    if (FileExists(entry.staged.c_str()) && !RenameFile(entry.staged.c_str(), entry.target.c_str(), 0)) return false;
    if (entry.kind == kFileActionMove && FileExists(entry.source.c_str())) RemoveFile(entry.source.c_str());
    return true;
}

void JournalUndo(const HFileJournal::Entry& entry) {
    if (!entry.staged.empty() && FileExists(entry.staged.c_str())) RemoveFile(entry.staged.c_str());
}

std::string JournalSerialize(const std::string& token, const std::vector<HFileJournal::Entry>& entries) {
    std::string text = std::string(kJournalHeader) + "\t" + token + "\n";
    for (const HFileJournal::Entry& entry : entries)
        text += std::to_string(entry.kind) + "\t" + entry.staged + "\t" + entry.target + "\t" + entry.source + "\n";
    return text;
}

std::vector<std::string> JournalSplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t tab = line.find('\t', at);
        parts.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return parts;
        at = tab + 1;
    }
}

// False for a journal that is not one (it is written whole or not at all, so only another
// program's file reads so).
bool JournalParse(const std::string& text, std::string& token, std::vector<HFileJournal::Entry>& entries) {
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        const std::vector<std::string> parts = JournalSplitTabs(text.substr(at, end - at));
        at = end + 1;
        if (first) {
            if (parts.size() != 2 || parts[0] != kJournalHeader || parts[1].empty()) return false;
            token = parts[1];
            first = false;
            continue;
        }
        if (parts.size() != 4 || parts[2].empty()) return false;
        HFileJournal::Entry entry;
        entry.kind = std::atoi(parts[0].c_str());
        if (entry.kind < kFileActionWrite || entry.kind > kFileActionDelete) return false;
        if ((entry.kind == kFileActionDelete) != parts[1].empty()) return false;
        entry.staged = parts[1];
        entry.target = parts[2];
        entry.source = parts[3];
        entries.push_back(std::move(entry));
    }
    return !first;
}

}  // namespace

std::string HFileJournal::PathFor(const std::string& storePath) { return storePath + ".fj"; }

void HFileJournal::Begin(const std::string& storePath, HDatabase& store, std::vector<HServerFileAction> actions) {
    HPersist* root = store.GetRoot();
    if (root == nullptr) throw HServerException(HErrorCode::kFileWriteFailed);
    m_path = PathFor(storePath);
    // A journal that the store's opening could not finish (a staged file that would not go in
    // place) is kept for the next one: a new commit with files must not replace it.
    if (FileExists(m_path.c_str())) {
        m_path.clear();
        throw HServerException(HErrorCode::kFileWriteFailed);
    }
    m_token = JournalNewToken();
    m_entries.clear();
    for (size_t i = 0; i < actions.size(); ++i) {
        const HServerFileAction& action = actions[i];
        Entry entry;
        entry.kind = action.kind;
        const bool twoPaths = action.kind == kFileActionCopy || action.kind == kFileActionMove;
        entry.target = twoPaths ? action.second : action.path;
        if (twoPaths) entry.source = action.path;
        // Beside the target, so that putting it in place is one rename.
        if (action.kind != kFileActionDelete) entry.staged = entry.target + ".fj" + m_token + "-" + std::to_string(i);
        m_entries.push_back(std::move(entry));
    }
    CommitStep("file-journal");
    if (platform::ReplaceFileContent(m_path, JournalSerialize(m_token, m_entries), 0644) != 0)
        throw HServerException(HErrorCode::kFileWriteFailed);
    for (size_t i = 0; i < actions.size(); ++i) {
        const HServerFileAction& action = actions[i];
        const Entry& entry = m_entries[i];
        if (entry.kind == kFileActionDelete) continue;
        CommitStep("file-stage");
        HErrorCode error = HErrorCode::kFileWriteFailed;
        bool staged = false;
        if (entry.kind != kFileActionWrite && !FileExists(entry.source.c_str())) {
            error = HErrorCode::kUploadCutShort;
        } else if (JournalMakeParentFolder(entry.staged)) {
            switch (entry.kind) {
            case kFileActionWrite: staged = action.upload != nullptr && action.upload->MoveTo(entry.staged); break;
            case kFileActionCopy:
                error = HErrorCode::kFileCopyFailed;
                staged = CopyFileTo(entry.source.c_str(), entry.staged.c_str(), 0) != 0;
                break;
            case kFileActionMove:
                error = HErrorCode::kFileMoveFailed;
                staged = JournalStageMove(entry.source, entry.staged);
                break;
            }
        }
        if (!staged) {
            Abandon();
            throw HServerException(error);
        }
    }
    root->SetProperty(kTokenName, m_token.c_str());
}

void HFileJournal::Finish() {
    if (m_path.empty()) return;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CommitStep("file-action");
        if (!JournalApply(m_entries, i)) throw HServerException(HErrorCode::kFileWriteFailed);
    }
    CommitStep("file-journal-done");
    RemoveFile(m_path.c_str());
    m_path.clear();
    m_entries.clear();
}

void HFileJournal::Abandon() noexcept {
    if (m_path.empty()) return;
    try {
        for (const Entry& entry : m_entries) JournalUndo(entry);
        RemoveFile(m_path.c_str());
    } catch (...) {
        // What is left is undone at the store's next opening: its root lacks the token.
    }
    m_path.clear();
    m_entries.clear();
}

bool HFileJournal::Recover(HDatabase& store, const std::string& storePath) {
    const std::string path = PathFor(storePath);
    if (!FileExists(path.c_str())) return false;
    std::string text;
    {
        HStdioFile file;
        HFileException status;
        if (!file.Open(path.c_str(), OpenRead | OpenBinary, &status)) return false;
        char buffer[4096];
        for (uint32_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    }
    std::string token;
    std::vector<Entry> entries;
    if (JournalParse(text, token, entries)) {
        HPersist* root = store.GetRoot();
        const HValue& stored = root != nullptr ? root->GetProperty(kTokenName) : HValue::Empty();
        // The commit completed exactly when the store holds the journal's token.
        const bool committed = !stored.IsEmpty() && token == stored.AsString();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!committed) {
                JournalUndo(entries[i]);
            } else if (!JournalApply(entries, i)) {
                return true;  // tried again at the next opening
            }
        }
    }
    RemoveFile(path.c_str());
    return true;
}
