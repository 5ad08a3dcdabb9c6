// `db`'s entry: brings the process-wide objects up in a fixed order, wires the template
// interpreter and the page objects into the server, and runs the one request or job.
#include <cstdio>
#include <exception>

#include "pages/page_objects.h"
#include "script/reference_map.h"
#include "script/script.h"
#include "server/command_line.h"
#include "server/db_server.h"
#include "server/db_system.h"
#include "server/multipart.h"
#include "server/template_engine.h"
#include "tktools/cfxfile.h"

namespace {

// The interpreter as the request frame sees it.
class HScriptEngine : public HTemplateEngine {
public:
    explicit HScriptEngine(HScript& script) : m_script(script) {}
    void Attach(HServer* server, HSystem* system) override {
        m_script.m_server = server;
        m_script.m_system = system;
    }
    void Load(HStdioFile& file) override { m_script.Load(file); }
    void Run() override { m_script.Run(); }
    bool HasBodyBegun() override { return m_script.m_bodyBegun != 0; }
    HValue GetValue(const char* path) override { return m_script.GetValue(path); }
    void SetVariable(const char* name, const HValue& value) override { m_script.SetTemplateVariable(name, value); }

private:
    HScript& m_script;
};

// The process's objects, constructed in member order and destroyed in reverse: the page
// objects before the server that hands them out, the server before the interpreter that
// reads it, the maps of the template language last.
struct Process {
    HDBTolvaPageResource& pageResource = GetPageResource();
    HDBPager pager;
    HDBCommand command;
    HTKApiCommand api;
    HDBSystem system;
    HDBServer server{system};
    HScript& script = GetScript();
    HScriptEngine engine{script};
    HReferenceMap& references = GetReferenceMap();
    HScriptSubMap& subs = GetScriptSubMap();

    Process() {
        server.SetSystem(&system);
        system.AddNamedObject("Command", &command);
        system.AddNamedObject("x", &pager);
        system.AddNamedObject("TKApi", &api);
        SetTemplateEngine(&engine);
    }
    ~Process() { SetTemplateEngine(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    ParseCommandLine(argc, argv);
    bool commandLine = HasCommandLineJob();
    try {
        Process process;
        process.server.Run(argc, argv);
        if (commandLine) return ExitStatusForCode(process.system.GetError());
        return 0;
    } catch (...) {
        // A failure that escaped the request: a web request has no response to give, but a
        // command-line job must not report success.
        if (commandLine) {
            std::printf("Error (code:%d)\n", ToInt(HErrorCode::kInvalidArgument));
            return ExitStatusForCode(ToInt(HErrorCode::kInvalidArgument));
        }
        return 0;
    }
}
