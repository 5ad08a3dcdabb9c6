// "RecordCopy" in `db` run as a CGI program over real stores (tests/e2e/record_copy_world.h):
// every refusal of a definition or a run leaves the stores and the attachments as they were;
// the field types a pair may join; a run cut into steps by its page of 1000 records and by its
// tenth attachment, resuming where the last step stopped; what a copied record holds (values,
// attachments equal to the source's, its stamps, an unpaired Numbering numbered in copy order
// and an unpaired Text left empty); one notification when the run ends; and which selection
// a step runs over.

#include "model/field_types.h"
#include "model/time_kinds.h"
#include "query/calculators.h"
#include "records/record_copier.h"
#include "tests/e2e/record_copy_types.h"
#include "tests/e2e/record_copy_world.h"

namespace {

using e2e::CopiedRecord;
using e2e::RecordCopyWorld;

class RecordCopyCgi : public RecordCopyWorld {
protected:
    void SetUp() override {
        RecordCopyWorld::SetUp();
        MailCopyNotifications();
    }
};

TEST_F(RecordCopyCgi, RefusalsChangeNothing) {
    const int32_t usual = AddUsual();
    ASSERT_GT(usual, 0);
    ASSERT_GT(AddUsual("Other"), 0);
    const std::string list = Ask("page=RcList" + Num("DID", src));
    const std::string key = std::to_string(GetDraftSlotOfTime(std::time(nullptr)));
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* why;
        Asked asked;
        const char* code;
    };
    const std::string modify = "page=RcModify" + Num("RCID", usual) + "&";
    const std::string exec = "page=RcExec&rw=in" + Num("DID", src) + Num("RCID", usual);
    const std::vector<Case> cases = {
        {"a blank name", {"page=RcAdd&" + Form("%20%20", dst, UsualPairs()), "boss", true}, "E10204"},
        {"a name taken (blanks trimmed)", {"page=RcAdd&" + Form("%20Usual%20", dst, UsualPairs()), "boss", true}, "E13941"},
        {"a destination not his to edit", {"page=RcAdd&" + Form("Mine", dst, UsualPairs()), "ann"}, "E13947"},
        {"a destination in a folder he may not read", {"page=RcAdd&" + Form("Mine", hidden, {}), "ann"}, "E13790"},
        {"the source itself as destination", {"page=RcAdd&" + Form("Self", src, {{title, code}}), "boss"}, "E101"},
        {"a destination that does not exist", {"page=RcAdd&" + Form("Gone", 9999, UsualPairs()), "boss"}, "E13947"},
        {"a Number into a Date", {"page=RcAdd&" + Form("Bad", dst, Pairs{{title, dTitle}, {amount, dDay}}), "boss"}, "E13940"},
        {"a source field twice", {"page=RcAdd&" + Form("Twice", dst, Pairs{{title, dTitle}, {title, dNote}}), "boss"}, "E13943"},
        {"a destination field twice", {"page=RcAdd&" + Form("Twice", dst, Pairs{{title, dTitle}, {code, dTitle}}), "boss"}, "E13943"},
        {"rows without both fields", {"page=RcAdd&" + Form("None", dst, Pairs{{title, 0}, {0, dTitle}}), "boss"}, "E13942"},
        {"no rows", {"page=RcAdd&" + Form("None", dst, {}), "boss"}, "E13942"},
        {"a source field that does not exist", {"page=RcAdd&" + Form("Gone", dst, Pairs{{9999, dTitle}}), "boss"}, "E501"},
        {"a destination field that does not exist", {"page=RcAdd&" + Form("Gone", dst, Pairs{{title, 9999}}), "boss"}, "E501"},
        {"modify: another definition's name", {modify + Form("Other", dst, UsualPairs()), "boss"}, "E13941"},
        {"modify: no pair left", {modify + Form("Usual", dst, {}), "boss"}, "E13942"},
        {"modify: the source as destination", {modify + Form("Usual", src, {{title, code}}), "boss"}, "E101"},
        {"modify: a definition that is not there", {"page=RcModify&RCID=9999&" + Form("X", dst, UsualPairs()), "boss"}, "E501"},
        {"copy: a definition that is not there", {"page=RcCopy&rw=in&RCID=9999" + Num("DID", src), "boss"}, "E501"},
        {"delete: a definition that is not there", {"page=RcDelete&rw=in&RCID=9999" + Num("DID", src), "boss"}, "E501"},
        {"delete: a library without definitions", {"page=RcDelete&rw=in" + Num("RCID", usual) + Num("DID", dst), "boss"}, "E501"},
        {"run: a definition that is not there", {"page=RcExec&rw=in&RCID=9999" + Num("DID", src), "boss"}, "E501"},
        {"run: a library without definitions", {"page=RcExec&rw=in" + Num("RCID", usual) + Num("DID", dst), "boss"}, "E501"},
        {"run: a query that is not there", {exec + "&QID=9999", "boss"}, "E501"},
        {"run: by a user who may not edit the destination", {exec, "ann"}, "E13876"},
        {"run: by a guest", {exec, ""}, "E13876"},
        {"run: a draft key that names no file", {exec + "&SSID=abc", "boss"}, "E101"},
        {"run: a draft key climbing out", {exec + "&SSID=" + key + "-..%2F..%2Fevil", "boss"}, "E101"},
        {"run: a draft key with a backslash", {exec + "&SSID=" + key + "-a%5C..%5Cevil", "boss"}, "E101"},
        {"run: a draft key with a dot", {exec + "&SSID=" + key + "-a.b", "boss"}, "E101"},
        {"run: a draft key of slot 0", {exec + "&SSID=0-77", "boss"}, "E101"},
    };
    std::vector<Asked> asks;
    for (const Case& c : cases) asks.push_back(c.asked);
    const auto before = Snapshot();
    const std::vector<std::string> answers = AskAll(asks);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].code) << cases[i].why;
    EXPECT_TRUE(Snapshot() == before) << "the stores or attachments changed";
    EXPECT_EQ(Ask("page=RcList" + Num("DID", src)), list);
    EXPECT_EQ(DstRecords().size(), static_cast<size_t>(kOldRecords));
    EXPECT_EQ(CopyNotifications(), 0);
}

