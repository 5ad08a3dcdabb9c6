// Views: names of new views and copies, the setters' side effects, columns, copies, the
// usability test by type and rights, the form view to show, the column checker and the
// form-layout iterators.
#include "model/views.h"

#include <gtest/gtest.h>

#include "model/condition_formats.h"
#include "model/field_formats.h"
#include "model/form_views.h"
#include "model/library_root.h"
#include "objstore/map.h"
#include "tests/model/layout_fixture.h"

namespace {

// Drives the view functions through `library` and reads the results back from the view list of
// `inner`, mostly as stored properties and as the column lists `FIDs` (field ids) and `RIs`
// (record-info names). A test typically adds fields, makes a view with NewView, changes it and
// compares the lists with the exact order expected. Expected errors are compared as codes from
// RaisedCode, where 0 stands for nothing raised. Rights cases use DenyGuests on a field, a form
// view or the view itself, then ask as the current user.
class ViewsTest : public LayoutTest {
protected:
    // Gives null for an id that is not in the list, which the deletion check relies on; creation
    // goes through `library`, lookup through `inner`.
    HDBView* View(int32_t id) { return GetViews(inner)->GetView(id); }
    HDBView* NewView(const char* name) { return View(CreateView(library, name)); }
    std::string Name(int32_t id) { return TextOf(View(id), "Name"); }
};

TEST_F(ViewsTest, NewViewsAndCopiesAreNamedUniquely) {
    // Stale comes before the call under test so that Stamped can tell whether that call stamped
    // the library; a call that does nothing leaves Stamped false.
    Stale();
    // The blanks and the bytes 81 40 at the ends are trimmed, while the blanks inside the name
    // stay. In such a literal a hex escape runs on over following hex digits, so a name starting
    // with A to F right after \x40 would change the bytes.
    int32_t sales = CreateView(library, " \x81\x40Sales - 2 ");
    EXPECT_TRUE(Stamped());
    HDBView* view = View(sales);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetClassTag(), "DBView");
    EXPECT_STREQ(GetViews(inner)->GetClassTag(), "DBViews");
    EXPECT_EQ(Name(sales), "Sales - 2");
    EXPECT_EQ(view->GetPropertyCount(), 2) << "a new view holds only its name and icon";
    EXPECT_EQ(view->GetProperty("ViewIcon"), Long(1));
    EXPECT_EQ(view->IsUnusable(true), 0);

    EXPECT_EQ(RaisedCode([&] { CreateView(library, "Sales - 2"); }), Code(HErrorCode::kViewNameTaken));
    // Trimming comes before the test for an empty name, so a name made of nothing but blanks is
    // refused as empty.
    EXPECT_EQ(RaisedCode([&] { CreateView(library, " \x81\x40 "); }), Code(HErrorCode::kNameEmpty));

    // The source's own name is taken, so the second copy skips it.
    int32_t first = CopyViewById(library, sales);
    // The number at the end of the source's name is replaced, not extended: from "Sales - 2" the
    // base is "Sales" and the count starts at 1. The first copy gets 1; for the second, 1 and 2
    // are taken, so it gets 3.
    int32_t second = CopyViewById(library, sales);
    EXPECT_EQ(Name(first), "Sales - 1");
    EXPECT_EQ(Name(second), "Sales - 3");
    EXPECT_EQ(CopyViewById(library, 0), 0);
    // The source and its two copies: the refused names above and the copy of id 0 have left no
    // view behind.
    EXPECT_EQ(GetViews(inner)->GetCount(), 3);
    EXPECT_EQ(RaisedCode([&] { CopyView(inner, inner); }), Code(HErrorCode::kInvalidArgument));

