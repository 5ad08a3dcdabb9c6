// The request frame's part that reads the request and writes the headers. The frame owns the
// request object (request.h) and hands it on; the request cycle and the system object plug in
// through the virtual operations; the frame calls down only.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "server/request.h"

class HProperty;
class HSystem;

class HServer {
public:
    // system: the system object the request runs with (null: none, as some tests run).
    explicit HServer(HSystem* system = nullptr);
    virtual ~HServer();
    HServer(const HServer&) = delete;
    HServer& operator=(const HServer&) = delete;

    // Drives the one request of the process (argv[0] locates the program directory).
    void Run(int argc, char** argv);

    // The headers of the page, once: the given content type (an XML type makes the body an XML
    // body, see HResponse::BeginXmlBody) or Shift_JIS HTML for null.
    virtual void PrintHeaders(const char* contentType);
    virtual void ReadRequest();
    virtual void ParseQueryString();
    virtual void CheckMaintenance() {}
    virtual void Authenticate() {}
    virtual void GetPage();
    virtual void PreparePage() {}
    virtual void AfterTemplate() {}
    virtual void CheckPage() {}
    virtual void AfterAuthenticate() {}
    virtual void StoreArgument(HProperty& arg, const char* text, int32_t length);
    virtual void StoreQueryArgument(HProperty& arg, const std::string& text);
    virtual void ConvertArgs();
    virtual void Commit();
    virtual void Finish();
    // Runs the request's work that waited for every store to be let go (HRequest::
    // AddAfterStoresClosed), each once; a failure of one is its own and the rest still run.
    void RunAfterStoresClosed();
    // Loads and runs the page's template; false when the name is refused or there is no file.
    virtual bool RunTemplate(const char* pageName);
    virtual void ShowPage(const char* pageName);
    virtual void ShowError();
    virtual void SetError(int32_t code);
    // The template folder relative to the program directory.
    virtual const char* GetTemplateFolder() { return "page/"; }
    // Writes the page footer line into the page output.
    virtual void PrintFooter();
    // Whether the request carries the maintenance key. None at this level: work that needs the
    // key is refused until the application's frame says otherwise.
    virtual bool HasMaintenanceKey() { return false; }

    // The response's header is out (a file streamed straight to the client): nothing writes
    // another, neither an error page nor a redirect.
    void SetHeadersWritten() { m_headersWritten = 1; }
    // The 302 after a POST or to the redirect target; drops the buffered page.
    void Redirect();
    HSystem* GetSystem() const { return m_system; }
    // The request this frame serves; Run hands it to the interpreter and the system object.
    HRequest& GetRequest() { return m_request; }
    const char* GetProgramFileName() const { return m_programFileName ? m_programFileName : ""; }
    void SetProgramFileName(const char* name) { m_programFileName = name; }
    const char* GetDefaultPageName() const { return m_defaultPageName; }

    // The program directory (absolute, ending in a separator): the prefix of every template,
    // include and data path.
    const std::string& GetProgramDirectory() const { return m_programDirectory; }
    void SetProgramDirectory(std::string_view directory) { m_programDirectory.assign(directory); }

    void PrintDefaultHeaders() { PrintHeaders(nullptr); }
    bool PrintNoSniffHeader(const char* value);
    // "X-Frame-Options" (when set) and "Cache-Control: no-store", once per response.
    void PrintFrameOptionsHeader();
    void PrintContentDisposition(const char* fileName);
    void SetRedirectTarget(std::string_view target) { m_redirectTarget.assign(target); }
    bool GetBaseURL(std::string& out) const;
    // The path of the program's folder that a redirect goes to: the same-server Referer's, else
    // SCRIPT_NAME's. No host: the request's Host header must not choose where a redirect goes.
    bool GetBasePath(std::string& out) const;

    // Reads "debug.ini" in the program directory when present; failures keep the default.
    void ReadDebugIni(const std::string& programDirectory);

    // Runs ReadRequest so that a failure still gets a response: the application error code
    // for what was thrown (0 when the request was read). The request cycle shows its page.
    int32_t ReadRequestForResponse();

    bool IsPost() const { return m_isPost != 0; }
    bool IsGet() const { return m_isGet != 0; }
    bool IsMultipart() const { return m_multipart != 0; }
    bool HeadersWritten() const { return m_headersWritten != 0; }
    bool IsHtmlPage() const { return m_htmlPage != 0; }
    const std::string& GetPageName() const { return m_pageName; }
    const std::string& GetFrameOptions() const { return m_frameOptions; }
    const std::string& GetRedirectTarget() const { return m_redirectTarget; }

protected:
    HCGIArgs& Args() { return m_request.GetArgs(); }
    HResponse& Output() { return m_request.GetResponse(); }

    HRequest m_request{this};
    int32_t m_isPost = 0;
    int32_t m_isGet = 1;
    int32_t m_multipart = 0;
    int32_t m_headersWritten = 0;
    int32_t m_htmlPage = 0;
    int32_t m_nosniffWritten = 0;
    int32_t m_frameOptionsWritten = 0;
    const char* m_programFileName = nullptr;
    const char* m_defaultPageName = "index";
    HSystem* m_system;
    std::string m_pageName;
    std::string m_redirectTarget;
    std::string m_frameOptions = "SAMEORIGIN";
    std::string m_programDirectory;
    std::string m_programFileNameText;
    // The length of the page text once the frame had written the default headers of a GET
    // (npos: it wrote none); an error raised while the page text still ends there retracts them.
    size_t m_frameHeadersEnd = std::string::npos;

private:
    // Takes back the default headers that only the frame wrote, while they are still buffered,
    // so that the error page goes out with its error line.
    void RetractFrameHeaders();
    // Drops an HTML page that is still wholly in the response buffer, headers and all; false
    // when none is (not begun, not HTML, or partly sent).
    bool DropUnsentPage();
    // Ends a page of which part has been sent with the error's words.
    void EndSentPageWithWords(int32_t code);
    // A page asked for with "ct" that wrote no headers of its own is an HTML page like any
    // other: the frame's headers go in front of its text before it goes out.
    void PrependFrameHeaders();
};

// "https://host" for SERVER_PORT 443, "http://host" for 80 or no (or an empty) port, else "http://host:port",
// from SERVER_NAME; empty when SERVER_NAME is unset or empty.
std::string ServerRootURL();

// The application error code for an exception that reached the request frame: the same table
// for reading the request and for the page. A thrown text (a page to show) gives 0 and the text.
int32_t AppErrorCodeFor(std::exception_ptr error, std::string* pageName);
// Whether what was thrown is a page name (a text) rather than an error.
bool IsThrownPageName(std::exception_ptr error);
// The folder of the program (absolute, ending in '/') from the path it was started by (argv[0];
// the running executable's own path when that names no folder), and in fileName its file name.
std::string ProgramDirectoryFromPath(const char* argv0, std::string& fileName);
