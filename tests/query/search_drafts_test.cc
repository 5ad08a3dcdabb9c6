// Search drafts: the file format, round trips, the form reader and the key check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "query/search_drafts.h"
#include "server/drafts.h"
#include "tests/model/model_fixture.h"
#include "tests/query/search_form_table.h"
#include "tests/support/temp_folder.h"

namespace {

// Binary mode keeps line ends as they are on disk, so a comparison is byte for byte. A file that
// can't be opened reads as an empty text.
std::string ReadDraftFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The condition must not be null, so callers pass what AddCondition returns for group 1 or 2; for
// other groups it returns null.
void FillDraft(HDBSearchDraftCondition* c, const char* fid, const char* text, const char* expr, int32_t span,
          const char* unit) {
    c->SetFID(fid);
    c->SetText(text);
    c->SetExpr(expr);
    c->SetDaySpanValue(span);
    c->SetDaySpanExpr(unit);
}

class SearchDraftTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.programDirectory = folder.path().string() + "/";
        context.requestTime = 1700000000;
        context.loginUserId = 10;  // the drafts are user 10's, under keys ending in "-u10"
        std::filesystem::create_directories(folder.path() / "tva/file");
    }
    // Every file below the temporary folder, as paths relative to it.
    std::vector<std::string> Files() const {
        // Folders are left out, so an empty draft folder doesn't count as a file. The iterator
        // promises no order; sort the result before comparing it with a list.
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), folder.path()).string());
        return out;
    }
    // Builds the path from the key alone. It also works for a key of another user, whom Save and
    // LoadKey refuse, and the key tests use that to place such a file by hand.
    std::string PathOf(const char* key) {
        DraftKey k(context, key);
        std::string path;
        EXPECT_TRUE(k.GetFilePath(path));
        return path;
    }

    TempFolder folder;
    DraftContext context;
};

// A key of the request's slot ("1" .. "3" as its first digit).
std::string KeyOfSlot(const DraftContext& context, const char* rest) {
    // In slot 2 the rest "-100-7-u10" gives "2-100-7-u10".
    return std::to_string(context.GetCurrentSlot()) + rest;
}

TEST_F(SearchDraftTest, ATwoGroupDraftIsWrittenAsTheseBytes) {
    HDBSearchDraft draft;
    draft.SetOR(1, 1);
    draft.SetOR(2, 0);
    FillDraft(draft.AddCondition(1), "12", "abc", "CO", 0, "");
    FillDraft(draft.AddCondition(1), "CTime", "da.2024.2.29", "GE", 7, "DB");
    FillDraft(draft.AddCondition(2), "RNumber", "5", "EQ", 0, "");
    // The first line is the OR flag of group 1. A condition is an empty line followed by five
    // lines: field, text, operator, span count and span unit, the last one empty when there is no
    // unit. A line with a tab ends the group, and the flag and conditions of group 2 follow.
    const std::string golden =
        "1\n"
        "\n12\nabc\nCO\n0\n\n"
        "\nCTime\nda.2024.2.29\nGE\n7\nDB\n"
        "\t\n"
        "0\n"
        "\nRNumber\n5\nEQ\n0\n\n";
    EXPECT_EQ(draft.Serialize(), golden);

    std::string key = KeyOfSlot(context, "-100-7-u10");
    draft.Save(context, key.c_str());
    EXPECT_EQ(ReadDraftFile(PathOf(key.c_str())), golden);

    HDBSearchDraft back;
    back.LoadKey(context, key.c_str());
    EXPECT_EQ(back.Serialize(), golden);
    // A flag of 1 reads as a number, a flag of 0 as empty, just as with the span count below.
    EXPECT_EQ(back.GetProperty("OR"), LongValue(1));
    EXPECT_TRUE(back.GetProperty("OR2").IsEmpty());
    HDBSearchDraftConditions* g1 = back.GetGroup(1);
    ASSERT_EQ(g1->GetCount(), 2);
    HIterator* walk = g1->GetIterator();
    HObject* first = walk->Next();
    HObject* second = walk->Next();
    EXPECT_FALSE(walk->HasMore());
    // A field given by digits comes back as a number, while a named field such as CTime stays a
    // text.
    EXPECT_EQ(first->GetProperty("FID"), LongValue(12));
    EXPECT_EQ(first->GetProperty("Text"), TextValue("abc"));
    EXPECT_EQ(first->GetProperty("DaySpanValue").GetType(), kValueUndef) << "0 reads back as empty";
    EXPECT_EQ(second->GetProperty("Text").GetType(), kValueDate) << "a typed text comes back typed";
    EXPECT_EQ(second->GetProperty("DaySpanValue"), LongValue(7));
    EXPECT_EQ(second->GetProperty("fid"), TextValue("CTime")) << "names without case";
    EXPECT_TRUE(second->GetProperty("Login").IsEmpty());
    // Compares pointers: the property must give the group itself, not a copy of it.
    EXPECT_EQ(back.GetObject("conditions2"), back.GetGroup(2));
    EXPECT_EQ(static_cast<HCollection*>(back.GetGroup(2)->QueryKind(kKindCollection))->GetCount(), 1);
}