    RenameView(library, second, "Sales - 3");  // its own name again
    // The trailing blank is trimmed before the comparison, so this collides with the first copy,
    // "Sales - 1".
    EXPECT_EQ(RaisedCode([&] { RenameView(library, second, "Sales - 1 "); }), Code(HErrorCode::kViewNameTaken));
    EXPECT_EQ(RaisedCode([&] { RenameView(library, second, ""); }), Code(HErrorCode::kNameEmpty));
    // With `VID` set, id 0 in RenameView means this default view, so the rename below reaches the
    // second copy.
    inner->SetProperty("VID", Long(second));
    RenameView(library, 0, "Monthly");
    EXPECT_EQ(Name(second), "Monthly");

    DeleteView(library, second);
    EXPECT_EQ(View(second), nullptr);
    EXPECT_TRUE(inner->GetProperty("VID").IsEmpty()) << "the default view went with it";
    DeleteView(library, 987654);  // not in the list: nothing
    // The source and the first copy remain; deleting an unknown id neither raises nor changes the
    // list.
    EXPECT_EQ(GetViews(inner)->GetCount(), 2);
    EXPECT_EQ(RaisedCode([&] { GetViewOrDefault(inner, 0); }), Code(HErrorCode::kObjectMissing)) << "no VID";
    EXPECT_EQ(RaisedCode([&] { GetViewOrDefault(inner, 987654); }), Code(HErrorCode::kObjectMissing));
}

TEST_F(ViewsTest, SettersKeepColumnsAndCalendarConsistent) {
    int32_t due = AddField(FieldType::kDate, "Due");
    int32_t code = AddField(FieldType::kString, "Code");
    HDBView* view = NewView("Calendar");
    // The ids go straight into the list because AddViewColumnById ignores a column already
    // present; the doubled `code` is needed to show that a setter removes every occurrence.
    for (int32_t fid : {code, due, code}) GetFieldIDList(view)->Add(Long(fid));
    HVector* names = AsVector(GetOrCreateChild(view, "RIs", "Items"));
    for (const char* name : {"CTime", "MTime", "CTime"}) names->Add(Text(name));

    // Both titles are set before the date field, so that SetDateFID meets one title equal to the
    // new date field, which it resets to 0, and one that differs, which it keeps.
    view->SetTitleFID(due);
    view->SetTitleFID2(code);
    view->SetDateFID(due);
    EXPECT_EQ(Ints(view->GetObject("FIDs")), (std::vector<int32_t>{code, code})) << "the date field leaves the columns";
    EXPECT_EQ(view->GetTitleFID(), 0) << "the title was the date field";
    EXPECT_EQ(view->GetTitleFID2(), code);
    view->SetTitleFID(code);
    view->SetDateFID(due);
    EXPECT_EQ(view->GetTitleFID(), code) << "another title stays";

    // A record-info date works on `RIs` as a field date works on `FIDs`: both "CTime" entries go
    // and "MTime" stays.
    view->SetDateFIDName("CTime");
    EXPECT_EQ(Texts(view->GetObject("RIs")), (std::vector<std::string>{"MTime"}));
    EXPECT_STREQ(view->GetDateFID().AsString(), "CTime");

    // Takes a year and a month and stores the first day of that month, here 2024-05-01.
    view->SetStartPos(2024, 5);
    EXPECT_EQ(view->GetProperty("StartPos"), Day(2024, 5, 1));
    view->SetStartMonth("this");
    EXPECT_TRUE(view->GetProperty("StartPos").IsEmpty()) << "any start month drops the position";

    view->SetCategoryFID(code);
    EXPECT_TRUE(Ints(view->GetObject("FIDs")).empty()) << "both occurrences of the category field go";
}

