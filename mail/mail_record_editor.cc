// The mail record editor and its five value editors.
#include "mail/mail_record_editor.h"

#include <new>

#include "mail/mail_record_conf.h"
#include "mail/received_mail.h"
#include "model/fields.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/records.h"
#include "objstore/record.h"
#include "query/calculators.h"
#include "records/value_editors.h"
#include "server/db_system.h"
#include "tktools/cfxfile.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

// The text as a record keeps it: every CR LF made LF.
HValue TextWithLineFeeds(HString text) {
    // Only the pair is replaced: "a\r\nb" becomes "a\nb", while a CR or LF standing alone stays as
    // it is. The text is taken by value, so the caller's string does not change.
    text.Replace("\r\n", "\n");
    HValue value;
    value.SetString(text);
    return value;
}

bool IsTextField(HDBField* field) {
    const FieldType type = field->GetType();
    return type == FieldType::kString || type == FieldType::kText;
}

// The nothrow form of new answers null when memory runs out, and that becomes the tools' own
// kNoMemory exception instead of std::bad_alloc. Exceptions from the editor's constructor still
// pass through.
template <class Editor, class... Args>
std::unique_ptr<Editor> MakeEditor(Args&&... args) {
    std::unique_ptr<Editor> editor(new (std::nothrow) Editor(std::forward<Args>(args)...));
    if (!editor) throw HToolsException(HToolsCode::kNoMemory);
    return editor;
}

}  // namespace

// ---- The value editors

void HDBMailRecordValueEditor::Apply(HRecord* record, int32_t) {
    // The value goes in before the index entry, which is made from the record as it then stands.
    // The entry is requested even when the mail gave no value.
    SetFromInputOnAdd(record);
    m_field->AddIndexEntry(record);
}

std::string HDBMailRecordValueEditor::PrepareAttachmentPath(HRecord* record) {
    const std::string path = RecordAttachmentPath(record, GetFieldId());
    HString folder;
    // MakeDirectory runs only once GetDirectoryName has filled in the folder. Callers take the
    // empty result as a reason to stop before they create a temporary file.
    if (!GetDirectoryName(path.c_str(), folder) || !MakeDirectory(folder.GetText(), 1)) return std::string();
    return path;
}

bool HDBMailRecordValueEditor::AllowsFileName(const char* name) {
    try {
        m_field->CheckFileExtension(name);
    } catch (const HServerException& refused) {
        // The field reports a refused name by throwing, so only this one code is turned into an
        // answer. The bare throw passes every other server error on unchanged.
        if (refused.GetCode() != ToInt(HErrorCode::kNotImageFileName)) throw;
        return false;
    }
    return true;
}

void HDBMailRecordValueEditor::QueueMove(const std::string& temporary, const std::string& target) {
    // Nothing is moved yet, so the temporary file must stay in place after this call. The callers
    // delete it only where writing it failed, before they get here.
    HDBLibraryServices::Require().GetFileActions().AddFileMoveAction(temporary, target);
}

std::string HDBMailRecordValueEditor::CreateTemporaryFile() {
    HDBLibraryServices& services = HDBLibraryServices::Require();
    // Without a system object no file is attempted. The callers treat the empty path as "no value"
    // and leave the field alone; they raise no error.
    if (services.GetSystemObject() == nullptr) return std::string();
    const std::string folder = services.GetProgramDirectory() + "tva/tmp";
    HTempFile file;
    HFileException status;
    if (!file.Open(folder.c_str(), 0, &status)) return std::string();
    const std::string path = file.GetPath().GetText();
    // The file is closed because the callers write to it by name, through SaveBody or CopyFileTo.
    // Its path was copied out beforehand.
    file.Close();
    return path;
}

HDBMailRecordHeaderValueEditor::HDBMailRecordHeaderValueEditor(HDBField* field, const char* header)
    : HDBMailRecordValueEditor(field), m_header(header != nullptr ? header : "") {}

void HDBMailRecordHeaderValueEditor::SetFromInput(HRecord* record) {
    if (m_mail == nullptr || !IsTextField(m_field)) return;
    HString text;
    // Returning before SetValue leaves the field untouched instead of storing an empty string in
    // it.
    if (m_mail->GetHeader(m_header.GetText(), text) == nullptr || text.IsEmpty()) return;
    record->SetValue(GetFieldId(), TextWithLineFeeds(text));
}

