// The page objects of templates: "Command" with its sub-objects, the page helper "x", the
// page resource and "TKApi". They reach the server through the system object; app/ hands them
// to the system object by name at start-up, with the sub-objects of the layers above.
//
// Every page object answers by the dispatch tables of objstore/dispatch.h, in the order the
// system compares the names; an unknown name answers the empty value (a child: null). A method
// reads positional arguments from HArgs (a missing one is the empty value) and named ones from
// the request's arguments; it reports failure by throwing HServerException, a bare application
// code of 13000 or above, or a page name, and the request frame then shows the error page and
// commits nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "pages/app_link_command.h"
#include "pages/common_command.h"
#include "pages/customize_command.h"
#include "pages/database_command.h"
#include "pages/feed_command.h"
#include "pages/field_command.h"
#include "pages/field_format_command.h"
#include "pages/folder_command.h"
#include "pages/form_readers.h"
#include "pages/form_view_command.h"
#include "pages/query_command.h"
#include "pages/record_comment_command.h"
#include "pages/record_copy_command.h"
#include "pages/template_command.h"
#include "pages/tkapi_command.h"
#include "pages/record_command.h"
#include "pages/relation_command.h"
#include "pages/totaling_command.h"
#include "pages/view_command.h"
#include "query/search_drafts.h"
#include "server/csv_objects.h"
#include "server/maintenance.h"

class HDBSystem;
class HRequest;
class HDBSearchConditionParameter;

