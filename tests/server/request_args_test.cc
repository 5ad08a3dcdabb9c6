#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/server/request_fixture.h"
#include "tktools/exceptions.h"

namespace {

using Args = std::vector<StoredArg>;

TEST(QueryString, Table) {
    struct {
        const char* query;
        Args expected;
    } cases[] = {
        {"a=1&a=2", {{"a", kLong, "1"}, {"a", kLong, "2"}}},
        {"v=%41+b", {{"v", kString, "%41+b"}}},
        {"text=%41+b", {{"text", kString, "A b"}}},
        {"TEXT=%E3%81%82", {{"TEXT", kString, "\xE3\x81\x82"}}},  // decoded; UTF-8 is no JIS or EUC
        {"e=&f=2", {{"f", kLong, "2"}}},
        {"a b=x y", {{"a b", kString, "x+y"}}},
        {"v=\x82\xA0", {{"v", kString, "%82%A0"}}},
        {"v=<x>", {{"v", kString, "%3Cx%3E"}}},
        {"noequals&v=1", {{"v", kLong, "1"}}},
        {"a&b=1", {{"b", kLong, "1"}}},
        {"d=da.2024.2.29&t=ts.100", {{"d", kDate, "da.2024.2.29"}, {"t", kTimeStamp, "ts.100"}}},
        {"n=0123&m=-5&big=1234567890", {{"n", kString, "0123"}, {"m", kLong, "-5"}, {"big", kString, "1234567890"}}},
        {"x=1&", {{"x", kLong, "1"}}},
        {"&&=3&", {{"", kLong, "3"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.query}});
        HServer server;
        RequestRun run = RunRequest(server, "");
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(ListArgs(server), c.expected) << c.query;
    }
}

TEST(QueryString, RepeatedNamesAreWalkedInOrderAndFoundIgnoringCase) {
    ScopedCgiEnv env({{"QUERY_STRING", "b=x&a=1&A=2&c=3"}});
    HServer server;
    HCGIArgs& args = server.GetRequest().GetArgs();
    args.SetSortedMode(true);
    server.ReadRequest();
    ASSERT_NE(args.FindValue("A"), nullptr);
    EXPECT_STREQ(args.FindValue("A")->AsString(), "1");
    std::vector<std::string> walk;
    args.SetNameFilter("a");
    while (args.HasNextNamed()) walk.push_back(args.NextNamed().GetValue().AsString());
    EXPECT_EQ(walk, (std::vector<std::string>{"1", "2"}));
    EXPECT_THROW(args.NextNamed(), HInvalidArgumentException);
}

// A record form's per-field extras: "<fid>_<suffix>", found without case; missing ones answer
// the shared empty value.
TEST(QueryString, FieldArgumentsByIdAndSuffix) {
    ScopedCgiEnv env({{"QUERY_STRING", "12_Name=a.txt&12_delete=1&120_Name=other&1_Name="}});
    HServer server;
    server.ReadRequest();
    HCGIArgs& args = server.GetRequest().GetArgs();
    EXPECT_STREQ(args.GetFieldArg(12, "Name").AsString(), "a.txt");
    EXPECT_STREQ(args.GetFieldArg(12, "Delete").AsString(), "1");
    EXPECT_STREQ(args.GetFieldArg(120, "Name").AsString(), "other");
    EXPECT_TRUE(args.GetFieldArg(1, "Name").IsEmpty());
    EXPECT_EQ(&args.GetFieldArg(13, "Name"), &HValue::Empty());
    EXPECT_EQ(&args.GetFieldArg(12, "Alias"), &HValue::Empty());
}

// The parts of a form field ("d.Year", "d.x") are looked for by their stem: names on either side
// of the stem's "." in the index's order ("d-1", "d/1") do not count, letters fold, and a trail
// byte that looks like a letter does not.
TEST(QueryString, NamesFoundByTheirStem) {
    HCGIArgs args;
    for (const char* name : {"d", "d-1", "d/1", "E.x", "\x83\x41.Year", "date.Year"}) args.Add(name);
    const struct {
        const char* stem;
        bool found;
    } cases[] = {
        {"d.", false},        {"e.", true},          {"E.", true},  {"date.", true},
        {"DATE.y", true},     {"date.Years", false}, {"dat", true}, {"\x83\x41.", true},
        {"\x83\x61.", false}, {"f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(args.HasNameStartingWith(c.stem), c.found) << c.stem;
}

TEST(FormBody, Table) {
    struct {
        const char* body;
        Args expected;
    } cases[] = {
        {"a=1&b=x+y%21", {{"a", kLong, "1"}, {"b", kString, "x y!"}}},
        {"?a=1", {{"a", kLong, "1"}}},
        {"Password=1234&retype=1234&pin=1234",
         {{"Password", kString, "1234"}, {"retype", kString, "1234"}, {"pin", kLong, "1234"}}},
        {"e=&f", {{"e", kString, ""}}},
        {"bad&x=%4&y=%zz", {{"x", kString, "%4"}, {"y", kString, "%zz"}}},
        {"a%41=1", {{"a%41", kLong, "1"}}},  // names stay as they are
    };
    for (const auto& c : cases) {
        std::string length = std::to_string(std::string(c.body).size());
        ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                          {"CONTENT_LENGTH", length.c_str()}});
        HServer server;
        RequestRun run = RunRequest(server, c.body);
        EXPECT_TRUE(run.isPost);
        EXPECT_EQ(ListArgs(server), c.expected) << c.body;
    }
}

TEST(FormBody, DeclaredLengthNeverReadsPastTheBodyOrHangs) {
    const std::string body = "a=1&b=2";
    struct {
        const char* length;
        Args expected;
    } cases[] = {
        {"3", {{"a", kLong, "1"}}},
        {"5", {{"a", kLong, "1"}}},  // "b" has no '=' within the bound
        {"7", {{"a", kLong, "1"}, {"b", kLong, "2"}}},
        {"1000000", {{"a", kLong, "1"}, {"b", kLong, "2"}}},  // EOF ends the read
        {"99999999999999999999", {{"a", kLong, "1"}, {"b", kLong, "2"}}},
        {"-5", {}},
        {"0", {}},
        {"junk", {}},
    };
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "post"}, {"CONTENT_LENGTH", c.length}});
        HServer server;
        RequestRun run = RunRequest(server, body);
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(ListArgs(server), c.expected) << c.length;
    }
}

