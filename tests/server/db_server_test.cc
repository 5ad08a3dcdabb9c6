#include "server/db_server.h"

#include <gtest/gtest.h>

#include "tests/server/request_fixture.h"

namespace {

// Records what reading the request asked of the system object.
class RecordingSystem : public HRequestSystem {
public:
    void GetRequestDate(int32_t& y, int32_t& m, int32_t& d) override { y = 2024, m = 2, d = 29; }
    void SetReadOnly() override { log += "readonly "; }
    void SetRestoreMode() override { log += "restore "; }
    void OpenForWriting(StoreWriteSlot slot) override {
        static const char* const kNames[] = {"libraries ", "db ", "users ", "ombrel "};
        log += kNames[static_cast<int>(slot)];
    }
    bool IsConnectOmbrelSet() override { return connectOmbrel; }
    void SetNoFooter() override { log += "nofooter "; }
    bool connectOmbrel = false;
    std::string log;
};

TEST(DBServerRequest, WriteDeclarationsAndSwitches) {
    struct {
        const char* query;
        bool connectOmbrel;
        const char* expected;
    } cases[] = {
        {"rw=in", false, "libraries "},
        {"rw=DB", false, "db "},
        {"rw=pr", false, "users "},
        {"rw=of", false, "ombrel "},
        {"rw=of", true, ""},
        {"rw=do", false, "db ombrel "},
        {"rw=do", true, "db "},
        {"rw=Di", false, "db libraries "},
        {"rw=xx", false, ""},
        {"rw=1", false, ""},
        {"page=dbrecord", false, "users "},
        {"rw=db&page=DBRecord&_RestoreMode=1", false, "db users restore "},
        {"backup=1", false, "readonly "},
        {"page=DBPellamUserSync&auth=x&users=1", false, "nofooter ombrel "},
        {"page=DBPellamUserSync&users=1", false, "nofooter "},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}});
        RecordingSystem system;
        system.connectOmbrel = c.connectOmbrel;
        HDBServer server(nullptr, system);
        RequestRun run = RunRequest(server, "");
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(system.log, c.expected) << c.query;
    }
}

TEST(DBServerRequest, RequestDateUnlessGiven) {
    struct {
        const char* query;
        int32_t type;
        const char* text;
    } cases[] = {{"", 5, "da.2024.2.29"}, {"Date=da.2000.1.1", 5, "da.2000.1.1"}, {"date=x", 3, "x"}};
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"QUERY_STRING", c.query}});
        RecordingSystem system;
        HDBServer server(nullptr, system);
        RunRequest(server, "");
        HValue* date = server.GetRequest().GetArgs().FindValue("Date");
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->GetType(), c.type) << c.query;
        EXPECT_STREQ(date->AsString(), c.text);
    }
}

}  // namespace
