// Form views: a new one and its necessary fields, editing the entries and dividers, the
// apposition rules, the layout questions, layout mode and copies.
#include "model/form_views.h"

#include <gtest/gtest.h>

#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/form_layout.h"
#include "model/library_root.h"
#include "tests/model/layout_fixture.h"

namespace {

// Builds form views through the library-level functions and then reads the stored objects back, so
// the tests check what was written and not just what a call returned. A form view keeps its order
// in "FIDs", one list of numbers in which field ids and divider ids stand side by side, and
// "ApposeFIDs" names the fields that share a row with the entry before them. The helpers look the
// form view up by id on each call and turn these lists into plain vectors. Fields are mostly made
// before the form view, because creation takes up the necessary fields that exist at that moment.
class FormViewsTest : public LayoutTest {
protected:
    HDBFormView* FormView(int32_t id) { return GetFormViewOrThrow(inner, id); }
    std::vector<int32_t> Entries(int32_t id) { return Ints(FormView(id)->GetObject("FIDs")); }
    std::vector<int32_t> Apposed(int32_t id) { return Ints(FormView(id)->GetObject("ApposeFIDs")); }
    // Writes both lists directly, past the rules of the library functions, so a test can set up
    // duplicates, ids of no field, or an apposed field in a place the rules refuse. Leaving out
    // the last argument empties the apposed list.
    void SetEntries(int32_t id, std::vector<int32_t> ids, std::vector<int32_t> apposed = {}) {
        HVector* entries = GetFieldIDList(FormView(id));
        entries->RemoveAll();
        for (int32_t fid : ids) entries->Add(Long(fid));
        HVector* beside = GetApposeFieldIDList(FormView(id));
        beside->RemoveAll();
        for (int32_t fid : apposed) beside->Add(Long(fid));
    }
    // Gives the ids in the order of the divider collection, which is separate from their order
    // among the entries; the tests compare both.
    std::vector<int32_t> DividerIds(int32_t id) {
        std::vector<int32_t> out;
        HDBDividers* dividers = FormView(id)->GetDividers();
        for (int32_t i = 0; i < dividers->GetCount(); ++i) out.push_back(static_cast<int32_t>(dividers->GetIDAt(i)));
        return out;
    }
    int32_t NewDivider(int32_t id) { return static_cast<int32_t>(FormView(id)->GetDividers()->NewDivider()->GetID()); }
};

TEST_F(FormViewsTest, NewFormViewHoldsNecessaryFieldsAndEveryRecordInfoLine) {
    EXPECT_EQ(RaisedCode([&] { DeleteFormView(library, 1); }), Code(HErrorCode::kObjectMissing)) << "no list yet";
    int32_t a = AddField(FieldType::kString, "A", true);
    int32_t b = AddField(FieldType::kNumber, "B");
    Stale();
    // Both the leading space and the trailing byte pair are trimmed before the name is stored,
    // which is why it reads back as "Card".
    int32_t card = CreateFormView(library, " Card\x81\x40");
    EXPECT_TRUE(Stamped());
    HDBFormView* formView = FormView(card);
    EXPECT_STREQ(formView->GetClassTag(), "DBFormView");
    EXPECT_STREQ(GetFormViews(inner)->GetClassTag(), "DBFormViews");
    EXPECT_EQ(TextOf(formView, "Name"), "Card");
    // A shown line is a property holding 1. Hiding one removes the property instead of storing 0,
    // so the checks further down ask for an empty value.
    for (const char* line : {"RNumber", "CTime", "Creator", "MTime", "Modifier"})
        EXPECT_EQ(formView->GetProperty(line), Long(1)) << line;
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a}));
    ASSERT_NE(formView->GetObject("ApposeFIDs"), nullptr);
    EXPECT_TRUE(Apposed(card).empty());

    // A necessary field made later joins every form view; another does not.
    int32_t c = AddField(FieldType::kDate, "C", true);
    AddField(FieldType::kDate, "D");
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a, c}));

    // Names are compared and checked after trimming: "Card" collides with the name stored above,
    // and two spaces count as no name at all.
    EXPECT_EQ(RaisedCode([&] { CreateFormView(library, "Card"); }), Code(HErrorCode::kFormViewNameTaken));
    EXPECT_EQ(RaisedCode([&] { CreateFormView(library, "  "); }), Code(HErrorCode::kNameEmpty));
    int32_t list = CreateFormView(library, "List");
    // Trimmed, this is the form view's own name. The check for taken names must leave out the form
    // view being renamed, or this call would raise.
    RenameFormView(library, list, "List ");
    EXPECT_EQ(RaisedCode([&] { RenameFormView(library, list, "Card"); }), Code(HErrorCode::kFormViewNameTaken));
    RenameFormView(library, 0, "");  // the id 0 does nothing, not even checking
    RenameFormView(library, list, "Table");
    EXPECT_EQ(TextOf(FormView(list), "Name"), "Table");

    // Line names match without regard to case, so "ctime" hides "CTime". "Name" is not a record
    // info line, and passing it raises nothing.
    HideFormViewRecordInfo(library, card, {HString("ctime"), HString("Creator"), HString("Name")});
    EXPECT_TRUE(formView->GetProperty("CTime").IsEmpty());
    EXPECT_TRUE(formView->GetProperty("Creator").IsEmpty());
    EXPECT_EQ(formView->GetProperty("MTime"), Long(1));
    ShowFormViewRecordInfo(library, card, {HString("CTIME")});
    EXPECT_EQ(formView->GetProperty("CTime"), Long(1));

    // Necessary fields stay; other ids go from entries and apposed fields; non-fields are ignored.
    AddFormViewFields(library, card, {b, 0, a});
    // b stands twice among the entries and once beside another. Removing it takes out every
    // occurrence: {a, b, c, b} becomes {a, c}, and the apposed list ends empty.
    SetEntries(card, {a, b, c, b}, {b});
    RemoveFormViewFields(library, card, {987654, b});
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a, c}));
    EXPECT_TRUE(Apposed(card).empty());
    // The refused removal leaves the entries as they were, unlike a refused SetFormViewFieldList,
    // which has already rebuilt them.
    EXPECT_EQ(RaisedCode([&] { RemoveFormViewFields(library, card, {c}); }), Code(HErrorCode::kNecessaryFieldLeftOut));
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a, c}));
    MoveFormViewFieldsToEnd(library, card, {a});
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{c, a}));

    // "FVID" on the root names the form view in use. Deleting that form view must clear it too, or
    // the root would point at an id that no longer exists.
    inner->SetProperty("FVID", Long(list));
    DeleteFormView(library, list);
    EXPECT_EQ(GetFormViews(inner)->GetFormView(list), nullptr);
    EXPECT_TRUE(inner->GetProperty("FVID").IsEmpty());
    // An id that is gone raises, while the id 0 on the next line is quietly skipped.
    EXPECT_EQ(RaisedCode([&] { AddFormViewFields(library, list, {a}); }), Code(HErrorCode::kObjectMissing));
    AddFormViewFields(library, 0, {a});
}

