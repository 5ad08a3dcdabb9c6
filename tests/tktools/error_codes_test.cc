// The error-code catalogues against names and numbers written out by hand: a published number
// never moves, every code has a meaning, and each family lists its codes once, in numeric order.
#include "tktools/error_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tktools/exceptions.h"

namespace {

// One expected row of a catalogue. The enumerator and its number are held separately on purpose:
// were the number derived from the enumerator, a changed value would alter both sides of the
// comparison and pass unnoticed. It is a template because the three families have different enum
// types but share the same checks.
template <class Code>
struct Golden {
    // Refers to the enumerator itself, so removing or renaming one stops the build here, while a
    // changed value compiles and is caught when the test runs.
    Code code;
    // Written as a literal in the rows below, in the type the lookup functions take, so it can be
    // passed to them without a cast.
    int32_t number;
    // The enumerator's spelling as text, without its enum's name in front. It serves twice: as the
    // expected catalogue name and as the label on a failure.
    const char* name;
};

// The catalogue holds exactly the hand-written rows, in that order; numbers strictly rise (so
// none repeats) and every meaning says something.
template <class Code>
void ExpectCatalogue(std::span<const HCodeInfo<Code>> catalogue, const std::vector<Golden<Code>>& golden,
                     const HCodeInfo<Code>* (*find)(int32_t)) {
    // Must come first and must be an ASSERT, because the loop uses one index for both sequences
    // and would run past the shorter one. It leaves just this helper, so checks that follow the
    // call in a test still run. A code added to a catalogue fails here until its row is added to
    // the expected list.
    ASSERT_EQ(catalogue.size(), golden.size());
    // Rows are compared position by position. Together with the equal sizes this rules out a
    // missing, extra or misplaced entry without any search.
    for (size_t i = 0; i < golden.size(); ++i) {
        const Golden<Code>& g = golden[i];
        // Adds the row's name to failures reported within this pass of the loop. The checks share
        // the same source lines for the whole list, so without it a message would show two numbers
        // but not which code they belong to.
        SCOPED_TRACE(g.name);
        // Guards the enum against the published number. If kStoreBusy were given the value 104,
        // the cast would yield 104 against the literal 102 and fail here, whatever the catalogue
        // says.
        EXPECT_EQ(static_cast<int32_t>(g.code), g.number);
        // Guards the catalogue's order and contents separately from the enum. If two catalogue
        // entries were swapped, the check above would still pass and this one would fail at both
        // positions.
        EXPECT_EQ(static_cast<int32_t>(catalogue[i].code), g.number);
        // Compares characters, not addresses, so the catalogue's text and the literal here may be
        // stored in different places. A null name counts as different from the expected text and
        // fails without a crash.
        EXPECT_STREQ(catalogue[i].name, g.name);
        // An ASSERT, because strlen on the next line must not be given a null pointer. The helper
        // ends at the first such entry, so later rows go unchecked until it has a text.
        ASSERT_NE(catalogue[i].meaning, nullptr);
        // Requires just that the text isn't empty. The wording isn't compared, so a meaning can be
        // rephrased without touching this test, whereas a name or number can't be changed that
        // way.
        EXPECT_GT(std::strlen(catalogue[i].meaning), 0u);
        // The first row has nothing before it, and i is unsigned, so i - 1 would wrap to a huge
        // index there.
        if (i > 0) {
            // Strictly less, so an equal number fails as well as a falling one. Each entry was
            // already matched to its expected number, so comparing neighbours is enough to order
            // the whole list: with 404 before 405 and 403 before 404, 403 also comes before 405.
            // It also catches a row put in the wrong place in both lists alike.
            EXPECT_LT(static_cast<int32_t>(catalogue[i - 1].code), g.number);
        }
        // Compares addresses, so the lookup has to return the catalogue's own entry, not an equal
        // copy. That needs the catalogue and the lookup to share one table that stays in place
        // between calls. Because the numbers rise strictly, exactly one entry can be the right
        // answer.
        EXPECT_EQ(find(g.number), &catalogue[i]);
    }
}

}  // namespace

