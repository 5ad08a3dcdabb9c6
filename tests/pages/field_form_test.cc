// The field form's reader: integers as "empty or an integer", and the arguments read otherwise
// than as they came (presence, repeated ids, a constant's select lists).
#include "pages/field_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "server/cgi_args.h"

namespace {

// Length is limited by digits, not by range: 1234567890 would fit an int32_t but has ten digits
// and is refused, while the nine of 999999999 pass. A refused text promises nothing about value,
// so value is compared for accepted texts alone.
TEST(FieldForm, OptionalIntegerIsEmptyOrAnIntegerValue) {
    struct Case {
        const char* text;
        bool ok;
        std::optional<int32_t> value;
    } cases[] = {{"", true, std::nullopt}, {"0", true, 0},      {"-12", true, -12},   {"007", false, {}},
                 {"1.5", false, {}},      {"1e3", false, {}},   {" 1", false, {}},    {"+1", false, {}},
                 {"999999999", true, 999999999}, {"1234567890", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HCGIArgs args;
        args.Add("N").SetValue(TextValue(c.text));
        const HDBFormInteger read = ReadOptionalInteger(args, "N");
        EXPECT_EQ(read.valid, c.ok);
        if (c.ok) {
            EXPECT_EQ(read.value, c.value);
        }
    }
    // A missing argument reads like an empty one: valid, without a value. An argument that already
    // is an integer value, such as -4, is taken as well as text.
    HCGIArgs none;
    HDBFormInteger read = ReadOptionalInteger(none, "N");
    EXPECT_TRUE(read.valid);
    EXPECT_FALSE(read.value.has_value());
    none.Add("L").SetValue(LongValue(-4));
    read = ReadOptionalInteger(none, "L");
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(read.value, -4);
}

TEST(FieldForm, PresenceRepeatedIdsAndConstantParts) {
    HCGIArgs args;
    // The empty id in the middle is dropped, so "9" moves from the third place to index 1.
    for (const char* id : {"7", "", "9"}) args.Add("uid").SetValue(TextValue(id));
    args.Add("LU").SetValue(TextValue(""));
    // The 2 in the name picks constants[1]. "year" reaches parts[0] even in lower case, and "Hour"
    // reaches parts[3].
    args.Add("Const2.year").SetValue(LongValue(2024));
    args.Add("Const2.Hour").SetValue(TextValue(""));
    // The text is no integer, so constSpans[1][3] must come back not valid.
    args.Add("ConstDay2").SetValue(TextValue("x"));
    args.Add("Default").SetValue(LongValue(5));
    const HDBFieldSettings s = ReadFieldSettings(args);
    EXPECT_TRUE(s.lookup) << "an empty LU still asks for a lookup";
    ASSERT_EQ(s.userIds.size(), 2u) << "empty ids are left out";
    EXPECT_STREQ(s.userIds[1].AsString(), "9");
    ASSERT_TRUE(s.constants[1].parts[0].has_value());
    EXPECT_EQ(s.constants[1].parts[0]->AsInt(), 2024);
    ASSERT_TRUE(s.constants[1].parts[3].has_value()) << "an empty part is there";
    EXPECT_FALSE(s.constants[1].parts[1].has_value()) << "a missing part is not";
    EXPECT_FALSE(s.constants[0].parts[0].has_value());
    EXPECT_FALSE(s.constSpans[1][3].valid);
    EXPECT_EQ(s.defaultValue.GetType(), kValueLong) << "kept as it came";
    HCGIArgs empty;
    EXPECT_FALSE(ReadFieldSettings(empty).lookup);
}

}  // namespace
