// What the request frame and the system object need of the template interpreter. The
// interpreter lives in a higher layer: it implements this and is handed in at start-up.
#pragma once

#include <string>

#include "tktools/value.h"

class HServer;
class HStdioFile;
class HSystem;

class HTemplateEngine {
public:
    virtual ~HTemplateEngine() = default;
    // Learns the server and the system object of the request.
    virtual void Attach(HServer* server, HSystem* system) = 0;
    // Parses the open template (errors are thrown) and runs it into the page output.
    virtual void Load(HStdioFile& file) = 0;
    // Takes a tree parsed before the request from the template file at path, as Load of that
    // file would; false (load the file) when none is kept of the file as it is now.
    virtual bool LoadKept(const std::string& path) { return false; }
    virtual void Run() = 0;
    // Whether the page's body has begun (an error page then closes a half-written tag).
    virtual bool HasBodyBegun() = 0;
    // The page written so far was dropped: what follows is a page of its own, head and all.
    virtual void ForgetBody() {}
    // The value of a template variable or argument path.
    virtual HValue GetValue(const char* path) = 0;
    virtual void SetVariable(const char* name, const HValue& value) = 0;
};

// The interpreter of the process; null until start-up hands one in (app/ wiring).
HTemplateEngine* GetTemplateEngine();
void SetTemplateEngine(HTemplateEngine* engine);
// The interpreter, for a path that cannot go on without one: raises HServerException
// kNotWired when start-up handed none in.
HTemplateEngine& RequireTemplateEngine();