// Definitions that were valid when stored but no longer are, as an older program or a later
// change of the libraries could leave them: each run is refused before it copies anything, in
// the order the checks are made, and the list shows them as not enabled or not alive.
TEST_F(RecordCopyCgi, BrokenDefinitionsAreRefusedBeforeTheRun) {
    struct Case {
        const char* why;
        std::function<void(HObject* copier, HObject* firstPair)> change;
        const char* code;
        const char* shown;  // "EnableCopy/CheckAlive"
        int32_t id = 0;
    };
    std::vector<Case> cases = {
        {"a destination that is the source itself", [&](HObject* c, HObject*) { c->SetProperty("DID", LongValue(src)); },
         "E101", "/1"},
        {"a source field that is gone", [&](HObject*, HObject* p) { p->SetProperty("SrcFID", LongValue(9999)); }, "E13945",
         "/"},
        {"a destination field that is gone", [&](HObject*, HObject* p) { p->SetProperty("DestFID", LongValue(9999)); },
         "E13946", "/"},
        // A text into a Date: both fields there and writable, the types not compatible.
        {"a pair whose types no longer fit", [&](HObject*, HObject* p) { p->SetProperty("DestFID", LongValue(dDay)); },
         "E13940", "1/1"},
        {"a destination library that cannot be opened", [](HObject*, HObject*) {}, "E13944", "/"},
    };
    e2e::WithModel(dir.Root(), true, [&] {
        for (Case& c : cases) {
            HDBRecordCopier* copier = GetOrCreateRecordCopiers(Inner(src))->NewRecordCopier();
            copier->SetNameText(c.why);
            copier->SetProperty("DID", LongValue(dst));
            for (const auto& [from, to] : UsualPairs()) copier->AddFieldPair(from, to);
            c.change(copier, AsCollection(copier->GetObject("FIDs"))->GetHead());
            c.id = static_cast<int32_t>(copier->GetID());
        }
    });
    auto shown = [&](const std::string& list, const Case& c) {
        const size_t at = list.find(std::string(c.why) + "/");
        if (at == std::string::npos) return std::string("not listed");
        // "name/DID/enabled/alive:"
        const std::vector<std::string> parts = Split(list.substr(at, list.find(':', at) - at), '/');
        return parts.size() == 4 ? parts[2] + "/" + parts[3] : list;
    };
    const auto before = Snapshot();
    std::string list = Ask("page=RcList" + Num("DID", src));
    for (const Case& c : cases) {
        if (&c == &cases.back()) {
            std::filesystem::remove(dir.Root() / "tva/data/db" / (std::to_string(dst) + ".qel"));
            list = Ask("page=RcList" + Num("DID", src));
        }
        EXPECT_EQ(Step(c.id), c.code) << c.why;
        EXPECT_EQ(shown(list, c), c.shown) << c.why;
    }
    auto after = Snapshot();
    after[(dir.Root() / "tva/data/db" / (std::to_string(dst) + ".qel")).string()] =
        before.at((dir.Root() / "tva/data/db" / (std::to_string(dst) + ".qel")).string());
    EXPECT_TRUE(after == before) << "the stores or attachments changed";
    EXPECT_EQ(CopyNotifications(), 0);
}

