// The File value editor: decisions from the form, names checked, file actions queued.
#include "records/file_value_editor.h"

#include <cstring>

#include "model/fields.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"
#include "server/drafts.h"
#include "server/file_actions.h"
#include "server/multipart.h"
#include "server/request.h"
#include "tktools/cfxfile.h"
#include "tktools/exceptions.h"

namespace {

HFileQueues& Queues() { return HDBLibraryServices::Require().GetFileActions(); }

}  // namespace

// Accepts "12-34" and refuses null, "12", "-34", "12-" and "1-2-3": strchr finds the first dash,
// and a second one fails the digit test. GetDraftFilePath relies on this to keep slashes and dots
// from the key out of the path.
bool IsDraftFileKeyText(const char* text) {
    const char* dash = text != nullptr ? std::strchr(text, '-') : nullptr;
    if (dash == nullptr || dash == text || dash[1] == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (p != dash && (*p < '0' || *p > '9')) return false;
    return true;
}

bool IsKeepableFileName(const char* name) {
    if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // Bytes are read as unsigned because, where char is signed, the high bytes of multi-byte text
    // would be negative and count as below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    return true;
}

std::string HDBRecordFileValueEditor::GetAttachmentPath(HRecord* record) {
    return RecordAttachmentPath(record, GetFieldId());
}

void HDBRecordFileValueEditor::CheckFileName(const char* name) {
    if (!IsKeepableFileName(name)) throw HServerException(HErrorCode::kUploadNameInvalid);
    m_field->CheckFileExtension(name);
}

void HDBRecordFileValueEditor::RequireNoFile() {
    if (m_field->IsNecessary()) throw HServerException(HErrorCode::kNameEmpty);
}

void HDBRecordFileValueEditor::StoreUpload(HRecord* record, HFileItem* upload) {
    const HString name(upload->m_value.IsEmpty() ? "" : upload->m_value.AsString());
    // Checked before anything is queued or stored, so a refused name leaves neither a file action
    // nor a changed value. A missing name becomes "" and is refused here too.
    CheckFileName(name.GetText());
    Queues().AddFileWriteAction(upload, GetAttachmentPath(record));
    record->SetValue(GetFieldId(), TextValue(name.GetText()));
}

void HDBRecordFileValueEditor::StoreDraftFile(HRecord* record) {
    HString name;
    std::string draft;
    // Without a name or a draft path nothing happens and no error is raised; the SetFromInput
    // methods call this only after HasDraftFile has confirmed both.
    if (!GetFileName(name) || !GetDraftFilePath(draft)) return;
    CheckFileName(name.GetText());
    Queues().AddFileCopyAction(draft, GetAttachmentPath(record));
    record->SetValue(GetFieldId(), TextValue(name.GetText()));
}

void HDBRecordFileValueEditor::RemoveFile(HRecord* record) {
    Queues().AddFileDeleteAction(GetAttachmentPath(record));
    record->RemoveValue(GetFieldId());
}

void HDBRecordFileValueEditor::Delete(HRecord* record) {
    HDBRecordValueEditor::Delete(record);
    Queues().AddFileDeleteAction(GetAttachmentPath(record));
}

void HDBRecordFileValueEditor::SetFromInputOnAdd(HRecord* record) {
    // An upload is tested first and so wins over a delete request sent in the same form. The
    // delete request only rules out the draft.
    if (HFileItem* upload = GetUploadItem()) {
        StoreUpload(record, upload);
    } else if (!IsDeleteRequested() && HasDraftFile()) {
        StoreDraftFile(record);
    } else {
        RequireNoFile();
    }
}

void HDBRecordFileValueEditor::SetFromInputOnUpdate(HRecord* record) {
    if (HFileItem* upload = GetUploadItem()) {
        StoreUpload(record, upload);
    } else if (!IsDeleteRequested() && HasDraftFile()) {
        StoreDraftFile(record);
    } else if (!IsDeleteRequested() && HasFileName()) {
        // The form shows the file that stays: nothing changes.
    } else {
        // Reached by a delete request, and also by a form that brings no upload, no usable draft
        // and no name.
        RemoveFile(record);
        RequireNoFile();
    }
}

void HDBRecordFileValueEditor::SetFromInputOnReuse(HRecord* record, HRecord* source) {
    if (HFileItem* upload = GetUploadItem()) {
        StoreUpload(record, upload);
    } else if (!IsDeleteRequested() && HasDraftFile()) {
        // Reuse differs from add in the branch after this one: the source's file is taken over
        // only if the form still names it and the field has no "NotReuse".
        StoreDraftFile(record);
    } else if (!IsDeleteRequested() && HasFileName() && m_field->GetProperty("NotReuse").IsEmpty()) {
        CopyValue(record, source);
    } else {
        RequireNoFile();
    }
}

void HDBRecordFileValueEditor::CopyValue(HRecord* record, HRecord* source) {
    const HValue& name = source->GetValue(GetFieldId());
    if (name.IsEmpty()) return;
    // The name is copied even when the source's attachment does not exist; only the file copy
    // depends on it. An empty source value leaves the record untouched.
    if (AttachmentExists(source, GetFieldId())) QueueAttachmentCopy(record, source, GetFieldId());
    record->SetValue(GetFieldId(), name);
}

int32_t HDBRecordFileValueEditor::HasChanged(HRecord* record) {
    // The conditional applies to the whole "or", so either test alone gives 1.
    return HDBRecordValueEditor::HasChanged(record) || GetUploadItem() != nullptr ? 1 : 0;
}

// ---- The record form's input

HDBTolvaRecordFileValueEditor::HDBTolvaRecordFileValueEditor(HDBField* field, HRequest& request)
    : HDBRecordFileValueEditor(field), m_request(request) {}

HFileItem* HDBTolvaRecordFileValueEditor::GetUploadItem() { return m_request.GetUploads().GetFileByIndex(GetFieldId()); }

int32_t HDBTolvaRecordFileValueEditor::IsDeleteRequested() {
    // Any non-empty argument counts as a request, whatever its text.
    return m_request.GetArgs().GetFieldArg(GetFieldId(), "Delete").IsEmpty() ? 0 : 1;
}

int32_t HDBTolvaRecordFileValueEditor::HasFileName() {
    HString name;
    return GetFileName(name);
}

int32_t HDBTolvaRecordFileValueEditor::HasDraftFile() {
    std::string path;
    // Stricter than GetDraftFilePath, which accepts a path with no file behind it. On an update, a
    // form naming a vanished draft therefore falls through to the kept-name branch.
    return HasFileName() && GetDraftFilePath(path) && FileExists(path.c_str()) ? 1 : 0;
}

int32_t HDBTolvaRecordFileValueEditor::GetFileName(HString& out) {
    const HValue& name = m_request.GetArgs().GetFieldArg(GetFieldId(), "Name");
    // Written in both cases, so a caller's earlier text never survives a result of 0.
    out = name.IsEmpty() ? "" : name.AsString();
    return out.IsEmpty() ? 0 : 1;
}

int32_t HDBTolvaRecordFileValueEditor::GetDraftFilePath(std::string& out) {
    out.clear();
    HCGIArgs& args = m_request.GetArgs();
    const HValue* ssid = args.FindValue("SSID");
    const HValue* dfkey = args.FindValue("DFKey");
    const std::string session = ssid != nullptr && !ssid->IsEmpty() ? ssid->AsString() : "";
    const std::string key = dfkey != nullptr && !dfkey->IsEmpty() ? dfkey->AsString() : "";
    // The key becomes part of a path below, so its shape is tested before anything is built from
    // it. A missing "DFKey" is "" here and ends as no draft.
    if (!IsDraftFileKeyText(key.c_str())) return 0;
    DraftKey draftKey(HDBLibraryServices::Require().GetDraftContext(), session.c_str());
    std::string slot;
    // Another user's key would copy his upload into this user's record.
    if (!draftKey.IsOwnedByRequest() || !draftKey.GetSlotFolder(slot)) return 0;
    // For session "abc", key "12-34" and field 7 this gives the slot folder followed by
    // "/abc.files/12-34-7"; the field id at the end keeps the drafts of several file fields apart.
    out = slot + "/" + session + ".files/" + key + "-" + std::to_string(GetFieldId());
    return 1;
}
