// The library model's door over the request's system object: what it reads of the request and
// writes back to it.
#include "app/library_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/db_server.h"
#include "server/db_system.h"
#include "server/request.h"
#include "server/session.h"
#include "tests/objstore/memory_store.h"
#include "tests/server/test_env.h"
#include "tests/support/temp_folder.h"

namespace {

// A guest's open folders travel in the "DBFolder" cookie: read once, on first use, and written
// back whole; an empty set removes the cookie.
TEST(RequestLibraryServices, OpenFoldersTravelInTheCookie) {
    ScopedCgiEnv env{{"HTTP_COOKIE", "DBFolder=5::7"}};
    HDBSystem system;
    HDBServer server{system};
    system.Attach(server);
    HDBRequestLibraryServices& services = GetRequestLibraryServices();
    std::vector<int32_t>& ids = services.GetOpenFolderIds();
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 7}));
    setenv("HTTP_COOKIE", "DBFolder=9", 1);
    EXPECT_EQ(services.GetOpenFolderIds(), (std::vector<int32_t>{5, 7})) << "read once";
    ids = {7};
    HResponse& response = server.GetRequest().GetResponse();
    response.BeginOutputBuffering(true, 0);
    services.KeepOpenFolderSet();
    EXPECT_EQ(response.GetHeaderText(), "Set-Cookie: DBFolder=7; SameSite=Lax\r\n");
    ids.clear();
    services.KeepOpenFolderSet();
    EXPECT_NE(response.GetHeaderText().find("Set-Cookie: DBFolder=; expires="), std::string::npos)
        << "an empty set removes the cookie";
}

// The session the model gets is the one the request opened, never one that an argument names.
TEST(RequestLibraryServices, SessionIsTheRequests) {
    ScopedCgiEnv env{};
    TempFolder folder;
    HDBSystem system;
    HDBServer server{system};
    server.SetProgramDirectory(folder.path().string() + "/");
    system.Attach(server);
    server.GetRequest().GetArgs().Add("SSID").GetValue() = "k3y-guest";
    HDBRequestLibraryServices& services = GetRequestLibraryServices();
    EXPECT_EQ(services.GetSessionId(), "");
    HRequestSession& sessions = system.GetSessions();
    for (char digit : {'a', 'b'}) {
        sessions.Drop(false);
        HSession* made = sessions.CreateWithId(std::string(kSessionIdLength, digit));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(services.GetSessionId(), made->id);
    }
}

// The addresses the model writes into links: the program's folder as the request names it
// (host, port and the script's folder; none without a script name) and the program's file name.
TEST(RequestLibraryServices, AddressesFromTheRequest) {
    struct {
        const char* script;  // null: no SCRIPT_NAME
        bool given;
        const char* base;
    } cases[] = {
        {nullptr, false, "kept"},
        {"/cgi-bin/db", true, "http://h:8080/cgi-bin/"},
        {"/db", true, "http://h:8080/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "(none)");
        ScopedCgiEnv env{{"SERVER_NAME", "h"}, {"SERVER_PORT", "8080"}, {"SCRIPT_NAME", c.script}};
        HDBSystem system;
        HDBServer server{system};
        system.Attach(server);
        HDBRequestLibraryServices& services = GetRequestLibraryServices();
        std::string base = "kept";
        EXPECT_EQ(services.GetBaseURL(base), c.given);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(services.GetProgramFileName(), "db");
    }
}

// Who asks is the request's login: nobody for a guest.
TEST(RequestLibraryServices, UserIsTheRequestsLogin) {
    ScopedCgiEnv env{};
    HMemoryStore store;
    ASSERT_EQ(store.Create("mem", kStoreReadWrite, nullptr), 1);
    HPersist* user = store.CreateObject("Object");
    ASSERT_EQ(store.SetRootChild("User", user), 1);
    ASSERT_NE(user->GetID(), 0u);
    HDBSystem system;
    HDBServer server{system};
    system.Attach(server);
    HDBRequestLibraryServices& services = GetRequestLibraryServices();
    EXPECT_EQ(services.GetCurrentUserId(), 0);
    EXPECT_EQ(services.GetCurrentUser(), nullptr);
    server.GetRequest().SetLogin(user, "");
    EXPECT_EQ(services.GetCurrentUserId(), static_cast<int32_t>(user->GetID()));
    EXPECT_EQ(services.GetCurrentUser(), user);
    server.GetRequest().SetLogin(nullptr, "");
}

}  // namespace
