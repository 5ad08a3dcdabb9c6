// The notification preview below the page object: the event sentence each kind of condition
// previews, and the preview's value getters, which read the record they are given under the
// field's own id where the live getters follow a Relation field, and which the record viewers of
// the wired process take in preview mode.
#include "mail/notification_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/form_readers.h"
#include "records/value_viewers.h"
#include "tests/mail/notify/notify_fixture.h"
#include "tests/server/test_env.h"

namespace notifytest {
namespace {

using T = FieldType;

class PreviewTest : public NotifyTest {
protected:
    void SetUp() override {
        NotifyTest::SetUp();
        name = Id(Field(T::kString, Sjis("氏名")));
        record = Record({{name, Text("<x>")}});
        LogIn("sato");
    }
    // The preview's event text for a form of these arguments over the record.
    std::string Event(const pagetest::Arguments& form) {
        pagetest::Arguments withLibrary = form;
        withLibrary.push_back({"DID", LongValue(library)});
        SetArgs(withLibrary);
        HDBTolvaNotificationCGIParameter reader(process.system, false);
        HDBPreviewMailWriter writer(reader, record);
        HString out;
        return writer.GetEventText(out).GetText();
    }

    ScopedCgiEnv env{{"SCRIPT_NAME", "/cgi/db"}, {"SERVER_NAME", "host"}, {"SERVER_PORT", "80"}};
    int32_t name = 0;
    HRecord* record = nullptr;
};

TEST_F(PreviewTest, EachKindPreviewsItsEvent) {
    const std::string number = std::to_string(record->GetProperty("RNumber").AsInt());
    const std::string who = "2026/12/14 12:34" + Sjis(" に ") + "sato" + Sjis(" さんが") + "\n";
    struct Case {
        int32_t type;
        std::string sentence;  // after the who-line
    };
    const std::vector<Case> cases = {
        {1, Sjis("「顧客」にレコード(No.") + number + Sjis(")を追加しました")},
        {0, Sjis("「顧客」にレコード(No.") + number + Sjis(")を追加しました")},
        {5, Sjis("「顧客」にレコード(No.") + number + Sjis(")を追加しました")},
        {2, Sjis("「顧客」のレコード(No.") + number + Sjis(")を編集しました")},
        {3, Sjis("「顧客」のレコード(No.") + number + Sjis(")を削除しました")},
        {9, Sjis("「顧客」:レコード(No.") + number + Sjis(")の\nフィールド「氏名」を更新しました")},
        {10, Sjis("「顧客」のレコード(No.") + number + Sjis(")にコメント(No.1)を追加しました")},
        // A kind outside the form's range reads as 1.
        {11, Sjis("「顧客」にレコード(No.") + number + Sjis(")を追加しました")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Event({{"Type", LongValue(c.type)}, {"FID", LongValue(name)}}), who + c.sentence + "\n") << c.type;
    // The comparison value is typed and escaped; a value that does not parse leaves the preview.
    const int32_t amount = Id(Field(T::kNumber, Sjis("金額")));
    EXPECT_EQ(Event({{"Type", LongValue(8)}, {"FID", LongValue(name)}, {"Expr", Text("CO")}, {"Value", Text("<a&b>")}}),
              who + Sjis("「顧客」:レコード(No.") + number + Sjis(")の\nフィールド「氏名」に「") + "&lt;a&amp;b&gt;" +
                  Sjis("」を含む値を設定しました") + "\n");
    try {
        Event({{"Type", LongValue(8)}, {"FID", LongValue(amount)}, {"Value", Text("12x")}});
        ADD_FAILURE() << "a number that does not parse was previewed";
    } catch (const HServerException& e) {
        EXPECT_EQ(e.GetCode(), 13898);
    }
}

TEST_F(PreviewTest, GettersReadTheGivenRecordUnderTheFieldsOwnId) {
    // A Relation field without a usable relation: the live getter reads nothing, the preview's
    // the record's own value under the field's id.
    HDBField* related = Field(T::kRelation, "rel");
    HDBField* url = Field(T::kURL, "url");
    HDBField* calc = Field(T::kCalc, "calc");
    record->SetValue(Id(related), Text("own"));
    record->SetValue(Id(url), Text("http://a/"));
    record->SetValue(Id(calc), LongValue(7));
    HDBValueGetterFactory live;
    EXPECT_TRUE(live.CreateFieldGetter(*related)->GetValue(record).IsEmpty());

    HDBPreviewValueGetterFactory preview;
    HDBFieldValueGetter* field = preview.CreateFieldGetter(*related);
    HDBURLValueGetter* link = preview.CreateURLGetter(*url);
    HDBFieldValueGetter* calculated = preview.CreateCalculateGetter(*calc);
    EXPECT_STREQ(field->GetValue(record).AsString(), "own");
    EXPECT_EQ(field->GetField(), related);
    EXPECT_EQ(field->GetRecord(record), record);
    EXPECT_STREQ(link->GetValue(record).AsString(), "http://a/");
    EXPECT_EQ(link->GetField(), url);
    EXPECT_EQ(calculated->GetValue(record).AsInt(), 7);
    EXPECT_NE(dynamic_cast<HDBPreviewCalculateValueGetter*>(calculated), nullptr);
    // The factory owns what it made, as the live one does.
    EXPECT_EQ(preview.GetCount(), 3u);
    EXPECT_EQ(preview.Release(link), 1);
    EXPECT_EQ(preview.Release(link), 0);
    EXPECT_EQ(preview.GetCount(), 2u);

    // In the wired process a preview viewer is made over the preview's getters, not refused.
    const size_t made = process.previewGetters.GetCount();
    const size_t liveMade = process.getters.GetCount();
    EXPECT_NE(GetRequestViewerFactory().CreateViewer(*GetFieldById(Inner(), name), nullptr, 1), nullptr);
    EXPECT_EQ(process.previewGetters.GetCount(), made + 1);
    EXPECT_EQ(process.getters.GetCount(), liveMade);
}

}  // namespace
}  // namespace notifytest