void HDBMailRecordDateValueEditor::SetFromInput(HRecord* record) {
    if (m_mail == nullptr || m_field->GetType() != FieldType::kDateTime) return;
    HDateTime when = kEmptyDateTime;
    // The result of GetDate is not looked at. The variable starts as the empty date and time, so a
    // date that was never filled in is stopped by the tests below.
    m_mail->GetDate(when);
    if (!when.date.IsSet() || !when.date.IsMonthValid() || !when.date.IsValid() || !when.time.IsValid()) return;
    HValue value;
    value.SetDateTime(when);
    record->SetValue(GetFieldId(), value);
}

void HDBMailRecordContentValueEditor::SetFromInput(HRecord* record) {
    // AddEditorsFor also gives this editor to a String field mapped as the content; this test
    // leaves such a field empty.
    if (m_mail == nullptr || m_field->GetType() != FieldType::kText) return;
    HString text;
    if (m_mail->GetContent(text) == nullptr || text.IsEmpty()) return;
    record->SetValue(GetFieldId(), TextWithLineFeeds(text));
}

void HDBMailRecordFileValueEditor::SetFromInput(HRecord* record) {
    if (m_mail == nullptr || m_field->GetType() != FieldType::kFile) return;
    // The path depends on the record and field, not on the part, so it is prepared once for all
    // candidates. The folder may therefore exist even when no attachment is found.
    const std::string target = PrepareAttachmentPath(record);
    if (target.empty()) return;
    const int32_t count = m_mail->GetPartCount();
    if (count > 0) {
        // The first part that saves ends the search, since the field holds one file. With a
        // nameless text part, then a name the field refuses, then an allowed "b.pdf", the first
        // two answer false and the third is kept.
        for (int32_t i = 0; i < count; ++i)
            if (SaveAttachment(record, m_mail->GetPart(i), target)) return;
    } else if (m_mail->GetType().CompareNoCase("text") != 0 || m_mail->GetSubtype().CompareNoCase("plain") != 0) {
        SaveAttachment(record, m_mail, target);
    }
}

// False means that this node gave no file and the caller may try the next one. The name is tested
// before the temporary file is made, so a refused part leaves nothing on disk.
bool HDBMailRecordFileValueEditor::SaveAttachment(HRecord* record, HDBMailData* node, const std::string& target) {
    const HString* name = node != nullptr ? node->GetFileName() : nullptr;
    if (name == nullptr || !AllowsFileName(name->GetText())) return false;
    const std::string temporary = CreateTemporaryFile();
    if (temporary.empty()) return false;
    if (!node->SaveBody(temporary.c_str())) {
        RemoveFile(temporary.c_str());
        return false;
    }
    // From here the file belongs to the queued move. The record stores only the name, while the
    // content goes to the target path.
    QueueMove(temporary, target);
    record->SetValue(GetFieldId(), TextValue(name->GetText()));
    return true;
}

void HDBMailRecordSourceValueEditor::SetFromInput(HRecord* record) {
    // "mail.txt" stands in for the final name, which has the same extension, so the field can
    // refuse before any file work is done.
    if (m_mail == nullptr || m_field->GetType() != FieldType::kFile || !AllowsFileName("mail.txt")) return;
    const HString& source = m_mail->GetPath();
    if (source.IsEmpty() || !FileExists(source.GetText())) return;
    const std::string target = PrepareAttachmentPath(record);
    if (target.empty()) return;
    const std::string temporary = CreateTemporaryFile();
    if (temporary.empty()) return;
    // The copy goes over the empty file that CreateTemporaryFile left. If it fails, that file is
    // deleted here because no move has been queued for it.
    if (!CopyFileTo(source.GetText(), temporary.c_str(), 0)) {
        RemoveFile(temporary.c_str());
        return;
    }
    QueueMove(temporary, target);
    HString name;
    // The record must already have its number when this runs; number 42 gives "mail42.txt".
    name.Format("mail%d.txt", record->GetProperty("RNumber").AsInt());
    record->SetValue(GetFieldId(), TextValue(name.GetText()));
}

// ---- The record editor

HDBMailRecordEditor::HDBMailRecordEditor(int32_t library, HDBMailRecordConf* conf)
    : HDBBatchRecordEditor(library), m_conf(conf) {
    // The base class is constructed first, which makes GetInner usable here, and m_conf is already
    // set because AddEditorsFor reads the mapping from it.
    for (HDBField* field : ListFields(GetInner())) AddEditorsFor(field);
}

HDBMailRecordEditor::~HDBMailRecordEditor() = default;

