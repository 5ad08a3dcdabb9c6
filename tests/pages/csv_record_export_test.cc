// The CSV download's cells: a Relation field writes the value the field shows, as the related
// field's own cell (a number with its decimals, a link with its alias), and empty where there is
// no related record or no relation; a text that a spreadsheet would run as a formula is written
// with a leading apostrophe, while numbers keep their sign.
#include "pages/csv_record_export.h"

#include <gtest/gtest.h>

#include <string>

#include "model/fields.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "query/value_getters.h"
#include "tests/model/two_libraries.h"
#include "tests/support/on_request.h"

namespace {

using T = FieldType;

class CsvRelationCell : public OnRequest<TwoLibrariesTest> {
protected:
    void SetUp() override {
        TwoLibrariesTest::SetUp();
        HDBValueGetterFactory::Slot::Install(&getters);
        code = Make(C(), T::kString);
        name = Make(C(), T::kString);
        price = Make(C(), T::kNumber);
        CF(price)->SetProperty("Decimal", Long(2));
        site = Make(C(), T::kURL);
        HRecord* ann = CreateRecordInDatabase(C(), 0);
        ann->SetValue(code, TextValue("C1"));
        ann->SetValue(name, TextValue("Ann, \"A\""));
        ann->SetValue(price, Real(12.5));
        ann->SetValue(site, TextValue("http://ann.example/"));
        SetHiddenValue(ann, site, TextValue("Ann's page"));
        customer = Make(O(), T::kString);
        for (const char* c : {"C1", "C9"}) CreateRecordInDatabase(O(), 0)->SetValue(customer, TextValue(c));
        relation = CreateFieldRelation("Customer", orders, customer, customers, code, 0, 0, 0);
    }
    void TearDown() override {
        HDBValueGetterFactory::Slot::Install(nullptr);
        TwoLibrariesTest::TearDown();
    }
    int32_t Related(int32_t rfid) {
        HDBField* field = CreateField(O(), T::kRelation);
        field->SetProperty("RFID", Long(rfid));
        LinkFieldToRelation(GetFieldRelationById(O(), relation), *field);
        return Number(field);
    }
    std::string Cell(int32_t order, int32_t fid) {
        return CsvExportCell(O(), GetRecord(O(), order), std::to_string(fid));
    }

    HDBValueGetterFactory getters;
    int32_t code = 0, name = 0, price = 0, site = 0, customer = 0, relation = 0;
};

TEST_F(CsvRelationCell, WritesWhatTheFieldShows) {
    const int32_t rName = Related(name), rPrice = Related(price), rSite = Related(site);
    EXPECT_EQ(Cell(1, rName), "Ann, \"A\"");
    EXPECT_EQ(Cell(1, rPrice), "12.50");
    EXPECT_EQ(Cell(1, rSite), "http://ann.example/,Ann's page");
    EXPECT_EQ(Cell(2, rName), "") << "no related record";
    RemoveFieldRelation(orders, relation);
    EXPECT_EQ(Cell(1, rName), "") << "no relation";
}

TEST_F(CsvRelationCell, TextsThatLookLikeFormulasAreGuarded) {
    const int32_t memo = Make(C(), T::kText), choice = Make(C(), T::kSelect), rName = Related(name);
    struct Case {
        const char* stored;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x/\")", "'=HYPERLINK(\"http://x/\")"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "'\r=1"},
        {"'=1", "''=1"},  // else the import would take the apostrophe away
        {"''-1", "'''-1"},
        {"'plain", "'plain"},
        {"a=b", "a=b"},
        {"1-2", "1-2"},
        {" =1", " =1"},
    };
    HRecord* record = AsRecord(GetRecord(C(), 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        for (int32_t fid : {name, memo, choice}) record->SetValue(fid, TextValue(c.stored));
        for (int32_t fid : {name, memo, choice})
            EXPECT_EQ(CsvExportCell(C(), record, std::to_string(fid)), c.cell) << "field " << fid;
        EXPECT_EQ(Cell(1, rName), c.cell) << "shown through a relation";
    }

    // A number keeps its sign; the creator's name is text.
    record->SetValue(price, Real(-12.5));
    EXPECT_EQ(CsvExportCell(C(), record, std::to_string(price)), "-12.50");
    EXPECT_EQ(Cell(1, Related(price)), "-12.50");
    record->SetProperty("Creater", "-Ann");
    EXPECT_EQ(CsvExportCell(C(), record, "Creator"), "'-Ann");
    for (const Case& c : cases) EXPECT_EQ(UnguardedCsvText(c.cell), c.stored) << c.stored;
}

}  // namespace
