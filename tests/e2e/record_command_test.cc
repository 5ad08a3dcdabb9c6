// "Command"."Record" in `db` run as a CGI program over real store files: row sets, the edit
// lock, deletions, the small page utilities, condition matching, the record form's draft with
// relation look-ups and uploads, the replacement checks, lightbox links and tag viewers.
#include <ctime>
#include <fstream>
#include <regex>

#include "model/fields.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "query/stored_queries.h"
#include "server/data_stores.h"
#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tktools/collection.h"

namespace {

using e2e::CgiEnv;
using e2e::fs::path;

HValue Text(const char* text) {
    HValue value;
    value.SetString(text);
    return value;
}

// Two libraries: "Items" (the one the pages work on) and "Makers" (what its relations look up).
struct World {
    int32_t items = 0, makers = 0;
    // Items' fields.
    int32_t title = 0, number = 0, date = 0, span = 0, file = 0, maker = 0, note = 0, site = 0;
    // Makers' fields.
    int32_t code = 0, makerNote = 0, makerSite = 0, makerSpan = 0;
    // Items' relations: by the maker code, and by a time span.
    int32_t byCode = 0, bySpan = 0;
    // Items' views: a list of number, title and "RNumber"; category views by the maker field,
    // by none and by a text.
    int32_t list = 0, category = 0, noCategory = 0, textCategory = 0;
};

class RecordCgi : public ::testing::Test {
protected:
    void SetUp() override { MakeWorld(); }

    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", query)); }
    // A multipart POST: fields as name/value pairs, files as (name, file name, bytes).
    e2e::Result Post(const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::vector<std::tuple<std::string, std::string, std::string>>& files = {},
                     const std::string& cookie = "") {
        const std::string boundary = "XyZzy0815";
        std::string body;
        for (const auto& [name, value] : fields)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        for (const auto& [name, fileName, bytes] : files)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
                    "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
        body += "--" + boundary + "--\r\n";
        auto env = CgiEnv("POST", "");
        env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + boundary;
        env["CONTENT_LENGTH"] = std::to_string(body.size());
        if (!cookie.empty()) {
            env.erase(e2e::kSessionless);
            env["HTTP_COOKIE"] = cookie;
        }
        return e2e::Run(dir.Program(), {}, env, body);
    }
    // The text of a page between "[" and "]"; the error code header when there is one.
    static std::string Shown(const e2e::Result& r) {
        // The error pages end their code line with the number.
        const size_t code = r.out.find("<p class=\"code\">");
        if (code != std::string::npos) {
            const size_t end = r.out.find("</p>", code);
            const size_t start = r.out.find_last_not_of("0123456789", end - 1) + 1;
            return "error " + r.out.substr(start, end - start);
        }
        const size_t open = r.out.find('['), close = r.out.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) return "<no result> " + r.out;
        return r.out.substr(open + 1, close - open - 1);
    }
    std::string Lib() const { return "DID=" + std::to_string(w.items); }
    // A browser of its own: the cookies its requests were given and the form key it was shown.
    struct Browser {
        std::string cookie, ticket;
    };
    // The "Set-Cookie" values of a response as a request's cookie header.
    static std::string CookiesOf(const std::string& out) {
        std::string cookie;
        for (size_t at = out.find("Set-Cookie: "); at != std::string::npos; at = out.find("Set-Cookie: ", at + 1)) {
            const size_t end = out.find(';', at);
            cookie += (cookie.empty() ? "" : "; ") + out.substr(at + 12, end - at - 12);
        }
        return cookie;
    }
    e2e::Result Request(const Browser& browser, const std::string& method, const std::string& query,
                        const std::string& body = "") {
        auto env = CgiEnv(method, query);
        env.erase(e2e::kSessionless);
        env["HTTP_COOKIE"] = browser.cookie;
        if (method == "POST") {
            env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
            env["CONTENT_LENGTH"] = std::to_string(body.size());
        }
        return e2e::Run(dir.Program(), {}, env, body);
    }
    Browser NewBrowser() {
        Page("Key39", "[$System.MakeCSRFKey]\n");
        Browser browser;
        const e2e::Result first = Request(browser, "GET", "page=Key39");
        browser.cookie = CookiesOf(first.out);
        browser.ticket = Shown(first);
        return browser;
    }
    // The page run with the arguments "a=b&c=d": a query string keeps its URL encoding, so
    // values that hold '/', '?' or blanks are set by the page's first lines instead.
    e2e::Result GetWith(const std::string& page, const std::string& body, const std::string& args) {
        std::string query = "page=" + page + "&" + Lib(), lines;
        size_t pos = 0;
        while (pos <= args.size()) {
            const size_t amp = std::min(args.find('&', pos), args.size());
            const std::string item = args.substr(pos, amp - pos);
            const size_t eq = item.find('=');
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            if (value.find_first_of("/? ") != std::string::npos)
                lines += "'$" + item.substr(0, eq) + " = \"" + value + "\"\n";
            else if (!item.empty())
                query += "&" + item;
            pos = amp + 1;
        }
        Page(page, lines + body);
        return Get(query);
    }

    path Store(int32_t library) const { return dir.Root() / ("tva/data/db/" + std::to_string(library) + ".qel"); }

