// The readers of received Date and From texts: against python3's email.utils on generated
// dates and a table of From texts (tools/mail_date_cases.py), and the cases where this system
// reads otherwise on purpose, each named.
#include "mail/mail_address.h"
#include "mail/mail_date.h"

#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Seconds of a date read, or -1 for a refusal (no test instant here is -1).
int64_t Read(const char* text) {
    int64_t seconds = -1;
    return ParseMailDate(text, &seconds) ? seconds : -1;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

TEST(MailDate, GeneratedDatesReadAsEmailUtilsReadsThemWithinTheTimestampRange) {
    size_t dates = 0, beyond = 0;
    for (const oracle::Row& row : oracle::Rows(oracle::Tool("mail_date_cases.py"))) {
        if (row.size() != 3 || row[0] != "date") continue;
        SCOPED_TRACE(row[1]);
        ASSERT_NE(row[2], "None");
        const int64_t expected = std::stoll(row[2]);
        ++dates;
        if (expected > INT32_MAX) {
            // Late 2038 lies beyond the 32-bit timestamps: refused, never wrapped to 1901.
            ++beyond;
            EXPECT_EQ(Read(row[1].c_str()), -1);
        } else {
            EXPECT_EQ(Read(row[1].c_str()), expected);
        }
    }
    EXPECT_EQ(dates, 3000u);
    EXPECT_GT(beyond, 0u);
}

TEST(MailDate, ShapesAndLimits) {
    struct Case {
        const char* text;
        int64_t seconds;  // -1: refused
    } const cases[] = {
        {"Tue, 8 Dec 2026 19:42:01 +0900", 1796726521},
        {"8 dec 2026 10:42 GMT", 1796726520},  // one second before the line above
        {"  Tue,8 Dec 2026 19:42:01 +0900  ", 1796726521},
        {"XYZ, 8 Dec 2026 10:42:00", 1796726520},  // the weekday is not checked
        {"8 Dec 2026 10:42:00 (JST)", 1796726520},  // a zone in parentheses is unknown: UTC
        {"8 Dec 2026 10:42:00 Mars/Olympus", 1796726520},
        {"8 Dec 2026 10:42", 1796726520},
        {"8 Dec 2026 10:42:00 -0130", 1796726520 + 5400},
        {"1 Jan 99 00:00 GMT", 915148800},
        {"1 Jan 70 00:00 GMT", 0},
        {"1 Jan 00 00:00 GMT", 946684800},
        {"1 Jan 38 00:00 GMT", 2145916800},
        {"1 Jan 1970 00:00 +0900", -32400},
        {"31 Feb 2026 00:00 GMT", 1772496000},  // rolls over to 3 March
        {"0 Mar 2026 00:00 GMT", 1772236800},   // the last day of February
        {"59 Jan 2026 00:00 GMT", 1772236800},  // 28 February too
        {"19 Jan 2038 03:14:07 GMT", INT32_MAX},
        {"19 Jan 2038 03:14:08 GMT", -1},
        {"19 Jan 2038 12:14:07 +0900", INT32_MAX},
        {"31 Dec 2038 23:59:59 +1400", -1},
        {"1 Jan 2039 00:00 GMT", -1},
        {"1 Jan 39 00:00 GMT", -1},
        {"1 Jan 1969 23:59 GMT", -1},
        {"1 Jan 100 00:00 GMT", -1},
        {"60 Jan 2026 00:00 GMT", -1},
        {"8 Dez 2026 10:42 GMT", -1},
        {"8 Decem 2026 10:42 GMT", -1},
        {"8 Dec 2026 24:00 GMT", -1},
        {"8 Dec 2026 10:60 GMT", -1},
        {"8 Dec 2026 10:42:60 GMT", -1},
        {"8 Dec 2026 10", -1},
        {"8 Dec 2026 10:4x", -1},
        {"8 Dec 2026 -1:42", -1},
        {"x8 Dec 2026 10:42", -1},
        {"8 Dec 2026", -1},
        {"8 Dec", -1},
        {"Tue,", -1},
        {"", -1},
        {"99999999999999999999 Dec 2026 10:42", -1},
        {"8 Dec 99999999999999999999 10:42", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Read(c.text), c.seconds);
    }
    int64_t untouched = 7;
    EXPECT_EQ(ParseMailDate(nullptr, &untouched), 0);
    EXPECT_EQ(ParseMailDate("8 Dec 2039 10:42", &untouched), 0);
    EXPECT_EQ(untouched, 7);
}

TEST(MailDate, EveryZoneNameWithItsOffsetFirstEntryWinning) {
    // The zone names and offsets as received mail has always been read, written out by hand.
    struct Zone {
        const char* name;
        int32_t minutes;
    } zones[] = {
        {"JST", 540},   {"GMT", 0},      {"WET", 0},     {"UT", 0},      {"IDL", -720},  {"IDLW", -720},
        {"NT", -660},   {"AEDT", -660},  {"ACDT", -630}, {"HST", -600},  {"BDT", -600},  {"CAT", -600},
        {"AHST", -600}, {"ACST", -570},  {"YST", -540},  {"HDT", -540},  {"AKST", -540}, {"PST", -480},
        {"YDT", -480},  {"MST", -420},   {"PDT", -420},  {"CST", -360},  {"MDT", -360},  {"EST", -300},
        {"CDT", -300},  {"AST", -240},   {"EDT", -240},  {"ADT", -180},  {"AT", -120},   {"WAT", -60},
        {"CET", 60},    {"MET", 60},     {"MEWT", 60},   {"SWT", 60},    {"FWT", 60},    {"EET", 120},
        {"MEST", 120},  {"FST", 120},    {"MSK", 180},   {"IT", 210},    {"ZP4", 240},   {"ZP5", 300},
        {"IST", 330},   {"ZP6", 360},    {"SST", 420},   {"WAST", 420},  {"JT", 450},    {"CCT", 480},
        {"WST", 480},   {"WADT", 480},   {"KST", 540},   {"CAST", 570},  {"SAST", 570},  {"JDT", 600},
        {"EAST", 600},  {"AEST", 600},   {"CADT", 630},  {"SADT", 630},  {"EADT", 660},  {"NZT", 720},
        {"NZST", 720},  {"IDLE", 720},   {"NZDT", 780},
    };
    ASSERT_EQ(kMailTimeZoneCount, 63);
    ASSERT_EQ(std::size(zones), 63u);
    const int64_t utc = 1796726520;  // 8 Dec 2026 10:42:00 UTC
    for (int32_t i = 0; i < kMailTimeZoneCount; ++i) {
        SCOPED_TRACE(zones[i].name);
        EXPECT_STREQ(MailTimeZones[i].name, zones[i].name);
        EXPECT_EQ(MailTimeZones[i].minutes, zones[i].minutes);
        const std::string upper = std::string("8 Dec 2026 10:42:00 ") + zones[i].name;
        EXPECT_EQ(Read(upper.c_str()), utc - zones[i].minutes * 60);
        EXPECT_EQ(Read(Lower(upper).c_str()), utc - zones[i].minutes * 60);
    }
}

struct FromCase {
    const char* text;
    const char* name;
    const char* address;
};

TEST(MailFrom, SplitsAsEmailUtilsParseaddrWithTheAddressInLowerCase) {
    const char* texts[] = {
        "Taro Yamada <Taro@Example.COM>",
        "\"Yamada, Taro\" <t@x.jp>",
        "\"Sato <boss>\" <s@x.jp>",
        "t@x.jp (Taro Yamada)",
        "(c) a@x.jp",
        "plain@X.jp",
        "<only@x.jp>",
        "  spaced@x.jp  ",
        "Name <>",
        "",
    };
    std::string input;
    for (const char* text : texts) input += std::string(text) + "\n";
    size_t compared = 0;
    for (const oracle::Row& row : oracle::Rows(oracle::Tool("mail_date_cases.py"), input)) {
        if (row.size() != 4 || row[0] != "from") continue;
        SCOPED_TRACE(row[1]);
        HString name, address;
        SplitMailAddress(row[1].c_str(), name, address);
        EXPECT_EQ(name.GetText(), row[2]);
        EXPECT_EQ(address.GetText(), Lower(row[3]));
        ++compared;
    }
    EXPECT_EQ(compared, std::size(texts));
}

TEST(MailFrom, WhereThisSystemReadsOtherwise) {
    const FromCase cases[] = {
        // A backslash escape stays in the quoted name (parseaddr: a"b).
        {"\"a\\\"b\" <x@y>", "a\\\"b", "x@y"},
        // A name after the address is taken (parseaddr: none).
        {"<x@y.jp> Taro", "Taro", "x@y.jp"},
        // A list is not split (parseaddr: the first address).
        {"a@x, b@y", "", "a@x, b@y"},
        // An unclosed quote is no name; the brackets still give the address.
        {"\"unclosed <U@x.jp>", "\"unclosed", "u@x.jp"},
        // Text after a comment is dropped (parseaddr glues it to the address).
        {"a@x.jp (c) trailing", "c", "a@x.jp"},
        // A quoted name wins over the comment.
        {"\"Q\" a@x.jp (c)", "Q", "a@x.jp"},
        // Brackets the wrong way round are no address part.
        {"Name >a@x.jp<", "", "name >a@x.jp<"},
    };
    for (const FromCase& c : cases) {
        SCOPED_TRACE(c.text);
        HString name("stale"), address("stale");
        SplitMailAddress(c.text, name, address);
        EXPECT_STREQ(name.GetText(), c.name);
        EXPECT_STREQ(address.GetText(), c.address);
    }
    HString name("stale"), address("stale");
    SplitMailAddress(nullptr, name, address);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(address.IsEmpty());
}

TEST(MailFrom, ShiftJisTrailBytesAreNoDelimiters) {
    const std::string table = "\x95\x5C";          // a kanji whose trail byte is '\'
    const std::string paren = "\x81\x69";          // full-width '(' (no ASCII byte)
    const std::string quoted = "\"" + table + "\" <Sato@X.jp>";
    HString name, address;
    SplitMailAddress(quoted.c_str(), name, address);
    EXPECT_EQ(std::string(name.GetText()), table);
    EXPECT_STREQ(address.GetText(), "sato@x.jp");
    // An upper-case letter as a trail byte keeps its case in the address text.
    const std::string kanji = "\x83\x41";  // katakana A: trail byte 'A'
    const std::string plain = kanji + "@X.jp" + paren;
    SplitMailAddress(plain.c_str(), name, address);
    EXPECT_EQ(std::string(address.GetText()), kanji + "@x.jp" + paren);
    EXPECT_TRUE(name.IsEmpty());
}

}  // namespace
