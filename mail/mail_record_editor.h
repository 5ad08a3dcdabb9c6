// The record editor of the mail import: one new record per received mail, its mapped fields
// filled from the mail (headers, the date, the text body, the first attachment, the mail itself)
// whatever the importing user may write, every other field as the record editor's value editors
// leave it without input (a batch editor: no form view, session, notification or log line per
// record; the import notifies once for its batch).
// Attachments and the mail copy are written into temporary files at once and moved to the
// record's attachment path by the request's file actions after the commit, so a request that
// fails leaves nothing at a future record's path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/record_editor.h"
#include "records/value_editor.h"
#include "tktools/cfxstring.h"

class HDBMailData;
class HDBMailRecordConf;

// A value editor whose input is the current mail. It only adds: update, reuse and delete do
// nothing, and without a mail value the field stays empty (no default).
class HDBMailRecordValueEditor : public HDBRecordValueEditor {
public:
    using HDBRecordValueEditor::HDBRecordValueEditor;

    // The value from the mail whatever the field's write access, then the field's index entry.
    void Apply(HRecord* record, int32_t onForm) override;
    int32_t Update(HRecord*, int32_t) override { return 0; }
    void Reuse(HRecord*, HRecord*, int32_t) override {}
    void Delete(HRecord*) override {}
    void SetDefault(HRecord*) override {}

    // The mail the next Apply reads (not owned; null: nothing is filled).
    void SetMail(HDBMailData* mail) { m_mail = mail; }

protected:
    // The record's attachment path in this field, its folder made ("tva/file/DB/<library>/<fid>");
    // empty when the folder cannot be made.
    std::string PrepareAttachmentPath(HRecord* record);
    // Whether the field's allowed extensions take the name; a refusal (13716) is false, every
    // other error raises.
    bool AllowsFileName(const char* name);
    // The file, already written at temporary, becomes the record's file at the commit.
    void QueueMove(const std::string& temporary, const std::string& target);
    // A new empty temporary file in the program's "tva/tmp"; empty when none can be made.
    static std::string CreateTemporaryFile();

    HDBMailData* m_mail = nullptr;
};

// String or Text: one decoded header, CR LF made LF; a missing or empty header leaves it empty.
class HDBMailRecordHeaderValueEditor : public HDBMailRecordValueEditor {
public:
    HDBMailRecordHeaderValueEditor(HDBField* field, const char* header);
    void SetFromInput(HRecord* record) override;

private:
    HString m_header;
};

// DateTime: the "Date" header when it parses into a valid date and time.
class HDBMailRecordDateValueEditor : public HDBMailRecordValueEditor {
public:
    using HDBMailRecordValueEditor::HDBMailRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// Text: the first plain-text body, CR LF made LF.
class HDBMailRecordContentValueEditor : public HDBMailRecordValueEditor {
public:
    using HDBMailRecordValueEditor::HDBMailRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

// File: the first top-level part (or the mail itself when it has none and is not text/plain)
// with a file name the field's extensions allow and a body that is not empty; the value is the
// name with blanks as '_'.
class HDBMailRecordFileValueEditor : public HDBMailRecordValueEditor {
public:
    using HDBMailRecordValueEditor::HDBMailRecordValueEditor;
    void SetFromInput(HRecord* record) override;

private:
    bool SaveAttachment(HRecord* record, HDBMailData* node, const std::string& target);
};

// File: a copy of the stored mail file, named "mail<record number>.txt", when the field's
// extensions allow "mail.txt".
class HDBMailRecordSourceValueEditor : public HDBMailRecordValueEditor {
public:
    using HDBMailRecordValueEditor::HDBMailRecordValueEditor;
    void SetFromInput(HRecord* record) override;
};

class HDBMailRecordEditor : public HDBBatchRecordEditor {
public:
    // Opens the library's store for writing and makes one value editor per field of its
    // "Fields" list, by the settings' mapping. The settings must outlive the editor. Raises
    // what opening the library raises (501, 401, 102). The editor must not be used once the
    // library's store was released (a notification send commits and releases it).
    HDBMailRecordEditor(int32_t library, HDBMailRecordConf* conf);
    ~HDBMailRecordEditor() override;

    // String, Text, DateTime and File fields: the mail editor of the field first; then the other
    // editors; else a new null editor, kept.
    HDBRecordValueEditor* CreateValueEditor(HDBField* field) override;

    // One new record from the mail (not kept after the call); its number. Raises what
    // AddRecord raises.
    virtual int32_t AddRecordFromMail(HDBMailData* mail);

private:
    void AddEditorsFor(HDBField* field);

    HDBMailRecordConf* m_conf;
    std::vector<std::unique_ptr<HDBMailRecordValueEditor>> m_mailEditors;
    std::vector<std::unique_ptr<HDBRecordValueEditor>> m_otherEditors;
};
