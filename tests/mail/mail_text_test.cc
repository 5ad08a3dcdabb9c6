// The mail text encodings against bytes written out by hand: JIS conversions both ways, the
// lenient base64 and quoted-printable decoders, and the header-value encoder.
#include "mail/mail_text.h"

#include "tests/mail/mail_samples.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mailsamples;

// Returns the encoded field by its length and not up to a NUL, so a stray NUL in the output would
// show in the comparison.
std::string Encode(const std::string& value, int headerEncoding = kMailHeaderJis, int mode = kMailModeSjis) {
    CMailBuffer out;
    // The encoder must replace earlier content, so none of the expected fields starts with
    // "previous".
    out.Append("previous", 8);
    EXPECT_EQ(EncodeHeaderValue(out, headerEncoding, mode, value.data(), value.size()), 1);
    return std::string(out.GetText(), out.GetLength());
}

// What the converters write for a character they cannot convert, with the escapes into and out of
// the two-byte set around it.
const std::string kGeta = "\x1B$B\x22\x2E\x1B(B";                     // 〓 alone

// Each two-byte run opens with ESC $ B and goes back to ASCII with ESC ( B, even at the end of the
// text.
TEST(MailText, JapaneseToJisGoldenBytes) {
    struct Case {
        const char* what;
        Convert convert;
        std::string in, jis;
    };
    // A half-width letter and its mark merge into one pair where such a character exists: B6 DE
    // gives 25 2C, but B1 DE stays two pairs, 25 22 and 21 2B. A character that cannot be
    // converted gives one geta however many bytes it has, three in the case of 8F B0 A1. A lead
    // byte before a line break does not swallow the break.
    const Case cases[] = {
        {"kanji", MailSjisToJis, kNihongoSjis, kNihongoJis},
        {"kanji from EUC-JP", MailEucToJis, kNihongoEuc, kNihongoJis},
        {"ASCII around a run", MailSjisToJis, "a" + kNihongoSjis + "b", "a" + kNihongoJis + "b"},
        {"half-width ka with the voiced mark", MailSjisToJis, "\xB6\xDE", "\x1B$B\x25\x2C\x1B(B"},
        {"half-width ha with the semi-voiced mark", MailSjisToJis, "\xCA\xDF", "\x1B$B\x25\x51\x1B(B"},
        {"half-width u with the voiced mark", MailSjisToJis, "\xB3\xDE", "\x1B$B\x25\x74\x1B(B"},
        {"a mark that merges with nothing", MailSjisToJis, "\xB1\xDE", "\x1B$B\x25\x22\x21\x2B\x1B(B"},
        {"punctuation and the long mark", MailSjisToJis, "\xA1\xA2\xA3\xA4\xA5\xB0",
         "\x1B$B\x21\x23\x21\x56\x21\x57\x21\x22\x21\x26\x21\x3C\x1B(B"},
        {"half-width ka voiced from EUC-JP", MailEucToJis, "\x8E\xB6\x8E\xDE", "\x1B$B\x25\x2C\x1B(B"},
        {"a lead byte at the end", MailSjisToJis, "a\x93", "a" + kGeta},
        {"a user-defined character", MailSjisToJis, "\xF0\x40", kGeta},
        {"a lead byte before a line break", MailSjisToJis, "\x93\n", kGeta + "\n"},
        {"a byte that starts no character", MailSjisToJis, "\x80", kGeta},
        {"an EUC-JP three-byte character", MailEucToJis, "\x8F\xB0\xA1", kGeta},
        {"half an EUC-JP pair at the end", MailEucToJis, "\xC6", kGeta},
        {"nothing", MailSjisToJis, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Converted(c.convert, c.in), c.jis);
    }
}

