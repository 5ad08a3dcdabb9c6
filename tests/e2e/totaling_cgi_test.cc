// "Totaling" in `db` run as a CGI program over real stores: the run's arguments (selection by
// draft, query or text; sort kind and reverse flag), the draft keys it refuses, the field checks
// per type, the graph questions, the bar widths, and totalings added, renamed, copied and
// deleted between requests, a refused change leaving the list as it was.
// These test the methods below the pages, so their libraries are laid out with the model; what
// users do through the pages starts from an empty program directory in totaling_pages_http.py.
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "query/stored_queries.h"
#include "server/drafts.h"
#include "tests/e2e/cgi_session.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;

HValue DayValue(int year, int month, int day) {
    HValue value;
    value.SetDate(HDate{static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)});
    return value;
}

// "Sales" (an amount, a kind, a day and a note; four records, a stored query for kind "b"),
// "Empty" without fields, "Texts" with a Text and a File field, "Codes" with a String field.
class TotalingCgi : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::LayOutWithModel(dir.Root(), [&] {
            using L = HRelationLibraries;
            sales = L::MakeLibrary("Sales");
            empty = L::MakeLibrary("Empty");
            texts = L::MakeLibrary("Texts");
            codes = L::MakeLibrary("Codes");
            amount = L::AddField(sales, FieldType::kNumber);
            kind = L::AddField(sales, FieldType::kString);
            day = L::AddField(sales, FieldType::kDate);
            note = L::AddField(sales, FieldType::kText);
            L::AddField(texts, FieldType::kText);
            L::AddField(texts, FieldType::kFile);
            L::AddField(codes, FieldType::kString);
            struct Row {
                const char* kind;
                int32_t amount;
                HValue day;
                const char* note;
            };
            for (const Row& row : {Row{"a", 10, DayValue(2024, 1, 5), "first"}, Row{"a", 20, DayValue(2024, 2, 10), ""},
                                   Row{"b", 5, DayValue(2024, 1, 20), ""}, Row{"c", 40, DayValue(2024, 2, 1), "zebra"}}) {
                HRecord* record = CreateRecordInDatabase(L::Inner(sales), 0);
                record->SetValue(kind, TextValue(row.kind));
                record->SetValue(amount, LongValue(row.amount));
                record->SetValue(day, row.day);
                if (*row.note != '\0') record->SetValue(note, TextValue(row.note));
            }
            HDBQuery* stored = GetOrCreateQueries(L::Inner(sales))->NewQuery();
            HObject* item = stored->AddConditionItem(1);
            item->SetProperty("FID", LongValue(kind));
            item->SetProperty("Text", TextValue("b"));
            item->SetProperty("Expr", TextValue("EQ"));
            query = static_cast<int32_t>(stored->GetID());
        });
        Page("TotAdd", "'$r = $Command.Totaling.Add\n[$r]\n");
        Page("TotModify", "'$r = $Command.Totaling.Modify\n[$r]\n");
        Page("TotCopy", "'$r = $Command.Totaling.Copy\n[$r]\n");
        Page("TotDelete", "'$r = $Command.Totaling.Delete\n[deleted]\n");
        Page("TotNames", "'set $lib = $System.DB.Databases.$DID\n[\n'for each $t in $lib.InnerRead.Totalings\n"
                         "$t.Name;\n'next\n]\n");
        Page("TotCheck", "'$r = $Command.Totaling.CheckField $Type\n[ok]\n");
        Page("TotAsk", "'$a = $Command.Totaling.EnableAccess $TID\n'$b = $Command.Totaling.CheckAlive $TID\n"
                       "'$g = $Command.Totaling.IsViewingGraph $TID $Level\n[$a|$b|$g]\n");
        Page("TotWidth", "'$r = $Command.Totaling.GraphWidth $V $M $W\n[$r]\n");
        // The run's first level as "key=total;"; Q as the request gives it (digits come as a
        // number), or made a text first.
        const std::string list = "[\n'for each $n in $t\n$n.FieldValue=$n.Value;\n'next\n]\n";
        Page("TotRun", "'set $t = $Command.Totaling.Totaling $DID $TID $Key $Q $Text $Sort $Rev $Right\n" + list);
        Page("TotRunText", "'$Q = $Command.String.StrReplace $Q \"x\" \"x\"\n"
                           "'set $t = $Command.Totaling.Totaling $DID $TID $Key $Q $Text $Sort $Rev $Right\n" + list);
        // The draft under a key made for the guest's session, as the search window makes it.
        Page("TotDraft", "'$Key = $Command.CreateSession\n'$r = $Command.Relation.MakeSearchLookupDraft $Key $FID $Text\n"
                         "[saved $Key]\n");
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    // The text between the page's brackets without line ends, or "E<n>" for the error page's
    // number.
    std::string Ask(const std::string& query) {
        auto env = CgiEnv("GET", query);
        if (!session.empty()) {
            env.erase(e2e::kSessionless);
            env["HTTP_COOKIE"] = session;
        }
        return e2e::BracketedAnswer(e2e::Run(dir.Program(), {}, env));
    }
    // Set: the guest's requests carry this session cookie (a draft key is his in it only).
    std::string session;
    static std::string Did(int32_t library) { return "&DID=" + std::to_string(library); }
    // The form of a totaling of the amount by kind (graph on) and day by month, crossed by day by
    // year.
    std::string Form(const std::string& name, const std::string& type = "Total", int32_t value = 0) {
        return "&rw=in" + Did(sales) + "&Name=" + name + "&Type=" + type + "&FID=" +
               std::to_string(value ? value : amount) + "&SubFID1=&SubFID2=" + std::to_string(kind) +
               "&Graph2=1&SubFID3=" + std::to_string(day) + "&DateFormatSubFID3=ym&CrossTable=1&HSubFID1=" +
               std::to_string(day) + "&DateFormatHSubFID1=y&SID=s";
    }
    std::string Names() { return Ask("page=TotNames" + Did(sales)); }

    ProgramDir dir;
    int32_t sales = 0, empty = 0, texts = 0, codes = 0;
    int32_t amount = 0, kind = 0, day = 0, note = 0, query = 0;
};

