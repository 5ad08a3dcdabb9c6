// Folders, their rights, the open folders and the listings.
#include "model/folders.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "model/access.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/user_directory.h"
#include "objstore/database.h"
#include "objstore/object_lookups.h"
#include "objstore/relation.h"
#include "tktools/exceptions.h"
#include "tktools/url_coding.h"

namespace {

// Builds and changes a tree of folders, copies access rights down its branches and tracks which
// folders are shown open. The folders are members of one flat list under the database root; the
// tree itself lies in the paired relations "Parent" and "Folders". Creating or moving a folder
// links it to its parent and hands the parent's rights to the whole branch. The open state lives
// in a vector of the user's profile, or in a set held for the request when GetOpenFolders answers
// null, and the listing reads it to decide which folders to expand.
HObject* FolderList() { return GetChildObject(GetDBRoot(), "Folders", kKindCollection, "List"); }

HDBFolder* AsFolder(HObject* object) { return dynamic_cast<HDBFolder*>(object); }


// This is a reference to the services' own vector, so a caller that pushes, erases or clears
// changes the set itself.
std::vector<int32_t>& RequestSet() { return HDBLibraryServices::Require().GetOpenFolderIds(); }

// A folder without rights is open to everybody. Unlike HDBFolder::IsReadable, this makes no
// exception for a folder without parent.
bool IsUsable(HDBFolder* folder) {
    HDBAccess* access = GetAccess(folder);
    return access == nullptr || (access->IsValid() && !access->IsDenied(kRightsFull));
}

// The folders of the branch depth first, each before its sub-folders and each once even where
// stored links loop; visit answers whether to go below the folder.
template <class Visit>
void WalkBranch(HDBFolder* folder, Visit&& visit) {
    // The folder must not be null, since its store loads all the others. An identifier that loads
    // no folder is passed over.
    std::set<uint32_t> seen;
    std::vector<HDBFolder*> pending{folder};
    HDatabase* store = folder->GetDatabase();
    while (!pending.empty()) {
        HDBFolder* current = pending.back();
        pending.pop_back();
        // The seen test stands before visit, so visit runs at most once for a folder. When it
        // answers false the folder itself has been handled, but nothing below it is pushed.
        if (!seen.insert(current->GetID()).second || !visit(current)) continue;
        std::vector<uint32_t> subs = current->GetSubFolderIds();
        // The stack gives back the last entry first, so the sub-folders are pushed in reverse. For
        // sub-folders 5 and 8 it receives 8, then 5, and 5 with its whole branch is visited before
        // 8.
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (HDBFolder* sub = AsFolder(store->LoadObject(*it))) pending.push_back(sub);
    }
}

// The ancestors of folder from its parent upward, each once; the walk ends at the root, at a
// folder without parent, or where the chain returns to a folder already passed.
std::vector<HDBFolder*> Ancestors(HDBFolder* folder) {
    std::vector<HDBFolder*> chain;
    // The folder counts as passed from the start, so a parent chain that leads back to it stops
    // there and never lists it as its own ancestor.
    std::set<uint32_t> seen{folder->GetID()};
    for (HDBFolder* up = folder->GetParentFolder(); up != nullptr && seen.insert(up->GetID()).second;
         up = up->GetParentFolder())
        chain.push_back(up);
    return chain;
}

// A null vector sends the mark to the request's set. Both ways test for the identifier first, so
// marking a folder twice leaves one entry.
void AddOpen(HVector* open, int32_t id) {
    if (open == nullptr) {
        AddFolderToRequestOpenSet(id);
    } else if (!open->Contains(LongValue(id))) {
        open->Add(LongValue(id));
    }
}

bool IsOpenIn(HVector* open, int32_t id) {
    return open == nullptr ? IsFolderOpenInRequest(id) : open->Contains(LongValue(id));
}

}  // namespace

// ---- HDBFolder ----

void* HDBFolder::QueryKind(int32_t kind) {
    // The cast has to happen before the pointer becomes void*: in a class with several bases the
    // HCollection part may lie at another address than this.
    if (kind == kKindCollection) return static_cast<HCollection*>(this);
    return HTarget::QueryKind(kind);
}