TEST_F(FormViewsTest, FieldListRebuildsEntriesAndDividers) {
    int32_t x = AddField(FieldType::kString, "X");
    int32_t y = AddField(FieldType::kString, "Y");
    int32_t card = CreateFormView(library, "Card");
    int32_t kept = NewDivider(card);
    int32_t dropped = NewDivider(card);

    // 12, "d", 15: the listed divider stays, the other goes, a new one stands between.
    SetFormViewFieldList(library, card, {Long(x), Long(kept), Text("d"), Long(0), Long(y), Text("D")});
    std::vector<int32_t> entries = Entries(card);
    ASSERT_EQ(entries.size(), 5u);
    int32_t made = entries[2];
    EXPECT_EQ(entries, (std::vector<int32_t>{x, kept, made, y, 0}));
    EXPECT_EQ(Texts(FormView(card)->GetObject("FIDs"))[4], "D") << "another text is kept as it is";
    // The new divider may not take over the id of the one removed in the same call.
    EXPECT_NE(made, dropped);
    EXPECT_EQ(DividerIds(card), (std::vector<int32_t>{kept, made}));
    EXPECT_EQ(AsTarget(FormView(card)->GetDividers()->GetByID(made))->GetPropertyCount(), 0) << "a new divider is blank";

    // Type 1 with a null HTML argument stores the memo text alone and leaves "MemoHtml" unset.
    HDBDividers::SetDivider(FormView(card)->GetDividers()->GetByID(made), 1, "Notes", nullptr);
    HObject* divider = FormView(card)->GetDividers()->GetByID(made);
    EXPECT_EQ(TextOf(divider, "Memo"), "Notes");
    EXPECT_TRUE(divider->GetProperty("MemoHtml").IsEmpty());

    // The necessary check runs after the rebuild.
    Field(y)->SetProperty("Necessary", Long(1));
    EXPECT_EQ(RaisedCode([&] { SetFormViewFieldList(library, card, {Long(x)}); }),
              Code(HErrorCode::kNecessaryFieldLeftOut));
    // The raise does not undo the rebuild: y and both dividers are already gone, so code that
    // catches this error holds the shortened form view.
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{x}));
    EXPECT_TRUE(DividerIds(card).empty());
}

