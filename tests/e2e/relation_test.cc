// "Relation" in `db` run as a CGI program over real stores: relations added, renamed and
// deleted by small templates and kept between requests, their refusals on the warning page,
// the related record through a field and through a relation, the relation of a pressed lookup
// button, and the lookup search drafts: a good key writes its file, hostile keys write nothing.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/e2e/program_dir.h"
#include "tests/e2e/stores.h"
#include "tests/pages/relation_libraries.h"

namespace {

using e2e::CgiEnv;
using e2e::ProgramDir;
using e2e::ReadAll;
namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root).string());
    return out;
}

// The two libraries laid out by the application's own model before `db` runs, with two
// customers and one order of the second.
class RelationCgi : public ::testing::Test, public HRelationLibraries {
protected:
    void SetUp() override {
        e2e::LayOutWithModel(dir.Root(), [&] {
            Make();
            oFlag = AddField(orders, FieldType::kBoolean);
            AddRecord(customers, cCode, TextValue("C1"));
            related = AddRecord(customers, cCode, TextValue("C2"));
            orderNumber = AddRecord(orders, oCust, TextValue("C2"));
        });
        Page("RelAdd", "'$r = $Command.Relation.Add\n[$r]\n");
        Page("RelModify", "'$r = $Command.Relation.Modify\n[$r]\n");
        Page("RelDelete", "'$r = $Command.Relation.Delete\n[deleted]\n");
        Page("RelCheckName", "'$r = $Command.Relation.CheckName $DID $Name\n[free]\n");
        Page("RelRecord", "'set $r = $Command.Relation.RelationRecord $DID $FID $RID\n[$r.RNumber]\n");
        Page("RelRecord2", "'set $r = $Command.Relation.RelationRecord2 $DID $RLID $RID\n[$r.RNumber]\n");
        // The record form posted by a lookup button "RL<id>": the relation it names, and the
        // record it finds for the record being edited.
        Page("RelSubmit", "'$n = $Command.Relation.SubmitLookup\n"
                          "'set $r = $Command.Relation.RelationRecord2 $DID $n $RID\n[$n|$r.RNumber]\n");
        // "new": a key made for the request's guest session first, as the search window makes it.
        Page("RelSearch", "'if $Key = \"new\"\n'$Key = $Command.CreateSession\n'endif\n"
                          "'$r = $Command.Relation.MakeSearchLookupDraft $Key $FID $Text\n[saved $Key]\n");
        // A POST answers with its redirect: the answer rides in the target.
        Page("RelEnable", "'$r = $Command.Relation.EnableAccess $RLID\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("RelAlive", "'$r = $Command.Relation.CheckAlive $RLID\n'$System.Redirect \"answer?r=[$r]\"\n");
        Page("RelSearch2", "'if $Key = \"new\"\n'$Key = $Command.CreateSession\n'endif\n"
                           "'$r = $Command.Relation.MakeSearchLookupDraft2 $Key $DID $RLID $RID\n[saved $Key]\n");
    }
    void Page(const std::string& name, const std::string& text) {
        std::ofstream(dir.Pages() + "/" + name + ".html", std::ios::binary) << text;
    }
    e2e::Result Get(const std::string& query) { return e2e::Run(dir.Program(), {}, CgiEnv("GET", query)); }
    // A guest's request that may open a session of its own (the draft keys it makes are noted there).
    e2e::Result GetWithSession(const std::string& query) {
        auto env = CgiEnv("GET", query);
        env.erase(e2e::kSessionless);
        env["HTTP_COOKIE"] = "first=1";
        return e2e::Run(dir.Program(), {}, env);
    }
    // The text between the page's brackets, or the error number its error page shows, as "E<n>".
    static std::string Answer(const e2e::Result& r) {
        const size_t open = r.out.find('['), close = r.out.find(']', open);
        if (open != std::string::npos && close != std::string::npos) return r.out.substr(open + 1, close - open - 1);
        const size_t code = r.out.find("class=\"code\"");
        const size_t end = r.out.find("</p>", code);
        if (code == std::string::npos || end == std::string::npos) return "?" + r.out;
        size_t begin = end;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(r.out[begin - 1]))) --begin;
        return "E" + r.out.substr(begin, end - begin);
    }
    // The relation form, posted as the relation pages post it: the libraries open for writing.
    std::string Form(const std::string& name, int32_t lookup, int32_t source, int32_t key = 0) {
        return "&rw=in&DID=" + std::to_string(orders) + "&Name=" + name + "&FID=" + std::to_string(key ? key : oCust) +
               "&RDID=" + std::to_string(customers) + "&RFID=" + std::to_string(cCode) + "&ShowLinkRL=1&Count=1" +
               "&lfid1=" + std::to_string(lookup) + "&rlfid1=" + std::to_string(source);
    }
    std::string Did() const { return "&DID=" + std::to_string(orders); }

    ProgramDir dir;
    int32_t oFlag = 0, related = 0, orderNumber = 0;
};

