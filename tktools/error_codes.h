// Every error code the system raises, with its name and one line of meaning, and the rules by
// which failures cross each layer on their way to the error page or the exit status.
//
// A code is raised by name, never as a bare number: `throw HServerException(HErrorCode::k...)`.
// New codes are added here, in numeric order, with a row in the family's catalogue
// (error_codes.cc); the golden test pins every name to its number.
//
// Three families, each numbered on its own (the same number can mean different things in two
// families, so each has its own enum):
// - HErrorCode: the application error codes. They reach the error page, the "X-Torvik-Error"
//   header and the command line's "Error (code:N)" line and exit status; the error templates
//   hold the words for them, so a number never changes once it is published.
// - HToolsCode: the foundation's own codes of HToolsException (not HServerException). They are
//   not translated on the way up: the request frame shows them as the application error of the
//   same number, which is why kNoMemory and kStoredDataOverrun share their numbers with
//   HErrorCode::kNoMemory and HErrorCode::kFileFailed.
// - HFileErrorCause: the cause an HFileException carries, 0 to 14, the same on every platform.
//
// The protocol at each boundary:
// - platform/ and the file calls of tktools/ (HFile and its kin, store opens) do not raise for an
//   ordinary failure: they fill in the HFileException status record the caller passes, set its
//   cause, and return 0. The caller decides whether to retry (a sharing violation), report, or
//   throw that record.
// - tktools/ raises the exception class of the fault: HBadAllocException, HInvalidArgumentException
//   (a bad index or position), HMemoryException (head or tail of an empty list), HNotFoundException
//   (a key that must exist), HFileException with a cause when a read, write or seek fails,
//   HToolsException with an HToolsCode, and HRegexException with a regex HToolsCode. A plain
//   HException names only its source and line: a quit request ends a wait with one (source "cfx").
//   Nothing in the foundation catches.
// - objstore/ answers refusal with 0 or null and leaves the object unchanged; it raises only for
//   no memory, HToolsException (kUnsupported for a B-tree it cannot walk, kStoredDataOverrun for
//   a record that ends early, kRecordTooLarge; the application code kStoreOpenedForReading for a
//   change to a store open for reading) and HFileException for a store file that cannot be read
//   or written.
// - script/ and server/ raise HServerException with an HErrorCode to stop the request. A thrown
//   page name (a text) shows that page instead; a bare number thrown is read as a code, but new
//   code throws the exception. Lower code may catch a code it expects (the template parser turns
//   kTemplateSyntax into its line number first) and rethrows everything else unchanged.
// - Every layer from server/ up that calls upward through a slot the process wiring (app/) fills
//   raises kNotWired when it finds the slot empty, and kClassNotRegistered when it must create a
//   stored class that has no registrar: a missing installation never reads as "nothing found".
// - The request frame (server/, AppErrorCodeFor) is the one place that translates: HMemoryException
//   and std::bad_alloc give kNoMemory; HBadAllocException, HInvalidArgumentException, any other
//   HException and anything unknown give kInvalidArgument; HFileException gives kFileReadOrSeek
//   for a bad-seek cause and kFileFailed otherwise; HToolsException and its subclasses give their
//   own code. The code is stored in the system object and picks the error page: kStoreBusy has
//   its own, codes from kFirstWarning are warnings, from kFirstLibraryWarning library warnings.
//   On the command line the code becomes the exit status (ExitStatusForCode).
#pragma once

#include <cstdint>
#include <span>