// Covers the family with the most codes. Gaps are allowed, as between 301 and 303 or 10103 and
// 10105, since the helper asks for rising numbers and not for consecutive ones; closing a gap by
// renumbering would fail every row it moved.
TEST(ErrorCodes, ApplicationCodesKeepTheirNumbers) {
    // Rows must stand in numeric order, because they are matched to the catalogue by position. A
    // new code's row therefore goes where its number falls, not at the end; appended after 14005
    // with a smaller number, it would throw off the rows from its proper place onwards.
    std::vector<Golden<HErrorCode>> golden = {
        {HErrorCode::kNoMemory, 2, "kNoMemory"},
        {HErrorCode::kFileFailed, 3, "kFileFailed"},
        {HErrorCode::kFileReadOrSeek, 4, "kFileReadOrSeek"},
        {HErrorCode::kInvalidArgument, 101, "kInvalidArgument"},
        {HErrorCode::kStoreBusy, 102, "kStoreBusy"},
        {HErrorCode::kDiskNearlyFull, 103, "kDiskNearlyFull"},
        {HErrorCode::kFileWriteFailed, 201, "kFileWriteFailed"},
        {HErrorCode::kFileCopyFailed, 202, "kFileCopyFailed"},
        {HErrorCode::kFileMoveFailed, 203, "kFileMoveFailed"},
        {HErrorCode::kTemplateSyntax, 301, "kTemplateSyntax"},
        {HErrorCode::kSubNotDefined, 303, "kSubNotDefined"},
        {HErrorCode::kStoreOpenFailed, 401, "kStoreOpenFailed"},
        {HErrorCode::kStoreCreateFailed, 402, "kStoreCreateFailed"},
        {HErrorCode::kStoreCommitFailed, 403, "kStoreCommitFailed"},
        {HErrorCode::kStoreDamaged, 404, "kStoreDamaged"},
        {HErrorCode::kStoreOpenedForReading, 405, "kStoreOpenedForReading"},
        {HErrorCode::kObjectMissing, 501, "kObjectMissing"},
        {HErrorCode::kObjectNotCreated, 502, "kObjectNotCreated"},
        {HErrorCode::kPageMissing, 503, "kPageMissing"},
        {HErrorCode::kDownloadMissing, 504, "kDownloadMissing"},
        {HErrorCode::kNotWired, 901, "kNotWired"},
        {HErrorCode::kClassNotRegistered, 902, "kClassNotRegistered"},
        {HErrorCode::kNotBuilt, 903, "kNotBuilt"},
        {HErrorCode::kAccessUnknown, 920, "kAccessUnknown"},
        {HErrorCode::kPop3Unreachable, 1101, "kPop3Unreachable"},
        {HErrorCode::kPop3StatFailed, 1102, "kPop3StatFailed"},
        {HErrorCode::kMailFetchFailed, 1103, "kMailFetchFailed"},
        {HErrorCode::kMailDeleteRefused, 1104, "kMailDeleteRefused"},
        {HErrorCode::kSmtpUnreachable, 1111, "kSmtpUnreachable"},
        {HErrorCode::kSmtpLoginTestFailed, 1112, "kSmtpLoginTestFailed"},
        {HErrorCode::kSocketsUnavailable, 1121, "kSocketsUnavailable"},
        {HErrorCode::kMailHostUnknown, 1122, "kMailHostUnknown"},
        {HErrorCode::kLoginFailed, 10101, "kLoginFailed"},
        {HErrorCode::kNotLoggedIn, 10102, "kNotLoggedIn"},
        {HErrorCode::kRequestNotAllowed, 10103, "kRequestNotAllowed"},
        {HErrorCode::kMaintenanceTime, 10105, "kMaintenanceTime"},
        {HErrorCode::kPasswordInvalid, 10106, "kPasswordInvalid"},
        {HErrorCode::kPasswordExpired, 10107, "kPasswordExpired"},
        {HErrorCode::kPasswordRefused, 10108, "kPasswordRefused"},
        {HErrorCode::kPasswordExpiresSoon, 10109, "kPasswordExpiresSoon"},
        {HErrorCode::kAdminPasswordExpired, 10110, "kAdminPasswordExpired"},
        {HErrorCode::kAdminPasswordExpiresSoon, 10111, "kAdminPasswordExpiresSoon"},
        {HErrorCode::kUserSyncRefused, 10112, "kUserSyncRefused"},
        {HErrorCode::kUserSyncFromOmbrel, 10113, "kUserSyncFromOmbrel"},
        {HErrorCode::kDenyAnonymousWithoutUsers, 10115, "kDenyAnonymousWithoutUsers"},
        {HErrorCode::kLoginLockedOut, 10118, "kLoginLockedOut"},
        {HErrorCode::kCurrentPasswordWrong, 10119, "kCurrentPasswordWrong"},
        {HErrorCode::kPasswordTooLong, 10201, "kPasswordTooLong"},
        {HErrorCode::kAdminPasswordWrong, 10202, "kAdminPasswordWrong"},
        {HErrorCode::kPasswordRepeatDiffers, 10203, "kPasswordRepeatDiffers"},
        {HErrorCode::kCommonAuthKeyMissing, 10204, "kCommonAuthKeyMissing"},
        {HErrorCode::kReservedCookieName, 10206, "kReservedCookieName"},
        {HErrorCode::kTextNotWholeCharacters, 10207, "kTextNotWholeCharacters"},
        {HErrorCode::kUploadCutShort, 10302, "kUploadCutShort"},
        {HErrorCode::kUploadNotCsv, 10303, "kUploadNotCsv"},
        {HErrorCode::kInvalidDate, 10401, "kInvalidDate"},
        {HErrorCode::kInvalidTime, 10404, "kInvalidTime"},
        {HErrorCode::kInvalidStartTime, 10405, "kInvalidStartTime"},
        {HErrorCode::kTimeWindowInvalid, 10414, "kTimeWindowInvalid"},
        {HErrorCode::kInvalidDateTime, 10415, "kInvalidDateTime"},
        {HErrorCode::kExportNoFields, 10601, "kExportNoFields"},
        {HErrorCode::kExportOutputFailed, 10602, "kExportOutputFailed"},
        {HErrorCode::kImportBadParameters, 10603, "kImportBadParameters"},
        {HErrorCode::kImportFailed, 10604, "kImportFailed"},
        {HErrorCode::kUserSyncXmlError, 11000, "kUserSyncXmlError"},
        {HErrorCode::kUserSyncXmlBound, 11012, "kUserSyncXmlBound"},
        {HErrorCode::kUserSyncRecordInvalid, 11015, "kUserSyncRecordInvalid"},
        {HErrorCode::kHtmlTag, 11104, "kHtmlTag"},
        {HErrorCode::kHtmlAttribute, 11105, "kHtmlAttribute"},
        {HErrorCode::kHtmlProcessingInstruction, 11106, "kHtmlProcessingInstruction"},
        {HErrorCode::kHtmlDeclaration, 11107, "kHtmlDeclaration"},
        {HErrorCode::kHtmlComment, 11108, "kHtmlComment"},
        {HErrorCode::kHtmlCData, 11109, "kHtmlCData"},
        {HErrorCode::kHtmlDoctype, 11110, "kHtmlDoctype"},
        {HErrorCode::kXmlDeclarationSyntax, 11111, "kXmlDeclarationSyntax"},
        {HErrorCode::kXmlDeclarationVersion, 11112, "kXmlDeclarationVersion"},
        {HErrorCode::kPop3AccountRefused, 12102, "kPop3AccountRefused"},
        {HErrorCode::kSmtpAuthRefused, 12112, "kSmtpAuthRefused"},
        {HErrorCode::kPortletNameTaken, 13600, "kPortletNameTaken"},
        {HErrorCode::kPortletUnderOmbrel, 13610, "kPortletUnderOmbrel"},
        {HErrorCode::kFeedNameTaken, 13630, "kFeedNameTaken"},
        {HErrorCode::kMaintenanceKeyRequired, 13660, "kMaintenanceKeyRequired"},
        {HErrorCode::kMailFieldRepeated, 13679, "kMailFieldRepeated"},
        {HErrorCode::kMailImportNotSet, 13680, "kMailImportNotSet"},
        {HErrorCode::kMailFromFieldType, 13681, "kMailFromFieldType"},
        {HErrorCode::kMailSubjectFieldType, 13682, "kMailSubjectFieldType"},
        {HErrorCode::kMailDateFieldType, 13683, "kMailDateFieldType"},
        {HErrorCode::kMailHeaderFieldType, 13684, "kMailHeaderFieldType"},
        {HErrorCode::kMailContentFieldType, 13685, "kMailContentFieldType"},
        {HErrorCode::kMailFileFieldType, 13686, "kMailFileFieldType"},
        {HErrorCode::kMailSourceFieldType, 13687, "kMailSourceFieldType"},
        {HErrorCode::kLibraryLogLocked, 13690, "kLibraryLogLocked"},
        {HErrorCode::kNameTaken, 13701, "kNameTaken"},
        {HErrorCode::kFieldTypeUnknown, 13702, "kFieldTypeUnknown"},
        {HErrorCode::kFieldSizeInvalid, 13703, "kFieldSizeInvalid"},
        {HErrorCode::kFieldMaxLengthInvalid, 13704, "kFieldMaxLengthInvalid"},
        {HErrorCode::kChoiceDefaultNotOption, 13705, "kChoiceDefaultNotOption"},
        {HErrorCode::kFieldCountInvalid, 13706, "kFieldCountInvalid"},
        {HErrorCode::kUrlDefaultNotAllowed, 13707, "kUrlDefaultNotAllowed"},
        {HErrorCode::kUrlSchemeAllowedAlready, 13708, "kUrlSchemeAllowedAlready"},
        {HErrorCode::kNumberMaxInvalid, 13710, "kNumberMaxInvalid"},
        {HErrorCode::kNumberMinInvalid, 13711, "kNumberMinInvalid"},
        {HErrorCode::kNumberMinAboveMax, 13712, "kNumberMinAboveMax"},
        {HErrorCode::kNumberDefaultInvalid, 13713, "kNumberDefaultInvalid"},
        {HErrorCode::kDecimalOutOfRange, 13714, "kDecimalOutOfRange"},
        {HErrorCode::kNumberInputInvalid, 13715, "kNumberInputInvalid"},
        {HErrorCode::kNotImageFileName, 13716, "kNotImageFileName"},
        {HErrorCode::kFieldNameTaken, 13717, "kFieldNameTaken"},
        {HErrorCode::kTypeChangeNotConfirmed, 13718, "kTypeChangeNotConfirmed"},
        {HErrorCode::kThumbnailSizeInvalid, 13719, "kThumbnailSizeInvalid"},
        {HErrorCode::kRecordLockedByOther, 13720, "kRecordLockedByOther"},
        {HErrorCode::kRecordLockNotHeld, 13721, "kRecordLockNotHeld"},
        {HErrorCode::kRecordReadDenied, 13722, "kRecordReadDenied"},
        {HErrorCode::kRecordWriteDenied, 13723, "kRecordWriteDenied"},
        {HErrorCode::kRecordCreateDenied, 13724, "kRecordCreateDenied"},
        {HErrorCode::kRecordDeleteDenied, 13725, "kRecordDeleteDenied"},
        {HErrorCode::kRecordNotFound, 13726, "kRecordNotFound"},
        {HErrorCode::kRecordNumberLimit, 13727, "kRecordNumberLimit"},
        {HErrorCode::kNextNumberLimit, 13728, "kNextNumberLimit"},
        {HErrorCode::kTypeChangeStopped, 13731, "kTypeChangeStopped"},
        {HErrorCode::kCommentWriteDenied, 13736, "kCommentWriteDenied"},
        {HErrorCode::kCommentDeleteDenied, 13738, "kCommentDeleteDenied"},
        {HErrorCode::kCommentsDisabled, 13739, "kCommentsDisabled"},
        {HErrorCode::kQueryNameTaken, 13740, "kQueryNameTaken"},
        {HErrorCode::kQueryDenied, 13741, "kQueryDenied"},
        {HErrorCode::kNoUsableQuery, 13742, "kNoUsableQuery"},
        {HErrorCode::kViewNameTaken, 13750, "kViewNameTaken"},
        {HErrorCode::kCategoryFieldUnreadable, 13751, "kCategoryFieldUnreadable"},
        {HErrorCode::kConditionFormatNameTaken, 13752, "kConditionFormatNameTaken"},
        {HErrorCode::kNoUsableView, 13753, "kNoUsableView"},
        {HErrorCode::kConditionFormatNumberInvalid, 13754, "kConditionFormatNumberInvalid"},
        {HErrorCode::kCategoryFieldMissing, 13755, "kCategoryFieldMissing"},
        {HErrorCode::kCategoryFieldUnfit, 13756, "kCategoryFieldUnfit"},
        {HErrorCode::kNotRunsFile, 13757, "kNotRunsFile"},
        {HErrorCode::kRunEnded, 13758, "kRunEnded"},
        {HErrorCode::kRunPlaceUnknown, 13759, "kRunPlaceUnknown"},
        {HErrorCode::kUploadNotQel, 13760, "kUploadNotQel"},
        {HErrorCode::kUploadNotCsvFile, 13761, "kUploadNotCsvFile"},
        {HErrorCode::kNoFieldsToUse, 13762, "kNoFieldsToUse"},
        {HErrorCode::kFieldNamesAlike, 13763, "kFieldNamesAlike"},
        {HErrorCode::kCsvNotUtf8, 13764, "kCsvNotUtf8"},
        {HErrorCode::kOptimizeFailed, 13765, "kOptimizeFailed"},
        {HErrorCode::kDataNewerThanProgram, 13766, "kDataNewerThanProgram"},
        {HErrorCode::kCsvTooManyColumns, 13767, "kCsvTooManyColumns"},
        {HErrorCode::kCsvCellTooLong, 13768, "kCsvCellTooLong"},
        {HErrorCode::kCsvCharNotSjis, 13769, "kCsvCharNotSjis"},
        {HErrorCode::kSupportUserLimit, 13770, "kSupportUserLimit"},
        {HErrorCode::kAccountTaken, 13771, "kAccountTaken"},
        {HErrorCode::kNoAdministratorChosen, 13772, "kNoAdministratorChosen"},
        {HErrorCode::kStoppedRunsFile, 13773, "kStoppedRunsFile"},
        {HErrorCode::kManagerNobody, 13774, "kManagerNobody"},
        {HErrorCode::kNotDatabaseAdmin, 13775, "kNotDatabaseAdmin"},
        {HErrorCode::kLibraryEditDenied, 13776, "kLibraryEditDenied"},
        {HErrorCode::kOmbrelFilesMissing, 13778, "kOmbrelFilesMissing"},
        {HErrorCode::kManagerLockout, 13784, "kManagerLockout"},
        {HErrorCode::kCommonAuthSameAccount, 13786, "kCommonAuthSameAccount"},
        {HErrorCode::kAdminCannotLogInByAccount, 13787, "kAdminCannotLogInByAccount"},
        {HErrorCode::kAdminCannotLogInByGroup, 13788, "kAdminCannotLogInByGroup"},
        {HErrorCode::kFolderDenied, 13790, "kFolderDenied"},
        {HErrorCode::kFolderMoveDenied, 13791, "kFolderMoveDenied"},
        {HErrorCode::kParentFolderDenied, 13792, "kParentFolderDenied"},
        {HErrorCode::kFolderCreateDenied, 13793, "kFolderCreateDenied"},
        {HErrorCode::kLibraryCreateDenied, 13794, "kLibraryCreateDenied"},
        {HErrorCode::kPasswordChangeDenied, 13795, "kPasswordChangeDenied"},
        {HErrorCode::kGroupKeyTaken, 13796, "kGroupKeyTaken"},
        {HErrorCode::kRelationNameTaken, 13830, "kRelationNameTaken"},
        {HErrorCode::kRelationKeyTypes, 13831, "kRelationKeyTypes"},
        {HErrorCode::kLookupSourceType, 13832, "kLookupSourceType"},
        {HErrorCode::kLookupSourceMissing, 13833, "kLookupSourceMissing"},
        {HErrorCode::kRelationFieldSourceMissing, 13834, "kRelationFieldSourceMissing"},
        {HErrorCode::kRelationFieldSourceType, 13835, "kRelationFieldSourceType"},
        {HErrorCode::kTotalingNameTaken, 13840, "kTotalingNameTaken"},
        {HErrorCode::kNoSummableField, 13841, "kNoSummableField"},
        {HErrorCode::kNoCountableField, 13842, "kNoCountableField"},
        {HErrorCode::kTotalingFieldIsValueField, 13843, "kTotalingFieldIsValueField"},
        {HErrorCode::kTotalingGroupLimit, 13845, "kTotalingGroupLimit"},
        {HErrorCode::kTotalingValueFieldMissing, 13846, "kTotalingValueFieldMissing"},
        {HErrorCode::kTotalingFieldUnfit, 13847, "kTotalingFieldUnfit"},
        {HErrorCode::kTotalingFieldReadDenied, 13848, "kTotalingFieldReadDenied"},
        {HErrorCode::kCrossTableColumnLimit, 13849, "kCrossTableColumnLimit"},
        {HErrorCode::kFormViewNameTaken, 13850, "kFormViewNameTaken"},
        {HErrorCode::kNecessaryFieldLeftOut, 13851, "kNecessaryFieldLeftOut"},
        {HErrorCode::kFormLayoutDenied, 13852, "kFormLayoutDenied"},
        {HErrorCode::kNoUsableFormLayout, 13853, "kNoUsableFormLayout"},
        {HErrorCode::kCalcConstantMissing, 13860, "kCalcConstantMissing"},
        {HErrorCode::kCalcDivisionByZero, 13861, "kCalcDivisionByZero"},
        {HErrorCode::kCalcSumFieldsNone, 13862, "kCalcSumFieldsNone"},
        {HErrorCode::kCalcSumFieldsMissing, 13863, "kCalcSumFieldsMissing"},
        {HErrorCode::kCalcConstantInvalid, 13864, "kCalcConstantInvalid"},
        {HErrorCode::kTimeCalcOperandsNoKind, 13865, "kTimeCalcOperandsNoKind"},
        {HErrorCode::kTimeCalcConstantInvalid, 13866, "kTimeCalcConstantInvalid"},
        {HErrorCode::kTimeCalcSpanConstantInvalid, 13867, "kTimeCalcSpanConstantInvalid"},
        {HErrorCode::kTimeCalcSumFieldNotSpan, 13868, "kTimeCalcSumFieldNotSpan"},
        {HErrorCode::kTimeCalcDateSpanInvalid, 13869, "kTimeCalcDateSpanInvalid"},
        {HErrorCode::kCalcFieldBeforeOperand, 13870, "kCalcFieldBeforeOperand"},
        {HErrorCode::kCsvExportDenied, 13871, "kCsvExportDenied"},
        {HErrorCode::kReplaceDenied, 13872, "kReplaceDenied"},
        {HErrorCode::kDeleteAllDenied, 13873, "kDeleteAllDenied"},
        {HErrorCode::kReLookupDenied, 13874, "kReLookupDenied"},
        {HErrorCode::kXmlExportDenied, 13875, "kXmlExportDenied"},
        {HErrorCode::kRecordCopyDenied, 13876, "kRecordCopyDenied"},
        {HErrorCode::kPresetNameTaken, 13880, "kPresetNameTaken"},
        {HErrorCode::kNotificationAddressDigits, 13891, "kNotificationAddressDigits"},
        {HErrorCode::kPop3LoginRefused, 13893, "kPop3LoginRefused"},
        {HErrorCode::kNotificationRecipientLimit, 13894, "kNotificationRecipientLimit"},
        {HErrorCode::kNotificationNameTaken, 13895, "kNotificationNameTaken"},
        {HErrorCode::kNotificationConditionDuplicate, 13896, "kNotificationConditionDuplicate"},
        {HErrorCode::kNotificationSubjectEmpty, 13897, "kNotificationSubjectEmpty"},
        {HErrorCode::kNotificationNumberInvalid, 13898, "kNotificationNumberInvalid"},
        {HErrorCode::kNumberingStartInvalid, 13900, "kNumberingStartInvalid"},
        {HErrorCode::kNumberingNextInvalid, 13901, "kNumberingNextInvalid"},
        {HErrorCode::kTimeSpanNoUnit, 13910, "kTimeSpanNoUnit"},
        {HErrorCode::kTimeSpanPartInvalid, 13911, "kTimeSpanPartInvalid"},
        {HErrorCode::kDaySpanCountInvalid, 13912, "kDaySpanCountInvalid"},
        {HErrorCode::kDaySpanOutOfRange, 13913, "kDaySpanOutOfRange"},
        {HErrorCode::kTemplateNameTaken, 13920, "kTemplateNameTaken"},
        {HErrorCode::kReplaceOldEmpty, 13930, "kReplaceOldEmpty"},
        {HErrorCode::kReplaceNumberInvalid, 13931, "kReplaceNumberInvalid"},
        {HErrorCode::kReplaceDateTimeInvalid, 13932, "kReplaceDateTimeInvalid"},
        {HErrorCode::kReplaceTimeSpanInvalid, 13933, "kReplaceTimeSpanInvalid"},
        {HErrorCode::kRecordCopyPairIncompatible, 13940, "kRecordCopyPairIncompatible"},
        {HErrorCode::kRecordCopyNameTaken, 13941, "kRecordCopyNameTaken"},
        {HErrorCode::kRecordCopyNoPair, 13942, "kRecordCopyNoPair"},
        {HErrorCode::kRecordCopyFieldPaired, 13943, "kRecordCopyFieldPaired"},
        {HErrorCode::kRecordCopyDestinationUnopened, 13944, "kRecordCopyDestinationUnopened"},
        {HErrorCode::kRecordCopySourceFieldMissing, 13945, "kRecordCopySourceFieldMissing"},
        {HErrorCode::kRecordCopyDestinationFieldMissing, 13946, "kRecordCopyDestinationFieldMissing"},
        {HErrorCode::kRecordCopyDestinationDenied, 13947, "kRecordCopyDestinationDenied"},
        {HErrorCode::kRecordCopyStepMismatch, 13948, "kRecordCopyStepMismatch"},
        {HErrorCode::kRestoreNoMirror, 13960, "kRestoreNoMirror"},
        {HErrorCode::kRestoreMirrorIncomplete, 13961, "kRestoreMirrorIncomplete"},
        {HErrorCode::kRestoreMirrorForeign, 13962, "kRestoreMirrorForeign"},
        {HErrorCode::kRestoreMirrorBehind, 13963, "kRestoreMirrorBehind"},
        {HErrorCode::kRestoreUnmarked, 13964, "kRestoreUnmarked"},
        {HErrorCode::kUrlSchemeNotAllowed, 14005, "kUrlSchemeNotAllowed"},
    };
    // The template parameter is deduced from all three arguments, so catalogue, rows and lookup
    // must belong to the same family; passing the lookup of another family wouldn't compile. The
    // lookup is handed over as a plain function pointer.
    ExpectCatalogue(ErrorCatalogue(), golden, &FindErrorInfo);
    // The error pages split the codes at these two numbers.
    EXPECT_EQ(kFirstWarning, 10000);
    // The listed codes leave room around both limits: 1122 is the last below 10000 and 10101 the
    // first above it, while 12112 and 13600 lie on either side of 13000. Neither limit is a code
    // itself, as the test for unknown numbers confirms, so no listed code depends on whether a
    // comparison with a limit includes it.
    EXPECT_EQ(kFirstLibraryWarning, 13000);
}