TEST_F(RelationCgi, AddRenameDeleteKeptBetweenRequests) {
    auto r = Get("page=RelAdd" + Form("Customer", oName, cName));
    const std::string id = Answer(r);
    ASSERT_FALSE(id.empty() || id[0] == 'E' || id[0] == '?') << r.out;
    const std::string rid = "&RID=" + std::to_string(orderNumber), found = std::to_string(related);

    EXPECT_EQ(Answer(Get("page=RelCheckName&Name=Customer" + Did())), "E13830");
    EXPECT_EQ(Answer(Get("page=RelCheckName&Name=Supplier" + Did())), "free");
    EXPECT_EQ(Answer(Get("page=RelAdd" + Form("Customer", oName, cName))), "E13830");
    EXPECT_EQ(Answer(Get("page=RelAdd" + Form("Flags", oFlag, cName))), "E13832");
    EXPECT_EQ(Answer(Get("page=RelAdd" + Form("Gone", oName, 9999))), "E13833");
    EXPECT_EQ(Answer(Get("page=RelAdd" + Form("Keys", oName, cName, oFlag))), "E13831");

    // The lookup field finds the related record, and so does the relation.
    EXPECT_EQ(Answer(Get("page=RelRecord&FID=" + std::to_string(oName) + Did() + rid)), found);
    EXPECT_EQ(Answer(Get("page=RelRecord2&RLID=" + id + Did() + rid)), found);
    EXPECT_EQ(Answer(Get("page=RelRecord&FID=" + std::to_string(oFlag) + Did() + rid)), "") << "no lookup field";

    r = Get("page=RelModify" + Form("Client", oName, cName) + "&RLID=" + id);
    EXPECT_EQ(Answer(r), id) << r.out;
    EXPECT_EQ(Answer(Get("page=RelCheckName&Name=Customer" + Did())), "free");
    EXPECT_EQ(Answer(Get("page=RelCheckName&Name=Client" + Did())), "E13830");
    EXPECT_EQ(Answer(Get("page=RelModify" + Form("Client", oName, cName) + "&RLID=9999")), "E501");

    EXPECT_EQ(Answer(Get("page=RelDelete&rw=in&RLID=" + id + Did())), "deleted");
    EXPECT_EQ(Answer(Get("page=RelCheckName&Name=Client" + Did())), "free");
    EXPECT_EQ(Answer(Get("page=RelRecord2&RLID=" + id + Did() + rid)), "");
    EXPECT_EQ(Answer(Get("page=RelRecord&FID=" + std::to_string(oName) + Did() + rid)), "") << "unlinked";
}

TEST_F(RelationCgi, ALookupButtonNamesItsRelation) {
    const std::string id = Answer(Get("page=RelAdd" + Form("Customer", oName, cName)));
    const std::string rid = "&RID=" + std::to_string(orderNumber);
    EXPECT_EQ(Answer(Get("page=RelSubmit" + Did() + rid + "&RL" + id + "=Customer")),
              id + "|" + std::to_string(related));
    EXPECT_EQ(Answer(Get("page=RelSubmit" + Did() + rid)), "0|") << "no button pressed";
    EXPECT_EQ(Answer(Get("page=RelSubmit" + Did() + rid + "&RL9999=x")), "0|") << "another relation's name";
}