// The application error codes.
enum class HErrorCode : int32_t {
    kNoMemory = 2,
    kFileFailed = 3,
    kFileReadOrSeek = 4,
    kInvalidArgument = 101,
    kStoreBusy = 102,
    kDiskNearlyFull = 103,
    kFileWriteFailed = 201,
    kFileCopyFailed = 202,
    kFileMoveFailed = 203,
    kTemplateSyntax = 301,
    kSubNotDefined = 303,
    kStoreOpenFailed = 401,
    kStoreCreateFailed = 402,
    kStoreCommitFailed = 403,
    kStoreDamaged = 404,
    kStoreOpenedForReading = 405,
    kObjectMissing = 501,
    kObjectNotCreated = 502,
    // The two codes that answer with HTTP status 404 (IsNotFoundCode).
    kPageMissing = 503,
    kDownloadMissing = 504,
    kNotWired = 901,
    kClassNotRegistered = 902,
    kNotBuilt = 903,
    kAccessUnknown = 920,
    kPop3Unreachable = 1101,
    kPop3StatFailed = 1102,
    kMailFetchFailed = 1103,
    kMailDeleteRefused = 1104,
    kSmtpUnreachable = 1111,
    kSmtpLoginTestFailed = 1112,
    kSocketsUnavailable = 1121,
    kMailHostUnknown = 1122,
    kLoginFailed = 10101,
    kNotLoggedIn = 10102,
    kRequestNotAllowed = 10103,
    // The same number (and error page) where a folder to delete still holds folders or libraries.
    kFolderNotEmpty = 10103,
    kMaintenanceTime = 10105,
    kPasswordInvalid = 10106,
    kPasswordExpired = 10107,
    kPasswordRefused = 10108,
    kPasswordExpiresSoon = 10109,
    kAdminPasswordExpired = 10110,
    kAdminPasswordExpiresSoon = 10111,
    kUserSyncRefused = 10112,
    kUserSyncFromOmbrel = 10113,
    kDenyAnonymousWithoutUsers = 10115,
    kLoginLockedOut = 10118,
    kCurrentPasswordWrong = 10119,
    kPasswordTooLong = 10201,
    // The same number (and error page) where an uploaded file's name cannot be kept.
    kUploadNameInvalid = 10201,
    // The same number (and error page) where a required request input is missing or malformed.
    kInputInvalid = 10201,
    kAdminPasswordWrong = 10202,
    kPasswordRepeatDiffers = 10203,
    kCommonAuthKeyMissing = 10204,
    // The same number (and error page) where a name that must be given is blank after trimming.
    kNameEmpty = 10204,
    kReservedCookieName = 10206,
    // A name or memo holding a control byte or a broken Shift_JIS character.
    kTextNotWholeCharacters = 10207,
    kUploadCutShort = 10302,
    kUploadNotCsv = 10303,
    kInvalidDate = 10401,
    kInvalidTime = 10404,
    // A maintenance window's start that is no time of day.
    kInvalidStartTime = 10405,
    kTimeWindowInvalid = 10414,
    kInvalidDateTime = 10415,
    kExportNoFields = 10601,
    kExportOutputFailed = 10602,
    kImportBadParameters = 10603,
    kImportFailed = 10604,
    // 11000 plus the XML parser's code (0-12): the system's error code after a sync document
    // that does not parse; the page shows it.
    kUserSyncXmlError = 11000,
    kUserSyncXmlBound = 11012,
    kUserSyncRecordInvalid = 11015,
    kHtmlTag = 11104,
    kHtmlAttribute = 11105,
    kHtmlProcessingInstruction = 11106,
    kHtmlDeclaration = 11107,
    kHtmlComment = 11108,
    kHtmlCData = 11109,
    kHtmlDoctype = 11110,
    kXmlDeclarationSyntax = 11111,
    kXmlDeclarationVersion = 11112,
    kPop3AccountRefused = 12102,
    kSmtpAuthRefused = 12112,
    kPortletNameTaken = 13600,
    // A portlet's key is refused while the users come from the connected Ombrel data.
    kPortletUnderOmbrel = 13610,
    kFeedNameTaken = 13630,
    kMaintenanceKeyRequired = 13660,
    // The same field chosen twice on the mail-import forms.
    kMailFieldRepeated = 13679,
    // A mail import or a deletion on the server without valid mail-import settings.
    kMailImportNotSet = 13680,
    kMailFromFieldType = 13681,
    kMailSubjectFieldType = 13682,
    kMailDateFieldType = 13683,
    kMailHeaderFieldType = 13684,
    kMailContentFieldType = 13685,
    kMailFileFieldType = 13686,
    kMailSourceFieldType = 13687,
    // The library's log settings are locked to database administrators.
    kLibraryLogLocked = 13690,
    kNameTaken = 13701,
    kFieldTypeUnknown = 13702,
    kFieldSizeInvalid = 13703,
    kFieldMaxLengthInvalid = 13704,
    kChoiceDefaultNotOption = 13705,
    kFieldCountInvalid = 13706,
    kUrlDefaultNotAllowed = 13707,
    // The same number where a link or image address typed into a record has such a scheme.
    kRecordUrlSchemeNotAllowed = 13707,
    kUrlSchemeAllowedAlready = 13708,
    kNumberMaxInvalid = 13710,
    kNumberMinInvalid = 13711,
    kNumberMinAboveMax = 13712,
    kNumberDefaultInvalid = 13713,
    kDecimalOutOfRange = 13714,
    kNumberInputInvalid = 13715,
    kNotImageFileName = 13716,
    kFieldNameTaken = 13717,
    kTypeChangeNotConfirmed = 13718,
    kThumbnailSizeInvalid = 13719,
    kRecordLockedByOther = 13720,
    kRecordLockNotHeld = 13721,
    kRecordReadDenied = 13722,
    kRecordWriteDenied = 13723,
    kRecordCreateDenied = 13724,
    kRecordDeleteDenied = 13725,
    kRecordNotFound = 13726,
    kRecordNumberLimit = 13727,
    kNextNumberLimit = 13728,
    // A field's type change stopped part way: it is ended on the index check before the field is edited.
    kTypeChangeStopped = 13731,
    kCommentWriteDenied = 13736,
    kCommentDeleteDenied = 13738,
    kCommentsDisabled = 13739,
    kQueryNameTaken = 13740,
    kQueryDenied = 13741,
    kNoUsableQuery = 13742,
    kViewNameTaken = 13750,
    kCategoryFieldUnreadable = 13751,
    // The same number: a list page asked for a view (or all records) the user may not use.
    kViewDenied = 13751,
    kConditionFormatNameTaken = 13752,
    kNoUsableView = 13753,
    kConditionFormatNumberInvalid = 13754,
    kCategoryFieldMissing = 13755,
    kCategoryFieldUnfit = 13756,
    // The file chosen to continue a stopped CSV run is not that run's file.
    kNotRunsFile = 13757,
    // The CSV run to continue has ended (or the library was emptied).
    kRunEnded = 13758,
    // A stopped CSV run whose mark does not say where it stopped, continued with a file whose
    // rows do not all carry a record number.
    kRunPlaceUnknown = 13759,
    // An ordinary merge of a stopped CSV run's file, neither continuing it nor asked to take the
    // whole file again.
    kStoppedRunsFile = 13773,
    kUploadNotQel = 13760,
    kUploadNotCsvFile = 13761,
    kNoFieldsToUse = 13762,
    kFieldNamesAlike = 13763,
    // A CSV file read as UTF-8 is not UTF-8 at a row and column.
    kCsvNotUtf8 = 13764,
    kOptimizeFailed = 13765,
    // Stored data of a version newer than this program knows.
    kDataNewerThanProgram = 13766,
    // A CSV file has more columns than a library takes (the count is shown).
    kCsvTooManyColumns = 13767,
    // A CSV cell is longer than a field holds (row and column shown).
    kCsvCellTooLong = 13768,
    // A CSV cell holds a character without a Shift_JIS form (row and column shown).
    kCsvCharNotSjis = 13769,
    kSupportUserLimit = 13770,
    kAccountTaken = 13771,
    kNoAdministratorChosen = 13772,
    kManagerNobody = 13774,
    kNotDatabaseAdmin = 13775,
    kLibraryEditDenied = 13776,
    kOmbrelFilesMissing = 13778,
    kManagerLockout = 13784,
    kCommonAuthSameAccount = 13786,
    kAdminCannotLogInByAccount = 13787,
    kAdminCannotLogInByGroup = 13788,
    kFolderDenied = 13790,
    kFolderMoveDenied = 13791,
    kParentFolderDenied = 13792,
    kFolderCreateDenied = 13793,
    kLibraryCreateDenied = 13794,
    kPasswordChangeDenied = 13795,
    kGroupKeyTaken = 13796,
    kRelationNameTaken = 13830,
    kRelationKeyTypes = 13831,
    kLookupSourceType = 13832,
    kLookupSourceMissing = 13833,
    kRelationFieldSourceMissing = 13834,
    kRelationFieldSourceType = 13835,
    kTotalingNameTaken = 13840,
    kNoSummableField = 13841,
    kNoCountableField = 13842,
    kTotalingFieldIsValueField = 13843,
    kTotalingGroupLimit = 13845,
    kTotalingValueFieldMissing = 13846,
    kTotalingFieldUnfit = 13847,
    kTotalingFieldReadDenied = 13848,
    kCrossTableColumnLimit = 13849,
    kFormViewNameTaken = 13850,
    kNecessaryFieldLeftOut = 13851,
    kFormLayoutDenied = 13852,
    kNoUsableFormLayout = 13853,
    kCalcConstantMissing = 13860,
    kCalcDivisionByZero = 13861,
    kCalcSumFieldsNone = 13862,
    kCalcSumFieldsMissing = 13863,
    // The same number where a calculated field has no calculation at all.
    kCalculatorMissing = 13863,
    kCalcConstantInvalid = 13864,
    kTimeCalcOperandsNoKind = 13865,
    kTimeCalcConstantInvalid = 13866,
    kTimeCalcSpanConstantInvalid = 13867,
    kTimeCalcSumFieldNotSpan = 13868,
    kTimeCalcDateSpanInvalid = 13869,
    kCalcFieldBeforeOperand = 13870,
    kCsvExportDenied = 13871,
    kReplaceDenied = 13872,
    kDeleteAllDenied = 13873,
    kReLookupDenied = 13874,
    kXmlExportDenied = 13875,
    kRecordCopyDenied = 13876,
    kPresetNameTaken = 13880,
    kNotificationAddressDigits = 13891,
    kPop3LoginRefused = 13893,
    kNotificationRecipientLimit = 13894,
    kNotificationNameTaken = 13895,
    kNotificationConditionDuplicate = 13896,
    kNotificationSubjectEmpty = 13897,
    kNotificationNumberInvalid = 13898,
    kNumberingStartInvalid = 13900,
    kNumberingNextInvalid = 13901,
    kTimeSpanNoUnit = 13910,
    kTimeSpanPartInvalid = 13911,
    kDaySpanCountInvalid = 13912,
    kDaySpanOutOfRange = 13913,
    kTemplateNameTaken = 13920,
    kReplaceOldEmpty = 13930,
    kReplaceNumberInvalid = 13931,
    kReplaceDateTimeInvalid = 13932,
    kReplaceTimeSpanInvalid = 13933,
    kRecordCopyPairIncompatible = 13940,
    kRecordCopyNameTaken = 13941,
    kRecordCopyNoPair = 13942,
    kRecordCopyFieldPaired = 13943,
    kRecordCopyDestinationUnopened = 13944,
    kRecordCopySourceFieldMissing = 13945,
    kRecordCopyDestinationFieldMissing = 13946,
    kRecordCopyDestinationDenied = 13947,
    // A copy step whose run key, definition and place agree with no run (a key that is none,
    // another definition's, a later place with no note of its run): nothing copied.
    kRecordCopyStepMismatch = 13948,
    kRestoreNoMirror = 13960,
    kRestoreMirrorIncomplete = 13961,
    kRestoreMirrorForeign = 13962,
    kRestoreMirrorBehind = 13963,
    kRestoreUnmarked = 13964,
    kUrlSchemeNotAllowed = 14005,
};