TEST_F(TotalingCgi, AddModifyCopyDeleteKeptBetweenRequests) {
    const std::string id = Ask("page=TotAdd" + Form("Sales"));
    ASSERT_FALSE(id.empty() || id[0] == 'E' || id[0] == '?') << id;
    EXPECT_EQ(Ask("page=TotAdd" + Form("Sales")), "E13840");
    EXPECT_EQ(Ask("page=TotAdd" + Form("Notes", "Total", note)), "E13847") << "a Text value field";
    EXPECT_EQ(Names(), "Sales;") << "refusals add nothing";
    // The form's empty first grouping: kind is level 1, with its graph.
    EXPECT_EQ(Ask("page=TotAsk&TID=" + id + "&Level=1" + Did(sales)), "1|1|1");
    EXPECT_EQ(Ask("page=TotAsk&TID=" + id + "&Level=2" + Did(sales)), "1|1|");

    const std::string other = Ask("page=TotAdd" + Form("Other", "Count"));
    EXPECT_EQ(Ask("page=TotModify" + Form("Sales") + "&TID=" + other), "E13840");
    EXPECT_EQ(Ask("page=TotModify" + Form("Renamed", "Max") + "&TID=" + other), other);
    EXPECT_EQ(Ask("page=TotModify" + Form("Gone") + "&TID=9999"), "E501");
    EXPECT_EQ(Names(), "Sales;Renamed;");

    EXPECT_FALSE(Ask("page=TotCopy&rw=in&TID=" + id + Did(sales))[0] == 'E');
    const std::string second = Ask("page=TotCopy&rw=in&TID=" + id + Did(sales));
    EXPECT_EQ(Names(), "Sales;Renamed;Sales - 1;Sales - 2;");
    EXPECT_EQ(Ask("page=TotCopy&rw=in&TID=9999" + Did(sales)), "E501");
    // A copy runs as its source does.
    const std::string run = "page=TotRun&Sort=s" + Did(sales);
    EXPECT_EQ(Ask(run + "&TID=" + second), Ask(run + "&TID=" + id));

    EXPECT_EQ(Ask("page=TotDelete&rw=in&TID=" + other + Did(sales)), "deleted");
    EXPECT_EQ(Names(), "Sales;Sales - 1;Sales - 2;");
    EXPECT_EQ(Ask("page=TotDelete&rw=in&TID=1" + Did(empty)), "E501") << "a library without totalings";
    EXPECT_EQ(Ask("page=TotRun&TID=" + other + Did(sales)), "E501");
}

