// The record editor's four operations, its stamps and its notification and log hooks.
#include "records/record_editor.h"

#include "model/access.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_entries.h"
#include "model/library_root.h"
#include "model/library_store.h"
#include "model/notification.h"
#include "model/record_indexes.h"
#include "model/records.h"
#include "model/user_directory.h"
#include "objstore/map.h"
#include "records/record_log.h"
#include "server/request.h"
#include "tktools/exceptions.h"

namespace {

// One field's step of an operation; a refusal first names the field.
template <class Step>
auto ForField(HDBRecordEditor& editor, HDBField* field, Step step) {
    // The step includes creating the field's value editor as well as running it, so a refusal from
    // either one names the field. The step's result is handed through: nothing for an add or a
    // reuse, the changed flag for an update.
    try {
        return step();
    } catch (...) {
        // Noted here, while it is still known which field was at work. The bare throw then passes
        // on the same exception object, so its type and error code reach the caller unchanged.
        editor.NoteRefusedField(field);
        throw;
    }
}

}  // namespace

HObject* HDBRecordEditor::GetDatabaseEntry() {
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    if (m_entry == nullptr) m_entry = ::GetDatabaseEntry(m_library);
    return m_entry;
}

HObject* HDBRecordEditor::GetInner() {
    if (m_inner == nullptr) m_inner = GetDatabaseInner(m_library, false);
    return m_inner;
}

void HDBRecordEditor::ForgetLibrary() {
    // Whatever runs after this, such as FormViewId for the log line, goes through GetInner again
    // and so never uses a pointer into a store the send has released.
    m_entry = nullptr;
    m_inner = nullptr;
}

