// "Command"."Record" in `db` run as a CGI program over real store files: row sets, the edit
// lock, deletions, the small page utilities, condition matching, the record form's draft with
// relation look-ups and uploads, the replacement checks, lightbox links and tag viewers.
#include <fstream>

#include "model/fields.h"
#include "model/lookup.h"
#include "model/model_classes.h"
#include "model/records.h"
#include "objstore/odb_database.h"
#include "objstore/relation.h"
#include "tests/e2e/program_dir.h"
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
                     const std::vector<std::tuple<std::string, std::string, std::string>>& files = {}) {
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
        return e2e::Run(dir.Program(), {}, env, body);
    }
    // The text of a page between "[" and "]"; the error code header when there is one.
    static std::string Shown(const e2e::Result& r) {
        const size_t error = r.out.find("X-Torvik-Error: ");
        if (error != std::string::npos) return "error " + r.out.substr(error + 16, r.out.find_first_of("\r\n", error) - error - 16);
        const size_t open = r.out.find('['), close = r.out.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) return "<no result> " + r.out;
        return r.out.substr(open + 1, close - open - 1);
    }
    std::string Lib() const { return "DID=" + std::to_string(w.items); }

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
            if (relationId == &w.byCode) {
                LinkFieldToRelation(relation, *note);
                LinkFieldToRelation(relation, *site);
            }
            *relationId = static_cast<int32_t>(relation->GetID());
        }
        for (const char* title : {"alpha", "beta", "gamma"}) {
            HRecord* record = CreateRecordInDatabase(inner, 0);
            record->SetValue(w.title, Text(title));
        }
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
    "'$rs = $Command.Record.GetRowSet $DID $S $R 0 0 $T $G\n"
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
        {"&S=c&R=1", "3 2 1 "},
        {"&T=beta", "2 "},
        {"&T=", "1 2 3 "},
        {"&T=nothing", ""},
        {"&G=15", "1 2 3 "},
        {"&G=0", "1 2 3 "},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(Get("page=Rows39&" + Lib() + c.args)), c.numbers) << c.args;
}

TEST_F(RecordCgi, EditLockOfTwoSessions) {
    // The record of "RID" through a row set, then the lock operation, then who holds it.
    Page("Lock39",
         "'$rs = $Command.Record.GetRowSet $DID\n"
         "'for each $r in $rs\n'if $r.RNumber = $RID\n'$x = $Command.Record.$Op $r\n[$r.SSID]\n'endif\n'next\n");
    auto lock = [&](const char* op, const char* session) {
        return Shown(Get(std::string("page=Lock39&rw=in&RID=2&") + Lib() + "&Op=" + op + "&SSID=" + session));
    };
    EXPECT_EQ(lock("Lock", "one"), "one");
    EXPECT_EQ(lock("Lock", "two"), "one") << "a current lock stays";
    EXPECT_EQ(lock("Unlock", "two"), "one") << "only its holder unlocks";
    // Saving or deleting under another session's lock is refused.
    Page("Modify39", "'$x = $Command.Record.Modify\n[saved]\n");
    Page("Delete39", "'$x = $Command.Record.Delete\n[deleted]\n");
    EXPECT_EQ(Shown(Get("page=Modify39&rw=in&RID=2&SSID=two&" + Lib())), "error 13720");
    EXPECT_EQ(Shown(Get("page=Delete39&rw=in&RID=2&SSID=two&" + Lib())), "error 13720");
    EXPECT_EQ(Shown(Get("page=Modify39&rw=in&RID=2&SSID=one&" + Lib() + "&" + std::to_string(w.title) + "=beta2")),
              "saved");
    EXPECT_EQ(lock("Unlock", "one"), "") << "the save released the lock";
    // A record never locked cannot be saved; the forced unlock clears any holder's lock.
    EXPECT_EQ(Shown(Get("page=Modify39&rw=in&RID=3&SSID=one&" + Lib())), "error 13721");
    EXPECT_EQ(lock("Lock", "one"), "one");
    EXPECT_EQ(lock("ForcedUnlock", "two"), "");
    EXPECT_EQ(Shown(Get("page=Delete39&rw=in&RID=2&SSID=two&" + Lib())), "deleted");
    EXPECT_EQ(RecordCount(w.items), 2);
}

