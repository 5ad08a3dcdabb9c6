// Uploads kept as drafts between two requests: the checks of an upload and of a draft key that
// every import page shares, and uploaded library store files.
#include "pages/uploaded_store.h"

#include <strings.h>

#include "model/library_store.h"
#include "objstore/object.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/multipart.h"
#include "server/request.h"
#include "server/store_open.h"
#include "tktools/exceptions.h"

// Three cases share the one "cut short" error: no part named "File", a part without a temporary
// file, and a part whose name is empty. The reference answered points into the request's own
// upload list, so it must not be kept beyond the request.
HFileItem& RequireUploadedFile(HDBSystem& system, const char* extension, HErrorCode wrongExtension) {
    HFileItem* upload = system.GetRequest().GetUploads().FindByName("File");
    if (upload == nullptr || upload->m_tempPath.empty() || upload->m_value.IsEmpty())
        throw HServerException(HErrorCode::kUploadCutShort);
    const std::string name = upload->m_value.AsString();
    // The last dot decides: "a.b.qel" is tested as "qel", while a name without a dot is refused
    // before the comparison could read past its end.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || ::strcasecmp(name.c_str() + dot + 1, extension) != 0)
        throw HServerException(wrongExtension);
    return *upload;
}

std::string RequireOwnDraftKey(HDBSystem& system, const std::string& key) {
    // The text's form is tested before a DraftKey is built from it. Both refusals raise the same
    // error, so the answer does not tell a malformed key from somebody else's.
    if (key.empty() || !IsValidDraftKeyText(key)) throw HServerException(HErrorCode::kInvalidArgument);
    if (!DraftKey(system.GetDrafts().GetDraftContext(), key.c_str()).IsOwnedByRequest())
        throw HServerException(HErrorCode::kInvalidArgument);
    return key;
}

std::string TakeUploadedStoreFile(HDBSystem& system) {
    HFileItem* upload = &RequireUploadedFile(system, "qel", HErrorCode::kUploadNotQel);
    DraftKey key(system.GetDrafts().GetDraftContext(), nullptr);
    std::string path;
    // The order matters: the move needs the path and the folders, and the first step that fails
    // stops the rest.
    if (!key.GetFilePath(path) || !key.EnsureFolders() || !upload->MoveTo(path))
        throw HServerException(HErrorCode::kInvalidArgument);
    // Noted only once the file is in place. The conversion then works on the moved file, and its
    // errors leave before a key is answered.
    key.RememberForGuest();
    ConvertStoreFile(path.c_str());
    return key.GetKeyText();
}

std::string UploadedStoreDraftPath(HDBSystem& system, const std::string& key) {
    std::string path;
    DraftKey draft(system.GetDrafts().GetDraftContext(), RequireOwnDraftKey(system, key).c_str());
    if (!draft.GetFilePath(path)) throw HServerException(HErrorCode::kInvalidArgument);
    // Only queued here, so the caller can still read the file at the path answered. Call this in
    // the request that uses the draft up, not just to look at it.
    system.GetStores().QueueStoreFileRemoval(path, true);
    return path;
}

namespace {
// The lenient counterpart of RequireOwnDraftKey: a key that is empty or not the request's own
// gives null instead of an error, so both callers treat it as nothing noted.
HObject* OwnFormDraft(HDBSystem& system, const std::string& key) {
    if (key.empty()) return nullptr;
    HDraftsArea& drafts = system.GetDrafts();
    if (!DraftKey(drafts.GetDraftContext(), key.c_str()).IsOwnedByRequest()) return nullptr;
    return drafts.GetDraftObject(key.c_str());
}
}  // namespace

int32_t FormMadeNumber(HDBSystem& system, const std::string& key, const char* name) {
    HObject* draft = OwnFormDraft(system, key);
    return draft != nullptr ? draft->GetProperty(name).AsInt() : 0;
}

void NoteFormMade(HDBSystem& system, const std::string& key, const char* name, int32_t number) {
    // A number of 0 or less is dropped before the draft is even fetched, because 0 is what
    // FormMadeNumber answers for "nothing made".
    if (HObject* draft = number > 0 ? OwnFormDraft(system, key) : nullptr) draft->SetProperty(name, LongValue(number));
}
