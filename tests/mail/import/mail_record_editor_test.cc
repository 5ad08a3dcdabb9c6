// The mail record editor on mails written by hand: headers, the date and the text body into
// their fields, the first allowed attachment, the copy of the mail, fields nobody mapped, a
// field the importing user may not write, what a failed request leaves, and hostile mail.
#include "mail/mail_record_editor.h"

#include "mail/mail_record_conf.h"
#include "mail/received_mail.h"
#include "model/access.h"
#include "query/calculators.h"
#include "server/db_system.h"
#include "tests/records/record_editor_fixture.h"
#include "tests/support/raised_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace std::string_literals;

// Gives each test a library with one field for every role a mail can fill, plus a numbering and a
// calculated field that no mail touches. Import carries a mail text through a stored file into one
// record, and Value reads the result back. The time zone is fixed for the length of a test,
// because the expected DateTime depends on it.
class MailRecordEditorTest : public RecordEditorFixture {
protected:
    void SetUp() override {
        // The registrars are created once for the whole process and never deleted, so the classes
        // stay registered from one test to the next. They must exist before calculators or mail
        // settings are created below.
        static auto* calculatorClasses = new HDBCalculatorRegistrars;
        static auto* mailClasses = new HDBMailRecordRegistrars;
        (void)calculatorClasses;
        (void)mailClasses;
        RecordEditorFixture::SetUp();
        HObject* inner = Inner();
        from = Fid(CreateField(inner, FieldType::kString));
        subject = Fid(CreateField(inner, FieldType::kString));
        dateText = Fid(CreateField(inner, FieldType::kString));
        sent = Fid(CreateField(inner, FieldType::kDateTime));
        body = Fid(CreateField(inner, FieldType::kText));
        note = Fid(CreateField(inner, FieldType::kText));
        copy = Fid(CreateField(inner, FieldType::kFile));
        numbering = Fid(CreateField(inner, FieldType::kNumbering));
        // Numbering starts at 1 on its own count. As the fixture has already used record number 1,
        // the first mail becomes record 2 with numbering 1.
        Field(numbering)->SetProperty("NextNumber", Long(1));
        product = Fid(CreateField(inner, FieldType::kCalc));
        // The formula is 2 times 3 and uses no other field, so every new record must show 6
        // whatever the mail contained.
        HDBCalculator* calc = GetOrCreateCalculator(Field(product));
        calc->SetProperty("CalcType", "Operation");
        calc->SetProperty("Number1", Real(2));
        calc->SetProperty("Number2", Real(3));
        calc->SetProperty("Operator", "Multi");
        // Import writes its mail files into this folder and does not create it, so without it no
        // mail could be stored.
        ASSERT_EQ(MakeDirectory((programDirectory + "mail").c_str(), 1), 1);
        const char* zone = std::getenv("TZ");
        // The text is copied before TZ is changed, because the pointer from getenv may not stay
        // valid after setenv. An unset variable and an empty one look the same in the copy;
        // hadZone keeps them apart.
        savedZone = zone != nullptr ? zone : "";
        hadZone = zone != nullptr;
        ::setenv("TZ", "Asia/Tokyo", 1);
        ::tzset();
    }
    void TearDown() override {
        // A variable that did not exist is removed again and not left empty, since the C library
        // treats the two differently. tzset then makes it read the restored value.
        if (hadZone)
            ::setenv("TZ", savedZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        RecordEditorFixture::TearDown();
    }
    // Every role mapped: From, Subject, Date (DateTime), text body, attachment (the fixture's
    // File field), mail copy, and the headers "Date" and "X-Note" by mapping.
    HDBMailRecordConf* MapEverything() {
        // The settings belong to the open library. After ReleaseDatabase the tests fetch them
        // again and do not go on with the old pointer.
        HDBMailRecordConf* conf = GetOrCreateMailRecordConf(library);
        conf->SetFromFieldID(from);
        conf->SetSubjectFieldID(subject);
        conf->SetDateFieldID(sent);
        conf->SetContentFieldID(body);
        conf->SetFileFieldID(file);
        conf->SetMailSourceFieldID(copy);
        // The Date header goes to two fields. The Date role fills the DateTime field with a parsed
        // value, and this mapping puts the header's text as it stands into a String field.
        conf->AddFieldHeader(dateText, "Date");
        // Written in small letters while the mails say "X-Note", so the tests also cover that
        // header names match regardless of case.
        conf->AddFieldHeader(note, "x-note");
        return conf;
    }
    // The mail stored as the import stores it, turned into one record by a new editor.
    int32_t Import(const std::string& text, HDBMailRecordConf* conf) {
        // The file is named by a counter of its own, not by the record number. The first mail is
        // "mail/1" although it becomes record 2, and no mail overwrites another.
        const std::string path = programDirectory + "mail/" + std::to_string(++stored);
        WriteFileBytes(path, text);
        // data is declared before mail, which is handed its address, and so outlives it. The
        // editor is new for each mail, so nothing can carry over from the one before.
        CDBMailData data(path.c_str());
        HDBMailData mail(&data, data.GetPath().GetText());
        HDBMailRecordEditor editor(library, conf);
        return editor.AddRecordFromMail(&mail);
    }
    std::string Value(int32_t number, int32_t fid) {
        const HValue& value = Rec(number)->GetValue(fid);
        return value.IsEmpty() ? "<none>" : value.AsString();
    }
    int32_t LastNumber() { return Inner()->GetProperty("LastNumber").AsInt(); }
    // Every file below the folder, as paths relative to it.
    static std::set<std::string> FilesBelow(const std::string& folder) {
        std::set<std::string> files;
        // Only regular files are listed, so empty folders left behind go unnoticed. A folder that
        // does not exist makes the iterator throw, which fails the test.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), folder).string());
        return files;
    }
    // The path is built from the ids of library, field and record alone. A name taken from a mail
    // has no part in it; that name is only the field's value.
    std::string Attachment(int32_t fid, int32_t number) {
        return "DB/" + std::to_string(library) + "/" + std::to_string(fid) + "/" + std::to_string(number);
    }

    int32_t from = 0, subject = 0, dateText = 0, sent = 0, body = 0, note = 0, copy = 0, numbering = 0, product = 0;
    int stored = 0;
    std::string savedZone;
    bool hadZone = false;
};

// Holds one case of each header form the editor must handle: an encoded name beside a plain
// address, a folded Subject, a date with a zone, and an encoded text that contains a line break.
const std::string kPlainMail =
    "From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <Taro@Example.JP>\r\n"
    "Subject: quarterly\r\n report\r\n"
    "Date: Tue, 8 Dec 2026 19:42:01 +0900\r\n"
    "X-Note: =?UTF-8?B?bGluZSAxDQpsaW5lIDI=?=\r\n"
    "\r\n"
    "first line\r\nsecond line\r\n";

TEST_F(MailRecordEditorTest, HeadersDateAndTextFillTheirFields) {
    HDBMailRecordConf* conf = MapEverything();
    const int32_t number = Import(kPlainMail, conf);
    EXPECT_EQ(number, 2);
    // The encoded name arrives in the bytes in which records hold text, while the address keeps
    // its capitals.
    EXPECT_EQ(Value(number, from), "\x93\xFA\x96\x7B\x8C\xEA <Taro@Example.JP>");
    EXPECT_EQ(Value(number, subject), "quarterly report");  // a folded header is one line
    EXPECT_EQ(Value(number, dateText), "Tue, 8 Dec 2026 19:42:01 +0900");
    const HValue& when = Rec(number)->GetValue(sent);
    EXPECT_EQ(when.GetType(), kValueDateTime);
    // The mail's zone is +0900 and the test runs in Tokyo time, so the clock reading stays
    // 19:42:01. In another zone the same moment would be stored with a different hour.
    EXPECT_EQ(when.AsDateTime().Compare(HDateTime{{2026, 12, 8}, {19, 42, 1, 0}}), 0);
    // Line ends become a single LF, and the one that closes the body is dropped.
    EXPECT_EQ(Value(number, body), "first line\nsecond line");
    EXPECT_EQ(Value(number, note), "line 1\nline 2");  // CR LF of the decoded text made LF
    EXPECT_EQ(Value(number, file), "<none>");  // a text/plain mail without parts has no attachment
    EXPECT_EQ(Value(number, copy), "mail2.txt");
    // Fields nobody mapped: no default, but numbering and calculations as for any new record.
    EXPECT_EQ(Value(number, name), "<none>");
    EXPECT_EQ(Value(number, numbering), "1");
    EXPECT_DOUBLE_EQ(Rec(number)->GetValue(product).AsDouble(), 6.0);
    EXPECT_FALSE(Rec(number)->GetProperty("CTime").IsEmpty());
    // One batch notification belongs to the import run: none per record, no log line.
    EXPECT_TRUE(notifier.events.empty());
    EXPECT_TRUE(log.lines.empty());

    // A date that is no RFC 822 date leaves the DateTime empty; the String still gets the text.
    const int32_t second = Import("Date: next Tuesday\r\nSubject: s\r\n\r\nb\r\n", conf);
    EXPECT_EQ(Value(second, sent), "<none>");
    EXPECT_EQ(Value(second, dateText), "next Tuesday");
    EXPECT_EQ(Value(second, from), "<none>");  // a missing header
    EXPECT_EQ(Value(second, note), "<none>");
    EXPECT_EQ(Value(second, numbering), "2");
}

// A multipart mail of the parts, each given with its headers.
std::string Multipart(std::initializer_list<std::string> parts, const std::string& type = "multipart/mixed") {
    // The boundary is always "b", so a part must not contain a line starting with "--b". The line
    // end added after each part belongs to the next delimiter and not to the content, which is why
    // "first" comes out as exactly five bytes.
    std::string text = "Subject: parts\r\nContent-Type: " + type + "; boundary=\"b\"\r\n\r\n";
    for (const std::string& part : parts) text += "--b\r\n" + part + "\r\n";
    return text + "--b--\r\n";
}

// The name stands in the Content-Type only, without a Content-Disposition header, and is inserted
// unchanged, so callers can pass paths or encoded names.
std::string Attached(const std::string& name, const std::string& bytes, const std::string& type = "application/octet-stream") {
    return "Content-Type: " + type + "; name=\"" + name + "\"\r\n\r\n" + bytes;
}

TEST_F(MailRecordEditorTest, TheFirstAttachmentTheFieldAllows) {
    HDBMailRecordConf* conf = MapEverything();
    const std::string text = "Content-Type: text/plain\r\n\r\nthe text";
    // The rows show the selection. Parts are tried in order, and one that is empty, nameless or
    // not allowed by the field is passed over for the next. The accepted name loses its folders,
    // and a blank in it becomes an underscore. A text/plain mail counts as body text even if it
    // has a name.
    struct Case {
        const char* what;
        std::string extensions;  // the File field's "Ext"
        std::string mail;
        std::string value;  // "<none>": no attachment
        std::string bytes;
    } const cases[] = {
        {"two attachments", "", Multipart({text, Attached("a b.pdf", "first"), Attached("c.txt", "second")}), "a_b.pdf",
         "first"},
        {"the first not allowed", "txt;csv", Multipart({text, Attached("a.pdf", "first"), Attached("c.TXT", "second")}),
         "c.TXT", "second"},
        {"none allowed", "doc", Multipart({text, Attached("a.pdf", "first")}), "<none>", ""},
        {"an empty attachment first", "", Multipart({Attached("empty.bin", ""), Attached("full.bin", "x")}), "full.bin",
         "x"},
        {"a nameless part first", "", Multipart({"Content-Type: image/gif\r\n\r\nGIF", Attached("b.gif", "GIF89a")}),
         "b.gif", "GIF89a"},
        {"a path for a name", "", Multipart({Attached("../../x.txt", "escape")}), "x.txt", "escape"},
        {"a name with CR LF", "", Multipart({Attached("=?UTF-8?B?YQ0KYi50eHQ=?=", "crlf")}), "<none>", ""},
        {"a single-part image", "", "Content-Type: image/jpeg; name=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n/9j/4A==",
         "photo.jpg", "\xFF\xD8\xFF\xE0"},
        {"a single-part named text/plain", "", "Content-Type: text/plain; name=\"t.txt\"\r\n\r\ntext", "<none>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list allows every extension. Otherwise the entries are separated by semicolons
        // and compared without regard to case, so "txt;csv" refuses a.pdf and accepts c.TXT.
        Field(file)->SetProperty("Ext", c.extensions.c_str());
        const int32_t number = Import(c.mail, conf);
        EXPECT_EQ(Value(number, file), c.value);
        // The bytes wait in a temporary file for the commit; nothing is at the record's path.
        EXPECT_FALSE(FileExists(AttachmentPath(file, number).c_str()));
        ReleaseDatabase(library);  // the commit of the batch notification
        // The file must appear exactly when the field has a value. A value without a file, or a
        // file nobody refers to, fails here.
        EXPECT_EQ(FileExists(AttachmentPath(file, number).c_str()) != 0, c.value != "<none>");
        if (c.value != "<none>") {
            EXPECT_EQ(ReadFile(AttachmentPath(file, number)), c.bytes);
        }
        // The release above closed the library that the settings belonged to, so the next round
        // needs a new pointer.
        conf = GetOrCreateMailRecordConf(library);
    }
    // After the last commit no temporary file may remain, neither from accepted attachments nor
    // from parts that were passed over.
    EXPECT_TRUE(FilesBelow(programDirectory + "tva/tmp").empty());
}

TEST_F(MailRecordEditorTest, TheCopyOfTheMailNamedByTheRecordNumber) {
    HDBMailRecordConf* conf = MapEverything();
    // The next record takes the number after this one, 42. The stored mail file is number 1, so
    // the name "mail42.txt" can only come from the record.
    Inner()->SetProperty("LastNumber", Long(41));
    const int32_t number = Import(kPlainMail, conf);
    ASSERT_EQ(number, 42);
    EXPECT_EQ(Value(number, copy), "mail42.txt");
    ReleaseDatabase(library);
    // The copy is the mail byte for byte, with its headers, encoded words and CR LF line ends. The
    // release before it is needed because the file reaches this path only with the commit.
    EXPECT_EQ(ReadFile(AttachmentPath(copy, 42)), kPlainMail);

    // A field that refuses "mail.txt" gets no copy; a mail whose file is gone neither.
    Field(copy)->SetProperty("Ext", "eml");
    conf = GetOrCreateMailRecordConf(library);
    EXPECT_EQ(Value(Import(kPlainMail, conf), copy), "<none>");
    // The restriction is lifted first, so that the missing file is the only possible reason for
    // the empty field in the last check.
    Field(copy)->SetProperty("Ext", "");
    // There is no parsed mail behind this object and no file at its path. A record is made all the
    // same, and only the copy is left out.
    HDBMailData gone(nullptr, (programDirectory + "mail/none").c_str());
    EXPECT_EQ(Value(HDBMailRecordEditor(library, conf).AddRecordFromMail(&gone), copy), "<none>");
}

TEST_F(MailRecordEditorTest, ALibraryWithoutMappedFieldsStillNumbersItsRecords) {
    HDBMailRecordConf* conf = GetOrCreateMailRecordConf(library);
    for (int32_t expected : {2, 3}) {
        const int32_t number = Import(kPlainMail, conf);
        EXPECT_EQ(number, expected);
        for (int32_t fid : {from, subject, dateText, sent, body, note, file, copy}) EXPECT_EQ(Value(number, fid), "<none>");
        // Record 2 gets numbering 1 and record 3 gets 2: the two counts run side by side, one
        // apart.
        EXPECT_EQ(Value(number, numbering), std::to_string(expected - 1));
        EXPECT_DOUBLE_EQ(Rec(number)->GetValue(product).AsDouble(), 6.0);
    }
}

TEST_F(MailRecordEditorTest, MappedFieldsAreFilledForAUserWhoMayNotWriteThem) {
    HDBMailRecordConf* conf = MapEverything();
    for (int32_t fid : {from, sent, body, file, copy}) GetOrCreateAccess(Field(fid))->SetProperty("All", Long(1));
    // Without this check the test would prove nothing, since it would also pass if the access
    // setting had no effect.
    ASSERT_EQ(Field(from)->IsWritable(), 0);
    // Multipart begins directly with its Subject line, so the two headers put in front join the
    // same header block. The date has neither weekday nor seconds and must still be understood.
    const int32_t number = Import("From: Sato <s@x.jp>\r\nDate: 8 Dec 2026 10:42 GMT\r\n" +
                                      Multipart({"Content-Type: text/plain\r\n\r\nbody", Attached("a.txt", "att")}),
                                  conf);
    EXPECT_EQ(Value(number, from), "Sato <s@x.jp>");
    EXPECT_NE(Value(number, sent), "<none>");
    EXPECT_EQ(Value(number, body), "body");
    EXPECT_EQ(Value(number, file), "a.txt");
    EXPECT_EQ(Value(number, copy), "mail2.txt");
}

TEST_F(MailRecordEditorTest, AFailedRequestLeavesNothingAtTheRecordsPaths) {
    HDBMailRecordConf* conf = MapEverything();
    const std::string storePath = GetStoreFilePath(library);
    // Commits the fields and settings first. The bytes read next then contain everything except
    // the import, and any later difference could only come from it.
    ReleaseDatabase(library);
    const std::string before = ReadFile(storePath);
    conf = GetOrCreateMailRecordConf(library);
    const int32_t number = Import(Multipart({"Content-Type: text/plain\r\n\r\nbody", Attached("a.txt", "att")}), conf);
    // The request ends without its commit.
    RequireDBSystem().GetDataStores().CloseDatabaseStore(library);
    // The store is closed without a commit, so its file must be unchanged and neither attachment
    // may have reached its final path, although the editor had already returned a record number.
    EXPECT_EQ(ReadFile(storePath), before);
    EXPECT_FALSE(FileExists(AttachmentPath(file, number).c_str()));
    EXPECT_FALSE(FileExists(AttachmentPath(copy, number).c_str()));
}

TEST_F(MailRecordEditorTest, HostileMailGivesExactlyOneRecordAndWritesOnlyItsAttachments) {
    std::string nested = "Content-Type: text/plain\r\n\r\ndeep";
    // Each round wraps the text so far in another multipart with a boundary of its own, from n0
    // inside to n999 outside, so the plain text ends up 1,000 levels down.
    for (int i = 0; i < 1000; ++i)
        nested = "Content-Type: multipart/mixed; boundary=\"n" + std::to_string(i) + "\"\r\n\r\n--n" + std::to_string(i) +
                 "\r\n" + nested + "\r\n--n" + std::to_string(i) + "--";
    std::string manyFrom = "From: ";
    // The s suffix makes "u" a std::string; two plain character pointers could not be joined with
    // a plus sign.
    for (int i = 0; i < 10000; ++i) manyFrom += (i ? ", " : "") + "u"s + std::to_string(i) + "@example.jp";
    // The flag says whether a file is expected in the attachment field. It is true only for the
    // row whose first name leads out of the folder: that part is accepted under its last piece,
    // x.txt. An unclosed multipart, a name with a line break and an empty part give no file.
    struct Case {
        const char* what;
        std::string mail;
        bool attachment;
    } const cases[] = {
        {"a header of 1 MB", "Subject: " + std::string(1 << 20, 'a') + "\r\n\r\nb", false},
        {"a From of 10,000 addresses", manyFrom + "\r\n\r\nb", false},
        {"malformed dates", "Date: 31 Feb 2038 23:59:59 -1200\r\nDate: ,,,\r\n\r\nb", false},
        {"a name leading out", Multipart({Attached("../../../../x.txt", "x"), Attached("..", "y")}), true},
        {"a name with CR LF", Multipart({Attached("=?UTF-8?B?Li4vYQ0KYg==?=", "y")}), false},
        {"parts nested 1,000 deep", nested, false},
        {"an empty multipart", "Content-Type: multipart/mixed; boundary=e\r\n\r\n--e--\r\n", false},
        {"an endless multipart", "Content-Type: multipart/mixed; boundary=e\r\n\r\n--e\r\n" + Attached("z.bin", "open"),
         false},
        {"an attachment of 0 bytes", Multipart({Attached("zero.bin", "")}), false},
        {"only a header", "Subject: only\r\n", false},
        {"nothing at all", "", false},
    };
    HDBMailRecordConf* conf = MapEverything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read anew for each mail, because every row adds a record and the numbers run on through
        // the whole table.
        const int32_t before = LastNumber();
        const int32_t number = Import(c.mail, conf);
        EXPECT_EQ(number, before + 1);
        EXPECT_EQ(LastNumber(), number);
        EXPECT_NE(Rec(number), nullptr);
        ReleaseDatabase(library);
        // The copy of the mail is expected in every row, even for the mail without a single byte.
        std::set<std::string> expected = {Attachment(copy, number)};
        if (c.attachment) expected.insert(Attachment(file, number));
        std::set<std::string> written;
        // Files of earlier rows stay in the folder, so only paths ending in this record's number
        // are compared. The slash belongs to the tail: "/3" matches record 3 but not a path ending
        // in "/13".
        const std::string tail = "/" + std::to_string(number);
        for (const std::string& path : FilesBelow(programDirectory + "tva/file"))
            if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
                written.insert(path);
        EXPECT_EQ(written, expected);
        conf = GetOrCreateMailRecordConf(library);
    }
    // Nothing anywhere but the library's attachments and the stored mails.
    for (const std::string& path : FilesBelow(programDirectory))
        EXPECT_TRUE(path.rfind("tva/file/DB/" + std::to_string(library) + "/", 0) == 0 || path.rfind("mail/", 0) == 0 ||
                    path.rfind("tva/data/", 0) == 0)
            << path;
}

}  // namespace