const HValue& HDBFolder::GetProperty(const char* name) {
    static constexpr HPropertyRow<HDBFolder> kRows[] = {
        {"Rank", &HDBFolder::RankProperty},           {"IsOpen", &HDBFolder::IsOpenProperty},
        {"Path", &HDBFolder::PathProperty},           {"TopicPath", &HDBFolder::TopicPathProperty},
        {"DenyRead", &HDBFolder::DenyReadProperty},
    };
    // Names in the table are computed by their method at each call. Code here that needs the
    // stored "Name" calls HTarget::GetProperty directly and skips this look-up.
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
    return HTarget::GetProperty(name);
}

void HDBFolder::SetProperty(const char* name, const HValue& value) {
    // "IsOpen" only sets the override in this object and is not stored. A long goes to the integer
    // overload of HTarget; that call must stay qualified, because a virtual one would land in the
    // int32_t override below, which calls back here without end.
    if (IsName(name, "Rank"))
        SetRank(value.AsInt());
    else if (IsName(name, "IsOpen"))
        m_openOverride = value.AsInt() != 0 ? 1 : 0;
    else if (value.IsEmpty() || value.GetType() != kValueLong)
        HTarget::SetProperty(name, value);
    else
        HTarget::SetProperty(name, value.AsInt());
}

void HDBFolder::SetProperty(const char* name, int32_t value) {
    HValue typed;
    typed.SetLong(value);
    SetProperty(name, typed);
}

bool HDBFolder::IsReadable() {
    HDBAccess* access = GetAccess(this);
    // The root, known by its missing parent, is readable whatever its rights say; so is a folder
    // that carries no rights.
    if (access == nullptr || GetParentFolder() == nullptr) return true;
    return access->IsValid() && !access->IsDenied(kRightsFull);
}

int32_t HDBFolder::IsOpen() {
    // An override of 0 or 1 wins before the rights or the kept state are looked at; a negative
    // value means that none is set.
    if (m_openOverride >= 0) return m_openOverride;
    if (!IsReadable()) return 0;
    return IsOpenIn(GetOpenFolders(), static_cast<int32_t>(GetID())) ? 1 : 0;
}

HDBFolder* HDBFolder::GetParentFolder() { return AsFolder(FindRelation("Parent", RelationKind::Member)); }

std::vector<uint32_t> HDBFolder::GetSubFolderIds() {
    std::vector<uint32_t> ids;
    HCollection* subs = AsCollection(FindRelation("Folders", RelationKind::MemberList));
    if (subs == nullptr) return ids;
    for (HIterator* it = subs->GetIterator(); it != nullptr && it->HasMore();)
        if (HDBFolder* sub = AsFolder(it->Next())) ids.push_back(sub->GetID());
    return ids;
}

// Only direct sub-folders count. A folder that holds nothing but members of "Databases" answers 0.
int32_t HDBFolder::GetCount() { return static_cast<int32_t>(GetSubFolderIds().size()); }

std::vector<HDBFolder*> HDBFolder::PathChain() {
    std::vector<HDBFolder*> chain{this};
    // Ancestors come nearest first and each goes to the front, so the chain ends up running from
    // the top down. For root, A, B and a call on B, it starts as B, becomes A, B, and the root is
    // left out for want of a parent. The folder itself is in the chain even when it is the root.
    for (HDBFolder* up : Ancestors(this))
        if (up->GetParentFolder() != nullptr) chain.insert(chain.begin(), up);
    return chain;
}

const HValue& HDBFolder::PathProperty() {
    HString path;
    for (HDBFolder* folder : PathChain()) {
        if (!path.IsEmpty()) path += " > ";
        path += folder->HTarget::GetProperty("Name").AsString();
    }
    return m_answer(path.GetText());
}