    void MakeWorld() {
        static auto* classes = new HDBModelRegistrars;
        (void)classes;
        HFileException status;
        {
            HOdbDatabase main(0x10000, 4096);
            ASSERT_EQ(main.Create((dir.Root() / "tva/data/db.odb").c_str(), kStoreReadWrite, &status), 1);
            HPersist* db = main.CreateObject("Object");
            ASSERT_EQ(main.SetRootChild("DB", db), 1);
            db->SetProperty("Version", "8.0");
            HPersist* list = main.CreateObject("List");
            ASSERT_EQ(db->SetObject("Databases", list), 1);
            for (int32_t* id : {&w.items, &w.makers}) {
                HPersist* entry = main.CreateObject("DBDatabase");
                ASSERT_TRUE(AsCollection(list)->Add(entry));
                entry->SetProperty("Name", id == &w.items ? "Items" : "Makers");
                *id = static_cast<int32_t>(entry->GetID());
            }
            ASSERT_EQ(main.Commit(1), 1);
        }
        e2e::fs::create_directories(dir.Root() / "tva/data/db");
        auto id = [](HDBField* f) { return static_cast<int32_t>(f->GetID()); };
        {
            HOdbDatabase lib(0x10000, 4096);
            ASSERT_EQ(lib.Create(Store(w.makers).c_str(), kStoreReadWrite, &status), 1);
            HPersist* inner = lib.CreateObject("Object");
            ASSERT_EQ(lib.SetRootChild("Database", inner), 1);
            inner->SetProperty("Version", "8.0");
            w.code = id(CreateField(inner, FieldType::kString));
            w.makerNote = id(CreateField(inner, FieldType::kText));
            w.makerSite = id(CreateField(inner, FieldType::kURL));
            HDBField* span = CreateField(inner, FieldType::kTimeSpan);
            w.makerSpan = id(span);
            for (const char* code : {"M1", "M2"}) {
                HRecord* record = CreateRecordInDatabase(inner, 0);
                record->SetValue(w.code, Text(code));
                record->SetValue(w.makerNote, Text(std::string(code) == "M1" ? "first maker" : "second maker"));
                record->SetValue(w.makerSite, Text("http://maker.example/"));
                record->SetValue(w.makerSpan, LongValue(std::string(code) == "M1" ? 90000 : 60));
            }
            ASSERT_EQ(lib.Commit(1), 1);
        }
        HOdbDatabase lib(0x10000, 4096);
        ASSERT_EQ(lib.Create(Store(w.items).c_str(), kStoreReadWrite, &status), 1);
        HPersist* inner = lib.CreateObject("Object");
        ASSERT_EQ(lib.SetRootChild("Database", inner), 1);
        inner->SetProperty("Version", "8.0");
        w.title = id(CreateField(inner, FieldType::kString));
        HDBField* number = CreateField(inner, FieldType::kNumber);
        number->SetProperty("Decimals", LongValue(1));
        w.number = id(number);
        w.date = id(CreateField(inner, FieldType::kDate));
        HDBField* span = CreateField(inner, FieldType::kTimeSpan);
        for (const char* unit : {"UnitDay", "UnitHour", "UnitMinute", "UnitSecond"}) span->SetProperty(unit, LongValue(1));
        w.span = id(span);
        w.file = id(CreateField(inner, FieldType::kFile));
        w.maker = id(CreateField(inner, FieldType::kString));
        HDBField* note = CreateField(inner, FieldType::kText);
        HDBField* site = CreateField(inner, FieldType::kURL);
        w.note = id(note);
        w.site = id(site);
        note->SetProperty("RFID", LongValue(w.makerNote));
        site->SetProperty("RFID", LongValue(w.makerSite));
        HPersist* relations = lib.CreateObject("DBFieldRelations");
        ASSERT_EQ(inner->SetObject("FieldRelations", relations), 1);
        for (int32_t* relationId : {&w.byCode, &w.bySpan}) {
            HPersist* relation = lib.CreateObject("DBFieldRelation");
            ASSERT_TRUE(AsCollection(relations)->Add(relation));
            relation->SetProperty("RDID", LongValue(w.makers));
            relation->SetProperty("FID", LongValue(relationId == &w.byCode ? w.maker : w.span));
            relation->SetProperty("RFID", LongValue(relationId == &w.byCode ? w.code : w.makerSpan));
            // By the span the key field itself is looked up too.
            if (relationId == &w.bySpan) relation->SetProperty("SearchLookup", LongValue(1));
            if (relationId == &w.byCode) {
                LinkFieldToRelation(relation, *note);
                LinkFieldToRelation(relation, *site);
            }
            *relationId = static_cast<int32_t>(relation->GetID());
        }
        HPersist* views = lib.CreateObject("DBViews");
        ASSERT_EQ(inner->SetObject("Views", views), 1);
        for (int32_t* viewId : {&w.list, &w.category, &w.noCategory, &w.textCategory}) {
            HPersist* view = lib.CreateObject("DBView");
            ASSERT_TRUE(AsCollection(views)->Add(view));
            view->SetProperty("Type", LongValue(viewId == &w.list ? 1 : 3));
            HPersist* fids = lib.CreateObject("Items");
            ASSERT_EQ(view->SetObject("FIDs", fids), 1);
            for (int32_t fid : {w.number, w.title, w.maker}) AsVector(fids)->Add(LongValue(fid));
            HPersist* infos = lib.CreateObject("Items");
            ASSERT_EQ(view->SetObject("RIs", infos), 1);
            AsVector(infos)->Add(Text("RNumber"));
            if (viewId == &w.category) view->SetProperty("CategoryFID", LongValue(w.maker));
            if (viewId == &w.textCategory) view->SetProperty("CategoryFID", Text("CTime"));
            *viewId = static_cast<int32_t>(view->GetID());
        }
        for (const char* title : {"alpha", "beta", "gamma"}) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(w.title, Text(title));
        }
        ASSERT_EQ(lib.Commit(1), 1);
    }

    // Changes Items' store as edit does with its content root, and commits.
    template <class Edit>
    void EditItems(Edit edit) {
        HOdbDatabase lib(0x10000, 4096);
        HFileException status;
        ASSERT_EQ(lib.Open(Store(w.items).c_str(), kStoreReadWrite, &status, 0, 0), 1);
        edit(lib.GetRootChild("Database"));
        ASSERT_EQ(lib.Commit(1), 1);
    }

    int32_t RecordCount(int32_t library) {
        HOdbDatabase lib(0x10000, 4096);
        HFileException status;
        if (!lib.Open(Store(library).c_str(), kStoreReadOnly, &status, 0, 0)) return -1;
        HObject* records = lib.GetRootChild("Database")->GetObject("Records");
        return records != nullptr ? records->GetProperty("Count").AsInt() : 0;
    }

    e2e::ProgramDir dir;
    World w;
};

// The record numbers a row set of these script arguments walks.
const char* kRowSetPage =
    "'set $rs = $Command.Record.GetRowSet $DID $S $R 0 0 $T $G\n"
    "[\\\\\n'for each $r in $rs\n$r.RNumber \\\\\n'next\n]\n";

