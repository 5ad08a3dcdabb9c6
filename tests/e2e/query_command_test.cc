// "Query" in `db` run as a CGI program over real stores: stored queries added, renamed, copied
// and deleted by small templates (a refused request leaves the store as it was), the choice of
// the query a list page runs for users with different rights, and the split form values of a
// stored condition per field type, with python3's datetime as the date oracle.
// These test the methods below the pages, so their libraries are laid out with the model; what
// users do through the pages starts from an empty program directory in query_pages_http.py.
#include <cctype>
#include <fstream>
#include <map>
#include <vector>

#include "app/wiring.h"
#include "model/access.h"
#include "model/default_settings.h"
#include "model/library_entries.h"
#include "model/lookup.h"
#include "model/presets.h"
#include "model/relations.h"
#include "objstore/odb_database.h"
#include "query/stored_queries.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"
#include "tests/server/store_fixture.h"
#include "tests/support/python_oracle.h"
#include "tktools/collection.h"

namespace {

using e2e::CgiEnv;
namespace fs = std::filesystem;

// A query as the fixture lays it out: its name, and the users (by account) its rights allow;
// no users: no rights object, usable by everybody.
struct QuerySpec {
    const char* name;
    std::vector<const char*> allowed;
};

class QueryCgi : public ::testing::Test, public HRelationLibraries {
protected:
    void SetUp() override {
        const std::vector<uint32_t> ids =
            e2e::MakeUsers(dir.Root(), {{"boss", "pw"}, {"ann", "pw"}, {"bob", "pw"}, {"cat", "pw"}});
        for (size_t i = 0; i < ids.size(); ++i) users[kAccounts[i]] = static_cast<int32_t>(ids[i]);
        WithStores([&] {
            MakeTestStore((dir.Root() / "tva/data/db.odb").string(), {"DB"});
            Open();
            library = MakeLibrary("Stock");
            other = MakeLibrary("Ref");
            HObject* inner = Inner(library);
            auto field = [&](FieldType type) { return CreateField(inner, type); };
            number = Id(field(FieldType::kNumber));
            day = Id(field(FieldType::kDate));
            HDBField* clockField = field(FieldType::kTime);
            clockField->SetProperty("Second", 1);
            clock = Id(clockField);
            moment = Id(field(FieldType::kDateTime));
            HDBField* spanField = field(FieldType::kTimeSpan);
            spanField->SetProperty("UnitHour", 1);
            spanField->SetProperty("UnitMinute", 1);
            span = Id(spanField);
            HDBField* allUnits = field(FieldType::kTimeSpan);
            for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"}) allUnits->SetProperty(unit, 1);
            fullSpan = Id(allUnits);
            key = Id(field(FieldType::kString));
            // "Ref": a key, a date, and a Relation field of its own back to "Stock"'s date: a
            // chain that the setters refuse but stored definitions can hold.
            const int32_t refKey = AddField(other, FieldType::kString);
            refDay = AddField(other, FieldType::kDate);
            const int32_t refChain = AddField(other, FieldType::kRelation);
            // Making a relation writes the libraries out: fields are looked up again after it.
            const int32_t back = CreateFieldRelation("Back", other, refKey, library, key, 0, 0, 0);
            HDBField* chain = GetFieldById(Inner(other), refChain);
            chain->SetProperty("RFID", day);
            LinkFieldToRelation(GetFieldRelationById(Inner(other), back), *chain);
            const int32_t toRef = CreateFieldRelation("ToRef", library, key, other, refKey, 0, 0, 0);
            auto relationField = [&](int32_t rfid) {
                HDBField* made = CreateField(Inner(library), FieldType::kRelation);
                made->SetProperty("RFID", rfid);
                LinkFieldToRelation(GetFieldRelationById(Inner(library), toRef), *made);
                return Id(made);
            };
            related = relationField(refDay);
            chained = relationField(refChain);

            // Only boss manages the library; besides him ann may run all records.
            GetOrCreateAccessChild(GetDatabaseEntry(library), "EditAccess")->SetEntry(LongValue(users["boss"]), 15);
            GetOrCreateAllAccess(Inner(library))->GetOrCreateQueryAccess()->SetEntry(LongValue(users["ann"]), 15);
            HDBQueries* queries = GetOrCreateQueries(Inner(library));
            for (const QuerySpec& spec : std::vector<QuerySpec>{{"First", {"boss", "ann"}},
                                                                 {"Second", {"boss", "ann", "bob"}},
                                                                 {"Third", {"boss", "ann", "bob"}}}) {
                HDBQuery* query = queries->NewQuery();
                query->SetProperty("Name", spec.name);
                for (const char* account : spec.allowed)
                    GetOrCreateAccess(query)->SetEntry(LongValue(users[account]), 15);
                queryIds.push_back(static_cast<int32_t>(query->GetID()));
            }
            presetThird = static_cast<int32_t>(
                CreateScript(library, "Third's", queryIds[2], 0, "", 0)->GetID());
            presetAll = static_cast<int32_t>(CreateScript(library, "Everything", 0, 0, "", 0)->GetID());
            Close();
        });

        // A POST answers with its redirect: the answer rides in the target.
        Page("QAdd", "'$r = $Command.Query.Add\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("QModify", "'$r = $Command.Query.Modify\n'$System.Redirect \"answer?r=[modified]\"\n");
        Page("QCopy", "'$r = $Command.Query.Copy\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("QDelete", "'$r = $Command.Query.Delete\n'$System.Redirect \"answer?r=[deleted]\"\n");
        Page("QCheck", "'$r = $Command.Query.CheckQueryID $Q $P\n[$r]\n");
        Page("QUsable", "'$e = $Command.Query.ExistUsableQuery\n'$a = $Command.Query.IsUsableQuery \"all\"\n"
                        "'$q = $Command.Query.IsUsableQuery $Q\n[$e|$a|$q]\n");
        // The split values of the first condition of query Q as stored, each shown as
        // "name=value;" when the call wrote it; dates and times by their parts.
        std::string shown;
        for (const char* name : {"Date", "Time", "Text", "Day", "Hour", "Minute", "Second"})
            for (const char* group : {"", "2_"}) {
                const std::string arg = std::string(name) + group + "3";
                std::string value = "$" + arg;
                if (std::string(name) == "Date") value += ".Year00/$" + arg + ".Month00/$" + arg + ".Day00";
                if (std::string(name) == "Time") value += ".Hour:$" + arg + ".Minute00:$" + arg + ".Second00";
                shown += "'if $" + arg + "\n" + arg + "=" + value + ";\n'endif\n";
            }
        Page("QParse", "'for each $c in $System.DB.Databases.$DID.InnerRead.Queries.$Q.Conditions\n"
                       "'$r = $Command.Query.ParseCondition $DID $c.FID $c.Text 3 $G\n'next\n[\n" + shown + "]\n");
        Page("Key", "[$System.MakeCSRFKey]\n");
    }