TEST_F(SearchDraftTest, RoundTripsOfTheEdgeCases) {
    struct Case {
        const char* what;
        std::string file;
        std::string reread;  // what the loaded draft writes again
    } cases[] = {
        {"group 2 only", "0\n\t\n1\n\n3\nx\nEQ\n0\n\n", "0\n\t\n1\n\n3\nx\nEQ\n0\n\n"},
        {"OR2 without conditions is lost", "1\n\t\n1\n", "1\n"},
        {"a third group is not read", "0\n\t\n0\n\n3\nx\nEQ\n0\n\n\t\n1\n\n4\ny\nNE\n0\n\n",
         "0\n\t\n0\n\n3\nx\nEQ\n0\n\n"},
        {"a cut file keeps the whole conditions", "1\n\n3\nx\nEQ\n0\n\n\n4\ny", "1\n\n3\nx\nEQ\n0\n\n"},
        {"CR LF reads as LF", "1\r\n\r\n3\r\nx\r\nEQ\r\n2\r\nMA\r\n", "1\n\n3\nx\nEQ\n2\nMA\n"},
        {"an OR flag that is no number", "yes\n\n3\nx\nEQ\n0\n\n", "0\n\n3\nx\nEQ\n0\n\n"},
        {"empty file", "", "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDBSearchDraft draft;
        draft.Parse(c.file);
        EXPECT_EQ(draft.Serialize(), c.reread);
    }
}

// A value with a line break used to shift every following line.
TEST_F(SearchDraftTest, LineBreaksInValuesAreWrittenAsBlanks) {
    HDBSearchDraft draft;
    FillDraft(draft.AddCondition(1), "3", "two\r\nlines\nhere", "CO", 0, "");
    FillDraft(draft.AddCondition(1), "4", "next", "EQ", 0, "");
    HDBSearchDraft back;
    back.Parse(draft.Serialize());
    ASSERT_EQ(back.GetGroup(1)->GetCount(), 2);
    HIterator* walk = back.GetGroup(1)->GetIterator();
    // Each character is replaced by itself, so CR LF becomes two blanks and a lone LF one.
    EXPECT_EQ(walk->Next()->GetProperty("Text"), TextValue("two  lines here"));
    HObject* next = walk->Next();
    // The second condition is the real check: one stray line break in the first would put its
    // lines in the wrong fields.
    EXPECT_EQ(next->GetProperty("FID"), LongValue(4));
    EXPECT_EQ(next->GetProperty("Text"), TextValue("next"));
}

// Only a key that passes the key check reaches a path: nothing outside the draft folder is read
// or written. Nor is another user's draft, or a guest's that his session did not make.
TEST_F(SearchDraftTest, KeysThatCouldNameOtherFilesLoadNothingAndSaveNothing) {
    // This file is a valid draft in the program directory, outside the draft folder. If a key such
    // as "../x" reached it, the load would show a condition instead of 0.
    std::ofstream(folder.path() / "x") << "1\n\n3\nsecret\nEQ\n0\n\n";
    // One slot digit and 64 letters make 65 bytes, one more than the longest key accepted below.
    std::string longKey = KeyOfSlot(context, std::string(64, 'a').c_str());
    const std::string others = KeyOfSlot(context, "-100-7-u11");
    // Save would refuse this user's key, so the folder and the file are made directly.
    std::filesystem::create_directories(std::filesystem::path(PathOf(others.c_str())).parent_path());
    std::ofstream(PathOf(others.c_str())) << "1\n\n3\nhis\nEQ\n0\n\n";
    const std::string keys[] = {"../x",   "1/../../../x", "1/x", "1\\x", longKey, "", "../../../../etc/passwd",
                                others, KeyOfSlot(context, "-100-7-g5")};
    HDBSearchDraft draft;
    FillDraft(draft.AddCondition(1), "3", "t", "EQ", 0, "");
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        draft.Save(context, key.c_str());
        HDBSearchDraft loaded;
        // The draft starts with a condition, so a count of 0 shows that a refused key empties the
        // draft and doesn't just leave it alone.
        loaded.AddCondition(1);
        loaded.LoadKey(context, key.c_str());
        EXPECT_EQ(loaded.GetGroup(1)->GetCount(), 0);
    }
    const std::string othersPath = std::filesystem::relative(PathOf(others.c_str()), folder.path()).string();
    std::vector<std::string> left = Files();
    std::sort(left.begin(), left.end());
    // Only the two files made above may exist, so none of the refused saves wrote anything. The
    // next check shows that the other user's file wasn't overwritten either.
    EXPECT_EQ(left, (std::vector<std::string>{othersPath, "x"}));
    std::ifstream kept(PathOf(others.c_str()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "1\n\n3\nhis\nEQ\n0\n\n");
    // A 64-byte key is still a key; a NUL ends the key text where the request's text ends.
    std::string longest = KeyOfSlot(context, (std::string(59, 'b') + "-u10").c_str());
    ASSERT_EQ(longest.size(), 64u);
    draft.Save(context, longest.c_str());
    // The length 14 keeps the NUL and the text after it in the string; through c_str() the key is
    // read as "3-u10".
    draft.Save(context, std::string("3-u10\0/../../x", 14).c_str());
    std::vector<std::string> files = Files();
    // The two files from before and the two just saved.
    ASSERT_EQ(files.size(), 4u);
    for (const std::string& f : files) {
        if (f == "x") continue;
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(f.rfind("tva/file/DB/File/", 0), 0u) << f;
    }
}

TEST_F(SearchDraftTest, FilledFromTheFormAndByGroup) {
    FormItem a;
    a.fid = "7";
    a.value = "tm.10.30.0";
    a.expr = "LT";
    a.login = 1;
    a.daySpanValue = 1;
    FormItem b;
    b.fid = "MTime";
    b.value = "DaySpan";
    b.expr = "EQ";
    b.daySpanValue = 3;
    b.daySpanExpr = "YA";
    // Three groups, of which a draft takes two: the last one must not appear in the text below.
    HTableSearchForm form({{1, {a}}, {1, {b}}, {1, {a}}});
    HDBSearchDraft draft;
    FillDraft(draft.AddCondition(1), "99", "old", "EQ", 0, "");
    draft.SetFromParameter(form);
    // The old condition 99 is gone, so the form replaces the content instead of adding to it. The
    // login flag of the first item has no line in the file format.
    EXPECT_EQ(draft.Serialize(), "1\n\n7\ntm.10.30.0\nLT\n1\n\n\t\n1\n\nMTime\nDaySpan\nEQ\n3\nYA\n");
    EXPECT_EQ(draft.AddCondition(3), nullptr);
    EXPECT_EQ(draft.AddCondition(0), nullptr);
    draft.ClearGroup(2);
    EXPECT_EQ(draft.GetGroup(2)->GetCount(), 0);
    // Group 2 had the flag 1, but without conditions it is no longer written.
    EXPECT_EQ(draft.Serialize(), "1\n\n7\ntm.10.30.0\nLT\n1\n\n");
    // A missing file leaves the draft empty.
    draft.Load((folder.path() / "missing").c_str());
    EXPECT_EQ(draft.Serialize(), "0\n");
}

TEST_F(SearchDraftTest, AFormClaimingMoreItemsThanItCanShowIsRefusedAndChangesNothing) {
    FormItem a;
    a.fid = "7";
    a.value = "x";
    a.expr = "EQ";
    struct Case {
        int32_t group;
        int32_t count;
        bool refused;
    };
    // 200 is the largest count accepted and 201 the first refused; the third case shows that group
    // 2 is checked too.
    for (const Case& c : {Case{1, 200, false}, Case{1, 201, true}, Case{2, 5000, true}}) {
        // Each group holds one real item. The form reads the others it claims as empty, so the
        // claimed count can be raised without building the items.
        HTableSearchForm form({{0, {a}}, {0, {a}}});
        form.SetCount(c.group, c.count);
        HDBSearchDraft draft;
        FillDraft(draft.AddCondition(1), "99", "old", "EQ", 0, "");
        const std::string before = draft.Serialize();
        if (!c.refused) {
            draft.SetFromParameter(form);
            // The claimed count is followed, so 199 of the 200 conditions are empty.
            EXPECT_EQ(draft.GetGroup(c.group)->GetCount(), c.count);
            continue;
        }
        try {
            draft.SetFromParameter(form);
            ADD_FAILURE() << "no error for " << c.count;
        } catch (const HServerException& e) {
            EXPECT_EQ(e.GetCode(), 10201);
        }
        // The old condition must still be there, so the counts of both groups have to be checked
        // before anything is cleared.
        EXPECT_EQ(draft.Serialize(), before) << c.count;
    }
}

// Bulk deletion reads a draft file through the loader: the draft lives in the request's
// created objects; a file without conditions is no search.
class SearchDraftLoaderTest : public ModelTest {};

TEST_F(SearchDraftLoaderTest, DraftsLiveInTheRequest) {
    std::string withSearch = programDirectory + "with";
    std::string without = programDirectory + "without";
    // Group 1 is empty and group 2 has one condition, which is enough to make a search.
    std::ofstream(withSearch) << "0\n\t\n1\n\n3\nx\nEQ\n0\n\n";
    std::ofstream(without) << "1\n";
    HDBSearchDraftLoader loader;
    // The request may hold objects already, so only the growth is compared.
    size_t before = services.GetCreatedObjects().GetCount();
    HObject* draft = loader.LoadSearchDraft(1, withSearch.c_str());
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->GetProperty("OR2"), LongValue(1));
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), before + 1);
    EXPECT_EQ(loader.LoadSearchDraft(1, without.c_str()), nullptr);
    EXPECT_EQ(loader.LoadSearchDraft(1, (programDirectory + "missing").c_str()), nullptr);
    // The two loads that returned null must not leave a draft behind in the request.
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), before + 1);
}

}  // namespace
