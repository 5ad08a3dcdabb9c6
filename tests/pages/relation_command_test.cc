// "Relation" through templates: relations added, changed and deleted with their lookup rows,
// the type questions, the related record of a record, the relation form's draft, the lookup
// search drafts (golden bytes, and hostile keys that must write nothing), and the relation a
// lookup button submitted.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/relations.h"
#include "tests/pages/page_fixture.h"
#include "tests/pages/relation_libraries.h"

namespace {

namespace fs = std::filesystem;
using pagetest::Arguments;
using T = FieldType;

// "Orders" (this library) related to "Customers" by a customer code; Orders has fields to look
// up the customer's name and day, and keys of other types for the search drafts.
class RelationCommandTest : public pagetest::PageTest, public HRelationLibraries {
protected:
    // The libraries store has to be open for writing before Make creates the two libraries, and
    // the extra fields come after Make because they are added by the library numbers it sets.
    void SetUp() override {
        PageTest::SetUp();
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        Make();
        cDay = AddField(customers, T::kDate);
        cMemo = AddField(customers, T::kText);
        cNumbering = AddField(customers, T::kNumbering);
        HDBField* numbering = GetFieldById(Inner(customers), cNumbering);
        // With these affixes a key value such as "No.17-A" stands for the number 17, which the
        // search draft test relies on.
        numbering->SetProperty("Prefix", "No.");
        numbering->SetProperty("Suffix", "-A");
        oDay = AddField(orders, T::kDate);
        oFlag = AddField(orders, T::kBoolean);
        oText = AddField(orders, T::kText);
    }
    // The relation form of Orders to Customers by code, with the lookup rows given.
    Arguments Form(const char* name, std::vector<std::pair<HValue, HValue>> rows, Arguments more = {}) {
        // These are the settings of a form that should be accepted: both key fields are strings,
        // so a test that wants a refusal changes one setting through more or passes a faulty row.
        Arguments args = {{"DID", LongValue(orders)},   {"Name", TextValue(name)},   {"FID", LongValue(oCust)},
                          {"RDID", LongValue(customers)}, {"RFID", LongValue(cCode)}, {"SearchLookup", LongValue(0)},
                          {"ShowLinkRL", LongValue(1)},  {"ShowLinkFL", LongValue(0)},
                          {"Count", LongValue(static_cast<int32_t>(rows.size()))}};
        // Rows are numbered from 1, and Count tells how many there are. In each, lfid is the field
        // of Orders that shows the value and rlfid the field of Customers it comes from; two rows
        // give lfid1, rlfid1, lfid2 and rlfid2.
        for (size_t i = 0; i < rows.size(); ++i) {
            args.push_back({"lfid" + std::to_string(i + 1), rows[i].first});
            args.push_back({"rlfid" + std::to_string(i + 1), rows[i].second});
        }
        // A setting given in more stands in for the form's own.
        for (auto& [name, value] : more) {
            // A name already in the form is overwritten in place, so the argument is never given
            // twice. A new name, such as "RLID" or "SSID", goes to the end, and the draft test
            // counts on that when it pops the last argument.
            auto same = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
            if (same != args.end()) same->second = value;
            else args.push_back({name, value});
        }
        return args;
    }
    // The answer is printed between brackets, so a relation's id comes back as "[5]" and an empty
    // answer as "[]". Tests that need the id start std::stoi after the bracket, and it stops at
    // the closing one. A refusal is seen in the result's error.
    pagetest::PageResult Method(const std::string& call, const Arguments& args = {}) {
        return Run("'$r = $Command.Relation." + call + "\n[$r]", args);
    }
    // The lookup relation's id of a field, 0 when it is no lookup field; and its source id.
    int32_t LookupOf(int32_t fid) {
        // The field must exist in Orders, as it is used without a check; a test that gets 0 here
        // therefore also shows that the field itself is still there.
        HObject* relation = GetFieldById(Inner(orders), fid)->GetLookupRelation();
        return relation == nullptr ? 0 : static_cast<int32_t>(relation->GetID());
    }
    std::string SourceOf(int32_t fid) { return GetFieldById(Inner(orders), fid)->GetProperty("RFID").AsString(); }
    // Every file below the program folder, relative to it.
    std::vector<std::string> Files() {
        // page.html is left out, so that a page run between two listings cannot make them differ.
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(program))
            if (entry.is_regular_file() && entry.path().filename() != "page.html")
                out.push_back(fs::relative(entry.path(), program).string());
        // Directory iteration has no fixed order; sorting lets two listings be compared as a
        // whole.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A draft lies in a subfolder named by the first character of its key: a key beginning "2-1"
    // is looked for under "2". Tests take an empty string to mean that nothing was saved.
    std::string DraftFile(const std::string& key) {
        return ReadFileBytes(program + "tva/file/DB/File/" + key.substr(0, 1) + "/" + key);
    }

