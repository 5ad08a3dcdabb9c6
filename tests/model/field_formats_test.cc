// Display formats: the set-when-changed rules of the view column writer, the bulk writer
// restricted per column, the 24-slot form-view writer against the stored layout, and both copies.
#include "model/field_formats.h"

#include <gtest/gtest.h>

#include <array>

#include "model/condition_formats.h"
#include "model/form_views.h"
#include "model/library_root.h"
#include "model/view_column_formats.h"
#include "model/views.h"
#include "tests/model/layout_fixture.h"

namespace {

// A field-layout form reader answering from a table, slot by slot, and noting the slots read.
class TableLayoutReader : public HDBFieldLayoutFormatParameter {
public:
    // Slot numbers run from 0 to 23 in the order the form-view writer is expected to ask. Text
    // getters answer through T and integer getters through I, so a value put in the other table at
    // that index is never seen.
    HString GetFieldNameAlign() override { return T(0); }
    HString GetFieldNameVAlign() override { return T(1); }
    int32_t GetFieldNameNoWrap() override { return I(2); }
    int32_t GetFieldNameSize() override { return I(3); }
    HString GetFieldNameColor() override { return T(4); }
    HString GetFieldNameBgColor() override { return T(5); }
    HString GetBgColor() override { return T(6); }
    HString GetAlign() override { return T(7); }
    HString GetVAlign() override { return T(8); }
    int32_t GetNoWrap() override { return I(9); }
    int32_t GetSize() override { return I(10); }
    HString GetColor() override { return T(11); }
    int32_t GetBold() override { return I(12); }
    int32_t GetItalic() override { return I(13); }
    int32_t GetUnderline() override { return I(14); }
    // Slot 15 is a gate: when it answers 0 the writer must not ask for slots 16 to 18 at all.
    int32_t HasThumbnailSettings() override { return I(15); }
    int32_t GetThumbnail() override { return I(16); }
    int32_t GetThumbWidth() override { return I(17); }
    int32_t GetThumbHeight() override { return I(18); }
    // Slot 19 gates slot 20 in the same way.
    int32_t HasDateTimeType() override { return I(19); }
    HString GetDateTimeType() override { return T(20); }
    HString GetCommentVAlign() override { return T(21); }
    int32_t GetCommentSize() override { return I(22); }
    HString GetCommentColor() override { return T(23); }

    // The empty initializers matter: a reader nobody fills answers "" for texts and 0 for
    // integers, which is how the second form in the form-view test turns everything off.
    std::array<const char*, 24> texts{};
    std::array<int32_t, 24> ints{};
    // One entry per getter call, in call order and with repeats kept, so comparing the whole
    // vector catches a skipped, doubled or misplaced read.
    std::vector<int32_t> read;

private:
    // A null entry becomes an empty string, so the tables can leave integer slots as nullptr. The
    // slot indexes the array directly and must stay within 0 to 23.
    HString T(int32_t slot) {
        read.push_back(slot);
        return HString(texts[slot] != nullptr ? texts[slot] : "");
    }
    int32_t I(int32_t slot) {
        read.push_back(slot);
        return ints[slot];
    }
};

class FormatsTest : public LayoutTest {
protected:
    // The base set-up has to run first, because the view is created in the library it prepares.
    // The tests pass 0 as the second argument of the column writers and then look for the result
    // in this view.
    void SetUp() override {
        LayoutTest::SetUp();
        view = GetViewOrDefault(inner, CreateView(library, "List"));
        inner->SetProperty("VID", Long(static_cast<int32_t>(view->GetID())));
    }
    // Looks for a child object, not a property, so a child that exists but holds nothing still
    // counts as present.
    static bool Has(HObject* format, const char* child) { return format->GetObject(child) != nullptr; }