TEST_F(TotalingCgi, RunArgumentsPickRecordsAndOrder) {
    // One level: the amount totalled by kind (a 30, b 5, c 40).
    const std::string id = Ask("page=TotAdd&rw=in" + Did(sales) + "&Name=ByKind&Type=Total&FID=" +
                               std::to_string(amount) + "&SubFID1=" + std::to_string(kind));
    ASSERT_FALSE(id.empty() || id[0] == 'E') << id;
    session = "first=1";
    auto env = CgiEnv("GET", "page=TotDraft&FID=" + std::to_string(kind) + "&Text=a" + Did(sales));
    env.erase(e2e::kSessionless);
    env["HTTP_COOKIE"] = session;
    const e2e::Result made = e2e::Run(dir.Program(), {}, env);
    const std::string saved = e2e::BracketedAnswer(made);
    ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
    const std::string key = saved.substr(6);
    const size_t cookie = made.out.find("DBSESSID=");
    ASSERT_NE(cookie, std::string::npos);
    session = made.out.substr(cookie, made.out.find(';', cookie) - cookie);
    const std::string q = std::to_string(query);
    struct Case {
        const char* why;
        std::string args;
        std::string page;
    } cases[] = {
        {"all records, by key", "&Sort=s", "a=30;b=5;c=40;"},
        {"by key (any case) reversed", "&Sort=S&Rev=1", "c=40;b=5;a=30;"},
        {"by total, largest first", "&Sort=r", "c=40;a=30;b=5;"},
        {"by total reversed", "&Sort=r&Rev=1", "b=5;a=30;c=40;"},
        {"no sort kind: by total", "", "c=40;a=30;b=5;"},
        {"the draft", "&Sort=s&Key=" + key, "a=30;"},
        {"the draft before the text", "&Sort=s&Text=zebra&Key=" + key, "a=30;"},
        {"the draft before the query", "&Sort=s&Key=" + key + "&Q=" + q, "a=30;"},
        {"the search text", "&Sort=s&Text=zebra", "c=40;"},
        {"the query", "&Sort=s&Q=" + q, "b=5;"},
        {"the query before the text", "&Sort=s&Text=zebra&Q=" + q, "b=5;"},
        {"every right, and the read right for 0", "&Sort=s&Right=15", "a=30;b=5;c=40;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask("page=TotRun&TID=" + id + Did(sales) + c.args), c.page) << c.why;
    // A query number given as a text is ignored: the text, else every record, is totalled.
    EXPECT_EQ(Ask("page=TotRunText&Sort=s&TID=" + id + Did(sales) + "&Q=" + q), "a=30;b=5;c=40;");
    EXPECT_EQ(Ask("page=TotRunText&Sort=s&TID=" + id + Did(sales) + "&Q=" + q + "&Text=zebra"), "c=40;");
    EXPECT_EQ(Ask("page=TotRun&Sort=s&TID=" + id + Did(sales) + "&Q=9999"), "E501") << "a query that is gone";
    EXPECT_EQ(Ask("page=TotRun&Sort=s&TID=" + id + Did(empty) + "&Q=1"), "E501") << "no totalings";

    // A key that names no draft file is refused as a bad argument, and so is one that this
    // session did not make.
    for (const std::string bad : {"abc", "0-77", "1-..%2F..%2Fevil", "1-a%5C..%5Cevil", "1-a.b", "..%2F2-77"})
        EXPECT_EQ(Ask("page=TotRun&TID=" + id + Did(sales) + "&Key=" + bad), "E101") << bad;
    EXPECT_EQ(Ask("page=TotRun&TID=" + id + Did(sales) + "&Key=" + key + "8"), "E101") << "no key of this session";
    // Another guest (no session of the key) is refused the draft.
    session.clear();
    EXPECT_EQ(Ask("page=TotRun&Sort=s&TID=" + id + Did(sales) + "&Key=" + key), "E101");
}

TEST_F(TotalingCgi, CheckFieldPerType) {
    struct Case {
        int32_t library;
        const char* type;
        const char* answer;
    } cases[] = {
        {empty, "Total", "E13762"}, {empty, "Count", "E13762"},  {texts, "Total", "E13841"},
        {texts, "Count", "E13842"}, {codes, "Count", "ok"},      {codes, "Total", "E13841"},
        {codes, "Ave", "E13841"},   {codes, "nothing", "E13841"}, {sales, "Min", "ok"},
        {sales, "nothing", "ok"},   {sales, "count", "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask("page=TotCheck&Type=" + std::string(c.type) + Did(c.library)), c.answer)
            << c.library << " " << c.type;
}

TEST_F(TotalingCgi, QuestionsOfATotalingThatIsGone) {
    EXPECT_EQ(Ask("page=TotAsk&TID=9999&Level=1" + Did(sales)), "E501") << "EnableAccess raises";
    Page("TotAsk2", "'$b = $Command.Totaling.CheckAlive $TID\n'$g = $Command.Totaling.IsViewingGraph $TID 1\n[$b|$g]\n");
    EXPECT_EQ(Ask("page=TotAsk2&TID=9999" + Did(sales)), "0|");
    EXPECT_EQ(Ask("page=TotAsk2&TID=1" + Did(empty)), "0|") << "no totalings list";
}

TEST_F(TotalingCgi, GraphWidths) {
    struct Case {
        const char* value;
        const char* maximum;
        const char* width;
        const char* answer;
    } cases[] = {
        {"3", "4", "100", "75"},
        {"0", "4", "100", ""},
        {"3", "0", "100", ""},
        {"3", "-4", "100", ""},
        {"-3", "4", "100", ""},
        {"1", "3", "2", ""},  // 0.67 cut to 0
        {"2.5", "10", "200", "50"},
        {"1e300", "1", "100", ""},
        {"1", "1e-300", "100", ""},
        {"2147483647", "1", "1", "2147483647"},
        {"2147483648", "1", "1", ""},
        {"4294967301", "1", "1", ""},  // not 5 by a wider integer cut to 32 bits
        {"nan", "1", "100", ""},
        {"1", "nan", "100", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(std::string("page=TotWidth&V=") + c.value + "&M=" + c.maximum + "&W=" + c.width), c.answer)
            << c.value << " " << c.maximum << " " << c.width;
}

}  // namespace
