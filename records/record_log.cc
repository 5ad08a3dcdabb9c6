// The record editor's log writers: operation texts, keys and details.
#include "records/record_log.h"

#include "model/form_views.h"
#include "model/library_log.h"
#include "model/library_store.h"

namespace {

const char kAddRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x93\x6F\x98\x5E";     // レコード登録
const char kEditRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x95\xD2\x8F\x57";    // レコード編集
const char kDeleteRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x8D\xED\x8F\x9C";  // レコード削除
const char kRecordId[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x49\x44";               // レコードID
// フィールドレイアウト
const char kFieldLayout[] = "\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x83\x8C\x83\x43\x83\x41\x83\x45\x83\x67";
const char kAll[] = "\x28\x82\xB7\x82\xD7\x82\xC4\x29";  // (すべて)

}  // namespace

void HDBRecordLogWriter::Write() {
    const HString detail = GetDetail();
    HDBOperationLog::Require().WriteLine(m_library, GetKey(), GetOperationName(), detail.GetText());
}

HString FormatRecordIdDetail(int32_t number) {
    HString detail;
    if (number != 0) detail.Format("%s=%d", kRecordId, number);
    return detail;
}

HString FormatFieldLayoutDetail(int32_t library, int32_t formView) {
    HDBFormViews* list = GetFormViewsOfDatabase(library);
    HDBFormView* view = list != nullptr ? list->GetFormView(formView) : nullptr;
    HString detail;
    detail.Format("%s=%s", kFieldLayout, view != nullptr ? view->GetProperty("Name").AsString() : kAll);
    return detail;
}

HString HDBFormRecordLogWriter::GetDetail() {
    HString detail = FormatRecordIdDetail(m_record);
    if (m_formView != 0) {
        detail += ",";
        detail += FormatFieldLayoutDetail(m_library, m_formView);
    }
    return detail;
}

const char* HDBAddRecordLogWriter::GetOperationName() const { return kAddRecord; }
const char* HDBEditRecordLogWriter::GetOperationName() const { return kEditRecord; }
const char* HDBDeleteRecordLogWriter::GetOperationName() const { return kDeleteRecord; }