TEST_F(RecordCgi, RowSetArguments) {
    Page("Rows39", kRowSetPage);
    struct Case {
        const char* args;
        const char* numbers;
    } cases[] = {
        {"", "1 2 3 "},
        {"&R=n", "1 2 3 "},
        {"&R=N", "1 2 3 "},
        {"&R=0", "1 2 3 "},
        {"&R=1", "3 2 1 "},
        {"&R=7", "3 2 1 "},
        {"&T=beta", "2 "},
        {"&T=", "1 2 3 "},
        {"&T=nothing", ""},
        {"&G=15", "1 2 3 "},
        {"&G=0", "1 2 3 "},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(Get("page=Rows39&" + Lib() + c.args)), c.numbers) << c.args;
}

HValue Nth(FieldType type, int32_t n) {
    HValue value;
    switch (type) {
        case FieldType::kNumber: value.SetDouble(n); break;
        case FieldType::kDate: value.SetDate(HDate{static_cast<int16_t>(1990 + n), 1, 2}); break;
        case FieldType::kTime: value.SetTime(HTime{static_cast<int8_t>(n), 0, 0, 0}); break;
        case FieldType::kDateTime:
            value.SetDateTime(HDateTime{HDate{2024, 4, 9}, HTime{static_cast<int8_t>(n), 30, 0, 0}});
            break;
        default: value.SetLong(n); break;
    }
    return value;
}

// ▲ (R=0) lists every kind of indexed value smallest first, texts A to Z and あ to ん too, and
// ▼ (R=1) largest first, whatever order the index keeps them in.
TEST_F(RecordCgi, SortedRowSetsRunSmallestFirstForEveryType) {
    // Record 2 holds the smallest value, record 1 the largest.
    const HValue apple = Text("apple"), a = Text("\x82\xA0"), n = Text("\x82\xF1");  // あ, ん
    const HValue upper = Text("Bear"), lower = Text("cat");
    struct Case {
        FieldType type;
        HValue values[3];  // of records 1, 2, 3
    } cases[] = {
        {FieldType::kString, {n, apple, a}},
        {FieldType::kText, {lower, apple, upper}},
        {FieldType::kNumber, {Nth(FieldType::kNumber, 10), Nth(FieldType::kNumber, -5), Nth(FieldType::kNumber, 2)}},
        {FieldType::kDate, {Nth(FieldType::kDate, 30), Nth(FieldType::kDate, 1), Nth(FieldType::kDate, 9)}},
        {FieldType::kTime, {Nth(FieldType::kTime, 23), Nth(FieldType::kTime, 0), Nth(FieldType::kTime, 9)}},
        {FieldType::kDateTime,
         {Nth(FieldType::kDateTime, 20), Nth(FieldType::kDateTime, 3), Nth(FieldType::kDateTime, 4)}},
        {FieldType::kTimeSpan, {LongValue(90000), LongValue(-60), LongValue(59)}},
    };
    std::vector<int32_t> fids;
    EditItems([&](HObject* inner) {
        for (const Case& c : cases) {
            HDBField* field = CreateField(inner, c.type);
            field->SetProperty("Sort", LongValue(1));
            GetOrCreateChild(field, "Index", "DBIndexMap");
            fids.push_back(static_cast<int32_t>(field->GetID()));
            for (int32_t number = 1; number <= 3; ++number) {
                HObject* record = GetRecord(inner, number);
                AsRecord(record)->SetValue(fids.back(), c.values[number - 1]);
                field->AddIndexEntry(record);
            }
        }
    });
    Page("Rows39", kRowSetPage);
    for (size_t i = 0; i < fids.size(); ++i) {
        const std::string sort = "page=Rows39&" + Lib() + "&S=" + std::to_string(fids[i]);
        EXPECT_EQ(Shown(Get(sort + "&R=0")), "2 3 1 ") << FieldTypeName(cases[i].type);
        EXPECT_EQ(Shown(Get(sort + "&R=1")), "1 3 2 ") << FieldTypeName(cases[i].type);
    }
}

// A logged-in user: the page size of his "Rows" setting, and his own copies of the indexes.
class RecordLoginCgi : public RecordCgi {
protected:
    void SetUp() override {
        RecordCgi::SetUp();
        {
            // Items grants everybody everything and keeps creator copies of its indexes.
            HOdbDatabase lib(0x10000, 4096);
            HFileException status;
            ASSERT_EQ(lib.Open(Store(w.items).c_str(), kStoreReadWrite, &status, 0, 0), 1);
            HPersist* access = lib.CreateObject("DBAccess");
            ASSERT_EQ(lib.GetRootChild("Database")->SetObject("Access", access), 1);
            access->SetProperty("All", LongValue(15));
            access->SetProperty("Creator", LongValue(15));
            ASSERT_EQ(lib.GetRootChild("Database")->SetObject("CreateTimeIndex", lib.CreateObject("DBIndexMap")), 1);
            ASSERT_EQ(lib.Commit(1), 1);
        }
        user = static_cast<int32_t>(e2e::MakeUsers(dir.Root(), {{"sato", "pw"}}).at(0));
        const Browser browser = NewBrowser();
        Page("Login39", "in\n");
        const std::string out =
            Request(browser, "POST", "",
                    "page=Login39&_System=Login&_Login=1&_Account=sato&Password=pw&CSRFTicket=" + browser.ticket)
                .out;
        cookie = CookiesOf(out);
        ASSERT_NE(cookie.find("DBLOGINID="), std::string::npos) << out;
    }
    e2e::Result Get(const std::string& query) {
        auto env = CgiEnv("GET", query);
        env.erase(e2e::kSessionless);
        env["HTTP_COOKIE"] = cookie;
        return e2e::Run(dir.Program(), {}, env);
    }
    // The user's setting "Rows" of "DB" in his profile store.
    void SetRows(const std::string& rows) {
        const std::string store = MakeUserStorePath(dir.Root().string() + "/", user);
        HOdbDatabase profile(0x10000, 4096);
        HFileException status;
        if (e2e::fs::exists(store)) {
            ASSERT_EQ(profile.Open(store.c_str(), kStoreReadWrite, &status, 0, 0), 1);
        } else {
            e2e::fs::create_directories(e2e::fs::path(store).parent_path());
            ASSERT_EQ(profile.Create(store.c_str(), kStoreReadWrite, &status), 1);
            ASSERT_EQ(profile.SetRootChild("Profile", profile.CreateObject("Object")), 1);
        }
        HObject* root = profile.GetRootChild("Profile");
        HObject* db = root->GetObject("DB");
        if (db == nullptr) {
            db = profile.CreateObject("Object");
            ASSERT_EQ(root->SetObject("DB", db), 1);
        }
        HValue value;
        value.Parse(rows.c_str(), static_cast<int32_t>(rows.size()));
        db->SetProperty("Rows", value);
        ASSERT_EQ(profile.Commit(1), 1);
    }
    std::string cookie;
    int32_t user = 0;
};