TEST_F(RecordCgi, AddPlainAndReused) {
    Page("Add39", "'$n = $Command.Record.Add\n[$n]\n");
    const std::string title = std::to_string(w.title), number = std::to_string(w.number);
    EXPECT_EQ(Shown(Get("page=Add39&rw=in&" + Lib() + "&" + title + "=delta&" + number + "=2.5")), "4");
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

    Page("Ext39", "[$Command.Record.GetFileNameExt $F]\n");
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
    Page("Exist39", "[$Command.Record.ExistFile $DID $F $R|$Command.Record.ExistFile $DID $F]\n");
    const std::string q = "page=Exist39&" + Lib() + "&F=" + std::to_string(w.file);
    EXPECT_EQ(Shown(Get(q + "&R=1")), "1|");
    EXPECT_EQ(Shown(Get(q + "&R=2")), "|") << "a folder is no file";
    EXPECT_EQ(Shown(Get(q + "&R=3")), "|");
}

TEST_F(RecordCgi, MatchConditionSources) {
    Page("Match39", "[$Command.Record.MatchCondition $R $Q $T $K]\n");
    auto match = [&](const std::string& args) { return Shown(Get("page=Match39&" + Lib() + args)); };
    EXPECT_EQ(match("&R=1"), "1") << "no condition at all";
    EXPECT_EQ(match("&R=9"), "error 13726");
    EXPECT_EQ(match("&R=2&T=beta"), "1");
    EXPECT_EQ(match("&R=1&T=beta"), "");
    EXPECT_EQ(match("&R=2&T=%22be%22%20ta"), "") << "every term must match";
    EXPECT_EQ(match("&R=2&T=be%20ta"), "1");
    EXPECT_EQ(match("&R=2&Q=7&T=beta"), "") << "a query the library lacks";
    EXPECT_EQ(match("&R=2&K=1nodraft"), "") << "a draft key without a draft file";
    EXPECT_EQ(match("&R=2&K=../x"), "") << "a draft key that could leave its folder";
}

TEST_F(RecordCgi, ReplacementChecks) {
    Page("Check39", "'$x = $Command.Record.CheckReplaceValue\n[ok]\n");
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
    for (const Case& c : cases) EXPECT_EQ(Shown(Get("page=Check39&" + Lib() + "&" + c.args)), c.shown) << c.args;
    // The bulk replacer itself is not here yet: a named error, never a silent nothing.
    Page("Replace39", "'$n = $Command.Record.Replace\n[$n]\n");
    EXPECT_EQ(Shown(Get("page=Replace39&" + Lib())), "error 901");
}

TEST_F(RecordCgi, LightboxTitlesAndLinkIds) {
    Page("Light39", "[$Command.Record.LightboxImage $U 3 4 1|$Command.Record.LightboxFile $T $U 5 6 1]\n");
    const std::string on = "&tva_js_load_Lightbox.js=1";
    EXPECT_EQ(Shown(Get("page=Light39&U=http://h/a/pic.jpg&T=t" + on)), "3_4|5_6");
    EXPECT_EQ(Shown(Get("page=Light39&U=http://h/a/pic.jpg&T=t")), "|") << "the lightbox off";
    // The script block carries the title the image link shows.
    Page("Script39", "'$x = $Command.Record.LightboxImage $U 1 2 0\n");
    struct {
        const char* url;
        const char* title;
    } titles[] = {{"http://h/a/pic.jpg%3Fx=1", "pic.jpg"},
                  {"http://h/a/", "http://h/a/"},
                  {"http://h/a/%3Fq", "?q"},
                  {"pic.png", "pic.png"}};
    for (const auto& t : titles) {
        const std::string out = Get(std::string("page=Script39&U=") + t.url + on).out;
        EXPECT_NE(out.find(std::string("'") + t.title + "'"), std::string::npos) << t.url << "\n" << out;
    }
}

