// The record copy's log line reads the copy definition; it lives above both the log writers
// and the copier, which writes through the record editor and so through the log.
#include "records/record_copier.h"
#include "records/record_log.h"

namespace {

constexpr char kLogCopy[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x73\x81\x5B";  // レコードコピー

}  // namespace

void HDBRecordCopyLogWriter::SetCopierId(int32_t id) {
    m_copierId = id;
    HDBRecordCopiers* list = id != 0 ? GetRecordCopiersOfDatabase(m_library) : nullptr;
    HDBRecordCopier* copier = list != nullptr ? list->GetRecordCopier(id) : nullptr;
    m_destination = copier != nullptr ? copier->GetDestinationLibraryId() : 0;
}

HString HDBRecordCopyLogWriter::FormatCopy() {
    HDBRecordCopiers* list = m_copierId != 0 ? GetRecordCopiersOfDatabase(m_library) : nullptr;
    HDBRecordCopier* copier = list != nullptr ? list->GetRecordCopier(m_copierId) : nullptr;
    HString piece;
    if (copier != nullptr) piece.Format("%s=%s", kLogCopy, copier->GetName().GetText());
    return piece;
}