TEST_F(RecordLoginCgi, RowsOfTheUsersSetting) {
    Page("Add39", "'$n = $Command.Record.Add\n[$n]\n");
    for (int i = 0; i < 23; ++i) ASSERT_NE(Shown(Get("page=Add39&rw=in&" + Lib())), "") << i;
    Page("Count39", "'set $rs = $Command.Record.GetRowSet $DID\n[\\\\\n'for each $r in $rs\nx\\\\\n'next\n]\n");
    struct {
        const char* rows;
        size_t shown;
    } cases[] = {{"5", 5}, {"100", 26}, {"1", 1}, {"0", 20}, {"-3", 20}, {"101", 20}};
    for (const auto& c : cases) {
        SetRows(c.rows);
        EXPECT_EQ(Shown(Get("page=Count39&" + Lib())).size(), c.shown) << c.rows;
    }
}

TEST_F(RecordLoginCgi, CreatorIndexNames) {
    Page("Add39", "'$n = $Command.Record.Add\n[$n]\n");
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&" + Lib())), "4");
    Page("Creator39", "'set $i = $Command.Record.GetCreatorIndex $DID $K\n[$i.count]\n");
    Page("CreatorNone39", "'set $i = $Command.Record.GetCreatorIndex $DID\n[$i.count]\n");
    EXPECT_EQ(Shown(Get("page=CreatorNone39&" + Lib())), "1") << "by record number";
    for (const char* name : {"CTime", "ctime", "MTime"}) EXPECT_EQ(Shown(Get("page=Creator39&K=" + std::string(name) + "&" + Lib())), "1") << name;
    // A text that names no index; a field the user has no copy of.
    EXPECT_EQ(Shown(Get("page=Creator39&K=Records&" + Lib())), "");
    Page("CreatorField39", "'set $i = $Command.Record.GetCreatorIndex $DID 1\n[$i.count]\n");
    EXPECT_EQ(Shown(Get("page=CreatorField39&" + Lib())), "");
    // A guest has no entry.
    EXPECT_EQ(Shown(RecordCgi::Get("page=CreatorNone39&" + Lib())), "");
}

// The edit lock belongs to the browser's session: only a request with its form key takes it,
// and the "SSID" argument, which any page can set, names nobody's lock.
TEST_F(RecordCgi, EditLockOfTwoSessions) {
    // The record of "RID" through a row set, then the lock operation, then who holds it.
    for (const char* op : {"Lock", "Unlock", "ForcedUnlock"})
        Page(op + std::string("39"), std::string("'set $rs = $Command.Record.GetRowSet $DID\n'for each $r in $rs\n"
                                                 "'if $r.RNumber = $RID\n'$x = $Command.Record.") +
                                         op + " $r\n[$r.SSID]\n'endif\n'next\n");
    Page("Holder39", "'set $rs = $Command.Record.GetRowSet $DID\n'for each $r in $rs\n'if $r.RNumber = $RID\n[$r.SSID]\n'endif\n'next\n");
    const Browser one = NewBrowser(), two = NewBrowser();
    auto run = [&](const Browser& b, const std::string& page, int32_t record, const std::string& more = "") {
        return Shown(Request(b, "GET", "page=" + page + "39&rw=in&RID=" + std::to_string(record) + "&" + Lib() +
                                           "&CSRFTicket=" + b.ticket + "&SSID=same" + more));
    };
    auto holder = [&](int32_t record) { return Shown(Request(one, "GET", "page=Holder39&RID=" + std::to_string(record) + "&" + Lib())); };

    // No lock without the session's own form key: none, another browser's, or a foreign page's.
    for (const std::string& query : {"page=Lock39&rw=in&RID=2&SSID=same&" + Lib(),
                                      "page=Lock39&rw=in&RID=2&SSID=same&CSRFTicket=" + two.ticket + "&" + Lib()}) {
        EXPECT_EQ(Shown(Request(one, "GET", query)), "error 10103") << query;
        EXPECT_EQ(holder(2), "");
    }
    const std::string held = run(one, "Lock", 2);
    EXPECT_EQ(held.size(), 64u) << held;
    EXPECT_EQ(one.cookie.find(held), std::string::npos) << "the record shows the session's identifier";
    EXPECT_EQ(run(two, "Lock", 2), held) << "a current lock stays";
    EXPECT_EQ(run(two, "Unlock", 2), held) << "only its holder unlocks";
    // Saving or deleting under another session's lock is refused, whatever "SSID" says.
    Page("Modify39", "'$x = $Command.Record.Modify\n[saved]\n");
    Page("Delete39", "'$x = $Command.Record.Delete\n[deleted]\n");
    EXPECT_EQ(run(two, "Modify", 2), "error 13720");
    EXPECT_EQ(run(two, "Delete", 2), "error 13720");
    EXPECT_EQ(run(one, "Modify", 2, "&" + std::to_string(w.title) + "=beta2"), "saved");
    EXPECT_EQ(run(one, "Unlock", 2), "") << "the save released the lock";
    // A record never locked cannot be saved; the forced unlock clears any holder's lock.
    EXPECT_EQ(run(one, "Modify", 3), "error 13721");
    EXPECT_EQ(run(one, "Lock", 2), held);
    EXPECT_EQ(run(two, "ForcedUnlock", 2), "");
    EXPECT_EQ(run(two, "Delete", 2), "deleted");
    EXPECT_EQ(RecordCount(w.items), 2);
}

