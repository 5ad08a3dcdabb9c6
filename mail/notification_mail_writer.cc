// The notification mail writer and the notification header fields.
#include "mail/notification_mail_writer.h"

#include <cstdint>
#include <cstring>

#include "mail/mail_buffer.h"
#include "mail/mail_date.h"
#include "mail/mail_record_values.h"
#include "mail/mail_text.h"
#include "model/field_codec.h"
#include "model/fields.h"
#include "model/library_entries.h"
#include "model/library_store.h"
#include "model/record_comments.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/user_directory.h"
#include "tktools/char_class.h"
#include "tktools/digest.h"
#include "tktools/text_truncate.h"

namespace {

// The most bytes of a record value in the subject before it is cut and "..." follows.
constexpr int32_t kSubjectValueBytes = 20;

// This format and the next two are filled by WriteSimpleSentence with the library name and then
// the record number, so their placeholders must keep that order and type. In all these texts a hex
// escape runs on as long as hex digits follow, so plain text after one must not begin with 0 to 9
// or A to F.
const char kAddedSentence[] = "\x81\x75%s\x81\x76\x82\xC9\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」にレコード(No.%d)を追加しました
const char kEditedSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xF0\x95\xD2\x8F\x57\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」のレコード(No.%d)を編集しました
const char kDeletedSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」のレコード(No.%d)を削除しました
// No record number here: one sentence speaks for the whole deletion.
const char kAllDeletedSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x83\x8C\x83\x52\x81\x5B\x83\x68\x82\xF0\x88\xEA\x8A\x87\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」のレコードを一括削除しました
const char kReLookupSentence[] = "\x81\x75%s\x81\x76\x82\xC5\x8D\xC4\x83\x8B\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76\x81\x75%s\x81\x76\x82\xF0\x8E\xC0\x8D\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」で再ルックアップ「%s」を実行しました
const char kImportSentence[] = "\x81\x75%s\x81\x76\x82\xD6 CSV \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xDC\x82\xB5\x82\xBD(%d \x83\x8C\x83\x52\x81\x5B\x83\x68)";  // 「%s」へ CSV ファイルを読み込みました(%d レコード)
// The source library comes first and the receiving one second; both are %s, so swapping the
// arguments would go unnoticed by the compiler.
const char kCopySentence[] = "\x81\x75%s\x81\x76\x82\xA9\x82\xE7\x81\x75%s\x81\x76\x82\xD6\x83\x8C\x83\x52\x81\x5B\x83\x68\x82\xF0\x83\x52\x83\x73\x81\x5B\x82\xB5\x82\xDC\x82\xB5\x82\xBD(%d \x83\x8C\x83\x52\x81\x5B\x83\x68)";  // 「%s」から「%s」へレコードをコピーしました(%d レコード)
const char kMailImportSentence[] = "\x81\x75%s\x81\x76\x82\xD6\x83\x81\x81\x5B\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xDC\x82\xB5\x82\xBD(%d \x83\x8C\x83\x52\x81\x5B\x83\x68)";  // 「%s」へメールを読み込みました(%d レコード)
// The line break inside the text is part of the sentence, which therefore fills two lines below
// the who line.
const char kFieldUpdatedSentence[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xF0\x8D\x58\x90\x56\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」を更新しました
const char kCommentSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xC9\x83\x52\x83\x81\x83\x93\x83\x67(No.%d)\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」のレコード(No.%d)にコメント(No.%d)を追加しました
// Takes the library, the field, the new text and the count. There is no old text, unlike in the
// next format.
const char kSetValueSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x81\x75%s\x81\x76\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x82\xC5\x81\x75%s\x81\x76\x82\xC9 %d \x8C\xC2\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」の「%s」フィールドで「%s」に %d 個変更しました
const char kReplacedInFieldSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x81\x75%s\x81\x76\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x82\xC5\x81\x75%s\x81\x76\x82\xF0\x81\x75%s\x81\x76\x82\xC9 %d \x8C\xC2\x92\x75\x8A\xB7\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」の「%s」フィールドで「%s」を「%s」に %d 個置換しました
// Has no place for a field name, so its arguments are one fewer than those of the format above.
const char kReplacedEverywhereSentence[] = "\x81\x75%s\x81\x76\x82\xCC\x91\x53\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x82\xC5\x81\x75%s\x81\x76\x82\xF0\x81\x75%s\x81\x76\x82\xC9 %d \x8C\xC2\x92\x75\x8A\xB7\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」の全フィールドで「%s」を「%s」に %d 個置換しました
// The ten formats from here to kValueLessEqual take the same four arguments: library, record
// number, field name and compared value.
const char kValueContains[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xF0\x8A\xDC\x82\xDE\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」を含む値を設定しました
const char kValueNotContains[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xF0\x8A\xDC\x82\xDC\x82\xC8\x82\xA2\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」を含まない値を設定しました
const char kValueEqual[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xC6\x93\xAF\x82\xB6\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」と同じ値を設定しました
const char kValueNotEqual[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xC6\x88\xD9\x82\xC8\x82\xE9\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」と異なる値を設定しました
const char kValueOnOrAfter[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x88\xC8\x8D\x7E\x82\xCC\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」以降の値を設定しました
const char kValueOnOrBefore[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x88\xC8\x91\x4F\x82\xCC\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」以前の値を設定しました
const char kValueGreater[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xE6\x82\xE8\x91\xE5\x82\xAB\x82\xA2\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」より大きい値を設定しました
const char kValueGreaterEqual[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x88\xC8\x8F\xE3\x82\xCC\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」以上の値を設定しました
const char kValueLess[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x82\xE6\x82\xE8\x8F\xAC\x82\xB3\x82\xA2\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」より小さい値を設定しました
const char kValueLessEqual[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xC9\x81\x75%s\x81\x76\x88\xC8\x89\xBA\x82\xCC\x92\x6C\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」に「%s」以下の値を設定しました
// This one and the next take three arguments, without a compared value; WriteFieldValueSentence
// chooses its call accordingly.
const char kValueChecked[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xF0\x83\x60\x83\x46\x83\x62\x83\x4E\x8D\xCF\x82\xDD\x82\xC9\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」をチェック済みにしました
const char kValueUnchecked[] = "\x81\x75%s\x81\x76:\x83\x8C\x83\x52\x81\x5B\x83\x68(No.%d)\x82\xCC\n\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x81\x75%s\x81\x76\x82\xF0\x96\xA2\x83\x60\x83\x46\x83\x62\x83\x4E\x82\xC9\x82\xB5\x82\xDC\x82\xB5\x82\xBD";  // 「%s」:レコード(No.%d)の\nフィールド「%s」を未チェックにしました
const char kWhoLine[] = "%s \x82\xC9 %s \x82\xB3\x82\xF1\x82\xAA";  // %s に %s さんが
// Stands in for the user's name in the who line and also in the "Torvik-Notify-Name" header.
const char kGuestName[] = "\x83\x8D\x83\x4F\x83\x43\x83\x93\x91\x4F\x83\x86\x81\x5B\x83\x55\x81\x5B";  // ログイン前ユーザー
const char kRecordContents[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x93\xE0\x97\x65:";  // レコード内容:
const char kCommentContents[] = "\x83\x52\x83\x81\x83\x93\x83\x67\x93\xE0\x97\x65:";  // コメント内容:
// From here on these are the short event names that "%E" puts into a subject; GetEventName chooses
// among them.
const char kEventFieldValue[] = "\x8E\x77\x92\xE8\x83\x8C\x83\x52\x81\x5B\x83\x68\x92\x6C";  // 指定レコード値
const char kEventAdded[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x92\xC7\x89\xC1";  // レコード追加
const char kEventFieldUpdated[] = "\x8E\x77\x92\xE8\x83\x74\x83\x42\x81\x5B\x83\x8B\x83\x68\x8D\x58\x90\x56";  // 指定フィールド更新
const char kEventEdited[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x95\xD2\x8F\x57";  // レコード編集
const char kEventDeleted[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x8D\xED\x8F\x9C";  // レコード削除
const char kEventAllDeleted[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x8A\x87\x8D\xED\x8F\x9C";  // レコード一括削除
const char kEventReplaced[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x88\xEA\x8A\x87\x95\xD2\x8F\x57";  // レコード一括編集
const char kEventReLookup[] = "\x8D\xC4\x83\x8B\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76";  // 再ルックアップ
const char kEventCsvImport[] = "CSV\x93\xC7\x82\xDD\x8D\x9E\x82\xDD";  // CSV読み込み
const char kEventCopy[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x73\x81\x5B";  // レコードコピー
const char kEventMailImport[] = "\x83\x81\x81\x5B\x83\x8B\x93\xC7\x82\xDD\x8D\x9E\x82\xDD";  // メール読み込み
const char kEventComment[] = "\x83\x8C\x83\x52\x81\x5B\x83\x68\x83\x52\x83\x81\x83\x93\x83\x67\x8F\x91\x82\xAB\x8D\x9E\x82\xDD";  // レコードコメント書き込み

// The field-value sentences in the order of SearchOperator.
const char* const kFieldValueSentences[] = {kValueContains,     kValueNotContains, kValueEqual,   kValueNotEqual,
                                            kValueOnOrAfter,    kValueOnOrBefore,  kValueGreater, kValueGreaterEqual,
                                            kValueLess,         kValueLessEqual,   kValueChecked, kValueUnchecked};

}  // namespace

// ---- Subject and body ----

HObject* HDBMailWriter::Inner() { return GetDatabaseInner(GetDatabaseId(), true); }

HObject* HDBMailWriter::Record() {
    // The lookup runs anew on each call, and a number of 0 or less gives null, so callers must be
    // ready for no record.
    int32_t number = GetRecordNumber();
    return number > 0 ? GetRecord(Inner(), number) : nullptr;
}

// Expands the template in one pass, and inserted text is not scanned again: "%L #%R" with the
// library Books and record 12 gives "Books #12", and a "%R" inside the library's name would stay
// as it is.
HString& HDBMailWriter::MakeSubject(HString& out) {
    out = "";
    const char* text = GetSubjectTemplate();
    if (text == nullptr) return out;
    HObject* record = nullptr;
    bool recordRead = false;
    // Each branch moves p itself. Reading p[1] is within bounds even for a '%' at the very end,
    // since it then gives the terminator.
    for (const char* p = text; *p != '\0';) {
        if (*p != '%') {
            // A double-byte character is copied whole, so its second byte is never read as '%'.
            size_t step = IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
            out.Append(p, static_cast<int32_t>(step));
            p += step;
            continue;
        }
        char next = p[1];
        if (next == 'L') {
            out += GetDatabaseName();
            p += 2;
        } else if (next == 'R') {
            int32_t number = GetRecordNumber();
            // A number out of range writes nothing, but the placeholder is still consumed, so no
            // "%R" shows in the subject.
            if (number >= 1 && number <= kMaxRecordNumber) {
                HString digits;
                digits.Format("%d", number);
                out += digits.GetText();
            }
            p += 2;
        } else if (next == 'E') {
            // An event without a name gives null, and the placeholder then vanishes.
            if (const char* name = GetEventName()) out += name;
            p += 2;
        } else {
            // "%<field id>F": the field's value; anything else keeps its '%'.
            const char* q = p + 1;
            // Held in 64 bits, and the loop below stops once the value is past kMaxRecordNumber,
            // so a long run of digits cannot overflow it. For "%105F" it ends as 105 with q on the
            // 'F'.
            int64_t fid = 0;
            while (*q >= '0' && *q <= '9' && fid <= kMaxRecordNumber) fid = fid * 10 + (*q++ - '0');
            HDBField* field = nullptr;
            // Needs at least one digit, no leading zero and a closing 'F': "%F" and "%05F" stay
            // plain text, and so does an id that names no field.
            if (q > p + 1 && *q == 'F' && p[1] != '0' && fid <= INT32_MAX)
                field = GetFieldById(Inner(), static_cast<int32_t>(fid));
            if (field == nullptr) {
                // Just the '%' is written and p moves by one, so what follows is read afresh: "50%
                // off" comes out unchanged, and "%%L" gives a '%' and then the library's name.
                out += "%";
                ++p;
                continue;
            }
            // The record is fetched at the first field placeholder and kept for the later ones. A
            // flag is used because null is a valid result that must not cause another lookup.
            if (!recordRead) {
                record = Record();
                recordRead = true;
            }
            // Without a record the placeholder is replaced by nothing.
            if (record != nullptr) {
                HDBMailRecordValueGenerator values(Inner());
                HString cut;
                TruncateWithDots(values.RecordValueText(record, *field), kSubjectValueBytes, cut, 3, 0);
                out += cut.GetText();
            }
            // Continues behind the 'F' that ended the placeholder.
            p = q + 1;
        }
    }
    return out;
}

HString& HDBMailWriter::MakeBody(HString& out) {
    out = "";
    HString part;
    // The parts follow in a fixed order: event, address, record, comment, footer. A sentence that
    // cannot be made comes back empty and leaves no trace in the body.
    if (IncludeEvent() != 0) out += WriteEventSentence(part).GetText();
    if (IncludeURL() != 0) {
        out += MakeURL(part).GetText();
        // The address carries no line end of its own, unlike the event sentence.
        out += "\n";
    }
    if (IncludeRecord() != 0) out += MakeRecordContents(part).GetText();
    if (IncludeComment() != 0) out += MakeCommentContents(part).GetText();
    // Closes the comment text, which WriteCommentContentsOf leaves without a line end. It is
    // written in any case, so the body is never quite empty.
    out += "\n";
    if (const char* footer = GetFooter()) out += footer;
    return out;
}

// ---- Sentences ----

HString& HDBMailWriter::WriteWhoLine(HString& out) {
    HString when;
    FormatRequestDateTime(when, false);
    HDBUserDirectory* users = HDBUserDirectory::Get();
    // A missing directory and a request without a current user both lead to the guest name.
    HObject* user = users != nullptr ? users->GetCurrentUser() : nullptr;
    HString name(user != nullptr ? user->GetProperty("Name").AsString() : kGuestName);
    out.Format(kWhoLine, when.GetText(), name.GetText());
    return out;
}

HString& HDBMailWriter::WithWhoLine(HString& out, const HString& sentence) {
    // This replaces what out held, so the sentence must be a separate string and not out itself.
    // The result is the who line, the sentence, and a line end after each.
    WriteWhoLine(out);
    out += "\n";
    out += sentence.GetText();
    out += "\n";
    return out;
}

HString& HDBMailWriter::WriteSimpleSentence(HString& out, const char* format) {
    HString sentence;
    // The arguments are fixed here, so a format passed in must take a %s and then a %d.
    sentence.Format(format, GetDatabaseName(), GetRecordNumber());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteEventSentence(HString& out) {
    out = "";
    // The condition's type matters for added and edited records alone: the same edit is told as a
    // field value to a type 8 condition, as a field update to type 9 and as a plain edit to the
    // others. GetEventName makes the same choice for the subject, so the two must be changed
    // together.
    bool fieldValue = GetConditionType() == static_cast<int32_t>(NotificationConditionType::kFieldValue);
    switch (GetEvent()) {
        case NotificationEvent::kAdded: return fieldValue ? WriteFieldValueSentence(out) : WriteAddedSentence(out);
        case NotificationEvent::kEdited:
            if (fieldValue) return WriteFieldValueSentence(out);
            if (GetConditionType() == static_cast<int32_t>(NotificationConditionType::kFieldUpdated))
                return WriteFieldUpdatedSentence(out);
            return WriteEditedSentence(out);
        case NotificationEvent::kDeleted: return WriteDeletedSentence(out);
        case NotificationEvent::kAllDeleted: return WriteAllDeletedSentence(out);
        case NotificationEvent::kReplaced: return WriteReplacedSentence(out);
        case NotificationEvent::kReLookup: return WriteReLookupSentence(out);
        case NotificationEvent::kCsvImport: return WriteImportSentence(out);
        case NotificationEvent::kCopy: return WriteCopySentence(out);
        case NotificationEvent::kMailImport: return WriteMailImportSentence(out);
        case NotificationEvent::kComment: return WriteCommentSentence(out);
        // An unknown event leaves the text empty, without a who line.
        default: return out;
    }
}

HString& HDBMailWriter::WriteAddedSentence(HString& out) { return WriteSimpleSentence(out, kAddedSentence); }
HString& HDBMailWriter::WriteEditedSentence(HString& out) { return WriteSimpleSentence(out, kEditedSentence); }
HString& HDBMailWriter::WriteDeletedSentence(HString& out) { return WriteSimpleSentence(out, kDeletedSentence); }

HString& HDBMailWriter::WriteAllDeletedSentence(HString& out) {
    HString sentence;
    sentence.Format(kAllDeletedSentence, GetDatabaseName());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteReplacedSentence(HString& out) {
    HString sentence;
    // A field id of 0 stands for a replacement in all fields. An id that no longer names a field
    // gives the empty text, since the sentence would lack its name.
    if (GetFieldId() != 0) {
        HDBField* field = GetFieldById(Inner(), GetFieldId());
        if (field == nullptr) {
            out = "";
            return out;
        }
        HString fieldName(field->GetProperty("Name").AsString());
        // Setting a value has no searched text to report, so GetOldText is left out and the other
        // arguments move up.
        if (IsSetValueMode() != 0)
            sentence.Format(kSetValueSentence, GetDatabaseName(), fieldName.GetText(), GetNewText(), GetCount());
        else
            sentence.Format(kReplacedInFieldSentence, GetDatabaseName(), fieldName.GetText(), GetOldText(),
                            GetNewText(), GetCount());
    } else {
        sentence.Format(kReplacedEverywhereSentence, GetDatabaseName(), GetOldText(), GetNewText(), GetCount());
    }
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteReLookupSentence(HString& out) {
    HDBFieldRelation* relation = GetFieldRelationById(Inner(), GetRelationId());
    // Without the relation there is no name to report, so nothing is written, not even the who
    // line.
    if (relation == nullptr) {
        out = "";
        return out;
    }
    HString relationName(relation->GetProperty("Name").AsString());
    HString sentence;
    sentence.Format(kReLookupSentence, GetDatabaseName(), relationName.GetText());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteImportSentence(HString& out) {
    HString sentence;
    sentence.Format(kImportSentence, GetDatabaseName(), GetCount());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteCopySentence(HString& out) {
    // The other library is the source of the copy and the writer's own library the target, which
    // fixes the argument order below.
    HString source(GetDatabaseEntry(GetOtherDatabaseId())->GetProperty("Name").AsString());
    HString sentence;
    sentence.Format(kCopySentence, source.GetText(), GetDatabaseName(), GetCount());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteMailImportSentence(HString& out) {
    HString sentence;
    sentence.Format(kMailImportSentence, GetDatabaseName(), GetCount());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteFieldValueSentence(HString& out) {
    HDBField* field = GetFieldById(Inner(), GetFieldId());
    int32_t op = static_cast<int32_t>(GetOperator());
    // The operator is used as an index into kFieldValueSentences, so it must lie below
    // kSearchOperatorCount. A new operator needs its sentence at the matching place in that table.
    if (field == nullptr || op < 0 || op >= kSearchOperatorCount) {
        out = "";
        return out;
    }
    HString fieldName(field->GetProperty("Name").AsString());
    const char* value = GetConditionValueText();
    HString sentence;
    // These two formats have no %s for a value. For the others a missing value text becomes the
    // empty text, because a null must not reach a %s.
    if (GetOperator() == SearchOperator::kOn || GetOperator() == SearchOperator::kOff)
        sentence.Format(kFieldValueSentences[op], GetDatabaseName(), GetRecordNumber(), fieldName.GetText());
    else
        sentence.Format(kFieldValueSentences[op], GetDatabaseName(), GetRecordNumber(), fieldName.GetText(),
                        value != nullptr ? value : "");
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteFieldUpdatedSentence(HString& out) {
    HDBField* field = GetFieldById(Inner(), GetFieldId());
    // The field may have been removed since the condition was saved; the sentence is then dropped
    // as a whole.
    if (field == nullptr) {
        out = "";
        return out;
    }
    HString fieldName(field->GetProperty("Name").AsString());
    HString sentence;
    sentence.Format(kFieldUpdatedSentence, GetDatabaseName(), GetRecordNumber(), fieldName.GetText());
    return WithWhoLine(out, sentence);
}

HString& HDBMailWriter::WriteCommentSentence(HString& out) {
    // The comment is looked up first, so one that cannot be found is not announced. The number
    // reported is the stored one.
    HObject* comment = FindRecordComment(Inner(), GetRecordNumber(), GetCommentNumber());
    if (comment == nullptr) {
        out = "";
        return out;
    }
    return WriteCommentSentenceOf(out, comment->GetProperty("Number").AsInt());
}

HString& HDBMailWriter::WriteCommentSentenceOf(HString& out, int32_t comment) {
    // Does no lookup of its own: the caller vouches that the comment number exists.
    HString sentence;
    sentence.Format(kCommentSentence, GetDatabaseName(), GetRecordNumber(), comment);
    return WithWhoLine(out, sentence);
}

const char* HDBMailWriter::GetDatabaseName() {
    // Read once for each writer, since subject and sentences ask for it repeatedly; a later
    // renaming is not seen. The pointer returned belongs to the member and lives no longer than
    // the writer.
    if (!m_nameRead) {
        m_databaseName = GetDatabaseEntry(GetDatabaseId())->GetProperty("Name").AsString();
        m_nameRead = true;
    }
    return m_databaseName.GetText();
}

const char* HDBMailWriter::GetEventName() {
    int32_t type = GetConditionType();
    bool fieldValue = type == static_cast<int32_t>(NotificationConditionType::kFieldValue);
    switch (GetEvent()) {
        case NotificationEvent::kAdded: return fieldValue ? kEventFieldValue : kEventAdded;
        case NotificationEvent::kEdited:
            // A type 8 condition names the event by the value and not by the edit, just as the
            // sentence in the body does.
            if (fieldValue) return kEventFieldValue;
            return type == static_cast<int32_t>(NotificationConditionType::kFieldUpdated) ? kEventFieldUpdated
                                                                                          : kEventEdited;
        case NotificationEvent::kDeleted: return kEventDeleted;
        case NotificationEvent::kAllDeleted: return kEventAllDeleted;
        case NotificationEvent::kReplaced: return kEventReplaced;
        case NotificationEvent::kReLookup: return kEventReLookup;
        case NotificationEvent::kCsvImport: return kEventCsvImport;
        case NotificationEvent::kCopy: return kEventCopy;
        case NotificationEvent::kMailImport: return kEventMailImport;
        case NotificationEvent::kComment: return kEventComment;
        // MakeSubject takes null as nothing to insert.
        default: return nullptr;
    }
}

// ---- Address, values and comment ----

HString& HDBMailWriter::MakeURL(HString& out) {
    // Deletions and bulk changes link to the library, because there is no single record left to
    // open. The three events linking to a record are those of IsAboutOneRecord.
    switch (GetEvent()) {
        case NotificationEvent::kAdded:
        case NotificationEvent::kEdited:
        case NotificationEvent::kComment: return MakeRecordURL(out);
        default: return MakeDatabaseURL(out);
    }
}

HString& HDBMailWriter::MakeRecordURL(HString& out) {
    BuildRecordURL(GetDatabaseId(), GetRecordNumber(), out);
    return out;
}

HString& HDBMailWriter::MakeDatabaseURL(HString& out) {
    BuildDatabaseURL(GetDatabaseId(), out);
    return out;
}

HString& HDBMailWriter::WriteFieldBlock(HObject* inner, HObject* record, HDBField& field, HString& out) {
    // Adds to out without clearing it, unlike the Make methods, so blocks can be strung together.
    // A field Title with the value Tea gives "[Title]", "Tea" and an empty line.
    HDBMailRecordValueGenerator values(inner);
    out += "[";
    out += field.GetProperty("Name").AsString();
    out += "]\n";
    out += values.RecordValueText(record, field);
    out += "\n\n";
    return out;
}

HString& HDBMailWriter::MakeRecordContents(HString& out) { return WriteRecordContentsOf(Record(), out); }

HString& HDBMailWriter::WriteRecordContentsOf(HObject* record, HString& out) {
    out = "";
    // Without a record even the heading is left out.
    if (record == nullptr) return out;
    out += "\n";
    out += kRecordContents;
    out += "\n";
    HObject* inner = Inner();
    // Fields appear in the order in which the condition lists them, and an id that names no field
    // any more is passed over. With no field listed, the heading stands alone.
    for (int32_t fid : GetListedFieldIds())
        if (HDBField* field = GetFieldById(inner, fid)) WriteFieldBlock(inner, record, *field, out);
    return out;
}

HString& HDBMailWriter::MakeCommentContents(HString& out) {
    out = "";
    // The record must still be there as well; a missing record or comment gives the empty text
    // without a heading.
    if (Record() == nullptr) return out;
    HObject* comment = FindRecordComment(Inner(), GetRecordNumber(), GetCommentNumber());
    if (comment == nullptr) return out;
    return WriteCommentContentsOf(comment->GetProperty("Comment").AsString(), out);
}

HString& HDBMailWriter::WriteCommentContentsOf(const char* comment, HString& out) {
    // This replaces what out held, so comment must not point into out.
    out = "\n";
    out += kCommentContents;
    out += "\n";
    // No line end follows; MakeBody adds it.
    out += comment != nullptr ? comment : "";
    return out;
}

// ---- The notification writer ----

bool IsAboutOneRecord(NotificationEvent event) {
    // A single deletion is about one record too, but is not counted here, as its contents are no
    // longer there to be shown or linked.
    return event == NotificationEvent::kAdded || event == NotificationEvent::kEdited ||
           event == NotificationEvent::kComment;
}

int32_t HDBNotificationMailWriter::IncludeRecord() {
    // The stored setting counts just for events with one record; a bulk event ignores it, even
    // when it is switched on.
    return IsAboutOneRecord(m_event) ? m_condition.GetRecord() : 0;
}

int32_t HDBNotificationMailWriter::IncludeComment() {
    // Stricter than IncludeRecord: an added or edited record brings no comment along, whatever the
    // setting says.
    return m_event == NotificationEvent::kComment ? m_condition.GetRecordComment() : 0;
}

std::vector<int32_t> HDBNotificationMailWriter::GetListedFieldIds() {
    std::vector<int32_t> ids;
    // Asking for the list can create it on the condition when it is missing; the result is then
    // empty.
    HVector& list = m_condition.GetFieldIds();
    for (int32_t i = 0; i < list.GetCount(); ++i) ids.push_back(list.GetAt(i).AsInt());
    return ids;
}

int32_t HDBNotificationMailWriter::GetFieldId() {
    // For types 8 and 9 the field comes from the condition. For the other types m_field is given,
    // which WriteReplacedSentence reads as 0 for all fields.
    int32_t type = m_condition.GetType();
    if (type == static_cast<int32_t>(NotificationConditionType::kFieldValue) ||
        type == static_cast<int32_t>(NotificationConditionType::kFieldUpdated))
        return m_condition.GetFieldId();
    return m_field;
}

const char* HDBNotificationMailWriter::GetConditionValueText() {
    // Other types have no value to compare, and null tells the caller so.
    if (m_condition.GetType() != static_cast<int32_t>(NotificationConditionType::kFieldValue)) return nullptr;
    if (!m_valueTextMade) {
        // Set before the field is looked up, so a missing field is not searched for again at each
        // call.
        m_valueTextMade = true;
        HObject* inner = Inner();
        if (HDBField* field = GetFieldById(inner, m_condition.GetFieldId())) {
            HDBNotificationMailRecordValueGenerator values(inner, m_condition);
            m_valueText = values.ValueText(m_condition.GetValue(), *field);
            // A flag of its own keeps an existing but empty value text apart from no text at all:
            // the first is returned as "", the second as null.
            m_hasValueText = true;
        }
    }
    return m_hasValueText ? m_valueText.GetText() : nullptr;
}

// ---- Header fields ----

namespace {
// Whether the value must go out as encoded words: control bytes, DEL or 8-bit bytes.
bool NeedsEncodedWords(const std::string& value) {
    // Read as unsigned because plain char may be signed, and a byte such as 0x83 would then be
    // negative and count as below 0x20 for the wrong reason. A tab, 0x09, also calls for encoding.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F || c >= 0x80) return true;
    return false;
}

// At most limit bytes, never ending inside a double-byte character.
size_t HeaderCutLength(const std::string& value, size_t limit) {
    size_t at = 0;
    while (at < value.size() && at < limit) {
        size_t step = IsJisLeadByte(static_cast<unsigned char>(value[at])) ? 2 : 1;
        // Stops before a character that would cross the limit: with two double-byte characters and
        // a limit of 3, the cut falls at 2 and not at 3.
        if (at + step > limit) break;
        at += step;
    }
    // A lead byte at the very end of the value steps one past it, so the result is held to the
    // size; otherwise the caller's resize would append a zero byte.
    return at < value.size() ? at : value.size();
}
}  // namespace

int HMailHeaderCreator::AddHeader(const char* name, const char* value) {
    // An empty value adds no header and leaves m_running alone, so the digest covers no trace of
    // it.
    if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0') return 0;
    // A line break in a user's name or a link must not start a header field of its own.
    std::string cut(value);
    for (char& c : cut)
        if (c == '\r' || c == '\n') c = ' ';
    // Cut before both uses, so the header and the digest text are made from the same shortened
    // value.
    cut.resize(HeaderCutLength(cut, kMaxValueBytes));
    int added;
    // Plain ASCII goes out as it is; anything else is encoded, and if that fails, neither the
    // header nor the digest text changes.
    if (NeedsEncodedWords(cut)) {
        CMailBuffer encoded;
        if (EncodeHeaderValue(encoded, m_message.GetHeaderEncoding(), m_message.GetCharsetMode(), cut.data(),
                              cut.size()) == 0)
            return 0;
        added = m_message.AddHeader(name, encoded.GetText() != nullptr ? encoded.GetText() : "");
    } else {
        added = m_message.AddHeader(name, cut.c_str());
    }
    // The digest text takes the value before encoding and without leading spaces, each followed by
    // "-": the values "A" and " B" make "A-B-". A value of spaces alone adds just the "-".
    size_t first = cut.find_first_not_of(' ');
    if (first != std::string::npos) m_running.append(cut, first, std::string::npos);
    m_running += "-";
    return added;
}

int HMailHeaderCreator::AddDigestHeader() {
    HString digest;
    // Covers the values added so far, in the order of their AddHeader calls, with the key at the
    // end. Any header added afterwards is not covered.
    std::string keyed = m_running + kDigestKey;
    MD5Hex(digest, keyed.c_str(), static_cast<int32_t>(keyed.size()));
    // Goes straight to the message and not through AddHeader, so the digest does not become part
    // of m_running.
    return m_message.AddHeader("Torvik-Notify-Digest", digest.GetText());
}

int HMailHeaderCreator::AddDateHeader(time_t when) {
    const std::string date = FormatMailDate(when);
    // A time that cannot be formatted gives no header and no part in the digest.
    return date.empty() ? 0 : AddHeader("Torvik-Notify-Date", date.c_str());
}

void AddNotificationHeaders(HMailHeaderCreator& creator, const char* link, const char* identifier, time_t when,
                            const char* userName) {
    HString version;
    version.Format("%s.%s", kNotifyAppVersion, kNotifyAppRevision);
    // The order of these calls is part of the result: each value joins the digest text in turn, so
    // moving or adding a call changes the digest, and a receiver who recomputes it must use the
    // same order.
    creator.AddHeader("Torvik-Notify-App-Name", kNotifyAppName);
    creator.AddHeader("Torvik-Notify-App-Ver", version.GetText());
    // A null or empty link or identifier is simply left out by AddHeader.
    creator.AddHeader("Torvik-Notify-App-URL", link);
    creator.AddHeader("Torvik-Notify-App-UniqueID", identifier);
    creator.AddDateHeader(when);
    // The guest name replaces a null name, not an empty one, for which the header is left out. Its
    // 8-bit bytes make it go out as encoded words.
    creator.AddHeader("Torvik-Notify-Name", userName != nullptr ? userName : kGuestName);
    // Must stay last, since it closes over all the values added above.
    creator.AddDigestHeader();
}
