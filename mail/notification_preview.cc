// The notification mail preview and the preview's value getters.
#include "mail/notification_preview.h"

#include <memory>
#include <string_view>

#include "mail/mail_record_values.h"
#include "model/fields.h"
#include "model/library_store.h"
#include "pages/form_readers.h"
#include "script/html_writer.h"
#include "server/db_system.h"
#include "server/request.h"
#include "tktools/collection.h"

namespace {

// The text of the part in place of itself, escaped for the page.
HString& EscapedInPlace(HString& out) {
    // The view handed to the escaper points into out's own buffer, so the result is built in a
    // second string and assigned back afterwards. Writing into out directly would change the text
    // while it is still being read.
    HString escaped;
    HtmlEscapeToString(std::string_view(out.GetText(), static_cast<size_t>(out.GetLength())), escaped);
    out = escaped;
    return out;
}

}  // namespace

// Escaping is the last step, applied to the finished text. MakeRecordContents called directly
// gives its text without this step.
HString& HDBPreviewMailWriter::MakeBody(HString& out) { return EscapedInPlace(MakeRecordContents(out)); }

HString& HDBPreviewMailWriter::GetEventText(HString& out) { return EscapedInPlace(WriteEventSentence(out)); }

HString& HDBPreviewMailWriter::GetCommentText(HString& out) { return EscapedInPlace(MakeCommentContents(out)); }

const char* HDBPreviewMailWriter::GetSubjectTemplate() {
    // The copy in m_subject keeps the returned pointer usable after the call; the next call
    // replaces it.
    m_subject = m_reader.GetSubject();
    return m_subject.GetText();
}

int32_t HDBPreviewMailWriter::IncludeRecord() {
    // Decided by the event and not by the raw kind, so a kind that GetEvent does not know counts
    // as an addition and follows the form's switch. A deletion takes the default and gives 0.
    switch (GetEvent()) {
        case NotificationEvent::kAdded:
        case NotificationEvent::kEdited:
        case NotificationEvent::kComment: return m_reader.GetRecord();
        default: return 0;
    }
}

std::vector<int32_t> HDBPreviewMailWriter::GetListedFieldIds() {
    std::vector<int32_t> ids;
    // Next moves the iterator on, hence the empty step. Ids keep the form's order and repeats; a
    // null iterator gives an empty list.
    for (HVectorIterator* it = m_reader.GetNFIDs(); it != nullptr && it->HasMore();) ids.push_back(it->Next().AsInt());
    return ids;
}

int32_t HDBPreviewMailWriter::GetDatabaseId() {
    return ArgumentValue(RequireDBSystem().GetRequest().GetArgs(), "DID").AsInt();
}

int32_t HDBPreviewMailWriter::GetRecordNumber() {
    return m_record != nullptr ? m_record->GetProperty("RNumber").AsInt() : 1;
}

int32_t HDBPreviewMailWriter::GetFieldId() {
    const int32_t type = m_reader.GetType();
    // An "FID" that the form carries along with another kind is ignored.
    return type == static_cast<int32_t>(NotificationConditionType::kFieldValue) ||
                   type == static_cast<int32_t>(NotificationConditionType::kFieldUpdated)
               ? m_reader.GetFID()
               : 0;
}

const char* HDBPreviewMailWriter::GetConditionValueText() {
    if (GetConditionType() != static_cast<int32_t>(NotificationConditionType::kFieldValue)) return nullptr;
    // Two flags are needed: m_valueTextMade says the lookup was tried, m_hasValueText that it
    // found a field. A missing field is therefore not looked up again and keeps answering null.
    if (!m_valueTextMade) {
        HObject* inner = GetDatabaseInner(GetDatabaseId(), true);
        if (HDBField* field = GetFieldById(inner, GetFieldId())) {
            const HValue value = m_reader.GetValue();
            // The plain generator: a date word of a day span is not the condition's to name here.
            HDBMailRecordValueGenerator values(inner);
            m_valueText = values.ValueText(value, *field);
            m_hasValueText = true;
        }
        m_valueTextMade = true;
    }
    return m_hasValueText ? m_valueText.GetText() : nullptr;
}

SearchOperator HDBPreviewMailWriter::GetOperator() { return NotificationOperatorOf(m_reader.GetExpr().GetText()); }

NotificationEvent HDBPreviewMailWriter::GetEvent() {
    // The kind numbers are finer than the events: 2, 8 and 9 all become an edit. A number without
    // an enumerator reaches the default.
    switch (static_cast<NotificationConditionType>(m_reader.GetType())) {
        case NotificationConditionType::kEdited:
        case NotificationConditionType::kFieldValue:
        case NotificationConditionType::kFieldUpdated: return NotificationEvent::kEdited;
        case NotificationConditionType::kDeleted: return NotificationEvent::kDeleted;
        case NotificationConditionType::kComment: return NotificationEvent::kComment;
        default: return NotificationEvent::kAdded;
    }
}

int32_t HDBPreviewMailWriter::GetConditionType() { return m_reader.GetType(); }

HString& HDBPreviewMailWriter::WriteCommentSentence(HString& out) { return WriteCommentSentenceOf(out, 1); }

HString& HDBPreviewMailWriter::MakeRecordContents(HString& out) { return WriteRecordContentsOf(m_record, out); }

HString& HDBPreviewMailWriter::MakeCommentContents(HString& out) {
    // Cleared first, so that without a record the caller's old text does not remain in out.
    out = "";
    if (m_record == nullptr) return out;
    const HValue& comment = m_record->GetProperty("Comment");
    return WriteCommentContentsOf(comment.IsEmpty() ? "" : comment.AsString(), out);
}

// ---- The getters

HDBFieldValueGetter* HDBPreviewValueGetterFactory::CreateFieldGetter(HDBField& field) {
    // The factory keeps ownership and the caller gets a plain pointer. The getter stores the
    // field's address, so the field must outlive it.
    return Adopt(std::make_unique<HDBPreviewFieldValueGetter>(field));
}

HDBURLValueGetter* HDBPreviewValueGetterFactory::CreateURLGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBPreviewURLValueGetter>(field));
}

HDBFieldValueGetter* HDBPreviewValueGetterFactory::CreateCalculateGetter(HDBField& field) {
    return Adopt(std::make_unique<HDBPreviewCalculateValueGetter>(field));
}