// A client that declared more than it sends and keeps the connection open: the body ends
// after the silent wait and what came is read.
TEST(FormBody, SilentClientEndsTheBodyAfterTheWait) {
    const int saved = GetRequestInputTimeout();
    SetRequestInputTimeout(50);
    ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "1000"}});
    SilentClientInput input("a=1&b=x");
    HServer server;
    RequestRun run = RunRequest(server, input.fd());
    SetRequestInputTimeout(saved);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(ListArgs(server), (Args{{"a", kLong, "1"}, {"b", kString, "x"}}));
}

TEST(Methods, GetPostAndOthers) {
    struct {
        const char* method;
        bool post, get;
    } cases[] = {{"GET", false, true}, {"get", false, true}, {"POST", true, true},
                 {"HEAD", false, false}, {"PUT", false, false}};
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"REQUEST_METHOD", c.method}});
        HServer server;
        RequestRun run = RunRequest(server, "");
        EXPECT_EQ(run.isPost, c.post) << c.method;
        EXPECT_EQ(run.isGet, c.get) << c.method;
    }
}

TEST(ShiftJis, Utf8ArgumentsWithEncodingAndDetectionOtherwise) {
    struct {
        const char* query;
        const char* body;
        Args expected;
    } cases[] = {
        // "あ" in UTF-8 becomes 82 A0; the query value keeps its encoding (ASCII only).
        {"encoding=UTF-8&q=%E3%81%82", "t=%E3%81%82",
         {{"encoding", kString, "UTF-8"}, {"q", kString, "%E3%81%82"}, {"t", kString, "\x82\xA0"}}},
        // A character without a Shift_JIS code keeps its UTF-8 bytes (U+1F600).
        {"encoding=utf-8", "t=a%F0%9F%98%80b",
         {{"encoding", kString, "utf-8"}, {"t", kString, "a\xF0\x9F\x98\x80" "b"}}},
        // Malformed UTF-8 becomes empty.
        {"encoding=utf-8", "t=%E3%81", {{"encoding", kString, "utf-8"}, {"t", kString, ""}}},
        // Without "encoding": JIS text (ESC $ B 24 22 ESC ( B) is recognised and converted.
        {"", "t=%1B%24B%24%22%1B%28B", {{"t", kString, "\x82\xA0"}}},
        // EUC-JP text is recognised by a byte no Shift_JIS character has ("あ珱": A4A2 E0FE).
        {"", "t=%A4%A2%E0%FE", {{"t", kString, "\x82\xA0\xE0\xFC"}}},
        // Shift_JIS stays Shift_JIS ("日本語" again, and "あ").
        {"", "t=%93%FA%96%7B%8C%EA&u=%82%A0",
         {{"t", kString, "\x93\xFA\x96\x7B\x8C\xEA"}, {"u", kString, "\x82\xA0"}}},
        // Numbers are no strings and stay untouched.
        {"encoding=utf-8", "n=12", {{"encoding", kString, "utf-8"}, {"n", kLong, "12"}}},
    };
    for (const auto& c : cases) {
        std::string length = std::to_string(std::string(c.body).size());
        ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", c.query}, {"CONTENT_LENGTH", length.c_str()}});
        HServer server;
        RunRequest(server, c.body);
        EXPECT_EQ(ListArgs(server), c.expected) << c.body;
    }
}