// A Numbering field whose prefix and suffix are numbers: the record editor numbers new records
// with both, and a search for the bare number through the field's index finds its record.
TEST_F(RecordCgi, NumberingKeyWithNumericPrefixAndSuffix) {
    static auto* queryClasses = new HDBQueryRegistrars;
    (void)queryClasses;
    int32_t query = 0;
    EditItems([&](HObject* inner) {
        HDBField* field = CreateField(inner, FieldType::kNumbering);
        for (const auto& [name, value] : {std::pair{"Prefix", 1}, {"Suffix", 9}, {"ZeroSuppress", 3}, {"Start", 1},
                                          {"NextNumber", 1}, {"Sort", 1}})
            field->SetProperty(name, LongValue(value));
        GetOrCreateChild(field, "Index", "DBIndexMap");
        HDBQuery* stored = GetOrCreateQueries(inner)->NewQuery();
        HObject* item = stored->AddConditionItem(1);
        item->SetProperty("FID", LongValue(static_cast<int32_t>(field->GetID())));
        item->SetProperty("Text", Text("2"));
        item->SetProperty("Expr", Text("EQ"));
        query = static_cast<int32_t>(stored->GetID());
    });
    Page("Add39", "'$n = $Command.Record.Add\n[$n]\n");
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&" + Lib())), "4");
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&" + Lib())), "5");
    Page("Find39",
         "'set $q = $System.DB.Databases.$DID.Inner.Queries.$QID\n'set $rs = $Command.Record.GetRowSet $DID 0 0 0 0 $q\n"
         "[\\\\\n'for each $r in $rs\n$r.RNumber \\\\\n'next\n]\n");
    EXPECT_EQ(Shown(Get("page=Find39&" + Lib() + "&QID=" + std::to_string(query))), "5 ") << "the key 1, 002, 9";
}

// What a browser sends back for a form: every hidden input, every ticked check box, and the text
// of every textarea.
std::vector<std::pair<std::string, std::string>> FormValues(const std::string& page) {
    auto unescape = [](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                       {"&amp;", "&"}})
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    };
    std::vector<std::pair<std::string, std::string>> values;
    const std::regex hidden("<input type=hidden name=\"([^\"]*)\" value=\"([^\"]*)\">");
    for (std::sregex_iterator it(page.begin(), page.end(), hidden), end; it != end; ++it)
        values.emplace_back((*it)[1], unescape((*it)[2]));
    // A ticked check box is sent with its value.
    const std::regex ticked("<input type=checkbox name=\"([^\"]*)\"[^>]* value=\"([^\"]*)\" checked>");
    for (std::sregex_iterator it(page.begin(), page.end(), ticked), end; it != end; ++it)
        values.emplace_back((*it)[1], unescape((*it)[2]));
    const std::regex area("<textarea name=([^ >]*)[^>]*>([^<]*)</textarea>");
    for (std::sregex_iterator it(page.begin(), page.end(), area), end; it != end; ++it) {
        std::string text = (*it)[2];
        // The parser drops the one line feed right after the start tag.
        if (!text.empty() && text[0] == '\n') text.erase(0, 1);
        values.emplace_back((*it)[1], unescape(text));
    }
    return values;
}

// A Text field kept as rich text: its form, sent back as it came while another field changes,
// keeps the rich text as it was stored, and the plain text derived from it keeps its word breaks.
TEST_F(RecordCgi, RichTextKeptThroughAnEditOfAnotherField) {
    const std::string rich = "<p>keep <b>me</b> &amp; <i>this</i></p>";
    int32_t memo = 0;
    EditItems([&](HObject* inner) {
        HDBField* field = CreateField(inner, FieldType::kText);
        field->SetProperty("RichEdit", LongValue(1));
        memo = static_cast<int32_t>(field->GetID());
        HObject* record = GetRecord(inner, 2);
        AsRecord(record)->SetValue(memo, Text("stale plain text"));
        SetHiddenValue(record, memo, Text(rich.c_str()));
    });
    Page("Form39",
         "'set $in = $System.DB.Databases.$DID.Inner\n'set $rec = $in.Records.$RID\n'set $f = $in.Fields.$FID\n"
         "'$Command.Field.ViewInputField $f $rec\n");
    const std::string form = Get("page=Form39&" + Lib() + "&RID=2&FID=" + std::to_string(memo)).out;
    auto fields = FormValues(form);
    ASSERT_EQ(fields.size(), 2u) << form;
    // The browser's session takes the lock with its form key, as the record page's button does.
    const Browser browser = NewBrowser();
    Page("Lock39", "'set $rec = $System.DB.Databases.$DID.Inner.Records.$RID\n'$x = $Command.Record.Lock $rec\n[$rec.SSID]\n");
    ASSERT_EQ(Shown(Request(browser, "GET", "page=Lock39&rw=in&RID=2&CSRFTicket=" + browser.ticket + "&" + Lib())).size(), 64u);
    Page("Modify39", "'$x = $Command.Record.Modify\n[saved]\n");
    // Posted as the form posts it; the answer is the redirect every post ends in.
    fields.insert(fields.end(), {{"page", "Modify39"}, {"rw", "in"}, {"DID", std::to_string(w.items)}, {"RID", "2"},
                                 {"CSRFTicket", browser.ticket}, {std::to_string(w.title), "beta2"}});
    Post(fields, {}, browser.cookie);

    HOdbDatabase lib(0x10000, 4096);
    HFileException status;
    ASSERT_EQ(lib.Open(Store(w.items).c_str(), kStoreReadOnly, &status, 0, 0), 1);
    HRecord* record = AsRecord(GetRecord(lib.GetRootChild("Database"), 2));
    EXPECT_STREQ(record->GetValue(w.title).AsString(), "beta2");
    EXPECT_STREQ(GetHiddenValue(record, memo).AsString(), rich.c_str());
    EXPECT_STREQ(record->GetValue(memo).AsString(), "keep me & this");
}

