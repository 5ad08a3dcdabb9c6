// The record editor: the one road by which a record of a library is added, added from an
// existing record, changed or deleted from a form. It stamps the record-info columns, hands every
// field to a value editor, keeps the record indexes, honours the edit lock, and raises the
// notification event and the operation-log line through the model's upward interfaces.
// Nothing is undone here: a failure leaves the changes in the library's store, which the request
// then does not commit; only a notification send commits earlier (and runs the library's file
// actions queued so far with it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "records/value_editor.h"
#include "tktools/cfxcoll.h"
#include "tktools/cfxstring.h"

class HObject;
class HRecord;
class HRequest;
class HDBField;
class HDBFormView;

class HDBRecordEditor {
public:
    // Nothing is looked up until the first operation.
    explicit HDBRecordEditor(int32_t library) : m_library(library) {}
    virtual ~HDBRecordEditor() = default;
    HDBRecordEditor(const HDBRecordEditor&) = delete;
    HDBRecordEditor& operator=(const HDBRecordEditor&) = delete;

    // A new record with every field's input (or default when off the form or not writable);
    // answers its number. Raises 501 for no such library, 13727 when the numbers are used up,
    // the value editors' input errors, and kNotWired when the notifier or the log is missing.
    virtual int32_t AddRecord();
    // Changes the record from the input of the fields on the form; calculations are recomputed.
    // Raises 501 for no such record, 13720/13721 from the edit lock (before any value changes),
    // and the value editors' input errors. Releases the caller's lock.
    virtual void UpdateRecord(int32_t number);
    // A new record whose fields off the form take the source record's values. A source that
    // is missing, or that the request's user may not read, gives a plain AddRecord. Raises as
    // AddRecord.
    virtual int32_t AddReusedRecord(int32_t source);
    // Removes the record with its index entries, creator copies and (queued) attachments.
    // Raises 501 for no such record, 13720 when another holder has the lock in force.
    virtual void DeleteRecord(int32_t number);

    // The request-bound steps.
    // A value editor for the field, kept until the record editor goes; never null.
    virtual HDBRecordValueEditor* CreateValueEditor(HDBField* field) = 0;
    // The form view whose fields count as on the form; null: every field is.
    virtual HDBFormView* GetFormView() = 0;
    // The caller's session text for the edit lock.
    virtual HString GetSessionID() = 0;
    // Called when a field's value editor refused the operation, before the refusal goes on up:
    // the form's editor tells the request which field it was, for the error page. Nothing here.
    virtual void NoteRefusedField(HDBField* field) {}

    // The notification events; each send may commit and release the library's store, so the
    // cached entry and content root are dropped after it.
    virtual void NotifyAdded(int32_t number);
    virtual void NotifyUpdated(int32_t number, const HDWordArray& changedFields);
    virtual void NotifyDeleted(int32_t number, int32_t creatorId);
    // The operation-log lines (the record number, and the form view for add and update).
    virtual void LogAdded(int32_t number);
    virtual void LogUpdated(int32_t number);
    virtual void LogDeleted(int32_t number);
    // "CTime", "UID"/"Creater", the creator index, then StampModified and "CreateTimeIndex".
    virtual void StampNewRecord(HRecord* record);
    // "MTime", "MID"/"Modifier", and the record moved in "WhatsNew".
    virtual void StampModified(HRecord* record);

    // The library's entry and content root (for writing), looked up on first use and again
    // after a notification. Raise 501 for no such library, 401 when its store cannot be opened.
    HObject* GetDatabaseEntry();
    HObject* GetInner();

protected:
    int32_t GetLibrary() const { return m_library; }
    // Drops the cached entry and content root: the next use looks them up again.
    void ForgetLibrary();

private:
    // The record of the number in this library; raises 501 when there is none.
    HRecord* FindRecordOrThrow(int32_t number);
    // A new record in "Records" (made when missing), stamped as new.
    HRecord* CreateStampedRecord();
    // 1 when there is no form view or it contains the field.
    static int32_t OnForm(HDBFormView* formView, HDBField* field);
    int32_t FormViewId();

    int32_t m_library;
    HObject* m_entry = nullptr;
    HObject* m_inner = nullptr;
};

// The editor of work that adds records without a form (copies between libraries, received
// mail): it only adds, every field counts as on the form, there is no session, and no record
// gets a notification or a log line of its own (the work reports its batch once).
class HDBBatchRecordEditor : public HDBRecordEditor {
public:
    using HDBRecordEditor::HDBRecordEditor;

    void UpdateRecord(int32_t) override {}
    int32_t AddReusedRecord(int32_t) override { return 0; }
    void DeleteRecord(int32_t) override {}
    HDBFormView* GetFormView() override { return nullptr; }
    HString GetSessionID() override { return HString(""); }
    void NotifyAdded(int32_t) override {}
    void NotifyUpdated(int32_t, const HDWordArray&) override {}
    void NotifyDeleted(int32_t, int32_t) override {}
    void LogAdded(int32_t) override {}
    void LogUpdated(int32_t) override {}
    void LogDeleted(int32_t) override {}
};

// The editor of a record form: values, form view ("FVID2") and session ("SSID") come from the
// request, which must outlive the editor.
class HDBTolvaRecordEditor : public HDBRecordEditor {
public:
    HDBTolvaRecordEditor(int32_t library, HRequest& request) : HDBRecordEditor(library), m_request(request) {}

    HDBRecordValueEditor* CreateValueEditor(HDBField* field) override;
    // "FVID2" 0 or absent: null; else the library's form view of that id (501 when none).
    HDBFormView* GetFormView() override;
    // RequestSessionText: the request's own session, never an argument.
    HString GetSessionID() override;
    void NoteRefusedField(HDBField* field) override;

private:
    HRequest& m_request;
    std::vector<std::unique_ptr<HDBRecordValueEditor>> m_editors;
};
