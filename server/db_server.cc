// Request arguments that the application interprets while the request is read.
#include "server/db_server.h"

#include <cstdio>
#include <string>

#include "server/cgi_args.h"
#include "server/command_line.h"
#include "server/response_buffer.h"
#include "server/system.h"

namespace {

bool ArgIs(const char* name, const char* text) {
    HValue* v = g_cgiArgs.FindValue(name);
    return v != nullptr && CompareArgNames(v->AsString(), text) == 0;
}

}  // namespace

void HGeneralServer::ReadRequest() {
    HServer::ReadRequest();
    if (g_cgiArgs.FindByName("Date") == nullptr) {
        int32_t y = 0, m = 0, d = 0;
        m_system.GetRequestDate(y, m, d);
        char text[48];
        int n = std::snprintf(text, sizeof text, "da.%d.%d.%d", y, m, d);
        g_cgiArgs.Add("Date").GetValue().Parse(text, n);
    }
    if (g_cgiArgs.FindByName("backup") != nullptr) m_system.SetReadOnly();
}

HDBServer::HDBServer(HRequestSystem& system) : HGeneralServer(system) {
    // URLs name the program by its own file name.
    m_programFileName = "db";
    m_defaultPageName = "DBIndex";
}

void HDBServer::OpenOmbrelForWriting() {
    if (!m_system.IsConnectOmbrelSet()) m_system.OpenForWriting(StoreWriteSlot::Ombrel);
}

void HDBServer::ReadRequest() {
    CommandLineJob* job = GetCommandLineJob();
    if (job != nullptr && job->IsExport()) job->SetExportArgs(g_cgiArgs);
    HGeneralServer::ReadRequest();
    if (ArgIs("rw", "in")) {
        m_system.OpenForWriting(StoreWriteSlot::Libraries);
    } else if (ArgIs("rw", "db")) {
        m_system.OpenForWriting(StoreWriteSlot::DB);
    } else if (ArgIs("rw", "pr")) {
        m_system.OpenForWriting(StoreWriteSlot::Users);
    } else if (ArgIs("rw", "of")) {
        OpenOmbrelForWriting();
    } else if (ArgIs("rw", "do")) {
        m_system.OpenForWriting(StoreWriteSlot::DB);
        OpenOmbrelForWriting();
    } else if (ArgIs("rw", "di")) {
        m_system.OpenForWriting(StoreWriteSlot::DB);
        m_system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    if (ArgIs("page", "DBRecord")) m_system.OpenForWriting(StoreWriteSlot::Users);
    if (g_cgiArgs.FindByName("_RestoreMode") != nullptr) m_system.SetRestoreMode();
    if (ArgIs("page", "DBPellamUserSync")) {
        m_userSync = 1;
        m_system.SetNoFooter();
        if (g_cgiArgs.FindByName("auth") != nullptr &&
            (g_cgiArgs.FindByName("users") != nullptr || g_cgiArgs.FindByName("groups") != nullptr))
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
    if (GetCommandLineJob() != nullptr) ResetHeaderOutput();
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
        m_system.SetNoFooter();
        ResetOutput();
        if (code != 0) {
            std::printf("Error (code:%d)\n", code);
            std::fflush(stdout);
        }
        ResetHeaderOutput();
        return;
    }
    const char* page;
    HValue* xml = g_cgiArgs.FindValue("ViewXML");
    if (xml != nullptr && !xml->IsEmpty() && *xml->AsString() != '\0') page = "DBErrorXml";
    else if (code == ToInt(HErrorCode::kStoreBusy)) page = "DBErrorBusy";
    else if (code < kFirstWarning) page = "DBError";
    else if (code < kFirstLibraryWarning) page = "DBErrorWarning";
    else page = "DBErrorWarningDB";
    ShowPage(page);
}