TEST(ShiftJis, PostWithoutLengthLeavesQueryUnconverted) {
    ScopedCgiEnv env({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "text=%1B%24B%24%22%1B%28B"}});
    HServer server;
    RunRequest(server, "");
    EXPECT_EQ(ListArgs(server), (Args{{"text", kString, "\x1B$B$\"\x1B(B"}}));
}

TEST(PageArgument, OnlyATextNamesThePage) {
    struct {
        const char* query;
        const char* page;
    } cases[] = {{"page=DBView", "DBView"}, {"page=12", ""}, {"page=ts.5", ""}, {"x=1", ""}};
    for (const auto& c : cases) {
        ScopedCgiEnv env({{"QUERY_STRING", c.query}});
        HServer server;
        RunRequest(server, "");
        server.GetPage();
        EXPECT_EQ(server.GetPageName(), c.page) << c.query;
    }
}

// A server whose reading fails the way a lower layer may fail.
class FailingServer : public HServer {
public:
    explicit FailingServer(int kind) : m_kind(kind) {}
    void ConvertArgs() override {
        switch (m_kind) {
            case 0: throw HFileException(kFileCauseBadSeek);
            case 1: throw HFileException(kFileCauseDiskFull);
            case 2: throw HToolsException(2);
            case 3: throw HMemoryException();
            case 4: throw std::bad_alloc();
            case 5: throw 10302;
            case 6: throw std::runtime_error("x");
            case 7: throw "DBLogin";
        }
    }

private:
    int m_kind;
};

TEST(ReadFailure, EveryFailureGivesAnErrorCode) {
    const int32_t expected[] = {4, 3, 2, 2, 2, 10302, 101, 101};
    for (int kind = 0; kind < 8; ++kind) {
        ScopedCgiEnv env({{"REQUEST_METHOD", "GET"}});
        FailingServer server(kind);
        EXPECT_EQ(RunRequest(server, "").error, expected[kind]) << kind;
    }
}

}  // namespace
