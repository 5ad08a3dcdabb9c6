// "Command": its children and methods by name, in the order the system compares them.
#include "pages/page_objects.h"

#include "script/html_viewer.h"
#include "script/string_command.h"
#include "server/db_system.h"
#include "server/drafts.h"
#include "tktools/exceptions.h"

// The children of "Command". A row marked false holds a page object of a layer above, which the
// process wiring installs (InstallChild).
#define COMMAND_OBJECT_ROWS(X)                \
    X("CSVFile", CSVFileObject, true)         \
    X("LibraryLog", InstalledObject, false)   \
    X("Folder", FolderObject, true)           \
    X("Database", DatabaseObject, true)       \
    X("Field", FieldObject, true)             \
    X("Query", QueryObject, true)             \
    X("View", ViewObject, true)               \
    X("Record", RecordObject, true)           \
    X("Relation", RelationObject, true)       \
    X("Totaling", TotalingObject, true)       \
    X("Customize", CustomizeObject, true)     \
    X("Mail", InstalledObject, false)         \
    X("MyLink", MyLinkObject, true)           \
    X("FormView", FormViewObject, true)       \
    X("Template", TemplateObject, true)       \
    X("MailRecord", InstalledObject, false)   \
    X("RecordCopy", RecordCopyObject, true)   \
    X("Feed", FeedObject, true)               \
    X("AppLink", AppLinkObject, true)         \
    X("RecordComment", RecordCommentObject, true) \
    X("RichText", RichTextObject, true)       \
    X("TKApi", TKApiObject, true)             \
    X("Common", CommonObject, true)           \
    X("String", StringObject, true)           \
    X("Personal", PersonalObject, true)       \
    X("PellamUserSync", InstalledObject, false) \
    X("PlmPortlet", InstalledObject, false)   \
    X("FieldFormat", FieldFormatObject, true)

// The methods of "Command".
#define COMMAND_METHOD_ROWS(X)                                \
    X("HideCopyright", HideCopyrightMethod, true)             \
    X("CreateSession", CreateSessionMethod, true)             \
    X("GetSearchDraft", GetSearchDraftMethod, true)           \
    X("SetSearchDraft", SetSearchDraftMethod, true)           \
    X("GetLibrarySearchDraft", GetLibrarySearchDraftMethod, true) \
    X("Download", DownloadMethod, true)                       \
    X("Export", ExportMethod, true)                           \
    X("ConnectOmbrel", ConnectOmbrelMethod, true)             \
    X("ReConnectOmbrel", ReConnectOmbrelMethod, true)         \
    X("ConnectOmbrelImport", ConnectOmbrelImportMethod, true) \
    X("SetAdministrator", SetAdministratorMethod, true)   \
    X("SetCreater", SetCreaterMethod, true)                   \
    X("LoginMethod", LoginMethodMethod, true)             \
    X("DenyAnonymous", DenyAnonymousMethod, true)         \
    X("DeleteLog", DeleteLogMethod, true)                 \
    X("SetMaintenanceTime", SetMaintenanceTimeMethod, true)\
    X("InitMaintenanceTime", InitMaintenanceTimeMethod, true)\
    X("IsMaintenanceSettingUser", IsMaintenanceSettingUserMethod, true)\
    X("IsMaintaining", IsMaintainingMethod, true)         \
    X("SetMaintenanceMinute", SetMaintenanceMinuteMethod, true)\
    X("CheckLastMaintenanceTime", CheckLastMaintenanceTimeMethod, true)\
    X("SetLibrarySearch", SetLibrarySearchMethod, true)   \
    X("SetPasswordLimit", SetPasswordLimitMethod, true)   \
    X("DeleteLibraryLog", DeleteLibraryLogMethod, true)   \
    X("CheckDeleteLibraryLog", CheckDeleteLibraryLogMethod, true)\
    X("WhiteListAdd", WhiteListAddMethod, true)           \
    X("WhiteListModify", WhiteListModifyMethod, true)     \
    X("WhiteListDelete", WhiteListDeleteMethod, true)     \
    X("ChangeAdminPasswordLimit", ChangeAdminPasswordLimitMethod, true)\
    X("PersonalAdmin", PersonalAdminMethod, true)         \
    X("ChangePassword", ChangePasswordMethod, true)           \
    X("ChangePasswordLimit", ChangePasswordLimitMethod, true) \
    X("SupportUser", SupportUserMethod, true)             \
    X("SupportInfo", SupportInfoMethod, true)             \
    X("UpdateAccessLevel", UpdateAccessLevelMethod, true)     \
    X("AddCreateAccess", AddCreateAccessMethod, true)         \
    X("SetCreateAccess", SetCreateAccessMethod, true)         \
    X("DeleteCreateAccess", DeleteCreateAccessMethod, true)   \
    X("GetExportField", GetExportFieldMethod, true)           \
    X("SetExportField", SetExportFieldMethod, true)           \
    X("UpdateExportField", UpdateExportFieldMethod, true)     \
    X("ExportFieldCount", ExportFieldCountMethod, true)       \
    X("GetDraft", GetDraftMethod, true)                       \
    X("ClearDraft", ClearDraftMethod, true)                   \
    X("AndLogic", AndLogicMethod, true)                       \
    X("OrLogic", OrLogicMethod, true)                         \
    X("CalcMulti", CalcMultiMethod, true)                     \
    X("CalcDiv", CalcDivMethod, true)                         \
    X("CalcMod", CalcModMethod, true)                         \
    X("CalcPercent", CalcPercentMethod, true)                 \
    X("IsZero", IsZeroMethod, true)                           \
    X("GetDate", GetDateMethod, true)                         \
    X("GetTime", GetTimeMethod, true)                         \
    X("GetDateTime", GetDateTimeMethod, true)                 \
    X("RegulateDate", RegulateDateMethod, true)               \
    X("RegulateTime", RegulateTimeMethod, true)               \
    X("GetTermYear", GetTermYearMethod, true)                 \
    X("StrMid", StrMidMethod, true)                           \
    X("StrCompare", StrCompareMethod, true)                   \
    X("Convert", ConvertMethod, true)                         \
    X("ValueType", ValueTypeMethod, true)                     \
    X("RestoreDatabase", RestoreDatabaseMethod, true)         \
    X("FileExist", FileExistMethod, true)

