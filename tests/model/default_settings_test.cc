// Default display settings: which entry answers for guests, users and their groups, the void
// per-id entries after a new connection of the users, the move of older libraries' values into
// "Default", the entry operations, and the checks of the default view, form view and query.
#include "model/default_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/access.h"
#include "model/library_root.h"
#include "objstore/map.h"
#include "objstore/object_lookups.h"
#include "tests/model/model_fixture.h"
#include "tests/support/raised_code.h"

namespace {

// The default-display form from a table of argument values.
class FormTable : public HDBDefaultCGIParameter {
public:
    const HValue& GetSID() override { return m_sid; }
    int32_t GetRev() override { return Int("Rev"); }
    int32_t GetVID() override { return Int("VID"); }
    int32_t GetFVID() override { return Int("FVID"); }
    int32_t GetQID() override { return Int("QID"); }

    HValue m_sid;
    std::map<std::string, int32_t> m_values;

private:
    int32_t Int(const char* name) {
        auto it = m_values.find(name);
        return it == m_values.end() ? 0 : it->second;
    }
};

class DefaultSettingsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = Number(MakeLibrary("Orders"));
    }
    HObject* Inner() { return GetDatabaseInner(library, false); }
    HDBDefault* Defaults() { return GetOrCreateDefaultOfDatabase(library); }
    // The "SID" text of the entry that answers for the user (0 a guest).
    std::string ChosenFor(int32_t user) {
        users.current = user;
        return GetDefaultEntryForUser(library)->GetProperty("SID").AsString();
    }
    void Mark(HObject* entry, const char* sid) { entry->SetProperty("SID", sid); }
    void ConnectAt(int32_t seconds) {
        HValue at;
        at.SetTimeStamp(kModelNow + seconds);
        db->SetProperty("ConnectTime", at);
    }
    // An object in the content root's list (a plain "List"), answering its id.
    int32_t AddToList(const char* list) {
        HObject* owner = GetOrCreateChild(Inner(), list, "List");
        HObject* member = CreateObjectOfClass("Object", owner);
        EXPECT_TRUE(AsCollection(owner)->AddTail(member));
        return static_cast<int32_t>(member->GetID());
    }

    int32_t library = 0;
};

TEST_F(DefaultSettingsTest, TheEntryIsChosenGuestOwnGroupThenUser) {
    HDBDefault* defaults = Defaults();
    Mark(defaults, "all");
    defaults->AddEntry("User");
    defaults->AddEntry("Guest");
    defaults->AddEntry("12");
    defaults->AddEntry("21");
    Mark(defaults->FindEntry("user"), "users");
    Mark(defaults->FindEntry("GUEST"), "guests");
    Mark(defaults->FindEntry("12"), "own 12");
    Mark(defaults->FindEntry("21"), "group 21");

    const struct {
        int32_t user;
        const char* chosen;
    } cases[] = {
        {0, "guests"},     // a guest
        {12, "own 12"},    // his own entry before his groups'
        {11, "group 21"},  // no own entry; group 20 has none, group 21 has
        {10, "users"},     // no entry of his or his groups'
    };
    for (const auto& c : cases) EXPECT_EQ(ChosenFor(c.user), c.chosen) << c.user;

    // A guest without "Guest" gets the object's own entry, never "User".
    Defaults()->RemoveEntry("Guest");
    EXPECT_EQ(ChosenFor(0), "all");
    // The template view reaches a map entry by its id.
    EXPECT_EQ(std::string(Defaults()->GetObject("12")->GetProperty("SID").AsString()), "own 12");
    EXPECT_EQ(Defaults()->GetObject("13"), nullptr);
}

TEST_F(DefaultSettingsTest, PerIdEntriesAreVoidAfterTheUsersWereConnectedAnew) {
    HDBDefault* defaults = Defaults();
    defaults->AddEntry("User");
    defaults->AddEntry("12");
    Mark(defaults->FindEntry("User"), "users");
    Mark(defaults->FindEntry("12"), "own 12");
    EXPECT_EQ(defaults->GetProperty("IsUserValid").AsInt(), 1);

    ConnectAt(60);
    EXPECT_TRUE(Defaults()->GetProperty("IsUserValid").IsEmpty());
    EXPECT_EQ(ChosenFor(12), "users");
    ASSERT_NE(Defaults()->HTarget::GetObject("Map"), nullptr);

    // The next change drops the stale map and stamps the object current again.
    SetRequestTime(kModelNow + 120);
    FormTable form;
    Defaults()->SetEntry("User", form);
    EXPECT_EQ(Defaults()->HTarget::GetObject("Map"), nullptr);
    EXPECT_EQ(Defaults()->IsMapCurrent(), 1);
}

TEST_F(DefaultSettingsTest, TheChosenEntryAnswersAllFiveValues) {
    HDBDefault* defaults = Defaults();
    defaults->SetVID("", 7);
    defaults->AddEntry("Guest");
    users.current = 0;
    // The guest entry holds no "VID": the object's own is not looked at.
    EXPECT_EQ(GetDefaultEntryForUser(library)->GetProperty("VID").AsInt(), 0);
    EXPECT_EQ(Defaults()->GetVID(""), 7);
    EXPECT_EQ(Defaults()->GetVID("Guest"), 0);
}

