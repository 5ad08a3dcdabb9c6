// The login rules as the system object calls them (login_rules.h). These are stand-ins until the
// rules themselves are built: nobody is logged in, every login attempt fails, and the access gate
// lets pass only what needs no login. The system administrator's login is its own (SystemAdmin).
#include <string>

#include "server/db_system.h"
#include "server/request.h"
#include "tktools/args.h"
#include "tktools/exceptions.h"

void HGeneralSystem::AuthenticateFromCookie() {}

void HGeneralSystem::DoLoginCommand() {
    HCGIArgs& args = GetRequest().GetArgs();
    if (args.FindByName("_Login") != nullptr && args.FindByName("Change") == nullptr &&
        args.FindByName("_Change") == nullptr)
        OnLoginFailed();
}

void HGeneralSystem::LoginById(uint32_t, const char*) { SetLoginUser(nullptr, std::string()); }

void HGeneralSystem::AdminLogin() { m_systemAdmin.Login(); }

void HGeneralSystem::ChangeAdminPassword() { throw "DBLoginAdmin"; }

void HGeneralSystem::Logout() { SetLoginUser(nullptr, std::string()); }

void HGeneralSystem::ClearLogin() { SetLoginUser(nullptr, std::string()); }

int32_t HGeneralSystem::GetPasswordLimitDays() { return 0; }

void HDBSystem::AdminLogin() { throw HServerException(HErrorCode::kAdminPasswordWrong); }

int32_t HDBSystem::GetAdminPasswordLimitDays() { return 0; }

// Without logins every check that needs a user or an administrator sends the guest to the login
// page; "CommandLine" passes only for a command-line job, and a check of nothing passes.
void HDBSystem::Access(HArgs& args) {
    if (HasCommandLineJob() || args.GetCount() == 0) return;
    HString kind(args.GetAt(0).AsString());
    if (IsName(kind.GetText(), "CommandLine")) throw HServerException(HErrorCode::kRequestNotAllowed);
    throw IsName(kind.GetText(), "Admin") ? "DBLoginAdmin" : "DBLogin";
}