    // The first row holds fields of Customers, the second fields of Orders; SetUp fills both.
    int32_t cDay = 0, cMemo = 0, cNumbering = 0;
    int32_t oDay = 0, oFlag = 0, oText = 0;
};

// One good form is added first and examined, then a table of forms with one fault each is tried
// against the library it left behind.
TEST_F(RelationCommandTest, AddMakesTheCompleteRowsLookupFieldsAndRefusesBadForms) {
    // Row 1 lacks its source: only row 2 becomes a lookup.
    auto r = Method("Add", Form(" Customer ", {{LongValue(oName), HValue()}, {LongValue(oDay), LongValue(cDay)}}));
    ASSERT_EQ(r.error, 0) << r.page;
    HDBFieldRelation* relation = GetFieldRelationById(Inner(orders), std::stoi(r.page.substr(1)));
    ASSERT_NE(relation, nullptr) << r.page;
    // The form gave " Customer "; the name is stored without the spaces around it.
    EXPECT_EQ(std::string(relation->GetProperty("Name").AsString()), "Customer");
    EXPECT_EQ(relation->GetProperty("ShowLinkRL").AsInt(), 1);
    const int32_t id = static_cast<int32_t>(relation->GetID());
    // The incomplete row is passed over without an error and leaves its field an ordinary one.
    EXPECT_EQ(LookupOf(oName), 0);
    EXPECT_EQ(LookupOf(oDay), id);
    EXPECT_EQ(SourceOf(oDay), std::to_string(cDay));

    struct Case {
        const char* why;
        Arguments form;
        int32_t code;
    };
    // "Customer" is in use because of the relation added above, so these cases must come after it.
    // "Days" pairs a date key with the string key of Customers, and "Flags" asks a boolean field
    // to show a string. The faults of a row's fields have their own codes: 13833 for a source
    // missing from Customers, 501 for a lookup field missing from Orders.
    const std::vector<Case> cases = {
        {"a blank name", Form("  ", {}), 10204},
        {"a name in use", Form("Customer", {}), 13830},
        {"key types that cannot be related", Form("Days", {}, {{"FID", LongValue(oDay)}}), 13831},
        {"a lookup of a type that cannot show the source", Form("Flags", {{LongValue(oFlag), LongValue(cName)}}),
         13832},
        {"a source field the other library lacks", Form("Gone", {{LongValue(oName), LongValue(9999)}}), 13833},
        {"a lookup field this library lacks", Form("Lost", {{LongValue(9999), LongValue(cName)}}), 501},
        {"an unknown key field", Form("NoKey", {}, {{"FID", LongValue(9999)}}), 501},
    };
    for (const Case& c : cases) EXPECT_EQ(Method("Add", c.form).error, c.code) << c.why;
}

// The rows of a modified relation replace the old ones altogether: a relation looking up a name
// and a day is given a single row for a third field, and the first two must be released.
TEST_F(RelationCommandTest, ModifyRelinksTheRowsAndDeleteDetachesTheLookupFields) {
    auto added =
        Method("Add", Form("Customer", {{LongValue(oName), LongValue(cName)}, {LongValue(oDay), LongValue(cDay)}}));
    ASSERT_EQ(added.error, 0);
    const int32_t id = std::stoi(added.page.substr(1));
    // "RLID" names the relation to change; the rest is the same form that Add takes.
    Arguments form = Form("Client", {{LongValue(oText), LongValue(cMemo)}}, {{"RLID", LongValue(id)}});
    auto r = Method("Modify", form);
    ASSERT_EQ(r.error, 0) << r.page;
    // The answer is the id given, so the relation was changed in place and fields that refer to it
    // by id stay valid.
    EXPECT_EQ(r.page, "[" + std::to_string(id) + "]");
    EXPECT_EQ(std::string(GetFieldRelationById(Inner(orders), id)->GetProperty("Name").AsString()), "Client");
    // The fields of the old rows are lookups no more.
    EXPECT_EQ(LookupOf(oName), 0);
    EXPECT_EQ(LookupOf(oDay), 0);
    EXPECT_EQ(LookupOf(oText), id);
    // Counted from the relation's side as well, so that a stale entry for an old row would show.
    EXPECT_EQ(GetFieldRelationById(Inner(orders), id)->ListLookupFields().size(), 1u);

    EXPECT_EQ(Method("Modify", Form("X", {}, {{"RLID", LongValue(9999)}})).error, 501) << "an unknown relation";
    // A second relation is needed so that the rename below meets a name held by another relation
    // and not its own.
    auto second = Method("Add", Form("Second", {}));
    ASSERT_EQ(second.error, 0);
    EXPECT_EQ(Method("Modify", Form("Second", {}, {{"RLID", LongValue(id)}})).error, 13830) << "a rename onto another";

    r = Method("Delete", {{"DID", LongValue(orders)}, {"RLID", LongValue(id)}});
    EXPECT_EQ(r.error, 0);
    // Delete answers nothing, unlike Add and Modify, which answer the id.
    EXPECT_EQ(r.page, "[]");
    EXPECT_EQ(GetFieldRelationById(Inner(orders), id), nullptr);
    // The field outlives the relation and is an ordinary field again.
    EXPECT_EQ(LookupOf(oText), 0);
}

TEST_F(RelationCommandTest, TypeQuestionsNamesAndUsability) {
    // The order of the two types counts: String with Numbering is allowed, the reverse is refused
    // two lines below. A pair that does not fit raises 13831 here, while EnableLookup answers
    // empty without an error, even for a type name it does not know.
    EXPECT_EQ(Method("EnableRelation \"String\" \"Numbering\"").page, "[1]");
    EXPECT_EQ(Method("EnableRelation \"Date\" \"DateTime\"").error, 13831);
    EXPECT_EQ(Method("EnableRelation \"Numbering\" \"String\"").error, 13831);
    EXPECT_EQ(Method("EnableLookup \"Text\" \"Text\"").page, "[1]");
    EXPECT_EQ(Method("EnableLookup \"String\" \"Boolean\"").page, "[]");
    EXPECT_EQ(Method("EnableLookup \"NoSuchType\" \"String\"").page, "[]");

    auto added = Method("Add", Form("Customer", {}));
    ASSERT_EQ(added.error, 0);
    const int32_t id = std::stoi(added.page.substr(1));
    const std::string o = std::to_string(orders);
    // The name is compared without its surrounding spaces, as Add stores it, and one made of
    // spaces alone counts as blank.
    EXPECT_EQ(Method("CheckName " + o + " \" Customer \"").error, 13830);
    EXPECT_EQ(Method("CheckName " + o + " \"Supplier\"").error, 0);
    EXPECT_EQ(Method("CheckName " + o + " \"  \"").error, 10204);
    // Names are checked within one library, so the name used in Orders is free in Customers.
    EXPECT_EQ(Method("CheckName " + std::to_string(customers) + " \"Customer\"").error, 0)
        << "a library without relations";

    // These two commands take just the relation's id; the library comes from the page's "DID"
    // argument.
    const Arguments did = {{"DID", LongValue(orders)}};
    EXPECT_EQ(Method("EnableAccess " + std::to_string(id), did).page, "[1]");
    EXPECT_EQ(Method("CheckAlive " + std::to_string(id), did).page, "[1]");
    EXPECT_EQ(Method("EnableAccess 9999", did).error, 501);
    EXPECT_EQ(Method("CheckAlive 9999", did).error, 501);
    // A relation of a library to itself is neither.
    const int32_t self = CreateFieldRelation("Self", orders, oCust, orders, oName, 0, 0, 0);
    // The answer is empty with the relation found, which sets it apart from the 501 of an id that
    // names none.
    EXPECT_EQ(Method("EnableAccess " + std::to_string(self), did).page, "[]");
    EXPECT_EQ(Method("CheckAlive " + std::to_string(self), did).page, "[]");
}

// Two customers exist and the order carries the code of the second, so an answer that merely took
// the first record would fail.
TEST_F(RelationCommandTest, RelationRecordFindsTheRelatedRecordOrAnswersEmpty) {
    // The records come first: adding the relation builds the related key's index over them.
    AddRecord(customers, cCode, TextValue("C1"));
    // Adding the relation commits the related library: keep numbers, not objects.
    const int32_t second = AddRecord(customers, cCode, TextValue("C2"));
    auto added = Method("Add", Form("Customer", {{LongValue(oName), LongValue(cName)}}));
    ASSERT_EQ(added.error, 0);
    const int32_t id = std::stoi(added.page.substr(1));
    const int32_t order = AddRecord(orders, oCust, TextValue("C2"));
    // No customer has the code C9, so this order has a relation but no related record.
    const int32_t orphan = AddRecord(orders, oCust, TextValue("C9"));
    const std::string o = std::to_string(orders);
    const std::string found = "[" + std::to_string(second) + "]";

    struct Case {
        const char* why;
        std::string call;
        std::string page;
    };
    // RelationRecord starts from a field and RelationRecord2 from a relation's id. Whatever is
    // missing, be it the field, relation, record or match, the answer is empty and not an error.
    const std::vector<Case> cases = {
        {"through the lookup field", "RelationRecord " + o + " " + std::to_string(oName) + " " + std::to_string(order),
         found},
        {"through the relation", "RelationRecord2 " + o + " " + std::to_string(id) + " " + std::to_string(order),
         found},
        {"a field without a lookup relation",
         "RelationRecord " + o + " " + std::to_string(oDay) + " " + std::to_string(order), "[]"},
        {"an unknown field", "RelationRecord " + o + " 9999 " + std::to_string(order), "[]"},
        {"an unknown relation", "RelationRecord2 " + o + " 9999 " + std::to_string(order), "[]"},
        {"an unknown record", "RelationRecord " + o + " " + std::to_string(oName) + " 9999", "[]"},
        {"no related record", "RelationRecord2 " + o + " " + std::to_string(id) + " " + std::to_string(orphan), "[]"},
    };
    for (const Case& c : cases) {
        // The answer is an object, so it is assigned with 'set and its record number printed; when
        // there is no record the number prints as nothing and the page is "[]".
        auto r = Run("'set $r = $Command.Relation." + c.call + "\n[$r.RNumber]");
        EXPECT_EQ(r.error, 0) << c.why;
        EXPECT_EQ(r.page, c.page) << c.why;
    }
}

// The related-record list: the related key, then the source of each lookup field, each column
// writing the related record's value.
TEST_F(RelationCommandTest, GetRecordViewersListsTheKeyAndTheLookupSources) {
    const int32_t customer = AddRecord(customers, cCode, TextValue("C2"));
    // The key was given by AddRecord; the name is added here so that the second column has
    // something to show.
    AsRecord(GetRecord(Inner(customers), customer))->SetValue(cName, TextValue("Suzuki"));
    auto added = Method("Add", Form("Customer", {{LongValue(oName), LongValue(cName)}}));
    ASSERT_EQ(added.error, 0);
    // Both brackets are cut off, as the id is put into the calls below as text.
    const std::string id = added.page.substr(1, added.page.size() - 2);
    const std::string order = std::to_string(AddRecord(orders, oCust, TextValue("C2")));
    const std::string c = std::to_string(customers), o = std::to_string(orders);
    // The viewers are made once for the relation, then each writes its column for the record
    // passed to View. The backslashes after "<" keep the line break out of the page, so each value
    // stands directly between its marks.
    auto r = Run("'set $v = $Command.Relation.GetRecordViewers " + c + " " + o + " " + id + "\n"
                 "'set $r = $Command.Relation.RelationRecord2 " + o + " " + id + " " + order + "\n"
                 "'for each $c in $v\n<\\\\\n'$c.View $r\n>\n'next\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.page, "<C2>\n<Suzuki>\n");
    // Too few arguments give an empty answer, whereas a full call with an unknown relation is an
    // error.
    EXPECT_EQ(Method("GetRecordViewers " + c + " " + o).page, "[]") << "fewer than three arguments";
    EXPECT_EQ(Method("GetRecordViewers " + c + " " + o + " 9999").error, 501) << "an unknown relation";
}

// The draft is read back through the process's draft store and not from a page, so the test sees
// the properties as they were kept.
TEST_F(RelationCommandTest, MakeDraftKeepsTheFormAndDropsOneRow) {
    const std::string key = "1-22-333-g4";
    Arguments form = Form("Customer", {{LongValue(oName), LongValue(cName)},
                                       {LongValue(oDay), LongValue(cDay)},
                                       {LongValue(oText), LongValue(cMemo)}},
                          {{"SSID", TextValue(key.c_str())}});
    // The argument is the number of the row to leave out, counted from 1. Row 3 moves up into its
    // place, so oText becomes lfid2 with its source cMemo, and Count goes from 3 to 2.
    auto r = Run("'$k = $Command.Relation.MakeDraft 2\n[$k]", form);
    ASSERT_EQ(r.error, 0);
    // A usable key given as "SSID" is kept and answered back.
    EXPECT_EQ(r.page, "[" + key + "]");
    HObject* draft = process.system.GetDrafts().GetDraftObject(key.c_str());
    ASSERT_NE(draft, nullptr);
    auto text = [&](const char* name) { return std::string(draft->GetProperty(name).AsString()); };
    EXPECT_EQ(text("Name"), "Customer");
    EXPECT_EQ(draft->GetProperty("RDID").AsInt(), customers);
    EXPECT_EQ(draft->GetProperty("Count").AsInt(), 2);
    EXPECT_EQ(draft->GetProperty("lfid1").AsInt(), oName);
    EXPECT_EQ(draft->GetProperty("lfid2").AsInt(), oText);
    EXPECT_EQ(draft->GetProperty("rlfid2").AsInt(), cMemo);
    EXPECT_TRUE(draft->GetProperty("lfid3").IsEmpty()) << "no row beyond Count";

    // Without an argument every row stays; without "SSID" a new key is made.
    form.pop_back();
    // The form has just lost its last argument, which is "SSID", as Form put it after the settings
    // of its own.
    r = Run("'$k = $Command.Relation.MakeDraft\n[$k]", form);
    ASSERT_EQ(r.error, 0);
    const std::string made = r.page.substr(1, r.page.size() - 2);
    ASSERT_FALSE(made.empty());
    HObject* fresh = process.system.GetDrafts().GetDraftObject(made.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetProperty("Count").AsInt(), 3);
    // Row 2 is the day again, in contrast to the draft above that left it out.
    EXPECT_EQ(fresh->GetProperty("lfid2").AsInt(), oDay);

    // A key must not be able to name a path; MakeDraft refuses this one with 502, where the search
    // drafts use 501.
    form.push_back({"SSID", TextValue("../../evil")});
    EXPECT_EQ(Run("'$k = $Command.Relation.MakeDraft\n", form).error, 502) << "a key that names no draft";
}

TEST_F(RelationCommandTest, SearchLookupDraftsWriteOneConditionByTheFieldsType) {
    // Keys go through OwnDraftKey because a draft key of another user is refused, as the case with
    // "2-5-u999999" shows.
    auto K = [this](const char* key) { return OwnDraftKey(key); };
    const Arguments did = {{"DID", LongValue(orders)}};
    ASSERT_EQ(Method("MakeSearchLookupDraft \"" + K("2-1") + "\" " + std::to_string(oText) + " \"sato\"", did).error, 0);
    // The saved condition puts the field's id, the value and the comparison on lines of their own.
    // A Text field is compared with CO, the date field below with EQ.
    EXPECT_EQ(DraftFile(K("2-1")), "0\n\n" + std::to_string(oText) + "\nsato\nCO\n0\n\n");
    ASSERT_EQ(Method("MakeSearchLookupDraft \"" + K("2-2") + "\" " + std::to_string(oDay) + " \"2024/2/29\"", did).error, 0);
    EXPECT_EQ(DraftFile(K("2-2")), "0\n\n" + std::to_string(oDay) + "\n2024/2/29\nEQ\n0\n\n");
    EXPECT_EQ(Method("MakeSearchLookupDraft \"" + K("2-3") + "\" 9999 \"x\"", did).error, 501) << "an unknown field";
    // The call counts as harmless: it raises nothing, so the missing file is the sign that it did
    // nothing.
    EXPECT_EQ(Method("MakeSearchLookupDraft \"" + K("2-4") + "\" " + std::to_string(oText), did).error, 0);
    EXPECT_EQ(DraftFile(K("2-4")), "") << "fewer than three arguments write nothing";
    // Another user's key is refused: nothing is written into his draft.
    EXPECT_EQ(Method("MakeSearchLookupDraft \"2-5-u999999\" " + std::to_string(oText) + " \"sato\"", did).error, 501);
    EXPECT_EQ(DraftFile("2-5-u999999"), "");

    // The related library's key: a Numbering field, whose prefix and suffix the search drops.
    const int32_t byNumber = CreateFieldRelation("ByNumber", orders, oCust, customers, cNumbering, 0, 0, 0);
    // Both relations are made through the model directly, so their keys do not pass the checks of
    // the Add form.
    const int32_t byDay = CreateFieldRelation("ByDay", orders, oDay, customers, cDay, 0, 0, 0);
    HDate day{};
    ASSERT_TRUE(day.Set(2024, 3, 5));
    HValue dayValue;
    dayValue.SetDate(day);
    // One order serves both relations: its day is the key of ByDay, and the numbered text set next
    // is the key of ByNumber.
    const int32_t order = AddRecord(orders, oDay, dayValue);
    AsRecord(GetRecord(Inner(orders), order))->SetValue(oCust, TextValue("No.17-A"));
    const std::string record = std::to_string(order);
    // This order holds the number without prefix and suffix, for the case where there is nothing
    // to strip.
    const std::string bare = std::to_string(AddRecord(orders, oCust, TextValue("17")));
    const std::string o = std::to_string(orders);
    // The library, relation and record are passed in the call, so no "DID" argument is needed. The
    // condition pairs the related library's key field with the value this order holds in its own
    // key field.
    auto draft2 = [&](const std::string& key, int32_t relation, const std::string& rec) {
        return Method("MakeSearchLookupDraft2 \"" + key + "\" " + o + " " + std::to_string(relation) + " " + rec);
    };
    ASSERT_EQ(draft2(K("3-1"), byNumber, record).error, 0);
    // "No.17-A" loses "No." in front and "-A" behind, which leaves 17.
    EXPECT_EQ(DraftFile(K("3-1")), "0\n\n" + std::to_string(cNumbering) + "\n17\nEQ\n0\n\n");
    ASSERT_EQ(draft2(K("3-2"), byNumber, bare).error, 0);
    EXPECT_EQ(DraftFile(K("3-2")), "0\n\n" + std::to_string(cNumbering) + "\n\nEQ\n0\n\n") << "no affixes: empty";
    ASSERT_EQ(draft2(K("3-3"), byDay, record).error, 0);
    EXPECT_EQ(DraftFile(K("3-3")), "0\n\n" + std::to_string(cDay) + "\n2024/3/5\nEQ\n0\n\n");
    // An unknown record or relation raises nothing here, unlike the unknown field of
    // MakeSearchLookupDraft, so the error alone would not tell whether a draft was saved.
    ASSERT_EQ(draft2(K("3-4"), byDay, "9999").error, 0);
    EXPECT_EQ(DraftFile(K("3-4")), "") << "an unknown record saves nothing";
    ASSERT_EQ(draft2(K("3-5"), 9999, record).error, 0);
    EXPECT_EQ(DraftFile(K("3-5")), "") << "an unknown relation saves nothing";
}

// Keys that could name a file outside the draft folder, or none at all, are refused before any
// file is written: nothing appears anywhere below the program folder.
TEST_F(RelationCommandTest, SearchLookupDraftsRefuseHostileKeysBeforeWriting) {
    // The relation and the record are made before the listing is taken, so that their own files
    // cannot pass for ones written by a refused call.
    const int32_t id = CreateFieldRelation("Customer", orders, oCust, customers, cCode, 0, 0, 0);
    const std::string record = std::to_string(AddRecord(orders, oCust, TextValue("C1")));
    const std::vector<std::string> before = Files();
    const std::string escape = "rel38-escape";
    // Besides the empty key and those with slashes, backslashes, dots or a space, there is one
    // with no hyphen and one of 65 characters.
    const std::vector<std::string> keys = {"",      "../" + escape, "1-../../../../../../../" + escape, "1/../../x",
                                           "1-a/b", "abc",          "1-a\\\\b", "1-a.b", "1 a", std::string(65, '1')};
    const Arguments did = {{"DID", LongValue(orders)}};
    for (const std::string& key : keys) {
        // Field, relation and record are all valid, so the 501 can come from the key alone; the
        // same code is also used for an unknown field.
        EXPECT_EQ(Method("MakeSearchLookupDraft \"" + key + "\" " + std::to_string(oText) + " \"t\"", did).error, 501)
            << key;
        EXPECT_EQ(Method("MakeSearchLookupDraft2 \"" + key + "\" " + std::to_string(orders) + " " +
                         std::to_string(id) + " " + record)
                      .error,
                  501)
            << key;
    }
    EXPECT_EQ(Files(), before);
    // Files() does not look outside the program folder, so the place a climbing key might reach is
    // checked separately.
    EXPECT_FALSE(fs::exists(fs::path(program).parent_path().parent_path() / escape));
}

// A lookup button submits an argument whose name carries the relation's id, and the command
// answers which relation that is.
TEST_F(RelationCommandTest, SubmitLookupAnswersTheRelationOfTheButton) {
    const int32_t first = CreateFieldRelation("First", orders, oCust, customers, cCode, 0, 0, 0);
    const int32_t second = CreateFieldRelation("Second", orders, oName, customers, cName, 0, 0, 0);
    // Gives a button's argument name, "RL12" for relation 12.
    auto rl = [](int32_t id) { return "RL" + std::to_string(id); };
    struct Case {
        const char* why;
        Arguments args;
        std::string page;
    };
    // The name of the argument decides and not its value, as the two empty flags show. There the
    // second relation's flag is sent first, yet the first relation is answered: the order of the
    // library's relations counts, not that of the arguments. Without a match the answer is 0, not
    // empty.
    const std::vector<Case> cases = {
        {"no button", {{"DID", LongValue(orders)}}, "[0]"},
        {"the second relation's button", {{"DID", LongValue(orders)}, {rl(second), TextValue("Second")}},
         "[" + std::to_string(second) + "]"},
        {"two flags: the first in list order",
         {{"DID", LongValue(orders)}, {rl(second), TextValue("")}, {rl(first), TextValue("")}},
         "[" + std::to_string(first) + "]"},
        {"a flag naming no relation of the library", {{"DID", LongValue(orders)}, {rl(9999), TextValue("x")}}, "[0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Method("SubmitLookup", c.args).page, c.page) << c.why;
}

}  // namespace