TEST(MailText, JisToShiftJisAndEucGoldenBytes) {
    struct Case {
        const char* what;
        std::string jis, sjis;
    };
    // Damaged input loses as little as possible. Only the ESC byte of an unknown or cut escape is
    // dropped, so "ESC X a" leaves "Xa". Half a pair at the end is copied as a plain byte, and a
    // line break inside a run is copied without ending the run: the pair after it is still
    // converted.
    const Case cases[] = {
        {"ESC $ B", kNihongoJis, kNihongoSjis},
        {"ESC $ @ and ESC ( J", "\x1B$@F|K\\8l\x1B(J", kNihongoSjis},
        {"ESC & @ ESC $ B and ESC ( H", "\x1B&@\x1B$BF|K\\8l\x1B(Hx", kNihongoSjis + "x"},
        {"ASCII after the run", kNihongoJis + "abc", kNihongoSjis + "abc"},
        {"an unknown escape is dropped", "\x1BXa", "Xa"},
        {"an escape cut at the end", "ab\x1B$", "ab$"},
        {"a line break inside a run", "\x1B$BF|\r\nK\\\x1B(B", "\x93\xFA\r\n\x96\x7B"},
        {"half a pair at the end", "\x1B$BF|K", "\x93\xFA" "K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Converted(MailJisToSjis, c.jis), c.sjis);
    }
    EXPECT_EQ(Converted(MailJisToEuc, kNihongoJis), kNihongoEuc);
}

TEST(MailText, ConvertForHeaderByEncodingAndMode) {
    CMailBuffer out;
    EXPECT_EQ(ConvertForHeader(out, kMailHeaderJis, kMailModeSjis, kNihongoSjis.data(), kNihongoSjis.size()), 1);
    EXPECT_EQ(std::string(out.GetText()), kNihongoJis);
    // Cleared between the calls, so each comparison sees the output of one conversion only.
    out.Clear();
    EXPECT_EQ(ConvertForHeader(out, kMailHeaderJis, kMailModeEuc, kNihongoEuc.data(), kNihongoEuc.size()), 1);
    EXPECT_EQ(std::string(out.GetText()), kNihongoJis);
    out.Clear();
    // With the ASCII header encoding the bytes pass through unconverted.
    EXPECT_EQ(ConvertForHeader(out, kMailHeaderAscii, kMailModeSjis, kNihongoSjis.data(), kNihongoSjis.size()), 1);
    EXPECT_EQ(std::string(out.GetText()), kNihongoSjis);
    out.Clear();
    // Mode 1 is neither of the two modes used above; the call fails and leaves its error in the
    // output buffer.
    EXPECT_EQ(ConvertForHeader(out, kMailHeaderJis, 1, "a", 1), 0);
    EXPECT_EQ(out.GetError(), MailLibError::kNotConnected);
}

TEST(MailText, Base64DecoderPadding) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    // Input is taken in groups of four symbols, and each pad shortens the group's three bytes by
    // one. In "QU*D" the star counts as a pad with value 0: Q and U are 16 and 20, which gives 65
    // and 64, "A@", and the third byte is dropped. A padded group does not end the decoding, but a
    // NUL does, even inside the given length.
    const Case cases[] = {
        {"no pad", "QUJD", "ABC"},
        {"one pad", "QUI=", "AB"},
        {"two pads", "QQ==", "A"},
        {"three pads", "Q===", ""},
        {"four pads", "====", ""},
        {"line breaks and blanks skipped", "QU\r\nJ D\tQUJD", "ABCABC"},
        {"a foreign symbol counts as a pad", "QU*D", "A@"},
        {"a padded group in the middle", "QQ==QUJD", "AABC"},
        {"a group cut by the end writes nothing", "QUJDQU", "ABC"},
        {"a group cut by a NUL ends the decoding", std::string("QUJDQ\0JDQUJD", 12), "ABC"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Converted(Base64Decode, c.in), c.out);
    }
    CMailBuffer out;
    EXPECT_EQ(Base64Encode(out, "ABCA", 0), 1);  // 0: up to the NUL
    EXPECT_STREQ(out.GetText(), "QUJDQQ==");
}