// This family counts on its own, and its numbers overlap those of the application codes: 3 is
// kStoredDataOverrun here but kFileFailed there, and 2 is called kNoMemory in both. A bare number
// therefore means something only together with the family it came from.
TEST(ErrorCodes, FoundationCodesKeepTheirNumbers) {
    // The numbers fall in two stretches, 1 to 5 without 4, and 1000 to 1002 for the regular
    // expression codes. Both live in one catalogue and go through one lookup.
    std::vector<Golden<HToolsCode>> golden = {
        {HToolsCode::kUnsupported, 1, "kUnsupported"},
        {HToolsCode::kNoMemory, 2, "kNoMemory"},
        {HToolsCode::kStoredDataOverrun, 3, "kStoredDataOverrun"},
        {HToolsCode::kRecordTooLarge, 5, "kRecordTooLarge"},
        {HToolsCode::kRegexInternal, 1000, "kRegexInternal"},
        {HToolsCode::kRegexSyntax, 1001, "kRegexSyntax"},
        {HToolsCode::kRegexNoPosition, 1002, "kRegexNoPosition"},
    };
    // Uses this family's own catalogue and lookup. Searching the application codes instead would
    // fail for numbers such as 1, 5 and 1000, which don't exist there.
    ExpectCatalogue(ToolsCodeCatalogue(), golden, &FindToolsCodeInfo);
}