// Twelve records, each with an attachment: the tenth file ends the first step, the second
// resumes at the eleventh record and finishes; one notification, after the last step.
TEST_F(RecordCopyCgi, TenthAttachmentEndsAStepAndTheNextResumes) {
    const int32_t definition = AddUsual();
    const time_t before = std::time(nullptr);
    const std::string first = Step(definition);
    // Codes 40 and 80 are no numbers: left empty and counted.
    EXPECT_EQ(first, "1|10|11|" + std::to_string(sourceIds[11]) + "|2");
    EXPECT_EQ(CopyNotifications(), 0);
    const std::string second = Step(definition, "&Count=10&Head=11&HID=" + std::to_string(sourceIds[11]) + "&Dropped=2");
    const time_t after = std::time(nullptr);
    EXPECT_EQ(second, "|12|11|" + std::to_string(sourceIds[11]) + "|3") << "a finished step sets only the counts";
    EXPECT_EQ(CopyNotifications(), 1);

    const std::vector<CopiedRecord> records = DstRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(kOldRecords + kSourceRecords));
    for (int n = 1; n <= kSourceRecords; ++n) {
        const CopiedRecord& r = records[kOldRecords + n - 1];
        SCOPED_TRACE("source record " + std::to_string(n));
        EXPECT_EQ(r.number, kOldRecords + n) << "the next numbers of the destination, in copy order";
        EXPECT_EQ(r.title, TitleOf(n));
        EXPECT_EQ(r.amount.empty(), CodeOf(n) == "12abc") << r.amount;
        if (!r.amount.empty()) {
            EXPECT_EQ(std::stod(r.amount), n * 10);
        }
        EXPECT_FALSE(r.day.empty());
        EXPECT_EQ(r.doc, DocOf(n));
        EXPECT_EQ(e2e::ReadAll(AttachmentPath(dst, dDoc, r.number)), BytesOf(n)) << "the attachment equals the source's";
        EXPECT_EQ(r.note, "") << "an unpaired Text stays empty despite its default";
        EXPECT_EQ(r.seq, std::to_string(n)) << "an unpaired Numbering numbers the copies in copy order";
        EXPECT_EQ(r.uid, n % 2 ? ann : boss) << "the source's creator";
        EXPECT_EQ(r.creater, n % 2 ? "ann" : "boss");
        EXPECT_EQ(r.mid, boss) << "the user who ran the copy";
        EXPECT_EQ(r.modifier, "boss");
        EXPECT_GE(r.ctime, before) << "the time of the request";
        EXPECT_LE(r.ctime, after);
    }
    // The source is unchanged and the destination's own records too.
    EXPECT_EQ(records[0].title, "old 1");
    EXPECT_EQ(records[1].title, "old 2");
    for (int n = 1; n <= kSourceRecords; ++n) EXPECT_EQ(e2e::ReadAll(AttachmentPath(src, doc, n)), BytesOf(n));
}

