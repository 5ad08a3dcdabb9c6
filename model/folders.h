// The folder tree of the library list: folders with names unique per parent, rights passed
// down to sub-folders, the open folders of a user (in his profile) or of a guest (in the
// "DBFolder" cookie, through the request), the ranked listing that templates iterate, the path
// texts, and the iterator over the readable folders of a branch. A stored cycle of parent links
// never makes a walk run for ever: every walk up or down stops at a folder it has seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objstore/class_registry.h"
#include "objstore/dispatch.h"
#include "objstore/target.h"
#include "tktools/collection.h"

class HDBBaseAccess;
class HProperties;

class HDBFolder : public HTarget, public HCollection, public HIterator {
public:
    static constexpr const char* kClassTag = "DBFolder";
    explicit HDBFolder(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }
    void* QueryKind(int32_t kind) override;

    const HValue& GetProperty(const char* name) override;
    // "Rank" and "IsOpen" live in memory only, whichever form the value comes in.
    void SetProperty(const char* name, const HValue& value) override;
    void SetProperty(const char* name, int32_t value) override;
    using HTarget::SetProperty;
    const HValue& Call(const char* name, HArgs& args) override { return HValue::Empty(); }

    // The listing: sub-folders in relation order, each open one followed by its own listing
    // while the rank allows (ranks stop at 11).
    HIterator* GetIterator() override;
    bool HasMore() override;
    HObject* Next() override;
    int32_t GetCount() override;
    bool IsEmpty() override { return GetCount() == 0; }

    int32_t GetRank() const { return m_rank; }
    void SetRank(int32_t rank) { m_rank = rank < 1 ? 0 : rank; }
    // -1: no override; else 0 or 1.
    void SetOpenOverride(int32_t open) { m_openOverride = open; }
    // The override when set; else 0 when not readable; else whether the folder is open for the
    // request's user (his open list, or the guest's cookie set).
    int32_t IsOpen();
    // Unless it has an "Access" that is not in force or denies full rights.
    bool IsReadable();
    // The parent folder, or null (root, or a parent that is not a folder).
    HDBFolder* GetParentFolder();
    // The ids of the sub-folders, in relation order.
    std::vector<uint32_t> GetSubFolderIds();

protected:
    ~HDBFolder() override = default;

private:
    struct Frame {
        std::vector<uint32_t> ids;
        size_t position;
        int32_t rank;
    };
    // The chain from the outermost ancestor below the root down to this folder (the root
    // alone for the root).
    std::vector<HDBFolder*> PathChain();
    const HValue& RankProperty() { return m_answer(m_rank); }
    const HValue& IsOpenProperty() { return m_answer(IsOpen()); }
    const HValue& PathProperty();
    const HValue& TopicPathProperty();
    const HValue& DenyReadProperty() { return m_answer(IsReadable() ? 0 : 1); }
    void DropExhaustedFrames();

    int32_t m_rank = 0;
    int32_t m_openOverride = -1;
    std::vector<Frame> m_frames;
    HAnswer m_answer;
};

struct HDBFolderRegistrars {
    HObjectRegister<HDBFolder> folder;
};

// The root folder (the DB root's relation "Root"), created when missing.
HDBFolder* GetRootFolder();
// The folder of the DB root's "Folders"; HServerException kObjectMissing when absent.
HDBFolder* GetFolder(int32_t id);
// A sub-folder of parentId (0: the root). Raises kNameEmpty for a blank name, kNameTaken when a
// sub-folder or library of the parent has it, kObjectMissing for an unknown parent. The parent's
// rights are copied onto it.
HDBFolder* CreateFolder(int32_t parentId, const char* name, const char* memo, const char* memoHtml);
// Renames and moves a folder (not the root: id 0 or the root's) and sets every folder's memo.
void UpdateFolder(int32_t id, int32_t parentId, const char* name, const char* memo, const char* memoHtml);
// Removes an empty folder: kFolderNotEmpty while it holds folders or libraries.
void DeleteFolder(int32_t id);
// 1 when moved; 0 when it has no parent or already lies there. Refuses (kInvalidArgument) a
// move under itself or under a folder below it, and (kFolderMoveDenied) into a folder whose
// rights are not in force or deny full rights, before anything changes; kNameTaken on a clash.
int32_t MoveFolder(HDBFolder* folder, int32_t parentId);

// The folder's "Access" set from the values and copied onto every folder below it.
void SetFolderAccessFromParams(HDBFolder* folder, HProperties& values);
// The rights of source (masks "All", "User", "Guest" and the entries, not "Creator") onto the
// folder and every folder below it, each stamped.
void CopyFolderAccessDown(HDBFolder* folder, HDBBaseAccess* source);
// "Access" removed from the folder and every folder below it.
void RemoveFolderAccess(HDBFolder* folder);

// The logged-in user's "OpenFolders" (made when missing); null for a guest. Every operation
// below takes it, or null for the guest's set of the request.
HVector* GetOpenFolders();
void MarkFolderOpen(HVector* open, int32_t id);
// Closes id; answers the folder to show next: "t" unchanged; shown while all its ancestors stay
// open; else the closed folder's id. kObjectMissing for an unknown shown folder.
HValue CloseFolder(HVector* open, int32_t id, const HValue& shown);
void ClearOpenFolders(HVector* open);
// Opens every usable folder that has sub-folders.
void OpenAllFolders(HVector* open);
void MarkAncestorsOpen(HVector* open, HDBFolder* folder);
int32_t AreFolderAncestorsOpen(HVector* open, HDBFolder* folder);

// The guests' cookie: ids separated by ':', pieces that are not numbers read as 0, empty pieces
// skipped. Format: "%d" then ":%d" per further id; an empty set is an empty text.
std::vector<int32_t> ParseOpenFolderCookie(const char* text);
std::string FormatOpenFolderCookie(const std::vector<int32_t>& ids);
// Reads the cookie into the request's set, once per request (the request's door to the model,
// model/library_services.h, reads it).
void LoadOpenFolderCookie();
// Writes the request's set to the cookie through that door (a session cookie without path or
// domain; an empty set removes it).
void SaveOpenFolderCookie();
bool IsFolderOpenInRequest(int32_t id);
void AddFolderToRequestOpenSet(int32_t id);
void RemoveFolderFromRequestOpenSet(int32_t id);
void ClearRequestOpenSet();

// The readable folders of a branch, depth first, each before its sub-folders; a folder that
// may not be read is left out with everything below it.
class HDBFolderIterator : public HIterator {
public:
    explicit HDBFolderIterator(HDBFolder* folder);
    bool HasMore() override { return m_position < m_ids.size(); }
    // The next folder, fetched from the DB root's "Folders" (kObjectMissing when it vanished);
    // null when none remain.
    HObject* Next() override;

private:
    std::vector<uint32_t> m_ids;
    size_t m_position = 0;
};
