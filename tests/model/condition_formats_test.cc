// Condition formats: the stored settings and their flags, the copy and the form reader,
// CopyAllTo, the eight lookups of the "Conditions" lists, and matching through the condition
// that the process's factory builds (a double here: the real one is the queries library's).
#include "model/condition_formats.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/condition_format_owners.h"
#include "model/field_formats.h"
#include "model/form_views.h"
#include "model/views.h"
#include "tests/model/layout_fixture.h"

namespace {

// A condition that matches one object.
class HOneRecordCondition : public HDBSearchCondition {
public:
    // Keeps only the address of the object that is to match. A caller must therefore pass that
    // very object to Match, not an equal copy.
    explicit HOneRecordCondition(HObject* hit) : m_hit(hit) {}
    int32_t Match(HObject* record) override { return record == m_hit ? 1 : 0; }

private:
    // Borrowed and only compared, never dereferenced, so the condition neither frees the object
    // nor reads from it.
    HObject* m_hit;
};

// A factory with no condition classes: the interface's own answer for condition formats.
class HBareFactory : public HDBConditionFactory {
public:
    // This and the two builders below answer null for whatever they are given.
    // CreateForConditionFormat is left to the base class on purpose, because the matching test
    // checks what the interface itself does there.
    HDBSearchCondition* CreateFromText(int32_t, const char*, int32_t) override { return nullptr; }
    HDBSearchCondition* CreateFromTexts(int32_t, const HStringList&, int32_t) override { return nullptr; }
    HDBSearchCondition* CreateFromQuery(int32_t, HObject*, int32_t) override { return nullptr; }
    // Nothing to free: the builders above hand out only null, and a condition for a format travels
    // in a unique_ptr that frees itself.
    void Release(HDBSearchCondition*) override {}
};

// Builds a condition matching hit, or none for the operator "NO"; counts the builds.
class HFormatFactory : public HBareFactory {
public:
    // The count goes up before the operator is looked at, so a build that ends without a condition
    // counts too.
    std::unique_ptr<HDBSearchCondition> CreateForConditionFormat(HDBConditionFormat& format) override {
        ++builds;
        if (std::string(format.GetExpr()) == "NO") return nullptr;
        // The condition takes the value of hit at this moment. Set hit before the first Match of a
        // format; a later change does not reach conditions already built.
        return std::make_unique<HOneRecordCondition>(hit);
    }
    HObject* hit = nullptr;
    int32_t builds = 0;
};

// A condition-format form reader answering from fixed values.
class HTableConditionReader : public HDBConditionFormatParameter {
public:
    HString GetName() override { return HString(name); }
    HValue GetFID() override { return fid; }
    HValue GetValue() override { return value; }
    int32_t GetLogin() override { return login; }
    HString GetExpr() override { return HString(expr); }
    HString GetBgColor() override { return HString(bgColor); }
    HString GetColor() override { return HString(color); }
    int32_t GetSize() override { return size; }
    int32_t GetBold() override { return bold; }
    int32_t GetItalic() override { return italic; }
    int32_t GetUnderline() override { return underline; }
    int32_t GetDaySpanValue() override { return daySpanValue; }
    HString GetDaySpanExpr() override { return HString(daySpanExpr); }

    // The starting values mix flags that are on (bold, underline) with flags that are zero (login,
    // italic), so one SetFrom shows both how a flag is stored and how a zero one is left out.
    const char* name = "Overdue";
    HValue fid;
    HValue value;
    int32_t login = 0;
    const char* expr = "LT";
    const char* bgColor = "#fcc";
    const char* color = "red";
    int32_t size = 3;
    int32_t bold = 1, italic = 0, underline = 1;
    int32_t daySpanValue = 7;
    const char* daySpanExpr = "DB";
};

// Puts a counting factory in the process-wide slot for the length of each test and gives out
// condition lists that each sit on a view of their own.
class ConditionFormatsTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        // The slot outlives the fixture, so the earlier factory is kept here and put back in
        // TearDown. Otherwise the slot would point at a destroyed member once the test is over.
        previous = HDBConditionFactory::Get();
        HDBConditionFactory::Install(&factory);
    }
    void TearDown() override {
        // Also undoes the factories a test installs itself, such as the local one in the matching
        // test, which no longer exists by now.
        HDBConditionFactory::Install(previous);
        LayoutTest::TearDown();
    }
    // Each call makes a new view ("View 1", then "View 2"), so two lists in one test are never the
    // same object.
    HDBConditionFormats* NewList() {
        int32_t view = CreateView(library, ("View " + std::to_string(++views)).c_str());
        return GetOrCreateViewRecordInfoFormatConditions(library, view, 1);
    }
    // Reads the names in list order, going from position to id and from id to format. Each id must
    // resolve within the same list, since the result is used without a null check.
    static std::vector<std::string> Names(HDBConditionFormats* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetConditionFormat(static_cast<int32_t>(list->GetIDAt(i)))->GetName());
        return out;
    }

    HFormatFactory factory;
    HDBConditionFactory* previous = nullptr;
    int32_t views = 0;
};