TEST_F(RecordCgi, TagViewerCollections) {
    Page("Tags39", "'$v = $Command.Record.GetRecordTagViewers $V\n[$v.count]\n");
    EXPECT_EQ(Shown(Get("page=Tags39&V=ALL&" + Lib())), "8") << "every field of Items";
    EXPECT_EQ(Shown(Get("page=Tags39&V=all&" + Lib())), "8");
    EXPECT_EQ(Shown(Get("page=Tags39&V=77&" + Lib())), "") << "a view the library lacks";
    Page("Viewers39", "'$v = $Command.Record.GetRecordViewers $V\n[$v]\n");
    EXPECT_EQ(Shown(Get("page=Viewers39&V=all&" + Lib())), "");
}

// ---- The record form's draft

class RecordDraftCgi : public RecordCgi {
protected:
    // The draft's values of the fields named, "|"-separated, after MakeDraft with the
    // script arguments of "A" (none, one or two).
    void SetUp() override {
        RecordCgi::SetUp();
        Page("Draft39",
             "'if $A2\n'$x = $Command.Record.MakeDraft $A1 $A2\n'elseif $A1\n'$x = $Command.Record.MakeDraft $A1\n"
             "'else\n'$x = $Command.Record.MakeDraft\n'endif\n"
             "'$d = $Command.GetDraft\n'$r = $d.Record\n"
             "'$f1 = $F1\n'$f2 = $F2\n'$f3 = $F3\n"
             "[$r.$f1|$r.$f2|$r.$f3|$DFKey]\n");
    }
    std::vector<std::pair<std::string, std::string>> Form(std::vector<std::pair<std::string, std::string>> extra) {
        std::vector<std::pair<std::string, std::string>> fields = {{"page", "Draft39"}, {"rw", "pr"},
                                                                   {"DID", std::to_string(w.items)},
                                                                   {"SSID", "1draft39"}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        return fields;
    }
    static std::pair<std::string, std::string> Arg(const char* name, int32_t value) { return {name, std::to_string(value)}; }
    static std::pair<std::string, std::string> Arg(int32_t fid, const std::string& value, const char* suffix = "") {
        return {std::to_string(fid) + suffix, value};
    }
};

TEST_F(RecordDraftCgi, LookupsFromTheRelatedRecord) {
    // No relation: every field from the form.
    EXPECT_EQ(Shown(Post(Form({Arg("F1", w.title), Arg("F2", w.note), Arg("F3", w.maker), Arg(w.title, "t"),
                                Arg(w.note, "typed note"), Arg(w.maker, "M2")}))),
              "t|typed note|M2|");
    // The relation with a related record by number: the look-ups come from it, the rest from the form.
    EXPECT_EQ(Shown(Post(Form({Arg("A1", w.byCode), Arg("A2", 1), Arg("F1", w.title), Arg("F2", w.note),
                                Arg("F3", w.maker), Arg(w.title, "t"), Arg(w.note, "typed note"), Arg(w.maker, "M2")}))),
              "t|first maker|M2|");
    // Without a record number the key field's input finds it.
    EXPECT_EQ(Shown(Post(Form({Arg("A1", w.byCode), Arg("F1", w.note), Arg("F2", w.site), Arg("F3", w.maker),
                                Arg(w.maker, "M2")}))),
              "second maker|http://maker.example/|M2|");
    // A related record that does not exist leaves the look-ups empty.
    EXPECT_EQ(Shown(Post(Form({Arg("A1", w.byCode), Arg("A2", 99), Arg("F1", w.note), Arg("F2", w.site),
                                Arg("F3", w.title), Arg(w.note, "typed"), Arg(w.title, "kept")}))),
              "||kept|");
    // An unknown relation.
    EXPECT_EQ(Shown(Post(Form({Arg("A1", 4242)}))), "error 501");
}

TEST_F(RecordDraftCgi, TimeSpanKeyStaysWithin32Bits) {
    const std::string day = std::to_string(w.span);
    auto keyed = [&](const std::string& days, const std::string& hours) {
        return Shown(Post(Form({Arg("A1", w.bySpan), Arg("F1", w.span), Arg("F2", w.title), Arg("F3", w.title),
                                Arg(w.span, days, "_Day"), Arg(w.span, hours, "_Hour")})));
    };
    EXPECT_EQ(keyed("1", "1"), "90000|||");
    // 24856 days are more seconds than a signed 32-bit total holds.
    EXPECT_EQ(keyed("24856", "0"), "error 13911");
    EXPECT_EQ(keyed("99999999999999999999", "0"), "error 13911");
    EXPECT_EQ(keyed("1x", "0"), "error 13911");
    // A negative unit adds nothing.
    EXPECT_EQ(keyed("-5", "1"), "3600|||");
}

TEST_F(RecordDraftCgi, FilesKeptUploadedOrDeleted) {
    const std::string file = std::to_string(w.file);
    // An earlier upload kept by name; a name with "Delete" set ends up empty.
    EXPECT_EQ(Shown(Post(Form({Arg("F1", w.file), Arg("F2", w.title), Arg("F3", w.title), Arg(w.file, "old.txt", "_Name")}))),
              "old.txt|||");
    EXPECT_EQ(Shown(Post(Form({Arg("F1", w.file), Arg("F2", w.title), Arg("F3", w.title), Arg(w.file, "old.txt", "_Name"),
                               Arg(w.file, "1", "_Delete")}))),
              "|||");
    // An upload: written below the draft's slot folder under the request's one "DFKey" when
    // the request commits. MakeDraft twice in one request keeps the key.
    Page("Draft39", "'$x = $Command.Record.MakeDraft\n'$k = $DFKey\n'$x = $Command.Record.MakeDraft\n[$k|$DFKey]\n");
    e2e::Result r = Post(Form({}), {{file, "report.bin", "bytes of the report"}});
    const std::string keys = Shown(r);
    const size_t bar = keys.find('|');
    ASSERT_NE(bar, std::string::npos) << r.out;
    const std::string key = keys.substr(0, bar);
    EXPECT_EQ(keys.substr(bar + 1), key);
    ASSERT_EQ(key.find_first_not_of("0123456789-"), std::string::npos) << key;
    ASSERT_NE(key.find('-'), std::string::npos) << key;
    bool found = false;
    for (const auto& entry : e2e::fs::recursive_directory_iterator(dir.Root() / "tva/file/DB/File")) {
        if (entry.path().filename() != key + "-" + file) continue;
        EXPECT_EQ(entry.path().parent_path().filename(), "1draft39.files");
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "bytes of the report");
        found = true;
    }
    EXPECT_TRUE(found) << "the upload in the draft folder";