TEST_F(DefaultSettingsTest, AnOlderLibraryAnswersFromItsRootUntilTheFirstEdit) {
    HObject* inner = Inner();
    inner->SetProperty("SID", "m");
    inner->SetProperty("Rev", "1");
    inner->SetProperty("VID", 5);
    inner->SetProperty("QID", 9);
    users.current = 11;
    EXPECT_EQ(GetDefaultEntryForUser(library), Inner());
    EXPECT_EQ(GetDefaultRev(library), 1);

    HDBDefault* defaults = GetOrCreateDefault(Inner());
    EXPECT_EQ(std::string(defaults->GetProperty("SID").AsString()), "m");
    EXPECT_EQ(defaults->GetProperty("SID").GetType(), kValueString);
    EXPECT_EQ(defaults->GetProperty("Rev").GetType(), kValueLong);
    EXPECT_EQ(defaults->GetRev(""), 1);
    EXPECT_EQ(defaults->GetVID(""), 5);
    EXPECT_EQ(defaults->GetQID(""), 9);
    EXPECT_TRUE(defaults->GetProperty("FVID").IsEmpty());
    for (const char* key : {"SID", "Rev", "VID", "FVID", "QID"}) EXPECT_TRUE(Inner()->GetProperty(key).IsEmpty()) << key;
    // A second call finds it and moves nothing again.
    EXPECT_EQ(GetOrCreateDefault(Inner()), defaults);
}

TEST_F(DefaultSettingsTest, EntryOperations) {
    HDBDefault* defaults = Defaults();
    EXPECT_EQ(RaisedCode([&] { defaults->AddEntry("friends"); }), Code(HErrorCode::kInvalidArgument));
    EXPECT_EQ(RaisedCode([&] { defaults->AddEntry(""); }), Code(HErrorCode::kInvalidArgument));

    SetRequestTime(kModelNow + 5);
    defaults->AddEntry("guest");
    defaults->AddEntry("20");
    defaults->AddEntry("20");  // kept, not doubled
    EXPECT_EQ(defaults->GetProperty("MTime").AsInt(), kModelNow + 5);
    ASSERT_NE(defaults->FindEntry("Guest"), nullptr);
    ASSERT_NE(defaults->FindEntry("20"), nullptr);

    // SetEntry writes the named entry, or the object itself when that entry does not exist.
    FormTable form;
    form.m_sid = TextValue("12");
    form.m_values = {{"Rev", 1}, {"VID", 3}, {"FVID", 4}, {"QID", 5}};
    defaults->SetEntry("20", form);
    HObject* group = defaults->FindEntry("20");
    EXPECT_EQ(group->GetProperty("SID").GetType(), kValueString);
    EXPECT_EQ(group->GetProperty("Rev").AsInt(), 1);
    EXPECT_EQ(group->GetProperty("QID").AsInt(), 5);
    defaults->SetEntry("33", form);
    EXPECT_EQ(defaults->GetFVID(""), 4);
    defaults->SetRev("Guest", 1);
    EXPECT_EQ(defaults->GetRev("Guest"), 1);

    defaults->RemoveEntry("20");
    defaults->RemoveEntry("nobody");
    EXPECT_EQ(defaults->FindEntry("20"), nullptr);
    defaults->AddEntry("User");
    defaults->Reset();
    for (const char* name : {"User", "Guest"}) EXPECT_EQ(defaults->FindEntry(name), nullptr) << name;
    EXPECT_EQ(defaults->HTarget::GetObject("Map"), nullptr);
}

TEST_F(DefaultSettingsTest, DeletedOrDeniedDefaultsGiveZero) {
    const int32_t open = AddToList("Views");
    const int32_t guarded = AddToList("Views");
    const int32_t form = AddToList("FormViews");
    const int32_t query = AddToList("Queries");
    // The guarded view allows everything but deletion.
    HDBAccess* access = GetOrCreateAccess(AsCollection(Inner()->GetObject("Views"))->GetByID(guarded));
    access->SetEntry(TextValue("All"), kRightRead | kRightWrite | kRightCreate);
    users.current = 10;

    HDBDefault* defaults = Defaults();
    defaults->SetVID("", open);
    defaults->SetFVID("", form);
    defaults->SetQID("", query);
    EXPECT_EQ(GetDefaultVID(library), open);
    EXPECT_EQ(GetDefaultFVID(library), form);
    EXPECT_EQ(GetDefaultQID(library), query);

    Defaults()->SetVID("", guarded);
    EXPECT_EQ(GetDefaultVID(library), 0);
    // Ids that name nothing (deleted, or of another list).
    Defaults()->SetVID("", form);
    Defaults()->SetFVID("", query);
    Defaults()->SetQID("", open);
    EXPECT_EQ(GetDefaultVID(library), 0);
    EXPECT_EQ(GetDefaultFVID(library), 0);
    EXPECT_EQ(GetDefaultQID(library), 0);
}

}  // namespace