// The first code of each range the error pages tell apart.
inline constexpr int32_t kFirstWarning = 10000;
inline constexpr int32_t kFirstLibraryWarning = 13000;

// The foundation's codes of HToolsException and HRegexException.
enum class HToolsCode : int32_t {
    kUnsupported = 1,
    kNoMemory = 2,
    kStoredDataOverrun = 3,
    kRecordTooLarge = 5,
    kRegexInternal = 1000,
    kRegexSyntax = 1001,
    kRegexNoPosition = 1002,
};

// The causes carried by HFileException (and filled into it as a status record).
enum HFileErrorCause : int32_t {
    kFileCauseNone = 0,
    kFileCauseGeneric = 1,
    kFileCauseNotFound = 2,
    kFileCauseBadPath = 3,
    kFileCauseTooManyOpen = 4,
    kFileCauseAccessDenied = 5,
    kFileCauseInvalidFile = 6,
    kFileCauseRemoveCurrentDir = 7,
    kFileCauseDirectoryFull = 8,
    kFileCauseBadSeek = 9,
    kFileCauseHardIO = 10,
    kFileCauseSharingViolation = 11,
    kFileCauseLockViolation = 12,
    kFileCauseDiskFull = 13,
    kFileCauseEndOfFile = 14,
};

constexpr int32_t ToInt(HErrorCode code) { return static_cast<int32_t>(code); }
constexpr int32_t ToInt(HToolsCode code) { return static_cast<int32_t>(code); }

// Whether the code says that what the address names is not there: its error page then answers
// with HTTP status 404 instead of 200, so that a browser or a link checker sees the failure.
constexpr bool IsNotFoundCode(int32_t code) {
    return code == ToInt(HErrorCode::kPageMissing) || code == ToInt(HErrorCode::kDownloadMissing);
}

// One row of a family's catalogue.
template <class Code>
struct HCodeInfo {
    Code code;
    const char* name;     // the enumerator's name, as written above
    const char* meaning;  // one line
};
using HErrorInfo = HCodeInfo<HErrorCode>;
using HToolsCodeInfo = HCodeInfo<HToolsCode>;
using HFileCauseInfo = HCodeInfo<HFileErrorCause>;

// Every code of the family, in numeric order.
std::span<const HErrorInfo> ErrorCatalogue();
std::span<const HToolsCodeInfo> ToolsCodeCatalogue();
std::span<const HFileCauseInfo> FileCauseCatalogue();
// The row of a number in the family, or null when the number is not one of its codes.
const HErrorInfo* FindErrorInfo(int32_t code);
const HToolsCodeInfo* FindToolsCodeInfo(int32_t code);
const HFileCauseInfo* FindFileCauseInfo(int32_t cause);