// 2500 records without attachments: two steps end with their page of 1000 records, the third
// finishes; one notification with the run.
TEST_F(RecordCopyCgi, ThreeStepsOf1000Records) {
    constexpr int kMany = 2500;
    int32_t many = 0, name = 0;
    std::vector<int32_t> ids(kMany + 1);
    e2e::WithModel(dir.Root(), true, [&] {
        many = MakeLibrary("Many");
        GetOrCreateAccessChild(GetDatabaseEntry(many), "EditAccess")->SetEntry(LongValue(boss), kRightsFull);
        name = AddField(many, FieldType::kString);
        for (int n = 1; n <= kMany; ++n) {
            HRecord* record = CreateRecordInDatabase(Inner(many), 0);
            record->SetValue(name, TextValue(("m" + std::to_string(n)).c_str()));
            ids[n] = static_cast<int32_t>(record->GetID());
        }
    });
    const std::string made = Ask("page=RcAdd&rw=in" + Num("DID", many) + "&Name=All" + Num("DestDID", dst) +
                                 "&CC=1" + Num("SrcFID1", name) + Num("DestFID1", dTitle));
    ASSERT_FALSE(made.empty() || made[0] == 'E') << made;
    std::string carried;
    std::vector<std::string> answers;
    for (int i = 0; i < 4; ++i) {
        answers.push_back(Ask("page=RcExec&rw=in" + Num("DID", many) + "&RCID=" + made + carried));
        const std::vector<std::string> parts = Split(answers.back());
        if (parts.size() != 5 || parts[0].empty()) break;
        carried = "&Count=" + parts[1] + "&Head=" + parts[2] + "&HID=" + parts[3];
    }
    ASSERT_EQ(answers.size(), 3u) << answers.back();
    EXPECT_EQ(answers[0], "1|1000|1001|" + std::to_string(ids[1001]) + "|0");
    EXPECT_EQ(answers[1], "1|2000|2001|" + std::to_string(ids[2001]) + "|0");
    EXPECT_EQ(answers[2], "|2500|2001|" + std::to_string(ids[2001]) + "|0");
    EXPECT_EQ(CopyNotifications(), 1);
    const std::vector<CopiedRecord> records = DstRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(kOldRecords + kMany));
    for (int n = 1; n <= kMany; ++n) ASSERT_EQ(records[kOldRecords + n - 1].title, "m" + std::to_string(n)) << n;
}

// The text before the draft before the query; a query number given as a text is ignored.
TEST_F(RecordCopyCgi, SelectionTextThenDraftThenQuery) {
    const int32_t definition = AddUsual();
    const std::string draft = Draft(title, "beta");
    const std::string q = "&QID=" + std::to_string(query);
    struct Case {
        const char* why;
        std::string args;
        const char* page;
        std::vector<std::string> titles;  // of the records copied by the first step
        bool more;
    };
    const std::vector<std::string> firstTen = {"alpha", "beta",  "beta",  "gamma", "gamma",
                                               "gamma", "delta", "delta", "delta", "delta"};
    const std::vector<Case> cases = {
        {"the text", "&Text=alpha", "RcExec", {"alpha"}, false},
        {"the text before the draft and the query", "&Text=alpha&SSID=" + draft + q, "RcExec", {"alpha"}, false},
        {"the draft", "&SSID=" + draft, "RcExec", {"beta", "beta"}, false},
        {"the draft before the query", "&SSID=" + draft + q, "RcExec", {"beta", "beta"}, false},
        {"the query", q, "RcExec", {"gamma", "gamma", "gamma"}, false},
        {"no selection: every record", "", "RcExec", firstTen, true},
        {"a query number that is no number", "&QID=abc", "RcExec", firstTen, true},
        {"a query number given as a text", q, "RcExecText", firstTen, true},
        {"a query number given as a text, and the text", q + "&Text=alpha", "RcExecText", {"alpha"}, false},
    };
    for (const Case& c : cases) {
        const size_t known = DstRecords().size();
        const std::vector<std::string> parts = Split(Step(definition, c.args, "boss", c.page));
        ASSERT_EQ(parts.size(), 5u) << c.why;
        EXPECT_EQ(!parts[0].empty(), c.more) << c.why;
        EXPECT_EQ(parts[1], std::to_string(c.titles.size())) << c.why;
        std::vector<std::string> copied;
        const std::vector<CopiedRecord> records = DstRecords();
        for (size_t i = known; i < records.size(); ++i) copied.push_back(records[i].title);
        EXPECT_EQ(copied, c.titles) << c.why;
    }
}

}  // namespace

namespace {

class RecordCopyTypeTable : public e2e::RecordCopyTypes {};

// Every allowed pair is stored; a sample of refused ones (the types that are never a destination,
// the narrow rows, a TimeCalc by its result kind) raises 13940. The slow suite asks every refused
// pair.
TEST_F(RecordCopyTypeTable, AllowedPairsStoredOthersRefused) {
    ExpectAllowedPairsStored();
    ExpectRefusedPairs(false);
}

}  // namespace
