// The sync documents' reader: records as the lists give them, the texts it takes, and the
// documents and records it refuses.
#include <string>

#include <gtest/gtest.h>

#include "admin/user_sync_reader.h"
#include "tests/support/raised_code.h"

namespace {

using namespace std::string_literals;

// Every document built here declares Shift_JIS, so the escaped bytes put into names and keys below
// reach the reader as raw Shift_JIS text.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

// Built from pointer and length, so a NUL inside a value would show up in a comparison instead of
// cutting it short.
std::string SyncText(const HString& s) { return std::string(s.GetText(), static_cast<size_t>(s.GetLength())); }

// Each key gets its own brackets, so an empty key shows as "[]" while a record without keys gives
// an empty string.
std::string Keys(const HDBSyncUserRecord& r) {
    std::string out;
    for (auto* n = r.m_groupKeys.GetHeadPosition(); n; n = n->next) out += "[" + std::string(n->data.GetString()) + "]";
    return out;
}

// The records of a users document as one line each: key|name|password|mail|keys.
std::vector<std::string> ReadUserLines(HDBUserSyncReader& reader, const std::string& xml) {
    reader.ParseText(xml.data(), static_cast<int32_t>(xml.size()));
    // An EXPECT, because gtest's ASSERT macros return without a value and this function returns
    // the lines.
    EXPECT_EQ(reader.ReadUsers(), 1);
    std::vector<std::string> lines;
    for (auto& r : reader.Users())
        lines.push_back(SyncText(r->m_foreignKey) + "|" + SyncText(r->m_name) + "|" + SyncText(r->m_password) + "|" +
                        SyncText(r->m_mail) + "|" + Keys(*r));
    return lines;
}

// Element names match without regard to case, ASCII blanks around a text are dropped, and the
// first <name> wins. Children of <groups> count whatever their name, and the comment between the
// two keys of u1 leaves an empty one: [g1][][g2]. In u4 the comment, the blanks and <b/> are
// passed over until "real" is found.
TEST(UserSyncReader, UsersAsTheListGivesThem) {
    HDBUserSyncReader reader;
    std::string xml = kHead +
        "<Users>\n"
        " <user><foreign_key> u1 </foreign_key><NAME>\n  Yamada &amp; Co\n</NAME><password>pw</password>"
        "<email>u1@example.com</email><groups><g>g1</g><!-- gone --><group> g2 </group>\n</groups>"
        "<name>second name ignored</name></user>\n"
        " <other><foreign_key>x</foreign_key></other>\n"
        " <user><foreign_key>u2</foreign_key><name>ab<!-- c -->de</name></user>\n"
        " <user><foreign_key>u3</foreign_key><name>\x81\x40\x81\x40</name><groups/></user>\n"  // full-width spaces
        " <user><foreign_key>u4</foreign_key><name><!-- x -->  <b/>real</name><email></email></user>\n"
        "</Users>\n";
    EXPECT_EQ(ReadUserLines(reader, xml), (std::vector<std::string>{
                                              "u1|Yamada & Co|pw|u1@example.com|[g1][][g2]",
                                              "u2|ab|||",  // the text before the comment only
                                              "u3|\x81\x40\x81\x40|||",  // left for the name check of the sync
                                              "u4|real|||",
                                          }));
    EXPECT_TRUE(reader.UsersRead());
    EXPECT_FALSE(reader.GroupsRead());
}

TEST(UserSyncReader, GroupsAndEmptyLists) {
    HDBUserSyncReader reader;
    // The second record gives its name before its key: the order of the children does not matter.
    std::string groups = kHead + "<groups><group><foreign_key>g1</foreign_key><name>Sales</name></group>"
                                 "<group><name>Dev</name><foreign_key>g1</foreign_key></group></groups>";
    reader.ParseText(groups.data(), static_cast<int32_t>(groups.size()));
    // Asking for the wrong kind of list returns 0 and leaves the document in place, so ReadGroups
    // can still read it.
    EXPECT_EQ(reader.ReadUsers(), 0);  // not a users list
    ASSERT_EQ(reader.ReadGroups(), 1);
    ASSERT_EQ(reader.Groups().size(), 2u);
    EXPECT_EQ(SyncText(reader.Groups()[1]->m_foreignKey), "g1");  // the same key twice: both kept
    EXPECT_EQ(SyncText(reader.Groups()[1]->m_name), "Dev");

    // An empty list must stay distinct from a document that is no list: it reads as 1 with no
    // records, and SyncGroups given such a list removes every group.
    HDBUserSyncReader empty;
    std::string none = kHead + "<groups/>";
    empty.ParseText(none.data(), static_cast<int32_t>(none.size()));
    EXPECT_EQ(empty.ReadGroups(), 1);
    EXPECT_TRUE(empty.GroupsRead());
    EXPECT_TRUE(empty.Groups().empty());
    std::string noUsers = kHead + "<users>\n</users>";
    empty.ParseText(noUsers.data(), static_cast<int32_t>(noUsers.size()));
    EXPECT_EQ(empty.ReadUsers(), 1);
    EXPECT_TRUE(empty.Users().empty());

    // Neither empty input nor a document without a root element makes ParseText throw; the read
    // methods then return 0.
    HDBUserSyncReader nothing;
    nothing.ParseText("", 0);
    EXPECT_EQ(nothing.ReadUsers(), 0);
    std::string commentOnly = kHead + "<!-- no root -->";
    nothing.ParseText(commentOnly.data(), static_cast<int32_t>(commentOnly.size()));
    EXPECT_EQ(nothing.ReadGroups(), 0);
    EXPECT_FALSE(nothing.GroupsRead());
}

// Validity is judged by Shift_JIS byte pairs alone, so other encodings pass when their bytes
// happen to fit. E5 B1 B1 E7 94 B0 splits into E5B1, B1, E794, B0 and is accepted; E3 81 82 splits
// into E381 and a lead byte 82 with no trail byte, and is refused. In B0 A1 F4 FE the last byte
// lies above FC, the highest trail byte.
TEST(UserSyncReader, RecordsThatCannotBeStoredAreRefused) {
    struct Case {
        const char* name;
        // std::string rather than const char*, since the NUL case needs its full length of five
        // bytes; the s suffix on that literal keeps it.
        std::string key;
        std::string userName;
        std::string mail;
        // The code the read is expected to raise; 0 means that the record is accepted.
        int32_t code;
    } cases[] = {
        {"plain", "u1", "Taro", "t@example.com", 0},
        {"Shift_JIS name", "u1", "\x8e\x52\x93\x63\x20\xb1\xb2", "", 0},
        {"UTF-8 that is also Shift_JIS", "u1", "\xe5\xb1\xb1\xe7\x94\xb0", "", 0},
        {"EUC-JP that is also Shift_JIS", "u1", "\xbb\xb3\xc5\xc4", "", 0},
        {"tab inside", "u1", "Ta\tro", "", 0},
        {"no key", "", "Taro", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"blank name", "u1", "  \t ", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"lead byte at the end", "u1", "Taro\x8e", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"cut pair", "u1", "\x8e\x0a", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"bad trail byte", "u1", "\x8e\x7f", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"UTF-8 that is not Shift_JIS", "u1", "\xe3\x81\x82", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"EUC-JP that is not Shift_JIS", "u1", "\xb0\xa1\xf4\xfe", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"NUL in the name", "u1", "Ta\0ro"s, "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"line feed in the name", "u1", "Ta\nro", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"control byte in the key", "u\x01", "Taro", "", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"DEL in the mail", "u1", "Taro", "t\x7f@example.com", Code(HErrorCode::kUserSyncRecordInvalid)},
        {"byte 0xFD in the mail", "u1", "Taro", "\xfd", Code(HErrorCode::kUserSyncRecordInvalid)},
    };
    for (auto& c : cases) {
        // A good record comes first, so a refusal of the second shows whether the first is dropped
        // as well. With "lead byte at the end", 8E stands directly before "</name>": the tag must
        // still close the name, and the lone lead byte must still be refused.
        std::string users = kHead + "<users><user><foreign_key>ok</foreign_key><name>First</name></user><user><foreign_key>" + c.key +
                            "</foreign_key><name>" + c.userName + "</name><email>" + c.mail + "</email></user></users>";
        HDBUserSyncReader reader;
        reader.ParseText(users.data(), static_cast<int32_t>(users.size()));
        EXPECT_EQ(RaisedCode([&] { reader.ReadUsers(); }), c.code) << c.name;
        EXPECT_EQ(reader.Users().size(), c.code ? 0u : 2u) << c.name;  // all or nothing

        std::string groups = kHead + "<groups><group><foreign_key>" + c.key + "</foreign_key><name>" + c.userName +
                             "</name></group></groups>";
        HDBUserSyncReader groupReader;
        groupReader.ParseText(groups.data(), static_cast<int32_t>(groups.size()));
        // True for the DEL and 0xFD cases, whose key and name are fine, so the groups document
        // made from them must be read without an error. The "plain" case also has a mail but
        // expects code 0 either way.
        bool mailOnly = c.code && !c.mail.empty();  // groups have no mail
        EXPECT_EQ(RaisedCode([&] { groupReader.ReadGroups(); }), mailOnly ? 0 : c.code) << c.name;
    }
}

TEST(UserSyncReader, ParseFailuresCarryTheParsersCode) {
    HDBUserSyncReader reader;
    std::string good = kHead + "<users/>";
    reader.ParseText(good.data(), static_cast<int32_t>(good.size()));
    // The end tag differs from the start tag only in case. That is a parse error, although the
    // reader itself accepts <Users> and <users> alike.
    std::string bad = kHead + "<users></USERS>";
    try {
        reader.ParseText(bad.data(), static_cast<int32_t>(bad.size()));
        // Reached only when ParseText returns normally; without it the test would pass with no
        // exception thrown.
        ADD_FAILURE() << "no failure";
    } catch (const XMLParserException& e) {
        EXPECT_EQ(e.getCode(), 8);
    }
    EXPECT_EQ(reader.ReadUsers(), 0);  // the document before is gone too
    // The same reader must work again after a failed parse, with nothing of the failure left
    // behind.
    reader.ParseText(good.data(), static_cast<int32_t>(good.size()));
    EXPECT_EQ(reader.ReadUsers(), 1);
}

}  // namespace