    // A "DFKey" of the right shape is kept; any other is replaced, never joined into a path.
    r = Post(Form({{"DFKey", "12-34"}}), {{file, "a.bin", "a"}});
    EXPECT_EQ(Shown(r), "12-34|12-34");
    r = Post(Form({{"DFKey", "../../../x"}}), {{file, "b.bin", "b"}});
    const std::string replaced = Shown(r);
    EXPECT_EQ(replaced.find('.'), std::string::npos) << replaced;
    EXPECT_EQ(replaced.find('/'), std::string::npos) << replaced;
    EXPECT_FALSE(e2e::fs::exists(dir.Root() / ("x-" + file)));
    for (const auto& entry : e2e::fs::recursive_directory_iterator(dir.Root()))
        EXPECT_EQ(entry.path().filename().string().find("x-"), std::string::npos) << entry.path();
}

}  // namespace
namespace {
TEST_F(RecordCgi, Debug) {
    Page("Dbg39", "'$rs = $Command.Record.GetRowSet $DID\n[$rs|$rs.count|$rs.Rows|$rs.DID|$DID]\n'for each $r in $rs\n($r.RNumber)\n'next\n'$x = $Command.Record.GetFileNameExt $DID\n{$x}\n");
    std::cerr << Get("page=Dbg39&" + Lib()).out << "\n";
}
}