TEST_F(RelationCgi, SearchLookupDraftsWriteUnderTheirKeyAndRefuseHostileKeys) {
    const std::string id = Answer(Get("page=RelAdd" + Form("Customer", oName, cName)));
    const std::string rid = "&RID=" + std::to_string(orderNumber);
    auto savedKey = [](const std::string& answer) {
        EXPECT_EQ(answer.rfind("saved ", 0), 0u) << answer;
        return answer.size() > 6 ? answer.substr(6) : std::string("none");
    };
    auto draftFile = [&](const std::string& key) { return dir.Root() / "tva/file/DB/File" / key.substr(0, 1) / key; };
    const std::string first =
        savedKey(Answer(GetWithSession("page=RelSearch&Key=new&FID=" + std::to_string(oName) + "&Text=Sato" + Did())));
    EXPECT_EQ(ReadAll(draftFile(first)), "0\n\n" + std::to_string(oName) + "\nSato\nCO\n0\n\n");
    const std::string second = savedKey(Answer(GetWithSession("page=RelSearch2&Key=new&RLID=" + id + Did() + rid)));
    EXPECT_EQ(ReadAll(draftFile(second)), "0\n\n" + std::to_string(cCode) + "\nC2\nCO\n0\n\n");
    // A key made in another guest's session is his: refused, his draft left as it is.
    EXPECT_EQ(Answer(Get("page=RelSearch&Key=" + first + "&FID=" + std::to_string(oName) + "&Text=x" + Did())), "E501");
    EXPECT_EQ(ReadAll(draftFile(first)), "0\n\n" + std::to_string(oName) + "\nSato\nCO\n0\n\n");

    const std::set<std::string> before = FilesBelow(dir.Root());
    for (const std::string key : {"", "..%2F..%2F..%2F..%2F..%2F..%2Ftva%2Fevil", "1-..%2F..%2Fevil",
                                  "1-a%5C..%5Cevil", "abc", "1-a.b", "1%20a"}) {
        auto r = Get("page=RelSearch&Key=" + key + "&FID=" + std::to_string(oName) + "&Text=x" + Did());
        EXPECT_EQ(Answer(r), "E501") << key;
        r = Get("page=RelSearch2&Key=" + key + "&RLID=" + id + Did() + rid);
        EXPECT_EQ(Answer(r), "E501") << key;
    }
    std::set<std::string> after = FilesBelow(dir.Root());
    // A request may leave its session and log files; no draft file appears.
    for (const std::string& file : after)
        if (!before.contains(file)) {
            EXPECT_EQ(file.find("tva/file"), std::string::npos) << file;
        }
    EXPECT_FALSE(fs::exists(dir.Root().parent_path() / "tva/evil"));
}

// Whether a relation may be used, or still works, only reads the library: a POST (whose stores
// open for writing by default) still answers while another process reads the library.
TEST_F(RelationCgi, UsableRelationIsAskedWithTheLibraryOnlyRead) {
    const std::string id = Answer(Get("page=RelAdd" + Form("Customer", oName, cName)));
    const std::string store = (dir.Root() / ("tva/data/db/" + std::to_string(orders) + ".qel")).string();
    ASSERT_TRUE(fs::exists(store));
    // The reader's hold: the shared lock that a read open takes.
    const int reader = ::open(store.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    for (const char* page : {"RelEnable", "RelAlive"}) {
        const std::string body = std::string("page=") + page + "&DID=" + std::to_string(orders) + "&RLID=" + id;
        auto env = CgiEnv("POST", "");
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        env["CONTENT_LENGTH"] = std::to_string(body.size());
        const e2e::Result r = e2e::Run(dir.Program(), {}, env, body);
        EXPECT_NE(r.out.find("answer?r=[1]\r\n"), std::string::npos) << page << "\n" << r.out;
        EXPECT_EQ(r.out.find("X-Torvik-Error"), std::string::npos) << page << "\n" << r.out;
    }
    ::close(reader);
}

}  // namespace
