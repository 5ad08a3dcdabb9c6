// The application's server classes: request arguments the application interprets, the
// maintenance gate, the authentication sequence, the password-expiry check, the error pages by
// code, the user-sync answers and the command-line job's error path.
#include "server/db_server.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "objstore/dispatch.h"
#include "objstore/object.h"
#include "server/command_line.h"
#include "server/data_stores.h"
#include "server/db_system.h"
#include "server/maintenance.h"
#include "server/shared_login.h"
#include "server/system_log.h"
#include "tktools/digest.h"

namespace {

HDataConverterStatus* g_converterStatus = nullptr;
HUserSyncPage* g_userSyncPage = nullptr;

bool ArgIs(HCGIArgs& args, const char* name, const char* text) {
    HValue* v = args.FindValue(name);
    return v != nullptr && CompareArgNames(v->AsString(), text) == 0;
}

// Whether the argument "page" names one of the pages (ASCII case ignored).
template <size_t N>
bool PageArgIsOneOf(HCGIArgs& args, const char* const (&pages)[N]) {
    HValue* v = args.FindValue("page");
    if (v == nullptr) return false;
    for (const char* page : pages)
        if (IsName(v->AsString(), page)) return true;
    return false;
}

std::string SessionObjectText(HObject* session, const char* name) {
    return session != nullptr ? std::string(session->GetProperty(name).AsString()) : std::string();
}

}  // namespace