// Unlike the other two families, this one starts at 0 and runs to 14 without a gap. Having no
// cause is a row of its own, so it too needs a name and a meaning.
TEST(ErrorCodes, FileCausesKeepTheirNumbers) {
    // With no free numbers between them, a cause can't be inserted in the middle without moving
    // others; one placed between 7 and 8 would push kFileCauseDirectoryFull to 9. The numbers are
    // written out here so that such a shift fails, and a new cause has to follow 14.
    std::vector<Golden<HFileErrorCause>> golden = {
        {kFileCauseNone, 0, "kFileCauseNone"},
        {kFileCauseGeneric, 1, "kFileCauseGeneric"},
        {kFileCauseNotFound, 2, "kFileCauseNotFound"},
        {kFileCauseBadPath, 3, "kFileCauseBadPath"},
        {kFileCauseTooManyOpen, 4, "kFileCauseTooManyOpen"},
        {kFileCauseAccessDenied, 5, "kFileCauseAccessDenied"},
        {kFileCauseInvalidFile, 6, "kFileCauseInvalidFile"},
        {kFileCauseRemoveCurrentDir, 7, "kFileCauseRemoveCurrentDir"},
        {kFileCauseDirectoryFull, 8, "kFileCauseDirectoryFull"},
        {kFileCauseBadSeek, 9, "kFileCauseBadSeek"},
        {kFileCauseHardIO, 10, "kFileCauseHardIO"},
        {kFileCauseSharingViolation, 11, "kFileCauseSharingViolation"},
        {kFileCauseLockViolation, 12, "kFileCauseLockViolation"},
        {kFileCauseDiskFull, 13, "kFileCauseDiskFull"},
        {kFileCauseEndOfFile, 14, "kFileCauseEndOfFile"},
    };
    // The first pass looks up 0 and must get the kFileCauseNone entry, not null. In the other two
    // families 0 finds nothing, so code that handles a cause can't treat 0 as unknown in the same
    // way.
    ExpectCatalogue(FileCauseCatalogue(), golden, &FindFileCauseInfo);
}