    static int32_t Id(HDBField* field) { return static_cast<int32_t>(field->GetID()); }

    // Runs fn in a process whose main store and libraries are open for writing, as the
    // application's own model lays them out.
    template <class Fn>
    void WithStores(Fn fn) {
        HProcess process;
        process.server.SetProgramDirectory(dir.Root().string() + "/");
        process.system.Attach(process.server);
        m_process = &process;
        fn();
        m_process = nullptr;
    }
    void Open() {
        m_process->system.OpenForWriting(StoreWriteSlot::DB);
        m_process->system.OpenForWriting(StoreWriteSlot::Libraries);
    }
    void Close() {
        m_process->system.Commit();
        m_process->system.Close();
    }

    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    // A browser: its cookies by name.
    using Jar = e2e::CookieJar;
    e2e::Result Send(Jar& jar, const std::string& method, const std::string& query, const std::string& body = "") {
        return e2e::SendWithCookies(dir.Program(), jar, method, query, body);
    }
    // A browser logged in as the account (a guest for the empty one).
    Jar LoggedIn(const std::string& account) {
        Jar jar;
        const std::string ticket = Answer(Send(jar, "GET", "page=Key"));
        if (account.empty()) return jar;
        const e2e::Result login = Send(jar, "POST", "page=Key",
                                       "_System=Login&_Login=1&CSRFTicket=" + ticket + "&_Account=" + account +
                                           "&Password=pw");
        EXPECT_NE(login.out.find("X-Torvik-User: " + std::to_string(users[account]) + "\r\n"), std::string::npos)
            << login.out;
        return jar;
    }
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", query)); }
    // The same arguments as a posted form: its body is URL-decoded, unlike a query string.
    // The library's manager posts it with the form key of his session.
    e2e::Result Post(const std::string& form) {
        if (m_manager.empty()) {
            m_manager = LoggedIn("boss");
            m_managerTicket = Answer(Send(m_manager, "GET", "page=Key"));
        }
        return Send(m_manager, "POST", "", form + "&CSRFTicket=" + m_managerTicket);
    }
    // One query per condition (a field number or record-info name, and the stored text), as the
    // search form stores them; their numbers.
    std::vector<int32_t> StoreConditions(const std::vector<std::pair<std::string, std::string>>& conditions) {
        std::vector<int32_t> ids;
        WithStores([&] {
            Open();
            HDBQueries* queries = GetOrCreateQueries(Inner(library));
            for (const auto& [fid, text] : conditions) {
                HDBQuery* query = queries->NewQuery();
                HObject* item = query->AddConditionItem(1);
                if (!fid.empty() && std::isdigit(static_cast<unsigned char>(fid[0])))
                    item->SetProperty("FID", std::stoi(fid));
                else if (!fid.empty())
                    item->SetProperty("FID", fid.c_str());
                item->SetProperty("Text", text.c_str());
                ids.push_back(static_cast<int32_t>(query->GetID()));
            }
            Close();
        });
        return ids;
    }
    // The text between the page's brackets, or the error number its error page shows, as "E<n>".
    static std::string Answer(const e2e::Result& r) { return e2e::BracketedAnswer(r); }
    std::string Did() const { return "&DID=" + std::to_string(library); }
    std::string Qid(int32_t id) const { return "&QID=" + std::to_string(id); }

