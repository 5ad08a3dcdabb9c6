// Name tables of template-visible objects: the comparison folds ASCII letters only, and the
// first row of a name wins.
#include "objstore/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "objstore/object.h"

TEST(IsName, FoldsAsciiLettersOnly) {
    struct Case {
        const char* name;
        const char* literal;
        bool equal;
    } cases[] = {
        {"GetValue", "GetValue", true},
        {"getvalue", "GetValue", true},
        {"GETVALUE", "getValue", true},
        {"GetValu", "GetValue", false},
        {"GetValues", "GetValue", false},
        {"", "", true},
        {"[", "{", false},          // not letters: 0x5B and 0x7B differ by 0x20 too
        {nullptr, "Name", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsName(c.name, c.literal), c.equal) << (c.name ? c.name : "(null)");
}

namespace {
class HProbe : public HObject {
public:
    const HValue& GetProperty(const char* name) override {
        static constexpr HPropertyRow<HProbe> kRows[] = {
            {"Count", &HProbe::Count}, {"Name", &HProbe::Name}, {"count", &HProbe::Name}};
        if (auto* row = FindRow(kRows, name)) return (this->*row->fn)();
        return HObject::GetProperty(name);
    }
    void SetProperty(const char* name, const HValue& value) override {
        static constexpr HSetterRow<HProbe> kRows[] = {{"Name", &HProbe::SetName}};
        if (auto* row = FindRow(kRows, name)) (this->*row->fn)(value);
    }
    const HValue& Count() { return m_answer(7); }
    void SetName(const HValue& value) { m_name = value.AsString(); }
    const HValue& Name() { return m_answer(m_name.c_str()); }

private:
    std::string m_name = "probe";
    HAnswer m_answer;
};
}  // namespace

TEST(FindRow, FirstRowOfANameAnswers) {
    HProbe probe;
    EXPECT_EQ(probe.GetProperty("COUNT").AsLong(), 7);  // the first of the two rows named so
    EXPECT_STREQ(probe.GetProperty("name").AsString(), "probe");
    EXPECT_TRUE(probe.GetProperty("Other").IsEmpty());
    EXPECT_TRUE(probe.GetProperty(nullptr).IsEmpty());
    HValue renamed;
    renamed.SetString("other");
    probe.SetProperty("NAME", renamed);
    probe.SetProperty("Count", renamed);  // no setter of that name: ignored
    EXPECT_STREQ(probe.GetProperty("Name").AsString(), "other");
    EXPECT_EQ(probe.GetProperty("Count").AsLong(), 7);
    static constexpr HPropertyRow<HProbe> kRows[] = {{"A", &HProbe::Count}, {"B", &HProbe::Name}};
    EXPECT_EQ(FindRowIndex(kRows, "b"), 1);
    EXPECT_EQ(FindRowIndex(kRows, "C"), -1);
}

// The first byte of a name in every case and its neighbours that differ from it by the letter
// case bit without being letters.
TEST(FindRow, FirstByteOfEveryCase) {
    static constexpr HPropertyRow<HProbe> kRows[] = {
        {"Name", &HProbe::Name}, {"name2", &HProbe::Name}, {"@At", &HProbe::Count}, {"[x", &HProbe::Count}, {"", &HProbe::Count}};
    struct Case {
        const char* name;
        int32_t row;
    } cases[] = {
        {"Name", 0}, {"name", 0}, {"NAME", 0}, {"nAME2", 1}, {"Name3", -1}, {"Nam", -1}, {"@At", 2}, {"@aT", 2},
        {"`At", -1}, {"{x", -1}, {"[X", 3}, {"", 4}, {" ", -1}, {"\x8e\x81", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindRowIndex(kRows, c.name), c.row) << c.name;
}