TEST(MailText, QuotedPrintable) {
    struct Case {
        const char* what;
        std::string in, out, qWord;
    };
    // An equals sign is decoded only before two hex digits and removed only before a line break;
    // elsewhere it stays. The two result columns differ in the underscore row alone.
    const Case cases[] = {
        {"hex in either case", "a=3Db=3db", "a=b=b", "a=b=b"},
        {"soft line break", "soft=\r\nbreak", "softbreak", "softbreak"},
        {"= at the end", "end=", "end=", "end="},
        {"= and one digit at the end", "x=4", "x=4", "x=4"},
        {"= before a non-digit", "x=G1y", "x=G1y", "x=G1y"},
        {"eight-bit bytes", "=E6=97=A5", "\xE6\x97\xA5", "\xE6\x97\xA5"},
        {"underscore", "a_b", "a_b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wrapped because a function pointer carries no default argument. The plus sign turns the
        // lambda into the pointer that Converted takes. The second call passes true, which selects
        // the rules of encoded words, where an underscore stands for a blank.
        EXPECT_EQ(Converted(+[](CMailBuffer& o, const char* t, size_t n) { return QuotedPrintableDecode(o, t, n); }, c.in),
                  c.out);
        EXPECT_EQ(Converted(+[](CMailBuffer& o, const char* t, size_t n) { return QuotedPrintableDecode(o, t, n, true); },
                      c.in),
                  c.qWord);
    }
}

TEST(MailText, FindNoCase) {
    const char* text = "Content-TYPE: Multipart/Mixed";
    EXPECT_EQ(FindNoCase(text, "content-type:"), text);
    EXPECT_EQ(FindNoCase(text, "MULTIPART/"), text + 14);
    // "Mixed" matches at the very end of the text, but the search must not run on past it for the
    // last character.
    EXPECT_EQ(FindNoCase(text, "mixed!"), nullptr);
    EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
    // Byte by byte: a byte that would lead a Shift_JIS pair does not hide the match after it.
    std::string t = std::string("\x82", 1) + "Subject";
    EXPECT_EQ(FindNoCase(t.data(), t.size(), "subject", 7), t.data() + 1);
    std::string nul("a\0bc", 4);
    // The form with lengths searches across a NUL, so the match at offset 2 is found.
    EXPECT_EQ(FindNoCase(nul.data(), nul.size(), "BC", 2), nul.data() + 2);
    // Holds 5001 times "a" and then "b". Each earlier position matches two characters before it
    // fails, and the one full match starts at 4999.
    std::string periodic = std::string(5000, 'a') + "ab";
    EXPECT_EQ(FindNoCase(periodic.data(), periodic.size(), "AAB", 3), periodic.data() + 4999);
}

TEST(MailText, HeaderValueEncoderGoldenBytes) {
    const std::string tenDigits = "0123456789";
    std::string longAscii;
    // Ten groups of ten digits with blanks between them. Three groups with their blanks make 33
    // bytes and four make 44, so the fourth blank is the first one past 42, and the fold comes
    // after it.
    for (int i = 0; i < 10; ++i) longAscii += (i ? " " : "") + tenDigits;
    struct Case {
        const char* what;
        std::string value, field;
    };
    // CR and LF each become a blank, so a value cannot start a header line of its own. The literal
    // with the control bytes is split after \x1B because the "c" would otherwise be read as
    // another hex digit, and its length of 8 keeps the NUL inside.
    const Case cases[] = {
        {"Japanese subject", kNihongoSjis, "=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?="},
        {"short ASCII stays as it is", "Hello", "Hello"},
        {"long ASCII folded after the blank where the weight passed 42",
         longAscii,
         "0123456789 0123456789 0123456789 0123456789 \r\n 0123456789 0123456789 0123456789 0123456789 0123456789 "
         "0123456789"},
        {"mixed in one chunk: all of it one encoded word", "Re: " + kNihongoSjis,
         "=?iso-2022-jp?B?UmU6IBskQkZ8S1w4bBsoQg==?="},
        {"mixed: ASCII chunk copied, encoded from the first Japanese chunk",
         "0123456789 0123456789 0123456789 0123456789 " + kNihongoSjis,
         "0123456789 0123456789 0123456789 0123456789 \r\n =?iso-2022-jp?B?GyRCRnxLXDhsGyhC?="},
        {"CR LF in a subject stays on one line", "Hi\r\nBcc: x", "Hi  Bcc: x"},
        {"other control bytes become blanks, TAB stays", std::string("a\0b\x1B" "c\td\x7F", 8), "a b c\td "},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encode(c.value), c.field);
    }
    // The Shift_JIS bytes are encoded as they are and labelled iso-8859-1, with no conversion to
    // JIS.
    EXPECT_EQ(Encode(kNihongoSjis, kMailHeaderAscii), "=?iso-8859-1?B?k/qWe4zq?=");
    CMailBuffer out;
    EXPECT_EQ(EncodeHeaderValue(out, kMailHeaderJis, 1, kNihongoSjis.data(), kNihongoSjis.size()), 0);
    EXPECT_EQ(out.GetError(), MailLibError::kNotConnected);
}

TEST(MailText, LongJapaneseValueFoldsIntoWordsOfBoundedWeight) {
    std::string value;
    for (int i = 0; i < 20; ++i) value += "\x93\xFA";  // 日 twenty times
    // The first character weighs 8 and each following one 2: 18 characters fill a chunk.
    std::string first = "\x1B$B" + std::string(36, ' ') + "\x1B(B";
    // "F|" is the JIS pair of the character, and the first pair stands behind the three bytes of
    // the escape. The weight adds up to 8 + 17 * 2 = 42, so 18 characters share the first word.
    for (int i = 0; i < 18; ++i) first.replace(3 + 2 * i, 2, "F|");
    CMailBuffer b64;
    Base64Encode(b64, first.data(), first.size());
    std::string field = Encode(value);
    EXPECT_EQ(field.substr(0, field.find("\r\n")), "=?iso-2022-jp?B?" + std::string(b64.GetText()) + "?=");
    // The two characters left over form a word with escapes of its own, so each word can be
    // decoded without the one before it.
    EXPECT_EQ(field.substr(field.find("\r\n")), "\r\n =?iso-2022-jp?B?GyRCRnxGfBsoQg==?=");
}

}  // namespace