TEST_F(FormViewsTest, OnlyAFieldAfterAFieldStandsBesideIt) {
    int32_t f1 = AddField(FieldType::kString, "F1");
    int32_t f2 = AddField(FieldType::kString, "F2");
    int32_t f3 = AddField(FieldType::kString, "F3");
    int32_t f5 = AddField(FieldType::kString, "F5");
    int32_t card = CreateFormView(library, "Card");
    int32_t divider = NewDivider(card);
    SetEntries(card, {f1, divider, f2, f3, 987654}, {f1});
    // What counts is the entry before a field in "FIDs", not its place in this argument: f3
    // follows f2, a field, and stays. f1 was apposed before the call and is missing afterwards, so
    // the call replaces the list instead of adding to it.
    SetFormViewApposedFields(library, card, {f1, f2, f3, f3, 987654, f5, divider});
    EXPECT_EQ(Apposed(card), (std::vector<int32_t>{f3}))
        << "not the first entry, not after a divider, not twice, not a non-field, not one outside the entries";
}

TEST_F(FormViewsTest, ColumnCountAndRowEnds) {
    int32_t f1 = AddField(FieldType::kString, "F1");
    int32_t f2 = AddField(FieldType::kString, "F2");
    int32_t f3 = AddField(FieldType::kString, "F3");
    int32_t f4 = AddField(FieldType::kString, "F4");
    int32_t card = CreateFormView(library, "Card");
    // f2 and f3 stand beside f1, so the rows are f1 f2 f3 and f4. Each field takes two columns and
    // the widest row decides: 3 * 2 = 6.
    SetEntries(card, {f1, f2, f3, f4}, {f2, f3});
    size_t before = services.GetCreatedObjects().GetCount();
    EXPECT_EQ(FormViewColumnCount(library, card), 6);
    // A field ends its row when the next entry is not apposed or there is none: f3 is followed by
    // f4, which starts a new row, and f4 is the last.
    for (auto [fid, ends] : {std::pair{f1, 0}, {f2, 0}, {f3, 1}, {f4, 1}})
        EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(fid), card, false), ends) << fid;
    EXPECT_EQ(services.GetCreatedObjects().GetCount(), before) << "the iterators are released";
    EXPECT_EQ(RaisedCode([&] { FormViewFieldEndsRow(library, 987654, card, false); }), Code(HErrorCode::kObjectMissing));

    // A field the guest may not read leaves the row unless the flag admits it.
    DenyGuests(Field(f2));
    EXPECT_EQ(FormViewColumnCount(library, card), 4);
    EXPECT_EQ(RaisedCode([&] { FormViewFieldEndsRow(library, static_cast<uint32_t>(f2), card, false); }),
              Code(HErrorCode::kObjectMissing));
    EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(f2), card, true), 0);

    inner->SetProperty("FVID", Long(card));
    EXPECT_EQ(FormViewColumnCount(library, 0), 4) << "id 0 is the root's form view";
    SetEntries(card, {});
    EXPECT_EQ(FormViewColumnCount(library, card), 0);
}

