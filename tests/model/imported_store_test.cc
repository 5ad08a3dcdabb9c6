// Imported stores: what the pages would refuse (addresses of a scheme that may not be stored,
// memo HTML the viewers show unfiltered, rich text of records) is removed or filtered before an
// imported library commits.
#include "model/imported_store.h"

#include <gtest/gtest.h>

#include <string>

#include "model/fields.h"
#include "model/form_views.h"
#include "model/index_rebuild.h"
#include "model/presets.h"
#include "model/records.h"
#include "tests/model/record_fixture.h"

namespace {

// Plants refused addresses, memo HTML and record texts in a library, runs the import cleaning over
// it and reads the same places again. Addresses are removed whole, while HTML is filtered and
// removed only if nothing is left. The content root and the record texts are cleaned by separate
// calls, the first taking the root and the second the library.
class ImportedStoreTest : public RecordFixture {
protected:
    static std::string TextOf(HObject* owner, const char* key) {
        const HValue& value = owner->GetProperty(key);
        return value.IsEmpty() ? std::string("<none>") : std::string(value.AsString());
    }
};

TEST_F(ImportedStoreTest, RefusedAddressesGoAndMemosAreFiltered) {
    HObject* inner = Inner();
    HObject* customize = GetCustomize(inner);
    // The scheme check has to see through a leading space and mixed case, as in " VBScript:x". An
    // address without a scheme, such as "images/bg.png", stays.
    customize->SetProperty("HeaderBgURL", "javascript:alert(1)");
    customize->SetProperty("LogoURL", "https://example.test/logo.png");
    customize->SetProperty("LogoLink", " VBScript:x");
    customize->SetProperty("bgURL", "images/bg.png");
    // The script element goes together with its content, so only the bold part remains.
    inner->SetProperty("MemoHtml", "<b>bold</b><script>alert(1)</script>");
    HDBFormView* view = GetOrCreateFormViews(inner)->NewFormView();
    HObject* hostile = view->GetDividers()->NewDivider();
    HDBDividers::SetDivider(hostile, 1, "memo", "<a href=\"https://example.test/\" onclick=\"alert(1)\">site</a>");
    HObject* refused = view->GetDividers()->NewDivider();
    HDBDividers::SetDivider(refused, 1, "memo", "<script>alert(2)</script>");
    // GetDividers is not called on this form view, since it makes the collection when there is
    // none. The check below reads "Dividers" through GetObject for the same reason.
    HDBFormView* bare = GetOrCreateFormViews(inner)->NewFormView();

    CleanImportedContentRoot(inner);

    EXPECT_EQ(TextOf(customize, "HeaderBgURL"), "<none>");
    EXPECT_EQ(TextOf(customize, "LogoURL"), "https://example.test/logo.png");
    EXPECT_EQ(TextOf(customize, "LogoLink"), "<none>");
    EXPECT_EQ(TextOf(customize, "bgURL"), "images/bg.png");
    EXPECT_EQ(TextOf(inner, "MemoHtml"), "<b>bold</b>");
    EXPECT_EQ(TextOf(hostile, "MemoHtml").find("onclick"), std::string::npos);
    EXPECT_NE(TextOf(hostile, "MemoHtml").find("https://example.test/"), std::string::npos) << "what is allowed stays";
    EXPECT_EQ(TextOf(refused, "MemoHtml"), "<none>") << "nothing left after filtering: removed";
    EXPECT_EQ(bare->GetObject("Dividers"), nullptr) << "a form view without dividers gets none";
}

TEST_F(ImportedStoreTest, RootWithoutPartsIsLeftAlone) {
    HObject* inner = Inner();
    inner->RemoveProperty("MemoHtml");
    CleanImportedContentRoot(inner);
    EXPECT_EQ(inner->GetObject("Customize"), nullptr) << "no customisation made";
    EXPECT_EQ(inner->GetObject("FormViews"), nullptr);
    // A null root must be accepted and do nothing.
    CleanImportedContentRoot(nullptr);
}

TEST_F(ImportedStoreTest, RichTextOfRecordsIsFilteredOnlyForRichFields) {
    HObject* inner = Inner();
    // Both fields are of the same type; only "RichEdit" sets them apart, so the filter has to go
    // by that property.
    HDBField* rich = CreateField(inner, FieldType::kText);
    rich->SetProperty("RichEdit", 1);
    HDBField* plain = CreateField(inner, FieldType::kText);
    const int32_t richId = static_cast<int32_t>(rich->GetID()), plainId = static_cast<int32_t>(plain->GetID());
    auto html = [](const char* text) {
        HValue value;
        value.SetString(text);
        return value;
    };
    HObject* first = GetRecord(inner, 1);
    SetHiddenValue(first, richId, html("<p onclick=\"x()\">kept</p>"));
    SetHiddenValue(first, plainId, html("<script>plain</script>"));
    HObject* second = CreateRecordInDatabase(inner, 0);
    SetHiddenValue(second, richId, html("<script>gone</script>"));
    // The number is taken before the cleaning because the root and the records are looked up
    // afresh afterwards, not through the pointers held here.
    const int32_t secondNumber = second->GetProperty("RNumber").AsInt();

    CleanImportedRichText(LibraryAccessOf(library));

    inner = Inner();
    EXPECT_EQ(std::string(GetHiddenValue(GetRecord(inner, 1), richId).AsString()), "<p>kept</p>");
    EXPECT_EQ(std::string(GetHiddenValue(GetRecord(inner, 1), plainId).AsString()), "<script>plain</script>")
        << "a field without rich text is not the viewer's HTML";
    // A text filtered down to nothing leaves an empty value in the record.
    EXPECT_TRUE(GetHiddenValue(GetRecord(inner, secondNumber), richId).IsEmpty());
}

}  // namespace