TEST_F(ViewsTest, ColumnsAreAddedRemovedAndMoved) {
    int32_t a = AddField(FieldType::kString, "A");
    int32_t b = AddField(FieldType::kNumber, "B");
    HDBView* view = NewView("List");
    // Makes this view the default, so the column calls below can address it with id 0.
    inner->SetProperty("VID", Long(static_cast<int32_t>(view->GetID())));
    Stale();
    AddViewColumnById(library, 0, HValue());
    EXPECT_FALSE(Stamped()) << "the empty value does nothing";
    // Numbers go to `FIDs` and texts to `RIs`; the repeated `a` and "CTime" are ignored, leaving
    // {a, b} and {"CTime"}.
    for (const HValue& column : {Long(a), Long(b), Long(a), Text("CTime"), Text("CTime")})
        AddViewColumnById(library, 0, column);
    AddViewColumnById(library, 0, Day(2024, 1, 1));  // another kind adds nothing
    EXPECT_TRUE(Stamped());
    EXPECT_EQ(Ints(view->GetObject("FIDs")), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(Texts(view->GetObject("RIs")), (std::vector<std::string>{"CTime"}));

    GetFieldIDList(view)->Add(Long(a));  // listed twice, as older libraries may hold it
    // From {a, b, a} the first `a` is taken out and appended, giving {b, a, a}.
    // RemoveViewColumnById below differs in that it takes out both occurrences.
    MoveViewFieldToEnd(library, 0, a);
    EXPECT_EQ(Ints(view->GetObject("FIDs")), (std::vector<int32_t>{b, a, a})) << "only the first moves";
    RemoveViewColumnById(library, 0, Long(a));
    EXPECT_EQ(Ints(view->GetObject("FIDs")), (std::vector<int32_t>{b}));
    RemoveViewColumnById(library, 0, Text("CTime"));
    EXPECT_TRUE(Texts(view->GetObject("RIs")).empty());

    // A deleted field leaves every view's columns and formats.
    HDBView* other = NewView("Other");
    GetFieldIDList(other)->Add(Long(b));
    // Formats are kept apart from the columns: `a` is no longer a column here, yet its format must
    // survive, while the format of the deleted `b` must go.
    view->GetOrCreateFieldFormat(b);
    view->GetOrCreateFieldFormat(a);
    RemoveFieldFromViews(library, b);
    EXPECT_TRUE(Ints(view->GetObject("FIDs")).empty());
    EXPECT_TRUE(Ints(other->GetObject("FIDs")).empty());
    EXPECT_EQ(view->GetFieldFormat(b), nullptr);
    EXPECT_NE(view->GetFieldFormat(a), nullptr);
}

TEST_F(ViewsTest, CopiesTakeColumnsFormatsRightsAndCalendarSettings) {
    int32_t due = AddField(FieldType::kDate, "Due");
    int32_t code = AddField(FieldType::kString, "Code");
    HDBView* source = NewView("Plan");
    source->SetProperty("Type", Long(2));
    source->SetProperty("Count", Long(30));
    AddViewColumn(inner, *source, Text("Creater"));
    AddViewColumn(inner, *source, Long(code));
    // Index 3 addresses the format that the copy is later asked for as `FormatCreater`.
    SetFontFormat(source->GetOrCreateRecordInfoFormat(3), 12, "red");
    SetFontFormat(source->GetOrCreateFieldFormat(code), 9, "");
    // `due` is not a column, so copying the formats of the listed columns would miss this one; the
    // copy has to take it by way of the date field.
    SetFontFormat(source->GetOrCreateFieldFormat(due), 14, "");
    source->SetDateFID(due);
    source->SetTitleFID(code);
    source->SetDateUnit(2);
    // Must come before SetStartPos, because setting any start month drops the stored position. The
    // upper case shows that "pos" is recognised in any case when the copy decides whether to take
    // the position.
    source->SetStartMonth("POS");
    source->SetStartPos(2024, 7);
    GetOrCreateAccess(source)->SetProperty("All", Long(1));

    HDBView* copy = View(CopyViewById(library, static_cast<int32_t>(source->GetID())));
    EXPECT_EQ(Name(static_cast<int32_t>(copy->GetID())), "Plan - 1");
    EXPECT_EQ(copy->GetProperty("Count"), Long(30));
    EXPECT_EQ(copy->GetProperty("ViewIcon"), Long(1));
    EXPECT_EQ(Texts(copy->GetObject("RIs")), (std::vector<std::string>{"Creater"}));
    EXPECT_EQ(Ints(copy->GetObject("FIDs")), (std::vector<int32_t>{code}));
    EXPECT_EQ(TextOf(copy->GetObject("FormatCreater")->GetObject("Font"), "Color"), "red");
    EXPECT_EQ(copy->GetFieldFormat(code)->GetObject("Font")->GetProperty("Size"), Long(9));
    EXPECT_EQ(copy->GetFieldFormat(due)->GetObject("Font")->GetProperty("Size"), Long(14)) << "the date field's format";
    EXPECT_EQ(copy->GetDateFID(), Long(due));
    EXPECT_EQ(copy->GetTitleFID(), code);
    EXPECT_EQ(copy->GetDateUnit(), 2);
    EXPECT_EQ(copy->GetProperty("StartPos"), Day(2024, 7, 1));
    ASSERT_NE(GetAccess(copy), nullptr);
    EXPECT_EQ(GetAccess(copy)->GetProperty("All"), Long(1));

    // Without "pos" the copy has no start position, whatever the source still stores.
    source->SetStartMonth("next");
    // SetStartMonth has just dropped the position, so it is put back through the base class, past
    // any handling in HDBView. The source then holds "next" together with a position, and the copy
    // must take just the former.
    source->HTarget::SetProperty("StartPos", Day(2024, 8, 1));
    HDBView* later = View(CopyViewById(library, static_cast<int32_t>(source->GetID())));
    EXPECT_TRUE(later->GetProperty("StartPos").IsEmpty());
    EXPECT_STREQ(later->GetStartMonth(), "next");

    // A category copy keeps its field out of the columns.
    HDBView* groups = NewView("Groups");
    groups->SetProperty("Type", Long(3));
    GetFieldIDList(groups)->Add(Long(code));
    // Written through the base class so that the source still lists its category field as a
    // column; the copy must come out without it although the source was never tidied.
    groups->HTarget::SetProperty("CategoryFID", Long(code));
    HDBView* grouped = View(CopyViewById(library, static_cast<int32_t>(groups->GetID())));
    EXPECT_EQ(grouped->GetCategoryFID(), Long(code));
    EXPECT_TRUE(Ints(grouped->GetObject("FIDs")).empty());
}

TEST_F(ViewsTest, UsableByTypeAndRights) {
    int32_t due = AddField(FieldType::kDate, "Due");
    int32_t hiddenDue = AddField(FieldType::kDate, "Hidden due");
    int32_t code = AddField(FieldType::kString, "Code");
    int32_t hiddenCode = AddField(FieldType::kString, "Hidden code");
    int32_t done = AddField(FieldType::kBoolean, "Done");
    DenyGuests(Field(hiddenDue));
    DenyGuests(Field(hiddenCode));
    int32_t open = CreateFormView(library, "Open");
    int32_t closed = CreateFormView(library, "Closed");
    DenyGuests(GetFormViewOrThrow(inner, closed));

    const int32_t missing = Code(HErrorCode::kObjectMissing);
    // A category field that no longer exists raises this code too, whereas a missing date field or
    // form view raises kObjectMissing.
    const int32_t noCategory = Code(HErrorCode::kCategoryFieldMissing);
    const int32_t unfit = Code(HErrorCode::kCategoryFieldUnfit);
    // One row makes one view. A denial makes the view unusable but raises nothing, so its row has
    // 1 and 0; a missing or unfit object has 1 and a code. The row "view rights first" has type 3
    // without a category field and still raises nothing, which shows that the view's rights are
    // tested before its category.
    struct Case {
        const char* what;
        int32_t type;
        const char* key;
        HValue value;
        bool denied;  // the view's own rights deny the guest
        int32_t unusable;
        int32_t raised;  // with the raise flag
    } cases[] = {
        {"list view", 0, nullptr, {}, false, 0, 0},
        {"unknown type", 7, nullptr, {}, false, 0, 0},
        {"view rights first", 3, nullptr, {}, true, 1, 0},
        {"all fields", 1, nullptr, {}, false, 0, 0},
        {"ALL in any case", 1, "FVID", Text("ALL"), false, 0, 0},
        {"form view", 1, "FVID", Long(open), false, 0, 0},
        {"denied form view", 1, "FVID", Long(closed), false, 1, 0},
        {"missing form view", 1, "FVID", Long(987654), false, 1, missing},
        {"calendar by CTime", 2, "DateFID", Text("CTime"), false, 0, 0},
        {"calendar without date", 2, nullptr, {}, false, 0, 0},
        {"calendar by a field", 2, "DateFID", Long(due), false, 0, 0},
        {"calendar by a hidden field", 2, "DateFID", Long(hiddenDue), false, 1, 0},
        {"calendar by a missing field", 2, "DateFID", Long(987654), false, 1, missing},
        {"category without field", 3, nullptr, {}, false, 1, noCategory},
        {"category by a name", 3, "CategoryFID", Text("Creater"), false, 1, unfit},
        {"category by a Boolean", 3, "CategoryFID", Long(done), false, 1, unfit},
        {"category by a missing field", 3, "CategoryFID", Long(987654), false, 1, noCategory},
        {"category by a field", 3, "CategoryFID", Long(code), false, 0, 0},
        {"category by a hidden field", 3, "CategoryFID", Long(hiddenCode), false, 1, 0},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // View names must be unique, hence the running number.
        HDBView* view = NewView(("View " + std::to_string(++n)).c_str());
        view->SetProperty("Type", Long(c.type));
        if (c.key != nullptr) view->SetProperty(c.key, c.value);
        if (c.denied) DenyGuests(view);
        EXPECT_EQ(view->IsUnusable(false), c.unusable) << c.what;
        // -1 is not a possible expected answer, so a call that fails to assign is noticed; when a
        // raise is expected, the answer is not compared.
        int32_t answer = -1;
        EXPECT_EQ(RaisedCode([&] { answer = view->IsUnusable(true); }), c.raised) << c.what;
        if (c.raised == 0) {
            EXPECT_EQ(answer, c.unusable) << c.what;
        }
        // IsUnusable also leaves its result on the view: `EnableAccess` is 1 for a usable view and
        // empty otherwise, even when the call raised.
        EXPECT_EQ(view->GetProperty("EnableAccess"), c.unusable == 0 ? Long(1) : HValue()) << c.what;
    }
    EXPECT_EQ(IsCategoryField(library, code), 1);
    EXPECT_EQ(IsCategoryField(library, done), 0);
    // A missing field answers 0 here instead of raising, unlike the usability test of a category
    // view.
    EXPECT_EQ(IsCategoryField(library, 987654), 0);
    EXPECT_EQ(ExistCategoryField(library), 1);
}

TEST_F(ViewsTest, FormViewToShow) {
    AddField(FieldType::kString, "Code");
    int32_t open = CreateFormView(library, "Open");
    int32_t closed = CreateFormView(library, "Closed");
    DenyGuests(GetFormViewOrThrow(inner, closed));
    HDBView* view = NewView("Cards");
    view->SetProperty("Type", Long(1));
    const int32_t denied = Code(HErrorCode::kFormLayoutDenied);
    // An id of 0 means that all fields are shown rather than one form view. In the raising rows
    // `id` is a placeholder and is not compared.
    struct {
        HValue fvid;
        int32_t id;
        int32_t raised;
    } cases[] = {
        {HValue(), 0, 0},
        {Text("all"), 0, 0},
        {Long(open), open, 0},
        {Long(closed), 0, denied},
        {Long(987654), 0, Code(HErrorCode::kObjectMissing)},
    };
    for (const auto& c : cases) {
        view->SetProperty("FVID", c.fvid);
        int32_t id = -1;
        EXPECT_EQ(RaisedCode([&] { id = view->GetFormViewID(); }), c.raised) << c.fvid.AsString();
        if (c.raised == 0) {
            EXPECT_EQ(id, c.id);
            // GetFormViewID records its choice in `usefvid`, and leaves that empty when all fields
            // are shown.
            EXPECT_EQ(view->GetProperty("usefvid"), c.id == 0 ? HValue() : Long(c.id));
        }
    }
    // The library's layout right, once editing is narrowed to another user.
    NarrowEditors();
    GetOrCreateAllAccessOfDatabase(library)->GetOrCreateFieldLayoutAccess()->SetProperty("User", Long(15));
    view->SetProperty("FVID", Text("all"));
    // "all" gave 0 in the table above; now it raises, so the layout right is asked even when no
    // particular form view is named.
    EXPECT_EQ(RaisedCode([&] { view->GetFormViewID(); }), denied);
    EXPECT_EQ(view->IsUnusable(true), 1) << "a denied layout is unusable, never raised";
    // Only the current user changes; the rights and `FVID` stay as they were, so the new answers
    // depend on who is asking.
    users.current = 10;
    EXPECT_EQ(view->GetFormViewID(), 0);
    EXPECT_EQ(view->IsUnusable(false), 0);
}

TEST_F(ViewsTest, CheckerSwitchesForEveryTypeAndRecordInfoColumn) {
    // chop, wrap, size, colour, bold, italic, underline, date-time format, thumbnail
    using S = std::vector<int32_t>;
    const S text = {1, 1, 1, 1, 1, 1, 1, 0, 0};
    const S number = {0, 0, 1, 1, 1, 1, 1, 0, 0};
    const S other = {0, 1, 1, 1, 1, 1, 1, 0, 0};
    struct {
        FieldType type;
        S on;
    } fields[] = {
        {FieldType::kString, text},       {FieldType::kText, text},          {FieldType::kNumber, number},
        {FieldType::kURL, {0, 1, 1, 0, 1, 1, 0, 0, 0}},                       {FieldType::kBoolean, S(9, 0)},
        {FieldType::kRadio, other},       {FieldType::kSelect, other},       {FieldType::kUser, other},
        {FieldType::kDate, number},       {FieldType::kTime, number},        {FieldType::kDateTime, number},
        {FieldType::kFile, {0, 1, 1, 0, 1, 1, 0, 0, 1}},                      {FieldType::kImage, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {FieldType::kCalc, number},       {FieldType::kNumbering, other},    {FieldType::kTimeSpan, other},
        {FieldType::kTimeCalc, other},    {FieldType::kRelation, text},
    };
    // The order must match the nine positions of the tables above; swapping two members would
    // compare the wrong switches.
    auto switches = [](const HDBViewFormatFieldChecker& c) {
        return S{c.m_chop, c.m_wrap, c.m_fontSize, c.m_fontColor, c.m_bold, c.m_italic, c.m_underline,
                 c.m_dateTimeFormat, c.m_thumbnail};
    };
    // A field type added without a row here stops the test instead of going unchecked.
    ASSERT_EQ(std::size(fields), static_cast<size_t>(kFieldTypeCount));
    for (const auto& f : fields) {
        int32_t fid = AddField(f.type, FieldTypeName(f.type));
        // A new checker for each row, so that no switch set for an earlier type can carry over.
        HDBViewFormatFieldChecker checker;
        checker.Check(library, Long(fid));
        EXPECT_EQ(switches(checker), f.on) << FieldTypeName(f.type);
    }
    struct {
        const char* name;
        S on;
    } columns[] = {
        {"RNumber", number},
        {"CTime", {0, 0, 1, 1, 1, 1, 1, 1, 0}},
        {"mtime", {0, 0, 1, 1, 1, 1, 1, 1, 0}},
        {"Creater", text},
        {"Creator", text},
        {"Modifier", text},
        {"Elsewhere", text},
    };
    // The date-time format switch is on for the two time columns but off for the kDateTime field.
    // "mtime" shows that names match in any case, and the unknown "Elsewhere" gets the text
    // switches instead of an error.
    for (const auto& c : columns) {
        HDBViewFormatFieldChecker checker;
        checker.Check(library, Text(c.name));
        EXPECT_EQ(switches(checker), c.on) << c.name;
    }
    HDBViewFormatFieldChecker checker;
    EXPECT_EQ(RaisedCode([&] { checker.Check(library, Long(987654)); }), Code(HErrorCode::kObjectMissing));
    int32_t broken = AddField(FieldType::kString, "Broken");
    // Overwrites the stored type name with one that names no field type, so the field is found but
    // its type is not.
    Field(broken)->SetProperty("Type", "Memo");
    EXPECT_EQ(RaisedCode([&] { checker.Check(library, Long(broken)); }), Code(HErrorCode::kFieldTypeUnknown));
}

TEST_F(ViewsTest, FieldIteratorsWalkFieldsAndDividers) {
    int32_t a = AddField(FieldType::kString, "A");
    int32_t hidden = AddField(FieldType::kString, "Hidden");
    int32_t b = AddField(FieldType::kNumber, "B");
    DenyGuests(Field(hidden));
    // Runs the iterator to its end, so an iterator can be listed once; a further Next raises, as
    // checked below.
    auto ids = [](HDBViewFieldIterator* it) {
        std::vector<int32_t> out;
        while (it->HasNext()) out.push_back(static_cast<int32_t>(it->Next()->GetID()));
        return out;
    };
    auto& created = services.GetCreatedObjects();
    size_t before = created.GetCount();

    // Id 0 without a default form view: all fields, the unreadable one only with the flag.
    HDBViewFieldIterator* all = NewViewFieldIterator(inner, 0, false);
    EXPECT_EQ(created.GetCount(), before + 1) << "the request keeps it";
    EXPECT_NE(all->QueryKind(kKindCollection), nullptr);
    EXPECT_EQ(all->QueryKind(kKindVector), nullptr);
    EXPECT_EQ(ids(all), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(RaisedCode([&] { all->Next(); }), Code(HErrorCode::kObjectMissing)) << "past the end";
    EXPECT_EQ(ids(NewAllFieldsIterator(inner, true)), (std::vector<int32_t>{a, hidden, b}));
    inner->SetProperty("FVID", Text("All"));
    EXPECT_EQ(ids(NewViewFieldIterator(inner, 0, false)), (std::vector<int32_t>{a, b})) << "\"all\" as in a view";

    // A form view: fields, dividers, and ids that name nothing are dropped.
    int32_t layout = CreateFormView(library, "Layout");
    HDBFormView* formView = GetFormViewOrThrow(inner, layout);
    HObject* divider = formView->GetDividers()->NewDivider();
    auto dividerId = static_cast<int32_t>(divider->GetID());
    // Fields and dividers share one list of ids, and its order is the order of the walk. Without
    // the flag 987654 and `hidden` drop out, giving {b, divider, a}; with it `hidden` returns but
    // 987654 stays out.
    SetFormViewFieldList(library, layout, {Long(b), Long(dividerId), Long(987654), Long(hidden), Long(a)});
    HDBViewFieldIterator* entries = NewViewFieldIterator(inner, layout, false);
    EXPECT_EQ(ids(entries), (std::vector<int32_t>{b, dividerId, a}));
    EXPECT_EQ(ids(NewViewFieldIterator(inner, layout, true)), (std::vector<int32_t>{b, dividerId, hidden, a}));
    inner->SetProperty("FVID", Long(layout));
    EXPECT_EQ(ids(NewViewFieldIterator(inner, 0, false)), (std::vector<int32_t>{b, dividerId, a})) << "the root's FVID";
    // A missing form view raises, while a missing entry inside a form view is skipped silently.
    EXPECT_EQ(RaisedCode([&] { NewViewFieldIterator(inner, 987654, false); }), Code(HErrorCode::kObjectMissing));

    // Counted afresh because the iterators made since `before` are in the list as well; releasing
    // one must take out exactly one.
    size_t count = created.GetCount();
    ReleaseViewFieldIterator(entries);
    EXPECT_EQ(created.GetCount(), count - 1);
}

}  // namespace