TEST_F(RecordCgi, AddPlainAndReused) {
    Page("Add39", "'$n = $Command.Record.Add\n[$n]\n");
    const std::string title = std::to_string(w.title), number = std::to_string(w.number);
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&" + Lib() + "&" + title + "=delta&" + number + "=25")), "4");
    // "reuse" in capitals with a record that does not exist: a plain add.
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&mode=REUSE&RID=99&" + Lib() + "&" + title + "=eps")), "5");
    EXPECT_EQ(RecordCount(w.items), 5);
}

TEST_F(RecordCgi, DeleteAllSelections) {
    Page("DelAll39", "'$x = $Command.Record.DeleteAll\n[done]\n");
    // "DR" 0 ignores "SSID"; a "QID" that is text is ignored: the search text selects.
    EXPECT_EQ(Shown(Get("page=DelAll39&rw=in&" + Lib() + "&Text=beta&DR=0&SSID=1abc&QID=x")), "done");
    EXPECT_EQ(RecordCount(w.items), 2);
    // A draft key with "DR" set names no draft file here: nothing goes.
    EXPECT_EQ(Shown(Get("page=DelAll39&rw=in&" + Lib() + "&DR=1&SSID=1abc")), "done");
    EXPECT_EQ(RecordCount(w.items), 2);
    // No selection: every record.
    EXPECT_EQ(Shown(Get("page=DelAll39&rw=in&" + Lib() + "&QID=x")), "done");
    EXPECT_EQ(RecordCount(w.items), 0);
}

TEST_F(RecordCgi, PageUtilities) {
    Page("Width39", "[\\\\\n'$x = $Command.Record.HeaderWidth $N\n]\n");
    auto width = [&](const std::string& n, const std::string& agent = "") {
        auto env = CgiEnv("GET", "page=Width39&N=" + n);
        if (!agent.empty()) env["HTTP_USER_AGENT"] = agent;
        return Shown(e2e::Run(dir.Program(), {}, env));
    };
    EXPECT_EQ(width("5000"), std::string(1000, '-'));
    EXPECT_EQ(width("-3"), "<br>");
    EXPECT_EQ(width("3", "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)"), "<nobr>---</nobr>");
    EXPECT_EQ(width("2", "Mozilla/5.0 (X11; Linux x86_64)"), "--");

    Page("Ext39", "'$x = $Command.Record.GetFileNameExt $F\n[$x]\n");
    struct {
        const char* name;
        const char* ext;
    } names[] = {{"report.pdf", ".pdf"}, {"a.b.tar.gz", ".gz"}, {"noext", ""}, {"dot.", ""},
                 // A Shift_JIS trail byte that is '.' does not end the name's stem.
                 {"%83%2E%83%2E", ""}};
    for (const auto& n : names) EXPECT_EQ(Shown(Get(std::string("page=Ext39&F=") + n.name)), n.ext) << n.name;

    const path attachment = dir.Root() / "tva/file/DB" / std::to_string(w.items) / std::to_string(w.file) / "1";
    e2e::fs::create_directories(attachment.parent_path());
    std::ofstream(attachment) << "x";
    e2e::fs::create_directories(attachment.parent_path() / "2");
    Page("Exist39", "'$a = $Command.Record.ExistFile $DID $F $R\n'$b = $Command.Record.ExistFile $DID $F\n[$a|$b]\n");
    const std::string q = "page=Exist39&" + Lib() + "&F=" + std::to_string(w.file);
    EXPECT_EQ(Shown(Get(q + "&R=1")), "1|");
    EXPECT_EQ(Shown(Get(q + "&R=2")), "|") << "a folder is no file";
    EXPECT_EQ(Shown(Get(q + "&R=3")), "|");
}

TEST_F(RecordCgi, MatchConditionSources) {
    auto match = [&](const std::string& args) {
        return Shown(GetWith("Match39", "'$m = $Command.Record.MatchCondition $R $Q $T $K\n[$m]\n", args.substr(1)));
    };
    EXPECT_EQ(match("&R=1"), "1") << "no condition at all";
    EXPECT_EQ(match("&R=9"), "error 13726");
    EXPECT_EQ(match("&R=2&T=beta"), "1");
    EXPECT_EQ(match("&R=1&T=beta"), "");
    EXPECT_EQ(match("&R=2&T=beta gamma"), "") << "every term must match";
    EXPECT_EQ(match("&R=2&T=be ta"), "1");
    EXPECT_EQ(match("&R=2&Q=7&T=beta"), "") << "a query the library lacks";
    EXPECT_EQ(match("&R=2&K=1nodraft"), "") << "a draft key without a draft file";
    EXPECT_EQ(match("&R=2&K=../x"), "") << "a draft key that could leave its folder";
}

