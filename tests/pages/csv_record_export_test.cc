// The CSV download's cell of a Relation field: the value the field shows, written as the related
// field's own cell (a number with its decimals, a link with its alias), and empty where there is
// no related record or no relation.
#include "pages/csv_record_export.h"

#include <gtest/gtest.h>

#include <string>

#include "model/fields.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "query/value_getters.h"
#include "tests/model/two_libraries.h"

namespace {

using T = FieldType;

class CsvRelationCell : public TwoLibrariesTest {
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

}  // namespace