void SetDataConverterStatus(HDataConverterStatus* status) { g_converterStatus = status; }
HDataConverterStatus* GetDataConverterStatus() { return g_converterStatus; }
HDataConverterStatus& RequireDataConverterStatus() {
    if (g_converterStatus == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *g_converterStatus;
}
void SetUserSyncPage(HUserSyncPage* page) { g_userSyncPage = page; }
HUserSyncPage* GetUserSyncPage() { return g_userSyncPage; }
HUserSyncPage& RequireUserSyncPage() {
    if (g_userSyncPage == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *g_userSyncPage;
}

// ---- the general level

HGeneralServer::HGeneralServer(HGeneralSystem* system, HRequestSystem& switches)
    : HServer(system), m_switches(switches), m_general(system) {}

HGeneralSystem& HGeneralServer::General() {
    if (m_general == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *m_general;
}

void HGeneralServer::ReadRequest() {
    HServer::ReadRequest();
    if (Args().FindByName("Date") == nullptr) {
        int32_t y = 0, m = 0, d = 0;
        m_switches.GetRequestDate(y, m, d);
        char text[48];
        int n = std::snprintf(text, sizeof text, "da.%d.%d.%d", y, m, d);
        Args().Add("Date").GetValue().Parse(text, n);
    }
    if (Args().FindByName("backup") != nullptr) m_switches.SetReadOnly();
}

void HGeneralServer::Authenticate() {
    HGeneralSystem& system = General();
    HValue* login = Args().FindValue("_System");
    if (login == nullptr) {
        system.AuthenticateFromCookie();
        return;
    }
    m_loginRequest = 1;
    // A login answers with its page, not with a redirect.
    m_isPost = 0;
    system.AuthenticateFromCookie();
    // A login form carries the session's form key: another site's page must not log a browser
    // in under an account of its own choosing. A logout needs none (other programs and the
    // header bar link to it).
    const bool user = IsName(login->AsString(), "Login"), admin = IsName(login->AsString(), "Admin");
    if ((admin && Args().FindByName("_Logout") == nullptr) || (user && Args().FindByName("_Login") != nullptr && !system.IsSingleLoginInstalled()))
        system.RequireFormKeyArgument();
    if (user) system.DoLoginCommand();
    else if (admin) system.AdminLogin();
}

void HGeneralServer::CheckPage() {
    if (m_userSync) return;
    HObject* session = General().GetSessionObject();
    if (session == nullptr) return;
    std::string limit = SessionObjectText(session, "PasswordLimit");
    std::string notice = SessionObjectText(session, "PasswordLimitNotice");
    if (limit.empty() && notice.empty()) return;
    // The password form itself must reach its page.
    if (m_isPost) {
        HValue* form = Args().FindValue("PasswordLimit");
        if (form != nullptr && form->AsInt() != 0) return;
    }
    if (!limit.empty()) throw HServerException(HErrorCode::kPasswordExpired);
    session->SetProperty("PasswordLimitNotice", TextValue(""));
    // The notice shows once: the cleared mark is saved although the request ends with its page.
    Commit();
    throw HServerException(HErrorCode::kPasswordExpiresSoon);
}

void HGeneralServer::AfterTemplate() {
    if (m_userSync) General().ClearLogin();
}

bool HGeneralServer::LoginByUserRecord(HObject* user) {
    if (user == nullptr) return false;
    HValue* resend = Args().FindValue("_ReSend");
    if (resend == nullptr) resend = &Args().Add("_ReSend").GetValue();
    resend->SetLong(1);
    std::string digest;
    General().GetUserDigest(user, digest);
    General().LoginById(user->GetID(), digest.c_str());
    return true;
}

// ---- the application's level

HDBServer::HDBServer(HDBSystem& system) : HDBServer(&system, system) {}

HDBServer::HDBServer(HDBSystem* system, HRequestSystem& switches) : HGeneralServer(system, switches), m_db(system) {
    // URLs name the program by its own file name.
    m_programFileName = "db";
    m_defaultPageName = "DBIndex";
}

HDBSystem& HDBServer::DB() {
    if (m_db == nullptr) throw HServerException(HErrorCode::kNotWired);
    return *m_db;
}

void HDBServer::OpenOmbrelForWriting() {
    if (!m_switches.IsConnectOmbrelSet()) m_switches.OpenForWriting(StoreWriteSlot::Ombrel);
}

void HDBServer::ReadRequest() {
    CommandLineJob* job = GetCommandLineJob();
    if (job != nullptr && job->IsExport()) job->SetExportArgs(Args());
    HGeneralServer::ReadRequest();
    HCGIArgs& args = Args();
    if (ArgIs(args, "rw", "in")) {
        m_switches.OpenForWriting(StoreWriteSlot::Libraries);
    } else if (ArgIs(args, "rw", "db")) {
        m_switches.OpenForWriting(StoreWriteSlot::DB);
    } else if (ArgIs(args, "rw", "pr")) {
        m_switches.OpenForWriting(StoreWriteSlot::Users);
    } else if (ArgIs(args, "rw", "of")) {
        OpenOmbrelForWriting();
    } else if (ArgIs(args, "rw", "do")) {
        m_switches.OpenForWriting(StoreWriteSlot::DB);
        OpenOmbrelForWriting();
    } else if (ArgIs(args, "rw", "di")) {
        m_switches.OpenForWriting(StoreWriteSlot::DB);
        m_switches.OpenForWriting(StoreWriteSlot::Libraries);
    }
    if (ArgIs(args, "page", "DBRecord")) m_switches.OpenForWriting(StoreWriteSlot::Users);
    if (args.FindByName("_RestoreMode") != nullptr) m_switches.SetRestoreMode();
    if (ArgIs(args, "page", "DBPellamUserSync")) {
        m_userSync = 1;
        m_switches.SetNoFooter();
        if (args.FindByName("auth") != nullptr &&
            (args.FindByName("users") != nullptr || args.FindByName("groups") != nullptr))
            OpenOmbrelForWriting();
    }
}

void HDBServer::PrintFooter() {
    if (m_db == nullptr) {
        HServer::PrintFooter();
        return;
    }
    // A page that sends the browser elsewhere shows nothing, so that a GET can still be answered
    // by the redirect.
    if (m_db->IsNoFooter() || !GetRedirectTarget().empty()) return;
    std::string build = m_db->GetProperty("TolvaBuild").AsString();
    Output().PutPageText(std::string("<div class=\"footer\">") + m_db->m_version + "." + m_db->m_build + "." + build +
                         "<br>All rights reserved.</div>\n");
}

// ---- the maintenance gate

void HDBServer::CheckMaintenance() {
    if (IsMaintenancePage()) return;
    if (DB().GetMaintenance().IsInMaintenanceTime(DB().GetRequestDateTime()))
        throw HServerException(HErrorCode::kMaintenanceTime);
}

bool HDBServer::HasMaintenanceKey() {
    std::string cookie;
    if (!GetRequestCookie("maint", cookie)) return false;
    const std::string& key = DB().GetMaintenance().GetKeyText();
    // No key set lets nobody through by an empty cookie.
    return !key.empty() && ConstantTimeEqual(cookie, key);
}

bool HDBServer::IsMaintenancePage() {
    static const char* const kMaintenancePages[] = {
        "DBMaintenanceTime", "DBOptimizeSelect", "DBOptimize", "DBFileQel", "DBRestore",
        "DBRepairCreateTimeIndexConfirm", "DBRepairCreateTimeIndex", "Download", "DBConvert",
    };
    return HasMaintenanceKey() && PageArgIsOneOf(Args(), kMaintenancePages);
}

// ---- authentication

void HDBServer::Authenticate() {
    if (RequireDataConverterStatus().IsBusyElsewhere()) throw "DBConvertBusy";
    static const char* const kPagesWithoutLogin[] = {"DBRSS10", "PLMView", "PLMTotalingView"};
    if (PageArgIsOneOf(Args(), kPagesWithoutLogin)) return;
    DB().GetOmbrel().CheckOnce();
    HGeneralServer::Authenticate();
    if (DB().IsCommonAuthEnabled() && Args().FindByName("_System") == nullptr) AuthenticateCommonLogin();
    DB().WriteUserHeader();
}

void HDBServer::AuthenticateCommonLogin() {
    HDBSystem& system = DB();
    HObject* before = system.GetLoginUser();
    if (system.GetCommonAuthMode() != 1) {
        // The common login cookie of the other products; a logged-in user keeps the login.
        if (before == nullptr) system.LoginByPersistentCookie("TK_CLOGIN", system.GetCommonAuthKey(false).c_str());
        return;
    }
    HSharedLoginSettings settings = ReadSharedLoginSettings(system.GetDataStores().GetMainRoot());
    HSharedLogin shared(system, system, settings);
    // The session's login text follows a user the shared cookie logged in.
    auto issueLoginText = [&](HObject* user) {
        std::string digest;
        system.GetUserDigest(user, digest);
        system.IssueLoginCookieFor(user->GetID(), digest.c_str(), false);
    };
    if (before != nullptr) {
        uint32_t beforeId = before->GetID();
        shared.LoginFromOpenAuthCookie();
        HObject* after = system.GetLoginUser();
        if (after != nullptr && after->GetID() != beforeId) issueLoginText(after);
        return;
    }
    if (!shared.HasOpenAuthCookie() || !shared.AuthenticateByOpenAuthCookie()) return;
    if (HObject* user = system.GetLoginUser()) {
        issueLoginText(user);
        shared.IssueOpenAuthLoginCookie();
    }
}

void HDBServer::AfterAuthenticate() {
    // Data of an earlier version is converted before any page works on it.
    if (GetCommandLineJob() == nullptr) {
        if (HObject* root = DB().GetDataStores().GetMainRoot()) CheckDataVersion(root);
    }
    if (GetCommandLineJob() != nullptr || DB().IsSessionlessRequest()) return;
    // A feed reader never sends the session cookie back: a session made for each fetch would be
    // a file and five syncs for nothing, piling up until it expires.
    static const char* const kPagesWithoutSession[] = {"DBHelp", "Download", "DBRSS10"};
    if (PageArgIsOneOf(Args(), kPagesWithoutSession)) return;
    DB().GetOrCreateSession();
}

void HDBServer::CheckPage() {
    // The top page only reads the libraries it lists, also when a POST ends there (a form sent
    // without its page): taken for writing, one of them held waits for a reader of the next.
    if (GetPageName().empty() || IsName(GetPageName().c_str(), "DBIndex")) DB().OpenForReading(StoreWriteSlot::Libraries);
    if (IsName(GetPageName().c_str(), "DBHelp")) return;
    HGeneralServer::CheckPage();
}

bool HDBServer::CheckUserSyncLogin(const char* cookieValue) {
    HDBSystem& system = DB();
    if (system.IsOmbrelConnected()) throw HServerException(HErrorCode::kUserSyncFromOmbrel);
    if (cookieValue == nullptr) throw HServerException(HErrorCode::kUserSyncRefused);
    if (system.IsCommonAuthEnabled() && m_userSync && system.GetCommonAuthMode() == 1) {
        HSharedLoginSettings settings = ReadSharedLoginSettings(system.GetDataStores().GetMainRoot());
        if (IsPlmSyncOpenAuthCookie(cookieValue, settings.key, settings.configText.c_str(), system.GetRequestTime()))
            return true;
    }
    throw HServerException(HErrorCode::kUserSyncRefused);
}

bool HDBServer::IsConvertPage() { return ArgIs(Args(), "page", "DBConvert"); }

bool IsCurrentDataVersion(const HValue& version) { return !version.IsEmpty() && std::atof(version.AsString()) >= 8.0; }

void HDBServer::CheckDataVersion(HObject* object) {
    if (IsConvertPage()) return;
    if (!IsCurrentDataVersion(object != nullptr ? object->GetProperty("Version") : HValue::Empty())) throw "DBConvert";
}

// ---- the command-line job

void HDBServer::PreparePage() {
    CommandLineJob* job = GetCommandLineJob();
    if (job == nullptr) return;
    if (job->IsImport()) {
        if (!job->Check()) throw HServerException(HErrorCode::kImportBadParameters);
        m_switches.OpenForWriting(StoreWriteSlot::Libraries);
        if (job->m_optimise) job->OptimiseLibrary();
        if (!job->Import(DB().GetDrafts().GetDraftContext())) throw HServerException(HErrorCode::kImportFailed);
        Commit();
        Finish();
        // Said once it is committed: the records a stopped run of the file had taken when this
        // import took the rest of it, and those this import took.
        if (job->m_continued >= 0) std::printf("Continued (records:%d)\n", job->m_continued);
        std::printf("Imported (records:%d)\n", job->m_imported);
        std::fflush(stdout);
        // The job is done: the request ends through the error path without an error, so that no
        // template runs.
        throw HServerException(kCommandLineJobDone);
    }
    const std::string key = job->PrepareFieldList(DB().GetDrafts().GetDraftContext(), nullptr);
    if (key.empty()) throw HServerException(HErrorCode::kExportNoFields);
    Args().Add("FSID").GetValue().SetString(key.c_str());
    if (job->HasOutput()) {
        if (job->OpenOutput() == nullptr) throw HServerException(HErrorCode::kExportOutputFailed);
        Output().SetOutputStream(job->GetOutputStream());
    }
}

void HDBServer::AfterTemplate() {
    if (GetCommandLineJob() != nullptr) Output().ResetHeaderOutput();
    HGeneralServer::AfterTemplate();
}

void HDBServer::LogCommandLineError(int32_t code) {
    try {
        HDBSystem& system = DB();
        HDataStores& data = system.GetDataStores();
        data.SetSyslogWriteMode(true);
        HObject* root = data.GetSyslogRoot();
        if (root == nullptr) return;
        SystemLogContext context;
        context.requestTime = system.GetRequestTime();
        context.loginUser = system.GetLoginUser();
        HObject* entry = AddSystemLog(root, kSyslogCommandLineError, context);
        if (entry == nullptr) return;
        entry->SetProperty("ErrorCode", LongValue(code));
        system.GetStores().CommitSlot(system.GetStores().m_syslog);
    } catch (...) {
        // The job's own error is what it reports; a log that cannot be written changes nothing.
    }
}

// ---- error pages

void HDBServer::SetError(int32_t code) {
    static const struct {
        HErrorCode code;
        const char* page;
    } kPasswordPages[] = {
        {HErrorCode::kPasswordExpired, "DBPersonalPasswordLimit"},
        {HErrorCode::kPasswordExpiresSoon, "DBPersonalPasswordLimitNotice"},
        {HErrorCode::kAdminPasswordExpired, "DBAdminPasswordLimit2"},
        {HErrorCode::kAdminPasswordExpiresSoon, "DBAdminPasswordLimitNotice"},
    };
    if (!m_userSync) {
        for (const auto& entry : kPasswordPages) {
            if (ToInt(entry.code) != code) continue;
            HServer::ShowPage(entry.page);
            return;
        }
    }
    HServer::SetError(code);
}

void HDBServer::ShowError() {
    int32_t code = GetSystem() != nullptr ? GetSystem()->GetError() : 0;
    if (GetCommandLineJob() != nullptr) {
        m_headersWritten = 1;
        m_frameOptionsWritten = 1;
        m_switches.SetNoFooter();
        Output().ResetOutput();
        if (code != 0) {
            std::printf("Error (code:%d)\n", code);
            // A refused input file: where in it (read before the import, or against the
            // library's columns by the import).
            const CsvRefusal& refusal =
                GetCommandLineJob()->m_refusal.row > 0 ? GetCommandLineJob()->m_refusal : GetRequest().GetCsvRefusal();
            if (refusal.row > 0 && ToInt(refusal.code) == code)
                std::printf("Position (row:%lld column:%d)\n", static_cast<long long>(refusal.row), refusal.column);
            // An import keeps the batches it committed before the failure: say how many.
            if (GetCommandLineJob()->m_committed > 0)
                std::printf("Committed (records:%d)\n", GetCommandLineJob()->m_committed);
            std::fflush(stdout);
            if (code != ToInt(HErrorCode::kStoreBusy)) LogCommandLineError(code);
        }
        Output().ResetHeaderOutput();
        return;
    }
    if (m_userSync) {
        ShowUserSyncError(code);
        return;
    }
    const char* page;
    HValue* xml = Args().FindValue("ViewXML");
    if (xml != nullptr && !xml->IsEmpty() && *xml->AsString() != '\0') {
        page = "DBErrorXml";
        m_switches.SetNoFooter();  // the page's footer would follow the XML document's element
    } else if (code == ToInt(HErrorCode::kStoreBusy)) {
        page = "DBErrorBusy";
        // The busy page waits for no store: a store held all the wait would hold its words back
        // for another wait, and then cut them off. A users' store that could not be opened
        // answers the page's names as absent.
        DB().GetStores().GetContext().waitSecondsOverride = 0;
        if (!DB().GetUsersStore().IsOpen()) DB().GetUsersStore().SwitchOff();
    } else if (code < kFirstWarning) {
        page = "DBError";
    } else if (code < kFirstLibraryWarning) {
        page = "DBErrorWarning";
    } else {
        page = "DBErrorWarningDB";
    }
    ShowPage(page);
}

void HDBServer::ShowPage(const char* pageName) {
    const char* name = pageName != nullptr ? pageName : "";
    if (IsName(name, "DBLogin") || IsName(name, "DBIndexLogin")) DB().PrepareSingleLogin();
    if (m_userSync && !IsName(name, "DBPellamUserSyncError")) {
        RequireUserSyncPage().SetErrorMessage(name);
        // Whatever page it was (a login page, a busy page), the pushing product gets 10113.
        ShowUserSyncError(ToInt(HErrorCode::kUserSyncFromOmbrel));
        return;
    }
    HServer::ShowPage(pageName);
}

void HDBServer::ShowUserSyncError(int32_t code) {
    if (GetSystem() != nullptr) GetSystem()->SetError(code);
    if (!m_headersWritten) {
        // What a failed page wrote before its headers must not go out ahead of the XML's.
        Output().DropPage();
        m_nosniffWritten = 0;
        m_frameOptionsWritten = 0;
    }
    PrintHeaders("application/xml");
    HServer::ShowPage("DBPellamUserSyncError");
}