// Puts one editor for the field into one of two lists. Mail editors are kept apart because
// AddRecordFromMail has to hand them the mail, and the other editors have no SetMail.
void HDBMailRecordEditor::AddEditorsFor(HDBField* field) {
    const int32_t fid = static_cast<int32_t>(field->GetID());
    std::unique_ptr<HDBMailRecordValueEditor> mail;
    std::unique_ptr<HDBRecordValueEditor> other;
    switch (field->GetType()) {
    case FieldType::kString:
    case FieldType::kText:
        // The first match wins, so a field mapped as both content and subject receives the
        // content. A field that matches nothing here ends up with the null editor.
        if (fid == m_conf->GetContentFieldID()) {
            mail = MakeEditor<HDBMailRecordContentValueEditor>(field);
        } else if (fid == m_conf->GetFromFieldID()) {
            mail = MakeEditor<HDBMailRecordHeaderValueEditor>(field, "From");
        } else if (fid == m_conf->GetSubjectFieldID()) {
            mail = MakeEditor<HDBMailRecordHeaderValueEditor>(field, "Subject");
        } else if (fid == m_conf->GetDateFieldID()) {
            // A text field mapped as the date keeps the header's text as written; a DateTime
            // field, further down, gets the parsed value.
            mail = MakeEditor<HDBMailRecordHeaderValueEditor>(field, "Date");
        } else if (const char* header = m_conf->GetHeaderOfField(fid)) {
            mail = MakeEditor<HDBMailRecordHeaderValueEditor>(field, header);
        }
        break;
    case FieldType::kDateTime:
        if (fid == m_conf->GetDateFieldID()) mail = MakeEditor<HDBMailRecordDateValueEditor>(field);
        break;
    case FieldType::kFile:
        if (fid == m_conf->GetFileFieldID())
            mail = MakeEditor<HDBMailRecordFileValueEditor>(field);
        else if (fid == m_conf->GetMailSourceFieldID())
            mail = MakeEditor<HDBMailRecordSourceValueEditor>(field);
        break;
    case FieldType::kCalc:
        if (HDBCalculator* calculator = GetCalculator(field); calculator != nullptr && calculator->IsValid())
            other = MakeEditor<HDBRecordNumberCalcValueEditor>(field);
        break;
    case FieldType::kNumbering: other = MakeEditor<HDBRecordNumberingValueEditor>(field); break;
    case FieldType::kTimeCalc:
        if (HDBTimeCalculator* calculator = GetTimeCalculator(field); calculator != nullptr && calculator->IsValid())
            other = MakeEditor<HDBRecordTimeCalcValueEditor>(field);
        break;
    // Nothing from a mail: the null editor below.
    case FieldType::kNumber:
    case FieldType::kURL:
    case FieldType::kBoolean:
    case FieldType::kRadio:
    case FieldType::kSelect:
    case FieldType::kUser:
    case FieldType::kDate:
    case FieldType::kTime:
    case FieldType::kImage:
    case FieldType::kTimeSpan:
    case FieldType::kRelation:
    case FieldType::kNone: break;
    }
    if (mail) {
        m_mailEditors.push_back(std::move(mail));
        return;
    }
    if (!other) other = MakeEditor<HDBRecordNullValueEditor>(field);
    m_otherEditors.push_back(std::move(other));
}

// The editor returned stays owned by this object, so the caller must not delete it.
HDBRecordValueEditor* HDBMailRecordEditor::CreateValueEditor(HDBField* field) {
    const int32_t fid = static_cast<int32_t>(field->GetID());
    const FieldType type = field->GetType();
    // AddEditorsFor makes mail editors for these four types only, so for other types the first
    // search can be skipped.
    if (type == FieldType::kString || type == FieldType::kText || type == FieldType::kDateTime || type == FieldType::kFile)
        for (auto& editor : m_mailEditors)
            if (editor->GetFieldId() == fid) return editor.get();
    for (auto& editor : m_otherEditors)
        if (editor->GetFieldId() == fid) return editor.get();
    // A field made after the editor (none is, within one import) gets no value.
    m_otherEditors.push_back(MakeEditor<HDBRecordNullValueEditor>(field));
    // Growing the vector moves the owning pointers but not the editors themselves, so pointers
    // handed out earlier remain valid.
    return m_otherEditors.back().get();
}

int32_t HDBMailRecordEditor::AddRecordFromMail(HDBMailData* mail) {
    // The mail has to be set before AddRecord, since the editors read it while the record is being
    // filled.
    for (auto& editor : m_mailEditors) editor->SetMail(mail);
    const int32_t number = AddRecord();
    // The editors hold a plain pointer and outlive the mail, so it is taken back here. With null,
    // each SetFromInput returns at once.
    for (auto& editor : m_mailEditors) editor->SetMail(nullptr);
    return number;
}