TEST_F(FormViewsTest, AllFieldsLayoutClosesEveryRowEvenWithOneField) {
    // The root has no "FVID" yet, so the id 0 means the layout of all fields. There each field has
    // its own row, and the count is 2 however many fields are admitted.
    EXPECT_EQ(FormViewColumnCount(library, 0), 0) << "no field";
    int32_t only = AddField(FieldType::kString, "Only");
    EXPECT_EQ(FormViewColumnCount(library, 0), 2);
    EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(only), 0, false), 1)
        << "the one admitted field still stands on a row of its own";
    int32_t second = AddField(FieldType::kString, "Second");
    EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(only), 0, false), 1);
    inner->SetProperty("FVID", Text("all"));
    EXPECT_EQ(FormViewColumnCount(library, 0), 2) << "\"all\" is the same layout";
    EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(second), 0, false), 1);
    DenyGuests(Field(only));
    DenyGuests(Field(second));
    // With no field admitted the count falls to 0, yet the row question still answers 1. In a form
    // view with an id, the same question about a denied field raises.
    EXPECT_EQ(FormViewColumnCount(library, 0), 0);
    EXPECT_EQ(FormViewFieldEndsRow(library, static_cast<uint32_t>(second), 0, false), 1);
}

TEST_F(FormViewsTest, LayoutModeKeepsFieldNamesFromWrapping) {
    int32_t a = AddField(FieldType::kString, "A");
    int32_t outside = AddField(FieldType::kString, "Outside");
    int32_t card = CreateFormView(library, "Card");
    SetEntries(card, {a});
    HDBFormView* formView = FormView(card);
    // Gives -1 when no format or no "FieldName" part exists, which tells a setting never written
    // from one written as 0.
    auto noWrap = [&](int32_t fid) {
        HObject* format = formView->GetFieldFormat(static_cast<uint32_t>(fid));
        HObject* name = format != nullptr ? format->GetObject("FieldName") : nullptr;
        return name != nullptr ? name->GetProperty("NoWrap").AsInt() : -1;
    };
    formView->SetLayout(0);
    EXPECT_EQ(noWrap(a), -1) << "off and off: nothing";
    formView->SetLayout(2);
    EXPECT_EQ(formView->GetProperty("Layout"), Long(2));
    EXPECT_EQ(noWrap(a), 1);
    EXPECT_EQ(noWrap(outside), 1) << "also a field outside the form view";
    formView->SetLayout(0);
    EXPECT_EQ(formView->GetProperty("Layout"), Long(0));
    EXPECT_EQ(noWrap(a), 1) << "turning it off keeps the settings";

    formView->SetLayout(1);
    int32_t later = AddField(FieldType::kString, "Later");
    // A mode already on is not replaced, so 1 stays although 3 is asked for; the mode changed
    // above only when it was 0 before. The call is still useful, because it reaches fields made
    // since the last one.
    formView->SetLayout(3);
    EXPECT_EQ(formView->GetProperty("Layout"), Long(1)) << "already on: the mode stays";
    EXPECT_EQ(noWrap(later), 1) << "but every field is set again";
    AddFormViewFields(library, card, {outside});
    // Adding an id that is no field raises, whereas removing one is ignored.
    EXPECT_EQ(RaisedCode([&] { AddFormViewFields(library, card, {987654}); }), Code(HErrorCode::kObjectMissing));
}