// One format is filled twice from the form and then copied twice onto the same target, so each
// step must also clear what the step before left behind.
TEST_F(ConditionFormatsTest, SettingsFromTheFormAndCopies) {
    int32_t due = AddField(FieldType::kDate, "Due");
    HDBConditionFormats* list = NewList();
    EXPECT_STREQ(list->GetClassTag(), "DBConditionFormats");
    HDBConditionFormat* format = list->NewConditionFormat();
    EXPECT_STREQ(format->GetClassTag(), "DBConditionFormat");

    HTableConditionReader reader;
    reader.fid = Long(due);
    reader.value = Text("Today");
    format->SetFrom(reader);
    EXPECT_STREQ(format->GetName(), "Overdue");
    EXPECT_EQ(format->GetFID(), Long(due));
    EXPECT_EQ(format->GetValue(), Text("Today"));
    EXPECT_TRUE(format->GetProperty("Login").IsEmpty()) << "a zero flag is no key";
    EXPECT_STREQ(format->GetExpr(), "LT");
    EXPECT_STREQ(format->GetBgColor(), "#fcc");
    EXPECT_EQ(format->GetProperty("Size"), Long(3));
    EXPECT_EQ(format->GetProperty("Bold"), Long(1));
    EXPECT_TRUE(format->GetProperty("Italic").IsEmpty());
    EXPECT_EQ(format->GetDaySpanValue(), 7);
    EXPECT_STREQ(format->GetDaySpanExpr(), "DB");

    // A text column is a record-info name; flags turned off leave no key; an empty value none.
    reader.fid = Text("Creator");
    reader.value = HValue();
    reader.login = 1;
    reader.bold = 0;
    // The format still holds "Today" and Bold 1 from the first call. The second call has to remove
    // those keys, not merely skip writing them.
    format->SetFrom(reader);
    EXPECT_EQ(format->GetFID(), Text("Creator"));
    EXPECT_TRUE(format->GetProperty("Value").IsEmpty());
    EXPECT_EQ(format->GetLogin(), 1);
    EXPECT_TRUE(format->GetProperty("Bold").IsEmpty());

    HDBConditionFormat* copy = list->NewConditionFormat();
    // Value and Italic are set here because the source has neither at this point. A copy that only
    // added keys would leave both behind and fail the comparison below.
    copy->SetValue(Long(5));
    copy->SetItalic(1);
    format->CopyTo(*copy);
    for (const char* key : {"Name", "FID", "Value", "Login", "Expr", "BgColor", "Color", "Size", "Bold", "Italic",
                            "Underline", "DaySpanValue", "DaySpanExpr"})
        EXPECT_EQ(copy->GetProperty(key), format->GetProperty(key)) << key;
    // The column changes from the text "Creator" to a field id, and the second copy must replace
    // the text in the target with the number.
    format->SetFID(due);
    format->CopyTo(*copy);
    EXPECT_EQ(copy->GetFID(), Long(due));
}

TEST_F(ConditionFormatsTest, CopyAllToReplacesTheOtherList) {
    HDBConditionFormats* source = NewList();
    for (const char* name : {"Late", "Lost"}) source->NewConditionFormat()->SetName(name);
    // The target starts longer than the source, three against two, so overwriting position by
    // position would leave "Old 3" at the end.
    HDBConditionFormats* target = NewList();
    for (const char* name : {"Old 1", "Old 2", "Old 3"}) target->NewConditionFormat()->SetName(name);
    source->CopyAllTo(*target);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"Late", "Lost"}));
    EXPECT_NE(target->GetIDAt(0), source->GetIDAt(0)) << "new objects, not shared ones";
    // Copying a list onto itself must change nothing. Emptying the target first would empty the
    // source as well.
    source->CopyAllTo(*source);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"Late", "Lost"}));
    // The list grows while it is its own source. Only the two members present at the start may be
    // copied, giving four; a loop up to the live count would never reach its end.
    source->AppendCopiesTo(*source);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"Late", "Lost", "Late", "Lost"})) << "each copied once";
    EXPECT_EQ(target->GetConditionFormat(987654), nullptr);
}

