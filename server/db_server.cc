// Request arguments that the application interprets while the request is read.
#include "server/db_server.h"

#include <cstdio>
#include <string>

#include "server/command_line.h"
#include "server/db_system.h"
#include "server/system.h"

namespace {

bool ArgIs(HCGIArgs& args, const char* name, const char* text) {
    HValue* v = args.FindValue(name);
    return v != nullptr && CompareArgNames(v->AsString(), text) == 0;
}

}  // namespace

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

HDBServer::HDBServer(HDBSystem& system) : HDBServer(&system, system) {}

HDBServer::HDBServer(HSystem* system, HRequestSystem& switches) : HGeneralServer(system, switches) {
    // URLs name the program by its own file name.
    m_programFileName = "db";
    m_defaultPageName = "DBIndex";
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

void HDBServer::PreparePage() {
    CommandLineJob* job = GetCommandLineJob();
    if (job == nullptr) return;
    if (job->IsImport()) {
        if (!job->Check()) throw HServerException(HErrorCode::kImportBadParameters);
        // Importing needs the library model, which this program does not hold yet.
        throw HServerException(HErrorCode::kImportFailed);
    }
    // Exporting runs a page of the library model, which this program does not hold yet.
    throw HServerException(HErrorCode::kExportNoFields);
}

void HDBServer::AfterTemplate() {
    if (GetCommandLineJob() != nullptr) Output().ResetHeaderOutput();
}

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
            std::fflush(stdout);
        }
        Output().ResetHeaderOutput();
        return;
    }
    const char* page;
    HValue* xml = Args().FindValue("ViewXML");
    if (xml != nullptr && !xml->IsEmpty() && *xml->AsString() != '\0') page = "DBErrorXml";
    else if (code == ToInt(HErrorCode::kStoreBusy)) page = "DBErrorBusy";
    else if (code < kFirstWarning) page = "DBError";
    else if (code < kFirstLibraryWarning) page = "DBErrorWarning";
    else page = "DBErrorWarningDB";
    ShowPage(page);
}