HRecord* HDBRecordEditor::FindRecordOrThrow(int32_t number) {
    HRecord* record = AsRecord(GetRecord(GetInner(), number));
    if (record == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return record;
}

int32_t HDBRecordEditor::OnForm(HDBFormView* formView, HDBField* field) {
    return formView == nullptr || formView->ContainsField(static_cast<uint32_t>(field->GetID())) ? 1 : 0;
}

int32_t HDBRecordEditor::FormViewId() {
    HDBFormView* formView = GetFormView();
    // 0 stands for no form view; the add and edit log lines then leave out the field layout piece.
    return formView != nullptr ? static_cast<int32_t>(formView->GetID()) : 0;
}

HRecord* HDBRecordEditor::CreateStampedRecord() {
    HObject* inner = GetInner();
    // Library and record are stamped before a field is handled, so the value editors get a record
    // that already has its creator and times.
    StampMTime(inner);
    HRecord* record = CreateRecordInDatabase(inner, 0);
    StampNewRecord(record);
    return record;
}

int32_t HDBRecordEditor::AddRecord() {
    HRecord* record = CreateStampedRecord();
    HDBFormView* formView = GetFormView();
    // In list order, so that a calculation sees the values of the fields before it.
    for (HDBField* field : ListFields(GetInner()))
        ForField(*this, field, [&] { CreateValueEditor(field)->Apply(record, OnForm(formView, field)); });
    // Read before the notification: the send may release the store, and the record pointer must
    // not be used after it.
    const int32_t number = record->GetProperty("RNumber").AsInt();
    NotifyAdded(number);
    LogAdded(number);
    return number;
}

int32_t HDBRecordEditor::AddReusedRecord(int32_t sourceNumber) {
    HRecord* source = AsRecord(GetRecord(GetInner(), sourceNumber));
    // A record the user may not read must not lend its values, nor tell by the outcome that it
    // exists: it counts as missing.
    if (source != nullptr) {
        const int32_t user = HDBUserDirectory::Require().GetCurrentUserId();
        // User 0 owns nothing: without the first test, user 0 would count as the owner of a record
        // whose "UID" is 0.
        const bool own = user != 0 && source->GetProperty("UID").AsInt() == user;
        if (!CanReadRecordsOfDatabase(m_library, own)) source = nullptr;
    }
    // Decided before CreateStampedRecord, so that the plain add makes the only new record.
    if (source == nullptr) return AddRecord();
    HRecord* record = CreateStampedRecord();
    HDBFormView* formView = GetFormView();
    for (HDBField* field : ListFields(GetInner()))
        ForField(*this, field, [&] { CreateValueEditor(field)->Reuse(record, source, OnForm(formView, field)); });
    const int32_t number = record->GetProperty("RNumber").AsInt();
    NotifyAdded(number);
    LogAdded(number);
    return number;
}

void HDBRecordEditor::UpdateRecord(int32_t number) {
    // The edit lock belongs to HDBLockableRecord; a record of another class is answered like a
    // missing one.
    auto* record = dynamic_cast<HDBLockableRecord*>(FindRecordOrThrow(number));
    if (record == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    const HString session = GetSessionID();
    // Checked before the first stamp, so a caller without the lock leaves "MTime" and "WhatsNew"
    // as they were.
    record->CheckLock(session.GetText());
    StampMTime(GetInner());
    StampModified(record);
    HDBFormView* formView = GetFormView();
    // Holds the ids of the fields whose Update answered non-zero, for the notification. If fields
    // 101, 102 and 103 answer 0, 1 and 1, it holds 102 and 103.
    HDWordArray changed;
    for (HDBField* field : ListFields(GetInner()))
        if (ForField(*this, field, [&] { return CreateValueEditor(field)->Update(record, OnForm(formView, field)); }) != 0)
            changed.Add(static_cast<uint32_t>(field->GetID()));
    // Must come after the last field and before the notification: the send may commit, which then
    // includes the released lock, and afterwards the record pointer may be stale.
    record->Unlock(session.GetText());
    NotifyUpdated(number, changed);
    LogUpdated(number);
}

void HDBRecordEditor::DeleteRecord(int32_t number) {
    auto* record = dynamic_cast<HDBLockableRecord*>(FindRecordOrThrow(number));
    if (record == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Unlike an update, a delete needs no lock of its own: an unlocked record passes, and so does
    // one locked by this session.
    if (record->IsLocked() && !record->IsEditor(GetSessionID().GetText()))
        throw HServerException(HErrorCode::kRecordLockedByOther);
    HObject* inner = GetInner();
    // Field indexes and attachments first, while the record still has its values.
    for (HDBField* field : ListFields(inner)) CreateValueEditor(field)->Delete(record);
    // "WhatsNew", "CreateTimeIndex", "CommentTimeIndex", and the creator's copies: a copy left
    // behind would keep listing the record for its creator.
    RemoveRecordFromIndexes(inner, record);
    // Taken while the record is still in the map; the notification needs it after the record has
    // gone.
    const int32_t creator = record->GetProperty("UID").AsInt();
    HMap* records = AsDWordMap(inner->GetObject("Records"));
    // A missing map and a number that is not in it raise the same error, and the library is
    // stamped only once the removal has succeeded.
    if (records == nullptr || !records->RemoveKey(LongValue(number))) throw HServerException(HErrorCode::kObjectMissing);
    StampMTime(inner);
    NotifyDeleted(number, creator);
    LogDeleted(number);
}

void HDBRecordEditor::StampNewRecord(HRecord* record) {
    HObject* inner = GetInner();
    // "CTime" and "UID" are set before the creator and create-time indexes are entered, so they
    // are there for whatever those calls read from the record.
    StampMTime(record, "CTime");
    StampUser(record, "UID", "Creater");
    AddToCreatorRecordsIndex(inner, record);
    StampModified(record);
    EnterNewInCreateTimeIndex(inner, record);
}

void HDBRecordEditor::StampModified(HRecord* record) {
    // A record without "MTime" (a new one) is entered; otherwise it moves from its former time.
    TouchRecord(GetInner(), record, false);
}

void HDBRecordEditor::NotifyAdded(int32_t number) {
    HDBNotifier::Require().SendAddNotification(m_library, number);
    ForgetLibrary();
}

void HDBRecordEditor::NotifyUpdated(int32_t number, const HDWordArray& changedFields) {
    HDBNotifier::Require().SendEditNotification(m_library, number, changedFields);
    ForgetLibrary();
}

void HDBRecordEditor::NotifyDeleted(int32_t number, int32_t creatorId) {
    HDBNotifier::Require().SendDeleteNotification(m_library, number, creatorId);
    ForgetLibrary();
}

// The result of Write is dropped: a line that is switched off or answered with 0 does not fail the
// operation.
void HDBRecordEditor::LogAdded(int32_t number) { HDBAddRecordLogWriter(m_library, number, FormViewId()).Write(); }

void HDBRecordEditor::LogUpdated(int32_t number) { HDBEditRecordLogWriter(m_library, number, FormViewId()).Write(); }

void HDBRecordEditor::LogDeleted(int32_t number) { HDBDeleteRecordLogWriter(m_library, number).Write(); }

HDBRecordValueEditor* HDBTolvaRecordEditor::CreateValueEditor(HDBField* field) {
    // The vector owns the value editors and grows by one with each call. The returned pointer
    // stays valid when it grows, because only the owning pointers move, not the editors.
    m_editors.push_back(CreateTolvaRecordValueEditor(field, m_request));
    return m_editors.back().get();
}

HDBFormView* HDBTolvaRecordEditor::GetFormView() {
    const HValue* id = m_request.GetArgs().FindValue("FVID2");
    const int32_t number = id != nullptr ? id->AsInt() : 0;
    // Looked up anew on each call, so the log hook, which runs after a notification has dropped
    // the root, gets its form view from the current one.
    return number != 0 ? GetFormViewOrThrow(GetInner(), number) : nullptr;
}

void HDBTolvaRecordEditor::NoteRefusedField(HDBField* field) {
    const HValue& name = field->GetProperty("Name");
    m_request.SetRefusedFieldName(name.IsEmpty() ? "" : name.AsString());
}

HString HDBTolvaRecordEditor::GetSessionID() { return RequestSessionText(); }