// Keeps the name and the member pointer of a row and drops its flag, as a lookup only needs
// something to call: X("Mail", InstalledObject, false) becomes {"Mail",
// &HDBCommand::InstalledObject}.
#define COMMAND_ROW(name, fn, built) {name, &HDBCommand::fn},
// The other half of the same row, {"Mail", false}. Because both macros expand the same lists, the
// names reported by ObjectRows and MethodRows cannot drift from the order the lookups use.
#define COMMAND_INFO(name, fn, built) {name, built},

// Never called: GetObject answers these rows from the installed children.
HObject* HDBCommand::InstalledObject() { throw HServerException(HErrorCode::kNotWired); }

// Scans the installed entries for a name that has an object. An entry whose object was set back to
// null is passed over, so a child that was emptied and one that was never installed end alike in
// kNotWired. Throwing keeps both apart from an unknown name, for which GetObject answers null.
HObject* HDBCommand::InstalledChild(const char* name) {
    for (const HInstalledChild& child : m_installed)
        if (child.object != nullptr && IsName(child.name, name)) return child.object;
    throw HServerException(HErrorCode::kNotWired);
}

// Accepts just the names whose row carries the InstalledObject mark, and checks this before
// m_installed is touched, so a refused call changes nothing. The pointer is stored as it is and
// nothing here deletes it: the object must stay alive until it is replaced or emptied with null.
void HDBCommand::InstallChild(const char* name, HObject* object) {
    static constexpr HObjectRow<HDBCommand> kRows[] = {COMMAND_OBJECT_ROWS(COMMAND_ROW)};
    const auto* row = FindRow(kRows, name);
    // This table has no built flag, so the member pointer serves as the mark. "Mail" passes;
    // "Folder" points to FolderObject and is refused just like an unknown name.
    if (row == nullptr || row->fn != &HDBCommand::InstalledObject) throw HServerException(HErrorCode::kInvalidArgument);
    // Overwrites an existing entry to keep one per name. With a second entry appended,
    // InstalledChild would go on answering the older object, since it stops at the first filled
    // match.
    for (HInstalledChild& child : m_installed)
        if (IsName(child.name, row->name)) {
            child.object = object;
            return;
        }
    // Stores the row's name, a string literal that lives as long as the program, and not the
    // caller's pointer, which may refer to a temporary buffer; the entry holds the bare pointer
    // without a copy.
    m_installed.push_back({row->name, object});
}

// Looks in this class's table first and turns to the base class only for a name without a row, so
// a row here hides a base child of the same name.
HObject* HDBCommand::GetObject(const char* name) {
    static constexpr HObjectRow<HDBCommand> kRows[] = {COMMAND_OBJECT_ROWS(COMMAND_ROW)};
    if (auto* row = FindRow(kRows, name)) {
        // Must come before the call through the pointer: InstalledObject receives no name, so it
        // could not tell which of its five rows was asked for, and it throws when called.
        if (row->fn == &HDBCommand::InstalledObject) return InstalledChild(row->name);
        return (this->*row->fn)();
    }
    return HObject::GetObject(name);
}

