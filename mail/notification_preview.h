// The preview of a notification mail while its condition is edited: the same writer as real
// mail, answering from the condition form and a record the page hands in; and the value getters
// that record viewers use in preview mode (app/ installs their factory in HDBPreviewValueGetters).
#pragma once

#include <cstdint>
#include <vector>

#include "mail/notification_mail_writer.h"
#include "query/value_getters.h"
#include "tktools/cfxstring.h"

class HDBTolvaNotificationCGIParameter;
class HObject;

// Answers from the form being edited instead of a stored condition and a real change. The body,
// event and comment parts come back HTML-escaped for the page; the subject and the address line
// are not (templates escape them). Library "DID" of the request; the record shown is the one
// given (null: none, previewed as record number 1).
class HDBPreviewMailWriter : public HDBMailWriter {
public:
    // Neither is owned; both outlive the writer.
    HDBPreviewMailWriter(HDBTolvaNotificationCGIParameter& reader, HObject* record)
        : m_reader(reader), m_record(record) {}

    // The record's listed values, whatever the form's switches say.
    HString& MakeBody(HString& out) override;
    HString& GetEventText(HString& out) override;
    HString& GetCommentText(HString& out) override;

    const char* GetSubjectTemplate() override;
    int32_t IncludeEvent() override { return 0; }
    int32_t IncludeURL() override { return 0; }
    // The form's "Record" switch for the events about one record (added, edited, comment).
    int32_t IncludeRecord() override;
    int32_t IncludeComment() override { return 0; }
    std::vector<int32_t> GetListedFieldIds() override;
    const char* GetFooter() override { return nullptr; }
    int32_t GetDatabaseId() override;
    int32_t GetRecordNumber() override;
    // The form's "FID" for the field kinds (8, 9); else 0.
    int32_t GetFieldId() override;
    int32_t GetRelationId() override { return 0; }
    int32_t GetOtherDatabaseId() override { return 0; }
    int32_t GetCount() override { return 0; }
    const char* GetOldText() override { return nullptr; }
    const char* GetNewText() override { return nullptr; }
    // For kind 8: the form's typed value as mail text (its parse errors leave here), made once;
    // null for other kinds or a field that does not exist.
    const char* GetConditionValueText() override;
    // The form's "Expr"; empty reads as equal, as a stored condition reads it.
    SearchOperator GetOperator() override;
    int32_t IsSetValueMode() override { return 0; }
    int32_t GetCommentNumber() override { return 1; }
    // Kinds 2, 8, 9 preview an edit, 3 a deletion, 10 a comment, any other an addition.
    NotificationEvent GetEvent() override;
    int32_t GetConditionType() override;

    // The comment sentence with comment number 1; no comment is looked up.
    HString& WriteCommentSentence(HString& out) override;
    // The listed fields that exist, read from the given record; empty without one.
    HString& MakeRecordContents(HString& out) override;
    // The given record's "Comment"; empty without a record.
    HString& MakeCommentContents(HString& out) override;

private:
    HDBTolvaNotificationCGIParameter& m_reader;
    HObject* m_record;
    HString m_subject;
    bool m_valueTextMade = false;
    bool m_hasValueText = false;
    HString m_valueText;
};

// The preview's getters read the record they are given under the field's own id: a Relation
// field is not followed to a related record. Base is the live getter the preview one stands for.
template <class Base>
class HDBPreviewGetterOf : public Base {
public:
    explicit HDBPreviewGetterOf(HDBField& field) : Base(field), m_kept(&field) {}
    HObject* GetRecord(HObject* row) override { return row; }
    HDBField* GetField() override { return m_kept; }

private:
    HDBField* m_kept;
};

using HDBPreviewFieldValueGetter = HDBPreviewGetterOf<HDBFieldValueGetter>;
using HDBPreviewURLValueGetter = HDBPreviewGetterOf<HDBURLValueGetter>;
using HDBPreviewCalculateValueGetter = HDBPreviewGetterOf<HDBCalculateValueGetter>;

// Makes the preview getters in place of the field, URL and calculation getters; owns them as
// the base owns its own.
class HDBPreviewValueGetterFactory : public HDBValueGetterFactory {
public:
    HDBFieldValueGetter* CreateFieldGetter(HDBField& field) override;
    HDBURLValueGetter* CreateURLGetter(HDBField& field) override;
    HDBFieldValueGetter* CreateCalculateGetter(HDBField& field) override;
};