// Looks just outside the ranges and into the gaps, where a search that settles for the nearest
// entry would return a neighbour. Unknown numbers must give null, so a caller has to test the
// result before reading a name or meaning from it.
TEST(ErrorCodes, NumbersOutsideAFamilyFindNothing) {
    // 1 and 5 are foundation codes, which shows that the families aren't searched together. 302
    // lies in the gap between 301 and 303, 100 and 406 lie right beside existing codes, 10000 and
    // 13000 are limits and not codes, and -101 shows that the sign of a number isn't dropped.
    for (int32_t n : {0, 1, 5, 100, 302, 406, 9999, 10000, 13000, -101}) EXPECT_EQ(FindErrorInfo(n), nullptr) << n;
    // 4 is the gap between 3 and 5, 999 and 1003 lie directly outside the regular expression
    // codes, and 101 is a code of the application family but not of this one.
    for (int32_t n : {0, 4, 101, 999, 1003}) EXPECT_EQ(FindToolsCodeInfo(n), nullptr) << n;
    // The family has no inner gap, so the numbers next to its two ends are the ones to try. With
    // rows 0 to 14 a cause equals its position in the catalogue, and a lookup that used it as an
    // index would have to refuse both of these first.
    for (int32_t n : {-1, 15}) EXPECT_EQ(FindFileCauseInfo(n), nullptr) << n;
}

