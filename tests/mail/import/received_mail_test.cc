// The received-mail tree over hand-written mails: the kinds and type texts of nodes, the file
// names of parts (and the names no file may have), the text body a record gets, the parts list,
// saving a part's body, and a stored mail file read back.
#include "mail/received_mail.h"

#include "mail/mail_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace {

using namespace std::string_literals;

// A mail in memory and the tree over it.
struct Mail {
    // The tests mostly pass a temporary string that is gone once the declaration ends, so later
    // reads through the tree cannot lean on the argument itself. The source has to be set before
    // the tree is built over it.
    explicit Mail(const std::string& text) {
        data.SetSource(text.data(), text.size(), kMailModeSjis);
        tree = std::make_unique<HDBMailData>(&data, "");
    }
    std::string Content() {
        HString out("stale");
        const HString* got = tree->GetContent(out);
        EXPECT_EQ(got == nullptr, out.IsEmpty());
        return got ? std::string(got->GetText(), got->GetLength()) : "<none>";
    }
    // Declared before the tree, which is built on its address: members are destroyed in reverse
    // order, so the tree goes first and never outlives its data.
    CMailData data;
    std::unique_ptr<HDBMailData> tree;
};

// An empty contentType leaves the header out altogether. The argument may carry further header
// lines after a CR LF, as the base64 case below does with its Content-Transfer-Encoding.
std::string Typed(const std::string& contentType, const std::string& body = "body\r\n") {
    return (contentType.empty() ? "" : "Content-Type: " + contentType + "\r\n") + "Subject: s\r\n\r\n" + body;
}

