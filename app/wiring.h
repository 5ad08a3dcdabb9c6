// The objects of the `db` process and the one function that connects them: every slot through
// which a lower layer calls upward is filled in WireProcess and nowhere else.
#pragma once

#include "admin/converter_steps.h"
#include "admin/library_log.h"
#include "admin/library_log_command.h"
#include "admin/maintenance_window.h"
#include "admin/user_sync.h"
#include "admin/portlets.h"
#include "app/library_services.h"
#include "mail/mail_notifier.h"
#include "mail/mail_record_command.h"
#include "mail/mail_command.h"
#include "mail/notification_preview.h"
#include "model/library_rights.h"
#include "model/model_classes.h"
#include "model/field_types.h"
#include "model/optimizer.h"
#include "model/system_users.h"
#include "pages/library_import.h"
#include "pages/page_objects.h"
#include "query/calculators.h"
#include "query/calendar_getters.h"
#include "query/totalings.h"
#include "query/search_conditions.h"
#include "query/search_drafts.h"
#include "query/value_getters.h"
#include "script/reference_map.h"
#include "script/script.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/template_engine.h"

// The interpreter as the request frame sees it.
class HScriptEngine : public HTemplateEngine {
public:
    explicit HScriptEngine(HScript& script) : m_script(script) {}
    void Attach(HServer* server, HSystem* system) override;
    void Load(HStdioFile& file) override;
    bool LoadKept(const std::string& path) override;
    void Run() override;
    bool HasBodyBegun() override;
    void ForgetBody() override;
    HValue GetValue(const char* path) override;
    void SetVariable(const char* name, const HValue& value) override;

private:
    HScript& m_script;
};

// The process's objects, constructed in member order and destroyed in reverse: the page
// objects before the system that hands them out, the search-condition factory before the
// system whose stores hold its conditions, the value getters (which conditions and the request's
// viewers hold) after both, the server before the interpreter that reads it,
// the maps of the template language last. Building one wires it (WireProcess); destroying it
// empties the slots it filled. One at a time per process.
struct HProcess {
    HDBRequestLibraryServices& libraryServices = GetRequestLibraryServices();
    HDBTolvaPageResource& pageResource = GetPageResource();
    HDBPager pager;
    HDBCommand command;
    HDBLibraryLogCommand libraryLogCommand;
    HDBPlmPortletCommand portletCommand;
    HDBMailRecordCommand mailRecordCommand;
    HDBMailCommand mailCommand;
    HDBValueGetterFactory getters;
    HDBPreviewValueGetterFactory previewGetters;
    HDBTolvaSearchConditionParameter searchForm;
    HDBSearchConditionFactory conditions;
    HDBQueryCalculators calculators;
    HDBCalendarValueGetters calendarDates;
    HDBSearchDraftLoader draftLoader;
    HDBLibraryOptimizer optimizer;
    HDBLibraryImporter libraryImport;
    HDBLibraryLog operationLog;
    HDBMaintenanceFactory maintenance;
    HDBMailNotifier notifier;
    HDBTolva70ToTolva80& converter = GetLibraryConverter();
    HDBPellamUserSyncCommand userSync;
    HDBSystemUserDirectory userDirectory;
    HDBLibraryRights libraryRights;
    HNameList fieldDefs{kFieldTypeNames};
    HNameList totalingDefs{kTotalingTypeNames};
    HNameList operatorDefs{kCalcOperatorNames};
    HDBSystem system;
    HDBServer server{system};
    HScript& script = GetScript();
    HScriptEngine engine{script};
    HReferenceMap& references = GetReferenceMap();
    HScriptSubMap& subs = GetScriptSubMap();

    HProcess();
    ~HProcess();
    HProcess(const HProcess&) = delete;
    HProcess& operator=(const HProcess&) = delete;
};

// Fills every upward slot with the process's objects:
// - the library model's door to the request (model/library_services.h), over the system object;
// - the template interpreter of the request frame and the system object (SetTemplateEngine);
// - the search-condition factory of the library model's row sets, and the search drafts that
//   bulk deletion reads by draft key;
// - the value-getter factory of the searches and the value viewers, and the calendars' date
//   reader over it; the notification preview's getter factory of the value viewers
//   (records/value_viewers.h);
// - the calculators that the library model's recomputation of calculated fields evaluates;
// - the library model's notification events, operation log and its files (one object, which also
//   writes the log files), optimiser and data converter,
//   and its user directory; the CSV and store-file import of "Database" (HDBLibraryImport,
//   pages/database_command.h) and the command-line job's access to a library (its fields, the
//   optimiser and the CSV import: HCommandLineLibrary, server/command_line.h), both the same
//   importer;
// - the request frame's maintenance window factory, data converter status and user-sync page
//   (server/maintenance.h);
// - the rights objects that the access gate "Access" asks (server/access_gate.h);
// - the registrars of the application's stored classes (held for the life of the process,
//   since the class registry never lets a registrar go);
// - the system object's named objects "Command", "x" and "TKApi" and its name lists
//   "FieldDefs", "TotalingDefs" and "OperatorDefs" (the tables of model/ and query/), and the
//   system object of the page objects ("Command", "x" and the search form read the request through it); the search
//   form of "SetSearchDraft"; the page-name resource of the library model; the children of
//   "Command" whose page objects live above pages/ ("LibraryLog", "Mail", "MailRecord",
//   "PellamUserSync", "PlmPortlet").
// A slot left empty here raises kNotWired (or kClassNotRegistered) where a request meets it.
void WireProcess(HProcess& process);
// Empties the slots that WireProcess filled with objects of process (the registrars and the
// library model's door, which are the whole program's and keep no state of a process, stay).
void UnwireProcess(HProcess& process);