TEST_F(FormViewsTest, CopiesGiveDividersNewIds) {
    int32_t a = AddField(FieldType::kString, "A");
    int32_t b = AddField(FieldType::kNumber, "B");
    int32_t card = CreateFormView(library, "Card");
    int32_t memo = NewDivider(card);
    int32_t plain = NewDivider(card);
    HDBDividers::SetDivider(FormView(card)->GetDividers()->GetByID(memo), 1, "Note", "<b>Note</b>");
    // A divider of type 0 keeps no memo, so the text given here is not stored, and the copy is
    // checked for its absence.
    HDBDividers::SetDivider(FormView(card)->GetDividers()->GetByID(plain), 0, "ignored", nullptr);
    // b is apposed right after a divider, which SetFormViewApposedFields would refuse. The copy
    // takes the list over as it stands, without applying that rule again.
    SetEntries(card, {a, memo, b, plain}, {b});
    HDBFormView* source = FormView(card);
    // New form views show every record info line, so taking one away proves that the copy follows
    // the source and not the defaults.
    source->RemoveProperty("Modifier");
    source->SetProperty("Layout", Long(1));
    GetOrCreateAccess(source)->SetProperty("All", Long(1));
    source->GetOrCreateFieldFormat(static_cast<uint32_t>(a))->SetProperty("Bold", Long(1));
    for (const char* name : {"Late", "Lost"}) source->GetOrCreateFieldFormatConditions(static_cast<uint32_t>(a))->NewConditionFormat()->SetName(name);
    source->GetOrCreateRecordInfoFormat(2)->SetProperty("Color", "red");

    int32_t copyId = CopyFormViewById(library, card);
    HDBFormView* copy = FormView(copyId);
    EXPECT_EQ(TextOf(copy, "Name"), "Card - 1");
    EXPECT_TRUE(copy->GetProperty("Modifier").IsEmpty());
    EXPECT_EQ(copy->GetProperty("RNumber"), Long(1));
    EXPECT_EQ(copy->GetProperty("Layout"), Long(1));
    // The order is kept while each divider id is exchanged for that of its copy: {a, memo, b,
    // plain} becomes {a, new, b, new}. The entries and the divider collection must change
    // together, or an entry would name a divider the copy does not have.
    std::vector<int32_t> entries = Entries(copyId);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], a);
    EXPECT_EQ(entries[2], b);
    EXPECT_NE(entries[1], memo);
    EXPECT_NE(entries[3], plain);
    EXPECT_EQ(DividerIds(copyId), (std::vector<int32_t>{entries[1], entries[3]}));
    HObject* copiedMemo = copy->GetDividers()->GetByID(entries[1]);
    EXPECT_EQ(copiedMemo->GetProperty("DividerType"), Long(1));
    EXPECT_EQ(TextOf(copiedMemo, "MemoHtml"), "<b>Note</b>");
    EXPECT_TRUE(copy->GetDividers()->GetByID(entries[3])->GetProperty("Memo").IsEmpty());
    EXPECT_EQ(Apposed(copyId), (std::vector<int32_t>{b}));
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a, memo, b, plain})) << "the source keeps its dividers";
    EXPECT_EQ(DividerIds(card), (std::vector<int32_t>{memo, plain}));
    EXPECT_EQ(GetAccess(copy)->GetProperty("All"), Long(1));
    EXPECT_EQ(copy->GetFieldFormat(static_cast<uint32_t>(a))->GetProperty("Bold"), Long(1));
    EXPECT_EQ(copy->GetFieldFormatConditions(static_cast<uint32_t>(a))->GetCount(), 2);
    EXPECT_EQ(TextOf(copy->GetRecordInfoFormat(2), "Color"), "red");
    EXPECT_EQ(copy->GetRecordInfoFormat(1), nullptr);

    // "Card - 1" is taken by the first copy, so the number goes up by one.
    EXPECT_EQ(TextOf(FormView(CopyFormViewById(library, card)), "Name"), "Card - 2");
    EXPECT_EQ(CopyFormViewById(library, 0), 0);
    EXPECT_EQ(RaisedCode([&] { CopyFormViewById(library, 987654); }), Code(HErrorCode::kObjectMissing));

    // A deleted field leaves the entries of every form view; its formats stay.
    RemoveFieldFromFormViews(library, static_cast<uint32_t>(b));
    EXPECT_EQ(Entries(card), (std::vector<int32_t>{a, memo, plain}));
    EXPECT_TRUE(Apposed(copyId).empty());
}

}  // namespace
