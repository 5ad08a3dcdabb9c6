// The process wiring: the one place where upper layers are installed into lower ones.
#include "app/wiring.h"

#include "mail/mail_record_conf.h"
#include "mail/notification_conditions.h"
#include "query/stored_queries.h"
#include "query/totalings.h"
#include "records/record_copier.h"
#include "records/value_viewers.h"
#include "tktools/cfxfile.h"

// Connects the lower layers to the objects of one HProcess and disconnects them again.
// HScriptEngine forwards the request frame's calls to the HScript it was given, which holds the
// state: the attached server and system and the marks for body and footer. WireProcess puts the
// addresses of the process's objects into the slots, registers the stored classes, then ties the
// page objects to the system object and names some of them there. UnwireProcess takes pointers
// back out, so a new slot or child usually needs a line in both functions.
void HScriptEngine::Attach(HServer* server, HSystem* system) {
    m_script.m_server = server;
    m_script.m_system = system;
}
void HScriptEngine::Load(HStdioFile& file) { m_script.Load(file); }
bool HScriptEngine::LoadKept(const std::string& path) { return m_script.LoadKept(path); }
void HScriptEngine::Run() { m_script.Run(); }
bool HScriptEngine::HasBodyBegun() { return m_script.m_bodyBegun != 0; }
// Both marks go together: HasBodyBegun answers false again until the script sets its mark anew,
// and no footer mark of the forgotten body is left behind.
void HScriptEngine::ForgetBody() {
    m_script.m_bodyBegun = 0;
    m_script.m_footerDone = 0;
}
HValue HScriptEngine::GetValue(const char* path) { return m_script.GetValue(path); }
void HScriptEngine::SetVariable(const char* name, const HValue& value) { m_script.SetTemplateVariable(name, value); }

namespace {
// The stored classes of the application, registered once for the process.
void RegisterApplicationClasses() {
    // Function-local statics are constructed on the first call alone, so wiring a second HProcess
    // later in the same program passes over these lines and registers nothing twice.
    static HDBModelRegistrars model;
    static HDBQueryRegistrars queries;
    static HDBTotalingRegistrars totalings;
    static HDBCalculatorRegistrars calculators;
    static HDBRecordCopierRegistrars recordCopiers;
    static HDBNotificationRegistrars notificationConditions;
    static HDBPortletRegistrars portlets;
    static HDBMailRecordRegistrars mailRecordSettings;
}
}  // namespace

// The body runs after the members are constructed, so each address handed out belongs to a
// finished object.
HProcess::HProcess() { WireProcess(*this); }

// The body runs before the members are destroyed, so the slots are emptied while their objects
// still exist. The warm parent never destroys its HProcess (app/main.cc) and does not come through
// here.
HProcess::~HProcess() { UnwireProcess(*this); }

void WireProcess(HProcess& process) {
    HDBLibraryServices::Install(&process.libraryServices);
    SetTemplateEngine(&process.engine);
    HDBConditionFactory::Install(&process.conditions);
    HDBValueGetterFactory::Slot::Install(&process.getters);
    HDBPreviewValueGetters::Install(&process.previewGetters);
    HDBCalendarDateGetters::Install(&process.calendarDates);
    HDBCalculatorSlot::Install(&process.calculators);
    HDBSearchDraftSource::Install(&process.draftLoader);
    HDBNotifier::Install(&process.notifier);
    HDBOperationLog::Install(&process.operationLog);
    HDBLibraryLogFiles::Install(&process.operationLog);
    HDBOptimizer::Install(&process.optimizer);
    HDBLibraryConverter::Install(&process.converter);
    HDBLibraryImport::Install(&process.libraryImport);
    HCommandLineLibrary::Install(&process.libraryImport);
    HDBUserDirectory::Install(&process.userDirectory);
    SetMaintenanceFactory(&process.maintenance);
    SetDataConverterStatus(&process.converter);
    // The same object is also attached to the system and installed as a child of the command
    // below, so UnwireProcess has three places to clear for it.
    SetUserSyncPage(&process.userSync);
    SetLibraryRights(&process.libraryRights);
    RegisterApplicationClasses();
    process.command.Attach(&process.system);
    process.libraryLogCommand.Attach(&process.system);
    // UnwireProcess passes the same text with null to take the child out, so a child renamed here
    // must be renamed there too.
    process.command.InstallChild("LibraryLog", &process.libraryLogCommand);
    process.userSync.Attach(&process.system);
    process.command.InstallChild("PellamUserSync", &process.userSync);
    process.portletCommand.Attach(&process.system);
    process.command.InstallChild("PlmPortlet", &process.portletCommand);
    process.mailRecordCommand.Attach(&process.system);
    process.command.InstallChild("MailRecord", &process.mailRecordCommand);
    process.mailCommand.Attach(&process.system);
    process.command.InstallChild("Mail", &process.mailCommand);
    process.pager.Attach(&process.system);
    process.searchForm.Attach(&process.system);
    process.command.SetSearchForm(&process.searchForm);
    HDBPageResource::Install(&process.pageResource);
    // These names have no counterpart in UnwireProcess, since they are given to process.system,
    // which ends with the process. The objects behind them are declared before system in HProcess
    // and so destroyed after it: the system never outlives what it names.
    process.system.AddNamedObject("Command", &process.command);
    process.system.AddNamedObject("x", &process.pager);
    process.system.AddNamedObject("TKApi", &process.command.TKApi());
    process.system.AddNamedObject("FieldDefs", &process.fieldDefs);
    process.system.AddNamedObject("TotalingDefs", &process.totalingDefs);
    process.system.AddNamedObject("OperatorDefs", &process.operatorDefs);
}