TEST_F(RecordCgi, ReplacementChecks) {
    const std::string text = std::to_string(w.title), number = std::to_string(w.number), date = std::to_string(w.date),
                      span = std::to_string(w.span), file = std::to_string(w.file);
    struct Case {
        std::string args;
        const char* shown;
    } cases[] = {
        {"FID=0&OldStr=a", "ok"},
        {"FID=0", "error 13930"},
        {"FID=999&OldStr=a", "error 501"},
        {"FID=" + text + "&ReplaceType=0", "error 13930"},
        {"FID=" + text + "&ReplaceType=1", "ok"},
        {"FID=" + number + "&ReplaceType=0&OldStr=1&NewStr=2.5", "ok"},
        {"FID=" + number + "&ReplaceType=0&OldStr=1&NewStr=", "error 13931"},
        {"FID=" + number + "&ReplaceType=1&NewStr=", "ok"},
        {"FID=" + number + "&ReplaceType=0&OldStr=x&NewStr=1", "error 13931"},
        {"FID=" + number + "&ReplaceType=0&OldStr=&NewStr=1", "error 13930"},
        {"FID=" + number + "&ReplaceType=1&NewStr=1.12345678901", "error 13931"},
        {"FID=" + date + "&ReplaceType=0&DateOldStr=2024/2/29&DateNewStr=2024/3/1", "ok"},
        {"FID=" + date + "&ReplaceType=0&DateOldStr=2023/2/29&DateNewStr=2024/3/1", "error 13932"},
        {"FID=" + date + "&ReplaceType=1&DateNewStr=", "error 13932"},
        {"FID=" + date + "&ReplaceType=1&DateOldStr=bad&DateNewStr=2024/13/1", "error 13932"},
        {"FID=" + span + "&ReplaceType=0&HourOldStr=1.5", "error 13933"},
        {"FID=" + span + "&ReplaceType=0", "error 13930"},
        {"FID=" + span + "&ReplaceType=0&DayOldStr=2&MinuteNewStr=x", "error 13933"},
        {"FID=" + span + "&ReplaceType=1&MinuteNewStr=30", "ok"},
        {"FID=" + file + "&ReplaceType=0", "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shown(GetWith("Check39", "'$x = $Command.Record.CheckReplaceValue\n[ok]\n", c.args)), c.shown) << c.args;
    // The replacement itself: every "beta" of the title becomes "BETA"; the texts shown back.
    Page("Replace39", "'$n = $Command.Record.Replace\n[$n]\n");
    EXPECT_EQ(Shown(Get("page=Replace39&rw=in&FID=" + text + "&ReplaceType=0&OldStr=beta&NewStr=BETA&" + Lib())), "1");
    Page("Texts39", "'$x = $Command.Record.MakeReplaceString\n[$OldStr|$NewStr]\n");
    EXPECT_EQ(Shown(Get("page=Texts39&FID=" + text + "&ReplaceType=1&OldStr=a&NewStr=b&" + Lib())), "a|b");
}

TEST_F(RecordCgi, LightboxTitlesAndLinkIds) {
    const std::string ids = "'$a = $Command.Record.LightboxImage $U 3 4 1\n'$b = $Command.Record.LightboxFile $T $U 5 6 1\n[$a|$b]\n";
    const std::string on = "&tva_js_load_Lightbox.js=1";
    EXPECT_EQ(Shown(GetWith("Light39", ids, "U=http://h/a/pic.jpg&T=t" + on)), "3_4|5_6");
    EXPECT_EQ(Shown(GetWith("Light39", ids, "U=http://h/a/pic.jpg&T=t")), "|") << "the lightbox off";
    // The script block carries the title the image link shows.
    struct {
        const char* url;
        const char* title;
    } titles[] = {{"http://h/a/pic.jpg?x=1", "pic.jpg"},
                  {"http://h/a/", "http://h/a/"},
                  {"http://h/a/?q", "?q"},
                  {"/pic.png", "pic.png"}};
    for (const auto& t : titles) {
        const std::string out = GetWith("Script39", "'$x = $Command.Record.LightboxImage $U 1 2 0\n", std::string("U=") + t.url + on).out;
        EXPECT_NE(out.find(std::string("'") + t.title + "'"), std::string::npos) << t.url << "\n" << out;
    }
}

TEST_F(RecordCgi, TagViewerCollections) {
    Page("Tags39", "'set $v = $Command.Record.GetRecordTagViewers $V\n[$v.count]\n");
    EXPECT_EQ(Shown(Get("page=Tags39&V=ALL&" + Lib())), "8") << "every field of Items";
    EXPECT_EQ(Shown(Get("page=Tags39&V=all&" + Lib())), "8");
    EXPECT_EQ(Shown(Get("page=Tags39&V=77&" + Lib())), "") << "a view the library lacks";
    // A view's columns: its record-info columns first; a category view leaves its field out.
    Page("Tags39", "'set $v = $Command.Record.GetRecordTagViewers $V\n[$v.count]\n");
    EXPECT_EQ(Shown(Get("page=Tags39&V=" + std::to_string(w.list) + "&" + Lib())), "4");
    Page("Viewers39", "'set $v = $Command.Record.GetRecordViewers $V\n[$v.count]\n");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=all&" + Lib())), "");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=77&" + Lib())), "");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=" + std::to_string(w.list) + "&" + Lib())), "4");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=" + std::to_string(w.category) + "&" + Lib())), "3");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=" + std::to_string(w.noCategory) + "&" + Lib())), "error 13755");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=" + std::to_string(w.textCategory) + "&" + Lib())), "error 13756");
}

// ---- The record form's draft

class RecordDraftCgi : public RecordCgi {
protected:
    void SetUp() override {
        RecordCgi::SetUp();
        // MakeDraft with none, one or two script arguments; the draft is kept in the guests'
        // store, and a later request of the same key shows it.
        Page("Draft0", "'$x = $Command.Record.MakeDraft\n");
        Page("Draft1", "'$x = $Command.Record.MakeDraft $A1\n");
        Page("Draft2", "'$x = $Command.Record.MakeDraft $A1 $A2\n");
        Page("Show39",
             "'set $d = $Command.GetDraft\n'set $r = $d.Record\n'$f1 = $F1\n'$f2 = $F2\n'$f3 = $F3\n[$r.$f1|$r.$f2|$r.$f3]\n");
        // A key of the current slot (using it never purges it), made for this guest's session as
        // the record form makes it: a draft's files are its maker's only.
        Page("NewKey", "'$k = $Command.CreateSession\n[$k]\n");
        guest = NewBrowser();
        const e2e::Result made = Request(guest, "GET", "page=NewKey");
        key = Shown(made);
        ASSERT_EQ(key.substr(0, 1), std::to_string(std::time(nullptr) / 3600 % 24 % 3 + 1)) << made.out;
        ASSERT_FALSE(guest.cookie.empty());
    }
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // MakeDraft posted with the script arguments and form fields, then the draft's values of the
    // fields shown ("F1", "F2", "F3"); the error when the post fails.
    std::string Draft(const Fields& scriptArgs, const Fields& form, const std::vector<int32_t>& shown,
                      const std::vector<std::tuple<std::string, std::string, std::string>>& files = {}) {
        Fields fields = {{"page", "Draft" + std::to_string(scriptArgs.size())}, {"rw", "pr"},
                         {"DID", std::to_string(w.items)}, {"SSID", key}, {"CSRFTicket", guest.ticket}};
        fields.insert(fields.end(), scriptArgs.begin(), scriptArgs.end());
        fields.insert(fields.end(), form.begin(), form.end());
        e2e::Result r = Post(fields, files, guest.cookie);
        if (r.out.find("<p class=\"code\">") != std::string::npos) return Shown(r);
        std::string query = "page=Show39&SSID=" + key;
        for (size_t i = 0; i < shown.size(); ++i) query += "&F" + std::to_string(i + 1) + "=" + std::to_string(shown[i]);
        return Shown(Get(query));
    }
    static std::pair<std::string, std::string> Arg(const char* name, int32_t value) { return {name, std::to_string(value)}; }
    static std::pair<std::string, std::string> Arg(int32_t fid, const std::string& value, const char* suffix = "") {
        return {std::to_string(fid) + suffix, value};
    }
    // The files below the draft folder of the key.
    std::vector<std::string> DraftFiles() {
        std::vector<std::string> names;
        const path folder = dir.Root() / "tva/file/DB/File";
        if (!e2e::fs::exists(folder)) return names;
        for (const auto& entry : e2e::fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) names.push_back(entry.path().parent_path().filename().string() + "/" +
                                                         entry.path().filename().string());
        return names;
    }
    std::string key;
    Browser guest;
};