    // The names of the library's queries in list order, read from its store file; "no list"
    // when it has none.
    std::vector<std::string> StoredNames(int32_t of = 0) {
        std::vector<std::string> names;
        WithStores([&] {
            HDBQueries* queries = GetQueriesOfDatabase(of != 0 ? of : library);
            if (queries == nullptr) names.push_back("no list");
            if (queries == nullptr) return;
            for (HIterator* walk = queries->GetIterator(); walk != nullptr && walk->HasMore();)
                if (HObject* query = walk->Next()) names.push_back(query->GetProperty("Name").AsString());
            m_process->system.Close();
        });
        return names;
    }

    // The first condition of the query of that name: "FID:Text:Expr", or "none".
    std::string StoredCondition(const std::string& name) {
        std::string found = "none";
        WithStores([&] {
            HDBQueries* queries = GetQueriesOfDatabase(library);
            for (HIterator* walk = queries != nullptr ? queries->GetIterator() : nullptr; walk != nullptr && walk->HasMore();) {
                auto* query = dynamic_cast<HDBQuery*>(walk->Next());
                if (query == nullptr || query->GetProperty("Name").AsString() != name) continue;
                HCollection* items = AsCollection(query->GetConditionList(1));
                HIterator* item = items != nullptr ? items->GetIterator() : nullptr;
                if (item == nullptr || !item->HasMore()) continue;
                HObject* condition = item->Next();
                // Value texts share one buffer: each is copied before the next is asked for.
                found = condition->GetProperty("FID").AsString();
                found += ":" + std::string(condition->GetProperty("Text").AsString());
                found += ":" + std::string(condition->GetProperty("Expr").AsString());
            }
            m_process->system.Close();
        });
        return found;
    }

