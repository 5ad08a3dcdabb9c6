// The cell names and the declaration writers against bytes written out by hand: every name
// (record-info kinds 0 and 6 give none), rules with empty names left out, font-size steps and the
// monospace declaration per browser, the print colour map in any letter case, the display types,
// and hostile format values that leave no declaration behind.
#include "records/css_names.h"

#include <gtest/gtest.h>

#include <string>

#include "model/fields.h"
#include "objstore/object.h"
#include "server/response_buffer.h"
#include "tests/model/model_fixture.h"
#include "tests/support/on_request.h"

namespace {

// A minimal HObject that answers a fixed number from GetID, so the name builders can be given
// fields and conditions with known ids without creating any in a store.
class IdObject : public HObject {
public:
    explicit IdObject(uint32_t id) : m_id(id) {}
    uint32_t GetID() override { return m_id; }

private:
    uint32_t m_id;
};

// Copies by explicit length instead of stopping at a zero byte, so a name with the wrong length
// cannot compare equal to the expected text.
std::string Str(const HString& s) { return std::string(s.GetText(), static_cast<size_t>(s.GetLength())); }

TEST(CSSClassName, FieldNamesCarryTheIdentifiers) {
    const HDBCSSClassName& names = GetCSSClassName();
    // The two ids differ so that swapped arguments would show: the field comes first, giving 12-40
    // and not 40-12.
    IdObject field(12), condition(40);
    EXPECT_EQ(Str(names.RecordValue(field)), "record-value-12");
    EXPECT_EQ(Str(names.RecordValueCondition(field, condition)), "record-value-12-40");
    EXPECT_EQ(Str(names.FieldName(field)), "fieldname-12");
    EXPECT_EQ(Str(names.Comment(field)), "comment-12");
    EXPECT_EQ(Str(names.Footer(field)), "footer-12");
}

TEST(CSSClassName, RecordInfoNamesPerKind) {
    const HDBCSSClassName& names = GetCSSClassName();
    IdObject condition(7);
    struct Case {
        // Kept as a plain integer so that the table can also hold numbers that have no name, and
        // so that a failure can print it.
        int32_t kind;
        const char *value, *condition, *header, *footer;
    };
    // The condition's id 7 is added to the value name. Where a kind has no name the result is
    // wholly empty, not a lone "-7", which callers rely on to leave the rule out.
    const Case cases[] = {
        {1, "record-value-number", "record-value-number-7", "fieldname-number", "footer-number"},
        {2, "record-value-create-time", "record-value-create-time-7", "fieldname-create-time", "footer-create-time"},
        {3, "record-value-creator", "record-value-creator-7", "fieldname-creator", "footer-creator"},
        {4, "record-value-modify-time", "record-value-modify-time-7", "fieldname-modify-time", "footer-modify-time"},
        {5, "record-value-modifier", "record-value-modifier-7", "fieldname-modifier", "footer-modifier"},
        {0, "", "", "", ""},
        {6, "", "", "", ""},
        {-1, "", "", "", ""},
    };
    for (const Case& c : cases) {
        auto kind = static_cast<RecordInfoKind>(c.kind);
        EXPECT_EQ(Str(names.RecordInfoValue(kind)), c.value) << c.kind;
        EXPECT_EQ(Str(names.RecordInfoValueCondition(kind, condition)), c.condition) << c.kind;
        EXPECT_EQ(Str(names.RecordInfoFieldName(kind)), c.header) << c.kind;
        EXPECT_EQ(Str(names.RecordInfoFooter(kind)), c.footer) << c.kind;
    }
}

TEST(CSSDeclarations, FontSizeStepsPerBrowser) {
    struct Case {
        int32_t step, other, netscape4;
    };
    // The browsers differ only at the steps -1 (80 against 90) and -2 (60 against 80). Steps
    // outside the known range are not clamped to the nearest one: 5 gives 100, not the 200 of step
    // 3, and -3 gives 100 too.
    const Case cases[] = {{1, 120, 120}, {2, 150, 150}, {3, 200, 200}, {-1, 80, 90},
                          {-2, 60, 80},  {0, 100, 100}, {5, 100, 100}, {-3, 100, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(FontSizePercent(c.step, false), c.other) << c.step;
        EXPECT_EQ(FontSizePercent(c.step, true), c.netscape4) << c.step;
    }
}

TEST(CSSDeclarations, MonospacePerBrowser) {
    EXPECT_STREQ(MonospaceDeclaration(false, false), "font-family:monospace;");
    EXPECT_STREQ(MonospaceDeclaration(false, true), "font-family:monospace;");
    // With both flags set the result is a single space, not an empty string. The second flag
    // matters only when the first is set, as the two calls above show.
    EXPECT_STREQ(MonospaceDeclaration(true, true), " ");
    EXPECT_STREQ(MonospaceDeclaration(true, false), "font-family:'MS Gothic',monospace;");
}

TEST(CSSDeclarations, PrintColorMapIgnoresLetterCase) {
    struct Case {
        const char *in, *out;
    };
    // Four rows change: #f0f0f0, #CCCCCC, #FfCcCc and #FFCCFF, and their results are in lower
    // case. Other values come back as given, including a named colour, the empty string and
    // #f0f0f, which is one digit short of a mapped colour.
    const Case cases[] = {
        {"#ffffff", "#ffffff"}, {"#f0f0f0", "#c0c0c0"}, {"#CCCCCC", "#969696"}, {"#ccccff", "#ccccff"},
        {"#ccffcc", "#ccffcc"}, {"#FfCcCc", "#ff99cc"}, {"#ccffff", "#ccffff"}, {"#FFCCFF", "#cc99ff"},
        {"#ffffcc", "#ffffcc"}, {"#ff0000", "#ff0000"}, {"red", "red"},         {"#f0f0f", "#f0f0f"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintColorMap(c.in), c.out) << c.in;
}

TEST(CSSDeclarations, StyleValueCheck) {
    for (const char* ok : {"#ff0000", "red", "rgb(10, 20, 30)", "50%", "1.5", "-moz-center", "Left"})
        EXPECT_TRUE(IsSafeStyleValue(ok)) << ok;
    // Refused are the empty string and characters that could end the declaration, the block or the
    // style element, open a string or start an escape, as well as control characters and colons.
    // The last value is a non-ASCII byte followed by a plain "e", so the first byte alone must
    // cause the refusal.
    for (const char* bad : {"", "red;color:blue", "red}", "{", "</style>", "\"x\"", "'x'", "a\\9", "x\ny", "a\tb",
                            "url:x", "\x83\x65"})
        EXPECT_FALSE(IsSafeStyleValue(bad)) << bad;
}

// A writer that exposes the rule helpers, as the style-sheet writers use them.
class RuleWriter : public HDBCSSViewer {
public:
    using HDBCSSViewer::HDBCSSViewer;
    using HDBCSSViewer::BeginClassRule;
    using HDBCSSViewer::BeginIdRule;
    using HDBCSSViewer::EndRule;
};

class CSSViewer : public ::testing::Test {
protected:
    // Buffering starts before a test writes anything, so that GetPageText can be compared with the
    // complete output.
    void SetUp() override { out.BeginOutputBuffering(true, 0); }
    HResponse out;
    // Declared after out because members are built in this order and destroyed in reverse; the
    // response the writer is bound to must outlive it.
    RuleWriter writer{out};
};

TEST_F(CSSViewer, EveryDeclarationInOneRule) {
    // An ASSERT, since without an opened rule the declarations below would stand outside any
    // block.
    ASSERT_TRUE(writer.BeginClassRule(HString("record-value-3")));
    writer.WriteBackgroundColor("#f0f0f0");
    writer.WriteTextAlign("right");
    writer.WriteVerticalAlign("top");
    writer.WriteNoWrap();
    // Step 2 gives 150 percent in both browser columns above. The point size that follows is added
    // as a second font-size declaration and does not replace this one.
    writer.WriteFontSize(2);
    writer.WriteFontSizePt(9);
    writer.WriteColor("#000080");
    writer.WriteBold();
    writer.WriteItalic();
    writer.WriteUnderline();
    writer.EndRule();
    ASSERT_TRUE(writer.BeginIdRule(HString("fieldname-3")));
    writer.WriteBold();
    writer.EndRule();
    EXPECT_EQ(out.GetPageText(),
              ".record-value-3{background-color:#f0f0f0;text-align:right;vertical-align:top;white-space:nowrap;"
              "font-size:150%;font-size:9pt;color:#000080;font-weight:bold;font-style:italic;"
              "text-decoration:underline;}\n"
              "#fieldname-3{font-weight:bold;}\n");
}

TEST_F(CSSViewer, EmptyNameWritesNoRule) {
    EXPECT_FALSE(writer.BeginClassRule(HString("")));
    // A kind without a name passes its empty result straight in. The false answer tells the caller
    // to write no declarations and no EndRule.
    EXPECT_FALSE(writer.BeginIdRule(GetCSSClassName().RecordInfoFieldName(RecordInfoKind::kLRCTime)));
    EXPECT_EQ(out.GetPageText(), "");
}

TEST_F(CSSViewer, HostileValuesLeaveNoDeclaration) {
    // A refused value drops the whole declaration, property name included; it is not shortened to
    // its harmless start "red". No rule is opened in this test, so the page holds bare
    // declarations.
    writer.WriteBackgroundColor("red;}</style><script>x</script>");
    writer.WriteColor("#fff\"");
    writer.WriteTextAlign("left}body{display:none");
    writer.WriteVerticalAlign("\\75rl(x)");
    writer.WriteColor("");
    // An accepted value after the refusals shows that they leave the writer usable.
    writer.WriteColor("navy");
    EXPECT_EQ(out.GetPageText(), "color:navy;");
}

class DisplayType : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        inner = StoredTarget("Database");
    }
    HTarget* inner = nullptr;
};

TEST_F(DisplayType, FieldsAndRelations) {
    for (FieldType type : {FieldType::kString, FieldType::kNumber, FieldType::kDate, FieldType::kImage,
                           FieldType::kTimeSpan}) {
        HDBField* field = CreateField(inner, type);
        EXPECT_EQ(GetFieldDisplayType(*field, nullptr), static_cast<int32_t>(type));
    }
    HDBField* relation = CreateField(inner, FieldType::kRelation);
    HDBField* number = CreateField(inner, FieldType::kNumber);
    // Without a related field a relation has no type of its own to show and gives -1; with a
    // number field it takes that field's type, 2.
    EXPECT_EQ(GetFieldDisplayType(*relation, nullptr), -1);
    EXPECT_EQ(GetFieldDisplayType(*relation, number), 2);
    // A related field is read only for a Relation field.
    HDBField* date = CreateField(inner, FieldType::kDate);
    EXPECT_EQ(GetFieldDisplayType(*date, number), 8);
}

TEST(RecordInfoDisplayType, PerKind) {
    // Kind 1 shares type 2 with number fields, both times give 10 and both users give 0. Kinds
    // without a name give -1, as an unresolved relation does.
    const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {2, 10}, {3, 0}, {4, 10}, {5, 0}, {0, -1}, {6, -1}};
    for (auto [kind, type] : cases)
        EXPECT_EQ(GetRecordInfoDisplayType(static_cast<RecordInfoKind>(kind)), type) << kind;
}

}  // namespace
