// The MIME reader: header fields raw and decoded, body texts, multipart bodies, and hostile mail.
#include "mail/mail_data.h"

#include "mail/mail_text.h"

#include "tests/mail/mail_samples.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mailsamples;
using namespace std::string_literals;


// Takes the text by its length, so that NUL bytes inside it stay part of the comparison.
std::string Text(const CMailBuffer& b) { return std::string(b.GetText(), b.GetLength()); }

struct Mail {
    // The mode picks the encoding that decoded text comes out in, Shift_JIS unless a test asks for
    // EUC.
    explicit Mail(const std::string& text, int mode = kMailModeSjis) { data.SetSource(text.data(), text.size(), mode); }
    std::string Header(const char* name, size_t* position = nullptr) {
        CMailBuffer out;
        return data.GetHeader(name, out, position) ? Text(out) : "<none>";
    }
    std::string Parameter(const char* name, const char* parameter) {
        CMailBuffer out;
        return data.GetHeaderParameter(name, parameter, out) ? Text(out) : "<none>";
    }
    std::string Decoded(const char* name) {
        CMailBuffer out;
        return data.GetDecodedHeader(name, out) ? Text(out) : "<none>";
    }
    // Reading the body must succeed even when the text is empty, so a failure is reported here and
    // not as a wrong text.
    std::string Body(bool convertUtf8 = true) {
        CMailBuffer out;
        EXPECT_EQ(data.GetBodyText(out, convertUtf8), 1);
        return Text(out);
    }
    CMailData data;
};

// The raw value keeps its line breaks and the blanks of its continuation lines; only the blanks
// after the colon are dropped. The name is matched in any letter case, and a colon given with it
// is accepted.
TEST(MailData, HeaderFieldsWithContinuations) {
    Mail m("Subject: first\r\n second\r\n\tthird\r\nX-A:  one\r\nNot-Header: Subject: no\r\nx-a: two\r\n"
           "Empty:\r\nBare: a\rb\r\n\r\nSubject: in the body\r\nX-A: body\r\n");
    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"Subject", "first\r\n second\r\n\tthird"},
        {"subject:", "first\r\n second\r\n\tthird"},
        {"X-A", "one"},
        {"Header", "<none>"},  // only at the start of a line
        {"Empty", ""},
        {"Bare", "a"},  // a bare CR ends the value
        {"Missing", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.Header(c.name), c.value);
    }
    // Repeated fields one after another; the body is not searched.
    size_t position = 0;
    // The position starts at 0 and each hit moves it on. "x-a" is the second hit. The third call
    // must find nothing, although the body has an "X-A:" line too.
    EXPECT_EQ(m.Header("X-A", &position), "one");
    EXPECT_EQ(m.Header("X-A", &position), "two");
    EXPECT_EQ(m.Header("X-A", &position), "<none>");
}