    HDBView* view = nullptr;
};

TEST_F(FormatsTest, ColumnWriterStoresOnlyWhatIsSet) {
    int32_t code = AddField(FieldType::kString, "Code");
    HObject* format = nullptr;

    // Nothing but a nonzero "Wrap": no cell, font or style; an absent "FieldNameWrap" means the
    // heading does not wrap.
    Stale();
    SetViewFieldFormatFromForm(library, 0, Long(code), {.wrap = 1});
    EXPECT_TRUE(Stamped());
    // Fetched once and used again after each later write in this test, so the writer has to change
    // the existing format in place and not replace it.
    format = view->GetFieldFormat(code);
    ASSERT_NE(format, nullptr);
    EXPECT_FALSE(Has(format, "Cell") || Has(format, "Font") || Has(format, "Style"));
    // The form and the store have opposite senses: the form sends "wrap", the store keeps
    // "NoWrap". The unset fieldNameWrap therefore appears as NoWrap = 1.
    EXPECT_EQ(format->GetObject("FieldName")->GetProperty("NoWrap"), Long(1));
    EXPECT_EQ(format->GetObject("FieldName")->GetProperty("Size"), Long(0)) << "the heading's size is stored as 0";
    EXPECT_FALSE(Has(format, "Thumbnail"));

    // "Wrap" absent: the cell does not wrap, so "Cell" exists with nothing else set.
    SetViewFieldFormatFromForm(library, 0, Long(code), {});
    ASSERT_TRUE(Has(format, "Cell"));
    EXPECT_EQ(format->GetObject("Cell")->GetProperty("NoWrap"), Long(1));
    // A count of 1 shows that the zero width and the empty colour and alignments were left out,
    // not stored as empty values.
    EXPECT_EQ(AsTarget(format->GetObject("Cell"))->GetPropertyCount(), 1);

    // Writes over the format left by the previous call, whose cell and heading both hold NoWrap =
    // 1, so this call has to remove keys as well as add them. Italic is left unset and thumbHeight
    // is 0 to cover values that must not be stored.
    SetViewFieldFormatFromForm(library, 0, Long(code),
                               {.width = 80, .bgColor = "#ffeedd", .align = "right", .vAlign = "top", .wrap = 1,
                                .chop = 1, .size = 12, .color = "red", .bold = 1, .underline = 1,
                                .fieldNameColor = "blue", .fieldNameWrap = 1, .formatThumbnail = true, .thumbnail = 1,
                                .thumbWidth = 120, .thumbHeight = 0, .formatType = true, .type = "ymd",
                                .formatFile = true, .inlineFile = 1});
    HObject* cell = format->GetObject("Cell");
    EXPECT_EQ(cell->GetProperty("Width"), Long(80));
    EXPECT_EQ(TextOf(cell, "BgColor"), "#ffeedd");
    EXPECT_EQ(TextOf(cell, "VAlign"), "top");
    EXPECT_TRUE(cell->GetProperty("NoWrap").IsEmpty()) << "wrapping again removes the key";
    EXPECT_EQ(cell->GetProperty("Chop"), Long(1));
    EXPECT_EQ(format->GetObject("Font")->GetProperty("Size"), Long(12));
    EXPECT_EQ(TextOf(format->GetObject("Font"), "Color"), "red");
    EXPECT_EQ(format->GetObject("Style")->GetProperty("Bold"), Long(1));
    // A style switch that is off has no key at all; it is not stored as 0.
    EXPECT_TRUE(format->GetObject("Style")->GetProperty("Italic").IsEmpty());
    EXPECT_TRUE(format->GetObject("FieldName")->GetProperty("NoWrap").IsEmpty());
    EXPECT_EQ(TextOf(format->GetObject("FieldName"), "Color"), "blue");
    HObject* thumbnail = format->GetObject("Thumbnail");
    EXPECT_EQ(thumbnail->GetProperty("Width"), Text("120")) << "a decimal text";
    EXPECT_TRUE(thumbnail->GetProperty("Height").IsEmpty()) << "0 is not stored";
    EXPECT_EQ(TextOf(format, "Type"), "ymd");
    // "Inline" is written here because formatFile accompanies inlineFile.
    EXPECT_EQ(format->GetProperty("Inline"), Long(1));

    // Back to the defaults: cell, font and style go; heading and thumbnail stay; "Type" goes
    // only when its form sends it; "Inline" stays without its form.
    SetViewFieldFormatFromForm(library, 0, Long(code),
                               {.wrap = 1, .formatThumbnail = true, .thumbWidth = -5, .formatType = true});
    // A child goes only when each of its values is at the default. The form must still send wrap =
    // 1 for this: without it the cell would stay, holding NoWrap = 1 as in the second write.
    EXPECT_FALSE(Has(format, "Cell") || Has(format, "Font") || Has(format, "Style"));
    EXPECT_TRUE(Has(format, "FieldName"));
    ASSERT_TRUE(Has(format, "Thumbnail"));
    // The width of -5 is treated like 0: it is not stored, and the "120" from the previous write
    // is removed.
    EXPECT_TRUE(format->GetObject("Thumbnail")->GetProperty("Width").IsEmpty());
    // Unlike Bold or Italic, the thumbnail switch is kept as an explicit 0 when it is off.
    EXPECT_EQ(format->GetObject("Thumbnail")->GetProperty("Thumbnail"), Long(0));
    // formatType is set but type is empty, and that pair is what clears the earlier "ymd".
    EXPECT_TRUE(format->GetProperty("Type").IsEmpty());
    EXPECT_EQ(format->GetProperty("Inline"), Long(1));

    // Record-info columns by name; other kinds of column are refused.
    const HDBViewFieldFormatSettings bold{.wrap = 1, .bold = 1};
    // The column value's kind decides the lookup: an integer is a field id, a text is a
    // record-info name. "Creater" must be spelled this way here and leads to format number 3.
    SetViewFieldFormatFromForm(library, 0, Text("Creater"), bold);
    EXPECT_EQ(view->GetRecordInfoFormat(3)->GetObject("Style")->GetProperty("Bold"), Long(1));
    EXPECT_EQ(RaisedCode([&] { SetViewFieldFormatFromForm(library, 0, Day(2024, 1, 1), bold); }),
              Code(HErrorCode::kInvalidArgument));
    // The unknown id stands in the view position while the field id is valid, so the error comes
    // from the view lookup.
    EXPECT_EQ(RaisedCode([&] { SetViewFieldFormatFromForm(library, 987654, Long(code), bold); }),
              Code(HErrorCode::kObjectMissing));
    // The two accessors treat a bad number differently: the creating one raises, the plain one
    // returns null. Callers of the plain one have to check.
    EXPECT_EQ(RaisedCode([&] { view->GetOrCreateRecordInfoFormat(6); }), Code(HErrorCode::kObjectNotCreated));
    EXPECT_EQ(view->GetRecordInfoFormat(0), nullptr);
}

TEST_F(FormatsTest, BulkWriterGivesEachColumnWhatItsTypeTakes) {
    int32_t done = AddField(FieldType::kBoolean, "Done");
    int32_t note = AddField(FieldType::kText, "Note");
    int32_t due = AddField(FieldType::kDate, "Due");
    // One settings value serves four columns, and the writer narrows it for each. Wrap is left
    // unset on purpose, since that alone would normally create a cell with NoWrap = 1.
    SetViewFieldFormatsFromForm(library, 0, {Long(done), Long(note), Text("CTime"), Long(due)},
                                {.chop = 1, .size = 12, .color = "red", .bold = 1, .underline = 1,
                                 .fieldNameSize = 9, .formatType = true, .type = "ymd"});

    HObject* boolean = view->GetFieldFormat(done);
    ASSERT_NE(boolean, nullptr);
    EXPECT_FALSE(Has(boolean, "Cell") || Has(boolean, "Font") || Has(boolean, "Style")) << "a Boolean gets nothing";
    EXPECT_EQ(boolean->GetObject("FieldName")->GetProperty("Size"), Long(9)) << "but its heading";

    HObject* text = view->GetFieldFormat(note);
    EXPECT_EQ(text->GetObject("Cell")->GetProperty("Chop"), Long(1));
    EXPECT_EQ(text->GetObject("Cell")->GetProperty("NoWrap"), Long(1));
    EXPECT_EQ(TextOf(text->GetObject("Font"), "Color"), "red");
    EXPECT_EQ(text->GetObject("Style")->GetProperty("Underline"), Long(1));
    // The form did send a type, but a Text field has no use for it and it is dropped without an
    // error.
    EXPECT_TRUE(text->GetProperty("Type").IsEmpty());

    HObject* created = view->GetRecordInfoFormat(2);
    // It is not enough to ignore chop: the unset wrap must be held back too, or a cell with only
    // NoWrap = 1 would appear here as it does for the Text field.
    EXPECT_FALSE(Has(created, "Cell")) << "no chop and no wrap for CTime";
    EXPECT_EQ(created->GetObject("Font")->GetProperty("Size"), Long(12));
    EXPECT_EQ(TextOf(created, "Type"), "ymd") << "CTime takes the date-time type";

    HObject* date = view->GetFieldFormat(due);
    EXPECT_TRUE(date->GetProperty("Type").IsEmpty()) << "a Date field does not";
    EXPECT_EQ(date->GetObject("Style")->GetProperty("Bold"), Long(1));

    // The settings are empty, yet an unknown field id still raises and is not passed over.
    EXPECT_EQ(RaisedCode([&] { SetViewFieldFormatsFromForm(library, 0, {Long(987654)}, {}); }),
              Code(HErrorCode::kObjectMissing));
}

TEST_F(FormatsTest, FormViewWriterStoresAllTwentyFourSlots) {
    // An Image field is given a date-time type as well further down: this writer, unlike the bulk
    // one, does not restrict settings by field type.
    int32_t photo = AddField(FieldType::kImage, "Photo");
    HDBFormView* formView = GetFormViewOrThrow(inner, CreateFormView(library, "Card"));
    TableLayoutReader reader;
    // Position is the slot number, so the nullptr entries are needed to hold the places of integer
    // slots; "ymdhm" must land on 20 and "gray" on 23.
    reader.texts = {"left", "top", nullptr, nullptr, "navy", "#eee", "#fff", "center", "bottom", nullptr, nullptr,
                    "green", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ymdhm", "middle",
                    nullptr, "gray"};
    // Slots 15 and 19 are 1 to open both gates. Underline (14) and thumbnail height (18) are 0, to
    // show that these two are left out of the stored format.
    reader.ints = {0, 0, 1, 11, 0, 0, 0, 0, 0, 1, 13, 0, 1, 1, 0, 1, 1, 160, 0, 1, 0, 0, 8, 0};
    formView->ApplyFieldFormat(static_cast<uint32_t>(photo), reader);
    std::vector<int32_t> order(24);
    for (int32_t i = 0; i < 24; ++i) order[i] = i;
    EXPECT_EQ(reader.read, order) << "every slot once, in slot order";

    HObject* format = formView->GetFieldFormat(static_cast<uint32_t>(photo));
    HObject* name = format->GetObject("FieldName");
    EXPECT_EQ(TextOf(name, "Align"), "left");
    EXPECT_EQ(TextOf(name, "VAlign"), "top");
    EXPECT_EQ(name->GetProperty("NoWrap"), Long(1));
    EXPECT_EQ(name->GetProperty("Size"), Long(11));
    EXPECT_EQ(TextOf(name, "Color"), "navy");
    EXPECT_EQ(TextOf(name, "BgColor"), "#eee");
    // Slots 6 to 20 are stored on the format object itself, with no "Cell", "Font" or "Style"
    // children as view columns have. Only the heading (0 to 5) and the comment (21 to 23) get a
    // child.
    EXPECT_EQ(TextOf(format, "BgColor"), "#fff");
    EXPECT_EQ(TextOf(format, "Align"), "center");
    EXPECT_EQ(TextOf(format, "VAlign"), "bottom");
    EXPECT_EQ(format->GetProperty("NoWrap"), Long(1));
    EXPECT_EQ(format->GetProperty("Size"), Long(13));
    EXPECT_EQ(TextOf(format, "Color"), "green");
    EXPECT_EQ(format->GetProperty("Bold"), Long(1));
    EXPECT_EQ(format->GetProperty("Italic"), Long(1));
    EXPECT_TRUE(format->GetProperty("Underline").IsEmpty());
    EXPECT_EQ(format->GetProperty("Thumbnail"), Long(1));
    EXPECT_EQ(format->GetProperty("Width"), Text("160"));
    EXPECT_TRUE(format->GetProperty("Height").IsEmpty());
    EXPECT_EQ(TextOf(format, "DateTimeType"), "ymdhm");
    HObject* comment = format->GetObject("Comment");
    EXPECT_EQ(TextOf(comment, "VAlign"), "middle");
    EXPECT_EQ(comment->GetProperty("Size"), Long(8));
    EXPECT_EQ(TextOf(comment, "Color"), "gray");

    // Without the thumbnail and date-time forms those settings stay; switches turned off go.
    TableLayoutReader second;
    // Applied to the same field, so the values of the first call are still stored and each check
    // below shows either a removal or a value left alone.
    formView->ApplyFieldFormat(static_cast<uint32_t>(photo), second);
    // 24 slots less the three thumbnail values and the one date-time value leaves 20.
    EXPECT_EQ(second.read.size(), 20u) << "slots 16-18 and 20 are not read";
    EXPECT_EQ(format->GetProperty("Thumbnail"), Long(1));
    EXPECT_EQ(TextOf(format, "DateTimeType"), "ymdhm");
    EXPECT_TRUE(format->GetProperty("Bold").IsEmpty());
    EXPECT_TRUE(format->GetProperty("NoWrap").IsEmpty());
    EXPECT_EQ(format->GetProperty("Size"), Long(0)) << "sizes are stored even when 0";

    formView->ApplyRecordInfoFormat(3, reader);
    EXPECT_NE(formView->GetObject("FormatCreator"), nullptr) << "form views spell it Creator";
    EXPECT_EQ(RaisedCode([&] { formView->ApplyRecordInfoFormat(0, reader); }), Code(HErrorCode::kObjectNotCreated));
}

TEST_F(FormatsTest, CopiesOfViewAndFormViewFormats) {
    int32_t code = AddField(FieldType::kString, "Code");
    HObject* source = view->GetOrCreateFieldFormat(code);
    GetOrCreateChild(source, "Cell", "Object");  // present but empty
    SetFontFormat(source, 10, "red");
    SetStyleFormat(source, 0, 1, 0);
    // The last argument is NoWrap itself, not the form's wrap, so 1 here means the heading does
    // not wrap.
    SetFieldNameFormat(source, "#ccc", 9, "", 1);
    SetThumbnailFormat(source, 1, 64, 48);
    source->SetProperty("Type", "md");
    source->SetProperty("Inline", Long(1));
    HDBConditionFormats* sourceConditions = GetOrCreateFormatConditions(source);
    for (const char* name : {"Late", "Lost"}) sourceConditions->NewConditionFormat()->SetName(name);

    HObject* target = GetOrCreateNamedFormat(view, "CTime");
    // The target gets a real width first; otherwise the missing cell after the copy would prove
    // nothing.
    SetCellFormat(target, 50, "", "", "", 0, 0);
    GetOrCreateFormatConditions(target)->NewConditionFormat()->SetName("Mine");
    CopyViewFormat(target, source);
    EXPECT_FALSE(Has(target, "Cell")) << "an empty source cell is written as all defaults";
    EXPECT_EQ(target->GetObject("Font")->GetProperty("Size"), Long(10));
    EXPECT_EQ(target->GetObject("Style")->GetProperty("Italic"), Long(1));
    EXPECT_EQ(TextOf(target->GetObject("FieldName"), "BgColor"), "#ccc");
    EXPECT_EQ(target->GetObject("FieldName")->GetProperty("NoWrap"), Long(1));
    EXPECT_EQ(target->GetObject("Thumbnail")->GetProperty("Height"), Text("48"));
    EXPECT_EQ(TextOf(target, "Type"), "md");
    EXPECT_EQ(target->GetProperty("Inline"), Long(1));
    std::vector<std::string> names;
    HDBConditionFormats* copied = GetFormatConditions(target);
    // Conditions are reached by id, so each position is first turned into an id. The names are
    // collected in list order because the order is part of what is checked.
    for (int32_t i = 0; i < copied->GetCount(); ++i) names.push_back(copied->GetConditionFormat(copied->GetIDAt(i))->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Late", "Lost"})) << "copies after the target's own";
    // The source keeps both of its conditions, so the copy creates new ones and does not move
    // them.
    EXPECT_EQ(sourceConditions->GetCount(), 2);

    // The same empty source cell, this time with a target that has no cell of its own: the copy
    // must not create one either.
    HObject* fresh = GetOrCreateNamedFormat(view, "MTime");
    GetOrCreateChild(source, "Cell", "Object");
    CopyViewFormat(fresh, view->GetOrCreateFieldFormat(code));
    EXPECT_FALSE(Has(fresh, "Cell"));

    // Form-view formats: stored values, an empty source value removing the target's.
    HDBFormView* formView = GetFormViewOrThrow(inner, CreateFormView(library, "Card"));
    HObject* from = formView->GetOrCreateRecordInfoFormat(1);
    HObject* to = formView->GetOrCreateRecordInfoFormat(2);
    from->SetProperty("BgColor", "#fff");
    from->SetProperty("Bold", Long(1));
    from->SetProperty("Width", "40");
    GetFieldNameFormatObject(from)->SetProperty("Align", "right");
    GetCommentFormatObject(from)->SetProperty("Size", Long(7));
    // These three target values have no counterpart in the source. The copy replaces and does not
    // merge, so all of them must be gone afterwards, including the colour inside the heading
    // child.
    to->SetProperty("Italic", Long(1));
    to->SetProperty("DateTimeType", "ymd");
    GetFieldNameFormatObject(to)->SetProperty("Color", "red");
    CopyFormViewFormat(to, from);
    EXPECT_EQ(TextOf(to, "BgColor"), "#fff");
    EXPECT_EQ(to->GetProperty("Bold"), Long(1));
    EXPECT_EQ(to->GetProperty("Width"), Text("40"));
    EXPECT_TRUE(to->GetProperty("Italic").IsEmpty());
    EXPECT_TRUE(to->GetProperty("DateTimeType").IsEmpty());
    EXPECT_EQ(TextOf(to->GetObject("FieldName"), "Align"), "right");
    EXPECT_TRUE(to->GetObject("FieldName")->GetProperty("Color").IsEmpty());
    // The target had no comment settings before, so the copy also has to create that child.
    EXPECT_EQ(to->GetObject("Comment")->GetProperty("Size"), Long(7));
}

}  // namespace
