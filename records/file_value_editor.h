// The File value editor: a record form's upload, delete request, kept name or draft file turned
// into the record's value (the file's name) and into file actions queued with the request,
// which run only after the stores are committed. The attachment itself lives at
// "tva/file/DB/<library>/<field id>/<record number>", a path made of the three numbers alone.
#pragma once

#include <cstdint>
#include <string>

#include "records/value_editor.h"
#include "tktools/cfxstring.h"

class HFileItem;

class HDBRecordFileValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;

    // Index removal, then the attachment's deletion queued.
    void Delete(HRecord* record) override;
    // Upload, else draft (no delete asked), else nothing (10204 when required).
    void SetFromInputOnAdd(HRecord* record) override;
    // Upload, else draft (no delete asked), else a kept name keeps the file (no delete asked),
    // else the file is removed (10204 after, when required).
    void SetFromInputOnUpdate(HRecord* record) override;
    // Upload, else draft (no delete asked), else with a kept name and "NotReuse" empty the
    // source's file and name, else nothing (10204 when required).
    void SetFromInputOnReuse(HRecord* record, HRecord* source) override;
    void SetFromInput(HRecord*) override {}
    // The source's name and, when its file exists, a copy of the file queued.
    void CopyValue(HRecord* record, HRecord* source) override;
    void SetDefault(HRecord*) override {}
    // The base's test, or 1 whenever an upload is present (the same name may bring new bytes).
    int32_t HasChanged(HRecord* record) override;

    // The request's upload for the field, or null.
    virtual HFileItem* GetUploadItem() = 0;
    virtual int32_t IsDeleteRequested() = 0;
    virtual int32_t HasFileName() = 0;
    virtual int32_t HasDraftFile() = 0;
    // 1 with the kept name in out when one is given, else 0.
    virtual int32_t GetFileName(HString& out) = 0;
    // 1 with the path of the field's draft file in out when the form names a draft, else 0
    // with out empty. The file need not exist.
    virtual int32_t GetDraftFilePath(std::string& out) = 0;

    // The upload's name checked (10201: empty, "." or "..", or a byte below 0x20 or 0x7F) and
    // its extension (13716); its write queued (201); the record's value := the name.
    void StoreUpload(HRecord* record, HFileItem* upload);
    // With a kept name and a draft path: the name checked as an upload's (10201, 13716), the
    // copy from the draft queued (10302 for a missing draft, 202), the value := the name.
    void StoreDraftFile(HRecord* record);
    // The attachment's deletion queued and the record's value removed.
    void RemoveFile(HRecord* record);

    // The attachment path of the record's file in this field: the library of the store that
    // holds the record (kObjectMissing when none), the field id and the record's "RNumber".
    std::string GetAttachmentPath(HRecord* record);

private:
    // Raises 10201 or 13716 for a name the record cannot keep.
    void CheckFileName(const char* name);
    // 10204 for a required field.
    void RequireNoFile();
};

// Reads the record form: the upload part named by the field id, "<fid>_Delete", "<fid>_Name",
// and the draft file named by "SSID" and "DFKey".
class HDBTolvaRecordFileValueEditor : public HDBRecordFileValueEditor {
public:
    HDBTolvaRecordFileValueEditor(HDBField* field, HRequest& request);
    HFileItem* GetUploadItem() override;
    int32_t IsDeleteRequested() override;
    int32_t HasFileName() override;
    int32_t HasDraftFile() override;
    int32_t GetFileName(HString& out) override;
    // "<slot folder>/<SSID>.files/<DFKey>-<fid>". "DFKey" must have the shape the record page
    // makes (digits, "-", digits): any other text names no draft, so that it cannot lead the
    // path elsewhere.
    int32_t GetDraftFilePath(std::string& out) override;

private:
    HRequest& m_request;
};

// Whether the text is a draft file key as the record page makes it: digits, "-", digits.
bool IsDraftFileKeyText(const char* text);
// Whether an upload's name may be kept: not empty, not "." or "..", no byte below 0x20 or 0x7F.
bool IsKeepableFileName(const char* name);