// Same scheme as GetObject, without installed rows: each method row leads to a member function,
// which gets the caller's arguments unchanged.
const HValue& HDBCommand::Call(const char* name, HArgs& args) {
    static constexpr HMethodRow<HDBCommand> kRows[] = {COMMAND_METHOD_ROWS(COMMAND_ROW)};
    if (auto* row = FindRow(kRows, name)) return (this->*row->fn)(args);
    return HObject::Call(name, args);
}

// The table is static, so the returned span stays valid after the call.
std::span<const HDBCommand::HRowInfo> HDBCommand::ObjectRows() {
    static constexpr HRowInfo kRows[] = {COMMAND_OBJECT_ROWS(COMMAND_INFO)};
    return kRows;
}

std::span<const HDBCommand::HRowInfo> HDBCommand::MethodRows() {
    static constexpr HRowInfo kRows[] = {COMMAND_METHOD_ROWS(COMMAND_INFO)};
    return kRows;
}

// Hands one system object on to the sub-objects that take one; a new member that needs the system
// has to be added here too. Installed children are not reached, and m_csvRows gets its file in
// CSVFileObject instead.
void HDBCommand::Attach(HDBSystem* system) {
    m_system = system;
    m_tkApi.Attach(system);
    m_appLink.Attach(system);
    m_database.Attach(system);
    m_record.Attach(system);
    m_relation.Attach(system);
    m_query.Attach(system);
    m_view.Attach(system);
    m_totaling.Attach(system);
    m_field.Attach(system);
    m_common.Attach(system);
    m_formView.Attach(system);
    m_fieldFormat.Attach(system);
    m_recordCopy.Attach(system);
    m_folder.Attach(system);
    m_myLink.Attach(system);
    m_personal.Attach(system);
    m_feed.Attach(system);
    m_recordComment.Attach(system);
    m_template.Attach(system);
    m_customize.Attach(system);
}

// Both password methods call this first, so a denied request ends before any password is compared.
// The null test precedes the first use of m_system, and the returned reference spares the callers
// a test of their own.
HDBSystem& HDBCommand::RequirePasswordChange() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    if (m_system->IsOmbrelConnected() || !m_system->CanChangePassword())
        throw HServerException(HErrorCode::kPasswordChangeDenied);
    return *m_system;
}

// ChangePasswordOnLimit runs with or without "Cancel"; only the check of the old password depends
// on it. The arguments are named ones of the request, hence the unused parameter.
const HValue& HDBCommand::ChangePasswordMethod(HArgs&) {
    HDBSystem& system = RequirePasswordChange();
    // Putting the change off needs no password.
    if (Args().FindByName("Cancel") == nullptr) system.CheckCurrentPassword();
    system.ChangePasswordOnLimit();
    return HValue::Empty();
}

const HValue& HDBCommand::ChangePasswordLimitMethod(HArgs&) {
    HDBSystem& system = RequirePasswordChange();
    system.CheckCurrentPassword();
    system.ChangePassword();
    // Comes last on purpose: if the check or the change throws, the session keeps its
    // "PasswordLimit".
    ClearSessionText("PasswordLimit");
    return HValue::Empty();
}

// The object is not a member of this class but comes from GetStringCommand by reference, so Attach
// does not touch it.
HObject* HDBCommand::StringObject() { return &GetStringCommand(); }

// A missing system throws, while an unusable key answers null. The tests on the key run left to
// right: GetFilePath has to fill path before IsSafeRelativePath can judge it.
HObject* HDBCommand::CSVFileObject() {
    if (m_system == nullptr) throw HServerException(HErrorCode::kNotWired);
    std::string text = m_system->GetDraftKeyArgument().AsString();
    // text is declared before key and so outlives it, which keeps the c_str() pointer valid for
    // the key's whole life.
    DraftKey key(m_system->GetDrafts().GetDraftContext(), text.c_str());
    std::string path;
    // Another user's key must not show his upload.
    if (!key.IsOwnedByRequest() || !key.GetFilePath(path) || !IsSafeRelativePath(path.c_str())) return nullptr;
    // There is a single m_csvRows, so reaching "CSVFile" again also resets the object handed out
    // earlier. A loop over the rows has to hold on to the object instead of fetching it by name
    // for each row.
    m_csvRows.SetFile(path.c_str());
    return &m_csvRows;
}

HObject* HDBCommand::RichTextObject() { return &GetRichTextCommand(); }