void UnwireProcess(HProcess& process) {
    // Members are destroyed in reverse order, so system goes before command, and the children and
    // the search form go before it too. Clearing the pointers here keeps command from holding
    // addresses of objects that are already gone.
    process.command.Attach(nullptr);
    process.command.InstallChild("LibraryLog", nullptr);
    process.libraryLogCommand.Attach(nullptr);
    process.command.InstallChild("PellamUserSync", nullptr);
    process.userSync.Attach(nullptr);
    process.command.InstallChild("PlmPortlet", nullptr);
    process.portletCommand.Attach(nullptr);
    process.command.InstallChild("MailRecord", nullptr);
    process.mailRecordCommand.Attach(nullptr);
    process.command.InstallChild("Mail", nullptr);
    process.mailCommand.Attach(nullptr);
    process.pager.Attach(nullptr);
    process.searchForm.Attach(nullptr);
    process.command.SetSearchForm(nullptr);
    // A slot is emptied only if it still holds this process's object. If a test has installed a
    // getter factory of its own since the wiring, the comparison fails and that factory stays.
    if (HDBPageResource::Get() == &process.pageResource) HDBPageResource::Install(nullptr);
    if (HDBConditionFactory::Get() == &process.conditions) HDBConditionFactory::Install(nullptr);
    if (HDBValueGetterFactory::Slot::Get() == &process.getters) HDBValueGetterFactory::Slot::Install(nullptr);
    if (HDBPreviewValueGetters::Get() == &process.previewGetters) HDBPreviewValueGetters::Install(nullptr);
    if (HDBCalendarDateGetters::Get() == &process.calendarDates) HDBCalendarDateGetters::Install(nullptr);
    if (HDBCalculatorSlot::Get() == &process.calculators) HDBCalculatorSlot::Install(nullptr);
    if (HDBSearchDraftSource::Get() == &process.draftLoader) HDBSearchDraftSource::Install(nullptr);
    if (HDBNotifier::Get() == &process.notifier) HDBNotifier::Install(nullptr);
    if (HDBOperationLog::Get() == &process.operationLog) HDBOperationLog::Install(nullptr);
    if (HDBLibraryLogFiles::Get() == &process.operationLog) HDBLibraryLogFiles::Install(nullptr);
    if (HDBOptimizer::Get() == &process.optimizer) HDBOptimizer::Install(nullptr);
    if (HDBLibraryConverter::Get() == &process.converter) HDBLibraryConverter::Install(nullptr);
    if (HDBLibraryImport::Get() == &process.libraryImport) HDBLibraryImport::Install(nullptr);
    if (HCommandLineLibrary::Get() == &process.libraryImport) HCommandLineLibrary::Install(nullptr);
    if (HDBUserDirectory::Get() == &process.userDirectory) HDBUserDirectory::Install(nullptr);
    if (GetMaintenanceFactory() == &process.maintenance) SetMaintenanceFactory(nullptr);
    // The converter fills two slots, this one and HDBLibraryConverter's, and each is compared by
    // itself: a replacement in one stays while the other is emptied.
    if (GetDataConverterStatus() == &process.converter) SetDataConverterStatus(nullptr);
    if (GetUserSyncPage() == &process.userSync) SetUserSyncPage(nullptr);
    if (GetLibraryRights() == &process.libraryRights) SetLibraryRights(nullptr);
    if (GetTemplateEngine() == &process.engine) SetTemplateEngine(nullptr);
}