    static constexpr const char* kAccounts[] = {"boss", "ann", "bob", "cat"};
    e2e::ProgramDir dir;
    std::map<std::string, int32_t> users;
    int32_t library = 0, other = 0;
    int32_t number = 0, day = 0, clock = 0, moment = 0, span = 0, fullSpan = 0, key = 0, related = 0, chained = 0;
    int32_t refDay = 0;
    std::vector<int32_t> queryIds;
    int32_t presetThird = 0, presetAll = 0;

private:
    HProcess* m_process = nullptr;
    Jar m_manager;
    std::string m_managerTicket;
};

// One condition in group 1: the form as the query edit page posts it.
std::string OneCondition(int32_t fid, const std::string& text) {
    return "&Level=1&CC=1&OR=0&FID0=" + std::to_string(fid) + "&Expr0=EQ&Text0=" + text;
}

TEST_F(QueryCgi, AddModifyCopyDeleteAndWhatARefusalLeaves) {
    const std::vector<std::string> start = {"First", "Second", "Third"};
    ASSERT_EQ(StoredNames(), start);

    // Refused before anything is stored: a blank name (even though the list is reached first),
    // a name taken, a date the form cannot read.
    for (const auto& [form, code] : std::vector<std::pair<std::string, std::string>>{
             {"&Name=%20%20" + OneCondition(number, "5"), "E10204"},
             {"&Name=%81%40" + OneCondition(number, "5"), "E10204"},
             {"&Name=Second" + OneCondition(number, "5"), "E13740"},
             {"&Name=%20Second%20" + OneCondition(number, "5"), "E13740"},
             {"&Name=Bad%20date" + OneCondition(day, "Day") + "&Date0.Year=2023&Date0.Month=2&Date0.Day=29",
              "E10401"}}) {
        EXPECT_EQ(Answer(Post("page=QAdd&rw=in" + Did() + form)), code) << form;
        EXPECT_EQ(StoredNames(), start) << form;
    }

    // The list is made before the name is read: a refused name leaves the library without one.
    const std::string otherLibrary = "&DID=" + std::to_string(other);
    EXPECT_EQ(Answer(Post("page=QAdd&rw=in" + otherLibrary + "&Name=%20" + OneCondition(number, "5"))), "E10204");
    EXPECT_EQ(StoredNames(other), std::vector<std::string>{"no list"});

    const std::string added = Answer(Post("page=QAdd&rw=in" + Did() + "&Name=%20Cheap%20" + OneCondition(number, "5")));
    ASSERT_FALSE(added.empty() || added[0] == 'E' || added[0] == '?') << added;
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First", "Second", "Third", "Cheap"}));

    const std::string modify = "page=QModify&rw=in" + Did() + "&QID=" + added;
    EXPECT_EQ(Answer(Post(modify + "&Name=Cheap" + OneCondition(number, "7"))), "modified") << "its own name";
    EXPECT_EQ(Answer(Post(modify + "&Name=First" + OneCondition(number, "7"))), "E13740");
    EXPECT_EQ(Answer(Post(modify + "&Name=" + OneCondition(number, "7"))), "E10204");
    EXPECT_EQ(Answer(Post(modify + "&Name=Cheaper" + OneCondition(number, "7"))), "modified");
    EXPECT_EQ(Answer(Post("page=QModify&rw=in" + Did() + "&QID=9999&Name=X" + OneCondition(number, "7"))), "E501");

    // A copy drops the trailing number before counting: "X - 2" gives "X - 1" while it is free.
    EXPECT_EQ(Answer(Post(modify + "&Name=X%20-%202" + OneCondition(number, "7"))), "modified");
    const std::string copy = Answer(Post("page=QCopy&rw=in" + Did() + "&QID=" + added));
    ASSERT_FALSE(copy.empty() || copy[0] == 'E') << copy;
    EXPECT_NE(Answer(Post("page=QCopy&rw=in" + Did() + "&QID=" + added)), copy);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First", "Second", "Third", "X - 2", "X - 1", "X - 3"}));
    EXPECT_EQ(Answer(Post("page=QCopy&rw=in" + Did() + "&QID=9999")), "E501");

    // The copies carry the conditions.
    EXPECT_EQ(StoredCondition("X - 1"), std::to_string(number) + ":7:EQ");
    EXPECT_EQ(Answer(Post("page=QDelete&rw=in" + Did() + "&QID=" + added)), "deleted");
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First", "Second", "Third", "X - 1", "X - 3"}));
    EXPECT_EQ(Answer(Post("page=QDelete&rw=in" + Did() + "&QID=9999")), "deleted") << "nothing to remove";
    EXPECT_EQ(Answer(Post("page=QDelete&rw=in&QID=1&DID=" + std::to_string(other))), "E501") << "no list";
    EXPECT_EQ(Answer(Post("page=QCopy&rw=in&QID=1&DID=" + std::to_string(other))), "E501");
    EXPECT_EQ(Answer(Post("page=QModify&rw=in&QID=1&Name=Y&DID=" + std::to_string(other) + OneCondition(number, "1"))),
              "E501");
}

// Which query a list page runs: one table over the users' rights (boss manages the library,
// ann may run all records and every query, bob the second and third query only, cat nothing),
// the query or preset asked for, and the default query everybody gets.
TEST_F(QueryCgi, CheckQueryIdDecisionTable) {
    const std::string first = std::to_string(queryIds[0]), second = std::to_string(queryIds[1]),
                      third = std::to_string(queryIds[2]);
    const std::string thirdPreset = std::to_string(presetThird), allPreset = std::to_string(presetAll);
    struct Case {
        const char* account;
        std::string query, preset;
        std::string withDefault, withoutDefault;  // the answer while "First" is the default / none is
    };
    const std::vector<Case> cases = {
        // Nothing asked: the default when usable, else all records when allowed, else the first
        // usable query, else 13742.
        {"boss", "", "", first, "all"},
        {"ann", "", "", first, "all"},
        {"bob", "", "", second, second},
        {"cat", "", "", "E13742", "E13742"},
        // All records.
        {"boss", "all", "", "all", "all"},
        {"ann", "ALL", "", "all", "all"},
        {"bob", "all", "", "E13741", "E13741"},
        {"cat", "All", "", "E13741", "E13741"},
        // A query: usable, denied, missing; the query wins over a preset.
        {"bob", second, "", second, second},
        {"bob", first, "", "E13741", "E13741"},
        {"cat", third, "", "E13741", "E13741"},
        {"boss", "9999", "", "E501", "E501"},
        {"boss", "0", "", "E501", "E501"},
        {"bob", second, allPreset, second, second},
        // A preset: its query, or all records for a preset without one; a missing preset.
        {"bob", "", thirdPreset, third, third},
        {"cat", "", thirdPreset, "E13741", "E13741"},
        {"ann", "", allPreset, "all", "all"},
        {"bob", "", allPreset, "E13741", "E13741"},
        {"ann", "", "9999", "E501", "E501"},
    };
    std::map<std::string, Jar> jars;
    for (const char* account : kAccounts) jars[account] = LoggedIn(account);
    auto run = [&](const Case& c) {
        return Answer(Send(jars[c.account], "GET", "page=QCheck" + Did() + "&Q=" + c.query + "&P=" + c.preset));
    };

    WithStores([&] {
        Open();
        GetOrCreateDefault(Inner(library))->SetQID("", queryIds[0]);
        Close();
    });
    for (const Case& c : cases) EXPECT_EQ(run(c), c.withDefault) << c.account << " " << c.query << "/" << c.preset;
    WithStores([&] {
        Open();
        GetOrCreateDefault(Inner(library))->SetQID("", 0);
        Close();
    });
    for (const Case& c : cases)
        EXPECT_EQ(run(c), c.withoutDefault) << "no default: " << c.account << " " << c.query << "/" << c.preset;

    // The two questions a page asks before it offers the chooser.
    const std::map<std::string, std::string> usable = {{"boss", "1|1|1"}, {"ann", "1|1|1"}, {"bob", "1||"}, {"cat", "||"}};
    for (const auto& [account, expected] : usable)
        EXPECT_EQ(Answer(Send(jars[account], "GET", "page=QUsable" + Did() + "&Q=" + first)), expected) << account;
    EXPECT_EQ(Answer(Send(jars["bob"], "GET", "page=QUsable" + Did() + "&Q=" + second)), "1||1");
    EXPECT_EQ(Answer(Send(jars["boss"], "GET", "page=QUsable" + Did() + "&Q=9999")), "1|1|");
}

// The split values of one stored condition, per field type, in group 1 and group 2.
TEST_F(QueryCgi, ParseConditionPerFieldType) {
    struct Case {
        std::string fid;
        std::string text;
        std::string group;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {std::to_string(clock), "9:05:07", "2", "Time2_3=9:05:07;"},
        {std::to_string(clock), "9:05:07", "1", "Time3=9:05:07;"},
        {std::to_string(clock), "not a time", "1", "Time3=0:00:00;"},
        {std::to_string(clock), "", "1", ""},
        // Hours and minutes only: 93784 s = 26 h 3 min, the 4 s dropped.
        {std::to_string(span), "1:02:03:04", "1", "Hour3=26;Minute3=3;"},
        {std::to_string(fullSpan), "1:02:03:04", "2", "Day2_3=1;Hour2_3=2;Minute2_3=3;Second2_3=4;"},
        {std::to_string(span), "x:1", "1", ""},
        // Relative dates and day spans keep their own controls.
        {std::to_string(day), "Today", "1", ""},
        {std::to_string(day), "DaySpan", "1", ""},
        {std::to_string(day), "2024/13/1", "1", ""},
        {std::to_string(moment), "ThisMonth", "1", ""},
        {std::to_string(moment), "2024/2/29 23:59", "2", "Date2_3=2024/02/29;Time2_3=23:59:00;Text2_3=Day;"},
        {std::to_string(number), "5", "1", ""},
        {"MTime", "2023/12/31 8:00", "1", "Date3=2023/12/31;Time3=8:00:00;Text3=Day;"},
        {"RNumber", "2023/12/31", "1", ""},
        {"", "2023/12/31", "1", ""},
        {"9999", "2023/12/31", "1", ""},
        // A Relation field by the field it looks up, one step only.
        {std::to_string(related), "2024/2/29", "1", "Date3=2024/02/29;Text3=Day;"},
        {std::to_string(chained), "2024/2/29", "1", ""},
    };
    std::vector<std::pair<std::string, std::string>> stored;
    for (const Case& c : cases) stored.emplace_back(c.fid, c.text);
    const std::vector<int32_t> ids = StoreConditions(stored);
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const e2e::Result r = Get("page=QParse" + Did() + "&Q=" + std::to_string(ids[n]) + "&G=" + c.group);
        std::string shown = Answer(r);
        std::string compact;
        for (char ch : shown)
            if (ch != '\r' && ch != '\n') compact += ch;
        EXPECT_EQ(compact, c.shown) << c.fid << " " << c.text;
    }
}

