// The application's system object on a throw-away program folder, as one request sees it: its
// stores wait one second at most and the free disk space is not asked unless a test says so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/db_system.h"
#include "server/request.h"
#include "tests/server/request_fixture.h"
#include "tests/server/store_fixture.h"

class SystemRequest {
public:
    // Reads the request of the CGI environment the test has set (GET without one), with body.
    explicit SystemRequest(const std::string& program, const std::string& body = "") : server(system) {
        server.SetProgramDirectory(program);
        server.GetRequest().GetResponse().BeginOutputBuffering(true, 0);
        system.Attach(server);
        RunRequest(server, body);
        system.BeginRequest();
        HRequestStores& stores = system.GetStores();
        stores.GetContext().waitSecondsOverride = 1;
        stores.SetFreeSpaceFunction(nullptr);
    }
    ~SystemRequest() { system.Close(); }
    SystemRequest(const SystemRequest&) = delete;
    SystemRequest& operator=(const SystemRequest&) = delete;

    HCGIArgs& Args() { return server.GetRequest().GetArgs(); }
    void SetArg(const char* name, const char* text) { Args().Add(name).GetValue().SetString(text); }
    // The "Set-Cookie" lines written so far.
    const std::string& CookieLines() { return server.GetRequest().GetResponse().GetHeaderText(); }

    HDBSystem system;
    HDBServer server;
};

// A program folder with the data folders the system writes to.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path().string() + "/";
        for (const char* sub : {"tva/data", "tva/file", "tva/session", "tva/tmp"})
            ASSERT_EQ(MakeDirectory((program + sub).c_str(), 1), 1);
        unsetenv("REMOTE_ADDR");
        unsetenv("HTTP_X_TORVIK_SESSIONLESS_REQUEST");
    }
    std::string DataPath(const std::string& name) const { return program + "tva/data/" + name; }

    TempFolder folder;
    std::string program;
};