const HValue& HDBFolder::TopicPathProperty() {
    std::string script = HDBLibraryServices::Require().GetProgramFileName();
    std::vector<HDBFolder*> chain = PathChain();
    std::string out;
    for (size_t i = 0; i < chain.size(); ++i) {
        out += "<a href=\"" + script + "?page=DBIndex&id=" + std::to_string(chain[i]->GetID()) + "\">";
        // The result is HTML, so a name is escaped before it goes between the tags; otherwise a
        // '<' in a folder name would be read as markup.
        AppendHtmlEscaped(out, chain[i]->HTarget::GetProperty("Name").AsString(), true, true);
        out += i + 1 < chain.size() ? "</a> &gt; " : "</a>";
    }
    return m_answer(out.c_str());
}

// The folder is its own iterator and keeps the walk in m_frames. A second call on the same folder
// therefore restarts a walk still in progress, so two walks need two folder objects or
// HDBFolderIterator.
HIterator* HDBFolder::GetIterator() {
    m_frames.clear();
    m_frames.push_back({GetSubFolderIds(), 0, m_rank});
    return this;
}

void HDBFolder::DropExhaustedFrames() {
    while (!m_frames.empty() && m_frames.back().position >= m_frames.back().ids.size()) m_frames.pop_back();
}

bool HDBFolder::HasMore() {
    DropExhaustedFrames();
    return !m_frames.empty();
}

// The deepest listed folders have rank 11 and are never expanded, so the listing ends even
// where stored parent links loop.
HObject* HDBFolder::Next() {
    DropExhaustedFrames();
    if (m_frames.empty()) return nullptr;
    Frame& frame = m_frames.back();
    // The rank is copied and the position advanced before the push_back below, which may move the
    // frames in memory and leave the reference dangling.
    int32_t rank = frame.rank;
    HDBFolder* folder = AsFolder(GetDatabase()->LoadObject(frame.ids[frame.position++]));
    // The position has already moved on, so the repeated call continues with the next identifier
    // and an entry that loads no folder is skipped.
    if (folder == nullptr) return Next();
    folder->SetRank(rank + 1);
    // The folder is returned before its sub-folders, whose frame goes on top of the stack and is
    // used up first. From a frame of rank 0 the folder gets rank 1, and its own sub-folders get
    // rank 2. A closed folder gets no frame, so all that lies below it stays out of the listing.
    if (rank < 10 && folder->IsOpen()) m_frames.push_back({folder->GetSubFolderIds(), 0, rank + 1});
    return folder;
}

// ---- the tree ----

HDBFolder* GetRootFolder() {
    HTarget* db = AsTarget(GetDBRoot());
    // The first call creates the root and later ones find it through this relation. No parent is
    // ever set for it here, and that missing parent is how the other methods recognise it.
    if (HDBFolder* root = AsFolder(db->FindRelation("Root", RelationKind::Peer))) return root;
    HObject* root = CreateObjectOfClass(HDBFolder::kClassTag, db);
    if (!AsCollection(FolderList())->Add(root) || !db->SetRelation("Root", root, "DB", RelationKind::Peer))
        throw HServerException(HErrorCode::kObjectNotCreated);
    return AsFolder(root);
}