// The type texts come from the part before the ';', without the blanks around it and in the letter
// case of the mail, split at the first '/': "a/b/c" gives "a" and "b/c", and "text" gives an empty
// subtype. The kind follows a rule of its own, so it can disagree with these texts, as the
// image/gif parameter shows.
TEST(ReceivedMail, KindsAndTypeTexts) {
    struct Case {
        std::string contentType;
        MailPartKind kind;
        const char *media, *type, *subtype;
    } const cases[] = {
        {"", MailPartKind::kTextPlain, "text/plain", "text", "plain"},
        {"TEXT/PLAIN; charset=ISO-2022-JP", MailPartKind::kTextPlain, "TEXT/PLAIN", "TEXT", "PLAIN"},
        {"text", MailPartKind::kTextPlain, "text", "text", ""},
        {"Text ; format=flowed", MailPartKind::kTextPlain, "Text", "Text", ""},
        {"text/plainish", MailPartKind::kTextPlain, "text/plainish", "text", "plainish"},
        {"text/enriched", MailPartKind::kOther, "text/enriched", "text", "enriched"},
        // A kind name anywhere in the header text decides (case counts there).
        {"text/enriched; x=\"image/gif\"", MailPartKind::kGif, "text/enriched", "text", "enriched"},
        {"text/enriched; x=\"IMAGE/GIF\"", MailPartKind::kOther, "text/enriched", "text", "enriched"},
        {"  text/html ; charset=utf-8", MailPartKind::kTextHtml, "text/html", "text", "html"},
        {"multipart/alternative; boundary=b", MailPartKind::kAlternative, "multipart/alternative", "multipart",
         "alternative"},
        {"Multipart/Mixed; boundary=b", MailPartKind::kMultipart, "Multipart/Mixed", "Multipart", "Mixed"},
        {"application/pdf; name=a.pdf", MailPartKind::kApplication, "application/pdf", "application", "pdf"},
        {"image/gif", MailPartKind::kGif, "image/gif", "image", "gif"},
        {"image/jpeg", MailPartKind::kJpeg, "image/jpeg", "image", "jpeg"},
        {"image/pjpeg", MailPartKind::kPjpeg, "image/pjpeg", "image", "pjpeg"},
        {"message/partial; id=\"1\"; number=2", MailPartKind::kPartial, "message/partial", "message", "partial"},
        {"audio/basic", MailPartKind::kOther, "audio/basic", "audio", "basic"},
        {"a/b/c", MailPartKind::kOther, "a/b/c", "a", "b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        Mail m(Typed(c.contentType));
        EXPECT_EQ(m.tree->GetKind(), c.kind);
        EXPECT_STREQ(m.tree->GetMediaType().GetText(), c.media);
        EXPECT_STREQ(m.tree->GetType().GetText(), c.type);
        EXPECT_STREQ(m.tree->GetSubtype().GetText(), c.subtype);
    }
    // A tree without any data must still answer each call: the kind is unknown, the count is 0 and
    // the pointers are null.
    HDBMailData none(nullptr, nullptr);
    EXPECT_EQ(none.GetKind(), MailPartKind::kUnknown);
    // Filled beforehand so that the emptiness checked after the two failed calls is their doing.
    HString out("stale");
    EXPECT_EQ(none.GetContent(out), nullptr);
    EXPECT_EQ(none.GetHeader("Subject", out), nullptr);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(none.GetPartCount(), 0);
    EXPECT_EQ(none.GetFileName(), nullptr);
}

// The expected names follow from three steps: the encoded words are decoded, the last path part is
// taken, and blanks and tabs become '_'. "C:\dir\a b.txt" thus ends as "a_b.txt". "/etc/" has an
// empty last part and "x/." has ".", and both give no name.
TEST(ReceivedMail, FileNamesOfParts) {
    struct Case {
        std::string headers;
        std::string fileName;  // "<none>": no file name
    } const cases[] = {
        {"Content-Type: application/pdf; name=\"my report.pdf\"", "my_report.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"tab\there.pdf\"",
         "tab_here.pdf"},
        // "name" first; an empty one hands over to "filename".
        {"Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"b.pdf\"",
         "a.pdf"},
        {"Content-Type: application/pdf; name=\"\"\r\nContent-Disposition: attachment; filename=\"b.pdf\"", "b.pdf"},
        {"Content-Type: application/pdf; name=\"=?ISO-2022-JP?B?GyRCSnM5cBsoQiAbJEI9cRsoQi5wZGY=?=\"",
         "\x95\xF1\x8D\x90_\x8F\x91.pdf"},
        {"Content-Type: application/pdf", "<none>"},
        {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment", "<none>"},
        // A path in a name keeps its last part; a name no file may have is none.
        {"Content-Type: text/plain; name=\"../../x\"", "x"},
        {"Content-Type: text/plain; name=\"C:\\dir\\a b.txt\"", "a_b.txt"},
        {"Content-Type: text/plain; name=\"/etc/\"", "<none>"},
        {"Content-Type: text/plain; name=\"..\"", "<none>"},
        {"Content-Type: text/plain; name=\"x/.\"", "<none>"},
        {"Content-Type: text/plain; name=\"=?UTF-8?B?YQ0KYi50eHQ=?=\"", "<none>"},   // a CR LF b.txt
        {"Content-Type: text/plain; name=\"=?us-ascii?B?YQBiLnR4dA==?=\"", "<none>"},   // a NUL b.txt
        {"Content-Type: text/plain; name=\"=?UTF-8?B?eH8udHh0?=\"", "<none>"},       // x DEL .txt
        // A Shift_JIS kanji whose trail byte is '\' is no separator.
        {"Content-Type: text/plain; name=\"=?Shift_JIS?B?lVwudHh0?=\"", "\x95\\.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // The headers of a case come without a final line end: the first CR LF closes the last
        // header and the second is the blank line before the body.
        Mail m(c.headers + "\r\n\r\ndata\r\n");
        const HString* name = m.tree->GetFileName();
        // Comparing by length rather than as a C string means a name with a NUL in it could not
        // pass as its shorter beginning.
        EXPECT_EQ(name ? std::string(name->GetText(), name->GetLength()) : "<none>", c.fileName);
    }
}

// A multipart body of the parts, each given with its headers.
std::string Multipart(const std::string& type, const std::string& boundary, std::initializer_list<std::string> parts) {
    // Each part must bring its own headers and blank line. The CR LF added after it leads to the
    // next boundary line and is no part of its text. With no parts only the preamble and the
    // closing line remain. The preamble must be skipped by the reader, since no test expects it
    // anywhere.
    std::string text = "Content-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
    for (const std::string& part : parts) text += "--" + boundary + "\r\n" + part + "\r\n";
    return text + "--" + boundary + "--\r\n";
}

// The body gets no line end here, because Multipart() adds one after each part.
std::string Part(const std::string& contentType, const std::string& body) {
    return "Content-Type: " + contentType + "\r\n\r\n" + body;
}

// The text body wrapped in n levels of multipart/alternative.
std::string Nested(int levels) {
    // With 0 levels this plain part is the whole mail.
    std::string mail = Part("text/plain", "deep");
    // Wraps from the inside out, so b0 is the innermost boundary. An outer number is larger than
    // the ones inside it, so an outer boundary can never be the beginning of an inner one.
    for (int i = 0; i < levels; ++i) mail = Multipart("multipart/alternative", "b" + std::to_string(i), {mail});
    return mail;
}

// A record gets plain text only, with the final line end cut. A mixed mail is judged by its first
// part: an attachment there means no text, even when plain text follows. An alternative is
// searched further, so plain text after html is found. Ten multipart levels around the text are
// still followed, the eleventh is not.
TEST(ReceivedMail, TheTextBodyARecordGets) {
    // Used twice below: as a whole mail and as the first part of a mixed one. Its boundary differs
    // from the outer "mix", so that the two levels can be told apart.
    const std::string alternative =
        Multipart("multipart/alternative", "alt", {Part("text/html", "<p>html</p>"), Part("text/plain", "plain")});
    struct Case {
        const char* what;
        std::string mail;
        std::string content;
    } const cases[] = {
        {"no Content-Type", "Subject: s\r\n\r\nline 1\r\nline 2\r\n", "line 1\r\nline 2"},
        {"TEXT/PLAIN with a charset", Typed("TEXT/PLAIN; charset=iso-2022-jp", "\x1B$BF|K\\8l\x1B(B\r\n"),
         "\x93\xFA\x96\x7B\x8C\xEA"},
        {"base64 UTF-8", Typed("text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64", "5pel5pys6Kqe\r\n"),
         "\x93\xFA\x96\x7B\x8C\xEA"},
        {"an empty body", Typed("text/plain", ""), "<none>"},
        {"html only", Typed("text/html", "<p>x</p>"), "<none>"},
        {"mixed, alternative first",
         Multipart("multipart/mixed", "mix", {alternative, Part("application/pdf; name=a.pdf", "%PDF")}), "plain"},
        {"alternative, plain after html", alternative, "plain"},
        {"mixed, plain first", Multipart("multipart/mixed", "mix", {Part("text/plain", "first"), Part("text/plain", "second")}),
         "first"},
        {"mixed, attachment first",
         Multipart("multipart/mixed", "mix", {Part("application/pdf; name=a.pdf", "%PDF"), Part("text/plain", "late")}),
         "<none>"},
        {"alternative without plain text", Multipart("multipart/alternative", "alt", {Part("text/html", "h")}), "<none>"},
        {"an empty multipart", Multipart("multipart/mixed", "mix", {}), "<none>"},
        {"an endless multipart", "Content-Type: multipart/mixed; boundary=e\r\n\r\n--e\r\nContent-Type: text/plain\r\n\r\nopen",
         "<none>"},
        {"ten levels deep", Nested(10), "deep"},
        {"eleven levels deep", Nested(11), "<none>"},
        {"a thousand levels deep", Nested(1000), "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mail m(c.mail);
        // Content() also checks that a null result and an empty output go together, so each case
        // covers both.
        EXPECT_EQ(m.Content(), c.content);
    }
}

// Tokyo is at +0900, the offset written in the Date header below, so the expected time equals the
// written one. The zone is set for the whole process and stays set after this test.
TEST(ReceivedMail, HeadersAndTheDate) {
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    Mail m("From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <Taro@Example.jp>\r\nSubject: folded\r\n over lines\r\n"
           "Date: Tue, 8 Dec 2026 19:42:01 +0900\r\nX-Empty:\r\n\r\nbody\r\n");
    HString out("stale");
    // The mail writes "From"; asking for "from" shows that the letter case of a header name does
    // not matter.
    ASSERT_NE(m.tree->GetHeader("from", out), nullptr);
    EXPECT_EQ(std::string(out.GetText()), "\x93\xFA\x96\x7B\x8C\xEA <Taro@Example.jp>");
    ASSERT_NE(m.tree->GetHeader("Subject", out), nullptr);
    // The line break and the blank after it come back as one blank.
    EXPECT_STREQ(out.GetText(), "folded over lines");
    // A header that is present but empty gives a result with an empty string. Only the null
    // pointer tells a missing header from it.
    EXPECT_NE(m.tree->GetHeader("X-Empty", out), nullptr);
    EXPECT_TRUE(out.IsEmpty());
    // Filled again because the check above left it empty, which would make the next emptiness
    // check prove nothing.
    out = "stale";
    EXPECT_EQ(m.tree->GetHeader("Missing", out), nullptr);
    EXPECT_TRUE(out.IsEmpty());
    HDateTime date{};
    m.tree->GetDate(date);
    EXPECT_EQ(date.Compare(HDateTime{{2026, 12, 8}, {19, 42, 1, 0}}), 0);

    // Text that is no date, a well-formed date whose year is refused, and no Date header at all
    // must end the same way.
    for (const char* header : {"Date: not a date\r\n", "Date: 8 Dec 2039 10:00 GMT\r\n", ""}) {
        SCOPED_TRACE(header);
        Mail bad(std::string(header) + "Subject: s\r\n\r\nbody");
        // The variable still holds the valid date of 2026 on the first round, so GetDate() has to
        // overwrite it even when it finds no date.
        bad.tree->GetDate(date);
        EXPECT_EQ(date.GetYear(), HDate::kNoYear);
        // The cast makes the check independent of the sign of the returned type: -1 and 255 both
        // compare as 255.
        EXPECT_EQ(static_cast<uint8_t>(date.GetMonth()), 255);
        EXPECT_EQ(static_cast<uint8_t>(date.GetHour()), 255);
    }
}

TEST(ReceivedMail, PartsAndSavedBodies) {
    TempFolder folder;
    // The s suffix keeps the bytes after the NUL. The literal is split before "binary" because 'b'
    // is a hex digit and would otherwise be read as part of the \x01 escape.
    const std::string pdf = "%PDF-1.4\0\xFF\x01" "binary"s;
    Mail m(Multipart("multipart/mixed", "mix",
                     {Multipart("multipart/alternative", "alt", {Part("text/plain", "p"), Part("text/html", "h")}),
                      "Content-Type: application/pdf; name=\"a b.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      "JVBERi0xLjQA/wFiaW5hcnk=",
                      "Content-Type: application/octet-stream; name=\"empty.bin\"\r\n\r\n"}));
    // Only direct parts count: the alternative is one part, whatever it holds, so the valid
    // indexes are 0 to 2.
    ASSERT_EQ(m.tree->GetPartCount(), 3);
    EXPECT_EQ(m.tree->GetPart(3), nullptr);
    EXPECT_EQ(m.tree->GetPart(-1), nullptr);
    HDBMailPart* first = m.tree->GetPart(0);
    EXPECT_EQ(first->GetKind(), MailPartKind::kAlternative);
    EXPECT_EQ(first->GetPartCount(), 2);  // a part lists its own parts
    EXPECT_STREQ(first->GetPart(1)->GetSubtype().GetText(), "html");
    EXPECT_EQ(first->GetFileName(), nullptr);
    EXPECT_TRUE(first->GetPath().IsEmpty());

    HDBMailPart* attachment = m.tree->GetPart(1);
    ASSERT_NE(attachment->GetFileName(), nullptr);
    EXPECT_STREQ(attachment->GetFileName()->GetText(), "a_b.pdf");
    const std::string saved = folder / "saved";
    // The old content has 24 bytes and the saved body 17. If the file were overwritten without
    // being cut first, 7 old bytes would remain at its end and the comparison would fail.
    WriteFileBytes(saved, "older and longer content");
    ASSERT_EQ(attachment->SaveBody(saved.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(saved), pdf);

    // Nothing to write, nowhere to write: 0, and nothing made.
    const std::string empty = folder / "empty";
    EXPECT_EQ(m.tree->GetPart(2)->SaveBody(empty.c_str()), 0);
    struct stat info;
    // stat() has to fail, which shows that no empty file was left behind.
    EXPECT_NE(::stat(empty.c_str(), &info), 0);
    // The folder "missing" does not exist, so the target cannot be created there.
    EXPECT_EQ(attachment->SaveBody((folder / "missing/saved").c_str()), 0);
    EXPECT_EQ(attachment->SaveBody(nullptr), 0);
}

TEST(ReceivedMail, AStoredMailFileReadWhole) {
    TempFolder folder;
    const std::string path = folder / "20261208194201-uid-1";
    // The s suffix makes the literal a string of its full length; as a C string it would end at
    // the NUL inside the body.
    WriteFileBytes(path, "Subject: stored\r\nContent-Type: text/plain\r\n\r\nline\0with nul\r\n"s);
    CDBMailData data(path.c_str());
    EXPECT_STREQ(data.GetPath().GetText(), path.c_str());
    // 17 bytes for the Subject line, 26 for Content-Type and 2 for the blank line make 45, where
    // the body starts. The body adds 15, its NUL and final CR LF included.
    EXPECT_EQ(data.GetLength(), 60u);
    EXPECT_EQ(data.GetBodyOffset(), 45u);
    HDBMailData tree(&data, data.GetPath().GetText());
    EXPECT_EQ(tree.GetPath(), data.GetPath());
    HString out;
    ASSERT_NE(tree.GetHeader("Subject", out), nullptr);
    EXPECT_STREQ(out.GetText(), "stored");
    ASSERT_NE(tree.GetContent(out), nullptr);
    // The text goes on past the NUL and loses only the final CR LF: 13 of the 15 body bytes.
    EXPECT_EQ(std::string(out.GetText(), out.GetLength()), "line\0with nul"s);

    // A file that cannot be opened is an empty mail.
    CDBMailData missing((folder / "gone").c_str());
    EXPECT_EQ(missing.GetText(), nullptr);
    // The tree gets a data object that exists but holds no text, unlike the null data in the first
    // test; the answers must be just as empty.
    HDBMailData nothing(&missing, missing.GetPath().GetText());
    EXPECT_EQ(nothing.GetHeader("Subject", out), nullptr);
    EXPECT_EQ(nothing.GetContent(out), nullptr);
    EXPECT_EQ(nothing.GetPartCount(), 0);
    HDateTime date{};
    nothing.GetDate(date);
    EXPECT_EQ(date.GetYear(), HDate::kNoYear);

    // An empty file and a mail of only a header.
    WriteFileBytes(folder / "empty", "");
    CDBMailData empty((folder / "empty").c_str());
    EXPECT_EQ(empty.GetLength(), 0u);
    WriteFileBytes(folder / "header", "Subject: only\r\n");
    CDBMailData header((folder / "header").c_str());
    // The file has no blank line to end its header, and the tree gets a null path; the Subject
    // must be found all the same.
    HDBMailData headerTree(&header, nullptr);
    ASSERT_NE(headerTree.GetHeader("Subject", out), nullptr);
    EXPECT_STREQ(out.GetText(), "only");
}

}  // namespace