TEST_F(ConditionFormatsTest, EightLookupsOfTheLists) {
    int32_t due = AddField(FieldType::kDate, "Due");
    const int32_t missing = Code(HErrorCode::kObjectMissing);
    const int32_t notMade = Code(HErrorCode::kObjectNotCreated);
    // No view or form-view list yet.
    EXPECT_EQ(RaisedCode([&] { GetViewFieldFormatConditions(library, 1, due); }), missing);
    // Even the creating lookup raises here: it makes the condition list, not the form view that
    // owns it.
    EXPECT_EQ(RaisedCode([&] { GetOrCreateFormViewRecordInfoFormatConditions(library, 1, 1); }), missing);

    int32_t view = CreateView(library, "List");
    int32_t formView = CreateFormView(library, "Card");
    // Gives the content root a view id of its own, so the "view 0" case shows that 0 raises and
    // does not fall back to this one.
    inner->SetProperty("VID", Long(view));
    struct Case {
        const char* what;
        std::function<HDBConditionFormats*()> lookup;
        int32_t raised;
        bool found;
    };
    // The cases share one library and run in order: "before" needs the list absent, "made" creates
    // it, "after" finds it. An owner without a list answers null, a missing owner or field raises.
    // For kinds outside the range, such as 0 and 6, reading gives null while creating raises.
    const std::vector<Case> cases = {
        {"view field, before", [&] { return GetViewFieldFormatConditions(library, view, due); }, 0, false},
        {"view field, made", [&] { return GetOrCreateViewFieldFormatConditions(library, view, due); }, 0, true},
        {"view field, after", [&] { return GetViewFieldFormatConditions(library, view, due); }, 0, true},
        {"view, no such field", [&] { return GetOrCreateViewFieldFormatConditions(library, view, 987654); }, missing, false},
        {"view 0 is no view", [&] { return GetViewFieldFormatConditions(library, 0, due); }, missing, false},
        {"view, no such view", [&] { return GetViewRecordInfoFormatConditions(library, 987654, 1); }, missing, false},
        {"view info, before", [&] { return GetViewRecordInfoFormatConditions(library, view, 3); }, 0, false},
        {"view info, made", [&] { return GetOrCreateViewRecordInfoFormatConditions(library, view, 3); }, 0, true},
        {"view info, kind 6", [&] { return GetViewRecordInfoFormatConditions(library, view, 6); }, 0, false},
        {"view info, make kind 0", [&] { return GetOrCreateViewRecordInfoFormatConditions(library, view, 0); }, notMade, false},
        {"form field, before", [&] { return GetFormViewFieldFormatConditions(library, formView, due); }, 0, false},
        {"form field, made", [&] { return GetOrCreateFormViewFieldFormatConditions(library, formView, due); }, 0, true},
        {"form, no such field", [&] { return GetFormViewFieldFormatConditions(library, formView, 987654); }, missing, false},
        {"form, no such form view", [&] { return GetFormViewFieldFormatConditions(library, 987654, due); }, missing, false},
        {"form info, made", [&] { return GetOrCreateFormViewRecordInfoFormatConditions(library, formView, 3); }, 0, true},
        {"form info, after", [&] { return GetFormViewRecordInfoFormatConditions(library, formView, 3); }, 0, true},
        {"form info, kind 6", [&] { return GetFormViewRecordInfoFormatConditions(library, formView, 6); }, 0, false},
        {"form info, make kind 6", [&] { return GetOrCreateFormViewRecordInfoFormatConditions(library, formView, 6); }, notMade, false},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a lookup that raises leaves null and cannot pass with the
        // previous case's list.
        HDBConditionFormats* list = nullptr;
        EXPECT_EQ(RaisedCode([&] { list = c.lookup(); }), c.raised) << c.what;
        EXPECT_EQ(list != nullptr, c.found) << c.what;
    }
    // The record-info formats keep each owner's spelling of the creator column.
    EXPECT_NE(GetFormatConditions(GetViewsOfDatabase(library)->GetView(view)->GetObject("FormatCreater")), nullptr);
    // Both objects exist only because the table above created kind 3 for the view and for the form
    // view.
    EXPECT_NE(GetFormatConditions(GetFormViewOrThrow(inner, formView)->GetObject("FormatCreator")), nullptr);
}

TEST_F(ConditionFormatsTest, MatchBuildsTheConditionOnceAndNeverMatchesWithoutOne) {
    HTarget* hit = StoredTarget("Hit");
    HTarget* miss = StoredTarget("Miss");
    factory.hit = hit;
    HDBConditionFormats* list = NewList();
    HDBConditionFormat* format = list->NewConditionFormat();
    format->SetExpr("EQ");
    EXPECT_EQ(format->Match(hit), 1);
    EXPECT_EQ(format->Match(miss), 0);
    format->SetExpr("NO");
    EXPECT_EQ(format->Match(hit), 1) << "built once: a later change does not count";
    EXPECT_EQ(factory.builds, 1);

    // A missing condition is remembered like a built one: two matches raise the count only from 1
    // to 2.
    HDBConditionFormat* none = list->NewConditionFormat();
    none->SetExpr("NO");
    EXPECT_EQ(none->Match(hit), 0) << "no condition: never a match";
    EXPECT_EQ(none->Match(miss), 0);
    EXPECT_EQ(factory.builds, 2);

    HBareFactory bare;
    HDBConditionFactory::Install(&bare);
    // A fresh format is needed, since the two above have already been through their build and
    // would not ask the factory again.
    HDBConditionFormat* unbuilt = list->NewConditionFormat();
    EXPECT_EQ(RaisedCode([&] { unbuilt->Match(hit); }), Code(HErrorCode::kNotWired));
    HDBConditionFactory::Install(nullptr);
    // The same format raises again, so the failed attempt before was not remembered as "no
    // condition", which would have answered 0. An empty slot gives the same code as a factory
    // without condition classes.
    EXPECT_EQ(RaisedCode([&] { unbuilt->Match(hit); }), Code(HErrorCode::kNotWired));
}

}  // namespace
