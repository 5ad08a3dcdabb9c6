// The catalogues of error codes, one per family, in numeric order.
#include "tktools/error_codes.h"

namespace {

// Turns an error number into its name and a one-line meaning by way of three constant tables, one
// for each family of codes. A caller either takes a whole table as a span or asks for one number,
// in which case the matching Find function hands its family's span to the shared FindIn scan and
// gets back a pointer to the row, or null. The families number their codes independently, so the
// caller must know which family a number came from before choosing the function. Nothing here
// changes at run time and the rows are compile-time constants, so no set-up call has to come
// first.
constexpr HErrorInfo kCatalogue[] = {
    {HErrorCode::kNoMemory, "kNoMemory", "memory exhausted, also for the request body"},
    {HErrorCode::kFileFailed, "kFileFailed", "a file operation failed (any cause but a bad seek or read)"},
    {HErrorCode::kFileReadOrSeek, "kFileReadOrSeek", "a file could not be read or positioned"},
    {HErrorCode::kInvalidArgument, "kInvalidArgument", "invalid argument or state, also every unexpected exception"},
    {HErrorCode::kStoreBusy, "kStoreBusy", "a store or the session stayed held by others for the whole wait, or a quit request came"},
    {HErrorCode::kDiskNearlyFull, "kDiskNearlyFull", "0x9FFFFF free bytes or fewer at a commit, or the disk filled while a store was copied"},
    {HErrorCode::kFileWriteFailed, "kFileWriteFailed", "a queued file write or upload save failed"},
    {HErrorCode::kFileCopyFailed, "kFileCopyFailed", "a queued file copy failed"},
    {HErrorCode::kFileMoveFailed, "kFileMoveFailed", "a queued file move failed"},
    {HErrorCode::kTemplateSyntax, "kTemplateSyntax", "a template could not be parsed, or a statement is used out of place"},
    {HErrorCode::kSubNotDefined, "kSubNotDefined", "a template calls a sub that is not defined"},
    {HErrorCode::kStoreOpenFailed, "kStoreOpenFailed", "a store could not be opened"},
    {HErrorCode::kStoreCreateFailed, "kStoreCreateFailed", "a library's store file could not be created"},
    {HErrorCode::kStoreCommitFailed, "kStoreCommitFailed", "a store commit failed"},
    {HErrorCode::kStoreDamaged, "kStoreDamaged", "a damaged store was found and restore mode is off"},
    {HErrorCode::kObjectMissing, "kObjectMissing", "an object that must exist is missing or of another kind"},
    {HErrorCode::kObjectNotCreated, "kObjectNotCreated", "an object could not be created or attached"},
    {HErrorCode::kNotWired, "kNotWired", "a lower layer called upward through a slot that start-up left empty"},
    {HErrorCode::kClassNotRegistered, "kClassNotRegistered", "the program had to create a stored class that no registrar provides"},
    {HErrorCode::kLoginFailed, "kLoginFailed", "the login found no such user or a wrong password, or no session could hold the login"},
    {HErrorCode::kNotLoggedIn, "kNotLoggedIn", "the operation needs a logged-in user"},
    {HErrorCode::kRequestNotAllowed, "kRequestNotAllowed", "a POST without the session's form key in CSRFTicket, a command-line-only page in a web request, or (kFolderNotEmpty) a folder to delete that holds folders or libraries"},
    {HErrorCode::kMaintenanceTime, "kMaintenanceTime", "the request falls in the maintenance window and carries no maintenance key"},
    {HErrorCode::kPasswordInvalid, "kPasswordInvalid", "a new password fails the password rules (too short)"},
    {HErrorCode::kPasswordExpired, "kPasswordExpired", "the personal password has expired"},
    {HErrorCode::kPasswordRefused, "kPasswordRefused", "a new password was refused: the same as the old one, or the unchanged placeholders"},
    {HErrorCode::kPasswordExpiresSoon, "kPasswordExpiresSoon", "the personal password is about to expire"},
    {HErrorCode::kAdminPasswordExpired, "kAdminPasswordExpired", "the database administrator's password has expired"},
    {HErrorCode::kAdminPasswordExpiresSoon, "kAdminPasswordExpiresSoon", "the database administrator's password is about to expire"},
    {HErrorCode::kUserSyncRefused, "kUserSyncRefused", "a user-synchronisation request is refused (not logged in as the groupware)"},
    {HErrorCode::kUserSyncFromOmbrel, "kUserSyncFromOmbrel", "a user-sync request while the users come from the connected Ombrel data"},
    {HErrorCode::kPasswordTooLong, "kPasswordTooLong", "a new password longer than 64 bytes"},
    {HErrorCode::kAdminPasswordWrong, "kAdminPasswordWrong", "administrator login: the password is missing or wrong"},
    {HErrorCode::kPasswordRepeatDiffers, "kPasswordRepeatDiffers", "a new password and its repetition differ"},
    {HErrorCode::kCommonAuthKeyMissing, "kCommonAuthKeyMissing", "the common login's key is missing or blank, or (kNameEmpty) a name that must be given is blank after trimming"},
    {HErrorCode::kReservedCookieName, "kReservedCookieName", "the common login's cookie name is one the system uses itself"},
    {HErrorCode::kUploadCutShort, "kUploadCutShort", "an upload was cut short, or the source of a queued copy or move is missing"},
    {HErrorCode::kUploadNotCsv, "kUploadNotCsv", "an uploaded user list is not a \".csv\" file"},
    {HErrorCode::kInvalidDate, "kInvalidDate", "an invalid date input"},
    {HErrorCode::kInvalidTime, "kInvalidTime", "an invalid or incomplete time input"},
    {HErrorCode::kInvalidDateTime, "kInvalidDateTime", "an invalid date and time input"},
    {HErrorCode::kExportNoFields, "kExportNoFields", "a command-line export found no fields to write"},
    {HErrorCode::kImportBadParameters, "kImportBadParameters", "a command-line import's parameters are invalid"},
    {HErrorCode::kImportFailed, "kImportFailed", "a command-line import failed"},
    {HErrorCode::kHtmlTag, "kHtmlTag", "HTML start or end tag: bad or missing name, bad character, missing \">\""},
    {HErrorCode::kHtmlAttribute, "kHtmlAttribute", "HTML attribute name or value"},
    {HErrorCode::kHtmlProcessingInstruction, "kHtmlProcessingInstruction", "\"<?\" not followed by \"xml\""},
    {HErrorCode::kHtmlDeclaration, "kHtmlDeclaration", "\"<!\" followed by neither \"--\", \"[\" nor \"DOCTYPE\""},
    {HErrorCode::kHtmlComment, "kHtmlComment", "comment: \"<!-\" without the second \"-\", or no closing \"-->\""},
    {HErrorCode::kHtmlCData, "kHtmlCData", "CDATA section"},
    {HErrorCode::kHtmlDoctype, "kHtmlDoctype", "DOCTYPE declaration"},
    {HErrorCode::kXmlDeclarationSyntax, "kXmlDeclarationSyntax", "XML declaration syntax"},
    {HErrorCode::kXmlDeclarationVersion, "kXmlDeclarationVersion", "XML declaration without words or without version"},
    {HErrorCode::kMaintenanceKeyRequired, "kMaintenanceKeyRequired", "the index repair of all libraries ran without the maintenance key"},
    {HErrorCode::kNameTaken, "kNameTaken", "the name is already used in that folder"},
    {HErrorCode::kFieldTypeUnknown, "kFieldTypeUnknown", "the field type name is not a type name"},
    {HErrorCode::kNotImageFileName, "kNotImageFileName", "the file name is not that of an image"},
    {HErrorCode::kFieldNameTaken, "kFieldNameTaken", "another field of the library has the same name"},
    {HErrorCode::kRecordLockedByOther, "kRecordLockedByOther", "the record is being edited by another user or session"},
    {HErrorCode::kRecordLockNotHeld, "kRecordLockNotHeld", "the record's edit lock expired or was never taken by the caller"},
    {HErrorCode::kRecordReadDenied, "kRecordReadDenied", "the user may not read the library's records"},
    {HErrorCode::kRecordWriteDenied, "kRecordWriteDenied", "the user may not change the library's records"},
    {HErrorCode::kRecordCreateDenied, "kRecordCreateDenied", "the user may not add records to the library"},
    {HErrorCode::kRecordDeleteDenied, "kRecordDeleteDenied", "the user may not delete the library's records"},
    {HErrorCode::kRecordNumberLimit, "kRecordNumberLimit", "a new record's number would exceed 999999999"},
    {HErrorCode::kNextNumberLimit, "kNextNumberLimit", "a numbering field's next number exceeds 999999999"},
    {HErrorCode::kCommentWriteDenied, "kCommentWriteDenied", "the user may not write record comments"},
    {HErrorCode::kCommentDeleteDenied, "kCommentDeleteDenied", "the comment is another user's and the user may not edit the library"},
    {HErrorCode::kCommentsDisabled, "kCommentsDisabled", "record comments are switched off for the library"},
    {HErrorCode::kNoFieldsForTotaling, "kNoFieldsForTotaling", "a totaling needs a library with fields"},
    {HErrorCode::kFieldNamesAlike, "kFieldNamesAlike", "two field names of a new library are alike"},
    {HErrorCode::kManagerNobody, "kManagerNobody", "the manager settings name nobody"},
    {HErrorCode::kNotDatabaseAdmin, "kNotDatabaseAdmin", "the user may not act as database administrator"},
    {HErrorCode::kLibraryEditDenied, "kLibraryEditDenied", "the user may not administer the library"},
    {HErrorCode::kManagerLockout, "kManagerLockout", "the manager settings would lock the current user out"},
    {HErrorCode::kFolderDenied, "kFolderDenied", "the user has no rights on the folder"},
    {HErrorCode::kFolderMoveDenied, "kFolderMoveDenied", "the target folder's rights do not allow moving into it"},
    {HErrorCode::kParentFolderDenied, "kParentFolderDenied", "the user has no rights on the folder that holds the library"},
    {HErrorCode::kFolderCreateDenied, "kFolderCreateDenied", "the user may not create folders"},
    {HErrorCode::kLibraryCreateDenied, "kLibraryCreateDenied", "the user may not create libraries"},
    {HErrorCode::kPasswordChangeDenied, "kPasswordChangeDenied", "password changes are not allowed here (users of the connected data, or changes denied)"},
    {HErrorCode::kTotalingNameTaken, "kTotalingNameTaken", "another totaling of the library has the name"},
    {HErrorCode::kNoSummableField, "kNoSummableField", "the library has no field whose values can be summed"},
    {HErrorCode::kNoCountableField, "kNoCountableField", "the library has no field whose records can be counted"},
    {HErrorCode::kTotalingFieldIsValueField, "kTotalingFieldIsValueField", "a grouping or cross-table field is the value field"},
    {HErrorCode::kTotalingGroupLimit, "kTotalingGroupLimit", "a grouping level would get more than 1000 groups"},
    {HErrorCode::kTotalingValueFieldMissing, "kTotalingValueFieldMissing", "the totaling's value field does not exist"},
    {HErrorCode::kTotalingFieldUnfit, "kTotalingFieldUnfit", "the field's type cannot be summed or grouped by"},
    {HErrorCode::kTotalingFieldReadDenied, "kTotalingFieldReadDenied", "a field of the totaling may not be read by the user"},
    {HErrorCode::kCrossTableColumnLimit, "kCrossTableColumnLimit", "the cross table would get more than 100 columns"},
    {HErrorCode::kCalcSumFieldsMissing, "kCalcSumFieldsMissing", "a Sum calculation has no list of fields to add"},
    {HErrorCode::kCsvExportDenied, "kCsvExportDenied", "the user may not import or export the library as CSV"},
    {HErrorCode::kReplaceDenied, "kReplaceDenied", "the user may not replace values in bulk"},
    {HErrorCode::kDeleteAllDenied, "kDeleteAllDenied", "the user may not delete all records"},
    {HErrorCode::kReLookupDenied, "kReLookupDenied", "the user may not look relations up again"},
    {HErrorCode::kXmlExportDenied, "kXmlExportDenied", "the user may not export the library as XML"},
    {HErrorCode::kRecordCopyDenied, "kRecordCopyDenied", "the user may not copy records to another library"},
    {HErrorCode::kTimeSpanPartInvalid, "kTimeSpanPartInvalid", "a time-span part in the request is not all digits, or the total does not fit"},
    {HErrorCode::kDaySpanCountInvalid, "kDaySpanCountInvalid", "a day-span count is missing, not a number or not above 0"},
    {HErrorCode::kDaySpanOutOfRange, "kDaySpanOutOfRange", "a day-span count leaves the accepted years"},
    {HErrorCode::kUrlSchemeNotAllowed, "kUrlSchemeNotAllowed", "the address's scheme is not allowed"},
};

// These numbers overlap those of the application table and have different meanings there: 3 is
// kStoredDataOverrun here but kFileFailed in kCatalogue, which is why the rows are kept apart
// instead of merged into one table. The numbering has gaps, with nothing at 4 and a jump from 5 to
// 1000 for the regular-expression codes, so a row's position must not be used as its code. The
// record limit quoted in the text is 64 * 1024 * 1024 bytes; the text is a plain literal and does
// not follow a change of the limit.
constexpr HToolsCodeInfo kToolsCatalogue[] = {
    {HToolsCode::kUnsupported, "kUnsupported", "the object cannot do this: it cannot iterate, or a B-tree node or header cannot be made or loaded"},
    {HToolsCode::kNoMemory, "kNoMemory", "no memory for an entry or a buffer"},
    {HToolsCode::kStoredDataOverrun, "kStoredDataOverrun", "stored data ends early or holds a length beyond its bytes or the limit"},
    {HToolsCode::kRecordTooLarge, "kRecordTooLarge", "a record above 67,108,864 bytes"},
    {HToolsCode::kRegexInternal, "kRegexInternal", "a regular expression met an internal fault"},
    {HToolsCode::kRegexSyntax, "kRegexSyntax", "a regular expression is not valid"},
    {HToolsCode::kRegexNoPosition, "kRegexNoPosition", "a regular expression was matched without a position"},
};

// The causes run from 0 to 14 without a gap, so a row's index happens to equal its cause, yet
// lookups still compare the code and do not rely on that. Cause 0 has a row of its own, so finding
// a row does not by itself mean that something failed: the caller has to test for kFileCauseNone
// separately. The enumerators stand without a qualifier because HFileErrorCause is an unscoped
// enum, unlike the other two families.
constexpr HFileCauseInfo kCauseCatalogue[] = {
    {kFileCauseNone, "kFileCauseNone", "no error"},
    {kFileCauseGeneric, "kFileCauseGeneric", "any other error"},
    {kFileCauseNotFound, "kFileCauseNotFound", "file not found"},
    {kFileCauseBadPath, "kFileCauseBadPath", "bad path"},
    {kFileCauseTooManyOpen, "kFileCauseTooManyOpen", "too many open files"},
    {kFileCauseAccessDenied, "kFileCauseAccessDenied", "access denied"},
    {kFileCauseInvalidFile, "kFileCauseInvalidFile", "invalid file, or a file that is not open"},
    {kFileCauseRemoveCurrentDir, "kFileCauseRemoveCurrentDir", "the current or a non-empty directory cannot be removed"},
    {kFileCauseDirectoryFull, "kFileCauseDirectoryFull", "directory full"},
    {kFileCauseBadSeek, "kFileCauseBadSeek", "bad seek or read"},
    {kFileCauseHardIO, "kFileCauseHardIO", "hardware input/output error"},
    {kFileCauseSharingViolation, "kFileCauseSharingViolation", "sharing violation: another process holds the file"},
    {kFileCauseLockViolation, "kFileCauseLockViolation", "lock violation"},
    {kFileCauseDiskFull, "kFileCauseDiskFull", "disk full"},
    {kFileCauseEndOfFile, "kFileCauseEndOfFile", "end of file"},
};

// Code is deduced from the argument, and deduction applies no conversions: the argument must
// already be a std::span of const rows with the default dynamic extent. Passing one of the arrays
// directly would not compile without naming Code, which is why the callers pass the result of a
// catalogue function. The number comes in as a plain int32_t, not as an enumerator, so that a
// value taken from outside, including one that belongs to no code, can be asked for without first
// being cast to the enum.
template <class Code>
const HCodeInfo<Code>* FindIn(std::span<const HCodeInfo<Code>> catalogue, int32_t number) {
    // A linear scan from the front, so a lookup does not depend on the rows being sorted, and the
    // first match wins. Enumerators that share a number compare equal after the cast, so a second
    // row for the same number would never be found: 10103 gives the kRequestNotAllowed row even
    // when the code was raised as kFolderNotEmpty, which is why that row's text covers both cases.
    // The loop variable must stay a reference, because its address is returned and a copy would
    // leave the caller with a dangling pointer.
    for (const HCodeInfo<Code>& info : catalogue)
        if (static_cast<int32_t>(info.code) == number) return &info;
    // Reached when no row carries the number, and at once for an empty span. Null is an ordinary
    // answer here, not an error, so a caller must test the pointer before reading name or meaning.
    return nullptr;
}

}  // namespace