// It throws instead of answering null, so callers use the result untested. An identifier of 0 is
// not taken as the root here; callers that allow 0 map it themselves.
HDBFolder* GetFolder(int32_t id) {
    HDBFolder* folder = AsFolder(GetListItemById(FolderList(), id, kKindTarget));
    if (folder == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return folder;
}

namespace {

void LinkToParent(HDBFolder* folder, HDBFolder* parent) {
    // The parent's list side is made sure of first, so that the child's "Parent" has its partner
    // relation to be entered in.
    GetOrCreateRelation(parent, "Folders", RelationKind::MemberList, "Parent", "Relation");
    if (!folder->SetRelation("Parent", parent, "Folders", RelationKind::Member))
        throw HServerException(HErrorCode::kObjectNotCreated);
}

void SetMemo(HDBFolder* folder, const char* memo, const char* memoHtml) {
    folder->SetProperty("Memo", memo != nullptr ? memo : "");
    // The two nulls differ: a null memo is stored as empty text, while a null HTML memo leaves
    // html an empty value, which replaces the HTML stored before. An old HTML version thus never
    // outlives the memo it belonged to.
    HValue html;
    if (memoHtml != nullptr) html = memoHtml;
    folder->SetProperty("MemoHtml", html);
}

}  // namespace

HDBFolder* CreateFolder(int32_t parentId, const char* name, const char* memo, const char* memoHtml) {
    HDBFolder* root = GetRootFolder();
    HDBFolder* parent = parentId == 0 ? root : GetFolder(parentId);
    HString trimmed;
    SetTrimmedText(trimmed, name);
    CheckWholeText(memo, true);
    // This is the last check before anything is created, so a refused name or memo leaves no
    // half-made folder behind. The 0 means there is no existing folder to except from the
    // comparison.
    CheckNameFreeInFolder(parent, trimmed.GetText(), HErrorCode::kNameTaken, 0);
    HDBFolder* folder = AsFolder(CreateObjectOfClass(HDBFolder::kClassTag, parent));
    if (folder == nullptr || !AsCollection(FolderList())->Add(folder)) throw HServerException(HErrorCode::kObjectNotCreated);
    folder->SetProperty("Name", trimmed);
    SetMemo(folder, memo, memoHtml);
    LinkToParent(folder, parent);
    // Rights are inherited by copy, not looked up through the parent. A parent without rights
    // leaves the new folder without any too.
    if (HDBAccess* rights = GetAccess(parent)) CopyFolderAccessDown(folder, rights);
    return folder;
}

void UpdateFolder(int32_t id, int32_t parentId, const char* name, const char* memo, const char* memoHtml) {
    HDBFolder* root = GetRootFolder();
    HDBFolder* folder = id == 0 ? root : GetFolder(id);
    CheckWholeText(memo, true);
    // For the root the name and the parent passed in are ignored; only its memo can change.
    if (folder != root) {
        HString trimmed;
        SetTrimmedText(trimmed, name);
        if (trimmed.Compare(folder->HTarget::GetProperty("Name").AsString()) != 0) folder->SetProperty("Name", trimmed);
        // The new name must be stored before this call, because MoveFolder compares the stored
        // name with those in the target folder. When the folder stays where it is, MoveFolder
        // answers 0 and the name is checked among its present neighbours instead.
        if (MoveFolder(folder, parentId)) {
            // Opening everything above the folder keeps it in view at its new place.
            MarkAncestorsOpen(GetOpenFolders(), folder);
        } else if (HDBFolder* parent = folder->GetParentFolder()) {
            CheckNameFreeInFolder(parent, trimmed.GetText(), HErrorCode::kNameTaken, folder->GetID());
        }
    }
    SetMemo(folder, memo, memoHtml);
}

void DeleteFolder(int32_t id) {
    HDBFolder* folder = GetFolder(id);
    // Both relations have to be empty, so a deletion cannot leave sub-folders or members of
    // "Databases" pointing to a folder that is gone.
    for (const char* relation : {"Folders", "Databases"}) {
        HCollection* members = AsCollection(folder->FindRelation(relation, RelationKind::MemberList));
        if (members != nullptr && members->GetCount() > 0) throw HServerException(HErrorCode::kFolderNotEmpty);
    }
    AsCollection(FolderList())->Remove(folder);
}

int32_t MoveFolder(HDBFolder* folder, int32_t parentId) {
    HDBFolder* current = folder->GetParentFolder();
    // Answers 0 when there is nothing to move: the root, which has no parent, or a folder already
    // under the parent with this identifier.
    if (current == nullptr || current->GetID() == static_cast<uint32_t>(parentId)) return 0;
    HDBFolder* parent = parentId == 0 ? GetRootFolder() : GetFolder(parentId);
    // Under itself or under its own branch the folder would leave the tree as a loop.
    if (parent == folder) throw HServerException(HErrorCode::kInvalidArgument);
    // If C lies in B and B in A, moving A under C meets B and then A among the ancestors of C, and
    // the move is refused.
    for (HDBFolder* up : Ancestors(parent))
        if (up == folder) throw HServerException(HErrorCode::kInvalidArgument);
    HDBAccess* rights = GetAccess(parent);
    // The user needs access to the target folder; a target without rights takes folders from
    // everybody.
    if (rights != nullptr && (!rights->IsValid() || rights->IsDenied(kRightsFull)))
        throw HServerException(HErrorCode::kFolderMoveDenied);
    // The last check: from here on the branch is changed.
    CheckNameFreeInFolder(parent, folder->HTarget::GetProperty("Name").AsString(), HErrorCode::kNameTaken, folder->GetID());
    // The branch takes the rights of its new place. When the new parent has none, those brought
    // along are removed, or the branch would stay restricted by its old parent's rules.
    if (rights != nullptr)
        CopyFolderAccessDown(folder, rights);
    else
        RemoveFolderAccess(folder);
    LinkToParent(folder, parent);
    return 1;
}

// ---- rights ----

void SetFolderAccessFromParams(HDBFolder* folder, HProperties& values) {
    HDBAccess* access = GetOrCreateAccess(folder);
    SetAccessFromParams(*access, values);
    // The source passed here is the folder's own access object. Rights set separately on
    // sub-folders are replaced along the whole branch.
    CopyFolderAccessDown(folder, access);
}

void CopyFolderAccessDown(HDBFolder* folder, HDBBaseAccess* source) {
    // Taken first: the source may be the folder's own rights, which the copy empties.
    HValue masks[3];
    const char* names[3] = {"All", "User", "Guest"};
    for (int i = 0; i < 3; ++i) masks[i] = source->HTarget::GetProperty(names[i]);
    std::vector<std::pair<int32_t, HValue>> entries;
    for (int32_t id : source->GetEntryIds()) entries.emplace_back(id, source->HRecord::GetValue(id));
    WalkBranch(folder, [&](HDBFolder* each) {
        HDBAccess* access = GetOrCreateAccess(each);
        // Emptied before it is refilled, so an entry that the source lacks does not survive on a
        // sub-folder.
        access->RemoveAllValues();
        for (int i = 0; i < 3; ++i) access->SetProperty(names[i], masks[i]);
        for (const auto& [id, value] : entries) access->SetValue(id, value);
        StampMTime(access);
        return true;
    });
}

void RemoveFolderAccess(HDBFolder* folder) {
    WalkBranch(folder, [](HDBFolder* each) {
        each->RemoveObject("Access");
        return true;
    });
}

// ---- open folders ----

HVector* GetOpenFolders() {
    // Null is an ordinary answer: the functions that take the vector then work on the request's
    // set, as they do for guests with user id 0.
    if (HDBUserDirectory::Require().GetCurrentUserId() == 0) return nullptr;
    // A user whose own store cannot be read has no folders kept open: the tree shows closed.
    HObject* system = HDBLibraryServices::Require().GetSystemObject();
    if (system == nullptr || system->GetObject("Profile") == nullptr) return nullptr;
    return AsVector(GetChildObject(GetUserDBProfile(), "OpenFolders", kKindVector, "Items"));
}

void MarkFolderOpen(HVector* open, int32_t id) { AddOpen(open, id); }

HValue CloseFolder(HVector* open, int32_t id, const HValue& shown) {
    if (open == nullptr)
        RemoveFolderFromRequestOpenSet(id);
    else
        open->Remove(LongValue(id));
    // This text is no folder identifier, so it is handed back before the look-up by number, which
    // would throw for an unknown folder.
    if (shown.GetType() == kValueString && IsName(shown.GetString(), "t")) return shown;
    HDBFolder* shownFolder = GetFolder(shown.AsInt());
    // Answers which folder to show after the closing. With 9 inside 5 and 9 shown, closing 5 hides
    // 9, so 5 is answered. Closing 9 itself keeps 9, since only the folders above it are tested.
    if (AreFolderAncestorsOpen(open, shownFolder)) return shown;
    return LongValue(id);
}

void ClearOpenFolders(HVector* open) {
    if (open == nullptr)
        ClearRequestOpenSet();
    else
        open->RemoveAll();
}

void OpenAllFolders(HVector* open) {
    // Starting from an empty set, and with each folder visited once, the identifiers can be added
    // below without a test for duplicates.
    ClearOpenFolders(open);
    HDBFolder* root = GetRootFolder();
    // A walk of its own rather than the listing: the listing decides whether to go below a
    // folder before the folder is marked, so it would never reach the folders below a closed one.
    WalkBranch(root, [&](HDBFolder* folder) {
        if (folder == root) return true;
        // Answering false leaves out the whole branch below, not just this folder.
        if (!IsUsable(folder)) return false;
        // The override makes the folder show open even when it gets no entry. A folder without
        // sub-folders is such a case: it has nothing to expand, so its identifier is not kept.
        folder->SetOpenOverride(1);
        if (folder->GetCount() == 0) return true;
        if (open == nullptr)
            AddFolderToRequestOpenSet(static_cast<int32_t>(folder->GetID()));
        else
            open->Add(LongValue(static_cast<int32_t>(folder->GetID())));
        return true;
    });
}

void MarkAncestorsOpen(HVector* open, HDBFolder* folder) {
    // The folder's own state stays as it is; opening what lies above it is enough to bring it into
    // the listing.
    for (HDBFolder* up : Ancestors(folder)) AddOpen(open, static_cast<int32_t>(up->GetID()));
}

int32_t AreFolderAncestorsOpen(HVector* open, HDBFolder* folder) {
    for (HDBFolder* up : Ancestors(folder))
        if (up->GetParentFolder() != nullptr && !IsOpenIn(open, static_cast<int32_t>(up->GetID()))) return 0;
    return 1;
}

// ---- the guests' cookie ----

std::vector<int32_t> ParseOpenFolderCookie(const char* text) {
    std::vector<int32_t> ids;
    std::string_view rest(text != nullptr ? text : "");
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        // strtol needs a terminated text, which a view into the middle of the cookie is not, so
        // the piece is copied. "12::7" gives 12 and 7, the empty piece being dropped; a piece that
        // does not start with a number becomes 0.
        std::string piece(rest.substr(0, colon));
        if (!piece.empty()) ids.push_back(static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10)));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return ids;
}

