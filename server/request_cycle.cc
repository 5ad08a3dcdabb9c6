// One request from start to flush: the frame's Run, the error pages, the template run and the
// redirect after a POST.
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/signals.h"
#include "server/system.h"
#include "server/template_engine.h"
#include "tktools/cfxfile.h"
#include "tktools/directory.h"
#include "tktools/exceptions.h"

namespace {

void SetEnvironmentEntry(const char* name, const std::string& value) {
    // putenv keeps the text it is given, so each entry lives for the process.
    std::string* entry = new std::string(std::string(name) + "=" + value);
    ::putenv(entry->data());
}

bool IsUnsetOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0';
}

// The drive variables some templates and libraries expect of the platform.
void RepairSystemEnvironment() {
    if (IsUnsetOrEmpty("SystemRoot")) {
        HString windows;
        GetWindowsDirectoryPath(windows);
        std::string dir(windows.GetText());
        size_t colon = dir.find(':');
        if (colon != std::string::npos) {
            SetEnvironmentEntry("SystemDrive", dir.substr(0, colon + 1));
            SetEnvironmentEntry("SystemRoot", dir);
        }
    } else if (IsUnsetOrEmpty("SystemDrive")) {
        std::string root = std::getenv("SystemRoot");
        size_t colon = root.find(':');
        if (colon != std::string::npos) SetEnvironmentEntry("SystemDrive", root.substr(0, colon + 1));
    }
}

}  // namespace