// The array converts to a span that takes its length from the array type, so a row added to the
// table is included without a count to update. The span only refers to the rows and copies
// nothing; they have static storage, so the view and pointers into it stay valid for the whole run
// of the program.
std::span<const HErrorInfo> ErrorCatalogue() { return kCatalogue; }
// Callers outside this translation unit can reach the rows only through this view, since the array
// itself sits in an unnamed namespace.
std::span<const HToolsCodeInfo> ToolsCodeCatalogue() { return kToolsCatalogue; }
// The view starts with the row for "no error", so code that lists the causes of failure has to
// skip the first element.
std::span<const HFileCauseInfo> FileCauseCatalogue() { return kCauseCatalogue; }

// Looks in the application family only. For example, 2 matches the first row and yields kNoMemory,
// while 1 matches nothing and yields null. The result points into the static table: the caller
// must not free it and may keep it.
const HErrorInfo* FindErrorInfo(int32_t code) { return FindIn(ErrorCatalogue(), code); }
// For numbers carried by HToolsException or HRegexException. The same number can give another
// answer than FindErrorInfo: 1001 finds kRegexSyntax here but no row there, and 4 finds
// kFileReadOrSeek there but null here.
const HToolsCodeInfo* FindToolsCodeInfo(int32_t code) { return FindIn(ToolsCodeCatalogue(), code); }
// Takes the cause held by an HFileException, not an application code: 2 means "file not found"
// here, whereas FindErrorInfo(2) describes exhausted memory. A number outside 0 to 14, such as -1
// or 15, yields null.
const HFileCauseInfo* FindFileCauseInfo(int32_t cause) { return FindIn(FileCauseCatalogue(), cause); }
