// Uploaded library store files kept as drafts between two requests.
#include "pages/uploaded_store.h"

#include <strings.h>

#include "model/library_store.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "server/drafts_area.h"
#include "server/multipart.h"
#include "server/request.h"
#include "server/store_open.h"
#include "tktools/exceptions.h"

namespace {

// The text after the last '.' of the uploaded file's name is "qel", letter case ignored.
bool HasQelExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && ::strcasecmp(name.c_str() + dot + 1, "qel") == 0;
}

}  // namespace

std::string TakeUploadedStoreFile(HDBSystem& system) {
    HFileItem* upload = system.GetRequest().GetUploads().FindByName("File");
    // A form sent without a file chosen carries an empty name.
    if (upload == nullptr || upload->m_tempPath.empty() || upload->m_value.IsEmpty())
        throw HServerException(HErrorCode::kUploadCutShort);
    if (!HasQelExtension(upload->m_value.AsString())) throw HServerException(HErrorCode::kUploadNotQel);
    DraftKey key(system.GetDrafts().GetDraftContext(), nullptr);
    std::string path;
    if (!key.GetFilePath(path) || !key.EnsureFolders() || !upload->MoveTo(path))
        throw HServerException(HErrorCode::kInvalidArgument);
    key.RememberForGuest();
    ConvertStoreFile(path.c_str());
    return key.GetKeyText();
}

std::string UploadedStoreDraftPath(HDBSystem& system, const std::string& key) {
    std::string path;
    if (key.empty() || !IsValidDraftKeyText(key)) throw HServerException(HErrorCode::kInvalidArgument);
    // Another user's key (or another guest session's) must not reach his upload.
    DraftKey draft(system.GetDrafts().GetDraftContext(), key.c_str());
    if (!draft.IsOwnedByRequest() || !draft.GetFilePath(path)) throw HServerException(HErrorCode::kInvalidArgument);
    system.GetStores().QueueStoreFileRemoval(path, true);
    return path;
}