// Without quotes a value ends at a ';', unless that is the last byte of the header; with quotes it
// ends at the closing quote or, lacking one, at the end of the value. The parameter name must
// match in letter case, unlike a header name.
TEST(MailData, HeaderParameters) {
    struct Case {
        const char* what;
        std::string contentType, charset;
    };
    const Case cases[] = {
        {"quoted", "text/plain; charset=\"iso-2022-jp\"", "iso-2022-jp"},
        {"unquoted", "text/plain; charset=iso-2022-jp", "iso-2022-jp"},
        {"cut at ';'", "text/plain; charset=iso-2022-jp; format=flowed", "iso-2022-jp"},
        {"a ';' as the last byte stays", "text/plain; charset=x;", "x;"},
        {"unclosed quote runs to the end", "text/plain; charset=\"unclosed", "unclosed"},
        {"line break and blanks after '='", "text/plain; charset=\r\n \"a b\"", "a b"},
        {"the name is case-sensitive", "text/plain; Charset=x", "<none>"},
        {"missing", "text/plain", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail m("Content-Type: " + c.contentType + "\r\n\r\nbody");
        EXPECT_EQ(m.Parameter("Content-Type", "charset"), c.charset);
    }
    // A missing header gives the same result as a header without the parameter.
    Mail none("To: a\r\n\r\n");
    EXPECT_EQ(none.Parameter("Content-Type", "charset"), "<none>");
}

// Encoded words are decoded and converted to the mode's encoding, while a word that is incomplete
// or in a charset not handled is copied or left as its raw bytes. Folding vanishes between two
// words and becomes one blank before other text. An incomplete word cuts off the rest in
// Content-Type, but not in Subject.
TEST(MailData, DecodingRules) {
    struct Case {
        const char* what;
        const char* name;
        std::string value, decoded;
    };
    const Case cases[] = {
        {"iso-2022-jp word", "Subject", "=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=", kNihongoSjis},
        {"charset name in other case, b in lower case", "Subject", "=?ISO-2022-JP?b?GyRCRnxLXDhsGyhC?=",
         kNihongoSjis},
        {"folding between encoded words disappears", "Subject",
         "=?iso-2022-jp?B?GyRCRnwbKEI=?=\r\n =?iso-2022-jp?B?GyRCS1w4bBsoQg==?=", kNihongoSjis},
        {"folding before plain text is one blank", "Subject", "abc\r\n\t  def", "abc def"},
        {"text before a word stays", "Subject", "Re: =?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=", "Re: " + kNihongoSjis},
        {"an incomplete word is copied", "Subject", "=?iso-2022-jp?B?GyRCRnw", "=?iso-2022-jp?B?GyRCRnw"},
        {"a word does not reach over a line break", "Subject", "=?x?B?QQ\r\n ==?=", "=?x?B?QQ ==?="},
        {"ESC makes the rest JIS", "Subject", "Re: " + kNihongoJis, "Re: " + kNihongoSjis},
        {"Q encoding: underscore is a blank", "Subject", "=?us-ascii?Q?a_b=3F?=", "a b?"},
        {"UTF-8 words are converted", "Subject", "=?utf-8?B?5pel5pys6Kqe?=", kNihongoSjis},
        {"UTF-8 in any case", "Subject", "=?Utf-8?Q?=E6=97=A5?=", "\x93\xFA"},
        {"other charsets are copied", "Subject", "=?iso-8859-1?Q?caf=E9?=", "caf\xE9"},
        {"Content-Type cut where an incomplete word began", "Content-Type",
         "text/plain; name=\"=?iso-2022-jp?B?GyRC", "text/plain; name=\""},
        {"the same value elsewhere is kept", "Subject", "text/plain; name=\"=?iso-2022-jp?B?GyRC",
         "text/plain; name=\"=?iso-2022-jp?B?GyRC"},
        {"Content-Disposition not cut after a complete word", "Content-Disposition",
         "attachment; filename=\"=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=\"", "attachment; filename=\"" + kNihongoSjis + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The header name is part of the case because the same value decodes differently under
        // Content-Type and under Subject.
        Mail m(std::string(c.name) + ": " + c.value + "\r\n\r\n");
        EXPECT_EQ(m.Decoded(c.name), c.decoded);
        // None of these cases meets a character that the target encoding lacks, so the flag has to
        // stay off, also where bytes are merely copied.
        EXPECT_FALSE(m.data.LostCharacters());
    }
    // The same encoded word as in the first case: only the mode decides between the Shift_JIS and
    // the EUC bytes.
    Mail euc("Subject: =?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=\r\n\r\n", kMailModeEuc);
    EXPECT_EQ(euc.Decoded("Subject"), kNihongoEuc);
    Mail lost("Subject: =?utf-8?B?8J+YgA==?=\r\n\r\n");  // U+1F600 has no Shift_JIS code
    // A character without a code is replaced by these two bytes instead of being dropped, and the
    // flag checked next is the only sign of the loss.
    EXPECT_EQ(lost.Decoded("Subject"), "\x81\xAC");
    EXPECT_TRUE(lost.data.LostCharacters());
    Mail param("Content-Disposition: attachment; filename=\"=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=\"\r\n\r\n");
    CMailBuffer out;
    // The parameter is taken out of a value with an encoded word in it and comes back decoded and
    // without its quotes.
    ASSERT_EQ(param.data.GetDecodedHeaderParameter("Content-Disposition", "filename", out), 1);
    EXPECT_EQ(Text(out), kNihongoSjis);
}

// The header decides how the body is converted: text without a charset counts as JIS, while html,
// richtext and other types are copied raw. One final line end is cut, except from the decoded
// base64 of the other type. "a=41" under 7bit stays as it is, since "=41" means 'A' only in
// quoted-printable, and an unknown transfer encoding leaves "QUJD" undecoded.
TEST(MailData, BodyTextKinds) {
    struct Case {
        const char* what;
        std::string headers, body, text;
        MailTextKind kind;
    };
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const Case cases[] = {
        {"no Content-Type: JIS", "Subject: x\r\n", kNihongoJis + "\r\n", kNihongoSjis, MailTextKind::kJis},
        {"iso-2022-jp", "Content-Type: text/plain; charset=ISO-2022-JP\r\n", kNihongoJis + "\r\n", kNihongoSjis,
         MailTextKind::kJis},
        {"text/plain without charset: JIS", "Content-Type: text/plain\r\n", kNihongoJis, kNihongoSjis,
         MailTextKind::kJis},
        {"UTF-8 in base64", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n",
         "5pel5pys\r\n6Kqe\r\n", kNihongoSjis, MailTextKind::kUtf8},
        {"UTF-8 quoted-printable", "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
         "Quoted-Printable\r\n", "=E6=97=A5=\r\n=E6=9C=AC=E8=AA=9E\r\n", kNihongoSjis, MailTextKind::kUtf8},
        {"text/html in Shift_JIS copied raw", "Content-Type: text/html; charset=Shift_JIS\r\n",
         "<p>" + kNihongoSjis + "</p>\r\n", "<p>" + kNihongoSjis + "</p>", MailTextKind::kRaw},
        {"text/richtext raw", "Content-Type: text/richtext\r\n", kNihongoJis, kNihongoJis, MailTextKind::kRaw},
        {"other type raw, base64 keeps its last line end", "Content-Type: application/octet-stream\r\n"
         "Content-Transfer-Encoding: base64\r\n", "QUJDDQo=\r\n", "ABC\r\n", MailTextKind::kRaw},
        {"7bit", "Content-Transfer-Encoding: 7bit\r\n", "a=41\n", "a=41", MailTextKind::kJis},
        {"unknown transfer encoding copied", "Content-Transfer-Encoding: x-uue\r\n", "QUJD", "QUJD",
         MailTextKind::kJis},
        {"empty body", "Subject: x\r\n", "\r\n", "", MailTextKind::kJis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail m(c.headers + "\r\n" + c.body);
        EXPECT_EQ(m.Body(), c.text);
        EXPECT_EQ(m.data.GetConversionKind(), c.kind);
        // Reading must not change the stored mail: a second call that decoded or cut the text
        // again would give something else.
        EXPECT_EQ(m.Body(), c.text) << "a second call";
    }
    Mail raw("Content-Type: text/plain; charset=utf-8\r\n\r\n" + utf8);
    // With the conversion switched off, the UTF-8 bytes come back unchanged although the mode is
    // Shift_JIS.
    EXPECT_EQ(raw.Body(false), utf8);
    Mail euc("Subject: x\r\n\r\n" + kNihongoJis, kMailModeEuc);
    EXPECT_EQ(euc.Body(), kNihongoEuc);
}

// A part counts only when another boundary line follows it, so text after the last boundary is
// lost when the closing one is missing. Both the parameter name and the boundary lines match in
// any letter case, unlike the charset parameter above, and blanks around the '=' are allowed.
TEST(MailData, MultipartBodies) {
    const std::string part1 = "Content-Type: text/plain\r\n\r\none";
    const std::string part2 = "Content-Type: text/plain\r\n\r\ntwo";
    struct Case {
        const char* what;
        std::string contentType, body;
        size_t count;
    };
    const Case cases[] = {
        {"closed with CR LF", "multipart/mixed; boundary=\"XyZ\"",
         "preamble\r\n--XyZ\r\n" + part1 + "\r\n--XyZ\r\n" + part2 + "\r\n--XyZ--\r\nepilogue", 2},
        {"closing boundary lacking CR LF", "multipart/mixed; boundary=XyZ",
         "--XyZ\r\n" + part1 + "\r\n--XyZ\r\n" + part2 + "\r\n--XyZ--", 2},
        {"boundary in other letter case", "Multipart/Alternative; BOUNDARY = \"XyZ\"",
         "--xyz\r\n" + part1 + "\r\n--XYZ\r\n" + part2 + "\r\n--xYz--\r\n", 2},
        {"boundary text inside a longer word is no boundary", "multipart/mixed; boundary=XyZ",
         "--XyZx\r\n--XyZ\r\n" + part1 + "\r\n--XyZ\r\n" + part2 + "\r\n--XyZ--\r\n", 2},
        {"a last part without a closing boundary is dropped", "multipart/mixed; boundary=XyZ",
         "--XyZ\r\n" + part1 + "\r\n--XyZ\r\n" + part2, 1},
        {"not multipart", "text/plain; boundary=XyZ", "--XyZ\r\n" + part1 + "\r\n--XyZ--\r\n", 0},
        {"no boundary", "multipart/mixed", "--XyZ\r\n" + part1 + "\r\n--XyZ--\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail m("Content-Type: " + c.contentType + "\r\n\r\n" + c.body);
        // Has to stop the test on a mismatch, because the loop below takes its indexes from this
        // count.
        ASSERT_EQ(m.data.ParseMultipart(), c.count);
        // A repeated call reports the parts already found and does not add them a second time.
        EXPECT_EQ(m.data.ParseMultipart(), c.count) << "only once";
        const char* texts[] = {"one", "two"};
        for (size_t i = 0; i < c.count; ++i) {
            CMailData* part = nullptr;
            ASSERT_EQ(m.data.GetPart(i, &part), 1);
            CMailBuffer out;
            ASSERT_EQ(part->GetBodyText(out, true), 1);
            // The line end before the next boundary does not show up in the text: "one", CR LF,
            // "--XyZ" gives just "one".
            EXPECT_EQ(Text(out), texts[i]);
        }
        CMailData* none = nullptr;
        // The count is the first index past the end and is refused; for a mail without parts that
        // is already index 0.
        EXPECT_EQ(m.data.GetPart(c.count, &none), 0);
    }
}

// Each of the 1500 parts is a boundary line and a single "x". Reaching the limit sets an error but
// still returns the parts read so far, so a count above 0 does not mean that the whole mail was
// read.
TEST(MailData, ManyPartsStopAtTheCeilingKeepingThoseFound) {
    std::string body;
    for (int i = 0; i < 1500; ++i) body += "--b\r\nx\r\n";
    body += "--b--\r\n";
    Mail m("Content-Type: multipart/mixed; boundary=b\r\n\r\n" + body);
    EXPECT_EQ(m.data.ParseMultipart(), CMailData::kMaxParts);
    EXPECT_EQ(m.data.GetError(), MailLibError::kBadArgument);
}

// Without a source the calls fail with 0 or null and set kNothing; they do not report an empty
// value as a success.
TEST(MailData, EmptyDataAndSources) {
    CMailData empty;
    CMailBuffer out;
    EXPECT_EQ(empty.GetHeader("Subject", out), 0);
    EXPECT_EQ(empty.GetError(), MailLibError::kNothing);
    EXPECT_EQ(empty.GetBodyText(out, true), 0);
    EXPECT_EQ(empty.ParseMultipart(), 0u);
    EXPECT_EQ(empty.AppendSourceTo(out), 0);
    EXPECT_EQ(empty.GetBody(), nullptr);

    Mail noBlank("Subject: x\r\n");
    // With no blank line the whole text counts as the body, while its fields are still found as
    // headers, so the same bytes are read both ways.
    EXPECT_STREQ(noBlank.data.GetBody(), "Subject: x\r\n");
    EXPECT_EQ(noBlank.Header("Subject"), "x");

    CMailBuffer received;
    const std::string answer = "+OK\r\nSubject: y\r\n\r\nbody";
    received.Append(answer.data(), answer.size());
    // The body is compared as a C string further down, so a NUL has to stand after the last byte.
    received.Terminate();
    // Taken before Release() gives the block away, since the buffer no longer holds it afterwards.
    size_t length = received.GetLength();
    CMailData adopted;
    // Offset 5 skips the "+OK" line with its CR LF. The source is then the remaining 18 of the 23
    // bytes, and the length passed has to be shortened by the same 5.
    ASSERT_EQ(adopted.AdoptSource(received.Release(), 5, length - 5, kMailModeSjis), 1);
    EXPECT_EQ(Mail("x").Header("Subject"), "<none>");
    CMailBuffer subject;
    ASSERT_EQ(adopted.GetHeader("Subject", subject), 1);
    EXPECT_EQ(Text(subject), "y");
    EXPECT_STREQ(adopted.GetBody(), "body");
    ASSERT_EQ(adopted.AppendSourceTo(out), 1);
    // This is the buffer that the failed calls at the start were given, so the equality also shows
    // that they left nothing in it.
    EXPECT_EQ(Text(out), "Subject: y\r\n\r\nbody");

    // The temporary string lives only until the end of this statement, and the head is read after
    // it. Of the 1000 bytes only the first kMaxHead may be kept.
    adopted.SetHead(std::string(1000, 'h').data(), 1000);
    EXPECT_EQ(adopted.GetHead().size(), CMailData::kMaxHead);
}

// Every reading of a hostile mail ends with a result or an error number, within the text (the
// sanitizers watch) and with output in proportion to the input.
void ReadEverything(const std::string& mail, int depth = 0) {
    for (int mode : {kMailModeSjis, kMailModeEuc}) {
        CMailData data;
        // A refused source is a valid outcome here, so it ends the reading without a failure.
        if (!data.SetSource(mail.data(), mail.size(), mode)) return;
        // The fixed 64 leaves room for tiny mails: 10 bytes may give up to 144, an empty mail up
        // to 64.
        const size_t bound = mail.size() * 8 + 64;
        for (const char* name : {"Subject", "Content-Type", "Content-Disposition", "X-Long"}) {
            // New buffers for each header, so that each length is that of one reading and not a
            // sum.
            CMailBuffer raw, decoded, parameter;
            // The results are ignored on purpose: finding the field or failing is equally right,
            // and only the size of the output is checked.
            data.GetHeader(name, raw);
            data.GetDecodedHeader(name, decoded);
            data.GetDecodedHeaderParameter(name, "charset", parameter);
            EXPECT_LE(raw.GetLength(), bound);
            EXPECT_LE(decoded.GetLength(), bound);
        }
        for (bool utf8 : {true, false}) {
            CMailBuffer body;
            data.GetBodyText(body, utf8);
            EXPECT_LE(body.GetLength(), bound);
        }
        size_t parts = data.ParseMultipart();
        EXPECT_LE(parts, CMailData::kMaxParts);
        // Depth 0 is the mail itself and parts are entered down to depth 2. Without this stop,
        // nested multiparts would multiply the work with each level.
        for (size_t i = 0; i < parts && depth < 2; ++i) {
            CMailData* part;
            // A fatal check leaves only this call; the callers go on with their next part or case.
            ASSERT_EQ(data.GetPart(i, &part), 1);
            // The part is read as a mail of its own, so its bound follows from its own size, not
            // from that of the outer mail.
            ReadEverything(std::string(part->GetText(), part->GetLength()), depth + 1);
        }
    }
}

TEST(MailData, HostileMail) {
    std::string continuations = "Subject: a";
    // Every continuation line belongs to the one Subject field, which makes its value several
    // hundred thousand bytes long.
    for (int i = 0; i < 100000; ++i) continuations += "\r\n b";
    std::string thousandTypes;
    for (int i = 0; i < 1000; ++i) thousandTypes += "Content-Type: multipart/mixed; boundary=b\r\n";
    const std::string word = "=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=";
    struct Case {
        const char* what;
        std::string mail;
    };
    // A vector, not an array as in the other tests, because the cut cases are added in loops
    // below.
    std::vector<Case> cases = {
        {"a header line of 1 MB", "X-Long: " + std::string(1 << 20, 'x') + "\r\n\r\nbody"},
        {"1 MB of incomplete encoded words", "Subject: " + std::string(1 << 19, '=') + "?" + std::string(1 << 19, '?') +
                                                 "\r\n\r\n"},
        {"100,000 continuation lines", continuations + "\r\n\r\n"},
        {"an encoded word with a 10 KB charset name",
         "Subject: =?" + std::string(10240, 'c') + "?B?QUJD?=\r\n\r\n"},
        {"base64 with garbage and every pad count",
         "Content-Transfer-Encoding: base64\r\n\r\nQ===QQ==QUI=QUJD*!~\x01\xFF=Q=U=J=D"},
        {"'=' at the end of quoted-printable", "Content-Transfer-Encoding: quoted-printable\r\n\r\nabc="},
        {"a lead byte at the end", "Subject: \x93\r\n\r\n\x93"},
        {"NUL bytes and bare CR in headers", "Subject: a\0b\rc\r\nContent-Type: \0\r\r\n\r\n\0"s},
        {"an empty boundary", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\na\r\n----\r\n"},
        {"an unclosed quoted boundary", "Content-Type: multipart/mixed; boundary=\"abc\r\n\r\n--abc\r\nx\r\n"},
        {"a 10 KB boundary", "Content-Type: multipart/mixed; boundary=" + std::string(10240, 'b') + "\r\n\r\n--" +
                                 std::string(10239, 'b') + "\r\n" + std::string(100000, 'b')},
        {"Content-Type a thousand times", thousandTypes + "\r\n--b\r\n" + thousandTypes + "\r\n--b\r\nx\r\n--b--\r\n"},
        {"only a header", "Subject"},
        {"empty", ""},
    };
    // Runs from 0 up to the full size, so both the empty value and the complete word are included:
    // 34 bytes give 35 cases.
    for (size_t cut = 0; cut <= word.size(); ++cut)
        cases.push_back({"an encoded word cut", "Subject: " + word.substr(0, cut) + "\r\n\r\n"});
    const std::string escapes[] = {"\x1B$B", "\x1B$@", "\x1B$(D", "\x1B&@\x1B$B", "\x1B(B", "\x1B(J"};
    // Each beginning of a sequence, from nothing to all of it, ends both a header value and the
    // body, so a reader that looks for the rest of the sequence meets the end of the text in both
    // places.
    for (const std::string& e : escapes)
        for (size_t cut = 0; cut <= e.size(); ++cut)
            cases.push_back({"an escape sequence cut", "Subject: x" + e.substr(0, cut) + "\r\n\r\n" + e.substr(0, cut)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All expectations are inside the call; here a case only has to come back, within the
        // memory it was given.
        ReadEverything(c.mail);
    }
}

}  // namespace