// Dates written back by ParseCondition against python3's calendar: every valid date of a leap
// year and its neighbours comes back as the same day, and the invalid ones write nothing.
TEST_F(QueryCgi, ParsedDatesAgreeWithPython) {
    const std::vector<oracle::Row> rows = oracle::Rows(
        "-", "import datetime\n"
             "for y, m, d in [(2024, 2, 29), (2023, 2, 29), (1900, 2, 29), (2000, 2, 29), (2024, 4, 31),\n"
             "                (2024, 12, 31), (1, 1, 1), (9999, 12, 31), (2024, 0, 1), (2024, 6, 0)]:\n"
             "    try:\n"
             "        date = datetime.date(y, m, d)\n"
             "        print('%d/%d/%d\\t%04d/%02d/%02d' % (y, m, d, date.year, date.month, date.day))\n"
             "    except ValueError:\n"
             "        print('%d/%d/%d\\t-' % (y, m, d))\n");
    ASSERT_EQ(rows.size(), 10u);
    std::vector<std::pair<std::string, std::string>> stored;
    for (const oracle::Row& row : rows) stored.emplace_back(std::to_string(day), row.at(0));
    const std::vector<int32_t> ids = StoreConditions(stored);
    for (size_t n = 0; n < rows.size(); ++n) {
        ASSERT_EQ(rows[n].size(), 2u);
        const std::string& text = rows[n][0];
        const std::string& expected = rows[n][1];
        const std::string shown = Answer(Get("page=QParse" + Did() + "&Q=" + std::to_string(ids[n]) + "&G=1"));
        std::string compact;
        for (char ch : shown)
            if (ch != '\r' && ch != '\n') compact += ch;
        EXPECT_EQ(compact, expected == "-" ? "" : "Date3=" + expected + ";Text3=Day;") << text;
    }
}

}  // namespace