// A named code leaves the exception as the number the error page and exit status show.
TEST(ErrorCodes, ExceptionsCarryTheNumber) {
    // The constructor takes the enumerator and GetCode gives back a plain number. The expected 102
    // is a literal, not a cast of the same enumerator, so the check also fails if the enum's value
    // moves.
    EXPECT_EQ(HServerException(HErrorCode::kStoreBusy).GetCode(), 102);
    // The same for the foundation family, whose exception takes a text and a number besides the
    // code. Just the code is read back here; 5 belongs to kRecordTooLarge in this family and to
    // nothing among the application codes.
    EXPECT_EQ(HToolsException(HToolsCode::kRecordTooLarge, "ObjectDatabase", 0).GetCode(), 5);
    // A named object, since three values are read from it below. The code, the line and the
    // pattern are all different, so a constructor that mixed up its arguments would fail at least
    // one of the checks.
    HRegexException regex(HToolsCode::kRegexSyntax, "cfxregex", 77, "a(");
    EXPECT_EQ(regex.GetCode(), 1001);
    // 77 is an arbitrary line that matches no other argument, so getting it back shows that it was
    // kept apart from the code.
    EXPECT_EQ(regex.GetLine(), 77);
    // Compares the text, not the pointer. The literal lives as long as the program, so this holds
    // whether the exception copies the pattern or just points to it, and it says nothing about a
    // pattern held in a shorter-lived buffer.
    EXPECT_STREQ(regex.GetPattern(), "a(");
}