TEST_F(RecordDraftCgi, LookupsFromTheRelatedRecord) {
    const std::vector<int32_t> shown = {w.title, w.note, w.maker};
    // No relation: every field from the form.
    EXPECT_EQ(Draft({}, {Arg(w.title, "t"), Arg(w.note, "typed note"), Arg(w.maker, "M2")}, shown), "t|typed note|M2");
    // The relation with a related record by number: the look-ups come from it, the rest from the form.
    EXPECT_EQ(Draft({Arg("A1", w.byCode), Arg("A2", 1)}, {Arg(w.title, "t"), Arg(w.note, "typed note"), Arg(w.maker, "M2")},
                    shown),
              "t|first maker|M2");
    // Without a record number the key field's input finds it.
    EXPECT_EQ(Draft({Arg("A1", w.byCode)}, {Arg(w.maker, "M2")}, {w.note, w.site, w.maker}),
              "second maker|http://maker.example/|M2");
    // A related record that does not exist leaves the look-ups empty; an earlier draft's values are gone.
    EXPECT_EQ(Draft({Arg("A1", w.byCode), Arg("A2", 99)}, {Arg(w.note, "typed")}, {w.note, w.site, w.title}), "||");
    // An unknown relation.
    EXPECT_EQ(Draft({Arg("A1", 4242)}, {}, shown), "error 501");
}

TEST_F(RecordDraftCgi, TimeSpanKeyStaysWithin32Bits) {
    auto keyed = [&](const std::string& days, const std::string& hours) {
        return Draft({Arg("A1", w.bySpan)}, {Arg(w.span, days, "_Day"), Arg(w.span, hours, "_Hour")}, {w.span});
    };
    // The key field is a look-up here: the related record's span, or empty without one.
    EXPECT_EQ(keyed("1", "1"), "90000||");
    EXPECT_EQ(keyed("1", "2"), "||");
    // 24856 days are more seconds than a signed 32-bit total holds.
    EXPECT_EQ(keyed("24856", "0"), "error 13911");
    EXPECT_EQ(keyed("99999999999999999999", "0"), "error 13911");
    EXPECT_EQ(keyed("1x", "0"), "error 13911");
    // A negative unit adds nothing.
    EXPECT_EQ(Draft({Arg("A1", w.bySpan)}, {Arg(w.span, "-5", "_Day"), Arg(w.span, "1", "_Minute")}, {w.span}), "60||");
}

TEST_F(RecordDraftCgi, FilesKeptUploadedOrDeleted) {
    const std::string file = std::to_string(w.file);
    // An earlier upload kept by name; a name with "Delete" set ends up empty.
    EXPECT_EQ(Draft({}, {Arg(w.file, "old.txt", "_Name")}, {w.file}), "old.txt||");
    EXPECT_EQ(Draft({}, {Arg(w.file, "old.txt", "_Name"), Arg(w.file, "1", "_Delete")}, {w.file}), "||");
    EXPECT_TRUE(DraftFiles().empty());

    // An upload: written below the key's slot folder under the request's "DFKey" when the
    // request commits; MakeDraft twice in one request keeps the one key.
    Page("Draft0", "'$x = $Command.Record.MakeDraft\n'$x = $Command.Record.MakeDraft\n");
    EXPECT_EQ(Draft({}, {}, {w.file}, {{file, "report.bin", "bytes of the report"}}), "report.bin||");
    std::vector<std::string> files = DraftFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string made = files[0];
    ASSERT_EQ(made.rfind(key + ".files/", 0), 0u) << made;
    const std::string name = made.substr(key.size() + 7);
    const size_t dash = name.find('-');
    ASSERT_NE(dash, std::string::npos) << name;
    EXPECT_GT(dash, 0u);
    EXPECT_EQ(name.find_first_not_of("0123456789-"), std::string::npos) << name;
    EXPECT_EQ(name.substr(name.rfind('-')), "-" + file) << name;
    std::ifstream in(dir.Root() / "tva/file/DB/File" / std::to_string(key[0] - '0') / made, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "bytes of the report");

    // A "DFKey" of the shape made here is kept; any other is replaced, never joined into a path.
    Draft({}, {{"DFKey", "12-34"}}, {w.file}, {{file, "a.bin", "a"}});
    files = DraftFiles();
    EXPECT_NE(std::find(files.begin(), files.end(), key + ".files/12-34-" + file), files.end());
    Draft({}, {{"DFKey", "../../../x"}}, {w.file}, {{file, "b.bin", "b"}});
    EXPECT_EQ(DraftFiles().size(), 3u);
    // Without the session that made the key, another guest's upload is refused and writes nothing.
    const Browser kept = guest;
    guest = NewBrowser();
    EXPECT_EQ(Draft({}, {}, {w.file}, {{file, "c.bin", "c"}}), "error 101");
    guest = kept;
    EXPECT_EQ(DraftFiles().size(), 3u);
    for (const auto& entry : e2e::fs::recursive_directory_iterator(dir.Root()))
        EXPECT_NE(entry.path().filename().string(), "x-" + file) << entry.path();
}

}  // namespace