// "Command": the root of the page objects. It holds its sub-objects by value and hands them
// out by name in the order the system compares them; an unknown name answers null. Its
// properties all read as the empty value.
class HDBCommand : public HDBBaseCommand {
public:
    HObject* GetObject(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;

    // The system object whose request the page objects read; the process wiring attaches it
    // (a live name that needs it raises kNotWired without).
    void Attach(HDBSystem* system);
    // The search form "SetSearchDraft" reads; the process wiring installs it (kNotWired without).
    void SetSearchForm(HDBSearchConditionParameter* form) {
        m_searchForm = form;
        m_query.SetSearchForm(form);
    }
    HTKApiCommand& TKApi() { return m_tkApi; }
    // Fills the child of that name among the rows whose page object lives above this layer
    // ("LibraryLog", "Mail", "MailRecord", "PellamUserSync", "PlmPortlet"); null empties it
    // again. Such a child that is empty raises kNotWired; a name of another row kInvalidArgument.
    void InstallChild(const char* name, HObject* object);

    // The names of the children and of the methods in the order they are compared, and
    // whether the row's object is built in this layer (false: installed by the process wiring;
    // for the tests that pin both lists).
    struct HRowInfo {
        const char* name;
        bool built;
    };
    static std::span<const HRowInfo> ObjectRows();
    static std::span<const HRowInfo> MethodRows();

private:
    // The mark of the rows filled by InstallChild, and their lookup (kNotWired while empty).
    HObject* InstalledObject();
    HObject* InstalledChild(const char* name);
    struct HInstalledChild {
        const char* name;
        HObject* object;
    };
    std::vector<HInstalledChild> m_installed;
    HObject* TKApiObject() { return &m_tkApi; }
    HObject* StringObject();
    // "CSVFile": the uploaded CSV draft of the request's key "SSID", from its first row again on
    // every reach; null without a key, for another user's key (DraftKey::IsOwnedByRequest) or for
    // one whose file path could leave the draft folder.
    HObject* CSVFileObject();
    HObject* RichTextObject();
    HObject* AppLinkObject() { return &m_appLink; }
    HObject* DatabaseObject() { return &m_database; }
    HObject* RecordObject() { return &m_record; }
    HObject* RelationObject() { return &m_relation; }
    HObject* QueryObject() { return &m_query; }
    HObject* ViewObject() { return &m_view; }
    HObject* TotalingObject() { return &m_totaling; }
    HObject* FieldObject() { return &m_field; }
    HObject* CommonObject() { return &m_common; }
    HObject* FormViewObject() { return &m_formView; }
    HObject* FieldFormatObject() { return &m_fieldFormat; }
    HObject* RecordCopyObject() { return &m_recordCopy; }
    HObject* FolderObject() { return &m_folder; }
    HObject* MyLinkObject() { return &m_myLink; }
    HObject* PersonalObject() { return &m_personal; }
    HObject* FeedObject() { return &m_feed; }
    HObject* RecordCommentObject() { return &m_recordComment; }
    HObject* TemplateObject() { return &m_template; }
    HObject* CustomizeObject() { return &m_customize; }

    // Methods (command_methods.cc): values, dates and drafts, then the access settings.
    const HValue& HideCopyrightMethod(HArgs& args);
    const HValue& CreateSessionMethod(HArgs& args);
    const HValue& GetSearchDraftMethod(HArgs& args);
    const HValue& SetSearchDraftMethod(HArgs& args);
    const HValue& GetLibrarySearchDraftMethod(HArgs& args);
    const HValue& GetDraftMethod(HArgs& args);
    const HValue& ClearDraftMethod(HArgs& args);
    const HValue& AndLogicMethod(HArgs& args);
    const HValue& OrLogicMethod(HArgs& args);
    const HValue& CalcMultiMethod(HArgs& args);
    const HValue& CalcDivMethod(HArgs& args);
    const HValue& CalcModMethod(HArgs& args);
    const HValue& CalcPercentMethod(HArgs& args);
    const HValue& IsZeroMethod(HArgs& args);
    const HValue& GetDateMethod(HArgs& args);
    const HValue& GetTimeMethod(HArgs& args);
    const HValue& GetDateTimeMethod(HArgs& args);
    const HValue& RegulateDateMethod(HArgs& args);
    const HValue& RegulateTimeMethod(HArgs& args);
    const HValue& GetTermYearMethod(HArgs& args);
    const HValue& StrMidMethod(HArgs& args);
    const HValue& StrCompareMethod(HArgs& args);
    const HValue& ConvertMethod(HArgs& args);
    const HValue& ValueTypeMethod(HArgs& args);
    const HValue& RestoreDatabaseMethod(HArgs& args);
    const HValue& FileExistMethod(HArgs& args);
    const HValue& SetCreaterMethod(HArgs& args);
    const HValue& UpdateAccessLevelMethod(HArgs& args);

    // Files (command_files.cc). "Download": content type s0 (empty: "text/plain") and the file
    // below "tva/file" named by two to four path parts s1..s4, each one entry of its folder
    // (IsSafePathPart) or nothing is sent; with s4 the download name is the value of field s3 of
    // record s4 of library s2. A missing file sends "text/plain" and no bytes.
    const HValue& DownloadMethod(HArgs& args);
    // "Export": the store file of library or template s0 (kStoreOpenFailed when it cannot be
    // opened denying writers); s1 0 names no download, 1 the library's name, 2 the template's,
    // each followed by the extension s2 (".txt" when empty). Unless the request has "tid", the
    // library's operation log notes the export.
    const HValue& ExportMethod(HArgs& args);
    // The export columns: one request argument per column (a field number, or "RNumber",
    // "Creator", "CTime", "Modifier", "MTime") holding 1. "GetExportField" loads the draft file of
    // key s0 into them; "SetExportField" writes those of field list s0 into the draft file of
    // "FSID" (the folder not made: kInvalidArgument); "UpdateExportField" adds every "AID"
    // ("Add"), removes every "RID" ("Remove"), else without "Draft" selects the columns of the
    // template's view "vw" of library "in"; "ExportFieldCount" counts those of field list s0.
    const HValue& GetExportFieldMethod(HArgs& args);
    const HValue& SetExportFieldMethod(HArgs& args);
    const HValue& UpdateExportFieldMethod(HArgs& args);
    const HValue& ExportFieldCountMethod(HArgs& args);
    const HValue& AddCreateAccessMethod(HArgs& args);
    const HValue& SetCreateAccessMethod(HArgs& args);
    const HValue& DeleteCreateAccessMethod(HArgs& args);

    // The connection to the Ombrel data (ombrel_methods.cc). "ConnectOmbrel" and
    // "ReConnectOmbrel" store the request's mode and folder after checking the mode's files
    // (kOmbrelFilesMissing); a changed connection clears the administrators and support users
    // and is logged. "ConnectOmbrelImport" makes the connected data the own users store: the new
    // store is built beside the old one (401 conversion, 202 copy) and only then replaces it,
    // the old one kept under a dated backup name (203 when that fails, nothing changed).
    const HValue& ConnectOmbrelMethod(HArgs& args);
    const HValue& ReConnectOmbrelMethod(HArgs& args);
    const HValue& ConnectOmbrelImportMethod(HArgs& args);
    // The main store's root "DB" (kObjectMissing without it).
    HObject* MainRoot();

    // The system settings (system_settings.cc): administrators, login method, guests, password
    // rules, extra URL schemes, support contacts, the logs and the maintenance window.
    const HValue& SetAdministratorMethod(HArgs& args);
    const HValue& LoginMethodMethod(HArgs& args);
    const HValue& DenyAnonymousMethod(HArgs& args);
    const HValue& DeleteLogMethod(HArgs& args);
    const HValue& SetMaintenanceTimeMethod(HArgs& args);
    const HValue& InitMaintenanceTimeMethod(HArgs& args);
    const HValue& IsMaintenanceSettingUserMethod(HArgs& args);
    const HValue& IsMaintainingMethod(HArgs& args);
    const HValue& SetMaintenanceMinuteMethod(HArgs& args);
    const HValue& CheckLastMaintenanceTimeMethod(HArgs& args);
    const HValue& SetLibrarySearchMethod(HArgs& args);
    const HValue& SetPasswordLimitMethod(HArgs& args);
    const HValue& DeleteLibraryLogMethod(HArgs& args);
    const HValue& CheckDeleteLibraryLogMethod(HArgs& args);
    const HValue& WhiteListAddMethod(HArgs& args);
    const HValue& WhiteListModifyMethod(HArgs& args);
    const HValue& WhiteListDeleteMethod(HArgs& args);
    const HValue& ChangeAdminPasswordLimitMethod(HArgs& args);
    const HValue& PersonalAdminMethod(HArgs& args);
    const HValue& SupportUserMethod(HArgs& args);
    const HValue& SupportInfoMethod(HArgs& args);
    // The main store's "DB" child "System" (made when missing; kObjectMissing without the main
    // store), another child of "DB" made as "Object" when missing, and the list "ExtraWhiteList"
    // of the settings.
    HObject* SystemSettings();
    HObject* MainRootChild(const char* name);
    HObject* ExtraWhiteList();
    // Empties a text of the request's session, when there is a session.
    void ClearSessionText(const char* name);
    // Gives the window a fresh key, saves it and sends the key as the cookie "maint" for a week.
    void SaveMaintenanceWindow(HMaintenanceWindow& window);

    // A long result, or the empty value when the exact result does not fit in one.
    const HValue& LongOrEmpty(int64_t value);

    // The login user's password changes ("Password", "Retype"): kPasswordChangeDenied while the
    // users come from the connected Ombrel data or changes are denied. "ChangePassword" is the
    // password-limit page's ("Cancel" keeps the password); "ChangePasswordLimit" then clears the
    // session's "PasswordLimit". Both first check "OldPassword" (HGeneralSystem::CheckCurrentPassword),
    // except "ChangePassword" with "Cancel".
    const HValue& ChangePasswordMethod(HArgs& args);
    const HValue& ChangePasswordLimitMethod(HArgs& args);
    HDBSystem& RequirePasswordChange();

    HDBSearchConditionParameter* m_searchForm = nullptr;
    HTKApiCommand m_tkApi;
    HDBAppLinkCommand m_appLink;
    HDBDatabaseCommand m_database;
    HDBRecordCommand m_record;
    HDBRelationCommand m_relation;
    HDBQueryCommand m_query;
    HDBViewCommand m_view;
    HDBTotalingCommand m_totaling;
    HDBFieldCommand m_field;
    HDBCommonCommand m_common;
    HDBFormViewCommand m_formView;
    HDBFieldFormatCommand m_fieldFormat;
    HDBRecordCopyCommand m_recordCopy;
    HDBFolderCommand m_folder;
    HDBMyLinkCommand m_myLink;
    HDBPersonalCommand m_personal;
    HDBFeedCommand m_feed;
    HDBRecordCommentCommand m_recordComment;
    HDBTemplateCommand m_template;
    HDBCustomizeCommand m_customize;
    HDBCSVRows m_csvRows;
    HDBSearchDraft m_searchDraft;
};

// "x": the page helper of templates: the body tags, product marks, the program's URLs, date and
// time select lists, formatted values, escaping, UTF-8 conversion and the forwarding front
// server's URLs. It holds no state but its answer.
class HDBPager : public HObject {
public:
    const HValue& GetProperty(const char* name) override;
    const HValue& Call(const char* name, HArgs& args) override;
    // The names GetProperty and Call answer, in the order they compare them.
    static std::span<const char* const> PropertyNames();
    static std::span<const char* const> MethodNames();
    void Attach(HDBSystem* system) { m_system = system; }

private:
    HRequest& Request();
    std::string HomeURL();
    const HValue& BodyTag(bool init);
    const HValue& BodyProperty() { return BodyTag(false); }
    const HValue& BodyInitProperty() { return BodyTag(true); }
    const HValue& BodyAdminProperty();
    const HValue& BodyAdminInitProperty();
    const HValue& TorvikProperty();
    const HValue& TorvikSupProperty();
    const HValue& VarnixProperty();
    const HValue& VarnixSupProperty();
    const HValue& HomeURLProperty();
    const HValue& RootURLProperty();
    const HValue& ScriptPathProperty();

    const HValue& DateMethod(HArgs& args);
    const HValue& TimeMethod(HArgs& args);
    const HValue& DateTimeMethod(HArgs& args);
    const HValue& ChangeEntityMethod(HArgs& args);
    const HValue& DateValueMethod(HArgs& args);
    const HValue& TimeValueMethod(HArgs& args);
    const HValue& DateTimeValueMethod(HArgs& args);
    const HValue& TimeSpanValueMethod(HArgs& args);
    const HValue& ConvertUTF8Method(HArgs& args);
    const HValue& GetDefaultMethod(HArgs& args);
    const HValue& HtmlEncodeMethod(HArgs& args);
    const HValue& ReplaceRemoteURLMethod(HArgs& args);

    HDBSystem* m_system = nullptr;
    HAnswer m_answer;
};

// The rewriting of "ReplaceRemoteURL": url unchanged unless both the remote host and the
// product host list are given; "https://" + remote when url is "http://" or "https://" and a
// listed host (trimmed, trailing slashes dropped; ASCII case ignored).
std::string ReplaceRemoteURL(const std::string& url, const char* remoteHost, const char* productHosts);