// The counterpart of ParseOpenFolderCookie: 12 and 7 become "12:7" in the same order, and an empty
// list gives an empty text.
std::string FormatOpenFolderCookie(const std::vector<int32_t>& ids) {
    std::string out;
    for (int32_t id : ids) {
        if (!out.empty()) out += ':';
        out += std::to_string(id);
    }
    return out;
}

void LoadOpenFolderCookie() { RequestSet(); }

void SaveOpenFolderCookie() { HDBLibraryServices::Require().KeepOpenFolderSet(); }

bool IsFolderOpenInRequest(int32_t id) {
    const std::vector<int32_t>& ids = RequestSet();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void AddFolderToRequestOpenSet(int32_t id) {
    if (!IsFolderOpenInRequest(id)) RequestSet().push_back(id);
}

void RemoveFolderFromRequestOpenSet(int32_t id) {
    std::vector<int32_t>& ids = RequestSet();
    // Every copy of the identifier goes, not just the first, and the rest keep their order.
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

void ClearRequestOpenSet() { RequestSet().clear(); }

// ---- the iterator ----

HDBFolderIterator::HDBFolderIterator(HDBFolder* folder) {
    // The identifiers are gathered and the rights tested once, here, so later changes to the tree
    // do not alter the sequence. An unreadable folder hides its whole branch, and the starting
    // folder comes first if it is readable.
    WalkBranch(folder, [this](HDBFolder* each) {
        if (!CanRead(each)) return false;
        m_ids.push_back(each->GetID());
        return true;
    });
}

HObject* HDBFolderIterator::Next() {
    if (m_position >= m_ids.size()) return nullptr;
    // Folders are loaded only when reached. One that was deleted after the gathering raises
    // kObjectMissing through GetFolder, so null means the end and nothing else.
    return GetFolder(static_cast<int32_t>(m_ids[m_position++]));
}
