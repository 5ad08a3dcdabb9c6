// "RecordCopy" through templates: which rows of the definition form become pairs (the rows sent
// up to "CC", however large "CC" claims to be), and a form without a pair refused.
#include <string>
#include <utility>
#include <vector>

#include "records/record_copier.h"
#include "tests/pages/page_fixture.h"
#include "tests/pages/relation_libraries.h"

namespace {

using pagetest::Arguments;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// "Orders" (the source) copied into "Customers" (the destination); both have two text fields.
class RecordCopyCommandTest : public pagetest::PageTest, public HRelationLibraries {
protected:
    void SetUp() override {
        PageTest::SetUp();
        MakeMainRoot();
        process.system.OpenForWriting(StoreWriteSlot::Libraries);
        Make();
    }
    // The definition form with the arguments given (row arguments by name) and "CC". A refused
    // form leaves its definition in the request, so each form has a name of its own.
    Arguments Form(int32_t rows, Arguments more) {
        Arguments args = {{"DID", LongValue(orders)}, {"Name", TextValue(("to customers " + std::to_string(++m_forms)).c_str())},
                          {"DestDID", LongValue(customers)}, {"CC", LongValue(rows)}};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The stored pairs of definition id, in order.
    Pairs PairsOf(int32_t id) {
        Pairs out;
        HDBRecordCopiers* list = GetRecordCopiersOfDatabase(orders);
        HDBRecordCopier* copier = list != nullptr ? list->GetRecordCopier(id) : nullptr;
        HCollection* pairs = copier != nullptr ? copier->GetFieldPairs() : nullptr;
        for (HIterator* it = pairs != nullptr ? pairs->GetIterator() : nullptr; it != nullptr && it->HasMore();) {
            HObject* pair = it->Next();
            out.push_back({pair->GetProperty("SrcFID").AsInt(), pair->GetProperty("DestFID").AsInt()});
        }
        return out;
    }

private:
    int32_t m_forms = 0;
};

TEST_F(RecordCopyCommandTest, AddPairsTheRowsSentUpToTheCount) {
    auto row = [](const char* name, int32_t fid) { return std::pair<std::string, HValue>(name, LongValue(fid)); };
    struct Case {
        const char* what;
        int32_t count;
        Arguments rows;
        Pairs want;
    };
    const std::vector<Case> cases = {
        {"row 1 without its destination", 2,
         {row("SrcFID1", oCust), row("DestFID1", 0), row("SrcFID2", oName), row("DestFID2", cName)}, {{oName, cName}}},
        {"rows far apart, in row order", 7,
         {row("SrcFID7", oName), row("DestFID7", cName), row("SrcFID1", oCust), row("DestFID1", cCode)},
         {{oCust, cCode}, {oName, cName}}},
        {"a row past the count", 2,
         {row("SrcFID1", oCust), row("DestFID1", cCode), row("SrcFID3", oName), row("DestFID3", cName)}, {{oCust, cCode}}},
        {"names that only look like a row", 1,
         {row("SrcFID1", oCust), row("DestFID1", cCode), row("SrcFID01", oName), row("DestFID01", cName),
          row("SrcFID1x", oName), row("DestFID1x", cName)},
         {{oCust, cCode}}},
        {"a count no form has rows for", 2147483647, {row("srcfid2", oName), row("DESTFID2", cName)}, {{oName, cName}}},
    };
    for (const Case& c : cases) {
        auto r = Run("'$r = $Command.RecordCopy.Add\n[$r]", Form(c.count, c.rows));
        ASSERT_EQ(r.error, 0) << c.what << ": " << r.page;
        const int32_t id = std::stoi(r.page.substr(1));
        EXPECT_EQ(PairsOf(id), c.want) << c.what;
    }
}

TEST_F(RecordCopyCommandTest, AddWithoutAPairIsRefused) {
    auto row = [](const char* name, int32_t fid) { return std::pair<std::string, HValue>(name, LongValue(fid)); };
    for (const Arguments& rows : {Arguments{}, Arguments{row("SrcFID1", oCust), row("DestFID1", 0), row("SrcFID2", 0),
                                                         row("DestFID2", cName)}}) {
        auto r = Run("'$r = $Command.RecordCopy.Add\n[$r]", Form(2, rows));
        EXPECT_EQ(r.error, ToInt(HErrorCode::kRecordCopyNoPair)) << r.page;
    }
}

}  // namespace
