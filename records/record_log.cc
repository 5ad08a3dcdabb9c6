// The operation-log writers: operation texts, switches and details.
#include "records/record_log.h"

#include <charconv>
#include <cstring>

#include "model/feeds.h"
#include "model/fields.h"
#include "model/form_views.h"
#include "model/library_entries.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/relations.h"
#include "model/views.h"
#include "objstore/object.h"
#include "query/stored_queries.h"
#include "query/totalings.h"

namespace {

// The kLogOp texts are operation names; the others are labels and fixed values for the detail. The
// bytes are Shift_JIS, written as escapes so that the source file's own encoding does not matter.
constexpr char kLogOpRecordList[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x97\x97";  // レコード一覧
constexpr char kLogOpRecordView[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x89\x7B\x97\x97";  // レコード閲覧
// Also serves as the label of the totaling piece in FormatTotaling, so a change here alters both
// the operation name and the details.
constexpr char kLogOpTotaling[] = "\x8F\x57\x8C\x76";  // 集計
constexpr char kLogOpExportCSV[] = "\x43\x53\x56\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // CSV書き出し
// Latin letters are escaped too. A hex escape takes in every hex digit that follows it, so a plain
// C after \x93 would be read as part of that escape.
constexpr char kLogOpExportCommandLineCSV[] = "\x83\x52\x83\x7D\x83\x93\x83\x68\x83\x89\x83\x43\x83\x93\x43\x53\x56\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // コマンドラインCSV書き出し
constexpr char kLogOpExportXML[] = "\x58\x4D\x4C\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // XML書き出し
constexpr char kLogOpExportTotaling[] = "\x8F\x57\x8C\x76\x43\x53\x56\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // 集計CSV書き出し
constexpr char kLogOpExportRSS[] = "\x52\x53\x53\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // RSS書き出し
constexpr char kLogOpExportQel[] = "\x51\x65\x6C\x8F\x91\x82\xAB\x8F\x6F\x82\xB5";  // Qel書き出し
constexpr char kLogOpImportCSV[] = "\x43\x53\x56\x93\xC7\x82\xDD\x8D\x9E\x82\xDD";  // CSV読み込み
constexpr char kLogOpImportCommandLineCSV[] = "\x83\x52\x83\x7D\x83\x93\x83\x68\x83\x89\x83\x43\x83\x93\x43\x53\x56\x93\xC7\x82\xDD\x8D\x9E\x82\xDD";  // コマンドラインCSV読み込み
constexpr char kLogOpMailRecord[] = "\x83\x81\x81\x5B\x83\x8B\x93\xC7\x82\xDD\x8D\x9E\x82\xDD";  // メール読み込み
constexpr char kLogOpCopyRun[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x73\x81\x5B\x28\x8E\xC0\x8D\x73\x29";  // レコードコピー(実行)
constexpr char kLogOpCopyAdd[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x73\x81\x5B\x28\x92\xC7\x89\xC1\x29";  // レコードコピー(追加)
constexpr char kLogOpAddRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x93\x6F\x98\x5E";  // レコード登録
constexpr char kLogOpEditRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x95\xD2\x8F\x57";  // レコード編集
constexpr char kLogOpDeleteRecord[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x8D\xED\x8F\x9C";  // レコード削除
constexpr char kLogOpDeleteAll[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x8A\x87\x8D\xED\x8F\x9C";  // レコード一括削除
constexpr char kLogOpReplace[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x8A\x87\x95\xD2\x8F\x57";  // レコード一括編集
constexpr char kLogOpReLookup[] = "\x8D\xC4\x83\x8B\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76";  // 再ルックアップ
constexpr char kLogOpAddComment[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x81\x83\x93\x83\x67\x8F\x91\x82\xAB\x8D\x9E\x82\xDD";  // レコードコメント書き込み
constexpr char kLogOpDeleteComment[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x81\x83\x93\x83\x67\x8D\xED\x8F\x9C";  // レコードコメント削除
constexpr char kLogOpLogConf[] = "\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8A\x83\x8D\x83\x4F\x90\xDD\x92\xE8";  // ライブラリログ設定
constexpr char kLogQuery[] = "\x8D\x69\x82\xE8\x8D\x9E\x82\xDD";  // 絞り込み
constexpr char kLogSimpleSearch[] = "\x8A\xC8\x88\xD5\x8C\x9F\x8D\xF5";  // 簡易検索
constexpr char kLogRecordId[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x49\x44";  // レコードID
constexpr char kLogFieldLayout[] = "\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x83\x8C\x83\x43\x83\x41\x83\x45\x83\x67";  // フィールドレイアウト
constexpr char kLogRecordCount[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x90\x94";  // レコード数
constexpr char kLogAll[] = "\x28\x82\xB7\x82\xD7\x82\xC4\x29";  // (すべて)
constexpr char kLogCommentNumber[] = "\x83\x52\x83\x81\x83\x93\x83\x67\x94\xD4\x8D\x86";  // コメント番号
constexpr char kLogView[] = "\x83\x72\x83\x85\x81\x5B";  // ビュー
// The second byte, 0x5C, is the ASCII backslash; typed as plain Shift_JIS text it could be taken
// for the start of an escape.
constexpr char kLogSort[] = "\x83\x5C\x81\x5B\x83\x67";  // ソート
constexpr char kLogAscending[] = "\x8F\xB8\x8F\x87";  // 昇順
constexpr char kLogDescending[] = "\x8D\x7E\x8F\x87";  // 降順
constexpr char kLogModified[] = "\x8D\x58\x90\x56\x93\xFA\x8E\x9E";  // 更新日時
constexpr char kLogRecordNumber[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x94\xD4\x8D\x86";  // レコード番号
constexpr char kLogCopySource[] = "\x83\x52\x83\x73\x81\x5B\x8C\xB3\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8A";  // コピー元ライブラリ
constexpr char kLogField[] = "\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68";  // フィールド
constexpr char kLogAllFields[] = "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68";  // すべてのフィールド
constexpr char kLogBefore[] = "\x92\x75\x8A\xB7\x91\x4F";  // 置換前
constexpr char kLogAfterSet[] = "\x95\xCF\x8D\x58\x8C\xE3";  // 変更後
constexpr char kLogAfterReplace[] = "\x92\x75\x8A\xB7\x8C\xE3";  // 置換後
constexpr char kLogRelation[] = "\x83\x8A\x83\x8C\x81\x5B\x83\x56\x83\x87\x83\x93";  // リレーション

// "label=value" of a stored object's "Name".
HString LogNamePiece(const char* label, HObject* object, const char* missing) {
    // An object gives its name, no object gives the missing text, and neither gives an empty
    // piece, which AppendPiece then skips. A caller that passes a missing text therefore gets a
    // non-empty piece in every case.
    HString piece;
    if (object != nullptr)
        piece.Format("%s=%s", label, object->GetProperty("Name").AsString());
    else if (missing != nullptr)
        piece.Format("%s=%s", label, missing);
    return piece;
}

// Written without a format call: a record view's line, the most frequent, has one.
// The piece is put together on the stack and copied once: the labels are short constants.
HString LogNumberPiece(const char* label, int32_t number) {
    char text[64];
    const size_t length = std::strlen(label);
    // 13 leaves room for '=' and the 11 characters of the longest int32_t, -2147483648, with one
    // to spare. Labels of up to 51 bytes are built on the stack; for a longer one the buffer holds
    // only the digits.
    if (length + 13 > sizeof text) {
        HString piece(label);
        piece += '=';
        piece.Append(text, static_cast<int32_t>(std::to_chars(text, text + sizeof text, number).ptr - text));
        return piece;
    }
    std::memcpy(text, label, length);
    text[length] = '=';
    const auto written = std::to_chars(text + length + 1, text + sizeof text, number);
    // to_chars writes no terminating zero, so the length has to be passed along: label, '=' and
    // digits.
    return HString(text, static_cast<int32_t>(written.ptr - text));
}

bool LogIsDigitsOnly(const HString& text) {
    // An empty text is not a number, so an empty sort key goes on to the record number default in
    // GetSortKeyName instead of a field lookup.
    if (text.IsEmpty()) return false;
    for (const char* p = text.GetText(); *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

// ---- The base

int32_t HDBLibraryLogWriter::Write() {
    // A line that is switched off counts as written. HDBRecordCopyLogWriter::Write depends on
    // this: it stops after its first line only when that line gives 0.
    if (IsDisabled()) return 1;
    // The detail is built only once the line is known to be wanted, since it may look up names in
    // the library. The named string keeps its text alive until WriteLine returns.
    const HString detail = GetDetail();
    const char* key = GetKey();
    return HDBOperationLog::Require().WriteLine(GetLibraryId(), key != nullptr ? key : "", GetOperationName(),
                                                detail.GetText())
               ? 1
               : 0;
}

bool HDBLibraryLogWriter::IsDisabled() {
    const char* key = GetKey();
    // A writer without a key has no switch, so its line is written without asking the library's
    // log settings.
    if (key == nullptr) return false;
    HDBLibraryLogConf* conf = GetLibraryLogConf(GetLibraryId());
    // No settings for the library means off, not on.
    return conf == nullptr || !conf->IsOn(key);
}

void HDBLibraryLogWriter::AppendPiece(HString& detail, const HString& piece) {
    // Joins pieces without stray commas: adding "a=1", an empty piece and "b=2" to an empty detail
    // gives "a=1,b=2".
    if (piece.IsEmpty()) return;
    if (!detail.IsEmpty()) detail += ",";
    detail += piece;
}

HString HDBLibraryLogWriter::FormatQuery(int32_t queryId) {
    HDBQueries* queries = GetQueriesOfDatabase(m_library);
    // With no query list, or no query of this id, the value is kLogAll. Callers that want no piece
    // for id 0 test the id first, as FormatSelection does.
    return LogNamePiece(kLogQuery, queries != nullptr ? queries->GetQuery(static_cast<uint32_t>(queryId)) : nullptr, kLogAll);
}

HString HDBLibraryLogWriter::FormatSimpleSearch(const HString& text) {
    HString piece;
    if (!text.IsEmpty()) piece.Format("%s=%s", kLogSimpleSearch, text.GetText());
    return piece;
}

HString HDBLibraryLogWriter::FormatRecordId(int32_t number) {
    // Record 0 gives no piece; 42 gives the label followed by "=42".
    return number != 0 ? LogNumberPiece(kLogRecordId, number) : HString();
}

HString HDBLibraryLogWriter::FormatFieldLayout(int32_t formView) {
    HDBFormViews* list = GetFormViewsOfDatabase(m_library);
    // As with queries, a form view that is not found reads as kLogAll, so the piece is never
    // empty.
    return LogNamePiece(kLogFieldLayout, list != nullptr ? list->GetFormView(formView) : nullptr, kLogAll);
}

HString HDBLibraryLogWriter::FormatRecordCount(int32_t count) {
    // Here 0 means there is nothing to report. FormatEndCount differs: it writes a count of 0.
    return count != 0 ? LogNumberPiece(kLogRecordCount, count) : HString();
}

HString HDBLibraryLogWriter::FormatTotaling(int32_t totalingId) {
    if (totalingId == 0) return HString();
    HDBTotalings* list = GetTotalingsOfDatabase(m_library);
    // No missing text is passed, so an id without a totaling gives an empty piece, just as id 0
    // does.
    return LogNamePiece(kLogOpTotaling, list != nullptr ? list->GetTotaling(totalingId) : nullptr, nullptr);
}

// Gives code outside this file the constant, which is local to it.
const char* HDBLibraryLogWriter::GetAllText() { return kLogAll; }

HString HDBLibraryLogWriter::FormatCommentNumber(int32_t number) { return LogNumberPiece(kLogCommentNumber, number); }

HString HDBSelectionLogWriter::FormatSelection() {
    HString detail;
    // Query and search text are independent here: when both are set both are written, the query
    // first.
    if (m_queryId != 0) detail = FormatQuery(m_queryId);
    AppendPiece(detail, FormatSimpleSearch(m_searchText));
    return detail;
}

HString HDBSelectionLogWriter::FormatEndCount() {
    // A negative count means none was set. 0 is a real result, an operation that touched no
    // record, and is written.
    return m_endCount >= 0 ? LogNumberPiece(kLogRecordCount, m_endCount) : HString();
}

// ---- Lists and views

HDBView* HDBRecordListLogWriter::FindView() {
    HDBViews* views = GetViewsOfDatabase(m_library);
    // Null covers both a missing view list and an unknown id. FormatView turns that into kLogAll,
    // and FormatSort into no piece.
    return views != nullptr ? views->GetView(m_viewId) : nullptr;
}

HString HDBRecordListLogWriter::GetDetail() {
    HString detail;
    // View, selection and sort stand in this order; view id 0 leaves out the view and, through
    // FormatSort, the sort as well.
    if (m_viewId != 0) detail = FormatView();
    AppendPiece(detail, FormatSelection());
    AppendPiece(detail, FormatSort());
    return detail;
}

HString HDBRecordListLogWriter::FormatView() { return LogNamePiece(kLogView, FindView(), kLogAll); }

HString HDBRecordListLogWriter::FormatSort() {
    HDBView* view = m_viewId != 0 ? FindView() : nullptr;
    // The sort is described only for a view that exists and whose "Type" is not 2.
    if (view == nullptr || view->GetProperty("Type").AsInt() == 2) return HString();
    bool found = true;
    const HString name = GetSortKeyName(found);
    HString piece;
    // Left out when the key names a field that no longer resolves; otherwise it reads
    // label=key/direction, with any non-zero m_ascending as ascending.
    if (found) piece.Format("%s=%s/%s", kLogSort, name.GetText(), m_ascending != 0 ? kLogAscending : kLogDescending);
    return piece;
}

HString HDBRecordListLogWriter::GetSortKeyName(bool& found) {
    found = true;
    // A key of digits only is a field id: "103" gives the name of field 103. "m" or "M" is the
    // modification time, and every other key, the empty one included, is the record number.
    if (LogIsDigitsOnly(m_sortKey)) {
        HDBField* field = GetFieldById(WriteInner(m_library), std::atoi(m_sortKey.GetText()));
        // The only case that clears the flag; the two fixed keys need no lookup and so cannot
        // fail.
        found = field != nullptr;
        return HString(found ? field->GetProperty("Name").AsString() : "");
    }
    if (m_sortKey.CompareNoCase("m") == 0) return HString(kLogModified);
    return HString(kLogRecordNumber);
}

HString HDBRecordViewLogWriter::GetDetail() {
    HString detail = FormatRecordId(m_record);
    // Tested here because FormatFieldLayout would still write a piece, reading kLogAll, for an id
    // it cannot find.
    if (m_formView != 0) {
        detail += ",";
        detail += FormatFieldLayout(m_formView);
    }
    return detail;
}

HString HDBEditRecordLogWriter::GetDetail() {
    HString detail = FormatRecordId(m_record);
    // Joined through AppendPiece, so record number 0 with a form view gives the layout piece
    // alone.
    if (m_formView != 0) AppendPiece(detail, FormatFieldLayout(m_formView));
    return detail;
}

HString HDBTotalingLogWriter::GetDetail() {
    HString detail = FormatTotaling(m_totalingId);
    AppendPiece(detail, FormatSelection());
    return detail;
}

// ---- Exports and imports

HString HDBExportTotalingLogWriter::GetDetail() {
    HString detail = FormatTotaling(m_totalingId);
    const HString selection = FormatSelection();
    if (!selection.IsEmpty()) {
        detail += ",";
        detail += selection;
    }
    return detail;
}

HString HDBExportRSSLogWriter::GetDetail() {
    HDBFeeds* feeds = GetFeedsOfDatabase(m_library);
    // An unknown feed gives an empty detail; the line itself is still written.
    return LogNamePiece("RSS", feeds != nullptr ? feeds->GetFeed(m_feedId) : nullptr, nullptr);
}

// ---- Record copies

int32_t HDBRecordCopyLogWriter::Write() {
    // Set at the start as well as reset at the end: if an exception left the second pass early,
    // the next Write would still begin with the run line.
    m_addPhase = false;
    const int32_t first = HDBLibraryLogWriter::Write();
    // The second line is written only if the first did not fail and SetCopierId found a copier
    // with a destination. A first line that is merely switched off answers 1 and does not hold
    // back the second.
    if (first == 0 || m_destination == 0) return first;
    // The base Write calls GetOperationName and GetDetail again, and both choose their text by
    // this flag.
    m_addPhase = true;
    const int32_t second = HDBLibraryLogWriter::Write();
    m_addPhase = false;
    return second;
}

const char* HDBRecordCopyLogWriter::GetOperationName() { return m_addPhase ? kLogOpCopyAdd : kLogOpCopyRun; }

HString HDBRecordCopyLogWriter::GetDetail() {
    HString detail;
    if (!m_addPhase) {
        // The run line tells which copy definition ran and over which selection of records.
        detail = FormatCopy();
        AppendPiece(detail, FormatSelection());
    } else if (m_count != 0) {
        // The add line tells where the records came from: source library, copy definition and
        // number of records, in that order. With a count of 0 the detail stays empty. m_library is
        // the source here.
        detail = LogNamePiece(kLogCopySource, GetDatabaseEntry(m_library), nullptr);
        detail += ",";
        detail += FormatCopy();
        detail += ",";
        detail += FormatRecordCount(m_count);
    }
    return detail;
}

// ---- Bulk operations

HString HDBDeleteAllLogWriter::GetDetail() {
    // One or the other, unlike FormatSelection: when a query is set, the search text is not
    // written.
    HString detail = m_queryId != 0 ? FormatQuery(m_queryId) : FormatSimpleSearch(m_searchText);
    AppendPiece(detail, FormatEndCount());
    return detail;
}

HString HDBReplaceLogWriter::GetDetail() {
    // The order is field, text before, text after, selection, count. Pieces that do not apply come
    // back empty and drop out in AppendPiece.
    HString detail = FormatField();
    AppendPiece(detail, FormatBefore());
    AppendPiece(detail, FormatAfter());
    AppendPiece(detail, FormatSelection());
    AppendPiece(detail, FormatEndCount());
    return detail;
}

HString HDBReplaceLogWriter::FormatField() {
    HString piece;
    // Field 0 stands for all fields and has a fixed text, as there is no field object to take a
    // name from.
    if (m_fieldId == 0) {
        piece.Format("%s=%s", kLogField, kLogAllFields);
        return piece;
    }
    return LogNamePiece(kLogField, GetFieldById(WriteInner(m_library), m_fieldId), nullptr);
}

HString HDBReplaceLogWriter::FormatBefore() {
    HString piece;
    // Setting a value has no text to search for, so the piece belongs to replacing only.
    if (!m_setValue && !m_before.IsEmpty()) piece.Format("%s=%s", kLogBefore, m_before.GetText());
    return piece;
}

HString HDBReplaceLogWriter::FormatAfter() {
    HString piece;
    // The label follows the mode. Replacing "a" with "b" writes a before and an after piece,
    // setting "b" only an after piece, and replacing "a" with nothing only a before piece.
    if (!m_after.IsEmpty()) piece.Format("%s=%s", m_setValue ? kLogAfterSet : kLogAfterReplace, m_after.GetText());
    return piece;
}

HString HDBReLookupLogWriter::GetDetail() {
    // The relation comes first, then the selection and the count; an unknown relation drops out
    // like an empty piece.
    HString detail = FormatRelation();
    AppendPiece(detail, FormatSelection());
    AppendPiece(detail, FormatEndCount());
    return detail;
}

HString HDBReLookupLogWriter::FormatRelation() {
    // Id 0 is answered before WriteInner is called, so it costs no access to the library's
    // content.
    if (m_relationId == 0) return HString();
    return LogNamePiece(kLogRelation, GetFieldRelationById(WriteInner(m_library), m_relationId), nullptr);
}

HString HDBAddRecordCommentLogWriter::GetDetail() {
    HString detail = FormatRecordId(m_record);
    // FormatCommentNumber also writes 0, so the test for "no comment" has to be made here.
    if (m_comment != 0) {
        detail += ",";
        detail += FormatCommentNumber(m_comment);
    }
    return detail;
}

// ---- Operation texts

const char* HDBRecordListLogWriter::GetOperationName() { return kLogOpRecordList; }
// The operation names are returned as bare pointers, which works because the constants live as
// long as the program; a text put together in a local string would be gone before WriteLine reads
// it.
const char* HDBRecordViewLogWriter::GetOperationName() { return kLogOpRecordView; }
const char* HDBAddRecordLogWriter::GetOperationName() { return kLogOpAddRecord; }
const char* HDBEditRecordLogWriter::GetOperationName() { return kLogOpEditRecord; }
const char* HDBDeleteRecordLogWriter::GetOperationName() { return kLogOpDeleteRecord; }
const char* HDBTotalingLogWriter::GetOperationName() { return kLogOpTotaling; }
const char* HDBExportCSVLogWriter::GetOperationName() { return kLogOpExportCSV; }
// Runs from the command line have texts of their own, for export and import alike, so the log
// tells them from the other CSV runs.
const char* HDBExportCommandLineCSVLogWriter::GetOperationName() { return kLogOpExportCommandLineCSV; }
const char* HDBExportXMLLogWriter::GetOperationName() { return kLogOpExportXML; }
const char* HDBExportTotalingLogWriter::GetOperationName() { return kLogOpExportTotaling; }
const char* HDBExportRSSLogWriter::GetOperationName() { return kLogOpExportRSS; }
const char* HDBExportQelLogWriter::GetOperationName() { return kLogOpExportQel; }
const char* HDBImportCSVLogWriter::GetOperationName() { return kLogOpImportCSV; }
const char* HDBImportCommandLineCSVLogWriter::GetOperationName() { return kLogOpImportCommandLineCSV; }
const char* HDBMailRecordLogWriter::GetOperationName() { return kLogOpMailRecord; }
const char* HDBDeleteAllLogWriter::GetOperationName() { return kLogOpDeleteAll; }
const char* HDBReplaceLogWriter::GetOperationName() { return kLogOpReplace; }
const char* HDBReLookupLogWriter::GetOperationName() { return kLogOpReLookup; }
const char* HDBAddRecordCommentLogWriter::GetOperationName() { return kLogOpAddComment; }
const char* HDBDeleteRecordCommentLogWriter::GetOperationName() { return kLogOpDeleteComment; }
const char* HDBLibraryLogConfLogWriter::GetOperationName() { return kLogOpLogConf; }