std::string ProgramDirectoryFromPath(const char* argv0, std::string& fileName) {
    std::string path = argv0 != nullptr ? argv0 : "";
    if (path.find('/') == std::string::npos) {
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) path.assign(self, static_cast<size_t>(n));
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (dir.empty() || dir[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

namespace {

bool HasRefusedCharacter(const char* name) { return std::strpbrk(name, "./\\") != nullptr; }

// A URL that names its own scheme ("http://", "https://", ...) is absolute.
bool HasScheme(const std::string& url) {
    size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    for (size_t i = 0; i < sep; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void HServer::Run(int argc, char** argv) {
    Output().BeginOutputBuffering(true, 65536);
    if (!Args().HasUnsortedAdditions()) Args().SetSortedMode(true);
    RepairSystemEnvironment();
    m_programDirectory = ProgramDirectoryFromPath(argc > 0 ? argv[0] : nullptr, m_programFileNameText);
    // Links name the program by its own file name.
    if (!m_programFileNameText.empty()) m_programFileName = m_programFileNameText.c_str();
    ReadDebugIni(m_programDirectory);
    m_request.GetUploads().SetTempFolder(m_programDirectory + "tva/tmp");
    // The request goes to the system object and the interpreter by way of this frame.
    if (m_system != nullptr) m_system->Attach(*this);
    if (HTemplateEngine* engine = GetTemplateEngine()) engine->Attach(this, m_system);
    if (m_system != nullptr) m_system->BeginRequest();

    // Failures while the request is read still get their error page.
    int32_t readError = ReadRequestForResponse();
    bool otherMethod = false;
    bool ownHeaders = false;
    try {
        if (readError != 0) throw HServerException(readError);
        CheckMaintenance();
        Authenticate();
        AfterAuthenticate();
        if (m_isPost) {
            if (m_request.GetUploads().UploadFailed()) throw HServerException(HErrorCode::kUploadCutShort);
        } else if (!m_isGet) {
            PrintHeaders(nullptr);
            otherMethod = true;
        } else if (Args().FindByName("ct") == nullptr) {
            PrintHeaders(nullptr);
            m_frameHeadersEnd = Output().GetPageText().size();
        } else {
            ownHeaders = true;
        }
        if (!otherMethod) {
            GetPage();
            PreparePage();
            CheckPage();
            // A page without a template is answered as not there, on the error page.
            if (!RunTemplate(m_pageName.empty() ? nullptr : m_pageName.c_str()))
                throw HServerException(HErrorCode::kPageMissing);
            AfterTemplate();
            platform::IgnoreTerminationSignal();
            Commit();
        }
    } catch (...) {
        std::string page;
        int32_t code = AppErrorCodeFor(std::current_exception(), &page);
        if (code == 0 && IsThrownPageName(std::current_exception())) {
            ShowPage(page.c_str());
        } else {
            RetractFrameHeaders();
            SetError(code);
        }
    }
    // Every request closes its stores and session, also one that ran no page.
    Finish();
    // Mail goes only now: a slow mail server then holds up this request alone.
    RunAfterStoresClosed();
    // A page read by GET that sends the browser elsewhere before it wrote anything: the frame's
    // own headers have not left yet, and the redirect takes their place.
    if (!m_isPost && !m_redirectTarget.empty()) RetractFrameHeaders();
    if (!otherMethod && !m_headersWritten && (m_isPost || !m_redirectTarget.empty())) Redirect();
    if (ownHeaders) PrependFrameHeaders();
    Output().FlushOutput();
}

void HServer::PrependFrameHeaders() {
    // A page that wrote its own type, or streamed its answer, has its headers out; a
    // command-line export writes a file, not an answer.
    if (m_headersWritten || !Output().IsBuffering() || !Output().GetBodyChunks().empty()) return;
    if (m_system != nullptr && m_system->HasCommandLineJob()) return;
    std::string text;
    Output().TakePageText(text);
    PrintHeaders(nullptr);
    Output().PutPageText(text);
}

void HServer::RetractFrameHeaders() {
    // A template that fails to load (a syntax error) or a check before the page has written
    // nothing yet: headers still in the buffer have not reached the client.
    if (m_frameHeadersEnd == std::string::npos || !m_headersWritten || !Output().IsBuffering()) return;
    if (Output().GetPageText().size() != m_frameHeadersEnd || !Output().GetBodyChunks().empty()) return;
    Output().DropPage();
    m_headersWritten = 0;
    m_htmlPage = 0;
    m_frameHeadersEnd = std::string::npos;
}

void HServer::Commit() {
    if (m_system != nullptr) m_system->Commit();
}

void HServer::Finish() {
    if (m_system != nullptr) m_system->Close();
}

void HServer::RunAfterStoresClosed() {
    for (std::function<void()>& work : m_request.TakeAfterStoresClosed()) {
        try {
            work();
        } catch (...) {
            // The request's answer is settled; work that fails here logs what it must itself.
        }
    }
}

bool HServer::RunTemplate(const char* pageName) {
    if (pageName == nullptr || *pageName == '\0') pageName = m_defaultPageName;
    if (HasRefusedCharacter(pageName)) return false;
    std::string path = m_programDirectory + GetTemplateFolder() + pageName + ".html";
    HTemplateEngine* engine = GetTemplateEngine();
    if (engine != nullptr && engine->LoadKept(path)) {
        engine->Run();
        return true;
    }
    HStdioFile file;
    HFileException status;
    if (!file.Open(path.c_str(), OpenRead | OpenText, &status)) return false;
    if (engine == nullptr) return false;
    engine->Load(file);
    file.Close();
    engine->Run();
    return true;
}

bool HServer::DropUnsentPage() {
    // An HTML page stays in the buffer to the end of the request unless the page itself sent
    // it on (a file answer turns the buffer off): what it wrote so far has not left the process.
    if (!m_headersWritten || !m_htmlPage || !Output().IsBuffering()) return false;
    Output().DropPage();
    m_headersWritten = 0;
    m_htmlPage = 0;
    m_frameHeadersEnd = std::string::npos;
    if (HTemplateEngine* engine = GetTemplateEngine()) engine->ForgetBody();
    return true;
}

void HServer::EndSentPageWithWords(int32_t code) {
    // Whatever element was cut ends here, a form first, so that nothing below it is sent with it.
    Output().PutPageText("\"></textarea></select></form>\n<hr>\n<p class=\"tv-error\">");
    Output().PutPageText("\x8f\x88\x97\x9d\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42");  // 処理中にエラーが発生しました。
    Output().PutPageText(" (" + std::to_string(code) + ")</p>\n</body></html>\n");
}

void HServer::ShowPage(const char* pageName) {
    int32_t code = m_system != nullptr ? m_system->GetError() : 0;
    // The failed page is replaced whole: a form cut after its first field, sent with a valid
    // ticket, would save a record with the rest empty.
    const bool replaced = DropUnsentPage();
    if (!m_headersWritten) {
        // Text buffered before the failure would go out as header lines: drop it, and the
        // security headers it held go out again with the error page.
        Output().DropPage();
        m_nosniffWritten = 0;
        m_frameOptionsWritten = 0;
        // A page shown in place of the one begun (a login page for a guest) is no error: its
        // headers go out as they would have.
        if (code != 0 || !replaced)
            Output().PutPageText(FormatHeaderLine("X-Torvik-Error", std::to_string(code), "\r\n"));
        if (IsNotFoundCode(code)) Output().PutPageText(FormatHeaderLine("Status", "404 Not Found", "\r\n"));
    }
    HTemplateEngine* engine = GetTemplateEngine();
    if (!replaced && m_headersWritten && m_htmlPage) {
        // Part of the answer has left: it ends with the words alone, and no page that could
        // hold a form (a refused record form is drawn again as one).
        EndSentPageWithWords(code);
        return;
    }
    PrintHeaders(nullptr);
    bool bodyBegun = engine != nullptr && engine->HasBodyBegun();
    if (bodyBegun) Output().PutPageText("><hr>\n");
    try {
        if (!RunTemplate(pageName)) {
            if (!bodyBegun) {
                PrintHeaders(nullptr);
                Output().PutPageText("<html><body>\n");
            }
            char text[64];
            std::snprintf(text, sizeof text, "(%d)", code);
            Output().PrintEscaped(pageName != nullptr ? pageName : "", true, true);
            Output().PutPageText(text);
            Output().PutPageText("</body></html>\n");
        }
    } catch (...) {
        // A failing error page keeps what it wrote.
    }
}

void HServer::ShowError() {
    int32_t code = m_system != nullptr ? m_system->GetError() : 0;
    ShowPage(code >= kFirstWarning ? "ErrorWarning" : "Error");
}

void HServer::SetError(int32_t code) {
    if (m_system != nullptr) m_system->SetError(code);
    ShowError();
}

void HServer::Redirect() {
    std::string headers;
    Output().TakeHeaderText(headers);
    Output().ResetOutput();
    Output().BeginOutputBuffering(false, 0);
    std::string out = FormatHeaderLine("Status", "302") + FormatHeaderLine("Content-Length", "0") +
                      FormatHeaderLine("X-Torvik-Forward", "1") +
                      FormatHeaderLine("Content-Type", "text/html; charset=Shift_JIS");
    out += headers;
    std::string location;
    if (HasScheme(m_redirectTarget)) {
        location = m_redirectTarget;
    } else {
        GetBasePath(location);
        location += m_redirectTarget.empty() ? std::string(GetProgramFileName()) + "?" : m_redirectTarget;
    }
    out += FormatHeaderLine("Location", location);
    out += "\n";
    Output().PutPageText(out);
}

bool IsThrownPageName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const char*) {
        return true;
    } catch (const std::string&) {
        return true;
    } catch (...) {
        return false;
    }
}
